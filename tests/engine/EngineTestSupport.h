// A recording host for engine runs, clip making and small waiting helpers.
#pragma once

#include "engine/Engine.h"
#include "sample-drive/MediaGen.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

enum class Ev { MediaInfo, Time, Finished };

struct TimeReport
{
    int total = 0;
    int current = 0;
    int frame = -1; // frame index read from the shown picture, -1 unknown
    std::chrono::steady_clock::time_point when;
};

// Plays the part of the video host and the main window: confirms playing on
// the first time report (so the size query reads the decoder), and reads the
// frame index of every shown picture from a snapshot.
class TestHost : public EngineHost
{
public:
    explicit TestHost(std::string path, unsigned long window = 0) : m_path(std::move(path)), m_window(window)
    {
    }

    std::string EngineClipPath() const override { return m_path; }
    unsigned long EngineVideoWindow() const override { return m_window; }
    PlayState PlayStatus() const override { return m_status; }
    void SetPlayStatus(PlayState status) override { m_status = status; }
    void OnEngineMediaInfo(float frameRate) override;
    void OnEngineTime(int total, int current, int width, int height) override;
    void OnEngineFinished(EndReason reason) override;
    void OnEngineMessage(const std::string &text) override;

    // Waits until pred (called under the host's lock) holds; false on timeout.
    bool waitFor(const std::function<bool()> &pred, double seconds = 20);
    bool waitFinished(double seconds = 30);
    bool waitFrame(int frame, double seconds = 20); // a shown picture >= frame

    std::vector<Ev> events() const;
    std::vector<TimeReport> reports() const;
    std::vector<std::string> messages() const;
    int count(Ev e) const;
    int lastFrame() const;
    size_t reportCount() const;
    float frameRate() const { return m_frameRate; }
    // Why the run ended; -1 before it did.
    int endReason() const { return m_endReason; }
    bool ranOut() const { return m_endReason == static_cast<int>(EndReason::ReachedEnd); }
    // The run's figures as it ended (engine_final_stats).
    EngineStats statsAtStop() const;

    bool readFrames = true; // snapshot every shown picture

private:
    void record(Ev e);

    std::string m_path;
    unsigned long m_window;
    std::atomic<PlayState> m_status{PlayState::Idle};
    std::atomic<int> m_endReason{-1};
    std::atomic<float> m_frameRate{-1};
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Ev> m_events;
    std::vector<TimeReport> m_reports;
    std::vector<std::string> m_messages;
    EngineStats m_statsAtStop;
    std::vector<uint8_t> m_snap;
};

// One engine run on its own thread; the destructor stops and joins it.
class EngineRunner
{
public:
    explicit EngineRunner(TestHost &host);
    ~EngineRunner();
    EngineRunner(const EngineRunner &) = delete;
    EngineRunner &operator=(const EngineRunner &) = delete;
    // Waits for the end of the run; false on timeout (the run is then stopped).
    bool finish(TestHost &host, double seconds = 30);

private:
    std::thread m_thread;
};

// Settings for tests: the defaults without the status line.
EngineSettings quietSettings();

// Writes a clip into this process's scratch folder; fails the test on error.
std::string makeClip(const std::string &name, const trivex::mediagen::ClipOptions &options);

// Index of the first picture that does not follow its predecessor, from
// position start on; -1 when none.
int firstJump(const std::vector<int> &frames, size_t start);
// Frame indices of the shown pictures, a picture shown again counted once.
std::vector<int> shownFrames(const std::vector<TimeReport> &reports);

} // namespace enginetest
