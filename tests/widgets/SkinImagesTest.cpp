// Every bitmap the windows load exists at its size, button bitmaps carry the
// transparent colour, the backgrounds survive the painter's stretching, the
// speedometer dial sits on the needle's pivot and the G-sensor background is
// drawn the way the graph expects it.
#include "widgets/SkinImages.h"

#include <QtTest>

#include <cmath>
#include <vector>

using namespace trivex;

namespace {

struct Sized
{
    std::vector<int> numbers;
    QSize size;
};

const std::vector<Sized> &expectedSizes()
{
    static const std::vector<Sized> table = {
        {{233, 268, 276, 289, 219}, {996, 560}},
        {{234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247}, {101, 42}},
        {{248, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260}, {42, 42}},
        {{221, 222, 223, 224, 269, 270, 271, 272}, {26, 22}},
        {{225, 226, 227, 228, 229, 230}, {36, 38}},
        {{199, 200, 201, 202}, {74, 29}},
        {{220}, {219, 36}},
        {{161, 162, 172}, {78, 52}},
        {{163}, {486, 240}},
        {{164, 165, 166, 167}, {96, 54}},
        {{173}, {104, 27}},
        {{281}, {307, 282}},
        // Upload display: the digits, the percent sign and the blank fill
        // the percentage buttons (28 x 52 at the design size).
        {{183, 185, 186, 187, 188, 189, 190, 191, 192, 193, 195, 203}, {28, 52}},
        {{174, 175}, {32, 32}},
    };
    return table;
}

bool rowsUniform(const QImage &img, const QRect &r, QString *where)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left() + 1; x <= r.right(); ++x)
            if (img.pixel(x, y) != img.pixel(r.left(), y)) {
                *where = QStringLiteral("row %1 differs at x %2").arg(y).arg(x);
                return false;
            }
    return true;
}

bool columnsUniform(const QImage &img, const QRect &r, QString *where)
{
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top() + 1; y <= r.bottom(); ++y)
            if (img.pixel(x, y) != img.pixel(x, r.top())) {
                *where = QStringLiteral("column %1 differs at y %2").arg(x).arg(y);
                return false;
            }
    return true;
}

int luma(QRgb c)
{
    return (qRed(c) * 30 + qGreen(c) * 59 + qBlue(c) * 11) / 100;
}

} // namespace

class SkinImagesTest : public QObject
{
    Q_OBJECT
private slots:
    void everyBitmapAtItsSize()
    {
        for (const Sized &s : expectedSizes())
            for (int n : s.numbers) {
                const QImage img = skin::bitmap(n);
                QVERIFY2(!img.isNull(), qPrintable(QStringLiteral("bitmap %1 missing").arg(n)));
                QCOMPARE(img.size(), s.size);
            }
        QCOMPARE(skin::gsensorBackground().size(), QSize(546, 73));
        QVERIFY(!skin::windowIcon().isNull());
        QVERIFY(skin::bitmap(184).isNull()); // no such bitmap: a null image, no crash
    }

    void buttonBitmapsUseTheTransparentColour()
    {
        // Every button image leaves its corners to the background and draws
        // something of its own.
        const std::vector<int> buttons = {
            161, 162, 172, 174, 175, 199, 200, 201, 202, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229,
            230, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251,
            252, 253, 254, 255, 256, 257, 258, 259, 260, 269, 270, 271, 272, 164, 165, 166, 167};
        for (int n : buttons) {
            const QImage img = skin::bitmap(n);
            QVERIFY2(img.pixel(0, img.height() - 1) == skin::kTransparentColor,
                     qPrintable(QString::number(n)));
            const QImage keyed = skin::keyedOut(img, skin::kTransparentColor);
            int opaque = 0;
            for (int y = 0; y < keyed.height(); ++y)
                for (int x = 0; x < keyed.width(); ++x)
                    opaque += qAlpha(keyed.pixel(x, y)) == 255;
            QVERIFY2(opaque > keyed.width() * keyed.height() / 20, qPrintable(QString::number(n)));
        }
        // The failure picture has its own transparent colour.
        QCOMPARE(skin::bitmap(173).pixel(0, 0), skin::kFailureTransparentColor);
        // Mouse-over images differ from their normal ones.
        for (auto [over, normal] : {std::pair{237, 236}, {222, 221}, {226, 225}, {259, 258}, {200, 199}})
            QVERIFY(skin::bitmap(over) != skin::bitmap(normal));
        // Backgrounds are drawn whole: no transparent colour in them.
        for (int n : {233, 268, 276, 289, 219}) {
            const QImage bg = skin::bitmap(n);
            for (int y = 0; y < bg.height(); y += 3)
                for (int x = 0; x < bg.width(); ++x)
                    QVERIFY(bg.pixel(x, y) != skin::kTransparentColor);
        }
    }

    // The painter stretches these source regions; anything that varies along
    // the stretch direction would smear at other window sizes.
    void stretchedBandsAreUniform()
    {
        for (int n : {233, 268, 276, 289, 219}) {
            const QImage bg = skin::bitmap(n).convertToFormat(QImage::Format_RGB32);
            QString where;
            QVERIFY2(rowsUniform(bg, QRect(0, 0, 996, 40), &where),
                     qPrintable(QString::number(n) + " top " + where));
            QVERIFY2(rowsUniform(bg, QRect(36, 40, 599, 20), &where),
                     qPrintable(QString::number(n) + " upper strip " + where));
            QVERIFY2(rowsUniform(bg, QRect(306, 386, 306, 172), &where),
                     qPrintable(QString::number(n) + " bottom band " + where));
            QVERIFY2(columnsUniform(bg, QRect(0, 159, 36, 145), &where),
                     qPrintable(QString::number(n) + " left margin " + where));
            QVERIFY2(columnsUniform(bg, QRect(632, 131, 364, 14), &where),
                     qPrintable(QString::number(n) + " right panel " + where));
        }
    }

    // The needle pivots at (W - 139, H - 33); the painter copies that corner
    // one to one from source (857, 525). The dial's long ticks at 0, 90 and
    // 180 km/h lie just beyond the 58-pixel needle, on the pivot's circle.
    void speedometerDialOnThePivot()
    {
        const QImage lit = skin::bitmap(233);
        const QImage dark = skin::bitmap(268);
        const QPoint pivot(857, 525);
        auto at = [&](double speed, double r) {
            const double th = (speed - 90.0) * M_PI / 180.0;
            return QPoint(int(std::lround(pivot.x() + std::sin(th) * r)),
                          int(std::lround(pivot.y() - std::cos(th) * r)));
        };
        for (double speed : {0.0, 30.0, 90.0, 150.0, 180.0}) {
            const QPoint tick = at(speed, 61);
            QVERIFY2(luma(lit.pixel(tick)) > 150, qPrintable(QStringLiteral("no tick at %1").arg(speed)));
            QVERIFY2(luma(dark.pixel(tick)) < 110,
                     qPrintable(QStringLiteral("lit tick without GPS at %1").arg(speed)));
            // Between the ticks the face is dark.
            QVERIFY(luma(lit.pixel(at(speed + 5, 61))) < 110);
        }
        // The tick ring ends inside the dial's rim, a few pixels past the needle.
        QVERIFY(luma(lit.pixel(at(90, 51))) < 110);
    }

    void gsensorBackgroundAsTheGraphExpects()
    {
        const QImage g = skin::gsensorBackground();
        const QRgb white = qRgb(255, 255, 255), grey = qRgb(123, 123, 123), black = qRgb(0, 0, 0);
        QCOMPARE(g.pixel(0, 30), white); // outer frame
        QCOMPARE(g.pixel(545, 30), white);
        QCOMPARE(g.pixel(300, 0), white);
        QCOMPARE(g.pixel(300, 72), white);
        for (int y : {4, 36, 68})
            QCOMPARE(g.pixel(200, y), white);
        for (int y : {20, 52})
            QCOMPARE(g.pixel(200, y), grey);
        for (int x : {128, 256, 384})
            QCOMPARE(g.pixel(x, 30), grey);
        QCOMPARE(g.pixel(60, 12), black);
        QCOMPARE(g.pixel(500, 44), black);
        // Scale labels right of the plot box, beside each line.
        for (int y : {4, 20, 36, 52, 68}) {
            bool label = false;
            for (int x = 520; x < 544 && !label; ++x)
                for (int dy = -3; dy <= 3 && !label; ++dy)
                    label = luma(g.pixel(x, std::clamp(y + dy, 1, 71))) > 128;
            QVERIFY2(label, qPrintable(QStringLiteral("no label at row %1").arg(y)));
        }
    }
};

QTEST_MAIN(SkinImagesTest)
#include "SkinImagesTest.moc"
