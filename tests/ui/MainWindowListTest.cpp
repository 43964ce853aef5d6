// The clip list and the readouts as a person meets them, in the real main
// window on an X display: a drive that moves on past a clip that cannot be
// played, the playing entry marked, the list's columns, the recording's date
// with the time, km/h and mph, the keys box, and Delete File moving a whole
// recording to the desktop's trash.
#include "GlDriver.h"
#include "LocalMapScripts.h"
#include "VireoDlgProbe.h"
#include "engine/Engine.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "sample-drive/MediaGen.h"
#include "telemetry/MapFiles.h"
#include "ui/ControlIds.h"
#include "ui/VireoDlg.h"
#include "videohost/CMoviePlayerDlg.h"
#include "widgets/CColorListBox.h"

#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fstream>
#include <unistd.h>

using namespace trivex;
namespace mg = trivex::mediagen;

class MainWindowListTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QTcpServer m_probe; // stands for the map provider's home page

    std::unique_ptr<CVireoDlg> start(const QString &tempName)
    {
        auto dlg = std::make_unique<CVireoDlg>();
        CVireoDlg::Environment env;
        env.documentsFolder = (m_home.path() + "/Documents").toStdString();
        env.tempFolder = (m_home.path() + "/" + tempName).toStdString();
        dlg->OnInitDialog(env);
        dlg->show();
        if (!QTest::qWaitForWindowExposed(dlg.get()))
            return nullptr;
        return dlg;
    }

    static std::vector<std::string> writeDrive(const QString &dir, int clips, bool rear, int seconds)
    {
        mg::DriveOptions d;
        d.outDir = dir.toStdString();
        d.clips = clips;
        d.rear = rear;
        d.clip.width = 160;
        d.clip.height = 90;
        d.clip.seconds = seconds;
        std::vector<std::string> files;
        std::string error;
        if (!mg::WriteDrive(d, &files, &error))
            qWarning("%s", error.c_str());
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + "/data"));
        QVERIFY(m_probe.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(m_probe.serverPort());
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kGoogleHomeUrlValue, url.toStdString());
        platform::SetSettingString(telemetry::kMapSettingsKey, telemetry::kTileUrlValue,
                                   testsupport::TileUrlTemplate(m_probe.serverPort()).toStdString());
        testsupport::InstallLocalMapScripts();
        engine_settings().showStatus = false;
        testsupport::KeepGlDriverLoaded();
    }

    // Three clips, the second one empty. While the first plays the user
    // selects the last entry: the drive still moves on from the playing clip,
    // names the empty one with FFmpeg's reason in a line that does not stop
    // it, and plays the third, marked in the list. The list shows each
    // clip's length and GPS; the time text carries the recording's date; U
    // and a click on the unit switch km/h and mph; F1 lists the keys.
    void aDriveMovesOnPastAnUnplayableClip()
    {
        const std::vector<std::string> files = writeDrive(m_home.path() + "/drive", 3, false, 3);
        QCOMPARE(files.size(), size_t(6)); // clip and log per clip
        const std::vector<std::string> clips = {files[0], files[2], files[4]};
        QVERIFY(::truncate(clips[1].c_str(), 0) == 0);

        platform::CapturingMessageBoxes boxes;
        auto dlg = start(QStringLiteral("tmp1"));
        QVERIFY(dlg);
        QCOMPARE(dlg->AddPaths({m_home.path().toStdString() + "/drive"}), 3);
        CColorListBox *list = dlg->clipListBox();
        // Eight rows fit at the default size.
        QVERIFY(list->sizeHintForRow(0) > 0);
        QVERIFY2(list->viewport()->height() / list->sizeHintForRow(0) >= 8,
                 qPrintable(QStringLiteral("%1 / %2").arg(list->viewport()->height()).arg(list->sizeHintForRow(0))));
        QCOMPARE(list->columnTitles(),
                 (QStringList{"Clip", "Recorded", "Length", "GPS", "Events"}));
        // Length and GPS come in from the worker; the empty clip has no
        // length, its log beside it still has positions.
        QTRY_COMPARE_WITH_TIMEOUT(list->itemColumns(0).mid(2, 2), (QStringList{"0:03", "yes"}), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(list->itemColumns(1).mid(2, 2), (QStringList{"-", "yes"}), 20000);
        QCOMPARE(list->itemColumns(0).first(), QStringLiteral("REC_00001.MOV"));
        // A name cut to fit shows whole under the pointer.
        QCOMPARE(list->item(0)->toolTip(), QString::fromStdString(clips[0]));

        std::vector<std::string> played;
        QString timeWhilePlaying;
        VireoDlgProbe probe(*dlg);
        probe.setMessageHook([&](platform::UINT msg, platform::WPARAM total, platform::LPARAM second) {
            if (msg == WM_PLAYER_TIME && int(total) > 0) {
                const std::string clip = dlg->session().PlayingClip();
                if (played.empty() || played.back() != clip)
                    played.push_back(clip);
                if (second == 1)
                    timeWhilePlaying = probe.readoutText(IDC_TIME_TEXT).value();
            }
            return platform::LRESULT(0);
        });
        dlg->PlaySelected();
        QTRY_VERIFY_WITH_TIMEOUT(!played.empty(), 30000);
        QCOMPARE(list->playingRow(), 0);
        list->setCurrentRow(2); // the user looks at another entry

        QTRY_VERIFY_WITH_TIMEOUT(played.size() == 2, 60000);
        QCOMPARE(played, (std::vector<std::string>{clips[0], clips[2]}));
        QCOMPARE(list->playingRow(), 2);
        QVERIFY2(probe.noticeText().contains(QStringLiteral("REC_00002.MOV")),
                 qPrintable(probe.noticeText()));
        QVERIFY2(probe.noticeText().contains(QStringLiteral("Invalid data found when processing input")),
                 qPrintable(probe.noticeText()));
        QCOMPARE(boxes.shown().size(), size_t(0));

        // " 00:00:01 / 00:00:03 " and the date and time of that second.
        QVERIFY2(QRegularExpression(QStringLiteral("^ 00:00:01 / 00:00:03  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d $"))
                     .match(timeWhilePlaying)
                     .hasMatch(),
                 qPrintable(timeWhilePlaying));

        // U while the third clip plays: mph at once, the speed with it; a
        // click on the unit goes back to km/h.
        QLabel *unit = qobject_cast<QLabel *>(dlg->control(IDC_SPEED_UNIT));
        QVERIFY(unit && unit->isVisible());
        QCOMPARE(unit->text(), QStringLiteral("km/h"));
        QTest::keyClick(list, Qt::Key_U);
        QCOMPARE(probe.readoutText(IDC_SPEED_UNIT).value(), QStringLiteral("mph"));
        QCOMPARE(unit->text(), QStringLiteral("mph"));
        QCOMPARE(probe.needleSpeed(), probe.readoutText(IDC_SPEED).value().trimmed().toInt());
        QTest::mouseClick(unit, Qt::LeftButton);
        QCOMPARE(unit->text(), QStringLiteral("km/h"));

        QTest::keyClick(list, Qt::Key_F1);
        QCOMPARE(boxes.shown().size(), size_t(1));
        const std::string keys = boxes.shown()[0].text;
        for (const char *key : {"Space", "Right / Left", "N / P", "U\t", "? / F1", "Escape"})
            QVERIFY2(keys.find(key) != std::string::npos, key);

        QTRY_VERIFY_WITH_TIMEOUT(dlg->session().Idle() && dlg->videoHost()->IsIdle(), 30000);
        QCOMPARE(list->playingRow(), -1);
        dlg->close();
    }

    // Delete File asks first; confirmed, the recording's clips and log go to
    // the trash under XDG_DATA_HOME with their info files, and its rows leave
    // the list. Declined, nothing moves.
    void deleteFileMovesTheRecordingToTheTrash()
    {
        const QString folder = m_home.path() + "/card";
        const std::vector<std::string> files = writeDrive(folder, 2, true, 1);
        QCOMPARE(files.size(), size_t(6)); // clip, rear twin, log per clip

        auto dlg = start(QStringLiteral("tmp2"));
        QVERIFY(dlg);
        QCOMPARE(dlg->AddPaths({folder.toStdString()}), 4);
        CColorListBox *list = dlg->clipListBox();
        list->setCurrentRow(1); // the first recording's rear twin

        {
            platform::CapturingMessageBoxes no(platform::IDNO);
            dlg->OnDeleteFile();
            QCOMPARE(no.shown().size(), size_t(1));
            QVERIFY(no.shown()[0].type & platform::MB_YESNO);
        }
        QCOMPARE(dlg->clipList().Count(), 4);
        for (const std::string &f : files)
            QVERIFY(QFile::exists(QString::fromStdString(f)));

        platform::CapturingMessageBoxes yes(platform::IDYES);
        dlg->OnDeleteFile();
        QCOMPARE(yes.shown().size(), size_t(1));
        for (int i = 0; i < 3; ++i)
            QVERIFY2(yes.shown()[0].text.find(files[size_t(i)]) != std::string::npos, yes.shown()[0].text.c_str());
        const QString trash = m_home.path() + "/data/Trash";
        for (int i = 0; i < 3; ++i) {
            const QString path = QString::fromStdString(files[size_t(i)]);
            const QString name = QFileInfo(path).fileName();
            QVERIFY2(!QFile::exists(path), qPrintable(path));
            QVERIFY2(QFile::exists(trash + "/files/" + name), qPrintable(name));
            QFile info(trash + "/info/" + name + ".trashinfo");
            QVERIFY(info.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(info.readAll());
            QVERIFY2(text.startsWith(QStringLiteral("[Trash Info]\nPath=") +
                                     QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) +
                                     QStringLiteral("\nDeletionDate=")),
                     qPrintable(text));
        }
        // The other recording stays, listed and on disk.
        QCOMPARE(dlg->clipList().Count(), 2);
        QVERIFY(dlg->clipList().PathAt(0) == files[3]);
        QVERIFY(QFile::exists(QString::fromStdString(files[5])));
        dlg->close();
    }
};

int main(int argc, char **argv)
{
    testsupport::RegisterLocalMapScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    MainWindowListTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "MainWindowListTest.moc"
