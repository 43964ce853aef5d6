#include "rearplayer/SingleInstance.h"

#include "platform/RearProtocol.h"
#include "platform/WindowLink.h"

#include <chrono>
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
    if (m_fd < 0)
        m_fd = ::open((dir + "/tailcam.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return true;
    return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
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
        if (platform::LookupWindow(caption, &rear) == platform::WindowLookup::Found) {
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
