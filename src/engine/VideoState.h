// Per-run state of the engine and the functions its threads share. Internal
// to src/engine; tests may include it for the queue and clock helpers.
//
// Threads: the engine thread (engine_run's caller: SDL video, the event loop,
// the refresh step and all drawing), "trivex-demux" (the input and the
// streams), "trivex-vdec" and "trivex-sdec" (decoders), "trivex-refresh" (the
// ticker that asks for refresh steps) and SDL's audio thread (the audio
// callback). Each field of VideoState says below which thread owns it or
// which lock guards it.
//
// Clocks, frame timer and refresh times count in playback time (Sync.cpp:
// wall time scaled by the speed), never in wall time, so a speed change
// needs no re-anchoring of any clock.
//
// Lock order, where more than one is held: g_runLock (Engine.cpp), then the
// host's state lock (the EngineHost calls made under it), then g_snapLock
// (Engine.cpp). g_sdlSetupLock, g_reportLock, g_finalStatsLock (Engine.cpp),
// g_timelineLock (Sync.cpp), the
// queues' own locks (the picture queue's, subpqMutex, each
// StreamPacketQueue's) are innermost: nothing else is taken while one of
// them is held. g_keptLock (Engine.cpp, the kept surface) is taken with no
// other lock held, and takes g_soundLock (Audio.cpp, the kept sound device)
// and g_sdlSetupLock inside it, in that order.
#pragma once

#include "engine/Engine.h"
#include "engine/PacketQueue.h"
#include "engine/PictureQueue.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavfilter/avfilter.h>
#include <libavutil/channel_layout.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

constexpr int SUBPICTURE_QUEUE_SIZE = 4;
constexpr int SAMPLE_ARRAY_SIZE = 2 * 65536 * 4; // 524288 samples
constexpr int AUDIO_BUFFER_SIZE = 768000;
constexpr int SDL_AUDIO_BUFFER_SIZE = 1024; // samples per device buffer
constexpr int MAX_QUEUE_SIZE = 15 * 1024 * 1024;
constexpr int MIN_FRAMES = 5;
constexpr double AV_SYNC_THRESHOLD = 0.01;
constexpr double AV_NOSYNC_THRESHOLD = 10.0;
constexpr int SAMPLE_CORRECTION_PERCENT_MAX = 10;
constexpr int AUDIO_DIFF_AVG_NB = 20;
constexpr double NOPTS_SECONDS = static_cast<double>(INT64_MIN);
constexpr int READ_PAUSE_NOT_SUPPORTED = -40; // AVERROR(ENOSYS)

enum SyncType { AV_SYNC_AUDIO_MASTER = 0, AV_SYNC_VIDEO_MASTER = 1, AV_SYNC_EXTERNAL_CLOCK = 2 };
enum ShowMode { SHOW_MODE_NONE = -1, SHOW_MODE_VIDEO = 0, SHOW_MODE_WAVES = 1, SHOW_MODE_RDFT = 2 };
constexpr int SEEK_FLAG_BYTES = AVSEEK_FLAG_BYTE; // 2

struct VideoState;

struct AudioFormat
{
    int freq = 0;
    int channels = 0;
    AVChannelLayout layout{};
    AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
    int frameSize = 0; // bytes of one sample frame
    int bytesPerSec = 0;
};

// What a picture converter was made for, with the input's colours.
struct ConverterSetup
{
    int srcWidth = 0, srcHeight = 0;
    AVPixelFormat srcFormat = AV_PIX_FMT_NONE;
    int dstWidth = 0, dstHeight = 0;
    AVPixelFormat dstFormat = AV_PIX_FMT_NONE;
    int flags = 0;
    bool srcFull = false; // full-range input
    bool bt709 = false;   // BT.709 matrix, else BT.601
    bool operator==(const ConverterSetup &) const = default;
};

// The sound's tempo change (atempo, chained below 0.5) for speeds other
// than 1x up to kEngineMaxSoundSpeed; audio thread only. Made for one input
// format and factor, dropped at a seek and whenever either changes.
struct TempoFilter
{
    AVFilterGraph *graph = nullptr;
    AVFilterContext *source = nullptr, *sink = nullptr;
    double factor = 1;
    int rate = 0;
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    AVChannelLayout layout{};
    double mediaStart = 0;  // clip time of the first sample fed in
    int64_t samplesIn = 0;  // fed in so far (the source's time stamps)
    int64_t samplesOut = 0; // taken out so far; each stands for factor samples of the clip
    double refused = 0;     // a factor the filter could not be made for (0: none)
};

// The interrupt callback of an input opened ahead (Demux.cpp): FFmpeg keeps
// a copy of the callback in the input's I/O layer, so the callback stays the
// same and asks the preparation until a run takes the input, then that run.
struct PreparedInterrupt
{
    std::atomic<bool> abort{false};
    std::atomic<VideoState *> owner{nullptr};
};

struct QueuedSubtitle
{
    double pts = 0;
    AVSubtitle sub{};
};

// Fields are grouped by the thread that owns them or the lock that guards
// them; an atomic may be read anywhere, and its comment says who writes it.
struct VideoState
{
    // Set by stream_open on the engine thread before the demux thread starts;
    // read-only afterwards.
    EngineSettings opt; // this run's copy of the settings
    std::string filename;
    const AVInputFormat *iformat = nullptr;
    int avSyncType = AV_SYNC_AUDIO_MASTER;
    SDL_Thread *readTid = nullptr; // joined by stream_close
    double openedAt = 0;           // now_seconds() when the run opened the clip

    // Commands: written by the engine thread (keys, host calls, the shutdown
    // step), read by every thread of the run.
    std::atomic<int> abortRequest{0};
    std::atomic<int> forceRefresh{0};
    std::atomic<int> paused{0};
    std::atomic<int> step{0};
    std::atomic<int> queueAttachmentsReq{0};
    std::atomic<int> seekReq{0};
    int seekFlags = 0; // written before seekReq is set, read after it is seen
    int64_t seekPos = 0;
    int64_t seekRel = 0;
    // Stream switch asked for by a key; carried out by the demux thread,
    // which owns the input.
    std::atomic<int> cycleRequest{-1};
    std::atomic<int> showMode{SHOW_MODE_NONE};
    std::atomic<int> planeView{0}; // 0 all planes, 1 luminance only

    // Demux thread ("trivex-demux"): the input and the streams it opens and
    // closes. The decoder threads use their stream's fields between its open
    // and its close, which joins them.
    AVFormatContext *ic = nullptr;
    // Set when ic was opened ahead: its interrupt callback's state, which
    // must outlive ic (freed with the state, after ic is closed).
    std::unique_ptr<PreparedInterrupt> preparedInterrupt;
    int lastPaused = 0;
    std::atomic<int> readPauseReturn{0};
    std::atomic<int> realtime{0};
    int lastVideoStream = -1, lastAudioStream = -1, lastSubtitleStream = -1;
    std::condition_variable continueReadCond;
    SDL_Thread *videoTid = nullptr;
    SDL_Thread *subtitleTid = nullptr;
    SDL_Thread *refreshTid = nullptr; // joined by stream_close
    std::atomic<int> audioStream{-1};
    std::atomic<int> videoStream{-1};
    std::atomic<int> subtitleStream{-1};
    AVStream *audioSt = nullptr;
    AVCodecContext *audioDec = nullptr;
    AVStream *videoSt = nullptr;
    AVCodecContext *videoDec = nullptr;
    AVRational frameRate{0, 1};
    AVStream *subtitleSt = nullptr;
    AVCodecContext *subtitleDec = nullptr;
    // Published by the demux thread once the input is open; the fields of
    // ic read elsewhere (duration, start time, bit rate) are fixed by then.
    std::atomic<bool> opened{false};
    int64_t fileSize = 0;
    std::atomic<int64_t> readPos{0};
    std::atomic<int64_t> audioPktPos{-1};
    std::atomic<int> faultyPts{0}, faultyDts{0};
    // A read ran into the end of the input (or failed); a seek clears it.
    // Written by the demux thread, read by the engine thread's end check.
    std::atomic<int> inputEnded{0};

    // Packet queues from the demux thread to each decoder; each has its own
    // lock inside.
    StreamPacketQueue audioq;
    StreamPacketQueue videoq;
    StreamPacketQueue subtitleq;

    // SDL's audio thread: decoding, resampling and the device buffer. The
    // demux thread attaches the state to the sound device (Audio.cpp, kept
    // across the runs of a drive) once the stream is set up and detaches it
    // as the stream closes; the callback runs for it only in between.
    int audioHwBufSize = 0;
    SDL_AudioDeviceID audioDev = 0;
    alignas(16) uint8_t audioBuf2[AUDIO_BUFFER_SIZE];
    uint8_t silenceBuf[SDL_AUDIO_BUFFER_SIZE]{}; // played on pause, underrun and end: must stay zero
    const uint8_t *audioBuf = nullptr;
    unsigned audioBufSize = 0;
    int audioBufIndex = 0;
    std::atomic<int> audioWriteBufSize{0};
    AVPacket *audioPkt = nullptr; // packet sent last, kept until the decoder took it
    bool audioPktPending = false; // audioPkt still to be sent (decoder was full)
    bool audioDecoderFed = false; // frames may be waiting in the decoder
    bool audioDrained = false;    // the decoder gave its last delayed frame
    std::atomic<int> audioWaitingForPacket{0};
    AVFrame *audioFrame = nullptr;
    AudioFormat audioSrc;
    AudioFormat audioTgt;
    SwrContext *swrCtx = nullptr;
    double audioDiffCum = 0;
    double audioDiffAvgCoef = 0;
    double audioDiffThreshold = 0;
    int audioDiffAvgCount = 0;
    // The audio clock, written by the audio thread.
    std::atomic<double> audioClock{0};
    std::atomic<double> audioCurrentPts{0};
    std::atomic<double> audioCurrentPtsDrift{0};
    std::atomic<bool> audioClockKnown{false}; // set by the first audio callback
    std::atomic<double> audioDecodedSeconds{0};
    // The sound as written to the device, after volume and mute (for tests).
    std::atomic<int64_t> audioOutputAbsSum{0}, audioOutputSamples{0};
    float audioGain = -1; // audio thread: the gain the last buffer ended on; -1 before the first
    // Written by the audio thread: the clip's own sound that went out (not
    // the silence filled in), and the sign changes of its first channel.
    std::atomic<int64_t> audioClipFramesWritten{0}, audioClipZeroCrossings{0};
    int audioLastSign = 0; // audio thread: sign of the last nonzero sample counted
    TempoFilter audioTempo; // audio thread
    double audioFrameTempo = 1; // audio thread: clip seconds per second of the frame being converted
    // The waveform's samples: written by the audio thread, drawn by the
    // engine thread.
    std::atomic<int16_t> sampleArray[SAMPLE_ARRAY_SIZE];
    std::atomic<int> sampleArrayIndex{0};

    // Video decoder thread ("trivex-vdec").
    double videoClock = 0;
    double frameLastFilterDelay = 0;
    std::atomic<int> decoderWidth{0}, decoderHeight{0};
    std::atomic<int> videoDecoderDrained{0};
    std::atomic<bool> firstPictureDecoded{false}, firstPictureQueued{false}; // for the start-up trace
    bool refreshOnQueue = true; // the next queued picture asks for a refresh step (start, seek)
    // The converter to the drawn format, and for planar YUV pictures drawn as
    // RGB at another size, the scaler before it and its output; each with
    // what it was last set up for.
    SwsContext *imgConvertCtx = nullptr;
    ConverterSetup imgConvertSetup;
    SwsContext *imgScaleCtx = nullptr;
    ConverterSetup imgScaleSetup;
    AVFrame *scaledYuv = nullptr;

    // Picture queue, video decoder thread to engine thread; its lock also
    // guards the hand-over of frameLastPts and frameLastDroppedPts.
    PictureQueue pictq;

    // Subtitle queue, subtitle decoder thread ("trivex-sdec") to engine
    // thread, under subpqMutex.
    QueuedSubtitle subpq[SUBPICTURE_QUEUE_SIZE];
    int subpqSize = 0, subpqRindex = 0, subpqWindex = 0;
    int subtitleStreamChanged = 0;
    std::mutex subpqMutex;
    std::condition_variable subpqCond;

    // Engine thread: timing of the shown pictures (atomics: the decoder
    // thread reads them to drop late frames, the host's thread for stats).
    std::atomic<double> frameTimer{0};
    std::atomic<double> frameLastPts{0};
    std::atomic<double> frameLastDuration{0};
    // A picture the decoder thread dropped early, taken up by the engine
    // thread's clock.
    std::atomic<double> frameLastDroppedPts{0};
    std::atomic<int64_t> frameLastDroppedPos{0};
    std::atomic<int> frameDropsEarly{0}; // decoder thread
    std::atomic<int> frameDropsLate{0};
    std::atomic<double> videoCurrentPts{0};
    std::atomic<double> videoCurrentPtsDrift{0};
    std::atomic<int64_t> videoCurrentPos{-1};
    double externalClock = 0;
    int64_t externalClockTime = 0;
    std::atomic<int> refreshPending{0}; // set by request_refresh, cleared by the engine thread
    // When the refresh step expects the next picture to be due (seconds of
    // playback time); 0 when it does not know.
    std::atomic<double> refreshDue{0};
    std::atomic<int64_t> picturesShown{0};
    std::atomic<int64_t> lastShownPts{-1};
    std::atomic<double> lastShownSeconds{NAN}; // the same in seconds
    std::atomic<double> lastShownAt{0};        // now_seconds() when it went up
    std::atomic<int64_t> visualisationsDrawn{0};

    // Engine thread: the display area, mirrored in atomics for readers
    // elsewhere, and the spectrum display.
    int width = 0, height = 0, xleft = 0, ytop = 0;
    std::atomic<uint32_t> displayGeneration{1};
    int lastIStart = 0;
    AVTXContext *rdft = nullptr;
    av_tx_fn rdftFn = nullptr;
    int rdftBits = 0;
    float *rdftData = nullptr;
    AVComplexFloat *rdftOut = nullptr;
    int xpos = 0;
    std::atomic<bool> softwarePath{false};
    std::atomic<const char *> rendererName{""};
    std::atomic<int> displayWidth{0}, displayHeight{0};
    std::atomic<int> audioDeviceRate{0}, audioDeviceChannels{0}; // written when the device opens
};

// Engine-wide values (Engine.cpp).
extern EngineHost *g_host;
extern std::atomic<int> g_quit;
extern std::atomic<int64_t> g_audioCallbackTime;
extern std::atomic<int> g_clipDuration;
extern uint32_t g_eventBase; // first of the engine's registered SDL events
// SDL keeps its hints in a list without a lock: window and renderer creation
// register hint callbacks while thread creation and audio opening read
// hints. Held around those calls when they may run on different threads.
extern std::mutex g_sdlSetupLock;
enum EngineEvent {
    EVENT_ALLOC_PICTURE = 0,
    EVENT_REFRESH = 1,
    EVENT_QUIT = 2,
    EVENT_SEEK_PERMILLE = 3,
    EVENT_RESIZE = 4,
    EVENT_COUNT = 5
};
inline uint32_t engine_event(EngineEvent e)
{
    return g_eventBase + e;
}
// True once this run was asked to end (engine_stop or the shutdown step)
// or ended itself (end_run).
bool run_stop_requested();
// Any thread of the run: the run ends by itself for `reason` (the event loop
// leaves at once, no time report begins afterwards). The first reason wins;
// none is taken once the run was asked to stop, which then ends it as
// Stopped.
void end_run(EndReason reason);
// Engine thread: the host's time report, unless the run was asked to end.
void report_time(int totalSeconds, int currentSecond, int width, int height);
// Whole seconds of a clock for report_time: 0 for a clock that is not a
// number (a picture without a time) or lies outside int's range.
inline int clock_second(double clock)
{
    return clock >= 0 && clock < 2147483647.0 ? static_cast<int>(clock) : 0;
}
// Whole seconds of a duration in microseconds; 0 when it is unknown
// (AV_NOPTS_VALUE), not positive or beyond an int.
inline int duration_seconds(int64_t microseconds)
{
    if (microseconds == AV_NOPTS_VALUE || microseconds <= 0 || microseconds / 1000000 > INT32_MAX)
        return 0;
    return static_cast<int>(microseconds / 1000000);
}
// False when the event could not be queued (no run, queue full).
bool push_engine_event(EngineEvent e, VideoState *is, int data1 = 0, int data2 = 0);
// Diagnostic lines for a debugger; written to standard error when the
// environment variable TRIVEX_ENGINE_TRACE is set.
void debug_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A trace line "seam: STEP at N ms" (N on the monotonic clock), for the
// time between the runs of a drive.
void seam_trace(const char *step);
// A trace line "start-up: STEP at N ms" (N since the run opened its clip).
void startup_trace(const VideoState *is, const char *step);
void snapshot_take(const AVFrame *frame);
void snapshot_size(int *width, int *height);
// Converts a picture, scaled to w x h when needed, into bottom-up B,G,R rows.
int snapshot_convert(const AVFrame *src, int w, int h, uint8_t *out);
void engine_message(const std::string &text);
void engine_shutdown(VideoState *is);

// Engine thread drawing state (Video.cpp).
struct VideoOutput
{
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int texWidth = 0, texHeight = 0;
    uint32_t texFormat = 0;
    SDL_Texture *visTexture = nullptr;
    uint32_t *visPixels = nullptr;
    int visWidth = 0, visHeight = 0;
    bool software = false;
    AVPixelFormat rgbFormat = AV_PIX_FMT_BGRA;
    uint32_t rgbTextureFormat = SDL_PIXELFORMAT_ARGB8888;
    std::string rendererName;
    unsigned long childWindow = 0; // our X11 child of the host's video area
    void *xdisplay = nullptr;
};
extern VideoOutput g_video;
extern std::atomic<bool> g_videoSurface;
extern int g_fsWidth, g_fsHeight;
extern int g_windowWidth, g_windowHeight;
extern bool g_fullScreen;

// Demux.cpp
VideoState *stream_open(const std::string &filename, const AVInputFormat *iformat, const EngineSettings &opt);
void stream_close(VideoState *is);
void stream_seek(VideoState *is, int64_t pos, int64_t rel, bool byBytes);
void stream_cycle_channel(VideoState *is, AVMediaType codecType);
int decode_interrupt_cb(void *ctx);
// Any thread: a reference to the first picture (planar 4:2:0) of the clip
// prepared ahead for `path` (engine_prepare_next; an empty path: whichever
// clip is prepared), when it is ready and the file unchanged; null
// otherwise. The caller frees it.
AVFrame *prepared_first_picture(const std::string &path);

// Video.cpp
int video_thread(void *arg);
int subtitle_thread(void *arg);
void alloc_picture(VideoState *is, int index);
int video_open(VideoState *is, bool forceSetVideoMode);
void video_display(VideoState *is);
void video_image_display(VideoState *is);
// Engine thread: draws a picture decoded ahead (prepared_first_picture) on
// the surface a run took up, before its own first picture is decoded; the
// clip's clock and notices start with that one as before.
void video_show_picture_ahead(const AVFrame *pic);
void video_close_output();
// A run that ran out leaves the surface for the next run (KeepSurfaceAtEnd):
// park lets go of it on the ending run's thread, adopt takes it up on the
// next run's thread for `is`.
void video_park_output();
void video_adopt_output(VideoState *is);
void video_resize(VideoState *is, int width, int height);
void toggle_full_screen(VideoState *is);
void set_show_mode_and_clear(VideoState *is, int mode);
void free_picture(QueuedPicture *vp);
void free_subpicture(QueuedSubtitle *sp);
void calculate_display_rect(SDL_Rect *rect, int scrXleft, int scrYtop, int scrWidth, int scrHeight,
                            int picWidth, int picHeight, AVRational picSar);
void blend_subrect(AVFrame *dst, const AVSubtitleRect *rect);
void subtitle_palette_to_yuva(AVSubtitleRect *rect);
void snapshot_reset();
// Colour range and matrix of a picture as both drawing paths apply them:
// the renderer's conversion mode for planar YUV, and the converter (made or
// kept for `want`, told the input's range and matrix when they change).
bool picture_full_range(const AVFrame *pic);
bool picture_bt709(const AVFrame *pic);
SDL_YUV_CONVERSION_MODE yuv_conversion_mode(const AVFrame *pic);
bool prepare_converter(SwsContext **ctx, ConverterSetup *setup, const ConverterSetup &want);

// Audio.cpp
int audio_open(VideoState *is, const AVChannelLayout *wantedLayout, int wantedNbChannels,
               int wantedSampleRate, AudioFormat *audioHwParams);
// Detaches `is` from the sound device, which stays open for a next run.
void audio_close(VideoState *is);
// Closes the sound device kept across runs (the run that ends does not
// hand on, or the kept surface goes). Any thread, while no run's audio
// stream is open.
void audio_close_device();
// Audio thread or, once the callback no longer runs, its closer: frees the tempo filter.
void audio_free_tempo(VideoState *is);
// Engine thread, when the state goes: frees the spectrum transform.
void audio_free_display(VideoState *is);
void audio_stream_setup(VideoState *is);
// SDL's audio callback: fills stream with len bytes of the device format.
void audio_callback(void *opaque, Uint8 *stream, int len);
void video_audio_display(VideoState *is);
int next_channel_count(int channels);

// Sync.cpp
double get_audio_clock(VideoState *is);
double get_video_clock(VideoState *is);
double get_external_clock(VideoState *is);
double get_master_clock(VideoState *is);
int get_master_sync_type(VideoState *is);
double compute_target_delay(double delay, VideoState *is);
void update_video_pts(VideoState *is, double pts, int64_t pos);
void video_refresh(VideoState *is);
int refresh_thread(void *arg);
// Any thread of the run: asks the engine thread for a refresh step now,
// unless one is already on its way.
void request_refresh(VideoState *is);
void stream_toggle_pause(VideoState *is);
void toggle_pause(VideoState *is);
void step_to_next_frame(VideoState *is);
double now_seconds();
// Playback time (seconds) at a wall time of now_seconds, and now; the speed
// that scales it; whether the speed is above what the sound plays at.
double playback_time(double wallSeconds);
double playback_now();
double playback_speed();
bool speed_mutes_sound();
