// engine_bench CLIP SECONDS [SEEKS]: plays CLIP (SECONDS long) in a 960 x 540 window of its own and
// prints "name value" lines: time to the first picture, seek latencies, drops,
// the A/V offset at every shown picture and peak resident memory.
#include "engine/Engine.h"
#include "sample-drive/MediaGen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// Converts a steady-clock duration to milliseconds as a double, so sub-millisecond parts survive
// into the printed figures.
double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Declared ahead of BenchHost because OnEngineTime samples it; the definition follows the class.
std::vector<std::pair<std::string, double>> threadCpu();

// The engine's host for the run: its callbacks fill the fields below under m_mutex and wake
// m_cond, and main blocks in waitFor on predicates over those same fields. After engine.join(),
// main reads them without the lock.
class BenchHost : public EngineHost
{
public:
    explicit BenchHost(std::string path) : m_path(std::move(path)) {}
    std::string EngineClipPath() const override { return m_path; }
    unsigned long EngineVideoWindow() const override { return 0; }
    PlayState PlayStatus() const override { return m_status; }
    void SetPlayStatus(PlayState s) override { m_status = s; }
    void OnEngineMediaInfo(float) override {}
    // Called once per shown picture; m_pictures counts these calls. Thread CPU is sampled before
    // the lock is taken, so the /proc reads never hold up main's waits.
    void OnEngineTime(int, int currentSecond, int, int) override
    {
        const EngineStats st = engine_stats();
        // Once a second, while the run's threads are alive: they are gone
        // by the time the run says it finished.
        if (currentSecond != m_cpuSecond) {
            m_cpuSecond = currentSecond;
            m_threadCpu = threadCpu();
        }
        std::lock_guard lock(m_mutex);
        // Only the first call stamps the time; main's first wait ends on it, and first_picture_ms
        // is measured from it.
        if (!m_firstPicture)
            m_firstPicture = Clock::now();
        if (m_status == PlayState::Idle)
            m_status = PlayState::Playing;
        // Either clock may be NaN, for example before audio starts; such pictures add no offset.
        // The value is in seconds, positive when the audio clock is ahead.
        if (!std::isnan(st.audioClock) && !std::isnan(st.videoClock))
            m_offsets.push_back(st.audioClock - st.videoClock);
        // Every 30th picture: check that the picture shown is the one the
        // video clock claims (frame index drawn in the picture).
        if (++m_pictures % 30 == 0) {
            // Width and height are read again at each check, and the buffer is resized to w * h *
            // 3 bytes for a tightly packed BGR snapshot.
            int w, h;
            engine_video_size(&w, &h);
            m_snap.resize(static_cast<size_t>(w) * h * 3);
            if (engine_snapshot_bgr(m_snap.data(), m_snap.size())) {
                const int index = trivex::mediagen::ReadFrameIndexRgb(
                    m_snap.data(), w * 3, w, h, 3, trivex::mediagen::PixelOrder::Bgr, true);
                // The drawn index is read at 30 frames per second. For example, index 90 is 3.0 s,
                // so with videoClock 2.98 the error is +0.02 s. A negative index means no mark was
                // read, and the picture is skipped.
                if (index >= 0)
                    m_indexError.push_back(index / 30.0 - st.videoClock);
            }
        }
        // The seek loop in main polls this value through waitFor to see where the picture landed.
        m_lastVideoClock = st.videoClock;
        m_cond.notify_all();
    }
    void OnEngineFinished(EndReason) override
    {
        // Final stats are taken outside the lock; main reads m_atStop only after the join.
        m_atStop = engine_final_stats();
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_cond.notify_all();
    }

    // The predicate runs with m_mutex held. The result is false when the timeout passes with the
    // predicate still false, which the seek loop uses to drop that seek.
    template <typename P> bool waitFor(P pred, double seconds)
    {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::duration<double>(seconds), pred);
    }

    std::string m_path;
    std::atomic<PlayState> m_status{PlayState::Idle};
    // Starts at -1 so that the first time callback always takes a thread CPU sample.
    int m_cpuSecond = -1;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::optional<Clock::time_point> m_firstPicture;
    std::vector<double> m_offsets, m_indexError;
    std::vector<uint8_t> m_snap;
    int m_pictures = 0;
    double m_lastVideoClock = 0;
    bool m_finished = false;
    EngineStats m_atStop;
    // Replaced about once a second, so after the run it holds the last sample taken while the
    // threads were alive.
    std::vector<std::pair<std::string, double>> m_threadCpu;
};

// Nearest rank over indices 0..n-1. For example, with 5 values and p 0.99, 3.96 + 0.5 gives index
// 4; with 4 values and p 0.5, index 2 is the upper middle. An empty input gives NaN, which prints
// as "nan".
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// CPU seconds of this process's threads by name, summed over threads of one
// name: where the time goes, without a profiler. Threads that ended are not
// counted (the run's own threads are read before they end).
std::vector<std::pair<std::string, double>> threadCpu()
{
    std::vector<std::pair<std::string, double>> out;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The thread name in stat can hold spaces or ')', so the name ends at the last ')'.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        // Skipping ") " makes the first token field 3; fields 14 and 15 are user and system time
        // in clock ticks, turned into seconds by dividing by the tick rate.
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; i++) {
            if (i == 14)
                utime = std::atof(field.c_str());
            if (i == 15)
                stime = std::atof(field.c_str());
        }
        // Threads sharing a name are summed into one entry, and the list is sorted with the
        // largest first.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto &p) { return p.first == name; });
        if (it == out.end())
            out.emplace_back(name, (utime + stime) / tick);
        else
            it->second += (utime + stime) / tick;
    }
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return out;
}

// VmHWM is the peak resident size in kB. atol skips the spaces and stops at " kB", and -1 means
// the line was not found.
long peakRssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: engine_bench CLIP SECONDS [SEEKS]\n");
        return 1;
    }
    const double clipSeconds = std::atof(argv[2]);
    const int seeks = argc > 3 ? std::atoi(argv[3]) : 0;
    EngineSettings &s = engine_settings();
    s.showStatus = false;
    s.windowWidth = 960;
    s.windowHeight = 540;
    BenchHost host(argv[1]);
    const auto start = Clock::now();
    // The run is reserved on this thread, inside the capture, before the engine thread starts.
    std::thread engine([&host, run = engine_reserve_run()] { engine_run(&host, run); });
    host.waitFor([&] { return host.m_firstPicture.has_value() || host.m_finished; }, 10);

    std::vector<double> seekMs;
    const int targets[] = {500, 200, 800, 100, 600, 300, 900};
    for (int i = 0; i < seeks; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // The seven targets jump back and forth across the clip and repeat after seven seeks. For
        // example, 500 per mille of a 60 s clip is a 30 s target.
        const int permille = targets[i % std::size(targets)];
        const double target = permille / 1000.0 * clipSeconds;
        const auto t0 = Clock::now();
        engine_seek_permille(permille);
        // The first picture at the new place: within the key-frame interval
        // (1 s) before the target.
        if (host.waitFor([&] { return std::fabs(host.m_lastVideoClock - target) < 1.05; }, 5))
            seekMs.push_back(ms(Clock::now() - t0));
    }
    // Up to 600 s for the clip to end. The join comes before any field is read without the lock.
    host.waitFor([&] { return host.m_finished; }, 600);
    engine.join();

    std::printf("renderer %s\n", host.m_atStop.renderer.c_str());
    std::printf("software_path %d\n", host.m_atStop.softwarePath ? 1 : 0);
    if (host.m_firstPicture)
        std::printf("first_picture_ms %.1f\n", ms(*host.m_firstPicture - start));
    if (!seekMs.empty())
        std::printf("seek_ms_median %.1f\nseek_ms_max %.1f\n", percentile(seekMs, 0.5),
                    *std::max_element(seekMs.begin(), seekMs.end()));
    std::printf("pictures %d\n", host.m_pictures);
    std::printf("early_drops %d\nlate_drops %d\n", host.m_atStop.earlyDrops, host.m_atStop.lateDrops);
    std::vector<double> absOff;
    for (double o : host.m_offsets)
        absOff.push_back(std::fabs(o) * 1000);
    std::printf("av_offset_ms_median %.1f\nav_offset_ms_p99 %.1f\n", percentile(absOff, 0.5),
                percentile(absOff, 0.99));
    std::vector<double> absIdx;
    for (double e : host.m_indexError)
        absIdx.push_back(std::fabs(e) * 1000);
    // When no snapshot could be checked, the maximum prints as nan with 0 checked.
    std::printf("picture_vs_clock_ms_max %.1f (%zu checked)\n",
                absIdx.empty() ? NAN : *std::max_element(absIdx.begin(), absIdx.end()), absIdx.size());
    std::printf("peak_rss_kb %ld\n", peakRssKb());
    for (const auto &[name, seconds] : host.m_threadCpu)
        std::printf("thread_cpu_s %-16s %.2f\n", name.c_str(), seconds);
    return 0;
}
