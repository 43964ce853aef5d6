// The player library through CMFPlayer, drawing into a window of this test on
// the X display; what is shown is read back from screen grabs by the frame
// marks of a generated rear clip.
#include "platform/MessageBox.h"
#include "rearplayer/CMFPlayer.h"
#include "sample-drive/MediaGen.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>

namespace mg = trivex::mediagen;

namespace {

constexpr int64_t kSecond = 10'000'000;

// The frame shown in `w`, -1 when no rear picture is seen.
int shownFrame(QWidget &w)
{
    const QPoint at = w.mapToGlobal(QPoint(0, 0));
    const QImage img = QGuiApplication::primaryScreen()
                           ->grabWindow(0, at.x(), at.y(), w.width(), w.height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB888);
    const mg::FrameMark m = mg::FindFrameMarkRgb(img.constBits(), img.bytesPerLine(), img.width(), img.height(), 3,
                                                 mg::PixelOrder::Rgb, false);
    return m.camera == mg::Camera::Rear ? m.index : -1;
}

// Waits until the same frame has been shown for a while; returns it.
int settledFrame(QWidget &w, int ms = 5000)
{
    int last = -2, same = 0;
    (void)QTest::qWaitFor(
        [&] {
            const int f = shownFrame(w);
            same = (f == last && f >= 0) ? same + 1 : 0;
            last = f;
            return same >= 3;
        },
        ms);
    return same >= 3 ? last : -1;
}

QByteArray fileStart(const QString &path, int n)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

} // namespace

class PlayerLibraryTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::string m_clip; // rear, 320 x 180, 30 fps, 10 s: frames 0..299

private slots:
    void initTestCase()
    {
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY(m_dir.isValid());
        mg::ClipOptions o;
        o.camera = mg::Camera::Rear;
        o.seconds = 10;
        m_clip = m_dir.filePath(QStringLiteral("REC_00001R.MOV")).toStdString();
        std::string error;
        QVERIFY2(mg::WriteClip(m_clip, o, &error), error.c_str());
    }

    void playsPausesSeeksStepsAndSnapshots()
    {
        QWidget window;
        window.setAttribute(Qt::WA_NativeWindow);
        window.setGeometry(40, 40, 480, 270);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        CMFPlayer player(PLAYER_LIBRARY);
        QVERIFY(player.Loaded());
        const MFP_KEY key = MFP_KEY(window.winId());
        QCOMPARE(player.Create(0, key, true), MFP_S_OK);
        QCOMPARE(player.Key(), key);
        QCOMPARE(player.OpenURL(m_dir.filePath(QStringLiteral("missing.MOV")).toStdString()), MFP_E_INVALIDARG);
        QCOMPARE(player.OpenURL(m_dir.path().toStdString()), MFP_E_INVALIDARG);

        QCOMPARE(player.OpenURL(m_clip), MFP_S_OK);
        QCOMPARE(player.OpenURLThumbnail(m_clip), MFP_S_OK);
        QCOMPARE(player.SetMute(true), MFP_S_OK);
        // Asked at once, the duration waits for the load instead of giving 0.
        int64_t total = 0;
        QCOMPARE(player.GetTotaltime(&total), MFP_S_OK);
        QCOMPARE(total, 10 * kSecond);

        // Plays by itself after the open.
        int first = -1;
        QVERIFY(QTest::qWaitFor([&] { return (first = shownFrame(window)) >= 0; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return shownFrame(window) > first + 5; }, 10000));

        QCOMPARE(player.Pause(), MFP_S_OK);
        const int held = settledFrame(window);
        QVERIFY(held >= 0);
        QTest::qWait(400);
        QCOMPARE(shownFrame(window), held);

        // Paused seeks show the picture playback shows at that time (the frame
        // that began at or before it); out of range is clamped.
        const struct
        {
            double target;
            int frame;
        } seeks[] = {
            {5.0 * kSecond, 150}, {0, 0}, {10.0 * kSecond, 299}, {-3.0 * kSecond, 0}, {99.0 * kSecond, 299},
            {5.02 * kSecond, 150}, {5.034 * kSecond, 151}, {5.0 * kSecond, 150},
        };
        for (const auto &s : seeks) {
            QCOMPARE(player.SetSeekTime(s.target), MFP_S_OK);
            QVERIFY(QTest::qWaitFor([&] { return shownFrame(window) == s.frame; }, 5000));
        }
        QCOMPARE(player.FrameStep(), MFP_S_OK);
        QVERIFY(QTest::qWaitFor([&] { return shownFrame(window) == 151; }, 5000));
        QCOMPARE(settledFrame(window), 151);
        int64_t pos = 0;
        QCOMPARE(player.GetSeekTime(&pos), MFP_S_OK);
        QVERIFY(std::llabs(pos - 151 * kSecond / 30) < kSecond / 60);

        // Each extension gives its format; the picture is the one on screen.
        const struct
        {
            const char *name;
            QByteArray magic;
            const char *format;
        } shots[] = {
            {"Snap-1R.jpg", "\xFF\xD8\xFF", "jpeg"}, {"Snap-2R.JPEG", "\xFF\xD8\xFF", "jpeg"},
            {"Snap-3R.png", "\x89PNG", "png"},       {"Snap-4R.PNG", "\x89PNG", "png"},
            {"Snap-5R.bmp", "BM", "bmp"},            {"Snap-6R", "\xFF\xD8\xFF", "jpeg"},
            {"Snap-7R.tif", "\xFF\xD8\xFF", "jpeg"},
        };
        for (const auto &s : shots) {
            const QString path = m_dir.filePath(QString::fromUtf8(s.name));
            QCOMPARE(player.GenThumbnailEx(path.toStdString()), MFP_S_OK);
            QVERIFY2(fileStart(path, s.magic.size()) == s.magic, s.name);
            QImageReader reader(path);
            reader.setDecideFormatFromContent(true);
            QCOMPARE(reader.format(), QByteArray(s.format));
            const QImage img = reader.read().convertToFormat(QImage::Format_RGB888);
            QCOMPARE(img.size(), QSize(320, 180));
            const mg::FrameMark m = mg::ReadFrameMarkRgb(img.constBits(), img.bytesPerLine(), img.width(),
                                                         img.height(), 3, mg::PixelOrder::Rgb, false);
            QCOMPARE(m.index, 151);
            QCOMPARE(m.camera, mg::Camera::Rear);
            // Rear pictures are red: the colours are not swapped.
            const QColor c = img.pixelColor(img.width() / 2, img.height() * 3 / 4);
            QVERIFY2(c.red() > c.blue() + 40, s.name);
        }
        const QByteArray bmp = fileStart(m_dir.filePath(QStringLiteral("Snap-5R.bmp")), 54);
        QCOMPARE(int(bmp[28]), 24); // bits per pixel

        // Refused targets, and a failed write leaves the old file alone.
        const std::string dir = m_dir.path().toStdString();
        std::filesystem::create_directory(dir + "/folder.jpg");
        for (const std::string &bad : {std::string("Snap-9R.jpg"), dir + "/none/Snap-9R.jpg", dir + "/folder.jpg",
                                      dir + "/", std::string()})
            QCOMPARE(player.GenThumbnailEx(bad), MFP_E_INVALIDARG);
        std::ofstream(dir + "/old.jpg") << "old";
        QCOMPARE(player.Stop(), MFP_S_OK);
        QCOMPARE(player.GenThumbnailEx(dir + "/old.jpg"), MFP_E_FAIL);
        QCOMPARE(fileStart(QString::fromStdString(dir + "/old.jpg"), 10), QByteArray("old"));
        QCOMPARE(player.FrameStep(), MFP_E_FAIL);
        QCOMPARE(player.SetSeekTime(0), MFP_E_FAIL);
        QCOMPARE(player.GetTotaltime(&total), MFP_S_OK);
        QCOMPARE(total, 0);
        for (const auto &e : std::filesystem::directory_iterator(dir))
            QVERIFY2(e.path().filename().string().rfind(".rear-snapshot", 0) != 0, e.path().c_str());

        // A clip opened again after the stop plays from its start.
        QCOMPARE(player.OpenURL(m_clip), MFP_S_OK);
        QVERIFY(QTest::qWaitFor([&] { return shownFrame(window) >= 0; }, 10000));
    }

    // A clip prepared behind the playing one: the playing clip still holds
    // its last picture at its end, and opening the prepared clip goes on
    // into it without a black picture between.
    void aPreparedClipFollowsWithoutABlackPicture()
    {
        const std::string shortClip = m_dir.filePath(QStringLiteral("REC_00000R.MOV")).toStdString();
        mg::ClipOptions o;
        o.camera = mg::Camera::Rear;
        o.seconds = 2;
        std::string error;
        QVERIFY2(mg::WriteClip(shortClip, o, &error), error.c_str());

        QWidget window;
        window.setAttribute(Qt::WA_NativeWindow);
        window.setGeometry(40, 40, 480, 270);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        CMFPlayer player(PLAYER_LIBRARY);
        QCOMPARE(player.Create(0, MFP_KEY(window.winId()), true), MFP_S_OK);
        QCOMPARE(player.PrepareURL("REC_00001R.MOV"), MFP_E_INVALIDARG); // relative
        QCOMPARE(player.PrepareURL(m_dir.filePath(QStringLiteral("missing.MOV")).toStdString()), MFP_E_INVALIDARG);

        QCOMPARE(player.OpenURL(shortClip), MFP_S_OK);
        QCOMPARE(player.SetMute(true), MFP_S_OK);
        QCOMPARE(player.PrepareURL(m_clip), MFP_S_OK);
        QVERIFY(QTest::qWaitFor([&] { return shownFrame(window) == 59; }, 15000));
        QTest::qWait(600);
        QCOMPARE(shownFrame(window), 59); // the front decides when the rear moves on

        QCOMPARE(player.OpenURL(m_clip), MFP_S_OK);
        int seen = 59;
        bool black = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                seen = shownFrame(window);
                black = black || seen < 0;
                return seen >= 0 && seen < 59;
            },
            10000));
        QVERIFY2(!black, "a black picture between the clips");
        QVERIFY(QTest::qWaitFor([&] { return shownFrame(window) > seen + 5; }, 10000)); // and plays on
        int64_t total = 0;
        QCOMPARE(player.GetTotaltime(&total), MFP_S_OK);
        QCOMPARE(total, 10 * kSecond);

        // Dropped again: the clip's end holds its picture, nothing follows.
        QCOMPARE(player.PrepareURL(shortClip), MFP_S_OK);
        QCOMPARE(player.PrepareURL(""), MFP_S_OK);
        QCOMPARE(player.SetSeekTime(9.5 * kSecond), MFP_S_OK);
        const int last = settledFrame(window, 10000);
        QVERIFY2(last >= 295, std::to_string(last).c_str());
        QTest::qWait(600);
        QCOMPARE(shownFrame(window), last);
        QCOMPARE(player.Destroy(), MFP_S_OK);
    }

    void withoutTheLibraryEveryCallFails()
    {
        platform::CapturingMessageBoxes boxes;
        // Missing, and a bare name that dlopen would look for elsewhere.
        for (const char *path : {"/nonexistent/libtrivex-mfplayer.so", "libtrivex-mfplayer.so"}) {
            CMFPlayer player{std::string(path)};
            QVERIFY(!player.Loaded());
            const int32_t rect[4] = {0, 0, 10, 10};
            int64_t t = 0;
            const MFP_STATUS results[] = {
                player.Create(0, 1234, true), player.OpenURL(m_clip), player.OpenURLThumbnail(m_clip),
                player.Play(),         player.Pause(),         player.Stop(),
                player.GetTotaltime(&t), player.GetSeekTime(&t), player.SetSeekTime(0),
                player.SetMute(true),  player.GenThumbnailEx("/tmp/x.jpg"), player.UpdateWindowSize(rect),
                player.Destroy(),      player.FrameStep(),     player.PrepareURL(m_clip),
            };
            for (MFP_STATUS r : results)
                QCOMPARE(uint32_t(r), 0x80004005u);
            QCOMPARE(player.Key(), MFP_KEY(0));
        }
        QCOMPARE(boxes.shown().size(), size_t(2));
        QCOMPARE(boxes.shown()[0].text, std::string("here?"));
    }

    void aMissingExportFailsAloneAndKeepsTheKeyNull()
    {
        platform::CapturingMessageBoxes boxes;
        // Kept loaded here, so its record of calls outlives the player.
        void *lib = dlopen(PARTIAL_LIBRARY, RTLD_NOW);
        QVERIFY(lib);
        auto calls = reinterpret_cast<const char *(*)()>(dlsym(lib, "PartialPlayerCalls"));
        QVERIFY(calls);
        {
            CMFPlayer player{std::string(PARTIAL_LIBRARY)};
            QVERIFY(player.Loaded());
            QCOMPARE(uint32_t(player.Create(0, 99, true)), 0x80004005u); // no MFP_Create
            QCOMPARE(player.Key(), MFP_KEY(0));
            QCOMPARE(player.OpenURL(m_clip), MFP_STATUS(7)); // the library's own status, passed on
            QCOMPARE(player.Play(), MFP_STATUS(7));
            QCOMPARE(player.SetMute(true), MFP_STATUS(7));
            int64_t t = 0;
            QCOMPARE(uint32_t(player.GetTotaltime(&t)), 0x80004005u);
            QCOMPARE(uint32_t(player.FrameStep()), 0x80004005u);
            QCOMPARE(boxes.shown().size(), size_t(1));
            QCOMPARE(boxes.shown()[0].text, std::string("here?"));
        }
        // Every call carried the null key, and no Destroy came at the end.
        QCOMPARE(QByteArray(calls()), QByteArray("OpenURL(0) Play(0) SetMute(0) "));
        dlclose(lib);
    }
};

QTEST_MAIN(PlayerLibraryTest)
#include "PlayerLibraryTest.moc"
