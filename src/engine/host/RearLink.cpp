/*
 * Connects the main program to the rear player's window, which it finds by its caption before
 * every message, so no window handle is kept between calls. Each control call goes through send or
 * sendText; these do nothing and return false unless the lookup reports Found, and each message is
 * bounded by kSendMs. Starting a player records m_started and m_startedAt, and startPending then
 * holds Open back from starting a second player for up to kPublishWaitMs. A successful lookup
 * clears m_started, which ends that waiting early.
 */
#include "engine/host/RearLink.h"

#include "library/ClipNaming.h"
#include "platform/Process.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isFile(const std::string &path)
{
    // Only regular files count, so a folder or device of the same name is rejected.
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExecutable(const std::string &path)
{
    // A relative name is refused outright, so the result never depends on the working folder.
    return !path.empty() && path[0] == '/' && isFile(path) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

ClipPair PairClip(const std::string &path)
{
    // An empty path gives an empty pair (no front, no rear) without asking the library.
    if (path.empty())
        return {};
    const library::PlayPair pair = library::PairForPlaying(path);
    return {pair.front, pair.rear};
}

RearLink::RearLink(std::string program) : m_program(std::move(program)) {}

std::string RearLink::DefaultProgram()
{
    // When the variable is set, its value alone decides: a value that is not an absolute
    // executable gives no program, and the other places are not searched.
    if (const char *over = std::getenv("TRIVEX_TAILCAM"))
        return isExecutable(over) ? std::string(over) : std::string();
    std::error_code ec;
    // The running program's own path, so a tailcam installed beside it is found whatever the
    // working folder; if the link cannot be read, this step is skipped.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::string beside = (self.parent_path() / "tailcam").string();
        if (isExecutable(beside))
            return beside;
    }
    // PATH only with absolute folders: never the working folder.
    const std::string found = platform::ResolveProgram("tailcam");
    // A resolved name still has to pass the absolute-path and executable checks, so an empty or
    // relative result gives no program.
    return isExecutable(found) ? found : std::string();
}

bool RearLink::startPending() const
{
    // True only within kPublishWaitMs of the last start and only until a lookup has found the
    // window, because find clears m_started.
    return m_started && std::chrono::steady_clock::now() - m_startedAt < std::chrono::milliseconds(kPublishWaitMs);
}

platform::WindowLookup RearLink::find(platform::HWND *hwnd)
{
    auto result = platform::LookupWindow(kCaption, hwnd);
    // Once the window is seen, the started player has published it, so later calls stop waiting
    // for it.
    if (result == platform::WindowLookup::Found)
        m_started = false;
    return result;
}

bool RearLink::send(platform::UINT msg, platform::LPARAM lParam)
{
    platform::HWND rear = 0;
    if (find(&rear) != platform::WindowLookup::Found)
        return false;
    platform::LRESULT result = 0;
    // True only when the window answered within kSendMs; a missing or busy window gives false, and
    // the message is dropped.
    return platform::SendMessageTimeout(rear, msg, 0, lParam, kSendMs, &result);
}

bool RearLink::sendText(uintptr_t kind, const std::string &text)
{
    // The count includes the terminating NUL, so the receiver gets a C string; for example, a
    // 10-character path sends 11 bytes.
    if (text.size() + 1 > platform::kMaxCopyData)
        return false;
    platform::HWND rear = 0;
    if (find(&rear) != platform::WindowLookup::Found)
        return false;
    platform::COPYDATASTRUCT cds;
    cds.dwData = kind;
    cds.cbData = static_cast<uint32_t>(text.size() + 1);
    // The buffer belongs to `text`, so it stays valid only because the send is synchronous and
    // returns before `text` can change.
    cds.lpData = text.c_str();
    platform::LRESULT result = 0;
    return platform::SendMessageTimeout(rear, platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&cds),
                                        kSendMs, &result);
}

void RearLink::StartHidden()
{
    if (m_program.empty())
        return;
    platform::HWND rear = 0;
    // Both Found and NoAnswer skip the start: a busy window still counts as a running player.
    if (find(&rear) != platform::WindowLookup::None)
        return; // one is there already (perhaps busy)
    if (platform::StartDetached(m_program, {})) {
        m_started = true;
        m_startedAt = std::chrono::steady_clock::now();
    }
}

void RearLink::Open(const std::string &rearPath)
{
    if (rearPath.empty()) {
        // No clip stops the rear clip, and no player is started for it.
        send(platform::RVM_STOP, 0);
        return;
    }
    platform::HWND rear = 0;
    auto found = find(&rear);
    if (found == platform::WindowLookup::None && startPending()) {
        // The player we started has not published its window yet: a second
        // one would play beside it.
        const auto deadline = m_startedAt + std::chrono::milliseconds(kPublishWaitMs);
        platform::PumpUntil(
            [&] {
                found = find(&rear);
                // The condition also turns true at the deadline counted from the start time, not
                // from now, so repeated calls never wait longer than what is left of that one
                // start's wait.
                return found != platform::WindowLookup::None || std::chrono::steady_clock::now() >= deadline;
            },
            kPublishWaitMs / 50, 50);
    }
    if (found == platform::WindowLookup::Found) {
        sendText(platform::RVCD_OPEN, rearPath);
        return;
    }
    if (found == platform::WindowLookup::NoAnswer) {
        platform::OutputDebugString("\r\nRear window busy: clip not handed over");
        return;
    }
    // Reached only when no window exists and no start is pending: the player is started with the
    // clip as its argument, and the wait timer restarts.
    if (!m_program.empty() && platform::StartDetached(m_program, {rearPath})) {
        m_started = true;
        m_startedAt = std::chrono::steady_clock::now();
    }
}

void RearLink::Pause()
{
    send(platform::RVM_PAUSE, 0);
}

void RearLink::Resume()
{
    send(platform::RVM_PLAY, 0);
}

void RearLink::FrameStep(bool playing)
{
    // The rear player steps into a pause; told first, it keeps its play state.
    if (playing)
        send(platform::RVM_PAUSE, 0);
    // Pausing first makes the step land in a paused state, matching the main clip.
    send(platform::RVM_FRAME_STEP, 0);
}

void RearLink::Seek(int permille)
{
    // For example, 1200 is sent as 1000 and -5 as 0.
    send(platform::RVM_SEEK, std::clamp(permille, 0, 1000));
}

void RearLink::Sync(double seconds)
{
    // NaN, infinities, negative times and times of 1e9 s or more are dropped; for example, 12.3456
    // s is sent as 12346 ms.
    if (std::isfinite(seconds) && seconds >= 0 && seconds < 1e9)
        send(platform::RVM_SYNC, static_cast<platform::LPARAM>(std::llround(seconds * 1000)));
}

bool RearLink::Snapshot(const std::string &path)
{
    // An empty path returns false without a lookup or a message.
    return !path.empty() && sendText(platform::RVCD_SNAPSHOT, path);
}

void RearLink::Hide()
{
    send(platform::RVM_HIDE, 0);
}
