// The main program's side of the rear player ("Rear Video", the tailcam
// program): which clip it gets, starting it, mirroring pause, resume,
// frame step, seek, snapshot and stop to it, and telling it the front
// picture's time so that it keeps in step (Sync).
//
// Threads: everything here runs on the user-interface thread of the main
// window (the video host's thread); nothing is sent from an engine thread.
// The rear window is looked up afresh before every message, each lookup (2 s
// at most per candidate) and each send bounded in time; a rear window that exists but does not answer
// counts as busy (the message is skipped, no second player is started), only
// one that is gone counts as missing.
#pragma once

#include "platform/Messages.h"
#include "platform/WindowLink.h"

#include <chrono>
#include <string>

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
    static constexpr const char *kCaption = "Rear Video";
    static constexpr unsigned kSendMs = 2000;   // one message
    static constexpr int kPublishWaitMs = 5000; // a started player publishing its window

    // `program`: the rear player to start (absolute path); empty starts none.
    explicit RearLink(std::string program);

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
    void Pause();
    void Resume();
    // One frame forward; `playing`: the main clip was playing until now.
    void FrameStep(bool playing = false);
    void Seek(int permille); // clamped to 0..1000
    // The front picture's time (the running clock while playing): the rear
    // window moves to it when out of step (RVM_SYNC, milliseconds).
    void Sync(double seconds);
    // Asks the rear player to save its picture; true when the request was
    // delivered (the player writes the file while it handles it).
    bool Snapshot(const std::string &path);
    void Hide();

private:
    platform::WindowLookup find(platform::HWND *hwnd);
    bool send(platform::UINT msg, platform::LPARAM lParam);
    bool sendText(uintptr_t kind, const std::string &text);
    bool startPending() const;

    std::string m_program;
    // When we last started the player; until it publishes its window (or the
    // wait runs out) we wait for it rather than start another.
    std::chrono::steady_clock::time_point m_startedAt{};
    bool m_started = false;
};
