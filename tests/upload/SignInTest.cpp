// Sign-in against a loopback HTTPS fake, and the remembered account in
// "setting.ini".
#include "FakeHttpsServer.h"
#include "TempHome.h"
#include "platform/Profile.h"
#include "platform/Settings.h"
#include "upload/Credentials.h"
#include "upload/SignIn.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace upload;
using testsupport::FakeHttpsServer;
using testsupport::TestCertificates;

namespace {

// A port nobody listens on: bound, never listening, closed at the end.
class ClosedPort
{
public:
    // Tests sign-in against a loopback HTTPS fake, and the account remembered in setting.ini.
    // ClosedPort binds a loopback socket to a system-chosen port without listening, so a
    // connection there is refused while the socket keeps the port taken until it is destroyed.
    // SignInTest gives each test its own home, CA and fake server, and settings() points sign-in
    // at the fake with that CA. The tests check the exact POST form and give each kind of failure
    // its own outcome with an empty token. They show cancellation through an atomic flag set from
    // another thread, and check that stored passwords round-trip without ever appearing in clear.
    ClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves port 0, so bind takes any free port, which is then read back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        // getsockname reports the port the bind chose, and ntohs turns it into host order.
        m_port = ntohs(a.sin_port);
    }
    // Closing releases the port, so the object must live as long as the test relies on nothing
    // listening there.
    ~ClosedPort() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class SignInTest : public ::testing::Test
{
protected:
    TempHome home;
    // Built after home because its files go under home.root(). The server is built next because it
    // needs them.
    TestCertificates certs = TestCertificates::make(home.root());
    FakeHttpsServer server{certs};

    ServiceSettings settings() const
    {
        ServiceSettings s;
        s.signInUrl = server.url();
        s.caFile = certs.caFile;
        return s;
    }
};

} // namespace

TEST_F(SignInTest, PasswordTravelsOnlyInThePostBodyByteForByte)
{
    // Ampersand, equals, plus, a percent escape, spaces and escaped bytes would all be changed by
    // wrong form encoding, and they must come back exactly.
    const std::string password = "p&ss=w+rd %41 blank\xc3\xa9\xe2\x82\xac";
    server.setReply(FakeHttpsServer::Reply::answer(200, "SID=s\nLSID=l\nAuth=TOKEN-1\n"));
    SignInResult r = SignIn(settings(), "me+x@example.org", password);
    ASSERT_EQ(r.outcome, SignInResult::SignedIn) << r.error;
    EXPECT_EQ(r.token, "TOKEN-1");

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/accounts/ClientLogin"); // no query: nothing for a log to keep
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(testsupport::FormField(reqs[0].body, "Passwd"), password);
    EXPECT_EQ(testsupport::FormField(reqs[0].body, "Email"), "me+x@example.org");
    EXPECT_EQ(testsupport::FormField(reqs[0].body, "accountType"), "HOSTED_OR_GOOGLE");
    EXPECT_EQ(testsupport::FormField(reqs[0].body, "service"), "youtube");
    EXPECT_EQ(testsupport::FormField(reqs[0].body, "source"), "gtest1.0");
    // No header line may hold the start of the password, so it never travels in a header.
    for (const auto &line : reqs[0].headerLines)
        EXPECT_EQ(line.find("p&ss"), std::string::npos) << line;
}

TEST_F(SignInTest, FailuresGiveNoToken)
{
    // A non-200 status is Refused even when its body has an Auth= line, and so is a 200 whose Auth
    // value is missing or empty. Only a silent server gives NoAnswer.
    struct Case
    {
        const char *what;
        FakeHttpsServer::Reply reply;
        SignInResult::Outcome outcome;
    } cases[] = {
        {"403", FakeHttpsServer::Reply::answer(403, "Error=BadAuthentication\n"), SignInResult::Refused},
        {"500", FakeHttpsServer::Reply::answer(500, "Auth=notreally\n"), SignInResult::Refused},
        {"200 without Auth=", FakeHttpsServer::Reply::answer(200, "SID=1\nLSID=2\n"), SignInResult::Refused},
        {"200 with empty Auth=", FakeHttpsServer::Reply::answer(200, "Auth=\n"), SignInResult::Refused},
        {"no answer", FakeHttpsServer::Reply::partial(FakeHttpsServer::Reply::NoAnswer), SignInResult::NoAnswer},
    };
    for (const auto &c : cases) {
        server.setReply(c.reply);
        // nullptr means no cancel flag, and the 1500 limit keeps the no-answer case short.
        SignInResult r = SignIn(settings(), "id", "pw", nullptr, 1500);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_TRUE(r.token.empty()) << c.what;
    }
}

TEST_F(SignInTest, RefusedWhereTrustOrAddressIsWrong)
{
    server.setReply(FakeHttpsServer::Reply::answer(200, "Auth=T\n"));
    // A server whose certificate comes from another CA.
    TestCertificates other = TestCertificates::make(home.root(), "other");
    ServiceSettings s = settings();
    s.caFile = other.caFile;
    // The handshake fails on the untrusted certificate, and this is reported as NoAnswer rather
    // than Refused.
    SignInResult r = SignIn(s, "id", "secret-pw");
    EXPECT_EQ(r.outcome, SignInResult::NoAnswer);
    EXPECT_TRUE(server.requests().empty()); // nothing was sent to the untrusted server

    // The system's CAs do not know the test CA either.
    s.caFile.clear();
    EXPECT_EQ(SignIn(s, "id", "secret-pw").outcome, SignInResult::NoAnswer);

    // Plain http, and empty settings: refused before anything leaves the machine.
    s = settings();
    s.signInUrl = "http://127.0.0.1:" + std::to_string(server.port());
    // An http URL is NotConfigured and is rejected before any connection is made.
    EXPECT_EQ(SignIn(s, "id", "pw").outcome, SignInResult::NotConfigured);
    EXPECT_EQ(SignIn(ServiceSettings{}, "id", "pw").outcome, SignInResult::NotConfigured);
    EXPECT_TRUE(server.requests().empty());

    ClosedPort closed;
    s.signInUrl = "https://127.0.0.1:" + std::to_string(closed.port());
    // A refused connection gives NoAnswer, the same as a server that never replies.
    EXPECT_EQ(SignIn(s, "id", "pw").outcome, SignInResult::NoAnswer);
}

TEST_F(SignInTest, CancelEndsAWaitingRequest)
{
    server.setReply(FakeHttpsServer::Reply::partial(FakeHttpsServer::Reply::NoAnswer));
    // Set from another thread after 300 ms. SignIn must notice it while waiting on the silent
    // server and return Cancelled well inside 10 s, far short of its 60000 limit.
    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    auto t0 = std::chrono::steady_clock::now();
    SignInResult r = SignIn(settings(), "id", "pw", &cancel, 60000);
    stopper.join();
    EXPECT_EQ(r.outcome, SignInResult::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST(StoredAccount, RememberedWholeAndProtected)
{
    TempHome home;
    const std::string password(40, 'p'); // longer than 28 bytes: survives whole
    // The second password mixes characters that are special in ini and form syntax.
    const std::string odd = "a b&c=d+e%\xc3\xa9;x";
    for (const std::string &pw : {password, odd}) {
        ASSERT_TRUE(RememberAccount("me@example.org", pw));
        StoredAccount a = LoadStoredAccount();
        EXPECT_TRUE(a.remembered);
        EXPECT_EQ(a.id, "me@example.org");
        EXPECT_EQ(a.password, pw);
        auto file = platform::ReadWholeFile(platform::ProfilePath(kSettingsIni));
        ASSERT_TRUE(file);
        // The raw file is searched as well, because a correct password from LoadStoredAccount says
        // nothing about how it is stored.
        EXPECT_EQ(file->find(pw), std::string::npos) << "password in clear in setting.ini";
    }

    // SAVE other than 1: nothing is filled in.
    platform::WritePrivateProfileString("Information", "SAVE", "2", kSettingsIni);
    EXPECT_FALSE(LoadStoredAccount().remembered);
    EXPECT_TRUE(LoadStoredAccount().password.empty());

    // ForgetAccount clears ID and PassWord and sets SAVE to 0, so none of the defaults x, x and 7
    // come back.
    ASSERT_TRUE(ForgetAccount());
    StoredAccount gone = LoadStoredAccount();
    EXPECT_FALSE(gone.remembered);
    EXPECT_EQ(platform::GetPrivateProfileString("Information", "ID", "x", kSettingsIni), "");
    EXPECT_EQ(platform::GetPrivateProfileString("Information", "PassWord", "x", kSettingsIni), "");
    EXPECT_EQ(platform::GetPrivateProfileInt("Information", "SAVE", 7, kSettingsIni), 0);

    // An ID with a line break cannot inject keys: the write is refused.
    EXPECT_FALSE(RememberAccount("me\r\nSAVE=1", "pw"));
    // The refused write leaves the forgotten state from before it in place.
    EXPECT_FALSE(LoadStoredAccount().remembered);
}

TEST(StoredAccount, PlainFromAnEarlierVersionUsedButForeignProtectedIgnored)
{
    TempHome home;
    platform::WritePrivateProfileString("Information", "SAVE", "1", kSettingsIni);
    platform::WritePrivateProfileString("Information", "ID", "old@example.org", kSettingsIni);
    platform::WritePrivateProfileString("Information", "PassWord", "plain old pw", kSettingsIni);
    // A PassWord stored in plain text is returned as it is.
    EXPECT_EQ(LoadStoredAccount().password, "plain old pw");

    // Protected under a key that is no longer there (another user, a new
    // machine): our form, but it does not unprotect, so there is no password.
    ASSERT_TRUE(RememberAccount("me@example.org", "a-secret-password"));
    // Without the key the protected value cannot be read: remembered stays true but the password
    // comes back empty, never in its stored form.
    std::filesystem::remove(home.path("data/trivex/protect.key"));
    StoredAccount a = LoadStoredAccount();
    EXPECT_TRUE(a.remembered);
    EXPECT_EQ(a.password, "");
}
