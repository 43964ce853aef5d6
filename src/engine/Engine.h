// Playback engine: plays one clip per run (engine_run) on the calling thread,
// draws into the host's video area through SDL2 and reports back to its host.
//
// Threads of a run: the caller's thread becomes the engine thread (SDL video
// and the event loop, "trivex-engine"); inside it run "trivex-demux",
// "trivex-vdec", "trivex-sdec", "trivex-refresh" and SDL's audio thread.
// The control functions below may be called from any thread at any time;
// outside a run they are harmless.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Play status of a host's clip; the numbers are those the host stores and
// compares (0 also before the first shown picture confirms playing).
enum class PlayState : int {
    Idle = 0,
    Playing = 1,
    Paused = 2,
};

// Why a run ended; told to the host once per run, in OnEngineFinished.
enum class EndReason {
    ReachedEnd, // the clip ran out: its last picture was shown (without
                // pictures: its last sound went to the device), or a picture
                // came later than the length the container states
    Stopped,    // engine_stop, a quit from the run's own window, or a stop
                // that came while the clip was still opening
    Failed,     // the engine or the clip could not be started or opened
};

// The window that started a run. Every call below comes from an engine
// thread, never from the host's own thread; implementations only store values
// and post messages (they may call the engine_* queries and engine_stop).
// The engine decides by itself when a run ends and ends it: the host only
// hears the reason, once, in OnEngineFinished.
class EngineHost
{
public:
    virtual ~EngineHost() = default;

    // Clip to play; read once at the start of a run.
    virtual std::string EngineClipPath() const = 0;
    // Native X11 window of the video area; 0 lets SDL open its own window.
    virtual unsigned long EngineVideoWindow() const = 0;

    // Play status: idle / not yet confirmed, playing, paused.
    virtual PlayState PlayStatus() const = 0;
    virtual void SetPlayStatus(PlayState status) = 0;

    // Demux thread: once per run after the streams are open.
    virtual void OnEngineMediaInfo(float frameRate) = 0;
    // Engine thread: after every shown picture (and, for clips without
    // video, after every drawn visualisation). totalSeconds is 0 when the
    // clip's length is unknown.
    virtual void OnEngineTime(int totalSeconds, int currentSecond, int width, int height) = 0;
    // Engine thread: once per run, the last call of the run: its threads
    // are joined, its surface kept or gone (KeepSurfaceAtEnd), play status
    // already 0.
    virtual void OnEngineFinished(EndReason reason) = 0;
    // A failure the user should see ("could not open codecs", ...). Engine
    // thread or demux thread; must not block. Default: standard error.
    virtual void OnEngineMessage(const std::string &text);
    // Engine thread: the mouse wheel turned over the picture, in notches
    // (positive: away from the user). Default: nothing.
    virtual void OnEngineWheel(int /*notches*/) {}
    // Read at the end of a run whose clip ran out: true keeps the drawing
    // surface (the child window, its renderer and the last picture on it) for
    // the next run, which draws into it when it plays into the same window,
    // so a drive's clips follow without an empty picture between them. The
    // sound device stays open with it (writing silence), so the next run's
    // sound starts without a close and open of the device. When a clip is
    // prepared (engine_prepare_next), the surface shows its first picture
    // once the last picture's time is over; a host that plays another clip
    // next draws over it. The host drops a surface it does not use with
    // engine_release_surface.
    // Default: false (the surface goes with the run).
    virtual bool KeepSurfaceAtEnd() const { return false; }
};

// Runs one clip on the calling thread until the clip runs out, the run is
// stopped or it fails (OnEngineFinished says which); returns 0. The host
// must not start a second run while one is active.
int engine_run(EngineHost *host);
// The same for a run reserved with engine_reserve_run. A host that starts the
// run on another thread reserves it first, on the thread that orders the
// start, so that a stop issued after that always ends this run, even when it
// comes before the run has begun.
int engine_run(EngineHost *host, uint64_t runId);
// Reserves the next run (any thread); the id goes to engine_run.
uint64_t engine_reserve_run();

// Destroys a surface kept by a run that ran out (KeepSurfaceAtEnd), and
// closes the sound device kept with it; nothing when none is kept. Any
// thread; a run that is starting or ending meanwhile is waited for (briefly:
// its setup or teardown of the surface).
void engine_release_surface();
// True while a kept surface waits for the next run. Any thread.
bool engine_surface_kept();

// Opens and probes `path` ahead, on a thread of its own, for the run that
// plays it next, and decodes its first picture: that run starts without the
// open and the stream probe, and when it takes up a kept surface it shows
// that picture at once, before its own decoders have started. A run of
// another clip, or of a file that changed or vanished since, drops it
// unused; a newer preparation replaces it. Holds at most the open input,
// its probe and one picture. Any thread; returns at once (after ending an
// earlier preparation's thread, which an abort makes quick).
void engine_prepare_next(const std::string &path);
// Drops a prepared clip and ends its thread. Any thread.
void engine_drop_prepared();
// The path of the clip prepared and ready now; empty when none is. For tests.
std::string engine_prepared_path();

// Push a command into the running clip's event loop.
void engine_toggle_pause();
void engine_step_frame();
// Ends the run reserved or started last, also one that has not begun yet;
// a run reserved later is not affected. Once it returns no further time
// report of that run begins (it waits a bounded time for a report in
// progress on the engine thread to finish).
void engine_stop();
// Seek to a position in thousandths of the clip (0 start, 1000 end).
void engine_seek_permille(int permille);
// Resize the drawing surface to scale/10000 of the picture size.
void engine_fit_view(int scale);

// Picture size for snapshots: while the host's play status is not 0 and a
// video stream is open, the decoder's size is taken; otherwise the last size
// taken (1920 x 1080 before the first) is returned.
void engine_video_size(int *width, int *height);

// Converts the last shown picture, at the size engine_video_size returned
// last, into bottom-up B,G,R rows of width*3 bytes. Returns 0 (and writes
// nothing) when no run draws, no picture was shown yet, or the picture at
// that size needs more than `capacity` bytes, else 1.
int engine_snapshot_bgr(uint8_t *out, size_t capacity);
// The last shown picture at its own size, with that size: bottom-up B,G,R
// rows of width*3 bytes. False (size 0 x 0, nothing in *bgr) when no run
// draws or no picture was shown yet. Any thread.
bool engine_snapshot(int *width, int *height, std::vector<uint8_t> *bgr);

// The sound's volume in percent (0-100, a cubic curve as ears hear it) and
// mute, for the running clip and every later one. A change fades over one
// device buffer, so it never clicks. Any thread.
void engine_set_volume(int percent, bool muted);

// Playback speed, as a factor of real time (0.25 to 16; other values are
// clamped), for the running clip and every later one, applied at once
// without a restart. Every clock of a run counts in playback time (wall
// time scaled by the speed, continuous across changes), so pictures come
// and are dropped by the clock as at 1x. Up to kEngineMaxSoundSpeed the
// sound plays at the speed with its pitch kept (libavfilter's atempo);
// faster, no sound is written and the pictures' clock leads. Any thread.
constexpr double kEngineMaxSoundSpeed = 2.0;
void engine_set_speed(double speed);
double engine_speed();

// True when the last clip with sound found no sound device to play it on
// (it plays silent; stderr said so once per process). Any thread.
bool engine_without_sound();
// How many times this process opened a sound device, and whether one is
// open now (kept between the runs of a drive). For tests. Any thread.
int engine_sound_devices_opened();
bool engine_sound_device_open();
// Keeps the sound library's own error lines off stderr. Called before
// audio starts; once per process.
void engine_quiet_sound_library();

// Live figures of the current run for tests, benchmarks and trivex-play.
struct EngineStats
{
    bool running = false; // a run's state exists
    bool paused = false;
    double masterClock = 0; // seconds
    double audioClock = 0;  // seconds; NAN without audio
    double videoClock = 0;  // seconds; NAN without video
    int earlyDrops = 0;
    int lateDrops = 0;
    int64_t picturesShown = 0; // pictures drawn in this run
    int64_t lastShownPts = -1; // time stamp (stream units) of the last shown picture
    double lastShownSeconds = NAN; // the same in seconds; NAN before the first
    double startSeconds = 0;       // the clip's start time, from which the times above count
    bool softwarePath = false; // pictures scaled to display size in the decoder thread
    std::string renderer;      // SDL renderer name ("" before the first)
    int displayWidth = 0, displayHeight = 0;
    int audioDeviceRate = 0, audioDeviceChannels = 0;
    double audioDecodedSeconds = 0; // audio clock advance from decoded samples
    double audioOutputMeanAbs = 0;  // mean magnitude of the 16-bit samples written to the device
    // The clip's own sound written to the device (silence filled in on a
    // pause, an underrun or above kEngineMaxSoundSpeed not counted): its
    // length in device seconds and the sign changes of its first channel,
    // so crossings / 2 / seconds is a tone's frequency as heard.
    double audioClipSecondsWritten = 0;
    int64_t audioClipZeroCrossings = 0;
    int showMode = -1;              // 0 video, 1 waveform, 2 spectrum
    int64_t visualisationsDrawn = 0;
};
EngineStats engine_stats();
// The figures of the last run that ended, taken as it ended (before its
// threads were joined); running is false. Any thread.
EngineStats engine_final_stats();

// Everything the user can set, with the defaults of the viewer. Settings are
// read at the start of each run; change them only between runs.
struct EngineSettings
{
    bool audioDisable = false;                                   // an
    bool videoDisable = false;                                   // vn
    bool displayDisable = false;                                 // nodisp
    int wantedVideo = -1, wantedAudio = -1, wantedSubtitle = -1; // vst ast sst
    int64_t startTime = INT64_MIN;                               // ss, microseconds; INT64_MIN = none
    int64_t duration = INT64_MIN;                                // t, microseconds; INT64_MIN = none
    int seekByBytes = -1;                                        // bytes
    bool fullScreen = false;                                     // fs
    int windowWidth = 0, windowHeight = 0;                       // x y
    bool showStatus = true;                                      // stats
    int workaroundBugs = 1;                                      // bug
    bool fast = false;                                           // fast
    bool genpts = false;                                         // genpts
    int decoderReorderPts = -1;                                  // drp
    int lowres = 0;                                              // lowres
    int skipLoopFilter = 0, skipFrame = 0, skipIdct = 0;         // AVDiscard, 0 = default
    int idctAlgo = 0;                                            // idct, 0 = auto
    int errorConcealment = 3;                                    // ec
    int syncType = 0;                                            // sync: 0 audio, 1 video, 2 external
    bool autoexit = false;
    bool exitOnKeyDown = false, exitOnMouseDown = false;
    int loop = 1; // 0 = forever
    int framedrop = -1;
    int infiniteBuffer = -1;                           // infbuf
    int rdftSpeed = 20;                                // rdftspeed, milliseconds
    int showMode = -1;                                 // showmode
    std::string audioCodec, videoCodec, subtitleCodec; // acodec vcodec scodec
    std::string inputFormat;                           // f
    // SWS_BILINEAR: pictures are scaled to the display once per picture, and
    // bicubic costs about twice as much for no visible gain when shrinking.
    int swsFlags = 2;
    // Drawing path: "auto" (decide from the renderer), "software" (scale in
    // the decoder thread), "accelerated" (hand YUV planes to the renderer).
    std::string renderPath = "auto";
    // Audio device overrides: rate in Hz (0 = the clip's) and the largest
    // channel count the device accepts (0 = any); a larger request is
    // refused, as a device limited to that many channels would.
    int audioDeviceRate = 0;
    int audioDeviceMaxChannels = 0;
};
EngineSettings &engine_settings();

// Parses ffplay-style options (argv[0] is the program name) into settings.
// Returns true on success with *file set; on failure *error says why.
bool engine_parse_options(int argc, char **argv, EngineSettings *settings, std::string *file,
                          std::string *error);
// One line per option, for --help.
std::string engine_options_help();
