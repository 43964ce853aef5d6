// The Debian package as a user gets it: built with cpack from this tree,
// unpacked with dpkg -x into a scratch root, and started from there. The
// viewer must find tailcam, and tailcam its player library, beside the real
// programs in usr/lib/trivex although the viewer is started through its link
// in usr/bin.
#include "RunProgram.h"
#include "platform/Messages.h"
#include "platform/RearProtocol.h"
#include "platform/WindowLink.h"
#include "sample-drive/MediaGen.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <string>

using namespace platform;
namespace mg = trivex::mediagen;

namespace {

const char kMain[] = "Trivex Orla Mk7 ";
const char kRear[] = "Rear Video";

using Run = ProgramRun;

// What a person reads in a terminal: both channels in one.
Run run(const QString &program, const QStringList &args, int ms = 60000)
{
    return RunProgram(program, args, ms, QProcess::MergedChannels);
}

// Process ids whose executable is `exe`.
std::vector<int> processesOf(const std::string &exe)
{
    std::vector<int> pids;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkEc;
        if (std::filesystem::read_symlink(entry.path() / "exe", linkEc) == exe)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

} // namespace

class PackageTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_deb;
    QString m_root;
    QString m_lib; // <root>/usr/lib/trivex

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // gzip: xz would spend a minute on the sanitizer build's binaries.
        const QString out = m_dir.filePath(QStringLiteral("out"));
        const Run cpack = run(QStringLiteral("cpack"),
                              {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                               QStringLiteral(TRIVEX_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out,
                               QStringLiteral("-D"), QStringLiteral("CPACK_DEBIAN_COMPRESSION_TYPE=gzip")},
                              600000);
        QVERIFY2(cpack.code == 0, cpack.out.constData());
        const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        m_deb = QDir(out).filePath(debs.front());
        m_root = m_dir.filePath(QStringLiteral("root"));
        const Run unpack = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), m_deb, m_root});
        QVERIFY2(unpack.code == 0, unpack.out.constData());
        m_lib = m_root + QStringLiteral("/usr/lib/trivex");

        // A runtime folder of our own: no other test's windows are found.
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        const QString config = m_dir.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(config));
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
    }

    void installsProgramsLinksDesktopEntryAndIcon()
    {
        for (const char *name : {"trivex-viewer", "tailcam", "clipsender", "trivex-export"})
            QVERIFY2(QFileInfo(m_lib + '/' + name).isExecutable(), name);
        QVERIFY(QFileInfo::exists(m_lib + QStringLiteral("/libtrivex-mfplayer.so")));
        // The links must lead to the real folder, where the partners are.
        for (const char *name : {"trivex-viewer", "tailcam", "trivex-export"}) {
            const QFileInfo link(m_root + QStringLiteral("/usr/bin/") + name);
            QVERIFY2(link.isSymLink(), name);
            QCOMPARE(link.canonicalFilePath(), QFileInfo(m_lib + '/' + name).canonicalFilePath());
        }
        const QString desktop = m_root + QStringLiteral("/usr/share/applications/trivex-viewer.desktop");
        const Run validate = run(QStringLiteral("desktop-file-validate"), {desktop});
        QVERIFY2(validate.code == 0 && validate.out.isEmpty(), validate.out.constData());
        const QImage icon(m_root + QStringLiteral("/usr/share/icons/hicolor/256x256/apps/trivex-viewer.png"));
        QCOMPARE(icon.size(), QSize(256, 256));

        const Run depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Depends")});
        QCOMPARE(depends.code, 0);
        // Computed from the binaries, and what only the running program needs.
        for (const char *pkg : {"libmpv2", "libqt6webenginewidgets6", "libsdl2-2.0-0", "libavformat59",
                                "libjs-jquery", "libjs-leaflet", "qt6-qpa-plugins", "libqt6webenginecore6-bin"})
            QVERIFY2(depends.out.contains(pkg), pkg);
    }

    void programsStartFromTheirLinks()
    {
        const Run version = run(m_root + QStringLiteral("/usr/bin/trivex-viewer"), {QStringLiteral("--version")});
        QCOMPARE(version.code, 0);
        QVERIFY2(version.out.startsWith("trivex-viewer "), version.out.constData());
        const Run help = run(m_root + QStringLiteral("/usr/bin/trivex-export"), {QStringLiteral("--help")});
        QCOMPARE(help.code, 0);

        // The settings without a dialog, through the installed program.
        const QString viewer = m_root + QStringLiteral("/usr/bin/trivex-viewer");
        QVERIFY(run(viewer, {QStringLiteral("--help")}).out.contains("events.harsh-milli-g"));
        QCOMPARE(run(viewer, {QStringLiteral("--set"), QStringLiteral("events.harsh-milli-g=650")}).code, 0);
        const Run get = run(viewer, {QStringLiteral("--get"), QStringLiteral("events.harsh-milli-g")});
        QCOMPARE(get.code, 0);
        QCOMPARE(get.out, QByteArray("650\n"));
        QCOMPARE(run(viewer, {QStringLiteral("--set"), QStringLiteral("events.harsh-milli-g=lots")}).code, 2);
        QCOMPARE(run(viewer, {QStringLiteral("--get"), QStringLiteral("no.such-setting")}).code, 2);
    }

    void viewerStartsTailcamWhichLoadsItsLibrary()
    {
        mg::DriveOptions d;
        d.outDir = m_dir.filePath(QStringLiteral("drive")).toStdString();
        d.clips = 1;
        d.clip.seconds = 10;
        QVERIFY(mg::WriteDrive(d));

        QProcess viewer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TRIVEX_TAILCAM")); // the real tailcam beside the viewer
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")); // and none from PATH
        viewer.setProcessEnvironment(env);
        viewer.setProcessChannelMode(QProcess::ForwardedChannels);
        viewer.start(m_root + QStringLiteral("/usr/bin/trivex-viewer"),
                     {QStringLiteral("--play"), QString::fromStdString(d.outDir)});
        QVERIFY(viewer.waitForStarted(10000));
        auto stop = qScopeGuard([&] {
            viewer.kill();
            viewer.waitForFinished(10000);
        });

        QVERIFY(QTest::qWaitFor([] { return LookupWindow(kMain) == WindowLookup::Found; }, 60000));
        HWND rear = 0;
        QVERIFY(QTest::qWaitFor([&] { return LookupWindow(kRear, &rear) == WindowLookup::Found; }, 30000));
        const std::string tailcam = (m_lib + QStringLiteral("/tailcam")).toStdString();
        QVERIFY(!processesOf(tailcam).empty());

        // A snapshot is taken only through the player library, and only while
        // the rear clip shows: its picture proves both.
        const std::string shot = m_dir.filePath(QStringLiteral("rear.png")).toStdString();
        {
            COPYDATASTRUCT cds;
            cds.dwData = RVCD_SNAPSHOT;
            cds.cbData = uint32_t(shot.size() + 1);
            cds.lpData = shot.c_str();
            const bool written = QTest::qWaitFor(
                [&] {
                    LRESULT r = -1;
                    (void)SendMessageTimeout(rear, WM_COPYDATA, 0, LPARAM(&cds), 10000, &r);
                    return QFileInfo::exists(QString::fromStdString(shot));
                },
                30000);
            QVERIFY(written);
        }
        const QImage img = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB888);
        const mg::FrameMark mark = mg::FindFrameMarkRgb(img.constBits(), img.bytesPerLine(), img.width(),
                                                        img.height(), 3, mg::PixelOrder::Rgb, false);
        QVERIFY(mark.camera == mg::Camera::Rear);

        // tailcam ends by itself once the viewer is gone.
        viewer.kill();
        viewer.waitForFinished(10000);
        QVERIFY(QTest::qWaitFor([&] { return processesOf(tailcam).empty(); }, 15000));
    }
};

QTEST_MAIN(PackageTest)
#include "PackageTest.moc"
