// Whole engine runs on generated clips (frame index in every picture, a click
// every second), headless with SDL's dummy video and audio drivers.
#include "EngineTestSupport.h"
#include "engine/VideoState.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

extern char **environ;

using namespace enginetest;
using trivex::mediagen::ClipOptions;

namespace {
constexpr int kFps = 30;

ClipOptions smallClip(double seconds)
{
    ClipOptions o;
    o.width = 160;
    o.height = 90;
    o.seconds = seconds;
    o.gop = kFps; // a key frame every second
    return o;
}

size_t indexOf(const std::vector<Ev> &events, Ev e)
{
    return static_cast<size_t>(std::find(events.begin(), events.end(), e) - events.begin());
}

TEST(EngineRun, NotificationsFromStartToTheEndOfTheClip)
{
    const std::string clip = makeClip("plain.MOV", smallClip(3));
    EngineSettings s = quietSettings();
    s.framedrop = 0; // every picture shown, so every index can be checked
    engine_settings() = s;
    TestHost host(clip);
    EngineRunner run(host);
    ASSERT_TRUE(run.finish(host));

    const auto ev = host.events();
    EXPECT_EQ(host.count(Ev::MediaInfo), 1);
    EXPECT_LT(indexOf(ev, Ev::MediaInfo), indexOf(ev, Ev::Time));
    EXPECT_FLOAT_EQ(host.frameRate(), 30.0f);
    // The run ends itself at the end of the clip and says so once, last.
    EXPECT_EQ(host.count(Ev::Finished), 1);
    EXPECT_TRUE(host.ranOut());
    EXPECT_EQ(ev.back(), Ev::Finished);

    // A time report after every picture, with the second of that picture.
    const auto reports = host.reports();
    ASSERT_FALSE(reports.empty());
    for (const auto &r : reports) {
        ASSERT_GE(r.frame, 0);
        EXPECT_EQ(r.total, 3);
        EXPECT_TRUE(r.current == r.frame / kFps || r.current == (r.frame + 1) / kFps)
            << "frame " << r.frame << " reported at second " << r.current;
    }
    const auto frames = shownFrames(reports);
    EXPECT_EQ(frames.front(), 0);
    EXPECT_EQ(frames.back(), 3 * kFps - 1);
    EXPECT_EQ(firstJump(frames, 1), -1) << "a picture was skipped or repeated";
}

TEST(EngineRun, ClipsThatCannotPlayFinishOnceAndTheNextRunPlays)
{
    const std::string junk = makeClip("junk-base.MOV", smallClip(1)) + ".junk";
    {
        std::ofstream out(junk, std::ios::binary);
        for (int i = 0; i < 20000; i++)
            out.put(static_cast<char>((i * 7919) % 251));
    }
    engine_settings() = quietSettings();
    for (const std::string &path : {std::string("/nonexistent/clip.MOV"), junk}) {
        TestHost host(path);
        EngineRunner run(host);
        ASSERT_TRUE(run.finish(host, 10)) << path;
        EXPECT_EQ(host.count(Ev::Finished), 1) << path;
        EXPECT_EQ(host.endReason(), static_cast<int>(EndReason::Failed)) << path;
        EXPECT_EQ(host.count(Ev::MediaInfo), 0) << path;
        EXPECT_EQ(host.count(Ev::Time), 0) << path;
    }
    TestHost host(makeClip("after.MOV", smallClip(1)));
    EngineRunner run(host);
    ASSERT_TRUE(run.finish(host));
    EXPECT_EQ(host.count(Ev::MediaInfo), 1);
    EXPECT_GT(host.count(Ev::Time), 0);
    EXPECT_EQ(host.count(Ev::Finished), 1);
}

// A clip opened ahead: its first picture is decoded ahead (frame 0), its own
// run takes it and plays it whole from its first picture (the input was put
// back at its start, its reads keep working once the preparation is over); a
// run of another clip, or of a file that vanished meanwhile, drops it, and
// the vanished file ends its run as any file that cannot be opened.
TEST(EngineRun, APreparedClipGoesOnlyToItsOwnRun)
{
    EngineSettings s = quietSettings();
    s.framedrop = 0; // every picture shown, so a missing first one shows
    engine_settings() = s;
    const std::string other = makeClip("prepared-other.MOV", smallClip(1));
    const std::string next = makeClip("prepared-next.MOV", smallClip(2));
    auto prepare = [](const std::string &path) {
        engine_prepare_next(path);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (engine_prepared_path() != path && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return engine_prepared_path() == path;
    };

    ASSERT_TRUE(prepare(next));
    {
        TestHost host(other);
        EngineRunner run(host);
        ASSERT_TRUE(run.finish(host));
        EXPECT_TRUE(host.ranOut());
    }
    EXPECT_EQ(engine_prepared_path(), "");

    ASSERT_TRUE(prepare(next));
    {
        AVFrame *first = prepared_first_picture(next);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(trivex::mediagen::FindFrameMark(first->data[0], first->linesize[0], first->width, first->height)
                      .index,
                  0);
        av_frame_free(&first);
        EXPECT_EQ(prepared_first_picture(other), nullptr) << "only the prepared clip's picture";
    }
    {
        TestHost host(next);
        EngineRunner run(host);
        ASSERT_TRUE(run.finish(host));
        EXPECT_EQ(host.count(Ev::MediaInfo), 1);
        EXPECT_TRUE(host.ranOut());
        const auto frames = shownFrames(host.reports());
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front(), 0);
        EXPECT_EQ(frames.back(), 2 * kFps - 1);
        EXPECT_EQ(firstJump(frames, 1), -1) << "a picture was skipped or repeated";
    }
    EXPECT_EQ(engine_prepared_path(), "");

    ASSERT_TRUE(prepare(next));
    ASSERT_EQ(std::remove(next.c_str()), 0);
    {
        TestHost host(next);
        EngineRunner run(host);
        ASSERT_TRUE(run.finish(host, 10));
        EXPECT_EQ(host.count(Ev::MediaInfo), 0);
        EXPECT_EQ(host.count(Ev::Time), 0);
        EXPECT_EQ(host.count(Ev::Finished), 1);
    }
    EXPECT_EQ(engine_prepared_path(), "");
    engine_drop_prepared();
}

TEST(EngineRun, StopWhileTheClipIsStillOpening)
{
    engine_settings() = quietSettings();
    // A clip that arrives through a pipe whose writer stalls after the first
    // bytes: opening blocks until the run is stopped.
    const std::string clip = makeClip("fifo-src.MOV", smallClip(1));
    const std::string fifo = clip + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> stopped{false}, wrote{false};
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        std::ifstream in(clip, std::ios::binary);
        char buf[64];
        in.read(buf, sizeof buf);
        if (fd >= 0 && write(fd, buf, sizeof buf) > 0)
            wrote = true;
        while (!stopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd >= 0)
            close(fd);
    });
    {
        TestHost host(fifo);
        EngineRunner run(host);
        for (int i = 0; i < 500 && !wrote; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        engine_stop();
        stopped = true;
        ASSERT_TRUE(run.finish(host, 10));
        EXPECT_EQ(host.count(Ev::Finished), 1);
        EXPECT_EQ(host.endReason(), static_cast<int>(EndReason::Stopped)) << "a stop, not a failed open";
        EXPECT_EQ(host.count(Ev::Time), 0);
    }
    writer.join();

    // Stops at various moments of the start-up of an ordinary clip, and
    // while it plays: once engine_stop returns, the run reports no more time.
    const std::string plain = makeClip("stop-early.MOV", smallClip(3));
    for (int delayMs : {0, 1, 5, 20, 80, 400}) {
        TestHost host(plain);
        EngineRunner run(host);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        engine_stop();
        const size_t reportsAtStop = host.reportCount();
        ASSERT_TRUE(run.finish(host, 10)) << delayMs;
        EXPECT_EQ(host.count(Ev::Finished), 1) << delayMs;
        EXPECT_EQ(host.endReason(), static_cast<int>(EndReason::Stopped)) << delayMs;
        EXPECT_EQ(host.reportCount(), reportsAtStop) << "time reported after the stop, " << delayMs << " ms";
    }

    // A stop between the start and the run's first step ends that run.
    TestHost early(plain);
    const uint64_t runId = engine_reserve_run();
    engine_stop();
    std::thread engine([&] { engine_run(&early, runId); });
    engine.join();
    EXPECT_EQ(early.count(Ev::Time), 0);
    EXPECT_EQ(early.count(Ev::Finished), 1);
    EXPECT_EQ(early.endReason(), static_cast<int>(EndReason::Stopped));

    // ... and a stop of an earlier run leaves the next one playing.
    TestHost next(plain);
    EngineRunner run(next);
    EXPECT_TRUE(next.waitFrame(5));
    engine_stop();
    ASSERT_TRUE(run.finish(next, 10));
}

// A stream read through a pipe has no known length: the total is reported
// as 0 (not a wrapped "unknown" value), and the clip plays to its end.
TEST(EngineRun, ClipOfUnknownLengthReportsTotalZeroAndPlaysToItsEnd)
{
    ClipOptions o = smallClip(2);
    o.container = "ts";
    const std::string clip = makeClip("unknown-length.ts", o);
    const std::string fifo = clip + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        std::ifstream in(clip, std::ios::binary);
        char buf[4096];
        while (fd >= 0 && in.read(buf, sizeof buf).gcount() > 0)
            if (write(fd, buf, static_cast<size_t>(in.gcount())) < 0)
                break;
        if (fd >= 0)
            close(fd);
    });
    EngineSettings s = quietSettings();
    s.framedrop = 0;
    engine_settings() = s;
    TestHost host(fifo);
    EngineRunner run(host);
    const bool finished = run.finish(host);
    writer.join();
    ASSERT_TRUE(finished);
    const auto reports = host.reports();
    ASSERT_FALSE(reports.empty());
    for (const auto &r : reports)
        EXPECT_EQ(r.total, 0);
    EXPECT_GE(shownFrames(reports).back(), 2 * kFps - 3);
    EXPECT_TRUE(host.ranOut());
}

// Halves the length a MOV file states (movie, track and media headers),
// leaving its samples: a header that understates the clip.
void understateLength(const std::string &path)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto be = [&](size_t at, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++)
            v = v << 8 | d[at + i];
        return v;
    };
    auto put = [&](size_t at, int bytes, uint64_t v) {
        for (int i = bytes - 1; i >= 0; i--, v >>= 8)
            d[at + i] = static_cast<unsigned char>(v);
    };
    int patched = 0;
    std::function<void(size_t, size_t)> walk = [&](size_t at, size_t end) {
        while (at + 8 <= end) {
            const size_t size = be(at, 4);
            const std::string type(d.begin() + at + 4, d.begin() + at + 8);
            if (size < 8 || at + size > end)
                return;
            if (type == "moov" || type == "trak" || type == "mdia") {
                walk(at + 8, at + size);
            } else if (type == "mvhd" || type == "mdhd" || type == "tkhd") {
                // version, flags, two times, then the time scale (mvhd,
                // mdhd) or the track id and a reserved word (tkhd).
                const bool v1 = d[at + 8] == 1;
                const size_t field = at + 12 + (v1 ? 16 : 8) + (type == "tkhd" ? 8 : 4);
                const int bytes = v1 ? 8 : 4;
                put(field, bytes, be(field, bytes) / 2);
                patched++;
            }
            at += size;
        }
    };
    walk(0, d.size());
    ASSERT_GE(patched, 3);
    f.clear();
    f.seekp(0);
    f.write(reinterpret_cast<const char *>(d.data()), static_cast<std::streamsize>(d.size()));
}

// A picture past the length the header states ends the run there, as when
// the clip ran out (a length of 0, unknown, never does: see above).
TEST(EngineRun, APicturePastTheStatedLengthEndsTheRun)
{
    const std::string clip = makeClip("understated.MOV", smallClip(4));
    understateLength(clip);
    EngineSettings s = quietSettings();
    s.framedrop = 0;
    engine_settings() = s;
    TestHost host(clip);
    EngineRunner run(host);
    ASSERT_TRUE(run.finish(host));
    EXPECT_TRUE(host.ranOut());
    const auto reports = host.reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().total, 2);
    EXPECT_EQ(reports.back().current, 3);
    EXPECT_EQ(shownFrames(reports).back(), 3 * kFps) << "the first picture of second 3 is the last";
}

TEST(EngineRun, PauseHoldsPictureAndAudioClockStepShowsTheNextPicture)
{
    EngineSettings s = quietSettings();
    s.framedrop = 0;
    engine_settings() = s;
    TestHost host(makeClip("pause.MOV", smallClip(6)));
    EngineRunner run(host);
    ASSERT_TRUE(host.waitFrame(20));

    engine_toggle_pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int held = host.lastFrame();
    const size_t reportsAtPause = host.reportCount();
    const double audioAtPause = engine_stats().audioClock;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(engine_stats().paused);
    EXPECT_EQ(host.lastFrame(), held);
    EXPECT_EQ(host.reportCount(), reportsAtPause) << "no pictures while paused";
    EXPECT_NEAR(engine_stats().audioClock, audioAtPause, 0.03);

    for (int stepNo = 1; stepNo <= 2; stepNo++) {
        engine_step_frame();
        ASSERT_TRUE(host.waitFrame(held + stepNo, 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(host.lastFrame(), held + stepNo) << "a step shows exactly the next picture";
        EXPECT_TRUE(engine_stats().paused) << "and stays paused";
    }

    engine_toggle_pause();
    ASSERT_TRUE(host.waitFrame(held + 8, 5));
    const double audioAfter = engine_stats().audioClock;
    EXPECT_GT(audioAfter, audioAtPause);
    EXPECT_LT(audioAfter - audioAtPause, 0.6) << "resume continues where it paused";
    const auto frames = shownFrames(host.reports());
    EXPECT_EQ(firstJump(frames, 1), -1) << "resume continues without a jump";

    // Pause pushed twice resumes.
    engine_toggle_pause();
    engine_toggle_pause();
    const int before = host.lastFrame();
    ASSERT_TRUE(host.waitFrame(before + 5, 5));
    EXPECT_FALSE(engine_stats().paused);
    engine_stop();
    ASSERT_TRUE(run.finish(host));
}

TEST(EngineRun, SeekPermilleLandsOnTheKeyFrameAtOrBeforeTheTarget)
{
    // Key frames every 30 pictures: 500 of a 4 s clip (2.0 s) lands on
    // picture 60, 0 on picture 0 and 1000 on the last key frame, 90.
    // On a loaded machine a report can now and then miss a picture, and a
    // forced refresh while the seek is under way shows the one before again:
    // a jump is more than one picture back or a few ahead.
    const auto seekJump = [](const std::vector<int> &frames, size_t start) {
        for (size_t i = std::max<size_t>(start, 1); i < frames.size(); i++)
            if (frames[i] < frames[i - 1] - 1 || frames[i] > frames[i - 1] + 3)
                return static_cast<int>(i);
        return -1;
    };
    EngineSettings s = quietSettings();
    s.framedrop = 0;
    engine_settings() = s;
    TestHost host(makeClip("seek.MOV", smallClip(4)));
    EngineRunner run(host);
    struct Step
    {
        int permille, landsOn;
    } steps[] = {{500, 60}, {0, 0}, {1000, 90}};
    ASSERT_TRUE(host.waitFrame(10));
    for (const auto &step : steps) {
        const size_t from = shownFrames(host.reports()).size();
        engine_seek_permille(step.permille);
        int jump = -1;
        for (int i = 0; i < 500 && jump < 0; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            jump = seekJump(shownFrames(host.reports()), from);
        }
        ASSERT_GE(jump, 0) << "no picture from the new place for " << step.permille;
        ASSERT_TRUE(host.waitFrame(step.landsOn + 5, 5) || step.landsOn + 5 >= 4 * kFps);
        const auto frames = shownFrames(host.reports());
        EXPECT_EQ(frames[jump], step.landsOn) << "seek to " << step.permille;
        EXPECT_EQ(seekJump(frames, jump + 1), -1) << "a picture from before the seek came after it";
    }
    ASSERT_TRUE(run.finish(host));
    EXPECT_EQ(shownFrames(host.reports()).back(), 4 * kFps - 1);
    EXPECT_EQ(host.count(Ev::Finished), 1);
}

// A snapshot is the picture on screen at the clip's own size, whatever size
// it is drawn at; also after the paused picture was drawn again at a new size
// (the redraw reuses the picture the snapshot already holds).
TEST(EngineRun, SnapshotIsTheShownPictureAtSourceSizeAlsoAfterARedraw)
{
    EngineSettings s = quietSettings();
    s.framedrop = 0;
    s.windowWidth = 96;
    s.windowHeight = 54;
    engine_settings() = s;
    TestHost host(makeClip("snapshot.MOV", smallClip(4)));
    host.readFrames = false;
    EngineRunner run(host);
    ASSERT_TRUE(host.waitFor([&] { return engine_stats().picturesShown >= 10; }));
    const auto snapshotFrame = [](int *w, int *h) {
        std::vector<uint8_t> bgr;
        if (!engine_snapshot(w, h, &bgr))
            return -2;
        return trivex::mediagen::ReadFrameIndexRgb(bgr.data(), *w * 3, *w, *h, 3,
                                                   trivex::mediagen::PixelOrder::Bgr, true);
    };
    engine_toggle_pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long shown = std::lround(engine_stats().lastShownSeconds * kFps);
    int w = 0, h = 0;
    const int paused = snapshotFrame(&w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 90);
    EXPECT_EQ(paused, shown) << "the picture on screen";

    const int64_t drawn = engine_stats().picturesShown;
    engine_fit_view(20000); // twice the picture's size: redrawn while paused
    ASSERT_TRUE(host.waitFor([&] { return engine_stats().displayWidth == 320; }, 5));
    ASSERT_TRUE(host.waitFor([&] { return engine_stats().picturesShown > drawn; }, 5)) << "not redrawn";
    EXPECT_EQ(snapshotFrame(&w, &h), paused);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 90);

    engine_toggle_pause();
    ASSERT_TRUE(host.waitFor([&] { return engine_stats().picturesShown > drawn + 10; }, 5));
    EXPECT_GT(snapshotFrame(&w, &h), paused);
    EXPECT_EQ(w, 160);
    engine_stop();
    ASSERT_TRUE(run.finish(host));
}

// SIGINT and SIGTERM end the process with exit code 123, whether or not a
// clip plays (SDL's own handlers would only end the clip). The test runs
// itself as a child that plays, and signals it.
struct SignalCase
{
    const char *name;
    int signal;
    bool playing; // else the signal comes after the run has ended
};

class EngineSignals : public ::testing::TestWithParam<SignalCase>
{
};

TEST_P(EngineSignals, EndTheProcessWithCode123)
{
    const SignalCase &c = GetParam();
    if (const char *marker = std::getenv("TRIVEX_SIGNAL_CHILD_MARKER")) {
        EngineSettings s = quietSettings();
        s.loop = c.playing ? 0 : 1;
        engine_settings() = s;
        TestHost host(std::getenv("TRIVEX_SIGNAL_CHILD_CLIP"));
        EngineRunner run(host);
        if (c.playing)
            ASSERT_TRUE(host.waitFrame(3, 90));
        else
            ASSERT_TRUE(run.finish(host));
        std::ofstream(marker) << "ready";
        std::this_thread::sleep_for(std::chrono::seconds(60));
        FAIL() << "not ended by the signal";
    }
    const std::string clip = makeClip(std::string("signal-") + c.name + ".MOV", smallClip(1));
    const std::string marker = clip + ".ready";
    const std::string filter = std::string("--gtest_filter=") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                               "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "TSAN_OPTIONS=", 13) != 0)
            env.emplace_back(*e);
    // Ended by the signal in the middle of a run, the child leaves its
    // threads unjoined on purpose.
    const char *tsan = std::getenv("TSAN_OPTIONS");
    env.push_back(std::string("TSAN_OPTIONS=") + (tsan ? tsan : "") + ":report_thread_leaks=0");
    env.push_back("TRIVEX_SIGNAL_CHILD_MARKER=" + marker);
    env.push_back("TRIVEX_SIGNAL_CHILD_CLIP=" + clip);
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char *argv[] = {self.data(), const_cast<char *>(filter.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    bool ready = false;
    for (int i = 0; i < 2400 && !ready; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ready = access(marker.c_str(), F_OK) == 0;
    }
    EXPECT_TRUE(ready) << "the child never played";
    kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 123);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineSignals,
                         ::testing::Values(SignalCase{"term_while_playing", SIGTERM, true},
                                           SignalCase{"int_while_playing", SIGINT, true},
                                           SignalCase{"term_after_a_run", SIGTERM, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct AudioCase
{
    const char *name;
    int channels, rate; // of the clip
    int deviceMaxChannels, deviceRate;
    int wantChannels, wantRate; // device as opened
};

class EngineAudio : public ::testing::TestWithParam<AudioCase>
{
};

TEST_P(EngineAudio, DeviceFormatDiffersFromTheClip)
{
    const AudioCase &c = GetParam();
    ClipOptions o = smallClip(3);
    o.channels = c.channels;
    o.sampleRate = c.rate;
    EngineSettings s = quietSettings();
    s.audioDeviceMaxChannels = c.deviceMaxChannels;
    s.audioDeviceRate = c.deviceRate;
    engine_settings() = s;
    TestHost host(makeClip(std::string(c.name) + ".MOV", o));
    EngineRunner run(host);
    ASSERT_TRUE(run.finish(host));
    const EngineStats st = host.statsAtStop();
    EXPECT_EQ(st.audioDeviceChannels, c.wantChannels);
    EXPECT_EQ(st.audioDeviceRate, c.wantRate);
    // The clock counts decoded time, not device samples.
    EXPECT_NEAR(st.audioDecodedSeconds, 3.0, 0.1);
    // Sound and picture stay together, unless the machine is too slow to
    // decode in time (then pictures are dropped to catch up).
    if (st.earlyDrops + st.lateDrops == 0) {
        EXPECT_NEAR(st.audioClock, st.videoClock, 0.1);
        EXPECT_GE(shownFrames(host.reports()).back(), 3 * kFps - 3);
    }
}

// Volume and mute scale what reaches the device: the mean magnitude of the
// written samples follows the cubic curve, mute writes silence.
TEST(EngineRun, VolumeAndMuteScaleTheSoundWritten)
{
    const std::string clip = makeClip("volume.MOV", smallClip(2));
    engine_settings() = quietSettings();
    struct Case
    {
        int percent;
        bool muted;
        double share; // of full volume
    };
    double full = 0;
    for (const Case c : {Case{100, false, 1.0}, Case{50, false, 0.125}, Case{80, true, 0.0}}) {
        engine_set_volume(c.percent, c.muted);
        TestHost host(clip);
        EngineRunner run(host);
        ASSERT_TRUE(run.finish(host));
        const double level = host.statsAtStop().audioOutputMeanAbs;
        if (c.percent == 100)
            full = level;
        ASSERT_GT(full, 0) << "the clip's sound reached the device";
        EXPECT_NEAR(level / full, c.share, 0.02) << c.percent << "% muted=" << c.muted;
    }
    engine_set_volume(100, false);
}

// Playback speed: the clip plays its length over the speed in wall time; up
// to 2x its tone keeps its pitch (sign changes of what reached the device
// against the generated frequency), faster no clip sound is written at all.
// One case starts at 1x and speeds up on the way, without a restart.
TEST(EngineRun, SpeedScalesTheClockKeepsThePitchAndSilencesAbove2x)
{
    constexpr double kTone = 1000;
    struct Case
    {
        double speed;
        double seconds;    // clip length
        double minWall, maxWall;
        bool sound;        // clip sound reaches the device
        double switchAfter; // > 0: played at 1x that long first
    } const cases[] = {
        {2.0, 10, 3.5, 7.0, true, 0},
        {0.25, 1, 2.5, 6.0, true, 0}, // two chained halvings of the tempo
        {8.0, 10, 0.8, 6.0, false, 0.5}, // 1x would take 10 s
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << "x");
        ClipOptions o = smallClip(c.seconds);
        o.toneHz = kTone;
        o.channels = 1;
        const std::string clip = makeClip("tone-" + std::to_string(c.speed) + ".MOV", o);
        EngineSettings s = quietSettings();
        engine_settings() = s;
        engine_set_speed(c.switchAfter > 0 ? 1.0 : c.speed);
        TestHost host(clip);
        host.readFrames = c.switchAfter > 0;
        EngineRunner run(host);
        double soundBeforeSwitch = 0;
        if (c.switchAfter > 0) {
            for (int i = 0; i < 2000 && host.reportCount() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_GT(host.reportCount(), 0u);
            std::this_thread::sleep_for(std::chrono::duration<double>(c.switchAfter));
            engine_set_speed(c.speed);
            // Let the callback in progress finish before reading the count.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            soundBeforeSwitch = engine_stats().audioClipSecondsWritten;
        }
        ASSERT_TRUE(run.finish(host));
        engine_set_speed(1.0);
        // From the first picture to the last: opening the clip is no part of it.
        const auto reports = host.reports();
        ASSERT_FALSE(reports.empty());
        const double wall = std::chrono::duration<double>(reports.back().when - reports.front().when).count();
        EXPECT_GT(wall, c.minWall);
        EXPECT_LT(wall, c.maxWall);
        EXPECT_TRUE(host.ranOut());
        const EngineStats st = host.statsAtStop();
        if (c.sound) {
            ASSERT_GT(st.audioClipSecondsWritten, 0.5);
            const double heard = st.audioClipZeroCrossings / 2.0 / st.audioClipSecondsWritten;
            EXPECT_NEAR(heard, kTone, kTone * 0.05) << "the pitch changed with the speed";
            std::printf("%gx: %.2f s of wall time, tone heard at %.1f Hz\n", c.speed, wall, heard);
        } else {
            EXPECT_EQ(st.audioClipSecondsWritten, soundBeforeSwitch) << "sound was written above 2x";
            std::printf("%gx: %.2f s of wall time, %.2f s of sound before the switch, none after\n", c.speed, wall,
                        soundBeforeSwitch);
        }
        if (c.switchAfter > 0) {
            // Sped up in place: the pictures went on from where they were.
            const auto frames = shownFrames(host.reports());
            ASSERT_GT(frames.size(), 2u);
            EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end())) << "the clip started over";
            EXPECT_GT(frames.back(), static_cast<int>(c.seconds * kFps) - 10);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineAudio,
                         ::testing::Values(AudioCase{"downmix", 6, 48000, 2, 0, 2, 48000},
                                           AudioCase{"resample", 2, 48000, 0, 44100, 2, 44100}),
                         [](const auto &info) { return std::string(info.param.name); });

// A machine without a sound card: the sound library's own dozen error lines
// stay off stderr, one line says the clip plays silent, and it does play.
TEST(EngineRun, NoSoundDeviceSaysSoOnceAndPlaysSilent)
{
#ifdef __SANITIZE_THREAD__
    // SDL's ALSA back end hands device names to its hot-plug thread under
    // its own spin locks, which ThreadSanitizer cannot see; silencing SDL
    // would also hide the locks that order our threads. The message and the
    // silent playing are checked by the other trees.
    GTEST_SKIP() << "SDL's ALSA back end under ThreadSanitizer";
#endif
    const std::string clip = makeClip("no-device.MOV", smallClip(1));
    const std::string dir = clip.substr(0, clip.rfind('/'));
    const std::string emptyConfig = dir + "/no-cards.conf";
    std::ofstream(emptyConfig).close();
    const char *driver = getenv("SDL_AUDIODRIVER");
    const std::string savedDriver = driver ? driver : "";
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CONFIG_PATH", emptyConfig.c_str(), 1);
    const std::string errPath = dir + "/no-device.err";
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(err, 0);
    dup2(err, STDERR_FILENO);
    close(err);
    engine_settings() = quietSettings();
    bool finished = false, silent = false;
    int reachedEnd = 0;
    for (int run = 0; run < 2; ++run) { // a second clip says nothing more
        TestHost host(clip);
        EngineRunner runner(host);
        finished = runner.finish(host);
        silent = engine_without_sound();
        reachedEnd += host.ranOut() ? 1 : 0;
    }
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    unsetenv("ALSA_CONFIG_PATH");
    if (savedDriver.empty())
        unsetenv("SDL_AUDIODRIVER");
    else
        setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(silent);
    EXPECT_EQ(reachedEnd, 2);
    std::ifstream in(errPath);
    std::string line;
    int said = 0;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.find("ALSA lib"), std::string::npos) << line;
        said += line.rfind("No sound device", 0) == 0;
    }
    EXPECT_EQ(said, 1);
}

TEST(EngineRun, AudioOnlyClipShowsTheSpectrumAndReportsTime)
{
    ClipOptions o = smallClip(3);
    o.video = false;
    engine_settings() = quietSettings();
    TestHost host(makeClip("audio-only.MOV", o));
    host.readFrames = false;
    EngineRunner run(host);
    ASSERT_TRUE(run.finish(host));
    const EngineStats st = host.statsAtStop();
    EXPECT_EQ(st.showMode, 2);
    EXPECT_GT(st.visualisationsDrawn, 20);
    int last = 0;
    std::set<int> seconds;
    for (const auto &r : host.reports()) {
        EXPECT_GE(r.current, last);
        last = r.current;
        seconds.insert(r.current);
    }
    EXPECT_TRUE(seconds.count(0) && seconds.count(1) && seconds.count(2)) << "reported every second";
    EXPECT_LE(last, 3);
    EXPECT_TRUE(host.ranOut());
    EXPECT_EQ(host.count(Ev::Finished), 1);
}

// With -autoexit the demux thread closes the audio stream at the end while
// the engine thread may still draw the spectrum with it.
TEST(EngineRun, AudioOnlyClipWithAutoexitEndsWhileTheSpectrumDraws)
{
    ClipOptions o = smallClip(1);
    o.video = false;
    const std::string clip = makeClip("audio-only-autoexit.MOV", o);
    EngineSettings s = quietSettings();
    s.autoexit = true;
    s.rdftSpeed = 1;
    engine_settings() = s;
    for (int i = 0; i < 3; i++) {
        TestHost host(clip);
        host.readFrames = false;
        EngineRunner run(host);
        ASSERT_TRUE(run.finish(host));
        EXPECT_EQ(host.count(Ev::Finished), 1);
        EXPECT_GT(host.statsAtStop().visualisationsDrawn + static_cast<int64_t>(host.reportCount()), 0);
    }
}

struct DamagedCase
{
    const char *name;
    std::function<void(ClipOptions &)> damage;
    int minLastFrame, maxLastFrame;
};

class EngineDamaged : public ::testing::TestWithParam<DamagedCase>
{
};

TEST_P(EngineDamaged, PlaysWhatItCanAndEnds)
{
    const DamagedCase &c = GetParam();
    ClipOptions o = smallClip(3);
    c.damage(o);
    EngineSettings s = quietSettings();
    s.framedrop = 0; // what can be decoded is shown, however slow the machine
    engine_settings() = s;
    TestHost host(makeClip(std::string(c.name) + ".MOV", o));
    EngineRunner run(host);
    ASSERT_TRUE(run.finish(host));
    EXPECT_EQ(host.count(Ev::Finished), 1);
    int last = -1;
    for (const auto &r : host.reports())
        last = std::max(last, r.frame);
    EXPECT_GE(last, c.minLastFrame);
    EXPECT_LE(last, c.maxLastFrame);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineDamaged,
                         ::testing::Values(
                             // Pictures after the change are read at their new size.
                             DamagedCase{"size_change",
                                         [](ClipOptions &o) {
                                             o.sizeChangeFrame = 45;
                                             o.changedWidth = 240;
                                             o.changedHeight = 136;
                                         },
                                         85, 89},
                             DamagedCase{"truncated", [](ClipOptions &o) { o.truncateAt = 0.6; }, 20, 85},
                             DamagedCase{"garbage", [](ClipOptions &o) { o.garbageBytes = 3000; }, 60, 89},
                             DamagedCase{"undecodable_audio", [](ClipOptions &o) { o.badAudio = true; }, 85,
                                         89}),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
