// The main window on a real X display (Xvfb, 1366 x 768): placement, the
// sizing frame, maximise and restore, full-screen mode, settings across
// starts, caption language, keys, dragging and the painted skin.
#include "VireoDlgProbe.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/WindowLink.h"
#include "ui/ControlIds.h"
#include "ui/SkinGeometry.h"
#include "ui/VireoDlg.h"
#include "videohost/CMoviePlayerDlg.h"
#include "widgets/CButtonST.h"
#include "widgets/CColorListBox.h"
#include "widgets/CNiceSliderCtrl.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace trivex;

class MainWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString m_artifacts;

    CVireoDlg::Environment env() const
    {
        CVireoDlg::Environment e;
        e.documentsFolder = (m_home.path() + "/Documents").toStdString();
        e.tempFolder = (m_home.path() + "/tmp").toStdString();
        return e;
    }

    // A started and shown window, painted once (the deferred layout has run).
    std::unique_ptr<CVireoDlg> start()
    {
        auto dlg = std::make_unique<CVireoDlg>();
        dlg->OnInitDialog(env());
        dlg->show();
        if (QTest::qWaitForWindowExposed(dlg.get()))
            (void)QTest::qWaitFor([&] { return !inspect(*dlg).relayoutPending(); });
        return dlg;
    }

    static void clearSettings()
    {
        CRegInfo reg;
        if (reg.CreateKey("SOFTWARE\\TrivexApp\\Settings"))
            for (const char *v : {"Width", "Height", "Window", "Left", "Top", "Volume", "Muted"})
                reg.DeleteValue(v);
    }

    // A press at `from` and a drag to `to` (both in the window's coordinates
    // at the press) in several steps, as the mouse would deliver them while
    // the window moves or changes size under it.
    static void drag(QWidget *w, QPoint from, QPoint to)
    {
        const QPoint globalFrom = w->mapToGlobal(from);
        const QPoint globalTo = w->mapToGlobal(to);
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i) {
            const QPoint g = globalFrom + (globalTo - globalFrom) * i / 4;
            QTest::mouseMove(w, w->mapFromGlobal(g));
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFromGlobal(globalTo));
    }

    static QRgb pixel(CVireoDlg &dlg, QPoint p) { return inspect(dlg).backBuffer().pixel(p); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Settings of this test live in its own folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
        qputenv("LANG", "en_US.UTF-8");
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        m_artifacts = QStringLiteral(TRIVEX_BUILD_DIR "/artifacts");
        QDir().mkpath(m_artifacts);
        QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1366, 768));
    }

    void init() { clearSettings(); }

    void firstStartIsCentredAndLaidOut()
    {
        auto dlg = start();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Trivex Orla Mk7 "));
        QCOMPARE(dlg->geometry(), QRect(185, 104, 995, 559));
        QCOMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(), QRect(36, 58, 604, 328));
        QCOMPARE(dlg->control(IDC_CLIP_LIST)->geometry(), QRect(653, 96, 304, 128));
        QCOMPARE(dlg->control(IDC_SEEK_SLIDER)->geometry(), QRect(36, 391, 511, 4));
        QCOMPARE(dlg->control(IDC_PLAY_PAUSE)->geometry(), QRect(236, 400, 101, 42));
        QVERIFY(!dlg->control(IDC_UPLOAD)->isVisible());
        QVERIFY(!dlg->control(IDC_VERSION)->isVisible());
        QVERIFY(dlg->control(IDC_SPEED)->isVisible());
        // Working files written by the start-up.
        QVERIFY(QFile::exists(m_home.path() + "/tmp/Trivex/Trivex_Test.mov"));
        QVERIFY(QFile::exists(m_home.path() + "/tmp/Trivex/StringEng.ini"));
        // The web engine's major version stands for the browser version.
        QVERIFY(inspect(*dlg).browserMajorVersion() >= 9);
        // Tooltips come with the deferred layout after the caption files are read.
        QCOMPARE(qobject_cast<CButtonST *>(dlg->control(IDC_STOP))->tooltipText(), QStringLiteral("Stop"));
        QCOMPARE(qobject_cast<CButtonST *>(dlg->control(IDC_MAXIMIZE))->tooltipText(),
                 QStringLiteral("Maximize"));
        QCOMPARE(qobject_cast<CButtonST *>(dlg->control(IDC_ADD_FOLDER))->tooltipText(),
                 QStringLiteral("Browse Folder"));
    }

    void sampleClipIsWrittenOnlyWhenMissing()
    {
        const QString sample = m_home.path() + "/tmp/Trivex/Trivex_Test.mov";
        QDir().mkpath(m_home.path() + "/tmp");
        QVERIFY(::mkdir(QFile::encodeName(m_home.path() + "/tmp/Trivex").constData(), 0700) == 0 ||
                errno == EEXIST);
        {
            QFile f(sample);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("mine");
        }
        auto dlg = start();
        QCOMPARE(QFileInfo(sample).size(), 4);
        dlg.reset();
        QFile::remove(sample);
        dlg = start();
        QVERIFY(QFileInfo(sample).size() > 10000);
    }

    // The temporary folder is shared: what another user (or a process of
    // theirs) left under our folder's name is never used, read or written through.
    void plantedWorkingFolderIsNeverUsed()
    {
        const QByteArray tmp = QFile::encodeName(m_home.path() + "/tmp");
        const QByteArray shared = tmp + "/Trivex";
        const QByteArray target = QFile::encodeName(m_home.path() + "/precious");
        enum Planted { OthersFolder, OpenFolder, LinkedFolder };
        for (Planted planted : {OthersFolder, OpenFolder, LinkedFolder}) {
            QDir(QString::fromLocal8Bit(tmp)).removeRecursively();
            QVERIFY(::mkdir(tmp.constData(), 0755) == 0);
            const QByteArray real = planted == LinkedFolder ? tmp + "/elsewhere" : shared;
            QVERIFY(::mkdir(real.constData(), 0700) == 0);
            if (planted == LinkedFolder)
                QVERIFY(::symlink(real.constData(), shared.constData()) == 0);
            {
                QFile f(QString::fromLocal8Bit(target));
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write("precious");
            }
            // A caption file that would be read, and links that would be written through.
            {
                QFile f(QString::fromLocal8Bit(real + "/StringEng.ini"));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("[Caption]\r\nIDS_TOOLTIP_STOP=planted\r\n");
            }
            QVERIFY(::symlink(target.constData(), (real + "/StringJap.ini").constData()) == 0);
            QVERIFY(::symlink((target + "-new").constData(), (real + "/Trivex_Test.mov").constData()) == 0);
            if (planted == OthersFolder)
                QVERIFY(::chown(real.constData(), 65534, 65534) == 0);
            if (planted == OpenFolder)
                QVERIFY(::chmod(real.constData(), 0777) == 0);

            auto dlg = start();
            const std::string used = inspect(*dlg).tempWorkingFolder();
            QVERIFY2(used != shared.toStdString() && used != real.toStdString(), used.c_str());
            struct stat st {};
            QCOMPARE(::stat(used.c_str(), &st), 0); // a path through the held folder's descriptor
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(st.st_mode & 0777, 0700u);
            QCOMPARE(st.st_uid, ::geteuid());
            QVERIFY(QFile::exists(QString::fromStdString(used + "/Trivex_Test.mov")));
            QCOMPARE(qobject_cast<CButtonST *>(dlg->control(IDC_STOP))->tooltipText(), QStringLiteral("Stop"));
            dlg.reset();

            QFile kept(QString::fromLocal8Bit(target));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("precious"));
            QVERIFY(!QFile::exists(QString::fromLocal8Bit(target + "-new")));
        }
        QDir(QString::fromLocal8Bit(tmp)).removeRecursively();
    }

    void japaneseLocaleGivesJapaneseTooltips()
    {
        qputenv("LANG", "ja_JP.UTF-8");
        auto dlg = start();
        qputenv("LANG", "en_US.UTF-8");
        QCOMPARE(qobject_cast<CButtonST *>(dlg->control(IDC_STOP))->tooltipText(), QString::fromUtf8("停止"));
        QCOMPARE(qobject_cast<CButtonST *>(dlg->control(IDC_ADD_FILE))->tooltipText(),
                 QString::fromUtf8("ファイルを再生リストへ追加"));
    }

    void resizeThroughTheFrameStopsAtTheMinimum()
    {
        auto dlg = start();
        // Bottom-right corner outwards: the window follows the mouse.
        drag(dlg.get(), QPoint(993, 557), QPoint(1093, 637));
        QTRY_VERIFY2(qAbs(dlg->width() - 1095) <= 2 && qAbs(dlg->height() - 639) <= 2,
                     qPrintable(QStringLiteral("%1x%2").arg(dlg->width()).arg(dlg->height())));
        QTRY_COMPARE(g_windowWidth, dlg->width());
        QTRY_COMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(),
                     QRect(36, 58, dlg->width() - 391, dlg->height() - 231));
        // Far inwards: it stops at the minimum, the top-left corner stays.
        drag(dlg.get(), QPoint(dlg->width() - 2, dlg->height() - 2), QPoint(400, 200));
        QTRY_COMPARE(dlg->size(), QSize(995, 559));
        QCOMPARE(dlg->geometry().topLeft(), QPoint(185, 104));

        // The left edge: outwards, then past the minimum, with the right side fixed.
        const int right = dlg->geometry().right();
        drag(dlg.get(), QPoint(2, 300), QPoint(-98, 300));
        QTRY_VERIFY(dlg->width() > 1080);
        QCOMPARE(dlg->geometry().right(), right);
        drag(dlg.get(), QPoint(2, 300), QPoint(500, 300));
        QTRY_COMPARE(dlg->width(), 995);
        QCOMPARE(dlg->geometry().right(), right);
        QTRY_COMPARE(dlg->control(IDC_CLIP_LIST)->geometry(), QRect(653, 96, 304, 128));
    }

    void maximiseAndRestore()
    {
        auto dlg = start();
        const QRect normal = dlg->geometry();
        auto *max = qobject_cast<CButtonST *>(dlg->control(IDC_MAXIMIZE));
        QTest::mouseClick(max, Qt::LeftButton);
        const QRect avail = dlg->screen()->availableGeometry();
        QTRY_COMPARE(dlg->geometry(), avail);
        QCOMPARE(inspect(*dlg).maximized(), 1);
        QCOMPARE(max->overBitmap(), 272);
        QCOMPARE(max->tooltipText(), QStringLiteral("Restore"));
        QTRY_COMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(),
                     QRect(36, 58, avail.width() - 391, avail.height() - 231));
        QTRY_COMPARE(dlg->control(IDC_CLOSE)->geometry().x(), avail.width() - 43);

        // A maximised window neither moves by its skin nor resizes by its frame.
        drag(dlg.get(), QPoint(300, 20), QPoint(400, 120));
        drag(dlg.get(), QPoint(avail.width() - 2, avail.height() - 2), QPoint(1100, 650));
        QTest::qWait(50);
        QCOMPARE(dlg->geometry(), avail);

        QTest::mouseClick(max, Qt::LeftButton);
        QTRY_COMPARE(dlg->geometry(), normal);
        QCOMPARE(inspect(*dlg).maximized(), 0);
        QCOMPARE(max->overBitmap(), 270);
        QTRY_COMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(), QRect(36, 58, 604, 328));
    }

    void dragBySkinMovesTheWindow()
    {
        auto dlg = start();
        drag(dlg.get(), QPoint(400, 20), QPoint(350, 60));
        QTRY_COMPARE(dlg->geometry().topLeft(), QPoint(135, 144));
        QCOMPARE(dlg->size(), QSize(995, 559));
    }

    void fullScreenModeAndScreenshots()
    {
        auto dlg = start();
        inspect(*dlg).setNeedleSpeed(60);
        QTest::qWait(100);
        QVERIFY(dlg->grab().save(m_artifacts + "/mainwindow-normal.png"));
        // The skin stretched to a large window (beyond this screen).
        const QRect normal = dlg->geometry();
        dlg->setGeometry(0, 0, 1920, 1080);
        QTRY_COMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(), QRect(36, 58, 1920 - 391, 1080 - 231));
        QTest::qWait(100);
        QVERIFY(dlg->grab().save(m_artifacts + "/mainwindow-1920x1080.png"));
        dlg->setGeometry(normal);
        QTRY_COMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(), QRect(36, 58, 604, 328));

        // Full-screen mode covers the screen with its layout.
        dlg->SetFullScreenMode(true);
        const QRect screen = dlg->screen()->geometry();
        QTRY_COMPARE(dlg->geometry(), screen);
        const int W = screen.width(), H = screen.height();
        QTRY_COMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(), QRect(36, 58, W - 70, H - 135));
        QCOMPARE(dlg->control(IDC_PLAY_PAUSE)->geometry(), QRect(118, H - 72, 42, 42));
        QCOMPARE(dlg->control(IDC_SEEK_SLIDER)->geometry(), QRect(307, H - 54, W - 613, 8));
        QVERIFY(!dlg->control(IDC_CLIP_LIST)->isVisible());
        QVERIFY(!dlg->control(IDC_GSENSOR_FRAME)->isVisible());
        QVERIFY(dlg->control(IDC_TIME_TEXT_FULL)->isVisible());
        auto *fs = qobject_cast<CButtonST *>(dlg->control(IDC_FULL_SCREEN));
        QCOMPARE(fs->overBitmap(), 249);
        QCOMPARE(fs->tooltipText(), QStringLiteral("Normal Screen"));
        QTest::qWait(100);
        QVERIFY(dlg->grab().save(m_artifacts + "/mainwindow-fullscreen.png"));

        dlg->SetFullScreenMode(false);
        QTRY_COMPARE(dlg->geometry(), normal);
        QTRY_COMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(), QRect(36, 58, 604, 328));

        // Maximise in full-screen mode: the window's own place, maximised.
        dlg->SetFullScreenMode(true);
        QTRY_COMPARE(dlg->geometry(), screen);
        dlg->OnMaximize();
        QCOMPARE(inspect(*dlg).fullScreen(), 0);
        const QRect avail = dlg->screen()->availableGeometry();
        QTRY_COMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(),
                     QRect(36, 58, avail.width() - 391, avail.height() - 231));
        dlg->OnMaximize();
        QTRY_COMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(), QRect(36, 58, 604, 328));
        QVERIFY(dlg->control(IDC_CLIP_LIST)->isVisible());
        QVERIFY(!dlg->control(IDC_TIME_TEXT_FULL)->isVisible());
    }

    void settingsAreStoredAtExitAndUsedAtTheNextStart()
    {
        {
            auto dlg = start();
            dlg->setGeometry(50, 40, 1200, 700);
            QTRY_COMPARE(g_windowWidth, 1200);
            dlg->OnClose();
            QVERIFY(!dlg->isVisible());
        }
        CRegInfo reg;
        QVERIFY(reg.OpenKey("SOFTWARE\\TrivexApp\\Settings"));
        int32_t w = 0, h = 0, win = -1, left = 0, top = 0;
        reg.ReadDword("Width", w);
        reg.ReadDword("Height", h);
        reg.ReadDword("Window", win);
        reg.ReadDword("Left", left);
        reg.ReadDword("Top", top);
        QCOMPARE(QRect(left, top, w, h), QRect(50, 40, 1200, 700));
        QCOMPARE(win, 0);
        {
            auto dlg = start();
            QCOMPARE(dlg->geometry(), QRect(50, 40, 1200, 700));
            QCOMPARE(dlg->control(IDC_VIDEO_FRAME)->geometry(), QRect(36, 58, 809, 469));
            // Closed while maximised: the next start maximises again from the default size.
            dlg->OnMaximize();
            QTRY_COMPARE(g_windowWidth, dlg->screen()->availableGeometry().width());
            dlg->OnClose();
        }
        {
            auto dlg = start();
            QCOMPARE(inspect(*dlg).maximized(), 1);
            QTRY_COMPARE(dlg->geometry(), dlg->screen()->availableGeometry());
            dlg->OnMaximize();
            QTRY_COMPARE(dlg->geometry(), QRect(185, 104, 995, 559));
        }
    }

    // The per-second handler without a clip: time texts, the slider, labels
    // sized to their new texts, and a thumb the user holds left alone.
    void heartbeatTextsSliderAndLabels()
    {
        auto dlg = start();
        CNiceSliderCtrl *slider = dlg->seekSlider();
        dlg->OnPlayerTime(3725, 75);
        QCOMPARE(inspect(*dlg).readoutText(IDC_TIME_TEXT).value(), QStringLiteral(" 00:01:15 / 01:02:05 "));
        QCOMPARE(inspect(*dlg).readoutText(IDC_TIME_TEXT_FULL).value(),
                 inspect(*dlg).readoutText(IDC_TIME_TEXT).value());
        QCOMPARE(slider->maximum(), 3725);
        QCOMPARE(slider->value(), 75);
        QCOMPARE(static_cast<QLabel *>(dlg->control(IDC_TIME_TEXT))->text(),
                 inspect(*dlg).readoutText(IDC_TIME_TEXT).value());
        // A notice without a length: a clip of unknown length shows its time
        // alone, and there is nowhere to seek to.
        dlg->OnPlayerTime(0, 80);
        QCOMPARE(inspect(*dlg).readoutText(IDC_TIME_TEXT).value(), QStringLiteral(" 00:01:20 "));
        QVERIFY(!slider->isEnabled());
        dlg->OnPlayerTime(-1, 0); // a bad one changes nothing
        QCOMPARE(inspect(*dlg).readoutText(IDC_TIME_TEXT).value(), QStringLiteral(" 00:01:20 "));
        dlg->OnPlayerTime(3725, 75);
        QVERIFY(slider->isEnabled());
        QCOMPARE(slider->value(), 75);

        // A held thumb is not moved by the heartbeat.
        const QRect ch = slider->channelRect();
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(ch.left() + ch.width() / 10, slider->height() / 2));
        QVERIFY(slider->isDragging());
        const int held = slider->value();
        dlg->OnPlayerTime(3725, 3000);
        QCOMPARE(slider->value(), held);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(ch.left() + ch.width() / 10, slider->height() / 2));
        dlg->OnPlayerTime(3725, 3001);
        QCOMPARE(slider->value(), 3001);

        // A layout sizes a readout to the text it is about to show.
        VireoDlgProbe probe(*dlg);
        trivex::WindowReadouts wide = probe.readouts();
        wide.telemetry.latitude = "-123.456789";
        probe.setReadouts(wide);
        probe.relayout();
        const QFontMetrics fm(probe.controlFont());
        QCOMPARE(dlg->control(IDC_LATITUDE)->width(),
                 fm.horizontalAdvance(probe.readoutText(IDC_LATITUDE).value()));
    }

    // Full screen: entering needs a clip, leaving never does; the play button
    // follows the video host's state; the skin variant chosen in full-screen
    // mode holds after it.
    void fullScreenPlayButtonAndSkinVariant()
    {
        auto dlg = start();
        dlg->OnFullScreen();
        QCOMPARE(inspect(*dlg).fullScreen(), 0);
        // As if a clip had ended in full-screen mode: the button still leaves it.
        dlg->SetFullScreenMode(true);
        dlg->OnFullScreen();
        QCOMPARE(inspect(*dlg).fullScreen(), 0);
        QVERIFY(dlg->control(IDC_CLIP_LIST)->isVisible());

        auto *play = qobject_cast<CButtonST *>(dlg->control(IDC_PLAY_PAUSE));
        dlg->videoHost()->m_playStatus = PlayState::Playing;
        inspect(*dlg).relayout();
        QCOMPARE(play->overBitmap(), kBmpPause.over);
        dlg->videoHost()->m_playStatus = PlayState::Idle;
        inspect(*dlg).relayout();
        QCOMPARE(play->overBitmap(), kBmpPlay.over);

        // A clip without data loaded in full screen, then one with data.
        dlg->SetFullScreenMode(true);
        dlg->ApplySkinVariant(0, 0);
        dlg->SetFullScreenMode(false);
        QVERIFY(!dlg->control(IDC_SPEED)->isVisible());
        dlg->ApplySkinVariant(5, 1);
        for (int id : {IDC_SPEED, IDC_LATITUDE, IDC_GFORCE_X, IDC_GSENSOR_FRAME})
            QVERIFY2(dlg->control(id)->isVisible(), qPrintable(QString::number(id)));
    }

    // Browse Folder, Add File, Remove from list and drops fill the list in number
    // order; entries without a known path play nothing.
    void clipListCommandsAndDrops()
    {
        auto dlg = start();
        QTemporaryDir card, other, dropped;
        const auto touch = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly);
        };
        for (const char *name : {"REC_00003.MOV", "REC_00001R.MOV", "REC_00001.MOV", "notes.txt"})
            QVERIFY(touch(card.filePath(QString::fromLatin1(name))));
        QVERIFY(QDir(card.path()).mkdir(QStringLiteral("REC_00009.MOV"))); // a folder: not listed
        QVERIFY(touch(other.filePath(QStringLiteral("REC_00002.mov"))));
        QVERIFY(touch(other.filePath(QStringLiteral("holiday.MP4"))));
        QVERIFY(touch(dropped.filePath(QStringLiteral("TRIP_00007.MOV"))));

        CColorListBox *list = dlg->clipListBox();
        const auto names = [&] {
            QStringList out;
            for (int i = 0; i < list->count(); ++i)
                out << list->item(i)->text().section(QLatin1Char(' '), 0, 0);
            return out.join(QLatin1Char(','));
        };
        platform::ScriptedFileDialogs dialogs;
        dialogs.push(card.path().toStdString());
        dlg->OnBrowseFolder();
        QTRY_VERIFY(!inspect(*dlg).folderScanRunning()); // the scan runs off this thread
        QCOMPARE(names(), QStringLiteral("REC_00001.MOV,REC_00001R.MOV,REC_00003.MOV"));
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(dialogs.asked().back().title, std::string("Select a Directory"));

        dialogs.push(other.filePath(QStringLiteral("REC_00002.mov")).toStdString());
        dlg->OnAddFile();
        dialogs.push(other.filePath(QStringLiteral("holiday.MP4")).toStdString());
        dlg->OnAddFile();
        dialogs.push(card.filePath(QStringLiteral("notes.txt")).toStdString());
        dlg->OnAddFile();
        QCOMPARE(names(), QStringLiteral("holiday.MP4,REC_00001.MOV,REC_00001R.MOV,REC_00002.mov,REC_00003.MOV"));
        QCOMPARE(list->currentRow(), 1); // the selection stays with its clip
        // The second dialog starts where the first file was found.
        QCOMPARE(dialogs.asked()[2].startFolder, other.path().toStdString());

        dlg->OnRemoveFromList(); // REC_00001.MOV: the one before is selected
        QCOMPARE(list->currentRow(), 0);
        dlg->OnRemoveFromList(); // the first: the new first is selected
        QCOMPARE(names(), QStringLiteral("REC_00001R.MOV,REC_00002.mov,REC_00003.MOV"));
        QCOMPARE(list->currentRow(), 0);

        // An entry whose path reference is unknown plays nothing.
        list->setItemReference(0, 999);
        dlg->OnPlayPause();
        QVERIFY(dlg->session().PlayingClip().empty());
        QCOMPARE(dlg->videoHost()->m_running.load(), 0);

        // Only the list changed: the files are where they were.
        QVERIFY(QFile::exists(card.filePath(QStringLiteral("REC_00001.MOV"))));

        // A dropped folder lists its clips as Browse Folder does.
        auto *mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(dropped.path())});
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, mime, Qt::LeftButton, {});
        static_cast<QObject *>(dlg.get())->event(&drop); // as the window system delivers it
        delete mime;
        QTRY_VERIFY(!inspect(*dlg).folderScanRunning());
        QCOMPARE(names(), QStringLiteral("TRIP_00007.MOV"));
        QCOMPARE(list->currentRow(), 0);

        // A folder that cannot be read empties the list and says why.
        {
            platform::CapturingMessageBoxes boxes;
            const std::string gone = card.filePath(QStringLiteral("gone <b>x</b>")).toStdString();
            dialogs.push(gone);
            dlg->OnBrowseFolder();
            // The dialog opened in the folder chosen last.
            QCOMPARE(dialogs.asked().back().startFolder, card.path().toStdString());
            QTRY_VERIFY(!inspect(*dlg).folderScanRunning());
            QCOMPARE(list->count(), 0);
            QTRY_COMPARE(boxes.shown().size(), size_t(1));
            QVERIFY2(boxes.shown()[0].text.find(gone) != std::string::npos, boxes.shown()[0].text.c_str());
        }

        // Paths from the command line: unreadable ones are reported.
        std::vector<std::string> problems;
        QCOMPARE(dlg->AddPaths({"/nonexistent/REC_00001.MOV", card.filePath("notes.txt").toStdString(),
                                other.filePath("REC_00002.mov").toStdString()},
                               &problems),
                 1);
        QCOMPARE(problems.size(), size_t(2));
        QVERIFY(problems[0].find("No such file") != std::string::npos);
        QCOMPARE(list->count(), 1); // the list was emptied by the unreadable folder
    }

    // Browse Folder on a card's root lists the clips of its camera folders
    // in recording order, protected ones marked, with a progress line while
    // it scans; opening another folder drops the first scan, and a folder
    // without clips is said in a box.
    void browsesACardRoot()
    {
        auto dlg = start();
        QTemporaryDir card, empty;
        for (const char *name : {"DCIM/Movie/Front/2024_0612_081800_0002F.MP4",
                                 "DCIM/Movie/Front/2024_0612_081500_0001F.MP4",
                                 "DCIM/Movie/Rear/2024_0612_081500_0001R.MP4",
                                 "DCIM/Movie/Rear/2024_0612_081800_0002R.MP4",
                                 "DCIM/Movie/RO/2024_0612_081700_0009F.MP4", "DCIM/Movie/notes.txt"}) {
            const QString path = card.filePath(QString::fromLatin1(name));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(empty.path()).mkdir(QStringLiteral("DCIM")));
        CColorListBox *list = dlg->clipListBox();
        const auto names = [&] {
            QStringList out;
            for (int i = 0; i < list->count(); ++i)
                out << list->item(i)->text().section(QLatin1Char(' '), 0, 0);
            return out.join(QLatin1Char(','));
        };
        platform::ScriptedFileDialogs dialogs;
        platform::CapturingMessageBoxes boxes;

        dialogs.push(card.path().toStdString());
        dlg->OnBrowseFolder();
        QVERIFY(inspect(*dlg).folderScanRunning());
        QVERIFY(inspect(*dlg).scanProgressText().startsWith(QStringLiteral("Looking for clips in ") +
                                                            card.path()));
        QTRY_VERIFY(!inspect(*dlg).folderScanRunning());
        QCOMPARE(names(), QStringLiteral("2024_0612_081500_0001F.MP4,2024_0612_081500_0001R.MP4,"
                                         "2024_0612_081700_0009F.MP4,2024_0612_081800_0002F.MP4,"
                                         "2024_0612_081800_0002R.MP4"));
        QVERIFY(list->item(2)->text().endsWith(QStringLiteral("[protected]")));
        QVERIFY(!list->item(1)->text().contains(QStringLiteral("protected")));
        QVERIFY(inspect(*dlg).scanProgressText().isEmpty());
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(boxes.shown().empty());

        // The card again, then at once a folder without clips: the card's
        // scan never lands, and the empty one says where to look.
        dialogs.push(card.path().toStdString());
        dlg->OnBrowseFolder();
        dialogs.push(empty.path().toStdString());
        dlg->OnBrowseFolder();
        QTRY_VERIFY(!inspect(*dlg).folderScanRunning());
        QTRY_COMPARE(boxes.shown().size(), size_t(1));
        QCOMPARE(boxes.shown()[0].text, "No clips found in " + empty.path().toStdString()
                                            + "; clips may be in a subfolder such as DCIM");
        QCOMPARE(list->count(), 0);
        QTest::qWait(200);
        QCOMPARE(list->count(), 0);
    }

    void keysEnterIsSwallowedEscapeCloses()
    {
        auto dlg = start();
        QSignalSpy clicked(qobject_cast<CButtonST *>(dlg->control(IDC_STOP)), &QAbstractButton::clicked);
        dlg->control(IDC_STOP)->setFocus();
        QTest::keyClick(dlg->control(IDC_STOP), Qt::Key_Return);
        QTest::keyClick(dlg.get(), Qt::Key_Enter);
        QVERIFY(dlg->isVisible());
        QCOMPARE(clicked.count(), 0);

        QSignalSpy closing(dlg.get(), &CVireoDlg::closeRequested);
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QCOMPARE(closing.count(), 1);
        QVERIFY(!dlg->isVisible());
    }

    // M mutes, 9 and 0 step the volume; each shows a note over the picture
    // for a moment, and the next start keeps the level.
    void volumeKeysShowANoteAndAreRemembered()
    {
        const auto note = [](CVireoDlg *dlg) -> QString {
            for (QLabel *l : dlg->videoHost()->findChildren<QLabel *>())
                if (l->isVisible())
                    return l->text();
            return {};
        };
        {
            auto dlg = start();
            QCOMPARE(note(dlg.get()), QString());
            QTest::keyClick(dlg.get(), Qt::Key_9);
            QCOMPARE(note(dlg.get()), QStringLiteral("Volume 90%"));
            QTest::keyClick(dlg.get(), Qt::Key_M);
            QCOMPARE(note(dlg.get()), QStringLiteral("Muted"));
            QTRY_COMPARE_WITH_TIMEOUT(note(dlg.get()), QString(), 3000);
        }
        auto dlg = start();
        QTest::keyClick(dlg.get(), Qt::Key_0); // unmutes, one step up from 90 %
        QCOMPARE(note(dlg.get()), QStringLiteral("Volume 100%"));
        // The wheel over the picture's area: a step a notch.
        QWidget *host = dlg->videoHost();
        const QPointF at(host->width() / 2.0, host->height() / 2.0);
        QWheelEvent down(at, host->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(host, &down);
        QCOMPARE(note(dlg.get()), QStringLiteral("Volume 80%"));
    }

    void closeMessageFromAnotherWindowClosesIt()
    {
        auto dlg = start();
        QCOMPARE(platform::FindWindow("Trivex Orla Mk7 "), dlg->hwnd());
        QSignalSpy closing(dlg.get(), &CVireoDlg::closeRequested);
        QVERIFY(platform::PostMessage(dlg->hwnd(), platform::WM_CLOSE, 0, 0));
        QTRY_VERIFY(!dlg->isVisible());
        QCOMPARE(closing.count(), 1);
    }

    void skinPaintingNeedleAndColours()
    {
        auto dlg = start();
        const QPoint pivot = needlePivot(995, 559);
        inspect(*dlg).setNeedleSpeed(0);
        dlg->repaint();
        const QColor mid = QColor(pixel(*dlg, pivot + QPoint(-29, 0)));
        QVERIFY2(mid.red() > 200 && mid.green() < 120 && mid.blue() < 120, qPrintable(mid.name()));
        inspect(*dlg).setNeedleSpeed(90);
        dlg->repaint();
        QCOMPARE(QColor(pixel(*dlg, pivot + QPoint(0, -29))), mid);

        // No GPS and no G-sensor data: readouts, graph and needle disappear.
        dlg->ApplySkinVariant(0, 0);
        dlg->repaint();
        QCOMPARE(inspect(*dlg).skinVariant(), 2);
        QVERIFY(QColor(pixel(*dlg, pivot + QPoint(0, -29))) != mid);
        for (int id : {IDC_SPEED, IDC_LATITUDE, IDC_LONGITUDE, IDC_ALTITUDE, IDC_GSENSOR_FRAME, IDC_GFORCE_X})
            QVERIFY2(!dlg->control(id)->isVisible(), qPrintable(QString::number(id)));
        dlg->ApplySkinVariant(5, 1);
        QVERIFY(dlg->control(IDC_SPEED)->isVisible());
        QVERIFY(dlg->control(IDC_GSENSOR_FRAME)->isVisible());

        // G-force texts in red, green and blue; others white.
        const std::pair<int, QColor> colours[] = {{IDC_GFORCE_X, QColor(255, 70, 70)},
                                                  {IDC_GFORCE_Y, QColor(70, 255, 70)},
                                                  {IDC_GFORCE_Z, QColor(70, 70, 255)},
                                                  {IDC_SPEED, Qt::white}};
        for (const auto &[id, colour] : colours)
            QCOMPARE(dlg->control(id)->palette().color(QPalette::WindowText), colour);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
