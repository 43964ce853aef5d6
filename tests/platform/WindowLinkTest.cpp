/*
 * Tests the window link: windows registered with RegisterWindow and published under a caption,
 * found by FindWindow or LookupWindow, and reached with SendMessage, PostMessage and
 * SendMessageTimeout, both within this process and in a peer program run through QProcess. The
 * fixture builds the Qt application and a TempHome before each test, so RuntimeFolder resolves
 * inside the test's folder, and kills every peer before that home goes away. Peers print "ready"
 * once listening, and the expected replies show how they answer, e.g. 0x2000 with wParam 12 and
 * lParam -5 gives 12 * 1000 - 5 = 11995. Also covered: the runtime folder's permissions and
 * fallbacks, sockets appearing only when listening, stale sockets, time-outs and malformed frames.
 */
#include "platform/WindowLink.h"
#include "ScopedEnv.h"
#include "QtApp.h"
#include "TempHome.h"
#include "platform/Messages.h"
#include "platform/RearProtocol.h"

#include <QProcess>
#include <QThread>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

namespace {

// Path of the peer program, built beside the tests under the build folder.
const char kPeer[] = TRIVEX_BUILD_DIR "/tests/platform/platform_link_peer";

class WindowLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qtApp();
        home = std::make_unique<TempHome>();
    }
    // Peers are killed and reaped before the TempHome is reset, so the environment and folder they
    // use outlive them.
    void TearDown() override
    {
        for (auto &p : peers) {
            p->kill();
            p->waitForFinished(5000);
        }
        peers.clear();
        home.reset();
    }
    // Starts a peer program publishing `caption`; waits until it listens.
    QProcess *startPeer(const std::string &caption, const std::string &partner = "")
    {
        auto p = std::make_unique<QProcess>();
        p->setProgram(kPeer);
        p->setArguments({QString::fromStdString(caption), QString::fromStdString(partner)});
        p->start();
        // A peer that prints nothing within 10 s fails the test, though the pointer is still
        // returned and kept for TearDown.
        EXPECT_TRUE(p->waitForReadyRead(10000));
        EXPECT_EQ(p->readLine().trimmed(), "ready");
        peers.push_back(std::move(p));
        return peers.back().get();
    }
    std::unique_ptr<TempHome> home;
    std::vector<std::unique_ptr<QProcess>> peers;
};

TEST_F(WindowLink, RuntimeFolderIsPrivate)
{
    std::string dir = RuntimeFolder();
    ASSERT_FALSE(dir.empty());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // Only the permission bits are compared: owner-only, 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Too open a folder of ours is closed again.
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(RuntimeFolder(), dir);
    ::stat(dir.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WindowLink, WithoutARuntimeFolderNoOtherUserCanTakeTheFolder)
{
    const std::string tmp = home->path("tmp");
    std::filesystem::create_directories(tmp);
    ::chmod(tmp.c_str(), 01777);
    // The folder a fallback into tmp would use for this user id.
    const std::string shared = tmp + "/trivex-" + std::to_string(::getuid());
    // A 60-character folder name makes the home path long, as the cases name it, too deep for the
    // socket names.
    const std::string deepHome = home->path(std::string(60, 'h'));
    std::filesystem::create_directories(deepHome);
    struct Case
    {
        const char *name;
        std::string home;
        bool othersFolderInTmp;
        std::string expected;
    } cases[] = {
        {"home, another user's folder in tmp", home->path("home"), true, home->path("home/.cache/trivex-run")},
        {"home too deep, tmp free", deepHome, false, shared},
        {"home too deep, tmp taken", deepHome, true, ""},
    };
    // With XDG_RUNTIME_DIR unset, RuntimeFolder has to fall back to the home or tmp.
    ScopedEnv noXdg("XDG_RUNTIME_DIR", nullptr);
    // TMPDIR points at the sticky, world-writable tmp made above.
    ScopedEnv tmpdir("TMPDIR", &tmp);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(shared);
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        // Gives the folder to another owner, so it stands for another user's folder squatting on
        // our name.
        if (c.othersFolderInTmp)
            ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
        else
            ASSERT_EQ(::rmdir(shared.c_str()), 0);
        ScopedEnv homeEnv("HOME", &c.home);
        const std::string dir = RuntimeFolder();
        EXPECT_EQ(dir, c.expected);
        if (dir.empty())
            continue;
        struct stat st
        {
        };
        // lstat reports the entry itself, so a symlink there would fail the mode and owner checks.
        ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
        // Messaging works there, with room for the socket names.
        startPeer("Rear Video");
        HWND rear = FindWindow("Rear Video");
        ASSERT_NE(rear, 0u);
        // The peer's answer 2 * 1000 + 3 shows the message crossed the socket.
        EXPECT_EQ(SendMessage(rear, 0x2000, 2, 3), 2003);
        peers.back()->kill();
        peers.back()->waitForFinished(5000);
        peers.clear();
    }
}

// Another process looking windows up while one is being published must never
// meet its socket before it listens (and delete it as stale).
TEST_F(WindowLink, ASocketAppearsOnlyOnceItListens)
{
    const std::string dir = RuntimeFolder();
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0}, connected{0};
    // Connects to each socket file the moment it appears, as a lookup would.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    std::thread prober([&] {
        alignas(inotify_event) char buf[4096];
        while (!stop) {
            pollfd p{watch, POLLIN, 0};
            // A 20 ms poll lets the loop notice stop without blocking on an empty queue.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(watch, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto *ev = reinterpret_cast<const inotify_event *>(buf + at);
                // Events vary in length: each is its header plus ev->len bytes of name.
                at += ssize_t(sizeof(inotify_event) + ev->len);
                const std::string name = ev->len ? ev->name : "";
                if (name.size() < 5 || name.compare(name.size() - 5, 5, ".sock") != 0)
                    continue;
                // Non-blocking: nobody accepts here, so a full backlog answers EAGAIN.
                int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                std::strncpy(addr.sun_path, (dir + "/" + name).c_str(), sizeof addr.sun_path - 1);
                // ECONNREFUSED means a socket file with no listener behind it, which is what this
                // test must never see.
                if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
                    ++connected;
                else if (errno == ECONNREFUSED)
                    ++refused;
                ::close(fd);
            }
        }
    });
    std::vector<HWND> windows;
    // 300 publishes give the prober many chances to meet a file before it listens.
    for (int i = 0; i < 300; ++i) {
        HWND w = RegisterWindow([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        ASSERT_TRUE(PublishWindow(w, "Rear Video"));
        windows.push_back(w);
    }
    stop = true;
    prober.join();
    ::close(watch);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_GT(connected.load(), 0);
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir))
        files += e.path().extension() == ".sock" ? 1 : 0;
    // One socket file per published window.
    EXPECT_EQ(files, 300);
    for (HWND w : windows)
        UnregisterWindow(w);
    // Unregistering removes every socket file it made.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// A window of this process on another thread: the time-out holds, and a
// message the window had not begun by then is never handled.
TEST_F(WindowLink, SendTimeoutHoldsForAWindowOnAnotherThread)
{
    // The busy handler waits on this until the sender releases it, or 10 s at most.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Touched only on the window's thread, which the main thread's pumping runs.
    int handled = 0; // window's thread only
    const HWND w = RegisterWindow([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == 0x2004)
            released.wait_for(std::chrono::seconds(10)); // busy until released
        ++handled;
        return 1;
    });
    ASSERT_NE(w, 0u);
    std::atomic<bool> done{false};
    bool busy = true, queued = true, later = false;
    LRESULT busyResult = 5, laterResult = 0;
    std::thread sender([&] {
        // The handler is blocked, so the 200 ms time-out fails the send and resets busyResult to
        // 0.
        busy = SendMessageTimeout(w, 0x2004, 0, 0, 200, &busyResult);
        const std::string bytes = "/media/card/FILE_00001R.MOV";
        COPYDATASTRUCT cds;
        cds.dwData = RVCD_OPEN;
        cds.cbData = uint32_t(bytes.size());
        cds.lpData = bytes.c_str();
        LRESULT r = 0;
        // Queued behind the still-busy message; its time-out expires first, so it is abandoned and
        // never handled.
        queued = SendMessageTimeout(w, WM_COPYDATA, 0, LPARAM(&cds), 100, &r); // behind the busy one
        release.set_value();
        // After the release the queue drains and this one is handled, returning 1.
        later = SendMessageTimeout(w, 0x2000, 0, 0, 5000, &laterResult);
        done = true;
    });
    // The window was registered on this thread, so its messages are handled only while this thread
    // pumps.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 2000, 5));
    sender.join();
    EXPECT_FALSE(busy);
    EXPECT_EQ(busyResult, 0);
    EXPECT_FALSE(queued);
    EXPECT_TRUE(later);
    EXPECT_EQ(laterResult, 1);
    EXPECT_EQ(handled, 2); // the busy one and the last; the abandoned one never ran
    UnregisterWindow(w);
}

TEST_F(WindowLink, MessagesAndCopyDataReachAnotherProcess)
{
    startPeer("Rear Video");
    HWND rear = FindWindow("Rear Video");
    ASSERT_NE(rear, 0u);
    EXPECT_TRUE(IsWindow(rear));
    // FindWindow matches the caption exactly; a trailing space or a shorter caption finds nothing.
    EXPECT_EQ(FindWindow("Rear Video "), 0u); // exact caption only
    EXPECT_EQ(FindWindow("Rear Vide"), 0u);

    // 12 * 1000 - 5.
    EXPECT_EQ(SendMessage(rear, 0x2000, 12, -5), 11995);
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(PostMessage(rear, 0x2001, 0, i));
    EXPECT_EQ(SendMessage(rear, 0x2002, 0, 0), 12345);

    std::string path = "/media/card/FILE_00001R.MOV";
    COPYDATASTRUCT cds;
    cds.dwData = RVCD_OPEN;
    cds.cbData = uint32_t(path.size() + 1);
    cds.lpData = path.c_str();
    // Expected 1032 * 1000000 + 28 * 1000 + 27 = 1032028027 for the 27-character path sent with
    // its NUL.
    EXPECT_EQ(SendMessage(rear, WM_COPYDATA, 0, LPARAM(&cds)),
              LRESULT(1032 * 1000000 + (path.size() + 1) * 1000 + path.size()));
    // Data without its NUL still arrives as a terminated string.
    cds.dwData = RVCD_SNAPSHOT;
    // Only the first four bytes are sent, and the peer sees a four-character string.
    cds.cbData = 4;
    cds.lpData = "abcdefgh";
    EXPECT_EQ(SendMessage(rear, WM_COPYDATA, 0, LPARAM(&cds)), LRESULT(1030 * 1000000 + 4 * 1000 + 4));
    // Copy data cannot be posted, only sent.
    EXPECT_FALSE(PostMessage(rear, WM_COPYDATA, 0, LPARAM(&cds)));
    // One byte over kMaxCopyData is refused, with r reset to 0.
    cds.cbData = kMaxCopyData + 1;
    std::string big(kMaxCopyData + 1, 'x');
    cds.lpData = big.data();
    LRESULT r = 99;
    EXPECT_FALSE(SendMessageTimeout(rear, WM_COPYDATA, 0, LPARAM(&cds), 2000, &r));
    EXPECT_EQ(r, 0);

    // WM_CLOSE ends the peer; its window is then gone and its socket removed.
    EXPECT_EQ(SendMessage(rear, WM_CLOSE, 0, 0), 7);
    ASSERT_TRUE(peers.back()->waitForFinished(5000));
    EXPECT_FALSE(IsWindow(rear));
    EXPECT_EQ(FindWindow("Rear Video"), 0u);
    EXPECT_FALSE(SendMessageTimeout(rear, 0x2000, 1, 1, 1000, &r));
    // Its socket file is removed on a clean exit.
    EXPECT_TRUE(std::filesystem::is_empty(RuntimeFolder()));
}

TEST_F(WindowLink, StaleSocketsAreRemovedAndTwoInstancesBothRegister)
{
    // Both instances publish the same caption, trailing space included, and each gets its own
    // socket file.
    auto *first = startPeer("Trivex Orla Mk7 ");
    startPeer("Trivex Orla Mk7 ");
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(RuntimeFolder()))
        files += e.path().extension() == ".sock";
    EXPECT_EQ(files, 2);

    // Killed without a chance to clean up: its socket file stays behind.
    first->kill();
    first->waitForFinished(5000);
    // The lookup meets the dead instance's socket, removes it and finds the live one.
    HWND w = FindWindow("Trivex Orla Mk7 ");
    ASSERT_NE(w, 0u);
    EXPECT_EQ(SendMessage(w, 0x2000, 1, 2), 1002); // the live one answers
    files = 0;
    for (auto &e : std::filesystem::directory_iterator(RuntimeFolder()))
        files += e.path().extension() == ".sock";
    EXPECT_EQ(files, 1);
}

TEST_F(WindowLink, LocalWindowsAreFoundWithoutASocketRoundTrip)
{
    int calls = 0;
    // The handler returns the call count plus lParam, so the first send with lParam 10 answers 11.
    HWND w = RegisterWindow([&](UINT, WPARAM, LPARAM l) -> LRESULT { return ++calls + l; });
    ASSERT_TRUE(PublishWindow(w, "Rear Video"));
    // Found in this process, the local handle itself comes back.
    EXPECT_EQ(FindWindow("Rear Video"), w);
    EXPECT_EQ(SendMessage(FindWindow("Rear Video"), 0x2000, 0, 10), 11);
    UnregisterWindow(w);
    EXPECT_EQ(FindWindow("Rear Video"), 0u);
}

TEST_F(WindowLink, ASenderKeepsServingItsOwnWindowsWhileWaiting)
{
    // The peer, while handling our send, sends back to us: both must finish.
    HWND mine =
        RegisterWindow([](UINT msg, WPARAM, LPARAM l) -> LRESULT { return msg == 0x2005 ? l * 2 : 0; });
    ASSERT_TRUE(PublishWindow(mine, "Trivex Orla Mk7 "));
    startPeer("Rear Video", "Trivex Orla Mk7 ");
    HWND rear = FindWindow("Rear Video");
    ASSERT_NE(rear, 0u);
    LRESULT r = 0;
    EXPECT_TRUE(SendMessageTimeout(rear, 0x2003, 0, 21, 3000, &r));
    // 42 is our window's doubling of 21, so our handler ran while the send was still waiting.
    EXPECT_EQ(r, 42);
    UnregisterWindow(mine);
}

TEST_F(WindowLink, SendsGiveUpOnABusyWindow)
{
    startPeer("Rear Video");
    HWND rear = FindWindow("Rear Video");
    LRESULT r = 5;
    // The peer would answer 1 after 1.5 s; failing means the time-out ended the wait.
    EXPECT_FALSE(SendMessageTimeout(rear, 0x2004, 0, 1500, 300, &r));
    EXPECT_EQ(r, 0);
    // A 10 ms busy spell fits inside 5000 ms, so this send succeeds.
    EXPECT_TRUE(SendMessageTimeout(rear, 0x2004, 0, 10, 5000, &r));
}

TEST_F(WindowLink, ABusyWindowIsNotTakenForAGoneOne)
{
    auto *peer = startPeer("Trivex Orla Mk7 ");
    HWND w = 0;
    EXPECT_EQ(LookupWindow("Trivex Orla Mk7 ", &w), WindowLookup::Found);
    EXPECT_NE(w, 0u);
    // Busy for 3 s in a handler: alive but silent past the lookup's 2 s.
    EXPECT_TRUE(PostMessage(w, 0x2004, 0, 3000));
    // The peer is alive but silent past the lookup's wait, so NoAnswer, with the handle zeroed.
    EXPECT_EQ(LookupWindow("Trivex Orla Mk7 ", &w), WindowLookup::NoAnswer);
    EXPECT_EQ(w, 0u);
    // Killed, its socket left behind: gone.
    peer->kill();
    peer->waitForFinished(5000);
    // The dead peer's socket is left behind, yet the lookup tells it from a busy window and
    // reports None.
    EXPECT_EQ(LookupWindow("Trivex Orla Mk7 ", &w), WindowLookup::None);
    EXPECT_EQ(LookupWindow("Rear Video"), WindowLookup::None);
}

// Writes raw bytes to the peer's socket, as a broken or hostile client would.
void sendRaw(const std::string &socketPath, const std::string &bytes, bool waitForClose)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (waitForClose) {
        char buf[64];
        // Bounds the wait for the peer's reply or close to 5 s.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        EXPECT_LE(::read(fd, buf, sizeof buf), 0); // dropped without an answer
    }
    ::close(fd);
}

TEST_F(WindowLink, MalformedFramesAreDroppedWithoutHarm)
{
    startPeer("Rear Video");
    std::string sock;
    // Only one peer runs, so the one entry is its socket.
    for (auto &e : std::filesystem::directory_iterator(RuntimeFolder()))
        sock = e.path().string();
    // A header is the magic then the length, 4 bytes each in native byte order.
    auto header = [](uint32_t magic, uint32_t len) {
        std::string h(8, '\0');
        std::memcpy(h.data(), &magic, 4);
        std::memcpy(h.data() + 4, &len, 4);
        return h;
    };
    // A 36-byte body with the kind at offset 0 and the data length at offset 32.
    std::string body(36, '\0');
    uint32_t kind = 1, dataLen = 500; // claims more data than the frame holds
    std::memcpy(body.data(), &kind, 4);
    std::memcpy(body.data() + 32, &dataLen, 4);
    // The flag tells whether the peer is expected to close the connection unanswered; the others
    // end by closing it from our side.
    const std::pair<std::string, bool> cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", true},        // wrong magic
        {header(0x31585654, 0xFFFFFFF0u), true}, // oversized
        {header(0x31585654, 4) + "abcd", true},  // shorter than a body
        {header(0x31585654, 36) + body, true},   // inconsistent data length
        {header(0x31585654, 100), false},        // announced, never sent, then gone
        {std::string(3, '\x54'), false},         // a few bytes and gone
    };
    for (const auto &[bytes, wait] : cases)
        sendRaw(sock, bytes, wait);
    HWND rear = FindWindow("Rear Video");
    ASSERT_NE(rear, 0u);
    // After all the bad frames the peer still answers correctly and still runs.
    EXPECT_EQ(SendMessage(rear, 0x2000, 3, 4), 3004);
    EXPECT_EQ(peers.back()->state(), QProcess::Running);
}

} // namespace
