/*
 * Two reachability checks. CheckConnection turns a URL into a host and port, resolves the name on
 * a detached thread with a time limit, and tries a non-blocking TCP connect to each address until
 * one succeeds or the shared deadline passes. It sends no data. IsSystemConnected only asks
 * whether some non-loopback interface is up and running with an IPv4 or IPv6 address.
 */
#include "platform/Connectivity.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Target
{
    std::string host;
    std::string port;
};

bool parseUrl(const std::string &url, Target &t)
{
    // A URL without "://" is rejected.
    size_t sep = url.find("://");
    if (sep == std::string::npos)
        return false;
    std::string scheme = url.substr(0, sep);
    for (auto &c : scheme)
        c = char(std::tolower((unsigned char)c));
    std::string rest = url.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // rfind of '@' drops any user part, even one that itself contains '@'.
    size_t at = rest.rfind('@');
    if (at != std::string::npos)
        rest = rest.substr(at + 1);
    std::string port;
    // Brackets hold a literal address: "[::1]:8080" gives host "::1" and port "8080".
    if (!rest.empty() && rest[0] == '[') { // [v6 literal]:port
        size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        t.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':')
            port = rest.substr(close + 2);
    } else {
        size_t colon = rest.find(':');
        t.host = rest.substr(0, colon);
        if (colon != std::string::npos)
            port = rest.substr(colon + 1);
    }
    if (t.host.empty())
        return false;
    if (port.empty()) {
        if (scheme == "http")
            port = "80";
        else if (scheme == "https")
            port = "443";
        else
            return false;
    }
    for (char c : port)
        if (c < '0' || c > '9')
            return false;
    // The length check keeps stoi in range, and "0" and "70000" are rejected.
    if (port.size() > 5 || std::stoi(port) == 0 || std::stoi(port) > 65535)
        return false;
    t.port = port;
    return true;
}

// Name lookup with a time limit: the lookup runs on its own thread, which is
// left to finish alone when the time is up.
struct Lookup
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    addrinfo *result = nullptr;
    // Whichever of the caller and the lookup thread drops the last reference frees the address
    // list.
    ~Lookup()
    {
        if (result)
            freeaddrinfo(result);
    }
};

std::shared_ptr<Lookup> resolve(const Target &t, int timeoutMs)
{
    auto lookup = std::make_shared<Lookup>();
    // The thread holds its own copy of the shared pointer and of t, so a lookup that timed out
    // stays valid until getaddrinfo returns.
    std::thread([lookup, t] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        // A failed lookup leaves an empty list, so CheckConnection then returns false.
        if (getaddrinfo(t.host.c_str(), t.port.c_str(), &hints, &res) != 0)
            res = nullptr;
        std::lock_guard lock(lookup->mutex);
        lookup->result = res;
        lookup->done = true;
        lookup->cv.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    // On timeout the caller gets nothing, while the thread goes on alone.
    if (!lookup->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return lookup->done; }))
        return nullptr;
    return lookup;
}

} // namespace

bool CheckConnection(const std::string &url, int timeoutMs)
{
    Target t;
    if (!parseUrl(url, t))
        return false;
    // One deadline covers both the lookup and every connect attempt.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto lookup = resolve(t, timeoutMs);
    if (!lookup)
        return false;
    std::lock_guard lock(lookup->mutex);
    for (addrinfo *ai = lookup->result; ai; ai = ai->ai_next) {
        // The time left is recomputed for each address, so later addresses get only what remains.
        int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            return false;
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        bool ok = false;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // A poll timeout leaves ok false and moves on to the next address. SO_ERROR then holds
            // the connect's result.
            if (::poll(&p, 1, left) == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
        }
        ::close(fd);
        if (ok)
            return true;
    }
    return false;
}

bool IsSystemConnected()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool up = false;
    // The loop stops at the first interface that qualifies.
    for (ifaddrs *i = list; i && !up; i = i->ifa_next)
        up = i->ifa_addr && (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING) &&
             !(i->ifa_flags & IFF_LOOPBACK) &&
             (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6);
    freeifaddrs(list);
    return up;
}

} // namespace platform
