// The G-sensor panel painted for real: pixels of its grab against the
// worked geometry of a 546 x 73 panel (left 2, right 513, top 5, bottom 67,
// mid 36, h 62).
#include "telemetry/ClipTelemetry.h"
#include "telemetry/TextColumn.h"
#include "telemetry/view/CGSENSOR.h"
#include "widgets/SkinImages.h"

#include <QDir>
#include <QHelpEvent>
#include <QToolTip>
#include <QtTest>

namespace {

telemetry::TextColumn column(int samples, int value)
{
    telemetry::TextColumn c;
    for (int i = 0; i < samples; ++i)
        c.Append(std::to_string(value));
    return c;
}

// A clip whose log holds these G-sensor samples and nothing else, with the
// default event thresholds.
telemetry::ClipTelemetry clipOf(const telemetry::TextColumn &x, const telemetry::TextColumn &y,
                                const telemetry::TextColumn &z)
{
    std::string log;
    for (std::int64_t i = 0; i < x.Size(); ++i)
        log += "$GSENSOR," + std::string(x.At(i)) + "," + std::string(y.At(i)) + "," + std::string(z.At(i)) +
               "*00\r\n";
    telemetry::CGpsTelemetry read;
    double lat = 0.0, lng = 0.0;
    read.LoadGpsText(log, 0, lat, lng);
    telemetry::ClipTelemetry clip;
    clip.Take(std::move(read), telemetry::GSensorThresholds{});
    return clip;
}

QImage grabOf(CGSENSOR &g)
{
    return g.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Columns of row y (from x0 to x1 inclusive) that hold exactly colour c.
int countColour(const QImage &img, int y, int x0, int x1, QRgb c)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        n += (img.pixel(x, y) & 0xffffff) == (c & 0xffffff);
    return n;
}

constexpr QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255),
               kWhite = qRgb(255, 255, 255);

} // namespace

class GSensorViewTest : public QObject
{
    Q_OBJECT
private slots:
    void backgroundIsTheSkinPicture()
    {
        CGSENSOR g;
        QVERIFY(g.HasBackground());
        QCOMPARE(g.size(), QSize(546, 73));
        QCOMPARE(grabOf(g), trivex::skin::gsensorBackground().convertToFormat(QImage::Format_RGB32));
    }

    // 300 zero samples: three flat lines on row 36 across the plot, blue on
    // top; the cursor at x 2 for second 0 and x 257 for second 30.
    void workedExample()
    {
        const auto x = column(300, 0), y = column(300, 0), z = column(300, 0);
        CGSENSOR g;
        g.SetDrawingSize(546, 73);
        const telemetry::ClipTelemetry clip = clipOf(x, y, z);
        g.SetTelemetry(&clip);
        const QImage bg = trivex::skin::gsensorBackground().convertToFormat(QImage::Format_RGB32);

        g.SetCurrentSecond(30);
        QImage img = grabOf(g);
        QCOMPARE(countColour(img, 36, 2, 513, kBlue), 512 - 2); // all but the 2-pixel cursor
        QVERIFY((img.pixel(1, 36) & 0xffffff) != (kBlue & 0xffffff));
        QVERIFY((img.pixel(514, 36) & 0xffffff) != (kBlue & 0xffffff));
        QCOMPARE(countColour(img, 36, 0, 545, kRed) + countColour(img, 36, 0, 545, kGreen), 0);
        // Two pixels wide (256, 257), from the top row down to the bottom row, excluded.
        for (int row : {5, 30, 66})
            QCOMPARE(img.pixel(257, row), kWhite);
        QCOMPARE(img.pixel(257, 3), bg.pixel(257, 3));
        QCOMPARE(img.pixel(257, 67), bg.pixel(257, 67));
        QCOMPARE(img.pixel(259, 30), bg.pixel(259, 30));
        QCOMPARE(img.pixel(2, 30), bg.pixel(2, 30));

        g.SetCurrentSecond(0);
        img = grabOf(g);
        QCOMPARE(img.pixel(2, 30), kWhite);
        QCOMPARE(img.pixel(257, 30), bg.pixel(257, 30));
    }

    // +1 g is 15 pixels above the middle, -1 g 15 below; each column in its colour.
    void curvesTakeTheirColumnsColourAndSign()
    {
        const auto x = column(50, 1000), y = column(50, -1000), z = column(50, 2000);
        CGSENSOR g;
        const telemetry::ClipTelemetry clip = clipOf(x, y, z);
        g.SetTelemetry(&clip);
        g.SetCurrentSecond(9); // cursor at the right end, out of the way
        const QImage img = grabOf(g);
        QVERIFY(countColour(img, 21, 3, 500, kRed) > 490);
        QVERIFY(countColour(img, 51, 3, 500, kGreen) > 490);
        QVERIFY(countColour(img, 5, 3, 500, kBlue) > 490); // 2 g: the top of the plot
    }

    void tooFewSamplesDrawNothing_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("10") << 10 << false;
        QTest::newRow("11") << 11 << true;
    }
    void tooFewSamplesDrawNothing()
    {
        QFETCH(int, samples);
        QFETCH(bool, drawn);
        const auto x = column(samples, 500), y = column(samples, 500), z = column(samples, 500);
        CGSENSOR g;
        const telemetry::ClipTelemetry clip = clipOf(x, y, z);
        g.SetTelemetry(&clip);
        const QImage bg = trivex::skin::gsensorBackground().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(grabOf(g) != bg, drawn);
    }

    void detachedShowsOnlyTheBackground()
    {
        const auto x = column(300, 700), y = column(300, 0), z = column(300, -700);
        CGSENSOR g;
        const telemetry::ClipTelemetry clip = clipOf(x, y, z);
        g.SetTelemetry(&clip);
        g.SetCurrentSecond(12);
        const QImage bg = trivex::skin::gsensorBackground().convertToFormat(QImage::Format_RGB32);
        QVERIFY(grabOf(g) != bg);
        g.SetTelemetry(nullptr);
        QCOMPARE(grabOf(g), bg);
    }

    // A larger layout stretches the picture and the plot with it.
    void scaledPanel()
    {
        const auto x = column(300, 0), y = column(300, 0), z = column(300, 0);
        CGSENSOR g;
        g.SetDrawingSize(1092, 146); // left 5, right 1026, top 11, bottom 134, mid 72
        const telemetry::ClipTelemetry clip = clipOf(x, y, z);
        g.SetTelemetry(&clip);
        g.SetCurrentSecond(60); // x 5 + 1021 = 1026
        const QImage img = grabOf(g);
        QCOMPARE(img.size(), QSize(1092, 146));
        QVERIFY(countColour(img, 72, 5, 1024, kBlue) >= 1018);
        QCOMPARE(img.pixel(1026, 100), kWhite);
    }

    // An impact of 2.6 g in sample 100 of 300: the scale grows to +-3 g (the
    // 1 g of Z now 10 pixels above the middle, not 15), the labels are
    // redrawn, and a magenta mark with a tooltip stands above sample 100.
    void impactGrowsTheScaleAndIsMarked()
    {
        auto x = column(300, 10), y = column(300, -10), z = column(300, 1000);
        CGSENSOR plain;
        const telemetry::ClipTelemetry plainClip = clipOf(x, y, z);
        plain.SetTelemetry(&plainClip);
        QCOMPARE(plain.FullScale(), 2000);
        QVERIFY(plainClip.Events().empty());
        const QImage plainImg = grabOf(plain);

        x = telemetry::TextColumn();
        y = telemetry::TextColumn();
        z = telemetry::TextColumn();
        for (int i = 0; i < 300; ++i) {
            x.Append(i == 100 ? "-2600" : "10");
            y.Append(i == 100 ? "900" : "-10");
            z.Append(i == 100 ? "1600" : "1000");
        }
        CGSENSOR g;
        const telemetry::ClipTelemetry clip = clipOf(x, y, z);
        g.SetTelemetry(&clip);
        g.SetCurrentSecond(59);
        QCOMPARE(g.FullScale(), 3000);
        QCOMPARE(clip.Events().size(), size_t(1));
        QCOMPARE(clip.Events()[0].kind, telemetry::GSensorEventKind::Impact);
        const QImage img = grabOf(g);
        QDir().mkpath(QStringLiteral(TRIVEX_BUILD_DIR "/artifacts"));
        QVERIFY(img.scaled(img.size() * 2).save(QStringLiteral(TRIVEX_BUILD_DIR "/artifacts/gsensor-events.png")));
        QVERIFY(countColour(img, 26, 3, 150, kBlue) > 140);
        QVERIFY(countColour(plainImg, 21, 3, 150, kBlue) > 140);
        // Mark at x(101) = 101 * 511 / 300 + 2 = 174, rows 0 to 5.
        const QRgb magenta = qRgb(255, 0, 255);
        QCOMPARE(img.pixel(174, 1), magenta);
        QCOMPARE(img.pixel(174, 3), magenta);
        const int markWidth = countColour(img, 1, 0, 545, magenta);
        QVERIFY2(markWidth >= 5 && markWidth <= 9, qPrintable(QString::number(markWidth)));
        QCOMPARE(countColour(plainImg, 1, 0, 545, magenta), 0);
        // The label column changed only where the scale grew.
        const QImage bg = trivex::skin::gsensorBackground().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(plainImg.copy(515, 1, 30, 71), bg.copy(515, 1, 30, 71));
        QVERIFY(img.copy(515, 1, 30, 71) != bg.copy(515, 1, 30, 71));

        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QHelpEvent help(QEvent::ToolTip, QPoint(175, 2), g.mapToGlobal(QPoint(175, 2)));
        QApplication::sendEvent(&g, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY2(QToolTip::text().startsWith("0:20.0 impact, peak "), qPrintable(QToolTip::text()));
    }
};

QTEST_MAIN(GSensorViewTest)
#include "GSensorViewTest.moc"
