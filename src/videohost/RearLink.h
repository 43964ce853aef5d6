// The main program's side of the rear player ("Rear Video", the tailcam
// program): which clip it gets, starting it, mirroring pause, resume,
// frame step, seek, snapshot and stop to it, and telling it the front
// picture's time so that it keeps in step (Sync).
//
// Threads: the public calls come from the user-interface thread of the main
// window (the video host's thread) and only queue a command; they never wait
// on the rear player. The link's own thread (started by the constructor,
// joined by the destructor) delivers the commands in the order they were
// queued: it looks the rear window up once and keeps its handle, bounds each
// lookup (2 s at most per candidate) and each send (kSendMs), and starts the
// player when there is no rear window. A rear window that exists but does not
// answer counts as busy: no second player is started, and it is left alone
// for kQuietMs (commands meanwhile are dropped, an Open looks again), so a
// hung player costs one bounded wait every few seconds, on the link's thread.
// Only a rear window that is gone counts as missing.
//
// Which rear window: the one published by the player this link started (it
// gets "--owner PID" with this process's id), or one published by this
// process itself; never another viewer's "Rear Video" of the same user.
//
// Locks: m_mutex guards m_queue, m_inFlight, m_stopping and m_drainUntil. The fields below
// "link thread only" are touched by the link's thread alone.
#pragma once

#include "platform/Messages.h"
#include "platform/RearPlace.h"
#include "platform/RearProtocol.h"
#include "platform/WindowLink.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The clip the main window plays and the rear clip that goes with it.
struct ClipPair
{
    std::string front; // what the engine plays
    std::string rear;  // empty when the recording has no rear clip
};

// The clip list's pairing (library::PairForPlaying): a front clip plays with
// its rear twin (else its interior twin) when that file exists, in its own
// folder or a sibling camera folder; choosing the rear clip plays its front
// twin in the main window. A clip without twins plays alone.
ClipPair PairClip(const std::string &path);

class RearLink
{
public:
    static constexpr const char *kCaption = platform::kRearWindowCaption;
    static constexpr unsigned kSendMs = 2000;   // one message
    static constexpr int kPublishWaitMs = 5000; // a started player publishing its window
    static constexpr int kQuietMs = 3000;       // a rear window that did not answer is left alone
    static constexpr size_t kMaxQueued = 64;    // beyond this, new commands are dropped
    static constexpr int kDrainMs = 500;        // closing: what is queued may still go this long
    static constexpr unsigned kClosingSendMs = 100; // closing: one message to a known window

    // `program`: the rear player to start (absolute path); empty starts none.
    explicit RearLink(std::string program);
    // Delivers what is still queued for up to kDrainMs (messages only, to a
    // window already known, kClosingSendMs each: no lookup, no player
    // started), drops the rest, and waits for the command in flight (one
    // bounded send).
    ~RearLink();
    RearLink(const RearLink &) = delete;
    RearLink &operator=(const RearLink &) = delete;

    // The rear player of this installation: $TRIVEX_TAILCAM when set (an
    // absolute path of an executable, anything else means none: tests point
    // it at a double), else "tailcam" beside this program, else in PATH.
    static std::string DefaultProgram();
    const std::string &Program() const { return m_program; }

    // Starts the player hidden, without a clip, unless a rear window is there.
    void StartHidden();
    // Gives the rear window its clip (RVCD_OPEN), or starts the player with
    // it when there is no rear window; an empty path stops the rear clip.
    void Open(const std::string &rearPath);
    // The rear clip the next Open will name (RVCD_PREPARE): a rear window
    // already there reads it ahead; "" drops what it prepared. Not delivered
    // when no rear window is there (nothing is started for it).
    void Prepare(const std::string &rearPath);
    void Pause();
    void Resume();
    // One frame forward, into a pause.
    void FrameStep();
    void Seek(int permille); // clamped to 0..1000
    // The front picture's time (the running clock while playing): the rear
    // window moves to it when out of step (RVM_SYNC, milliseconds).
    void Sync(double seconds);
    // The playback speed (a factor, 0.25 to 16): the rear clip plays at it
    // (RVM_SPEED, hundredths), this clip and the next ones.
    void Speed(double factor);
    // Asks the rear player to save its picture at `path`. False when nothing
    // was queued (an empty or over-long path). `written` runs on the link's
    // thread once the player has handled the request (it writes the file
    // while it does), never when the request was not delivered.
    bool Snapshot(const std::string &path, std::function<void()> written = {});
    void Hide();
    // Shows the rear window again, also after the user closed it.
    void Show();
    // Where the main window and its front picture are now; the rear window
    // places itself by it (RVCD_PLACE). Only the latest place is kept, and it
    // goes again to every rear window found later (a player started anew).
    void Place(const platform::OwnerPlace &place);

    // True when every queued command has been delivered or dropped.
    bool Idle() const;

private:
    struct Command
    {
        enum class Kind { StartHidden, Open, Message, Text, Place };
        Command(Kind k, platform::UINT m = 0, platform::LPARAM l = 0) : kind(k), msg(m), lParam(l) {}
        Kind kind;
        platform::UINT msg = 0;
        platform::LPARAM lParam = 0;
        uintptr_t textKind = 0;
        std::string text;
        std::function<void()> done; // after a delivered Text
    };

    void queue(Command command);
    void run();
    void deliver(Command &command);
    // Link thread only, below.
    platform::WindowLookup find(platform::HWND *hwnd);
    bool quiet() const;
    void markUnanswered();
    bool send(platform::UINT msg, platform::LPARAM lParam);
    bool sendText(uintptr_t kind, const std::string &text);
    void startHidden();
    void open(const std::string &rearPath);
    bool startPending() const;
    bool start(const std::vector<std::string> &args);
    void sendPlace(platform::HWND rear);

    const std::string m_program;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Command> m_queue; // m_mutex
    bool m_inFlight = false;     // m_mutex
    bool m_stopping = false;     // m_mutex
    std::chrono::steady_clock::time_point m_drainUntil{}; // m_mutex

    // Link thread only.
    platform::HWND m_handle = 0; // the rear window found last; 0 to look again
    std::chrono::steady_clock::time_point m_quietUntil{};
    // When we last started the player; until it publishes its window (or the
    // wait runs out) we wait for it rather than start another.
    std::chrono::steady_clock::time_point m_startedAt{};
    bool m_started = false;
    pid_t m_playerPid = 0;       // the player we started last
    std::string m_place;         // the latest place (RVCD_PLACE text); empty: none yet
    platform::HWND m_placedTo = 0; // the window that has it

    std::thread m_thread; // last: starts once everything above exists
};
