// Whole engine runs on generated clips (frame index in every picture, a click
// every second), headless with SDL's dummy video and audio drivers.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <set>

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
    // End of the clip: input ended, then reached end, stop, finished.
    EXPECT_EQ(host.count(Ev::ReachedEnd), 1);
    EXPECT_EQ(host.count(Ev::Stop), 1);
    EXPECT_EQ(host.count(Ev::Finished), 1);
    EXPECT_LT(indexOf(ev, Ev::InputEnded), indexOf(ev, Ev::ReachedEnd));
    EXPECT_EQ(indexOf(ev, Ev::ReachedEnd) + 1, indexOf(ev, Ev::Stop));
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
        EXPECT_EQ(host.count(Ev::Time), 0);
    }
    writer.join();

    // Stops at various moments of the start-up of an ordinary clip.
    const std::string plain = makeClip("stop-early.MOV", smallClip(2));
    for (int delayMs : {0, 1, 5, 20, 80}) {
        TestHost host(plain);
        EngineRunner run(host);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        engine_stop();
        ASSERT_TRUE(run.finish(host, 10)) << delayMs;
        EXPECT_EQ(host.count(Ev::Finished), 1) << delayMs;
    }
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
            jump = firstJump(shownFrames(host.reports()), from);
        }
        ASSERT_GE(jump, 0) << "no picture from the new place for " << step.permille;
        ASSERT_TRUE(host.waitFrame(step.landsOn + 5, 5) || step.landsOn + 5 >= 4 * kFps);
        const auto frames = shownFrames(host.reports());
        EXPECT_EQ(frames[jump], step.landsOn) << "seek to " << step.permille;
        EXPECT_EQ(firstJump(frames, jump + 1), -1) << "a picture from before the seek came after it";
    }
    ASSERT_TRUE(run.finish(host));
    EXPECT_EQ(shownFrames(host.reports()).back(), 4 * kFps - 1);
    EXPECT_EQ(host.count(Ev::Finished), 1);
}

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

INSTANTIATE_TEST_SUITE_P(Engine, EngineAudio,
                         ::testing::Values(AudioCase{"downmix", 6, 48000, 2, 0, 2, 48000},
                                           AudioCase{"resample", 2, 48000, 0, 44100, 2, 44100}),
                         [](const auto &info) { return std::string(info.param.name); });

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
    EXPECT_EQ(host.count(Ev::ReachedEnd), 1);
    EXPECT_EQ(host.count(Ev::Finished), 1);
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
