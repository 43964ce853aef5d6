// The upload from the main window, end to end: the installation configures a
// loopback HTTPS service and shows the hidden controls; the user lists a
// generated clip, presses the upload button, signs in in the account dialog,
// and the real clipsender and worker send the clip while the window shows it.
#include "FakeHttpsServer.h"
#include "VireoDlgProbe.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "sample-drive/MediaGen.h"
#include "ui/ControlIds.h"
#include "ui/VireoDlg.h"
#include "widgets/CButtonST.h"
#include "widgets/CColorListBox.h"
#include "upload/ServiceSettings.h"
#include "ui/upload/UploadPanel.h"
#include "ui/upload/YoutubeLogin.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace trivex;
using testsupport::FakeHttpsServer;

// Drives the whole upload path through the main dialog against a loopback HTTPS fake, with one
// setup step and one test. initTestCase points the XDG config and data folders into a temporary
// home before anything is saved, aims sign-in and upload at the fake server, trusts its test CA,
// turns the hidden controls on and writes a two-second clip. The test lists that clip and presses
// the upload button. A timer fills in the modal login. The test then waits for the panel's
// controller to finish and checks the two requests the server recorded.
class UploadWindowTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Declared before m_server, so it is destroyed after the server that uses it.
    std::unique_ptr<testsupport::TestCertificates> m_certs;
    std::unique_ptr<FakeHttpsServer> m_server;
    // Absolute path of the generated clip, set in initTestCase and handed to AddPaths.
    std::string m_clip;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        const std::string home = m_home.path().toStdString();
        // Set before any settings are saved, so the files saved below land inside m_home rather
        // than in the real user folders.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + "/data"));
        m_certs = std::make_unique<testsupport::TestCertificates>(testsupport::TestCertificates::make(home));
        m_server = std::make_unique<FakeHttpsServer>(*m_certs);
        // The sign-in target gets its own answer, whose Auth value must come back in the upload's
        // Authorization header. The default reply below serves the upload.
        m_server->setReplyFor("/accounts/ClientLogin", FakeHttpsServer::Reply::answer(200, "SID=1\nAuth=WINDOW-TOKEN\n"));
        m_server->setReply(FakeHttpsServer::Reply::answer(201, "<entry/>", 800));

        upload::ServiceSettings s;
        // Sign-in uses the server's base URL and uploads use an explicit feed path on the same
        // server, which is why exactly two requests are expected at the end.
        s.signInUrl = m_server->url();
        s.uploadUrl = m_server->url("/feeds/api/users/default/uploads");
        s.clientId = "client-1";
        s.developerKey = "key-1";
        // The client trusts the fake's certificate only through this CA file.
        s.caFile = m_certs->caFile;
        QVERIFY(upload::SaveServiceSettings(s));
        CRegInfo reg;
        QVERIFY(reg.CreateKey("SOFTWARE\\TrivexApp\\Settings"));
        // This value being 1 is what makes the upload, map and speed-unit controls visible once
        // the dialog is shown.
        QVERIFY(reg.WriteDword("ShowHiddenControls", uint32_t(1)));

        QDir().mkpath(m_home.path() + "/clips");
        // The .MOV extension sends clipsender down its QuickTime path, which the upload body
        // checks rely on.
        m_clip = home + "/clips/A_00001.MOV";
        mediagen::ClipOptions clip;
        clip.seconds = 2;
        std::string error;
        // On failure WriteClip fills error, and QVERIFY2 prints it.
        QVERIFY2(mediagen::WriteClip(m_clip, clip, &error), error.c_str());
    }

    void signInAndUploadFromTheWindow()
    {
        // Captures message boxes instead of showing them, so the empty check after the upload
        // proves that no error or notice was raised.
        platform::CapturingMessageBoxes boxes;
        CVireoDlg dlg;
        CVireoDlg::Environment env;
        env.documentsFolder = (m_home.path() + "/Documents").toStdString();
        env.tempFolder = (m_home.path() + "/tmp").toStdString();
        // Runs before show, so the documents and temp folders point into the temporary home.
        QVERIFY(dlg.OnInitDialog(env));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Waits until no relayout is pending, so the geometry check against the dialog rect sees
        // the final layout.
        QVERIFY(QTest::qWaitFor([&] { return !inspect(dlg).relayoutPending(); }));

        auto *button = static_cast<CButtonST *>(dlg.control(IDC_UPLOAD));
        QVERIFY(button->isVisible()); // shown by the installation's setting
        QVERIFY(dlg.control(IDC_GOOGLE_MAP)->isVisible());
        QVERIFY(dlg.control(IDC_RADIO_MPH)->isVisible());
        QVERIFY(dlg.rect().contains(button->geometry()));
        QCOMPARE(button->tooltipText(), QStringLiteral("Youtube Login"));

        // One clip in gives one entry. Its text is kept as title because the upload must send
        // exactly that text as the Slug header.
        QCOMPARE(dlg.AddPaths({m_clip}), 1);
        CColorListBox *list = dlg.clipListBox();
        const QString title = list->item(0)->text();

        // The press opens the account dialog; the user types and presses LOGIN.
        bool dialogSeen = false;
        // The press below runs the login dialog modally and does not return until it closes. A
        // timer queued first fires inside that modal loop 300 ms later and fills in the fields.
        QTimer::singleShot(300, [&] {
            auto *login = qobject_cast<YoutubeLogin *>(QApplication::activeModalWidget());
            // If no login dialog is up yet, the lambda does nothing, dialogSeen stays false and
            // the check after the press fails.
            if (!login)
                return;
            dialogSeen = true;
            login->idEdit()->setText(QStringLiteral("me@example.org"));
            login->passwordEdit()->setText(QStringLiteral("window pass&word"));
            QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(dialogSeen);

        // Uploading: entry red, button offers the cancel.
        QCOMPARE(button->tooltipText(), QStringLiteral("Upload Cancel"));
        QCOMPARE(list->itemColor(0), QRgb(0xffff0000));
        QVERIFY(dlg.control(IDC_INTERNET)->isVisible());
        QCOMPARE(static_cast<CButtonST *>(dlg.control(IDC_INTERNET))->overBitmap(), 174);

        // A relayout while uploading keeps the button's state.
        inspect(dlg).relayout();
        QCOMPARE(button->tooltipText(), QStringLiteral("Upload Cancel"));

        UploadPanel *panel = dlg.uploadPanel();
        QVERIFY(panel);
        // Allows up to 60 s for the worker to send the clip and for the fake's upload reply to
        // arrive.
        QVERIFY(QTest::qWaitFor([&] { return !panel->controller().uploading(); }, 60000));
        QCOMPARE(button->tooltipText(), QStringLiteral("Upload Video"));
        QCOMPARE(list->itemColor(0), QRgb(0));
        QVERIFY(boxes.shown().empty());
        // The panel's timer must be stopped once the upload has ended.
        QVERIFY(!panel->timer().isActive());

        auto reqs = m_server->requests();
        QCOMPARE(reqs.size(), size_t(2));
        QCOMPARE(reqs[0].target, std::string("/accounts/ClientLogin"));
        // The ampersand in the password must come back whole from the form body rather than
        // splitting the field.
        QCOMPARE(testsupport::FormField(reqs[0].body, "Passwd"), std::string("window pass&word"));
        QCOMPARE(reqs[1].header("Authorization"), std::string("GoogleLogin auth=WINDOW-TOKEN"));
        QCOMPARE(reqs[1].header("Slug"), title.toStdString());
        QVERIFY(reqs[1].complete);
        QVERIFY(reqs[1].body.find("Content-Type: video/quicktime") != std::string::npos);
        QVERIFY(reqs[1].body.find("moov") < reqs[1].body.find("mdat")); // clipsender's copy, index first
    }
};

QTEST_MAIN(UploadWindowTest)
#include "UploadWindowTest.moc"
