// Exporting a moment from the real main window, as a user does it: I and O
// on the playing clip (drawn on the slider), E opens the export dialog, its
// Export button writes the video, its GPX and manifest while the clip plays
// on; the clip list's and the G-sensor graph's menus open the same dialog.
#include "GlDriver.h"
#include "LocalMapScripts.h"
#include "RunProgram.h"
#include "SecondWatcher.h"
#include "VireoDlgProbe.h"
#include "engine/Engine.h"
#include "videohost/CMoviePlayerDlg.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "sample-drive/MediaGen.h"
#include "telemetry/GSensorGraph.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/MapFiles.h"
#include "telemetry/view/CGSENSOR.h"
#include "telemetry/view/CGoogleMaps.h"
#include "ui/ControlIds.h"
#include "ui/ExportDialog.h"
#include "ui/VireoDlg.h"
#include "widgets/CColorListBox.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>


using namespace trivex;
namespace mg = trivex::mediagen;

// Test fixture: initTestCase builds the temporary home, settings and sample drive once, and the
// single test slot then uses one main window for marking, exporting and both context menus.
class MainWindowExportTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Its port is what initTestCase writes into the map settings, so it must stay listening as a
    // member for the whole run, not just during setup.
    QTcpServer m_probe; // stands for the map provider's home page
    // Shared between setup and the test: outDir is both the folder given to AddPaths and the
    // prefix of the clip path the test compares against.
    mg::DriveOptions m_drive;

    // The menu a context event on `target` at `at` opens, its command `text` triggered.
    static bool chooseFromMenu(QWidget *target, QPoint at, const QString &text)
    {
        // The lookup below finds the menu only if the handler showed it as a popup and returned,
        // not through a blocking exec. It returns false when there is no popup or no action with
        // that exact text; if the text repeats, the last match is chosen.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &click);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == text)
                chosen = a;
        // The popup is closed before the action fires, so it is already gone when the action's
        // handler opens the dialog.
        menu->close();
        if (chosen)
            chosen->trigger();
        return chosen != nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The config home is redirected before any setting is written, so the map URL below lands
        // in the temporary home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
        QVERIFY(m_probe.listen(QHostAddress::LocalHost));
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kGoogleHomeUrlValue,
                                   QStringLiteral("http://127.0.0.1:%1/").arg(m_probe.serverPort()).toStdString());
        testsupport::InstallLocalMapScripts();
        engine_settings().showStatus = false;
        testsupport::KeepGlDriverLoaded();
        m_drive.outDir = (m_home.path() + "/drive").toStdString();
        m_drive.clips = 2;
        m_drive.clip.width = 320;
        m_drive.clip.height = 180;
        m_drive.clip.seconds = 12;
        // Braking at second 3 is what the graph menu later turns into the span 00:00 to 00:23.
        m_drive.gps.brakeAt = {3};
        std::string error;
        QVERIFY2(mg::WriteDrive(m_drive, nullptr, &error), error.c_str());
    }

    void exportsTheMarkedSpanWhilePlaying()
    {
        CVireoDlg dlg;
        CVireoDlg::Environment env;
        env.documentsFolder = (m_home.path() + "/Documents").toStdString();
        env.tempFolder = (m_home.path() + "/tmp").toStdString();
        dlg.OnInitDialog(env);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        SecondWatcher watch(dlg);
        const int &lastSecond = watch.lastSecond;
        QCOMPARE(dlg.AddPaths({m_drive.outDir}), 4);
        dlg.PlaySelected();
        // The wait for the first reported second makes sure playback is really running before any
        // mark is set.
        QVERIFY(QTest::qWaitFor([&] { return lastSecond >= 1; }, 30000));

        // I and O on the playing clip, drawn over the slider.
        QWidget *focus = dlg.control(IDC_CLIP_LIST);
        QTest::keyClick(focus, Qt::Key_I);
        // Each mark is read right after its key. The wait in between keeps the span at least 2 s,
        // so the duration check further down measures a real clip.
        const int in = inspect(dlg).currentSecond();
        QVERIFY(QTest::qWaitFor([&] { return inspect(dlg).currentSecond() >= in + 2; }, 20000));
        QTest::keyClick(focus, Qt::Key_O);
        const int out = inspect(dlg).currentSecond();
        QCOMPARE(dlg.spanMarks()->In(), std::optional<int>(in));
        QCOMPARE(dlg.spanMarks()->Out(), std::optional<int>(out));
        QVERIFY(dlg.spanMarks()->isVisible());

        // E opens the dialog on the marked span; Export writes the files.
        QTest::keyClick(focus, Qt::Key_E);
        ExportDialog *dialog = dlg.exportDialog();
        QVERIFY(dialog && dialog->isVisible());
        // Times are shown as minutes and zero-padded seconds; with in = 1 the field reads "00:01".
        // This only holds because the clip is 12 s long.
        QCOMPARE(QString::fromStdString(dialog->Choices().from), QStringLiteral("00:%1").arg(in, 2, 10, QChar('0')));
        QCOMPARE(QString::fromStdString(dialog->Choices().to), QStringLiteral("00:%1").arg(out, 2, 10, QChar('0')));
        const QString folder = m_home.path() + "/exports";
        QVERIFY(QDir().mkpath(folder));
        dialog->findChild<QLineEdit *>(QStringLiteral("exportOutput"))->setText(folder + "/moment.mp4");
        // The second is recorded here so the later wait can show that playback advanced while the
        // export ran.
        const int before = lastSecond;
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("exportStart")), Qt::LeftButton);
        // Running is already true right after the click, so the export works in the background
        // while the event loop and playback go on.
        QVERIFY(dialog->Running());
        QVERIFY(QTest::qWaitFor([&] { return !dialog->Running() && dialog->StatusText().size() > 0; }, 180000));
        QVERIFY2(dialog->StatusText().startsWith(QStringLiteral("Exported to ") + folder), qPrintable(dialog->StatusText()));
        for (const char *name : {"moment.mp4", "moment.gpx", "moment.manifest.json"})
            QVERIFY2(QFile::exists(folder + "/" + name), name);
        // Playback went on meanwhile (or reached the clip's end and moved on).
        QVERIFY(QTest::qWaitFor(
            [&] { return lastSecond != before || dlg.session().PlayingClip() != m_drive.outDir + "/REC_00001.MOV"; },
            10000));
        const QString probe = RunProgram(QStringLiteral("ffprobe"),
                                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                          QStringLiteral("format=duration"), QStringLiteral("-of"),
                                          QStringLiteral("csv=p=0"), folder + "/moment.mp4"},
                                         30000)
                                  .text();
        // The container's duration must match the marked span to within 0.04 s; with in = 1 and
        // out = 3, ffprobe must report 1.96 to 2.04.
        QVERIFY2(std::abs(probe.toDouble() - (out - in)) < 0.04, qPrintable(probe));

        // The list's menu opens the dialog for that row's clip.
        CColorListBox *list = dlg.clipListBox();
        // Row 2 is expected to be REC_00002, whose name the export output path must then contain.
        const QPoint row = list->visualItemRect(list->item(2)).center();
        QVERIFY(chooseFromMenu(list->viewport(), row, QStringLiteral("Export video...")));
        QVERIFY(QString::fromStdString(dialog->Choices().output).contains(QStringLiteral("REC_00002-")));

        // The braking's mark on the graph: 10 s before (not before 0) to 20 s after.
        dlg.OnSeek(2);
        // Marks can only be computed once the first clip is playing again and its events have
        // loaded; otherwise Events() may still be empty.
        QVERIFY(QTest::qWaitFor([&] { return dlg.session().PlayingClip() == m_drive.outDir + "/REC_00001.MOV" &&
                                             !dlg.clipTelemetry().Events().empty(); }, 20000));
        CGSENSOR *graph = dlg.gsensorGraph();
        // The sample count of the X-acceleration column scales event times onto the graph's
        // drawing width.
        const std::int64_t samples = dlg.clipTelemetry().Log().GetColumn(telemetry::CGpsTelemetry::kAccelX).Size();
        const auto marks = telemetry::GraphEventMarks(
            dlg.clipTelemetry().Events(), samples, telemetry::ComputeGraphGeometry(graph->DrawingWidth(), graph->DrawingHeight()));
        QVERIFY(!marks.empty());
        // Right-clicking at the vertical middle of the first mark lands inside its hit area.
        QVERIFY(chooseFromMenu(graph, QPoint(marks[0].x, (marks[0].top + marks[0].bottom) / 2),
                               QStringLiteral("Export this event...")));
        QCOMPARE(QString::fromStdString(dialog->Choices().from), QStringLiteral("00:00"));
        // Braking at 3 s gives 3 − 10 = −7, clamped to 0 for the start, and 3 + 20 = 23 for the
        // end.
        QCOMPARE(QString::fromStdString(dialog->Choices().to), QStringLiteral("00:23"));

        dlg.close();
        // Closing may finish later, so the test waits until the window is actually hidden before
        // the dialog is destroyed.
        QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 15000));
    }
};

int main(int argc, char **argv)
{
    testsupport::RegisterLocalMapScheme();
    // Qt requires this attribute to be set before the QApplication is constructed, and the map
    // scheme is also registered before that point.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    MainWindowExportTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "MainWindowExportTest.moc"
