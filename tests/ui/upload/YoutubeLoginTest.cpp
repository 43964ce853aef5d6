// The account dialog on a real display against the loopback HTTPS fake:
// stored values, Enter and Esc, remembering and forgetting, failures, and a
// dialog that stays responsive while the request runs.
#include "FakeHttpsServer.h"
#include "TempHome.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "widgets/CButtonST.h"
#include "upload/Credentials.h"
#include "ui/upload/YoutubeLogin.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using testsupport::FakeHttpsServer;

// Exercises the account dialog as a user would. Before each test, init builds a fresh private
// home, new certificates and a fake server that answers sign-in with Auth=TOKEN-9 unless a test
// replaces the reply. Because init and cleanup rebuild this state, remembered accounts and key
// files never carry over from one test to the next. Tests either drive the real widgets with key
// presses or call OnLogin and OnExit directly, then wait on signingIn() while the event loop keeps
// turning. Results are read from the dialog's token, the fake's requests and connection count, the
// stored account, and the raw contents of every file under the home.
class YoutubeLoginTest : public QObject
{
    Q_OBJECT

private:
    // Owns the temporary root that every stored file and key in a test lives under.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<testsupport::TestCertificates> m_certs;
    std::unique_ptr<FakeHttpsServer> m_server;

    // Only the sign-in URL and the CA are set, which is all the dialog needs to sign in.
    upload::ServiceSettings settings() const
    {
        upload::ServiceSettings s;
        s.signInUrl = m_server->url();
        s.caFile = m_certs->caFile;
        return s;
    }
    static bool waitForSignIn(YoutubeLogin &dlg)
    {
        // qWaitFor keeps processing events, so the dialog's request can finish and deliver its
        // result. It gives up after 20 s.
        return QTest::qWaitFor([&] { return !dlg.signingIn(); }, 20000);
    }
    // Every file under the private home holding `text`.
    std::vector<std::string> filesHolding(const std::string &text) const
    {
        std::vector<std::string> found;
        // Reads every regular file byte for byte, so a password in clear in any settings, profile
        // or key file makes the result non-empty. Directories and other entries are skipped.
        for (const auto &e : std::filesystem::recursive_directory_iterator(m_home->root())) {
            if (!e.is_regular_file())
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            if (ss.str().find(text) != std::string::npos)
                found.push_back(e.path().string());
        }
        return found;
    }

private slots:
    void init()
    {
        m_home = std::make_unique<TempHome>();
        m_certs = std::make_unique<testsupport::TestCertificates>(testsupport::TestCertificates::make(m_home->root()));
        m_server = std::make_unique<FakeHttpsServer>(*m_certs);
        m_server->setReply(FakeHttpsServer::Reply::answer(200, "SID=1\nAuth=TOKEN-9\n"));
    }
    void cleanup()
    {
        // The server goes first because it refers to certificates whose files live under m_home.
        m_server.reset();
        m_home.reset();
    }

    void storedValuesFilledOnlyWhenRemembered()
    {
        // Stores an account with SAVE set, so a new dialog should start with the ID, the password
        // and a checked box.
        QVERIFY(upload::RememberAccount("me@example.org", "stored-password"));
        {
            YoutubeLogin dlg(nullptr, settings());
            QCOMPARE(dlg.windowTitle(), QStringLiteral("YOUTUBE"));
            QCOMPARE(dlg.size(), QSize(486, 240));
            QCOMPARE(dlg.idEdit()->text(), QStringLiteral("me@example.org"));
            QCOMPARE(dlg.passwordEdit()->text(), QStringLiteral("stored-password"));
            QCOMPARE(dlg.passwordEdit()->echoMode(), QLineEdit::Password);
            QVERIFY(dlg.rememberBox()->isChecked());
            QVERIFY(dlg.failurePicture()->isHidden());
            // No sign-in has run, so the token is empty, unlike the NULL that a failed sign-in
            // leaves.
            QVERIFY(dlg.token().empty());
        }
        // Setting SAVE to 0 turns the remembered account off without touching the ID or password
        // entries, and the next dialog then fills in nothing.
        platform::WritePrivateProfileString("Information", "SAVE", "0", upload::kSettingsIni);
        YoutubeLogin dlg(nullptr, settings());
        QVERIFY(dlg.idEdit()->text().isEmpty());
        QVERIFY(dlg.passwordEdit()->text().isEmpty());
        QVERIFY(!dlg.rememberBox()->isChecked());
    }

    void enterSignsInAndKeepsWhatIsRemembered()
    {
        // Spaces, ampersand, equals, plus, percent and escaped bytes all carry meaning in a form
        // body, and the value is long, so any encoding or truncation error shows in the comparison
        // below.
        const std::string password = "a b&c=d+e%f\xc3\xa9-and-long-enough-for-forty!";
        QVERIFY(upload::RememberAccount("me@example.org", password));
        YoutubeLogin dlg(nullptr, settings());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Return in the password field starts sign-in with the values filled in from storage.
        QTest::keyClick(dlg.passwordEdit(), Qt::Key_Return);
        QVERIFY(waitForSignIn(dlg));
        QVERIFY(QTest::qWaitFor([&] { return !dlg.isVisible(); }));
        QCOMPARE(dlg.token(), std::string("TOKEN-9"));
        // On success the dialog hides itself while result() stays Rejected, so callers must read
        // token() rather than the dialog result.
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        auto reqs = m_server->requests();
        QCOMPARE(reqs.size(), size_t(1));
        QCOMPARE(testsupport::FormField(reqs[0].body, "Passwd"), password);
        QCOMPARE(reqs[0].target, std::string("/accounts/ClientLogin"));
        upload::StoredAccount a = upload::LoadStoredAccount();
        QVERIFY(a.remembered);
        QCOMPARE(a.password, password);
        // No file under the home (settings, profile, keys) holds the password in clear.
        QVERIFY(filesHolding(password).empty());
    }

    void uncheckedSignInForgets()
    {
        QVERIFY(upload::RememberAccount("me@example.org", "stored-password"));
        YoutubeLogin dlg(nullptr, settings());
        // With the box unchecked, a successful sign-in erases the stored account. The ID entry
        // then reads back empty instead of the default x.
        dlg.rememberBox()->setChecked(false);
        dlg.OnLogin();
        QVERIFY(waitForSignIn(dlg));
        QCOMPARE(dlg.token(), std::string("TOKEN-9"));
        QVERIFY(!upload::LoadStoredAccount().remembered);
        QCOMPARE(platform::GetPrivateProfileString("Information", "ID", "x", upload::kSettingsIni), std::string());
    }

    void checkedSignInRemembers()
    {
        YoutubeLogin dlg(nullptr, settings());
        dlg.idEdit()->setText(QStringLiteral("new@example.org"));
        dlg.passwordEdit()->setText(QStringLiteral("new-password"));
        dlg.rememberBox()->setChecked(true);
        dlg.OnLogin();
        QVERIFY(waitForSignIn(dlg));
        upload::StoredAccount a = upload::LoadStoredAccount();
        QVERIFY(a.remembered);
        QCOMPARE(a.id, std::string("new@example.org"));
        QCOMPARE(a.password, std::string("new-password"));
        // The password is stored and loads back, yet no file holds it verbatim.
        QVERIFY(filesHolding("new-password").empty());
    }

    // A damaged key is set aside and the password remembered under a new
    // one; when no key can be made at all, the sign-in still succeeds but
    // says that the password was not remembered.
    void rememberingWithADamagedOrNoKey()
    {
        // In this home the protection key lives under data/trivex.
        const std::string keyFolder = m_home->path("data/trivex");
        std::filesystem::create_directories(keyFolder);
        // A five-byte key file is not usable. Remembering must set it aside and leave a new
        // 32-byte key without showing any message.
        std::ofstream(keyFolder + "/protect.key") << "short";
        {
            platform::CapturingMessageBoxes boxes;
            YoutubeLogin dlg(nullptr, settings());
            dlg.idEdit()->setText(QStringLiteral("new@example.org"));
            dlg.passwordEdit()->setText(QStringLiteral("new-password"));
            dlg.rememberBox()->setChecked(true);
            dlg.OnLogin();
            QVERIFY(waitForSignIn(dlg));
            QCOMPARE(dlg.token(), std::string("TOKEN-9"));
            QCOMPARE(upload::LoadStoredAccount().password, std::string("new-password"));
            QVERIFY(boxes.shown().empty());
            QVERIFY(std::filesystem::file_size(keyFolder + "/protect.key") == 32);
        }

        // The data folder cannot be made: no key, so nothing to protect with.
        std::filesystem::remove_all(m_home->path("data"));
        // A plain file at the data path stops the key folder from being created. Remembering then
        // fails while the sign-in itself succeeds, and exactly one notice is shown.
        std::ofstream(m_home->path("data")) << "a file where the folder should be";
        platform::CapturingMessageBoxes boxes;
        YoutubeLogin dlg(nullptr, settings());
        dlg.idEdit()->setText(QStringLiteral("new@example.org"));
        dlg.passwordEdit()->setText(QStringLiteral("other-password"));
        dlg.rememberBox()->setChecked(true);
        dlg.OnLogin();
        QVERIFY(waitForSignIn(dlg));
        QCOMPARE(dlg.token(), std::string("TOKEN-9"));
        QCOMPARE(boxes.shown().size(), size_t(1));
        QCOMPARE(boxes.shown()[0].text, std::string(upload::kNotRememberedText));
        // Even when remembering fails, the password must not be written in clear instead.
        QVERIFY(filesHolding("other-password").empty());
    }

    void failuresShowThePictureAndStayOpen()
    {
        // Each reply must count as a refusal: an authentication error status, a server error, and
        // a 200 body without an Auth= line.
        struct Case
        {
            const char *what;
            FakeHttpsServer::Reply reply;
        } cases[] = {
            {"403", FakeHttpsServer::Reply::answer(403, "Error=BadAuthentication\n")},
            {"500", FakeHttpsServer::Reply::answer(500, "")},
            {"no Auth=", FakeHttpsServer::Reply::answer(200, "SID=1\n")},
        };
        for (const auto &c : cases) {
            m_server->setReply(c.reply);
            YoutubeLogin dlg(nullptr, settings());
            // The box is checked so that the check at the end of the loop proves a failure stores
            // nothing, even when remembering was asked for.
            dlg.rememberBox()->setChecked(true);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            dlg.OnLogin();
            QVERIFY2(waitForSignIn(dlg), c.what);
            QVERIFY2(QTest::qWaitFor([&] { return !dlg.failurePicture()->isHidden(); }), c.what);
            QVERIFY2(dlg.isVisible(), c.what);
            // A failed sign-in leaves the literal token NULL, which differs from the empty token
            // of a dialog that never signed in or was cancelled.
            QCOMPARE(dlg.token(), std::string("NULL"));
            QCOMPARE(dlg.loginButton()->normalBitmap(), 166);
            QVERIFY2(!upload::LoadStoredAccount().remembered, c.what); // nothing stored on failure
        }

        // Another CA's certificate, a closed port and empty settings fail the same way.
        testsupport::TestCertificates other = testsupport::TestCertificates::make(m_home->root(), "other");
        upload::ServiceSettings wrongCa = settings();
        wrongCa.caFile = other.caFile;
        upload::ServiceSettings closed = settings();
        closed.signInUrl = "https://127.0.0.1:1";
        // Connections are counted from here, because the three answered cases above already
        // connected.
        const int before = m_server->connections();
        // The third case is empty settings, which have no URL at all and must fail without
        // connecting.
        for (const upload::ServiceSettings &s : {wrongCa, closed, upload::ServiceSettings{}}) {
            YoutubeLogin dlg(nullptr, s);
            dlg.OnLogin();
            QVERIFY(waitForSignIn(dlg));
            QVERIFY(QTest::qWaitFor([&] { return !dlg.failurePicture()->isHidden(); }));
            QCOMPARE(dlg.token(), std::string("NULL"));
        }
        QCOMPARE(m_server->requests().size(), size_t(3)); // only the three answered cases reached it
        QCOMPARE(m_server->connections(), before + 1);     // the wrong CA's handshake, never a request
    }

    void staysResponsiveAndEscapeCancels()
    {
        // The fake accepts the request but never answers, so the sign-in stays pending until
        // something cancels it.
        m_server->setReply(FakeHttpsServer::Reply::partial(FakeHttpsServer::Reply::NoAnswer));
        YoutubeLogin dlg(nullptr, settings());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // ticks counts 20 ms timeouts. If the request blocked the GUI thread, far fewer than ten
        // would fire during the 600 ms wait below.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        dlg.OnLogin();
        QVERIFY(dlg.signingIn());
        // The pressed look, and only it, while the request runs.
        QCOMPARE(dlg.loginButton()->overBitmap(), 167);
        QCOMPARE(dlg.loginButton()->normalBitmap(), 0);
        QTest::qWait(600);
        QVERIFY(ticks >= 10); // the event loop kept running
        QVERIFY(dlg.signingIn());
        QElapsedTimer t;
        t.start();
        // Escape must stop the pending request and close the dialog within 5 s, and it leaves the
        // token empty rather than NULL.
        QTest::keyClick(dlg.idEdit(), Qt::Key_Escape);
        QVERIFY(!dlg.signingIn());
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(!dlg.isVisible());
        QVERIFY(dlg.token().empty());
    }

    void escapeKeepsOrForgetsByTheBox()
    {
        QVERIFY(upload::RememberAccount("me@example.org", "stored-password"));
        {
            YoutubeLogin dlg(nullptr, settings());
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            // Escape with the box still checked, as loaded from storage, keeps the stored account.
            QTest::keyClick(&dlg, Qt::Key_Escape);
            QVERIFY(!dlg.isVisible());
        }
        QVERIFY(upload::LoadStoredAccount().remembered);
        YoutubeLogin dlg(nullptr, settings());
        dlg.rememberBox()->setChecked(false);
        // OnExit also follows the box: unchecked, it forgets the account without sending any
        // request, as the zero connection count shows.
        dlg.OnExit();
        QVERIFY(!upload::LoadStoredAccount().remembered);
        QCOMPARE(m_server->connections(), 0);
    }
};

QTEST_MAIN(YoutubeLoginTest)
#include "YoutubeLoginTest.moc"
