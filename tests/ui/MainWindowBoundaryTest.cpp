// A drive played through in the main window on a real X display: at each
// clip boundary the screen shows a picture of one clip or the other, never the
// empty host; the next clip is opened ahead, and a stop, a pick of another
// clip or a vanished next file during that preparation end with the right
// clip playing and no engine thread left behind.
#include "GlDriver.h"
#include "LocalMapScripts.h"
#include "engine/Engine.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "sample-drive/MediaGen.h"
#include "telemetry/MapFiles.h"
#include "ui/VireoDlg.h"
#include "videohost/CMoviePlayerDlg.h"
#include "widgets/CColorListBox.h"

#include <QDir>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace trivex;
namespace mg = trivex::mediagen;

namespace {

// What one screen grab of the video host shows.
enum class Shown { Picture, Empty, Other };

struct Grab
{
    Shown shown = Shown::Other;
    int frame = -1;
};

Grab grabHost(QWidget *host)
{
    const QPoint at = host->mapToGlobal(QPoint(0, 0));
    const QImage img = QGuiApplication::primaryScreen()
                           ->grabWindow(0, at.x(), at.y(), host->width(), host->height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB888);
    Grab g;
    const mg::FrameMark mark = mg::FindFrameMarkRgb(img.constBits(), int(img.bytesPerLine()), img.width(),
                                                    img.height(), 3, mg::PixelOrder::Rgb, false);
    if (mark.index >= 0 && mark.camera == mg::Camera::Front) {
        g.shown = Shown::Picture;
        g.frame = mark.index;
        return g;
    }
    // The empty host is black; a picture of ours is blue.
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) {
            const QRgb p = img.pixel(x, y);
            sum += qRed(p) + qGreen(p) + qBlue(p);
            n += 3;
        }
    g.shown = n && sum / n < 24 ? Shown::Empty : Shown::Other;
    return g;
}

// The engine's threads alive in this process (a run's and the one that
// opens the next clip ahead).
int engineThreads()
{
    int count = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        for (const char *engine :
             {"trivex-engine", "trivex-demux", "trivex-vdec", "trivex-sdec", "trivex-refresh", "trivex-prepare"})
            count += name == engine;
    }
    return count;
}

} // namespace

class MainWindowBoundaryTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QTcpServer m_probe;

    std::vector<std::string> writeDrive(const QString &name, int clips, double seconds)
    {
        mg::DriveOptions d;
        d.outDir = (m_home.path() + "/" + name).toStdString();
        d.clips = clips;
        d.clip.width = 320;
        d.clip.height = 180;
        d.clip.seconds = seconds;
        std::vector<std::string> files;
        std::string error;
        if (!mg::WriteDrive(d, &files, &error))
            qFatal("%s", error.c_str());
        std::vector<std::string> fronts;
        for (size_t i = 0; i < files.size(); i += 3)
            fronts.push_back(files[i]); // front, rear twin, log
        return fronts;
    }

    static void open(CVireoDlg &dlg, const QString &home, const std::string &folder)
    {
        CVireoDlg::Environment env;
        env.documentsFolder = (home + "/Documents").toStdString();
        env.tempFolder = (home + "/tmp").toStdString();
        dlg.OnInitDialog(env);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.AddPaths({folder}) > 0);
    }

    static int rowOf(CVireoDlg &dlg, const std::string &path)
    {
        for (int row = 0; row < dlg.clipList().Count(); ++row)
            if (dlg.clipList().PathAt(row) == path)
                return row;
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
        QVERIFY(m_probe.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(m_probe.serverPort());
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kGoogleHomeUrlValue,
                                   url.toStdString());
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kTileUrlValue,
                                   testsupport::TileUrlTemplate(m_probe.serverPort()).toStdString());
        testsupport::InstallLocalMapScripts();
        engine_settings().showStatus = false;
        testsupport::KeepGlDriverLoaded();
    }

    // Grabs as fast as the screen gives them from the first picture to the
    // end of the drive: every grab between two pictures shows a picture, and
    // the frame marks fall back to a clip's start once per boundary. The
    // sound device is opened once for the drive and the last clip's sound
    // plays on it. After the last clip the area is black as after a stop,
    // and nothing is kept.
    void playsThroughWithoutTheEmptyHost()
    {
        const std::vector<std::string> fronts = writeDrive("through", 3, 2);
        platform::CapturingMessageBoxes boxes;
        auto window = std::make_unique<CVireoDlg>();
        CVireoDlg &dlg = *window;
        open(dlg, m_home.path(), (m_home.path() + "/through").toStdString());
        const int devicesBefore = engine_sound_devices_opened();
        dlg.PlaySelected();

        std::vector<Grab> grabs;
        QElapsedTimer clock;
        clock.start();
        bool ended = false, seenPicture = false;
        while (clock.elapsed() < 90000) {
            grabs.push_back(grabHost(dlg.videoHost()));
            // The end of the drive takes the picture away (a boundary keeps it).
            if (grabs.back().shown == Shown::Picture)
                seenPicture = true;
            if (seenPicture && dlg.session().Idle() && dlg.videoHost()->IsIdle() &&
                dlg.videoHost()->m_reachedEnd == 0 && !dlg.videoHost()->VideoArea()->isVisible()) {
                ended = true;
                break;
            }
            QTest::qWait(2);
        }
        QVERIFY2(ended, qPrintable(QStringLiteral("picture seen %1, idle %2/%3, reached end %4, area shown %5, "
                                                  "playing %6, %7 grabs, last frame %8, engine shown %9")
                                       .arg(seenPicture)
                                       .arg(dlg.session().Idle())
                                       .arg(dlg.videoHost()->IsIdle())
                                       .arg(dlg.videoHost()->m_reachedEnd.load())
                                       .arg(dlg.videoHost()->VideoArea()->isVisible())
                                       .arg(QString::fromStdString(dlg.session().PlayingClip()))
                                       .arg(grabs.size())
                                       .arg(grabs.back().frame)
                                       .arg(engine_stats().picturesShown)));
        size_t first = 0, last = 0;
        bool seen = false;
        for (size_t i = 0; i < grabs.size(); ++i)
            if (grabs[i].shown == Shown::Picture) {
                if (!seen)
                    first = i;
                seen = true;
                last = i;
            }
        QVERIFY(seen);
        int boundaries = 0, previous = -1;
        QStringList empty;
        for (size_t i = first; i <= last; ++i) {
            if (grabs[i].shown == Shown::Empty)
                empty << QStringLiteral("grab %1 after frame %2").arg(i).arg(previous);
            if (grabs[i].shown != Shown::Picture)
                continue;
            if (previous >= 0 && grabs[i].frame + 10 < previous)
                ++boundaries;
            previous = grabs[i].frame;
        }
        QVERIFY2(empty.isEmpty(), qPrintable(empty.join("; ")));
        QCOMPARE(boundaries, 2);

        QTRY_VERIFY(grabHost(dlg.videoHost()).shown == Shown::Empty);
        QVERIFY(!engine_surface_kept());
        QVERIFY(engine_prepared_path().empty());
        QCOMPARE(engine_sound_devices_opened(), devicesBefore + 1);
        QVERIFY(!engine_sound_device_open());
        QVERIFY(engine_final_stats().audioClipSecondsWritten > 1.0);
        QCOMPARE(dlg.session().PlayingRow(), rowOf(dlg, fronts.back()) + 1); // its rear twin, passed over
        QCOMPARE(boxes.shown().size(), size_t(0));
        dlg.close();
        window.reset();
        QCOMPARE(engineThreads(), 0);
    }

    void interruptedWhileTheNextClipIsPrepared_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("stop") << "stop";
        QTest::newRow("pick another clip") << "pick";
        QTest::newRow("next file deleted") << "delete";
    }

    // The first clip plays and the second is prepared; then the user acts.
    void interruptedWhileTheNextClipIsPrepared()
    {
        QFETCH(QString, action);
        const QString folder = "prepared-" + action;
        const std::vector<std::string> fronts = writeDrive(folder, 3, 4);
        platform::CapturingMessageBoxes boxes;
        auto window = std::make_unique<CVireoDlg>();
        CVireoDlg &dlg = *window;
        open(dlg, m_home.path(), (m_home.path() + "/" + folder).toStdString());
        dlg.PlaySelected();
        QTRY_VERIFY_WITH_TIMEOUT(engine_prepared_path() == fronts[1], 20000);
        QCOMPARE(dlg.session().PlayingClip(), fronts[0]);

        std::string expected;
        if (action == "stop") {
            dlg.OnStop();
            QTRY_VERIFY_WITH_TIMEOUT(dlg.session().Idle() && dlg.videoHost()->IsIdle(), 10000);
            QVERIFY(engine_prepared_path().empty());
            QVERIFY(!engine_surface_kept());
            QTest::qWait(1500); // nothing moves on by itself
            QVERIFY(dlg.session().Idle());
            QCOMPARE(grabHost(dlg.videoHost()).shown, Shown::Empty);
        } else if (action == "pick") {
            dlg.clipListBox()->setCurrentRow(rowOf(dlg, fronts[2]));
            dlg.OnClipDoubleClick();
            expected = fronts[2];
        } else {
            std::filesystem::remove(fronts[1]);
            expected = fronts[2]; // the vanished clip is passed over as today
        }
        if (!expected.empty()) {
            QTRY_VERIFY_WITH_TIMEOUT(dlg.session().PlayingClip() == expected &&
                                         dlg.videoHost()->m_playStatus == PlayState::Playing,
                                     30000);
            QTRY_VERIFY(grabHost(dlg.videoHost()).shown == Shown::Picture);
            // The last clip has nothing to prepare after it.
            QVERIFY(engine_prepared_path().empty());
        }
        QCOMPARE(boxes.shown().size(), size_t(0));
        dlg.close();
        window.reset();
        QCOMPARE(engineThreads(), 0);
        QVERIFY(!engine_surface_kept());
        QVERIFY(engine_prepared_path().empty());
    }
};

QTEST_MAIN(MainWindowBoundaryTest)
#include "MainWindowBoundaryTest.moc"
