// rear_bench TAILCAM [SECONDS] [FPS]: plays a generated rear clip in tailcam,
// driven as the main program drives it, and reads the shown frame from the
// screen (the clip's frame marks) to measure how the rear picture follows:
// open, drift against the wall clock while playing, pause, seek, frame step.
#include "platform/Messages.h"
#include "platform/RearProtocol.h"
#include "platform/WindowLink.h"
#include "Stats.h"
#include "sample-drive/MediaGen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace platform;
namespace mg = trivex::mediagen;

namespace {

// Grabs a fixed 480x270 region of the whole screen (window 0), converts it to packed RGB and
// searches it for the generator's frame mark. It returns the mark's index only when the mark says
// Rear, so a blank, front or unreadable picture all read as -1.
int shownFrame()
{
    const QImage img =
        QGuiApplication::primaryScreen()->grabWindow(0, 309, 113, 480, 270).toImage().convertToFormat(
            QImage::Format_RGB888);
    const mg::FrameMark m = mg::FindFrameMarkRgb(img.constBits(), img.bytesPerLine(), img.width(), img.height(), 3,
                                                 mg::PixelOrder::Rgb, false);
    return m.camera == mg::Camera::Rear ? m.index : -1;
}

// Keeps the event loop running for ms milliseconds while tailcam plays on. The 2 ms sleep keeps
// the loop from busy-spinning between event passes.
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// Milliseconds until cond() holds (polled), or -1 after limitMs.
double waitMs(const std::function<bool()> &cond, int limitMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        if (cond())
            return t.nsecsElapsed() / 1e6;
        // Events are processed between polls so window messages can still be delivered while
        // waiting.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return -1;
}

// Returns the frame where the picture came to rest: the same non-negative frame must be read on
// five polls in a row. For example, reads 12,12,12,12,12 step same through 0,1,2,3,4 and return
// 12. It gives -1 if the picture never holds still within waitMs's 5 s limit.
int settled()
{
    // last starts at -2 so the first read never counts as a repeat. A -1 read (no rear mark)
    // resets the count through f >= 0.
    int last = -2, same = 0;
    waitMs([&] {
        const int f = shownFrame();
        same = (f == last && f >= 0) ? same + 1 : 0;
        last = f;
        return same >= 4;
    });
    return same >= 4 ? last : -1;
}


void row(const char *what, const Stats &s, const char *unit)
{
    std::printf("%-34s n=%-4zu median %8.2f  max %8.2f %s\n", what, s.v.size(), s.median(), s.max(), unit);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Only TAILCAM is required; SECONDS defaults to 60 and FPS to 30, and atoi turns non-numeric
    // text into 0.
    if (argc < 2) {
        std::fprintf(stderr, "usage: rear_bench TAILCAM [SECONDS] [FPS]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int fps = argc > 3 ? std::atoi(argv[3]) : 30;
    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8()); // our own fake main only
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    mg::ClipOptions o;
    o.camera = mg::Camera::Rear;
    o.width = 640;
    o.height = 360;
    o.fpsNum = fps;
    o.seconds = seconds;
    // The clip lives in the temporary folder and is deleted with it when QTemporaryDir goes out of
    // scope at the end of main.
    const std::string clip = dir.filePath(QStringLiteral("REC_00001R.MOV")).toStdString();
    if (!mg::WriteClip(clip, o))
        return 1;
    // Total frame count: 60 s at 30 fps gives 1800, indices 0..1799. It is used to skip readings
    // at the clip's end and to cap seek targets.
    const int frames = seconds * fps;

    HWND main = RegisterWindow([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    PublishWindow(main, "Trivex Orla Mk7 ");
    QProcess tailcam;
    tailcam.setProcessChannelMode(QProcess::ForwardedChannels);
    tailcam.start(QString::fromLocal8Bit(argv[1]), {});
    HWND rear = 0;
    // Waits up to 15 s for the player's "Rear Video" window; without it no command can be sent, so
    // the run ends with 1.
    if (waitMs([&] { return LookupWindow("Rear Video", &rear) == WindowLookup::Found; }, 15000) < 0)
        return 1;
    // Every later command goes through here with wParam 0 and a 10 s timeout, and its result is
    // discarded.
    auto send = [&](UINT msg, LPARAM l = 0) {
        LRESULT r = 0;
        SendMessageTimeout(rear, msg, 0, l, 10000, &r);
    };

    // Open (hidden window, shown by its watchdog) to the first picture.
    COPYDATASTRUCT cds;
    cds.dwData = RVCD_OPEN;
    // cbData counts the terminating NUL, so the receiver gets the path as a complete C string.
    cds.cbData = uint32_t(clip.size() + 1);
    cds.lpData = clip.c_str();
    // The clock starts before the open message is sent, so openMs includes the message's own
    // delivery.
    QElapsedTimer openClock;
    openClock.start();
    LRESULT ignored = 0;
    SendMessageTimeout(rear, WM_COPYDATA, 0, LPARAM(&cds), 10000, &ignored);
    const double openMs = waitMs([] { return shownFrame() >= 0; }, 10000);
    const int atShow = shownFrame();
    // Frames shown minus frames the wall clock predicts since the open. Frame 5 shown 0.5 s after
    // opening at 30 fps gives 5 - 15 = -10.
    const double lagAtShow = atShow - openClock.nsecsElapsed() / 1e9 * fps;

    // Playing: the shown frame against the wall clock, 4 times a second.
    Stats drift;
    std::vector<double> firstTen, lastTen;
    QElapsedTimer clock;
    clock.start();
    const int f0 = shownFrame();
    // Plays for SECONDS minus 15, but at least 5 s; a 60 s clip plays for 45 s.
    const int playMs = std::max(5, seconds - 15) * 1000;
    while (clock.elapsed() < playMs) {
        pump(250);
        // Expected frame is the starting frame plus elapsed time times fps: f0 = 10 after 2.5 s at
        // 30 fps expects 85.
        const double expect = f0 + clock.nsecsElapsed() / 1e9 * fps;
        const int f = shownFrame();
        // Skips readings with no rear mark and the last frame, which stays on screen while the
        // clock keeps running.
        if (f < 0 || f >= frames - 1)
            continue;
        const double d = f - expect;
        drift.add(d);
        (clock.elapsed() < 10000 ? firstTen : lastTen).push_back(d);
        // lastTen keeps only the newest 40 readings, about the last 10 s at four per second.
        // firstTen holds every reading from the first 10 s.
        if (lastTen.size() > 40)
            lastTen.erase(lastTen.begin());
    }
    auto mean = [](const std::vector<double> &v) {
        double s = 0;
        for (double x : v)
            s += x;
        return v.empty() ? NAN : s / v.size();
    };

    // Pause while playing, seeks and steps while paused, seeks while playing.
    std::mt19937 rng(7);
    Stats pauseMs, pauseOver, seekMs, seekErr, stepMs, stepErr, playSeekMs;
    // Seeks to per-mille 0 before the loop, the same scale the loop's seeks use.
    send(RVM_SEEK, 0);
    for (int i = 0; i < 10; ++i) {
        send(RVM_PLAY);
        // Plays for a random 700 to 1199 ms so each pause lands at a different point. The fixed
        // seed 7 repeats the same sequence on every run.
        pump(700 + int(rng() % 500));
        const int before = shownFrame();
        QElapsedTimer t;
        t.start();
        send(RVM_PAUSE);
        const int held = settled();
        pauseMs.add(t.nsecsElapsed() / 1e6);
        if (before >= 0 && held >= 0)
            pauseOver.add(held - before);

        const int perMille = int(rng() % 1001);
        // Converts per-mille to a floored frame, capped at the last one. At 60 s and 30 fps, 500
        // gives 900, while 1000 gives 1800 and is capped to 1799. The 1e-6 keeps a product like
        // 899.9999999 from flooring one frame low.
        const int target = std::min(frames - 1, int(std::floor(seconds * fps * (perMille / 1000.0) + 1e-6)));
        t.restart();
        send(RVM_SEEK, perMille);
        // A frame within one of the target counts as reached; -1 is recorded if that never happens
        // within 5 s.
        const double ms = waitMs([&] { return std::abs(shownFrame() - target) <= 1; });
        seekMs.add(ms); // -1: never shown
        const int s = settled();
        if (s >= 0)
            seekErr.add(s - target);

        t.restart();
        send(RVM_FRAME_STEP);
        const double sms = waitMs([&] { return shownFrame() == s + 1; });
        stepMs.add(sms);
        const int after = settled();
        if (after >= 0 && s >= 0)
            stepErr.add(after - (s + 1));
    }
    for (int i = 0; i < 10; ++i) {
        send(RVM_PLAY);
        pump(500);
        // Seeks while playing target only the first 80% of the clip. Any frame from the target to
        // half a second past it counts as reached, target..target+15 at 30 fps, since playback
        // keeps moving.
        const int perMille = int(rng() % 800);
        const int target = int(seconds * fps * (perMille / 1000.0));
        send(RVM_SEEK, perMille);
        playSeekMs.add(waitMs([&] {
            const int f = shownFrame();
            return f >= target && f <= target + fps / 2;
        }));
    }

    // Does the clip advance while the window is hidden? Open hidden, show
    // by message after a while, and read where it stands.
    send(RVM_HIDE);
    QElapsedTimer hiddenClock;
    hiddenClock.start();
    // Reopens the same clip with the same cds; clip and cds are both still alive here.
    SendMessageTimeout(rear, WM_COPYDATA, 0, LPARAM(&cds), 10000, &ignored);
    pump(800);
    send(RVM_SHOW);
    waitMs([] { return shownFrame() >= 0; });
    // Frames shown minus frames predicted since the hidden open. Near zero means the clip kept
    // advancing while hidden; about -24 at 30 fps means it waited out the 0.8 s.
    const double hiddenLag = shownFrame() - hiddenClock.nsecsElapsed() / 1e9 * fps;

    std::printf("rear clip %dx%d %d fps, %d s; tailcam driven by a fake main window\n", o.width, o.height, fps,
                seconds);
    std::printf("%-34s %8.1f ms (hidden window, shown by its watchdog)\n", "open to first picture", openMs);
    std::printf("%-34s %8.1f frames (picture at show minus wall clock since open)\n", "position at first picture",
                lagAtShow);
    std::printf("%-34s %8.1f frames (opened hidden, shown after 0.8 s)\n", "position after hidden start",
                hiddenLag);
    // drift keeps its sign for the mean-drift line, while this row reports distance from the clock
    // either way.
    Stats absDrift;
    for (double d : drift.v)
        absDrift.add(std::fabs(d));
    row("playing: |shown - wall clock|", absDrift, "frames");
    std::printf("%-34s first 10 s %.2f, last 10 s %.2f frames\n", "playing: mean drift", mean(firstTen),
                mean(lastTen));
    row("pause: send to still picture", pauseMs, "ms");
    row("pause: frames shown after send", pauseOver, "frames");
    row("paused seek: send to target shown", seekMs, "ms");
    row("paused seek: settled - target", seekErr, "frames");
    row("frame step: send to next frame", stepMs, "ms");
    row("frame step: settled - expected", stepErr, "frames");
    row("playing seek: send to target", playSeekMs, "ms");

    // Asks tailcam to close and gives it up to 10 s to exit before the fake main window is
    // removed.
    send(WM_CLOSE);
    tailcam.waitForFinished(10000);
    UnregisterWindow(main);
    return 0;
}
