/*
 * Public calls turn each request into a Command and push it through queue() under m_mutex; the
 * thread started in the constructor takes them in order in run() and hands each to deliver() with
 * the lock released. deliver() dispatches to startHidden, open, send, sendText or the place step,
 * which share the window state used by the link thread alone: the cached handle, the quiet
 * deadline, the pid and time of the started player, and the latest place text. find() fills and
 * clears that cache, send() retries once after a fresh lookup, and start() launches the player
 * detached. The destructor sets m_stopping and a drain deadline, which run() uses to finish or
 * drop the rest before the join.
 */
#include "videohost/RearLink.h"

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

// stat follows symlinks, so a link to a regular file counts; an empty path is rejected before stat
// is called.
bool isFile(const std::string &path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExecutable(const std::string &path)
{
    // Only an absolute path qualifies, so a bare name is never resolved against the working
    // folder.
    return !path.empty() && path[0] == '/' && isFile(path) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

ClipPair PairClip(const std::string &path)
{
    // An empty path gives both fields empty without asking the library.
    if (path.empty())
        return {};
    const library::PlayPair pair = library::PairForPlaying(path);
    return {pair.front, pair.rear};
}

// The lambda may start running at once; m_thread is declared last, so every member run() touches
// is constructed by then.
RearLink::RearLink(std::string program) : m_program(std::move(program)), m_thread([this] { run(); }) {}

RearLink::~RearLink()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Set under the same lock as m_stopping, so run() never sees stopping without a deadline.
        m_drainUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
    }
    m_wake.notify_all();
    // Returns once run() has emptied the queue or passed the deadline, after any delivery in
    // flight.
    m_thread.join();
}

std::string RearLink::DefaultProgram()
{
    // A set but unusable value gives empty instead of falling through to the other places.
    if (const char *over = std::getenv("TRIVEX_TAILCAM"))
        return isExecutable(over) ? std::string(over) : std::string();
    std::error_code ec;
    // On failure ec is set and the folder of this program is skipped.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::string beside = (self.parent_path() / "tailcam").string();
        if (isExecutable(beside))
            return beside;
    }
    // PATH only with absolute folders: never the working folder.
    const std::string found = platform::ResolveProgram("tailcam");
    return isExecutable(found) ? found : std::string();
}

void RearLink::queue(Command command)
{
    {
        std::lock_guard lock(m_mutex);
        // Once the destructor has begun, new commands are dropped silently.
        if (m_stopping)
            return;
        // A window dragged across the screen: only where it ends matters.
        if (command.kind == Command::Kind::Place && !m_queue.empty() &&
            m_queue.back().kind == Command::Kind::Place) {
            // Only the back of the queue is checked: Place A then Place B leaves one Place
            // carrying B, but Place, Pause, Place keeps both.
            m_queue.back().text = std::move(command.text);
            return;
        }
        // When full, the newest command is lost: with 64 waiting, a 65th Pause is dropped, while a
        // Place can still merge into a Place at the back.
        if (m_queue.size() >= kMaxQueued)
            return;
        m_queue.push_back(std::move(command));
    }
    m_wake.notify_one();
}

bool RearLink::Idle() const
{
    std::lock_guard lock(m_mutex);
    // m_inFlight covers the time a command has left the queue but deliver() is still running, so
    // Idle is not true too early.
    return m_queue.empty() && !m_inFlight;
}

void RearLink::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Closing: what was queued last (a hide, a stop) still goes, for a
        // moment; no player is started any more.
        if (m_queue.empty() || (m_stopping && std::chrono::steady_clock::now() >= m_drainUntil))
            return;
        Command command = std::move(m_queue.front());
        m_queue.pop_front();
        // While stopping, the commands that look up a window or start a player are skipped; an
        // Open with an empty path (stop), a Message and a Text still go, and send() limits those
        // to a known handle.
        if (m_stopping && (command.kind == Command::Kind::StartHidden || command.kind == Command::Kind::Place ||
                           (command.kind == Command::Kind::Open && !command.text.empty())))
            continue;
        m_inFlight = true;
        // Unlocked during delivery so queue() and Idle() on the user-interface thread never wait
        // out a send of up to kSendMs.
        lock.unlock();
        deliver(command);
        lock.lock();
        m_inFlight = false;
    }
}

void RearLink::deliver(Command &command)
{
    switch (command.kind) {
    case Command::Kind::StartHidden:
        startHidden();
        break;
    case Command::Kind::Open:
        open(command.text);
        break;
    case Command::Kind::Message:
        send(command.msg, command.lParam);
        break;
    case Command::Kind::Text:
        // done runs only when sendText returned true: the text fitted and the window answered
        // within the timeout.
        if (sendText(command.textKind, command.text) && command.done)
            command.done();
        break;
    case Command::Kind::Place:
        // Stored even when no window is found; clearing m_placedTo makes the next window found,
        // here or in send(), receive it.
        m_place = command.text;
        m_placedTo = 0;
        // While quiet, no lookup is made and the place waits for a later send.
        if (platform::HWND rear = 0; !quiet() && find(&rear) == platform::WindowLookup::Found)
            sendPlace(rear);
        break;
    }
}

bool RearLink::startPending() const
{
    // m_started is cleared by find() once a window turns up. Started at t, an Open at t+1 s may
    // still wait up to 4 s.
    return m_started && std::chrono::steady_clock::now() - m_startedAt < std::chrono::milliseconds(kPublishWaitMs);
}

bool RearLink::quiet() const
{
    // A default time point lies before now, so a cleared m_quietUntil means not quiet.
    return std::chrono::steady_clock::now() < m_quietUntil;
}

void RearLink::markUnanswered()
{
    m_handle = 0;
    m_quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietMs);
    platform::OutputDebugString("\r\nRear window does not answer: left alone for a while");
}

platform::WindowLookup RearLink::find(platform::HWND *hwnd)
{
    // A cached handle is returned unchecked; send() clears it when a send to it fails.
    if (m_handle) {
        *hwnd = m_handle;
        return platform::WindowLookup::Found;
    }
    // Ours (a window of this process), else the player we started.
    auto result = platform::LookupWindow(kCaption, hwnd, ::getpid());
    if (result != platform::WindowLookup::Found && m_playerPid > 0) {
        const auto started = platform::LookupWindow(kCaption, hwnd, m_playerPid);
        // NoAnswer from this process stays unless the started player's window is Found; None is
        // replaced by whatever the second lookup gave.
        if (result == platform::WindowLookup::None || started == platform::WindowLookup::Found)
            result = started;
    }
    if (result == platform::WindowLookup::Found) {
        m_started = false;
        m_handle = *hwnd;
    } else if (result == platform::WindowLookup::NoAnswer) {
        // Only NoAnswer makes the link quiet; None keeps the state, so an Open may start a player.
        markUnanswered();
    }
    return result;
}

bool RearLink::send(platform::UINT msg, platform::LPARAM lParam)
{
    bool closing = false;
    {
        std::lock_guard lock(m_mutex);
        // Read under the lock because the destructor writes it from another thread.
        closing = m_stopping;
    }
    // Closing, the window waits for us: only a window we know, briefly.
    if (closing && !m_handle)
        return false;
    const unsigned timeoutMs = closing ? kClosingSendMs : kSendMs;
    platform::HWND failed = 0;
    // At most two attempts and none while quiet; the second follows only a failed send outside
    // closing, after the cache was cleared.
    for (int attempt = 0; attempt < 2 && !quiet(); ++attempt) {
        platform::HWND rear = 0;
        if (find(&rear) != platform::WindowLookup::Found || rear == failed)
            return false; // the same window again: slow, and it may still act on the first
        if (!closing)
            sendPlace(rear);
        platform::LRESULT result = 0;
        if (platform::SendMessageTimeout(rear, msg, 0, lParam, timeoutMs, &result))
            return true;
        if (closing)
            return false;
        // Gone (another player may have taken its place) or hung: look again.
        failed = rear;
        // Forces the next find() to look the window up afresh.
        m_handle = 0;
    }
    return false;
}

bool RearLink::sendText(uintptr_t kind, const std::string &text)
{
    // The limit counts the terminating NUL, which is sent along in cbData.
    if (text.size() + 1 > platform::kMaxCopyData)
        return false;
    platform::COPYDATASTRUCT cds;
    cds.dwData = kind;
    cds.cbData = static_cast<uint32_t>(text.size() + 1);
    cds.lpData = text.c_str();
    return send(platform::WM_COPYDATA, reinterpret_cast<platform::LPARAM>(&cds));
}

void RearLink::sendPlace(platform::HWND rear)
{
    // A failed send leaves m_placedTo unchanged, so the next call tries again.
    if (m_place.empty() || rear == m_placedTo)
        return;
    platform::COPYDATASTRUCT cds;
    cds.dwData = platform::RVCD_PLACE;
    cds.cbData = static_cast<uint32_t>(m_place.size() + 1);
    cds.lpData = m_place.c_str();
    platform::LRESULT ignored = 0;
    if (platform::SendMessageTimeout(rear, platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&cds),
                                     kSendMs, &ignored))
        m_placedTo = rear;
}

bool RearLink::start(const std::vector<std::string> &clip)
{
    std::vector<std::string> args{"--owner", std::to_string(::getpid())};
    args.insert(args.end(), clip.begin(), clip.end());
    pid_t pid = 0;
    // On failure nothing is recorded, so startPending() stays false and the next Open may try
    // again.
    if (!platform::StartDetached(m_program, args, {}, &pid))
        return false;
    m_playerPid = pid;
    m_started = true;
    m_startedAt = std::chrono::steady_clock::now();
    return true;
}

void RearLink::startHidden()
{
    if (m_program.empty())
        return;
    platform::HWND rear = 0;
    // Found and NoAnswer both count as a window being there.
    if (find(&rear) != platform::WindowLookup::None)
        return; // one is there already (perhaps busy)
    start({});
}

void RearLink::open(const std::string &rearPath)
{
    if (rearPath.empty()) {
        send(platform::RVM_STOP, 0);
        return;
    }
    // A clip change is worth a fresh look even at a window that was quiet.
    m_quietUntil = {};
    platform::HWND rear = 0;
    auto found = find(&rear);
    if (found == platform::WindowLookup::None && startPending()) {
        // The player we started has not published its window yet: a second
        // one would play beside it.
        const auto deadline = m_startedAt + std::chrono::milliseconds(kPublishWaitMs);
        while (found == platform::WindowLookup::None && std::chrono::steady_clock::now() < deadline) {
            {
                std::unique_lock lock(m_mutex);
                // Looks again every 50 ms; a stop request ends the wait at once and drops this
                // Open.
                if (m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stopping; }))
                    return;
            }
            found = find(&rear);
        }
    }
    if (found == platform::WindowLookup::Found) {
        sendText(platform::RVCD_OPEN, rearPath);
        return;
    }
    if (found == platform::WindowLookup::NoAnswer) {
        platform::OutputDebugString("\r\nRear window busy: clip not handed over");
        return;
    }
    // Reached only for None: no start pending, or its wait ran out without a window.
    if (!m_program.empty())
        start({rearPath});
}

void RearLink::Prepare(const std::string &rearPath)
{
    // Checked here as well, so an over-long path never takes a queue slot.
    if (rearPath.size() + 1 > platform::kMaxCopyData)
        return;
    Command command{Command::Kind::Text};
    command.textKind = platform::RVCD_PREPARE;
    command.text = rearPath;
    queue(std::move(command));
}

void RearLink::StartHidden()
{
    queue({Command::Kind::StartHidden});
}

void RearLink::Open(const std::string &rearPath)
{
    Command command{Command::Kind::Open};
    command.text = rearPath;
    queue(std::move(command));
}

void RearLink::Pause()
{
    queue({Command::Kind::Message, platform::RVM_PAUSE, 0});
}

void RearLink::Resume()
{
    queue({Command::Kind::Message, platform::RVM_PLAY, 0});
}

void RearLink::FrameStep()
{
    // The rear player steps into a pause and notes it itself.
    queue({Command::Kind::Message, platform::RVM_FRAME_STEP, 0});
}

void RearLink::Seek(int permille)
{
    queue({Command::Kind::Message, platform::RVM_SEEK, std::clamp(permille, 0, 1000)});
}

void RearLink::Sync(double seconds)
{
    // 12.3456 s becomes 12346 ms; a negative, NaN or infinite value, or one of 1e9 s or more, is
    // dropped.
    if (std::isfinite(seconds) && seconds >= 0 && seconds < 1e9)
        queue({Command::Kind::Message, platform::RVM_SYNC, static_cast<platform::LPARAM>(std::llround(seconds * 1000))});
}

void RearLink::Speed(double factor)
{
    // 1.5 becomes 150, 20 is clamped to 1600 and 0.1 to 25; NaN and infinity are dropped.
    if (std::isfinite(factor))
        queue({Command::Kind::Message, platform::RVM_SPEED,
               static_cast<platform::LPARAM>(std::llround(std::clamp(factor, 0.25, 16.0) * 100))});
}

bool RearLink::Snapshot(const std::string &path, std::function<void()> written)
{
    if (path.empty() || path.size() + 1 > platform::kMaxCopyData)
        return false;
    Command command{Command::Kind::Text};
    command.textKind = platform::RVCD_SNAPSHOT;
    command.text = path;
    command.done = std::move(written);
    queue(std::move(command));
    // True means only queued; delivery may still fail, and then written never runs.
    return true;
}

void RearLink::Hide()
{
    queue({Command::Kind::Message, platform::RVM_HIDE, 0});
}

void RearLink::Show()
{
    queue({Command::Kind::Message, platform::RVM_SHOW, 0});
}

void RearLink::Place(const platform::OwnerPlace &place)
{
    Command command{Command::Kind::Place};
    // Formatted on the calling thread; queue() may merge it into a Place already at the back.
    command.text = platform::FormatOwnerPlace(place);
    queue(std::move(command));
}
