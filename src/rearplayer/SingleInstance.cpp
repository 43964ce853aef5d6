/*
 * Decides at start whether this process becomes the rear player or hands its clip to the running
 * one, polling the lock and, while another process holds it, that holder's window.
 */
#include "rearplayer/SingleInstance.h"

#include "platform/RearProtocol.h"
#include "platform/WindowLink.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace rear {
namespace {

constexpr auto kHandOverWait = std::chrono::seconds(8);
constexpr unsigned kSendTimeoutMs = 5000;

} // namespace

StartRole StartOrHandOver(SingleInstance &instance, const std::string &caption, const std::string &clip)
{
    // The first copy may still be starting and not findable yet.
    const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
    while (!instance.Acquire()) {
        // Checked once another process holds the lock: the path plus its NUL must fit one
        // WM_COPYDATA.
        if (clip.size() + 1 > platform::kMaxCopyData)
            return StartRole::PathTooLong;
        if (std::chrono::steady_clock::now() >= deadline)
            return StartRole::NoAnswer;
        platform::HWND rear = 0;
        // Only a window of the lock's holder counts.
        if (platform::LookupWindow(caption, &rear, instance.Holder()) == platform::WindowLookup::Found) {
            if (clip.empty())
                return StartRole::HandedOver;
            platform::COPYDATASTRUCT cds;
            cds.dwData = platform::RVCD_OPEN;
            cds.cbData = uint32_t(clip.size() + 1);
            cds.lpData = clip.c_str();
            platform::LRESULT ignored = 0;
            // A send that fails or times out after 5 s is retried 50 ms later until the 8 s
            // deadline; each round tries the lock first.
            if (platform::SendMessageTimeout(rear, platform::WM_COPYDATA, 0, platform::LPARAM(&cds),
                                             kSendTimeoutMs, &ignored))
                return StartRole::HandedOver;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return StartRole::Run;
}

} // namespace rear
