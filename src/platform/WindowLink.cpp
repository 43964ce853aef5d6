// Published windows and remote calls over Unix domain sockets.
//
// Threads: a published window's server (its listening socket and its
// connections) runs on the thread that owns the window, through Qt socket
// notifiers; a remote send or post runs on the caller's thread, which keeps
// serving its own published windows while it waits. The registry of
// published windows, socket files and remote handles is shared by all
// threads under Registry::mutex; the time-out is an atomic.
#include "platform/WindowLink.h"
#include "platform/KnownFolders.h"
#include "platform/LinkFrame.h"
#include "platform/MessagesInternal.h"
#include "platform/SafeFile.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

using namespace link;

constexpr int kMaxConnections = 16;
constexpr int kConnectionLifeMs = 5000;

std::atomic<unsigned> g_timeoutMs{5000};

std::string hash64(const std::string &s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", (unsigned long long)h);
    return out;
}

bool peerIsSameUser(int fd)
{
    struct ucred cred
    {
    };
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

bool makeAddress(const std::string &path, sockaddr_un &addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// ---- receiving side ----

class Server;

class Connection : public QObject
{
public:
    Connection(Server *server, int fd);
    ~Connection() override;
    void onReadable();
    int fd() const { return m_fd; }
    void detach() { m_server = nullptr; }
    bool closed() const { return m_fd < 0; }

private:
    void finish();
    Server *m_server;
    int m_fd;
    std::string m_buf;
    QSocketNotifier *m_notifier;
};

class Server : public QObject
{
public:
    Server(HWND hwnd, std::string caption, std::string path, int fd)
        : m_hwnd(hwnd), m_caption(std::move(caption)), m_path(std::move(path)), m_fd(fd)
    {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { onAcceptable(); });
    }
    ~Server() override
    {
        // A connection may be inside its own handler right now (a window that
        // closes itself on a message): let it answer, then go.
        for (Connection *c : m_connections) {
            c->detach();
            c->deleteLater();
        }
        delete m_notifier;
        ::unlink(m_path.c_str());
        ::close(m_fd);
    }

    void onAcceptable()
    {
        for (;;) {
            int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            if (!peerIsSameUser(fd) || int(m_connections.size()) >= kMaxConnections) {
                ::close(fd);
                continue;
            }
            m_connections.push_back(new Connection(this, fd));
        }
    }

    // Handles one complete frame; returns the reply status and result.
    std::pair<uint32_t, LRESULT> handle(const Frame &f)
    {
        switch (f.kind) {
        case KindFind:
            return {f.data == m_caption ? StatusOk : StatusRefused, 1};
        case KindPing:
            return {StatusOk, 1};
        case KindPost:
            if (f.msg == WM_COPYDATA)
                return {StatusRefused, 0};
            return {PostMessage(m_hwnd, f.msg, WPARAM(f.wParam), LPARAM(f.lParam)) ? StatusOk : StatusRefused,
                    0};
        case KindSend:
            if (!IsWindow(m_hwnd))
                return {StatusRefused, 0};
            if (f.msg == WM_COPYDATA) {
                std::string bytes = f.data; // stays valid, NUL-terminated, for the call
                COPYDATASTRUCT cds;
                cds.dwData = uintptr_t(f.copyKind);
                cds.cbData = uint32_t(bytes.size());
                cds.lpData = bytes.c_str();
                return {StatusOk, SendMessage(m_hwnd, WM_COPYDATA, WPARAM(f.wParam), LPARAM(&cds))};
            }
            return {StatusOk, SendMessage(m_hwnd, f.msg, WPARAM(f.wParam), LPARAM(f.lParam))};
        }
        return {StatusRefused, 0};
    }

    void dropConnection(Connection *c)
    {
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), c), m_connections.end());
        c->deleteLater();
    }

    // Descriptors to watch while this thread waits on a remote reply.
    void collect(std::vector<pollfd> &fds, std::vector<std::function<void()>> &actions)
    {
        fds.push_back({m_fd, POLLIN, 0});
        actions.push_back([this] { onAcceptable(); });
        for (Connection *c : m_connections) {
            fds.push_back({c->fd(), POLLIN, 0});
            actions.push_back([this, c] {
                if (std::find(m_connections.begin(), m_connections.end(), c) != m_connections.end())
                    c->onReadable();
            });
        }
    }

    HWND hwnd() const { return m_hwnd; }
    const std::string &path() const { return m_path; }

private:
    HWND m_hwnd;
    std::string m_caption;
    std::string m_path;
    int m_fd;
    QSocketNotifier *m_notifier;
    std::vector<Connection *> m_connections;
};

Connection::Connection(Server *server, int fd) : m_server(server), m_fd(fd)
{
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    // A peer that never completes its frame is dropped. The timer is the
    // connection's child: a free single-shot timer outliving its connection
    // would be left to a deferred delete that never runs once the program's
    // event loop has ended.
    auto *life = new QTimer(this);
    life->setSingleShot(true);
    QObject::connect(life, &QTimer::timeout, this, [this] {
        if (!closed())
            finish();
    });
    life->start(kConnectionLifeMs);
}

Connection::~Connection()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void Connection::finish()
{
    m_notifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    if (m_server)
        m_server->dropConnection(this);
    else
        deleteLater();
}

void Connection::onReadable()
{
    if (closed())
        return;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            m_buf.append(chunk, size_t(n));
            const FrameProgress progress = receivedSoFar(m_buf);
            if (progress == FrameProgress::Malformed)
                return finish();
            if (progress == FrameProgress::Complete)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;      // wait for more
        return finish(); // end of stream before a whole frame, or an error
    }
    Frame f;
    if (!decode(m_buf, f))
        return finish(); // trailing bytes or a bad body
    m_notifier->setEnabled(false);
    if (!m_server)
        return finish();
    auto [status, result] = m_server->handle(f);
    if (closed())
        return;
    const std::string reply = encodeReply(status, int64_t(result));
    (void)!::send(m_fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    finish();
}

struct Registry
{
    std::mutex mutex;
    std::map<HWND, Server *> servers;        // published local windows
    std::map<std::string, HWND> localByFile; // socket file name -> local window
    std::map<HWND, std::string> remotes;     // remote handle -> socket path
    HWND nextRemote = 1;
    std::atomic<unsigned> seq{0};
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

// Requests served inside a wait may send remotely and so wait and serve
// again: at most this deep, and never past the outermost wait's deadline.
constexpr int kMaxServeDepth = 4;
thread_local int t_serveDepth = 0;
thread_local Clock::time_point t_outerDeadline = Clock::time_point::max();

// Serves this thread's published windows while it waits for a remote reply.
void serveWhileWaiting(int waitFd, short events, int timeoutMs, Clock::time_point deadline,
                       std::vector<pollfd> &out)
{
    std::vector<pollfd> fds{{waitFd, events, 0}};
    std::vector<std::function<void()>> actions{nullptr};
    if (t_serveDepth < kMaxServeDepth) {
        std::lock_guard lock(registry().mutex);
        for (auto &[h, s] : registry().servers)
            if (s->thread() == QThread::currentThread())
                s->collect(fds, actions);
    }
    int n = ::poll(fds.data(), fds.size(), timeoutMs);
    out.assign(1, fds[0]);
    if (n <= 0)
        return;
    // One at a time: an action may close a window and with it the other entries.
    for (size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents) {
            const Clock::time_point outer = t_outerDeadline;
            ++t_serveDepth;
            t_outerDeadline = deadline;
            actions[i]();
            t_outerDeadline = outer;
            --t_serveDepth;
            return;
        }
}

int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// Connects to a window's socket. -1 when nobody listens (the stale file is
// removed), -2 on time-out or a peer of another user.
int connectTo(const std::string &path, Clock::time_point deadline)
{
    sockaddr_un addr;
    if (!makeAddress(path, addr))
        return -1;
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -2;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            if (!peerIsSameUser(fd)) {
                ::close(fd);
                return -2;
            }
            return fd;
        }
        int err = errno;
        ::close(fd);
        if (err == ECONNREFUSED) {
            ::unlink(path.c_str());
            return -1;
        }
        if (err == ENOENT)
            return -1;
        if (err != EAGAIN || msLeft(deadline) == 0)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // backlog full
    }
}

// One request and its reply. False when the window did not answer in time;
// *gone then tells whether nobody listens there at all.
bool transact(const std::string &path, const Frame &f, unsigned timeoutMs, uint32_t &status, LRESULT &result,
              bool *gone = nullptr)
{
    // Inside a request served while waiting, the outer wait's deadline binds too.
    const auto deadline = std::min(Clock::now() + std::chrono::milliseconds(timeoutMs), t_outerDeadline);
    int fd = connectTo(path, deadline);
    if (gone)
        *gone = fd == -1;
    if (fd < 0)
        return false;
    std::string out = encode(f);
    size_t sent = 0;
    std::string in;
    std::vector<pollfd> ready;
    bool ok = false;
    for (;;) {
        int left = msLeft(deadline);
        if (left == 0)
            break;
        serveWhileWaiting(fd, sent < out.size() ? POLLOUT : POLLIN, std::min(left, 50), deadline, ready);
        short rev = ready[0].revents;
        if (rev & (POLLERR | POLLNVAL))
            break;
        if (sent < out.size()) {
            if (!(rev & POLLOUT))
                continue;
            ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            sent += size_t(n);
            continue;
        }
        if (!(rev & (POLLIN | POLLHUP)))
            continue;
        char buf[64];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            break;
        in.append(buf, size_t(n));
        if (in.size() >= kReplySize) {
            int64_t answer = 0;
            ok = decodeReply(in, status, answer);
            if (ok)
                result = LRESULT(answer);
            break;
        }
    }
    ::close(fd);
    return ok;
}

std::string remotePath(HWND h)
{
    std::lock_guard lock(registry().mutex);
    auto it = registry().remotes.find(h);
    return it == registry().remotes.end() ? std::string() : it->second;
}

HWND remoteHandleFor(const std::string &path)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    for (auto &[h, p] : r.remotes)
        if (p == path)
            return h;
    HWND h = detail::kRemoteTag | r.nextRemote++;
    r.remotes[h] = path;
    return h;
}

} // namespace

namespace {

// Longest runtime folder that leaves room for our socket names (hash, pid,
// sequence, ".sock", and the temporary name's extra characters) in the
// 108 bytes of a socket address.
constexpr size_t kMaxRuntimeFolder = 60;

// `dir` made or kept as a folder of ours, closed to others.
bool ownFolder(const std::string &dir)
{
    ::mkdir(dir.c_str(), 0700);
    struct stat st
    {
    };
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(dir.c_str(), 0700) == 0;
}

} // namespace

std::string RuntimeFolder()
{
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/') {
        const std::string dir = std::string(xdg) + "/trivex";
        return ownFolder(dir) ? dir : std::string();
    }
    // No runtime folder: one under the home folder, which no other user can
    // create before us.
    const std::string home = HomeFolder();
    if (home != "/") {
        const std::string cache = home + "/.cache";
        const std::string dir = cache + "/trivex-run";
        if (dir.size() <= kMaxRuntimeFolder) {
            ::mkdir(cache.c_str(), 0700);
            return ownFolder(dir) ? dir : std::string();
        }
    }
    // A home folder too deep for socket addresses: the shared temporary
    // folder, but only a folder there that is ours and private already or
    // made so now; one that someone else made first is never used.
    const char *tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp == '/') ? tmp : "/tmp";
    const std::string dir = base + "/trivex-" + std::to_string(::getuid());
    return dir.size() <= kMaxRuntimeFolder && EnsurePrivateFolder(dir) ? dir : std::string();
}

bool PublishWindow(HWND hwnd, const std::string &caption)
{
    if (detail::isRemote(hwnd) || !IsWindow(hwnd))
        return false;
    std::string dir = RuntimeFolder();
    if (dir.empty())
        return false;
    UnpublishWindow(hwnd);
    auto &r = registry();
    std::string file =
        hash64(caption) + "-" + std::to_string(::getpid()) + "-" + std::to_string(r.seq++) + ".sock";
    std::string path = dir + "/" + file;
    sockaddr_un addr;
    // Bound under a name lookups skip, and renamed into place only once it
    // listens: a lookup that found a bound socket not yet listening would
    // take it for a stale one and delete it, leaving the window unfindable.
    const std::string temp = dir + "/." + file + ".new";
    sockaddr_un tempAddr;
    if (!makeAddress(path, addr) || !makeAddress(temp, tempAddr))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::unlink(temp.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&tempAddr), sizeof tempAddr) != 0 || ::listen(fd, 16) != 0 ||
        ::chmod(temp.c_str(), 0600) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        ::close(fd);
        return false;
    }
    auto *server = new Server(hwnd, caption, path, fd);
    std::lock_guard lock(r.mutex);
    r.servers[hwnd] = server;
    r.localByFile[file] = hwnd;
    return true;
}

void UnpublishWindow(HWND hwnd)
{
    Server *server = nullptr;
    {
        auto &r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.servers.find(hwnd);
        if (it == r.servers.end())
            return;
        server = it->second;
        r.servers.erase(it);
        for (auto f = r.localByFile.begin(); f != r.localByFile.end();)
            f = (f->second == hwnd) ? r.localByFile.erase(f) : std::next(f);
    }
    delete server;
}

HWND FindWindow(const std::string &caption)
{
    HWND found = 0;
    LookupWindow(caption, &found);
    return found;
}

WindowLookup LookupWindow(const std::string &caption, HWND *found, pid_t pid)
{
    if (found)
        *found = 0;
    std::string dir = RuntimeFolder();
    if (dir.empty())
        return WindowLookup::None;
    // Socket names are CAPTIONHASH-PID-SEQ.sock.
    std::string prefix = hash64(caption) + "-";
    if (pid > 0)
        prefix += std::to_string(pid) + "-";
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > 5 &&
                name.compare(name.size() - 5, 5, ".sock") == 0)
                names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    bool silent = false;
    for (const auto &name : names) {
        {
            std::lock_guard lock(registry().mutex);
            auto it = registry().localByFile.find(name);
            if (it != registry().localByFile.end()) {
                // our own window: never talk to ourselves over a socket
                if (found)
                    *found = it->second;
                return WindowLookup::Found;
            }
        }
        Frame f;
        f.kind = KindFind;
        f.data = caption;
        uint32_t status = 0;
        LRESULT result = 0;
        bool gone = false;
        if (transact(dir + "/" + name, f, std::min(g_timeoutMs.load(), 2000u), status, result, &gone)) {
            if (status == StatusOk) {
                if (found)
                    *found = remoteHandleFor(dir + "/" + name);
                return WindowLookup::Found;
            }
        } else if (!gone) {
            silent = true; // someone listens there but is busy
        }
    }
    return silent ? WindowLookup::NoAnswer : WindowLookup::None;
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, unsigned timeoutMs,
                        LRESULT *result)
{
    LRESULT r = 0;
    bool ok = false;
    if (result)
        *result = 0;
    if (!detail::isRemote(hwnd)) {
        ok = detail::localSendTimeout(hwnd, msg, wParam, lParam, timeoutMs, &r);
    } else {
        std::string path = remotePath(hwnd);
        Frame f;
        f.kind = KindSend;
        f.msg = msg;
        f.wParam = wParam;
        f.lParam = lParam;
        if (msg == WM_COPYDATA) {
            const auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
            if (!cds || cds->cbData > kMaxCopyData || (cds->cbData && !cds->lpData))
                return false;
            f.lParam = 0;
            f.copyKind = cds->dwData;
            f.data.assign(static_cast<const char *>(cds->lpData), cds->cbData);
        }
        uint32_t status = 0;
        ok = !path.empty() && transact(path, f, timeoutMs, status, r) && status == StatusOk;
        if (!ok)
            r = 0;
    }
    if (result)
        *result = r;
    return ok;
}

void SetRemoteTimeout(unsigned ms)
{
    g_timeoutMs = ms;
}

namespace detail {

LRESULT remoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = 0;
    SendMessageTimeout(hwnd, msg, wParam, lParam, g_timeoutMs, &r);
    return r;
}

bool remotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::string path = remotePath(hwnd);
    Frame f;
    f.kind = KindPost;
    f.msg = msg;
    f.wParam = wParam;
    f.lParam = lParam;
    uint32_t status = 0;
    LRESULT r = 0;
    return !path.empty() && transact(path, f, g_timeoutMs, status, r) && status == StatusOk;
}

bool remoteIsWindow(HWND hwnd)
{
    std::string path = remotePath(hwnd);
    Frame f;
    f.kind = KindPing;
    uint32_t status = 0;
    LRESULT r = 0;
    return !path.empty() && transact(path, f, std::min(g_timeoutMs.load(), 2000u), status, r) &&
           status == StatusOk;
}

void unpublishLocal(HWND hwnd)
{
    UnpublishWindow(hwnd);
}

} // namespace detail
} // namespace platform
