#include "rearplayer/SingleInstance.h"

#include "platform/RearProtocol.h"
#include "platform/WindowLink.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace rear {
namespace {

constexpr auto kHandOverWait = std::chrono::seconds(8);
constexpr unsigned kSendTimeoutMs = 5000;

} // namespace

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SingleInstance::Acquire()
{
    const std::string dir = platform::RuntimeFolder();
    if (dir.empty())
        return true;
    const std::string name = m_owner > 0 ? "/tailcam-" + std::to_string(m_owner) + ".lock" : "/tailcam.lock";
    if (m_fd < 0)
        m_fd = ::open((dir + name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return true;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        return true; // the lock holds; a later copy then looks by caption alone
    return true;
}

pid_t SingleInstance::Holder() const
{
    char text[24] = {};
    if (m_fd < 0 || ::pread(m_fd, text, sizeof text - 1, 0) <= 0)
        return 0;
    char *end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && *end == '\0' ? pid_t(pid) : 0;
}

StartRole StartOrHandOver(SingleInstance &instance, const std::string &caption, const std::string &clip)
{
    // The first copy may still be starting and not findable yet.
    const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
    while (!instance.Acquire()) {
        if (clip.size() + 1 > platform::kMaxCopyData)
            return StartRole::PathTooLong;
        if (std::chrono::steady_clock::now() >= deadline)
            return StartRole::NoAnswer;
        platform::HWND rear = 0;
        if (platform::LookupWindow(caption, &rear, instance.Holder()) == platform::WindowLookup::Found) {
            if (clip.empty())
                return StartRole::HandedOver;
            platform::COPYDATASTRUCT cds;
            cds.dwData = platform::RVCD_OPEN;
            cds.cbData = uint32_t(clip.size() + 1);
            cds.lpData = clip.c_str();
            platform::LRESULT ignored = 0;
            if (platform::SendMessageTimeout(rear, platform::WM_COPYDATA, 0, platform::LPARAM(&cds),
                                             kSendTimeoutMs, &ignored))
                return StartRole::HandedOver;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return StartRole::Run;
}

} // namespace rear
