#include "app/SingleViewer.h"

#include "platform/RearProtocol.h"
#include "platform/WindowLink.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace app {
namespace {

// The running viewer may still be starting (its window is published a moment
// after the lock is taken).
constexpr auto kHandOverWait = std::chrono::seconds(10);
constexpr unsigned kSendTimeoutMs = 5000;

} // namespace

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
