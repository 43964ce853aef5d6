// Engine entry, lifecycle, event loop and the host-facing control calls.
//
// Threads: engine_run and the event loop run on the engine thread (the
// caller of engine_run); the engine_* control calls come from any thread,
// usually the host's user-interface thread, and only push SDL events or read
// atomics under g_runLock, which guards g_curState and g_eventsLive. The
// snapshot reference is guarded by g_snapLock, the report in progress by
// g_reportLock; the lock order is written in VideoState.h. A surface kept
// between runs (g_surfaceKept, g_keptWindow, and g_video while kept) is
// guarded by g_keptLock: the run that parks it, the run that takes it up and
// engine_release_surface (any thread) each hold that lock while they touch it.
// A run ends itself (end_run, from the engine or the demux thread) through
// the atomic g_endReason; the figures it ended with are kept under
// g_finalStatsLock.
#include "engine/VideoState.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/time.h>
}

#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

EngineHost *g_host = nullptr;
std::atomic<int> g_quit{0};
std::atomic<int64_t> g_audioCallbackTime{0};
std::atomic<int> g_clipDuration{0};
uint32_t g_eventBase = 0;
std::mutex g_sdlSetupLock;

namespace {
// Guards the current state pointer and whether SDL's event queue is alive, so
// that calls from the host's thread never push into a queue SDL is tearing
// down and never read a state that is being freed.
std::mutex g_runLock;
VideoState *g_curState = nullptr;
bool g_eventsLive = false;
std::atomic<int> g_seekTarget{0};

std::mutex g_keptLock;
bool g_surfaceKept = false;     // under g_keptLock
unsigned long g_keptWindow = 0; // the host window the kept surface lives in; under g_keptLock

// Destroys the kept surface and what SDL set up for it. g_keptLock held.
void dropKeptSurfaceLocked()
{
    if (!g_surfaceKept)
        return;
    g_surfaceKept = false;
    g_keptWindow = 0;
    audio_close_device();
    // SDL's global state (its hints among it) is shared with a run that may
    // be setting up on the engine thread meanwhile.
    std::lock_guard sdlLock(g_sdlSetupLock);
    video_close_output();
    SDL_Quit();
}

// Runs are numbered when reserved; a stop ends every run up to the one
// reserved last, so a stop that comes before its run has begun still ends it.
std::atomic<uint64_t> g_runsReserved{0};
std::atomic<uint64_t> g_stoppedUpTo{0};
std::atomic<uint64_t> g_currentRun{0};
// How the current run ended itself (end_run); -1 while it has not.
std::atomic<int> g_endReason{-1};

// The figures of the last run as it ended (engine_final_stats).
std::mutex g_finalStatsLock;
EngineStats g_finalStats; // under g_finalStatsLock

// A time report in progress on the engine thread (g_reporting, guarded by
// g_reportLock): engine_stop waits for it, so that once engine_stop returns
// no report of the stopped run begins. (A condition rather than a timed
// mutex: ThreadSanitizer does not see timed locking.)
std::mutex g_reportLock;
std::condition_variable g_reportDone;
bool g_reporting = false;
thread_local bool t_inReport = false;
constexpr auto kReportWait = std::chrono::milliseconds(500);

void exitOnSignal(int)
{
    _exit(123);
}

// SIGINT and SIGTERM end the process, whether or not a clip plays; SDL's
// own handlers (which only end the clip) are kept out by a hint. A program
// that set its own disposition keeps it.
void installExitHandlers()
{
    for (const int sig : {SIGINT, SIGTERM}) {
        struct sigaction old
        {
        };
        if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
            struct sigaction sa
            {
            };
            sa.sa_handler = exitOnSignal;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, nullptr);
        }
    }
}

// The live figures of a run's state (engine_stats); the state stays
// allocated while this runs.
EngineStats statsOf(VideoState *is);

// Snapshot: a reference to the last shown picture (full size), converted
// only when asked for.
std::mutex g_snapLock;
AVFrame *g_snapFrame = nullptr;
int g_snapWidth = 1920, g_snapHeight = 1080;

EngineSettings &settingsStorage()
{
    static EngineSettings s;
    return s;
}

void registerEvents()
{
    static std::once_flag once;
    std::call_once(once, [] { g_eventBase = SDL_RegisterEvents(EVENT_COUNT); });
}

bool pushLocked(SDL_Event *ev)
{
    return g_eventsLive && SDL_PushEvent(ev) > 0;
}

void pushKey(SDL_Keycode key)
{
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = key;
    std::lock_guard lock(g_runLock);
    pushLocked(&ev);
}
} // namespace

EngineSettings &engine_settings()
{
    return settingsStorage();
}

void EngineHost::OnEngineMessage(const std::string &text)
{
    std::cerr << text << std::endl;
}

void engine_message(const std::string &text)
{
    if (g_host)
        g_host->OnEngineMessage(text);
    else
        std::cerr << text << std::endl;
}

namespace {
bool stopAsked()
{
    return g_quit || g_stoppedUpTo.load() >= g_currentRun.load();
}
} // namespace

bool run_stop_requested()
{
    return stopAsked() || g_endReason.load() >= 0;
}

void end_run(EndReason reason)
{
    if (stopAsked())
        return;
    int none = -1;
    if (g_endReason.compare_exchange_strong(none, static_cast<int>(reason)))
        seam_trace("end_run");
}

void report_time(int totalSeconds, int currentSecond, int width, int height)
{
    {
        std::lock_guard lock(g_reportLock);
        if (!g_host || run_stop_requested())
            return;
        g_reporting = true;
    }
    t_inReport = true;
    g_host->OnEngineTime(totalSeconds, currentSecond, width, height);
    t_inReport = false;
    {
        std::lock_guard lock(g_reportLock);
        g_reporting = false;
    }
    g_reportDone.notify_all();
    // A picture past the length the container states (a header that
    // understates the clip): the clip counts as run out there, as when its
    // last picture was shown. A length of 0 is unknown and never runs out.
    if (totalSeconds > 0 && currentSecond > totalSeconds)
        end_run(EndReason::ReachedEnd);
}

bool push_engine_event(EngineEvent e, VideoState *is, int data1, int data2)
{
    SDL_Event ev{};
    ev.type = engine_event(e);
    ev.user.data1 = is;
    ev.user.code = data1;
    ev.user.data2 = reinterpret_cast<void *>(static_cast<intptr_t>(data2));
    std::lock_guard lock(g_runLock);
    return pushLocked(&ev);
}

void debug_trace(const char *fmt, ...)
{
    static const bool enabled = std::getenv("TRIVEX_ENGINE_TRACE") != nullptr;
    if (!enabled)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

void seam_trace(const char *step)
{
    debug_trace("seam: %s at %.1f ms", step, now_seconds() * 1000);
}

void startup_trace(const VideoState *is, const char *step)
{
    seam_trace(step);
    debug_trace("start-up: %s at %.1f ms", step, (now_seconds() - is->openedAt) * 1000);
}

void snapshot_size(int *width, int *height)
{
    std::lock_guard lock(g_snapLock);
    *width = g_snapWidth;
    *height = g_snapHeight;
}

void snapshot_reset()
{
    std::lock_guard lock(g_snapLock);
    av_frame_free(&g_snapFrame);
}

void snapshot_take(const AVFrame *frame)
{
    // A picture drawn again (a forced refresh) gave its reference to the
    // snapshot when it was first shown: the snapshot already holds it.
    if (frame && !frame->buf[0])
        return;
    std::lock_guard lock(g_snapLock);
    if (!g_snapFrame)
        g_snapFrame = av_frame_alloc();
    else
        av_frame_unref(g_snapFrame);
    if (g_snapFrame && frame && av_frame_ref(g_snapFrame, frame) < 0)
        av_frame_unref(g_snapFrame);
}

void engine_shutdown(VideoState *is)
{
    g_quit = 1;
    {
        std::lock_guard lock(g_runLock);
        if (g_curState == is)
            g_curState = nullptr;
    }
    const bool stats = is ? is->opt.showStatus : false;
    const bool ranOut = g_endReason.load() == static_cast<int>(EndReason::ReachedEnd);
    {
        EngineStats final = is ? statsOf(is) : EngineStats{};
        final.running = false;
        std::lock_guard lock(g_finalStatsLock);
        g_finalStats = std::move(final);
    }
    // A run that ran out in a host that plays on shows the prepared next
    // clip's first picture when its own last picture's time is over: the
    // next display tick, whatever the host's handling of the end and the
    // next run's start take. A host that plays another clip draws over it.
    auto hostStopped = [] { return g_stoppedUpTo.load() >= g_currentRun.load(); };
    double nextPictureDue = 0;
    if (is && ranOut && !hostStopped() && g_host && g_host->KeepSurfaceAtEnd() && is->lastShownAt > 0 &&
        is->opt.startTime == INT64_MIN) {
        const double speed = std::max(playback_speed(), 0.25);
        nextPictureDue = is->lastShownAt + std::clamp(double(is->frameLastDuration), 0.0, 0.25) / speed;
    }
    if (is)
        stream_close(is); // frees is
    seam_trace("streams closed");
    if (nextPictureDue > 0 && g_video.renderer) {
        if (AVFrame *next = prepared_first_picture(std::string())) {
            const double wait = nextPictureDue - now_seconds();
            if (wait > 0)
                av_usleep(static_cast<unsigned>(wait * 1e6));
            if (!hostStopped()) {
                video_show_picture_ahead(next);
                seam_trace("next clip's picture shown");
            }
            av_frame_free(&next);
        }
    }
    avformat_network_deinit();
    if (stats) {
        std::printf("\n");
        std::fflush(stdout);
    }
    // The clip ran out and the host plays on into the same window: the
    // surface, with the last picture on it, waits for the next run.
    const bool keep = ranOut && g_host && g_host->KeepSurfaceAtEnd() &&
                      g_video.window && g_video.childWindow;
    const unsigned long hostWindow = keep ? g_host->EngineVideoWindow() : 0;
    if (!keep)
        video_close_output();
    {
        std::lock_guard lock(g_runLock);
        g_eventsLive = false;
    }
    if (keep && hostWindow) {
        // What this run left in the queue points at its state, which goes now.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        video_park_output();
        {
            std::lock_guard kept(g_keptLock);
            g_surfaceKept = true;
            g_keptWindow = hostWindow;
        }
        // SDL_Quit would free this thread's share of SDL's thread-local
        // data; the thread ends without it.
        SDL_TLSCleanup();
    } else {
        if (keep)
            video_close_output();
        audio_close_device();
        SDL_Quit();
    }
    av_log(nullptr, AV_LOG_QUIET, "%s", "");
}

void engine_release_surface()
{
    std::lock_guard kept(g_keptLock);
    dropKeptSurfaceLocked();
}

bool engine_surface_kept()
{
    std::lock_guard kept(g_keptLock);
    return g_surfaceKept;
}

namespace {
void seekRelative(VideoState *is, double incr)
{
    if (!is->opened.load())
        return;
    AVFormatContext *ic = is->ic;
    if (is->opt.seekByBytes == 1) {
        int64_t pos = -1;
        if (pos < 0 && is->videoStream >= 0)
            pos = is->videoCurrentPos;
        if (pos < 0 && is->audioStream >= 0)
            pos = is->audioPktPos;
        if (pos < 0)
            pos = is->readPos;
        if (ic->bit_rate)
            incr *= ic->bit_rate / 8.0;
        else
            incr *= 180000.0;
        pos += static_cast<int64_t>(incr);
        stream_seek(is, pos, static_cast<int64_t>(incr), true);
    } else {
        double pos = get_master_clock(is) + incr;
        if (std::isnan(pos))
            return;
        if (ic->start_time != AV_NOPTS_VALUE && pos < ic->start_time / static_cast<double>(AV_TIME_BASE))
            pos = ic->start_time / static_cast<double>(AV_TIME_BASE);
        stream_seek(is, static_cast<int64_t>(pos * AV_TIME_BASE), static_cast<int64_t>(incr * AV_TIME_BASE),
                    false);
    }
}

void seekToX(VideoState *is, double x)
{
    if (!is->opened.load() || is->width <= 0)
        return;
    AVFormatContext *ic = is->ic;
    if (is->opt.seekByBytes == 1 || ic->duration <= 0) {
        int64_t size = is->fileSize;
        stream_seek(is, static_cast<int64_t>(size * x / is->width), 0, true);
    } else {
        const int tns = duration_seconds(ic->duration);
        const int thh = tns / 3600, tmm = (tns % 3600) / 60, tss = tns % 60;
        const double frac = x / is->width;
        const int ns = static_cast<int>(frac * tns);
        const int hh = ns / 3600, mm = (ns % 3600) / 60, ss = ns % 60;
        std::fprintf(stderr, "Seek to %2.0f%% (%2d:%02d:%02d) of total duration (%2d:%02d:%02d)       \n",
                     frac * 100, hh, mm, ss, thh, tmm, tss);
        int64_t ts = static_cast<int64_t>(frac * ic->duration);
        if (ic->start_time != AV_NOPTS_VALUE)
            ts += ic->start_time;
        stream_seek(is, ts, 0, false);
    }
}

void seekPermille(VideoState *is)
{
    if (!is->opened.load())
        return;
    AVFormatContext *ic = is->ic;
    const int target = g_seekTarget;
    if (is->opt.seekByBytes != 1 && ic->duration > 0) {
        int64_t ts = static_cast<int64_t>(ic->duration * (target / 1000.0));
        if (ic->start_time != AV_NOPTS_VALUE)
            ts += ic->start_time;
        is->forceRefresh = 1;
        stream_seek(is, ts, 0, false);
    } else {
        stream_seek(is, is->fileSize * target / 1000, 0, true);
    }
}

void handleKey(VideoState *is, SDL_Keycode key)
{
    if (is->opt.exitOnKeyDown) {
        g_quit = 1;
        return;
    }
    switch (key) {
    case SDLK_ESCAPE:
    case SDLK_q:
        g_quit = 1;
        break;
    case SDLK_f:
        toggle_full_screen(is);
        is->forceRefresh = 1;
        break;
    case SDLK_p:
    case SDLK_SPACE:
        toggle_pause(is);
        break;
    case SDLK_s:
        step_to_next_frame(is);
        break;
    case SDLK_a:
        stream_cycle_channel(is, AVMEDIA_TYPE_AUDIO);
        break;
    case SDLK_v:
        stream_cycle_channel(is, AVMEDIA_TYPE_VIDEO);
        break;
    case SDLK_t:
        stream_cycle_channel(is, AVMEDIA_TYPE_SUBTITLE);
        break;
    case SDLK_w:
        set_show_mode_and_clear(is, SHOW_MODE_VIDEO);
        is->forceRefresh = 1;
        break;
    case SDLK_e:
        set_show_mode_and_clear(is, SHOW_MODE_WAVES);
        is->forceRefresh = 1;
        break;
    case SDLK_r:
        set_show_mode_and_clear(is, SHOW_MODE_RDFT);
        is->forceRefresh = 1;
        break;
    case SDLK_y:
        is->planeView = 1;
        break;
    case SDLK_LEFT:
        seekRelative(is, -10.0);
        break;
    case SDLK_RIGHT:
        seekRelative(is, 10.0);
        break;
    case SDLK_UP:
        seekRelative(is, 60.0);
        break;
    case SDLK_DOWN:
        seekRelative(is, -60.0);
        break;
    case SDLK_PAGEUP:
        seekRelative(is, 600.0);
        break;
    case SDLK_PAGEDOWN:
        seekRelative(is, -600.0);
        break;
    default:
        break;
    }
}

void eventLoop(VideoState *is)
{
    SDL_Event ev;
    while (!run_stop_requested()) {
        if (is->abortRequest)
            break;
        if (!SDL_WaitEventTimeout(&ev, 50))
            continue;
        if (ev.type == SDL_KEYDOWN) {
            handleKey(is, ev.key.keysym.sym);
        } else if (ev.type == SDL_QUIT) {
            g_quit = 1;
        } else if (ev.type == SDL_MOUSEBUTTONDOWN) {
            if (is->opt.exitOnMouseDown)
                g_quit = 1;
            else
                seekToX(is, ev.button.x);
        } else if (ev.type == SDL_MOUSEWHEEL) {
            if (g_host && ev.wheel.y != 0)
                g_host->OnEngineWheel(ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y);
        } else if (ev.type == SDL_MOUSEMOTION) {
            if (ev.motion.state & SDL_BUTTON_LMASK)
                seekToX(is, ev.motion.x);
        } else if (ev.type == SDL_WINDOWEVENT) {
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && g_video.window &&
                ev.window.windowID == SDL_GetWindowID(g_video.window) && !g_fullScreen)
                video_resize(is, ev.window.data1, ev.window.data2);
            else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED)
                is->forceRefresh = 1;
        } else if (ev.type == engine_event(EVENT_QUIT)) {
            g_quit = 1;
        } else if (ev.type == engine_event(EVENT_ALLOC_PICTURE)) {
            alloc_picture(static_cast<VideoState *>(ev.user.data1), ev.user.code);
        } else if (ev.type == engine_event(EVENT_REFRESH)) {
            auto *s = static_cast<VideoState *>(ev.user.data1);
            video_refresh(s);
            s->refreshPending = 0;
        } else if (ev.type == engine_event(EVENT_SEEK_PERMILLE)) {
            seekPermille(is);
        } else if (ev.type == engine_event(EVENT_RESIZE)) {
            video_resize(is, ev.user.code, static_cast<int>(reinterpret_cast<intptr_t>(ev.user.data2)));
        }
    }
}
} // namespace

uint64_t engine_reserve_run()
{
    return ++g_runsReserved;
}

int engine_run(EngineHost *host)
{
    return engine_run(host, engine_reserve_run());
}

int engine_run(EngineHost *host, uint64_t runId)
{
    pthread_setname_np(pthread_self(), "trivex-engine");
    g_host = host;
    g_quit = 0;
    g_endReason = -1;
    g_currentRun = runId;
    seam_trace("run begins");
    avformat_network_init();
    installExitHandlers();

    const std::string path = host ? host->EngineClipPath() : std::string();
    EngineSettings opt = engine_settings();
    if (opt.displayDisable)
        opt.videoDisable = true;

    registerEvents();
    {
        std::lock_guard sdlLock(g_sdlSetupLock);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    }
    Uint32 flags = SDL_INIT_TIMER | SDL_INIT_EVENTS;
    if (!opt.displayDisable)
        flags |= SDL_INIT_VIDEO;
    VideoState *is = nullptr;
    // A surface the last run kept is taken up when this run draws into the
    // same window, else destroyed first.
    const unsigned long hostWindow = host && !opt.displayDisable ? host->EngineVideoWindow() : 0;
    bool adopted = false;
    int initResult;
    {
        std::lock_guard kept(g_keptLock);
        if (g_surfaceKept && hostWindow && hostWindow == g_keptWindow) {
            g_surfaceKept = false;
            g_keptWindow = 0;
            adopted = true;
        }
        dropKeptSurfaceLocked();
        initResult = SDL_Init(flags);
    }
    if (initResult != 0) {
        end_run(EndReason::Failed);
        engine_message(std::string("Could not initialize SDL ") + "(" + SDL_GetError() + ")");
        avformat_network_deinit();
        if (adopted)
            video_close_output();
        audio_close_device();
        SDL_Quit();
    } else {
        if (!opt.audioDisable)
            engine_quiet_sound_library();
        if (!opt.audioDisable && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            std::fprintf(stderr, "No audio device: %s\n", SDL_GetError());
        SDL_DisplayMode mode;
        if (!opt.displayDisable && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            g_fsWidth = mode.w;
            g_fsHeight = mode.h;
        }
        // The software renderer's window surface goes straight to the X
        // server, not through a texture of another renderer. Set before
        // other threads start: SDL's hints are not safe to change then.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
        SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
        {
            std::lock_guard lock(g_runLock);
            g_eventsLive = true;
        }
        g_fullScreen = opt.fullScreen;
        if (opt.windowWidth > 0 && opt.windowHeight > 0) {
            g_windowWidth = opt.windowWidth;
            g_windowHeight = opt.windowHeight;
        }
        // The next clip of a drive shows its first picture, decoded ahead,
        // at once on the surface the last clip left; before the demux thread
        // starts, which takes over the rest of what was prepared.
        const bool fromStart = opt.startTime == INT64_MIN && !opt.videoDisable &&
                               (opt.showMode == SHOW_MODE_NONE || opt.showMode == SHOW_MODE_VIDEO);
        if (AVFrame *ahead = adopted && fromStart ? prepared_first_picture(path) : nullptr) {
            video_show_picture_ahead(ahead);
            av_frame_free(&ahead);
            seam_trace("picture ahead shown");
        }
        is = stream_open(path, nullptr, opt);
        if (!is) {
            end_run(EndReason::Failed);
            engine_message("Failed to initialize VideoState!");
            engine_shutdown(nullptr);
        } else {
            if (adopted)
                video_adopt_output(is);
            {
                std::lock_guard lock(g_runLock);
                g_curState = is;
            }
            // Make the drawing surface while the demux thread opens the clip,
            // rather than after the first picture is decoded.
            if (!opt.displayDisable && !run_stop_requested())
                video_open(is, false);
            eventLoop(is);
            engine_shutdown(is);
        }
    }

    // A run that did not end itself was stopped.
    const int ended = g_endReason.load();
    const EndReason reason = ended >= 0 ? static_cast<EndReason>(ended) : EndReason::Stopped;
    seam_trace("run ends");
    if (host) {
        host->SetPlayStatus(PlayState::Idle);
        host->OnEngineFinished(reason);
    }
    snapshot_reset();
    g_host = nullptr;
    return 0;
}

void engine_toggle_pause()
{
    pushKey(SDLK_p);
}

void engine_step_frame()
{
    pushKey(SDLK_s);
}

void engine_stop()
{
    const uint64_t target = g_runsReserved.load();
    uint64_t stopped = g_stoppedUpTo.load();
    while (stopped < target && !g_stoppedUpTo.compare_exchange_weak(stopped, target)) {
    }
    {
        // Wakes the event loop at once; it also looks at the stop by itself.
        std::lock_guard lock(g_runLock);
        if (g_curState && g_eventsLive) {
            SDL_Event ev{};
            ev.type = engine_event(EVENT_QUIT);
            ev.user.data1 = g_curState;
            pushLocked(&ev);
        }
    }
    // A report already under way finishes first (bounded); called from
    // inside a report, the engine thread holds the lock itself.
    if (!t_inReport) {
        std::unique_lock lock(g_reportLock);
        g_reportDone.wait_for(lock, kReportWait, [] { return !g_reporting; });
    }
}

void engine_seek_permille(int permille)
{
    g_seekTarget = permille;
    SDL_Event ev{};
    ev.type = engine_event(EVENT_SEEK_PERMILLE);
    std::lock_guard lock(g_runLock);
    pushLocked(&ev);
}

void engine_fit_view(int scale)
{
    std::lock_guard lock(g_runLock);
    if (!g_curState || g_curState->videoStream < 0)
        return;
    const int w = static_cast<int>(static_cast<int64_t>(scale) * g_curState->decoderWidth / 10000);
    const int h = static_cast<int>(static_cast<int64_t>(scale) * g_curState->decoderHeight / 10000);
    if (w <= 0 || h <= 0)
        return;
    SDL_Event ev{};
    ev.type = engine_event(EVENT_RESIZE);
    ev.user.data1 = g_curState;
    ev.user.code = w;
    ev.user.data2 = reinterpret_cast<void *>(static_cast<intptr_t>(h));
    pushLocked(&ev);
}

void engine_video_size(int *width, int *height)
{
    {
        std::lock_guard lock(g_runLock);
        if (g_curState && g_host && g_host->PlayStatus() != PlayState::Idle && g_curState->videoStream >= 0) {
            const int w = g_curState->decoderWidth, h = g_curState->decoderHeight;
            std::lock_guard snap(g_snapLock);
            if (w > 0 && h > 0) {
                g_snapWidth = w;
                g_snapHeight = h;
            }
            debug_trace("video_open -> W:%d-H:%d , W:%d-H:%d", g_snapWidth, g_snapHeight, w, h);
        }
    }
    std::lock_guard snap(g_snapLock);
    if (width)
        *width = g_snapWidth;
    if (height)
        *height = g_snapHeight;
}

namespace {

// A reference to the last shown picture and the snapshot size, taken under
// one lock so that the size belongs to the picture. Null when there is none.
AVFrame *snapshotRef(int *w, int *h)
{
    AVFrame *src = av_frame_alloc();
    std::lock_guard lock(g_snapLock);
    *w = g_snapWidth;
    *h = g_snapHeight;
    if (!src || !g_videoSurface || !g_snapFrame || !g_snapFrame->data[0] || av_frame_ref(src, g_snapFrame) < 0)
        av_frame_free(&src);
    return src;
}

} // namespace

int engine_snapshot_bgr(uint8_t *out, size_t capacity)
{
    int w, h;
    AVFrame *src = snapshotRef(&w, &h);
    if (!src)
        return 0;
    // Converted outside the lock: the reference keeps the picture unchanged.
    int ret = 0;
    if (w > 0 && h > 0 && static_cast<size_t>(w) * h * 3 <= capacity)
        ret = snapshot_convert(src, w, h, out);
    av_frame_free(&src);
    return ret;
}

bool engine_snapshot(int *width, int *height, std::vector<uint8_t> *bgr)
{
    *width = *height = 0;
    bgr->clear();
    int w, h;
    AVFrame *src = snapshotRef(&w, &h);
    if (!src)
        return false;
    // The picture's own size: the host's figure may lag behind a size change.
    w = src->width;
    h = src->height;
    bool ok = w > 0 && h > 0;
    if (ok) {
        bgr->resize(static_cast<size_t>(w) * h * 3);
        ok = snapshot_convert(src, w, h, bgr->data()) == 1;
    }
    av_frame_free(&src);
    if (!ok) {
        bgr->clear();
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

int snapshot_convert(const AVFrame *src, int w, int h, uint8_t *out)
{
    // Planes at the snapshot size in planar 4:2:0; pictures that are already
    // so are read in place.
    const uint8_t *planes[3];
    int pitch[3];
    uint8_t *conv[4] = {};
    int convPitch[4] = {};
    const bool direct = src->width == w && src->height == h &&
                        (src->format == AV_PIX_FMT_YUV420P || src->format == AV_PIX_FMT_YUVJ420P);
    if (direct) {
        for (int i = 0; i < 3; i++) {
            planes[i] = src->data[i];
            pitch[i] = src->linesize[i];
        }
    } else {
        SwsContext *sws = sws_getContext(src->width, src->height, static_cast<AVPixelFormat>(src->format), w,
                                         h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!sws || av_image_alloc(conv, convPitch, w, h, AV_PIX_FMT_YUV420P, 16) < 0) {
            sws_freeContext(sws);
            return 0;
        }
        const int rows = sws_scale(sws, src->data, src->linesize, 0, src->height, conv, convPitch);
        sws_freeContext(sws);
        if (rows != h) {
            av_freep(&conv[0]);
            return 0;
        }
        for (int i = 0; i < 3; i++) {
            planes[i] = conv[i];
            pitch[i] = convPitch[i];
        }
    }
    // Studio-range luma and chroma (unless the picture says full range),
    // BT.709 for pictures tagged so, else BT.601.
    const bool full = src->color_range == AVCOL_RANGE_JPEG || src->format == AV_PIX_FMT_YUVJ420P;
    const double ys = full ? 1.0 : 255.0 / 219.0, cs = full ? 1.0 : 255.0 / 224.0, y0 = full ? 0 : 16;
    const bool bt709 = src->colorspace == AVCOL_SPC_BT709;
    const double kr = bt709 ? 1.5748 : 1.402, kgu = bt709 ? 0.187324 : 0.344136,
                 kgv = bt709 ? 0.468124 : 0.714136, kb = bt709 ? 1.8556 : 1.772;
    auto clip = [](double x) { return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(x)), 0, 255)); };
    for (int i = 0; i < h; i++) {
        uint8_t *row = out + static_cast<size_t>(h - 1 - i) * w * 3;
        const uint8_t *yRow = planes[0] + static_cast<size_t>(i) * pitch[0];
        const uint8_t *uRow = planes[1] + static_cast<size_t>(i / 2) * pitch[1];
        const uint8_t *vRow = planes[2] + static_cast<size_t>(i / 2) * pitch[2];
        for (int j = 0; j < w; j++) {
            const double y = (yRow[j] - y0) * ys;
            const double v = (vRow[j / 2] - 128) * cs;
            const double u = (uRow[j / 2] - 128) * cs;
            row[j * 3 + 0] = clip(y + kb * u);
            row[j * 3 + 1] = clip(y - kgv * v - kgu * u);
            row[j * 3 + 2] = clip(y + kr * v);
        }
    }
    av_freep(&conv[0]);
    return 1;
}

EngineStats engine_stats()
{
    std::lock_guard lock(g_runLock);
    return g_curState ? statsOf(g_curState) : EngineStats{};
}

EngineStats engine_final_stats()
{
    std::lock_guard lock(g_finalStatsLock);
    return g_finalStats;
}

namespace {
EngineStats statsOf(VideoState *is)
{
    EngineStats st;
    st.running = true;
    st.paused = is->paused;
    st.masterClock = get_master_clock(is);
    st.audioClock = is->audioStream >= 0 ? get_audio_clock(is) : NAN;
    st.videoClock = is->videoStream >= 0 ? get_video_clock(is) : NAN;
    st.earlyDrops = is->frameDropsEarly;
    st.lateDrops = is->frameDropsLate;
    st.picturesShown = is->picturesShown;
    st.lastShownPts = is->lastShownPts;
    st.lastShownSeconds = is->lastShownSeconds;
    if (is->opened.load(std::memory_order_acquire) && is->ic && is->ic->start_time != AV_NOPTS_VALUE)
        st.startSeconds = static_cast<double>(is->ic->start_time) / AV_TIME_BASE;
    st.softwarePath = is->softwarePath;
    st.renderer = is->rendererName.load();
    st.displayWidth = is->displayWidth;
    st.displayHeight = is->displayHeight;
    st.audioDeviceRate = is->audioDeviceRate;
    st.audioDeviceChannels = is->audioDeviceChannels;
    st.audioDecodedSeconds = is->audioDecodedSeconds;
    if (const int64_t n = is->audioOutputSamples)
        st.audioOutputMeanAbs = static_cast<double>(is->audioOutputAbsSum) / static_cast<double>(n);
    if (const int rate = is->audioDeviceRate)
        st.audioClipSecondsWritten = static_cast<double>(is->audioClipFramesWritten) / rate;
    st.audioClipZeroCrossings = is->audioClipZeroCrossings;
    st.showMode = is->showMode;
    st.visualisationsDrawn = is->visualisationsDrawn;
    return st;
}
} // namespace
