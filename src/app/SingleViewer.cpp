#include "app/SingleViewer.h"

#include "platform/RearProtocol.h"
#include "platform/WindowLink.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace app {
namespace {

// The running viewer may still be starting (its window is published a moment
// after the lock is taken).
constexpr auto kHandOverWait = std::chrono::seconds(10);
constexpr unsigned kSendTimeoutMs = 5000;

} // namespace

ViewerLock::~ViewerLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ViewerLock::Acquire()
{
    const std::string dir = platform::RuntimeFolder();
    if (dir.empty())
        return true;
    if (m_fd < 0)
        m_fd = ::open((dir + "/viewer.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return true;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(m_fd, 0) == 0)
        (void)!::pwrite(m_fd, pid.data(), pid.size(), 0);
    return true;
}

pid_t ViewerLock::Holder() const
{
    char text[24] = {};
    if (m_fd < 0 || ::pread(m_fd, text, sizeof text - 1, 0) <= 0)
        return 0;
    char *end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && *end == '\0' ? pid_t(pid) : 0;
}

StartRole StartOrHandOver(ViewerLock &lock, const trivex::HandOver &request)
{
    const std::string bytes = trivex::EncodeHandOver(request);
    const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
    while (!lock.Acquire()) {
        if (bytes.size() > platform::kMaxCopyData || request.paths.size() > trivex::kMaxHandOverPaths)
            return StartRole::TooLong;
        if (std::chrono::steady_clock::now() >= deadline)
            return StartRole::NoAnswer;
        // Only the holder's window: never another user's, never a --new-window one.
        const pid_t holder = lock.Holder();
        platform::HWND main = 0;
        if (holder > 0 &&
            platform::LookupWindow(platform::kMainWindowCaption, &main, holder) == platform::WindowLookup::Found) {
            platform::COPYDATASTRUCT cds;
            cds.dwData = trivex::kHandOverKind;
            cds.cbData = uint32_t(bytes.size());
            cds.lpData = bytes.data();
            platform::LRESULT taken = 0;
            if (platform::SendMessageTimeout(main, platform::WM_COPYDATA, 0, platform::LPARAM(&cds), kSendTimeoutMs,
                                             &taken) &&
                taken == 1)
                return StartRole::HandedOver;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return StartRole::Run;
}

} // namespace app
