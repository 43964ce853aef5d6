/*
 * Cuts a span of time out of a row of consecutive clips (front video, an optional rear twin and a
 * GPS log each) and writes it as one MP4, with a GPX track and a manifest beside it. RunExport
 * first probes the clips to lay them end to end on one timeline. It then writes the video into a
 * fresh temporary file, either by copying packets from a key frame onward (StreamCopy) or by
 * decoding, compositing front and rear with drawn overlay text in a filter graph and re-encoding
 * to H.264/AAC (Reencoder), and renames that file into place. It then gathers the span's GPS fixes
 * and the facts of every source and output, writes the GPX and the manifest, and unlinks
 * everything it wrote if a later step fails or is cancelled. The observer sees progress from 0 to
 * 0.9 while the video is written and from 0.9 to 1 while file facts are read.
 */
#include "export/Exporter.h"

#include "export/ClipTexts.h"
#include "export/DescriptorOutput.h"
#include "export/Manifest.h"
#include "library/ClipNaming.h"
#include "platform/SafeFile.h"
#include "telemetry/TrackExport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#ifndef TRIVEX_VERSION
// Used as the manifest's version when the build defines no version of its own.
#define TRIVEX_VERSION "0"
#endif

namespace exporter {

namespace {

// ---- Owners of FFmpeg objects ------------------------------------------------

struct InputClose
{
    // Each deleter hands its pointer to the FFmpeg call that frees that kind of object, so the
    // unique_ptr aliases below release their objects on every early return.
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFree
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFree
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFree
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct GraphFree
{
    void operator()(AVFilterGraph *g) const { avfilter_graph_free(&g); }
};
struct SwrFree
{
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct FifoFree
{
    void operator()(AVAudioFifo *f) const { av_audio_fifo_free(f); }
};
struct InOutFree
{
    void operator()(AVFilterInOut *i) const { avfilter_inout_free(&i); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

// The output file: muxer, its file and the temporary name, removed unless
// renamed into place.
class Output
{
public:
    // Any return from RunExport before the rename therefore leaves no partial file behind.
    ~Output() { Abandon(); }
    AVFormatContext *ctx = nullptr;
    std::string tempPath;
    int fd = -1; // of tempPath, made by us; the muxer writes only through it

    // The muxer is detached from the descriptor and freed before the descriptor is closed, and the
    // temporary file is unlinked last. Each step resets its field, so a second call does nothing,
    // and clearing tempPath after a successful rename keeps the finished file.
    void Abandon()
    {
        if (ctx) {
            DetachDescriptor(ctx);
            avformat_free_context(ctx);
            ctx = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        if (!tempPath.empty()) {
            ::unlink(tempPath.c_str());
            tempPath.clear();
        }
    }
};

// The buffer starts zeroed, so a code av_strerror cannot describe still yields a terminated
// string.
std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string BaseName(const std::string &path)
{
    return std::string(library::FileNameOf(path));
}

// "a/b.mp4" gives "a", "/b.mp4" gives "/", and a bare "b.mp4" gives ".".
std::string FolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why writing `path` failed, in the words a user needs: a full disk and a
// folder that went away are named as such.
std::string OutputFailure(const std::string &path, int avCode)
{
    struct stat st;
    // The folder is checked first, so a folder that vanished is reported in place of the error
    // code its loss caused.
    if (::stat(FolderOf(path).c_str(), &st) != 0)
        return "cannot write " + path + ": the output folder is gone";
    // Both an exhausted device (ENOSPC) and an exceeded quota (EDQUOT) are reported as a full
    // disk.
    if (avCode == AVERROR(ENOSPC) || avCode == AVERROR(EDQUOT))
        return "cannot write " + path + ": the disk is full";
    return "cannot write " + path + ": " + AvError(avCode);
}

bool IsRegularFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whole seconds of the modification time; 0 when the file cannot be stat'ed.
std::int64_t MtimeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

// Three decimals, e.g. 12.5 gives "12.500".
std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

// Null with *error set on failure. The input is wrapped before stream probing so that a failed
// probe still closes it.
InputPtr OpenInput(const std::string &path, std::string *error)
{
    AVFormatContext *raw = nullptr;
    int ret = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (ret < 0) {
        *error = AvError(ret);
        return nullptr;
    }
    InputPtr input(raw);
    ret = avformat_find_stream_info(raw, nullptr);
    if (ret < 0) {
        *error = AvError(ret);
        return nullptr;
    }
    return input;
}

// Null on any failure. pkt_timebase lets the decoder read packet times in the stream's base, and a
// thread count of 0 leaves the count of threads to FFmpeg.
CodecPtr OpenDecoder(AVStream *stream)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0)
        return nullptr;
    ctx->pkt_timebase = stream->time_base;
    ctx->thread_count = 0;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return nullptr;
    return ctx;
}

// Callers subtract this from every timestamp so that clip time starts at 0; e.g. start_time 1800
// in 1/90000 gives 0.02 s.
double StreamStart(const AVStream *s)
{
    return s->start_time == AV_NOPTS_VALUE ? 0.0 : s->start_time * av_q2d(s->time_base);
}

// One clip of the drive as the span sees it.
struct ClipSource
{
    std::string front, rear, log;
    double offset = 0; // start in seconds from the first clip's start
    double length = 0; // the front's video length
    int totalSeconds = 0; // whole seconds, as the viewer's time report counts them
    // Seconds, 0 when unknown; handed to ClipTexts with the log path.
    std::int64_t mtime = 0;
    // False when the front cannot be opened or has no video; such a clip keeps length 0 and
    // Overlaps never selects it.
    bool readable = false;
    // Guessed from the video stream; it may stay 0/1, which Setup replaces by 30 fps.
    AVRational frameRate{0, 1};
};

// The clips' lengths and offsets; unreadable clips count 0 s and get a note.
std::vector<ClipSource> ProbeClips(const ExportRequest &r, std::vector<std::string> &notes)
{
    std::vector<ClipSource> clips;
    // Running sum of the lengths so far, so each clip starts where the one before ended; lengths
    // 60.0 and 59.5 give offsets 0, 60 and 119.5. An unreadable clip adds nothing.
    double offset = 0;
    for (const std::string &path : r.clips) {
        ClipSource c;
        c.front = path;
        c.offset = offset;
        c.mtime = MtimeOf(path);
        c.log = library::GpsLogPathFor(path);
        // The rear twin is kept only when its path names an existing regular file.
        const std::string rear = library::RearTwinPath(path);
        if (!rear.empty() && IsRegularFile(rear))
            c.rear = rear;
        std::string error;
        InputPtr in = OpenInput(path, &error);
        const int v = in ? av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
        if (!in || v < 0) {
            notes.push_back(BaseName(path) + ": cannot be read (" + (in ? "no video" : error) + "), left out");
            // The unreadable clip stays in the list, with its paths and offset, so later code
            // still walks every requested clip.
            clips.push_back(c);
            continue;
        }
        const AVStream *s = in->streams[v];
        c.readable = true;
        c.frameRate = av_guess_frame_rate(in.get(), const_cast<AVStream *>(s), nullptr);
        // Length comes from the video stream's duration, else from the container's duration in
        // AV_TIME_BASE units (microseconds), else stays 0.
        if (s->duration > 0)
            c.length = s->duration * av_q2d(s->time_base);
        else if (in->duration > 0)
            c.length = in->duration / double(AV_TIME_BASE);
        // The container duration is truncated to whole seconds, e.g. 59.9 s gives 59, and left at
        // 0 when it would not fit an int.
        if (in->duration > 0 && in->duration / AV_TIME_BASE <= INT32_MAX)
            c.totalSeconds = static_cast<int>(in->duration / AV_TIME_BASE);
        offset += c.length;
        clips.push_back(c);
    }
    return clips;
}

// Half-open test: a clip ending exactly at `from` or starting exactly at `to` does not count;
// offset 60 with length 60 against the span [120, 130) gives false.
bool Overlaps(const ClipSource &c, double from, double to)
{
    return c.readable && c.offset < to && c.offset + c.length > from;
}

// ---- The re-encoding path ----------------------------------------------------

constexpr const char *kMetaTime = "trivex.time";
// Frame metadata keys: ExportClip stores each overlay text under one of them, and the drawtext
// filters read the text back by the same name.
constexpr const char *kMetaSpeed = "trivex.speed";
constexpr const char *kMetaPosition = "trivex.position";
constexpr const char *kMetaGforce = "trivex.gforce";

// Truncates and rounds down to an even number of at least 2, e.g. 1281.6 gives 1280 and 1 gives 2,
// so yuv420p pictures get whole chroma rows and columns.
int Even(double v)
{
    return std::max(2, static_cast<int>(v) / 2 * 2);
}

// The filter graph's description: the front scaled with the overlays drawn
// on it, then the rear beside it or inset in its lower right corner.
std::string GraphDescription(Layout layout, int width, int height, const Overlays &o, const std::string &font)
{
    // Side by side, the front takes an even half and the rear the rest; width 1920 gives 960 and
    // 960, width 1922 gives 960 and 962.
    const int frontW = layout == Layout::SideBySide ? Even(width / 2) : width;
    const int frontH = height;
    // The chain starts at the label [f], which BuildGraph ties to the front buffer source of that
    // name.
    std::string d = "[f]scale=" + std::to_string(frontW) + ":" + std::to_string(frontH) +
                    ":flags=bilinear,setsar=1,format=yuv420p";
    // Lines from the bottom up, in a size that follows the picture.
    std::vector<const char *> keys;
    if (o.gforce)
        keys.push_back(kMetaGforce);
    if (o.position)
        keys.push_back(kMetaPosition);
    if (o.speed)
        keys.push_back(kMetaSpeed);
    if (o.time)
        keys.push_back(kMetaTime);
    // The text sizes follow the front's height; at 1080 the font size is 67, the margin 27, the
    // line step 87 and the border 5, so the bottom line sits at y = 1080 - 27 - 87 = 966. The
    // first key pushed is the bottom line.
    const int fontSize = std::max(12, frontH / 16);
    const int margin = std::max(4, frontH / 40);
    const int lineStep = fontSize * 13 / 10;
    const int border = std::max(1, fontSize / 12);
    for (size_t i = 0; i < keys.size(); ++i) {
        const int y = frontH - margin - static_cast<int>(i + 1) * lineStep;
        // %{metadata\:key} makes drawtext show, on each frame, the value stored under that key;
        // the colon is escaped for the graph parser. The font path sits in single quotes, which is
        // why BuildGraph refuses a path holding a quote or a backslash.
        d += ",drawtext=fontfile='" + font + "':text='%{metadata\\:" + keys[i] +
             "}':fontsize=" + std::to_string(fontSize) + ":fontcolor=white:borderw=" + std::to_string(border) +
             ":bordercolor=black:x=" + std::to_string(margin) + ":y=" + std::to_string(y);
    }
    // The [out] label matches the input list BuildGraph gives for the buffer sink.
    if (layout == Layout::Front)
        return d + "[out]";
    d += "[fo];";
    if (layout == Layout::SideBySide) {
        // The rear is scaled to the width the front left over and stacked to its right.
        d += "[r]scale=" + std::to_string(width - frontW) + ":" + std::to_string(height) +
             ":flags=bilinear,setsar=1,format=yuv420p[ro];[fo][ro]hstack=inputs=2[out]";
    } else {
        // The inset is 30% of the output in each direction, e.g. 576x324 at 1920x1080, placed one
        // margin away from the right and bottom edges.
        const int insetW = Even(width * 0.3), insetH = Even(height * 0.3);
        d += "[r]scale=" + std::to_string(insetW) + ":" + std::to_string(insetH) +
             ":flags=bilinear,setsar=1,format=yuv420p[ro];[fo][ro]overlay=x=W-w-" + std::to_string(margin) +
             ":y=H-h-" + std::to_string(margin) + "[out]";
    }
    return d;
}

// What a buffer source must be told about its incoming pictures.
struct PictureFormat
{
    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVRational sar{0, 1};
};

// Renders the span by decoding each overlapping clip in turn and pushing front (and rear) pictures
// into one filter graph, stamped with times on the output's own clock, then encoding the graph's
// output to H.264. The front's sound is resampled into a FIFO, with silence filling the gaps, and
// encoded to AAC. Run is the only entry point: it calls Setup, which needs the muxer in the
// Output, then ExportClip for each clip, and flushes everything at the end.
class Reencoder
{
public:
    Reencoder(const ExportRequest &r, std::vector<ClipSource> clips, ExportObserver &observer,
              std::vector<std::string> &notes)
        : m_request(r), m_clips(std::move(clips)), m_observer(observer), m_notes(notes)
    {
    }

    // Writes the whole video into `out`; false with *error, or on cancel.
    bool Run(Output &out, std::string *error);
    // Lets the caller tell a cancel from a failure after Run returns false.
    bool CancelledRun() const { return m_cancelled; }
    // The span time just past the last picture pushed; from 10 with last pts 299 at 30 fps gives
    // 10 + 300 / 30 = 20.
    double WrittenTo() const { return m_request.from + m_lastPts >= 0 ? m_request.from + (m_lastPts + 1) / av_q2d(m_fps) : m_request.from; }
    Layout LayoutUsed() const { return m_layout; }
    // For example "1920x1080".
    std::string SizeText() const { return std::to_string(m_width) + "x" + std::to_string(m_height); }

private:
    bool Setup(Output &out, std::string *error);
    bool BuildGraph(const PictureFormat &front, const PictureFormat &rear, std::string *error);
    bool ExportClip(const ClipSource &clip, std::string *error);
    bool PushPicture(AVFrame *front, const AVFrame *rear, std::int64_t pts, std::string *error);
    bool DrainGraph(std::string *error);
    bool EncodeVideo(AVFrame *frame, std::string *error);
    bool QueueAudio(AVFrame *frame, double frameTime, const ClipSource &clip, double localFrom, double localTo,
                    bool *firstOfClip, std::string *error);
    bool EncodeAudio(bool flush, std::string *error);
    bool WritePacket(AVCodecContext *enc, AVStream *st, std::string *error);
    // Appends FFmpeg's text when a code is given, and returns false so that callers can return it
    // directly.
    bool Fail(std::string *error, const std::string &why, int code = 0)
    {
        *error = code ? why + ": " + AvError(code) : why;
        return false;
    }

    // A reference: the request (RunExport's local copy) must outlive the encoder.
    const ExportRequest &m_request;
    std::vector<ClipSource> m_clips;
    ExportObserver &m_observer;
    // The outcome's note list, shared with RunExport and StreamCopy's caller.
    std::vector<std::string> &m_notes;
    bool m_cancelled = false;
    Layout m_layout = Layout::Front;
    // Set by Setup; the encoder's time base is its inverse, so one output pts tick is one frame.
    AVRational m_fps{30, 1};
    int m_width = 0, m_height = 0;
    // Used only for progress, and kept at least 1 so the division there cannot be by zero.
    std::int64_t m_expectedFrames = 1;
    // The output pts of the last picture pushed, -1 before any. Later pictures whose pts does not
    // exceed it are dropped, and Run fails when it is still -1.
    std::int64_t m_lastPts = -1;

    AVFormatContext *m_mux = nullptr; // owned by the Output
    AVStream *m_videoStream = nullptr;
    AVStream *m_audioStream = nullptr;
    CodecPtr m_videoEnc, m_audioEnc;
    GraphPtr m_graph;
    AVFilterContext *m_srcFront = nullptr, *m_srcRear = nullptr, *m_sink = nullptr; // owned by m_graph
    PictureFormat m_rearFormat;
    FramePtr m_black; // the rear picture where a clip has no rear
    // Scratch packet and frame, reused for every encoder packet and every filtered picture.
    PacketPtr m_packet{av_packet_alloc()};
    FramePtr m_filtered{av_frame_alloc()};

    // Sound: the front's, converted to the first clip's rate in stereo.
    int m_sampleRate = 0;
    // Holds converted stereo planar float samples until the encoder can take a whole frame.
    FifoPtr m_fifo;
    std::int64_t m_samplesQueued = 0; // samples put into the fifo, silence included
    // Samples already sent to the encoder; each audio frame's pts, since the encoder's time base
    // is 1/rate.
    std::int64_t m_samplesEncoded = 0;
    // The span's length in samples, e.g. 10 s at 48000 Hz gives 480000; the FIFO is never fed
    // beyond it.
    std::int64_t m_samplesCap = 0;
    // The converter for the current clip's sound, rebuilt at each clip's first queued sound.
    SwrPtr m_swr;
};

bool Reencoder::Setup(Output &out, std::string *error)
{
    // Borrowed: the Output owns and frees the muxer.
    m_mux = out.ctx;
    // The first clip in the span decides the frame rate, the sizes and the sound.
    const ClipSource *first = nullptr;
    const ClipSource *firstRear = nullptr;
    for (const ClipSource &c : m_clips) {
        if (!Overlaps(c, m_request.from, m_request.to))
            continue;
        if (!first)
            first = &c;
        if (!firstRear && !c.rear.empty())
            firstRear = &c;
    }
    if (!first)
        return Fail(error, "no clip covers the span");
    // A guessed rate of 0 or with a zero denominator falls back to 30 fps.
    m_fps = first->frameRate.num > 0 && first->frameRate.den > 0 ? first->frameRate : AVRational{30, 1};
    // E.g. a 10 s span at 30000/1001 fps gives 299.7, rounded to 300.
    m_expectedFrames = std::max<std::int64_t>(1, std::llround((m_request.to - m_request.from) * av_q2d(m_fps)));

    std::string openError;
    InputPtr in = OpenInput(first->front, &openError);
    if (!in)
        return Fail(error, BaseName(first->front) + ": " + openError);
    const int v = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters *fp = in->streams[v]->codecpar;
    // The front buffer source is set up with the first clip's picture size and pixel format; an
    // unknown format is taken as yuv420p.
    PictureFormat front{fp->width, fp->height, static_cast<AVPixelFormat>(fp->format), fp->sample_aspect_ratio};
    if (front.format == AV_PIX_FMT_NONE)
        front.format = AV_PIX_FMT_YUV420P;

    // A layout with a rear picture falls back to front only when no overlapping clip has a rear
    // twin or that twin cannot be read.
    m_layout = m_request.layout;
    if (m_layout != Layout::Front && !firstRear) {
        m_notes.push_back("no rear clip in the span: front only");
        m_layout = Layout::Front;
    }
    // The rear buffer source takes its format from the first overlapping clip that has a rear
    // twin.
    if (m_layout != Layout::Front) {
        std::string rearError;
        InputPtr rin = OpenInput(firstRear->rear, &rearError);
        const int rv = rin ? av_find_best_stream(rin.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
        if (rv < 0) {
            m_notes.push_back(BaseName(firstRear->rear) + ": cannot be read, front only");
            m_layout = Layout::Front;
        } else {
            const AVCodecParameters *rp = rin->streams[rv]->codecpar;
            m_rearFormat = {rp->width, rp->height, static_cast<AVPixelFormat>(rp->format), rp->sample_aspect_ratio};
            if (m_rearFormat.format == AV_PIX_FMT_NONE)
                m_rearFormat.format = AV_PIX_FMT_YUV420P;
        }
    }

    m_width = m_request.width;
    m_height = m_request.height;
    // When either requested size is 0, the size follows the first front; side by side halves the
    // height, so a 1920x1080 front gives 1920x540, with 960x540 for each picture.
    if (m_width == 0 || m_height == 0) {
        m_width = Even(front.width);
        m_height = m_layout == Layout::SideBySide ? Even(front.height / 2) : Even(front.height);
    }

    // The graph is built before the encoder is opened, and with m_layout already settled, so only
    // the sources that layout uses exist.
    if (!BuildGraph(front, m_rearFormat, error))
        return false;

    // The video encoder.
    const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264)
        return Fail(error, "the H.264 encoder libx264 is missing");
    m_videoEnc.reset(avcodec_alloc_context3(h264));
    m_videoEnc->width = m_width;
    m_videoEnc->height = m_height;
    m_videoEnc->pix_fmt = AV_PIX_FMT_YUV420P;
    // With the time base at 1/fps, the pts handed in by PushPicture count frames.
    m_videoEnc->time_base = av_inv_q(m_fps);
    m_videoEnc->framerate = m_fps;
    m_videoEnc->sample_aspect_ratio = {1, 1};
    // A key frame at least every two seconds, e.g. 60 frames at 30 fps.
    m_videoEnc->gop_size = std::max(1, static_cast<int>(2 * av_q2d(m_fps)));
    m_videoEnc->thread_count = 0;
    // The MP4 muxer asks for global headers, so the encoder must put its parameter sets into
    // extradata.
    if (m_mux->oformat->flags & AVFMT_GLOBALHEADER)
        m_videoEnc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(m_videoEnc->priv_data, "preset", "veryfast", 0);
    av_opt_set(m_videoEnc->priv_data, "crf", "23", 0);
    int ret = avcodec_open2(m_videoEnc.get(), h264, nullptr);
    if (ret < 0)
        return Fail(error, "cannot open the H.264 encoder", ret);
    // The stream's parameters are copied only after the encoder is open, so they include the
    // extradata it produced.
    m_videoStream = avformat_new_stream(m_mux, nullptr);
    avcodec_parameters_from_context(m_videoStream->codecpar, m_videoEnc.get());
    m_videoStream->time_base = m_videoEnc->time_base;
    m_videoStream->avg_frame_rate = m_fps;

    // The sound of the first clip in the span that has any.
    for (const ClipSource &c : m_clips) {
        // The sound rate comes from the first overlapping clip that has sound; clips without it
        // are passed over, and when none has any, the output gets no audio stream.
        if (!Overlaps(c, m_request.from, m_request.to))
            continue;
        InputPtr ain = OpenInput(c.front, &openError);
        const int a = ain ? av_find_best_stream(ain.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
        // A null input gives a = -1, so the short-circuit keeps ain from being read.
        if (a < 0 || ain->streams[a]->codecpar->sample_rate <= 0)
            continue;
        m_sampleRate = ain->streams[a]->codecpar->sample_rate;
        break;
    }
    if (m_sampleRate > 0) {
        const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            return Fail(error, "the AAC encoder is missing");
        m_audioEnc.reset(avcodec_alloc_context3(aac));
        m_audioEnc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_audioEnc->sample_rate = m_sampleRate;
        // Always stereo, whatever the clips' channel layouts.
        av_channel_layout_default(&m_audioEnc->ch_layout, 2);
        m_audioEnc->bit_rate = 128000;
        // With the time base at 1/rate, the audio pts count samples.
        m_audioEnc->time_base = {1, m_sampleRate};
        if (m_mux->oformat->flags & AVFMT_GLOBALHEADER)
            m_audioEnc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ret = avcodec_open2(m_audioEnc.get(), aac, nullptr);
        if (ret < 0)
            return Fail(error, "cannot open the AAC encoder", ret);
        m_audioStream = avformat_new_stream(m_mux, nullptr);
        avcodec_parameters_from_context(m_audioStream->codecpar, m_audioEnc.get());
        m_audioStream->time_base = m_audioEnc->time_base;
        // Room for four encoder frames to start with; av_audio_fifo_write grows the FIFO as
        // needed.
        m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, m_audioEnc->frame_size * 4));
        m_samplesCap = std::llround((m_request.to - m_request.from) * m_sampleRate);
    }
    return true;
}

bool Reencoder::BuildGraph(const PictureFormat &front, const PictureFormat &rear, std::string *error)
{
    m_graph.reset(avfilter_graph_alloc());
    if (!m_graph)
        return Fail(error, "out of memory");
    // Filters run on this thread; the graph's own threads would only compete
    // with the decoders and the encoder.
    m_graph->nb_threads = 1;
    // The source's time base is 1/fps to match the pts PushPicture gives. Zero terms of the aspect
    // ratio become 1, so an unknown 0/1 ratio is passed as 1/1.
    auto makeSource = [&](const char *name, const PictureFormat &f, AVFilterContext **ctx) {
        char args[256];
        const AVRational tb = av_inv_q(m_fps);
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", f.width,
                      f.height, static_cast<int>(f.format), tb.num, tb.den, std::max(f.sar.num, 1),
                      std::max(f.sar.den, 1));
        return avfilter_graph_create_filter(ctx, avfilter_get_by_name("buffer"), name, args, nullptr, m_graph.get());
    };
    int ret = makeSource("f", front, &m_srcFront);
    if (ret < 0)
        return Fail(error, "cannot set up the picture filters", ret);
    // m_srcRear stays null in the front-only layout, and the rest of the class tests that pointer
    // to know whether a rear picture is wanted.
    if (m_layout != Layout::Front) {
        ret = makeSource("r", rear, &m_srcRear);
        if (ret < 0)
            return Fail(error, "cannot set up the picture filters", ret);
    }
    ret = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       m_graph.get());
    if (ret < 0)
        return Fail(error, "cannot set up the picture filters", ret);

    // The open ends of the graph, named after the labels in the description: the sources' outputs
    // are [f] and [r], and the sink's input is [out].
    std::unique_ptr<AVFilterInOut, InOutFree> outputs(avfilter_inout_alloc());
    outputs->name = av_strdup("f");
    outputs->filter_ctx = m_srcFront;
    if (m_srcRear) {
        AVFilterInOut *r = avfilter_inout_alloc();
        r->name = av_strdup("r");
        r->filter_ctx = m_srcRear;
        outputs->next = r;
    }
    std::unique_ptr<AVFilterInOut, InOutFree> inputs(avfilter_inout_alloc());
    inputs->name = av_strdup("out");
    inputs->filter_ctx = m_sink;

    const std::string font = m_request.fontFile.empty() ? DefaultFontFile() : m_request.fontFile;
    // The font is checked only when some overlay is drawn.
    if (m_request.overlays.Any() && (font.find_first_of("'\\") != std::string::npos || !IsRegularFile(font)))
        return Fail(error, "the overlay font " + font + " is missing");
    const std::string description = GraphDescription(m_layout, m_width, m_height, m_request.overlays, font);
    // Ownership passes to the parse call, which may relink the lists; whatever it leaves in them
    // is freed right after, on success or failure.
    AVFilterInOut *in = inputs.release();
    AVFilterInOut *outs = outputs.release();
    ret = avfilter_graph_parse_ptr(m_graph.get(), description.c_str(), &in, &outs, nullptr);
    avfilter_inout_free(&in);
    avfilter_inout_free(&outs);
    if (ret < 0)
        return Fail(error, "cannot set up the picture filters", ret);
    // Negotiates formats and links; it fails when a label in the description was left unconnected.
    ret = avfilter_graph_config(m_graph.get(), nullptr);
    if (ret < 0)
        return Fail(error, "cannot set up the picture filters", ret);
    return true;
}

// Drains every packet the encoder has ready; EAGAIN (needs more input) and EOF (fully flushed)
// both end the loop normally.
bool Reencoder::WritePacket(AVCodecContext *enc, AVStream *st, std::string *error)
{
    for (;;) {
        int ret = avcodec_receive_packet(enc, m_packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return Fail(error, "encoding failed", ret);
        // A video packet with no duration is given one frame tick, i.e. one frame at the output
        // rate.
        if (m_packet->duration == 0 && enc == m_videoEnc.get())
            m_packet->duration = 1;
        // Packets go from the encoder's time base to the stream's, which the muxer may have
        // changed while writing the header.
        av_packet_rescale_ts(m_packet.get(), enc->time_base, st->time_base);
        m_packet->stream_index = st->index;
        // The interleaving write takes over the packet's data and leaves the packet blank for the
        // next receive.
        ret = av_interleaved_write_frame(m_mux, m_packet.get());
        if (ret < 0)
            return Fail(error, OutputFailure(m_request.output, ret));
    }
}

// A null frame flushes the encoder. An EOF from a send after the flush is tolerated, so that call
// sequence can repeat.
bool Reencoder::EncodeVideo(AVFrame *frame, std::string *error)
{
    const int ret = avcodec_send_frame(m_videoEnc.get(), frame);
    if (ret < 0 && ret != AVERROR_EOF)
        return Fail(error, "encoding failed", ret);
    return WritePacket(m_videoEnc.get(), m_videoStream, error);
}

// Passes every picture the graph has ready to the encoder; EAGAIN and EOF both end the loop
// normally.
bool Reencoder::DrainGraph(std::string *error)
{
    for (;;) {
        const int ret = av_buffersink_get_frame(m_sink, m_filtered.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return Fail(error, "picture filters failed", ret);
        // Clearing the picture type leaves the choice of frame types to the encoder instead of
        // carrying the decoder's types over.
        m_filtered->pict_type = AV_PICTURE_TYPE_NONE;
        const bool ok = EncodeVideo(m_filtered.get(), error);
        av_frame_unref(m_filtered.get());
        if (!ok)
            return false;
    }
}

// KEEP_REF lets the caller keep and then unref the front frame itself.
bool Reencoder::PushPicture(AVFrame *front, const AVFrame *rear, std::int64_t pts, std::string *error)
{
    front->pts = pts;
    int ret = av_buffersrc_add_frame_flags(m_srcFront, front, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0)
        return Fail(error, "picture filters failed", ret);
    if (m_srcRear) {
        // The rear is cloned because one rear frame, or the black frame, may go with several front
        // pictures while the source takes ownership of what it is given.
        FramePtr copy(av_frame_clone(rear ? rear : m_black.get()));
        if (!copy)
            return Fail(error, "out of memory");
        copy->pts = pts;
        ret = av_buffersrc_add_frame_flags(m_srcRear, copy.get(), 0);
        if (ret < 0)
            return Fail(error, "picture filters failed", ret);
    }
    // Recorded before the graph is drained, so the pts counts as used even when draining fails.
    m_lastPts = pts;
    return DrainGraph(error);
}

// Sends whole encoder frames from the FIFO. With flush, a shorter last frame goes out too, and the
// encoder is then flushed and drained. Encoders with a frame size of 0 get 1024-sample frames.
bool Reencoder::EncodeAudio(bool flush, std::string *error)
{
    const int frameSize = m_audioEnc->frame_size > 0 ? m_audioEnc->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo.get()) >= frameSize || (flush && av_audio_fifo_size(m_fifo.get()) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
        FramePtr frame(av_frame_alloc());
        frame->nb_samples = n;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = m_sampleRate;
        av_channel_layout_copy(&frame->ch_layout, &m_audioEnc->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            return Fail(error, "out of memory");
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void **>(frame->data), n);
        // The pts is the count of samples sent so far, so the sound runs without gaps from 0.
        frame->pts = m_samplesEncoded;
        m_samplesEncoded += n;
        const int ret = avcodec_send_frame(m_audioEnc.get(), frame.get());
        if (ret < 0)
            return Fail(error, "encoding the sound failed", ret);
        if (!WritePacket(m_audioEnc.get(), m_audioStream, error))
            return false;
    }
    if (flush) {
        avcodec_send_frame(m_audioEnc.get(), nullptr);
        return WritePacket(m_audioEnc.get(), m_audioStream, error);
    }
    return true;
}

// Queues the part of one decoded sound frame that lies in the span. The first
// sound of each clip lines up with its place on the output's clock: a gap
// (a clip without sound, or with less sound than picture) becomes silence.
bool Reencoder::QueueAudio(AVFrame *frame, double frameTime, const ClipSource &clip, double localFrom,
                           double localTo, bool *firstOfClip, std::string *error)
{
    // Falls back to the output rate when the frame carries none.
    const int inRate = frame->sample_rate > 0 ? frame->sample_rate : m_sampleRate;
    const double frameEnd = frameTime + frame->nb_samples / double(inRate);
    if (frameEnd <= localFrom || frameTime >= localTo)
        return true;
    // Clip-time trimming at both ends: a 1024-sample frame at 9.98 s and 48000 Hz ends at about
    // 10.0013 s, so localFrom 10.0 skips round(0.02 * 48000) = 960 samples and keeps 64.
    int skip = frameTime < localFrom ? static_cast<int>(std::llround((localFrom - frameTime) * inRate)) : 0;
    int keep = frame->nb_samples - skip;
    if (frameEnd > localTo)
        keep -= static_cast<int>(std::llround((frameEnd - localTo) * inRate));
    if (keep <= 0)
        return true;

    // Only the clip's first frame that falls into the span builds a new converter and lines the
    // sound up with the output clock.
    if (*firstOfClip) {
        *firstOfClip = false;
        m_swr.reset();
        SwrContext *swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &m_audioEnc->ch_layout, AV_SAMPLE_FMT_FLTP, m_sampleRate, &frame->ch_layout,
                                static_cast<AVSampleFormat>(frame->format), inRate, 0, nullptr) < 0 ||
            swr_init(swr) < 0) {
            // With no converter, this clip's frames are dropped at the check below, and its gap is
            // filled with silence when the next clip's sound or Run's padding arrives.
            swr_free(&swr);
            m_notes.push_back(BaseName(clip.front) + ": its sound cannot be converted, silence instead");
            return true;
        }
        m_swr.reset(swr);
        // Where this sound belongs on the output clock: clip offset 60, span from 55 and sound
        // starting at clip time 0 gives 5 s, 240000 samples at 48000 Hz; with 230000 queued, 10000
        // samples of silence go in first.
        const double startTime = clip.offset + std::max(frameTime, localFrom) - m_request.from;
        const std::int64_t expected = std::llround(startTime * m_sampleRate);
        // Gaps up to 20 ms are left alone, e.g. 960 samples at 48000 Hz, so small timestamp jitter
        // does not add silence.
        const std::int64_t tolerance = m_sampleRate / 50;
        if (expected > m_samplesQueued + tolerance) {
            // The silence never takes the queue past the span's length.
            const std::int64_t silence = std::min(expected, m_samplesCap) - m_samplesQueued;
            if (silence > 0 && silence < INT32_MAX) {
                FramePtr quiet(av_frame_alloc());
                quiet->nb_samples = static_cast<int>(silence);
                quiet->format = AV_SAMPLE_FMT_FLTP;
                av_channel_layout_copy(&quiet->ch_layout, &m_audioEnc->ch_layout);
                if (av_frame_get_buffer(quiet.get(), 0) < 0)
                    return Fail(error, "out of memory");
                av_samples_set_silence(quiet->data, 0, quiet->nb_samples, 2, AV_SAMPLE_FMT_FLTP);
                av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void **>(quiet->data), quiet->nb_samples);
                m_samplesQueued += silence;
            }
        }
    }
    if (!m_swr)
        return true;

    // The input pointers skip the trimmed samples: planar formats step each channel's plane by
    // skip samples, while packed formats have one plane stepped by skip times the channel count.
    const int bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
    const int channels = frame->ch_layout.nb_channels;
    const uint8_t *in[AV_NUM_DATA_POINTERS] = {};
    for (int c = 0; c < (planar ? channels : 1) && c < AV_NUM_DATA_POINTERS; ++c)
        in[c] = frame->extended_data[c] + static_cast<size_t>(skip) * bytesPerSample * (planar ? 1 : channels);
    // The capacity also counts samples the converter still holds from earlier calls.
    const int capacity = swr_get_out_samples(m_swr.get(), keep);
    FramePtr converted(av_frame_alloc());
    converted->nb_samples = std::max(capacity, 1);
    converted->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_copy(&converted->ch_layout, &m_audioEnc->ch_layout);
    if (av_frame_get_buffer(converted.get(), 0) < 0)
        return Fail(error, "out of memory");
    // Fewer samples than the capacity may come out; none means the converter is still buffering,
    // and nothing is queued.
    const int got = swr_convert(m_swr.get(), converted->data, converted->nb_samples, in, keep);
    if (got <= 0)
        return true;
    // Converted sound beyond the span's length in samples is dropped.
    const std::int64_t room = m_samplesCap - m_samplesQueued;
    const int take = static_cast<int>(std::min<std::int64_t>(got, std::max<std::int64_t>(room, 0)));
    if (take > 0) {
        av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void **>(converted->data), take);
        m_samplesQueued += take;
    }
    // Encodes whatever whole frames the FIFO now holds.
    return EncodeAudio(false, error);
}

// The rear picture for each front picture: the latest rear picture at or
// before the front's time.
class RearFollower
{
public:
    // False leaves the follower unused. A span starting more than half a second into the clip
    // seeks backward to the key frame at or before it, so decoding can start there.
    bool Open(const std::string &path, double localFrom)
    {
        std::string error;
        m_in = OpenInput(path, &error);
        if (!m_in)
            return false;
        m_stream = av_find_best_stream(m_in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_stream < 0)
            return false;
        m_dec = OpenDecoder(m_in->streams[m_stream]);
        if (!m_dec)
            return false;
        m_start = StreamStart(m_in->streams[m_stream]);
        if (localFrom > 0.5) {
            const AVStream *s = m_in->streams[m_stream];
            av_seek_frame(m_in.get(), m_stream, static_cast<std::int64_t>((localFrom + m_start) / av_q2d(s->time_base)),
                          AVSEEK_FLAG_BACKWARD);
        }
        return true;
    }

    // The picture to show at clip time t (seconds from the clip start);
    // null when the rear has none (yet or any more).
    const AVFrame *At(double t, double halfFrame)
    {
        // Calls must come with t that does not decrease. The next decoded picture becomes current
        // while it is no later than t + halfFrame; at t = 1.0 and 30 fps, a picture at 1.01 is
        // taken and one at 1.04 waits in m_next for a later call.
        while (!m_ended) {
            if (!m_next && !DecodeNext())
                break;
            if (m_nextTime > t + halfFrame)
                break;
            m_current = std::move(m_next);
        }
        // Ended early when the rear has finished and its last picture lies more than 1.5 frames
        // before t; at 30 fps, a last picture at 50.0 and t = 50.06 give 50.033 < 50.043.
        if (m_ended && m_current && m_lastTime + 2 * halfFrame < t - halfFrame)
            m_endedEarly = true;
        return m_current.get();
    }
    bool EndedEarly() const { return m_endedEarly; }
    int Errors() const { return m_errors; }

private:
    // Returns a frame the decoder already holds before reading more. At the end of the file it
    // sends the flush packet and keeps looping, so the pictures still held come out until EOF.
    bool DecodeNext()
    {
        FramePtr frame(av_frame_alloc());
        PacketPtr packet(av_packet_alloc());
        for (;;) {
            int ret = avcodec_receive_frame(m_dec.get(), frame.get());
            if (ret == 0) {
                const AVStream *s = m_in->streams[m_stream];
                const std::int64_t ts = frame->best_effort_timestamp;
                // A picture without a timestamp takes the time of the one before.
                m_nextTime = ts == AV_NOPTS_VALUE ? m_lastTime : ts * av_q2d(s->time_base) - m_start;
                m_lastTime = m_nextTime;
                m_next = std::move(frame);
                return true;
            }
            if (ret == AVERROR_EOF) {
                m_ended = true;
                return false;
            }
            ret = av_read_frame(m_in.get(), packet.get());
            if (ret < 0) {
                avcodec_send_packet(m_dec.get(), nullptr);
                continue;
            }
            // Packets of other streams are ignored; a failed send is counted and decoding goes on.
            if (packet->stream_index == m_stream && avcodec_send_packet(m_dec.get(), packet.get()) < 0)
                ++m_errors;
            av_packet_unref(packet.get());
        }
    }

    InputPtr m_in;
    CodecPtr m_dec;
    int m_stream = -1;
    double m_start = 0;
    FramePtr m_current, m_next;
    double m_nextTime = 0, m_lastTime = 0;
    bool m_ended = false, m_endedEarly = false;
    int m_errors = 0;
};

bool Reencoder::ExportClip(const ClipSource &clip, std::string *error)
{
    // The span in clip time: offset 60 and length 60 against the span 55-100 give 0 to 40.
    const double localFrom = std::max(0.0, m_request.from - clip.offset);
    const double localTo = std::min(clip.length, m_request.to - clip.offset);
    const double fps = av_q2d(m_fps);
    // Half a frame is the tolerance for deciding whether a picture lies in the span.
    const double halfFrame = 0.5 / fps;
    const std::string name = BaseName(clip.front);

    std::string openError;
    InputPtr in = OpenInput(clip.front, &openError);
    if (!in) {
        m_notes.push_back(name + ": cannot be read (" + openError + "), left out");
        return true;
    }
    const int v = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Sound is decoded only when the output has an audio stream.
    const int a = m_audioEnc ? av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    CodecPtr vdec = v >= 0 ? OpenDecoder(in->streams[v]) : nullptr;
    CodecPtr adec = a >= 0 ? OpenDecoder(in->streams[a]) : nullptr;
    if (!vdec) {
        m_notes.push_back(name + ": no picture can be decoded, left out");
        return true;
    }
    if (m_audioEnc && !adec)
        m_notes.push_back(name + ": no sound, silence instead");
    const AVStream *vs = in->streams[v];
    const double vstart = StreamStart(vs);
    const double astart = a >= 0 ? StreamStart(in->streams[a]) : 0;
    // Spans starting more than half a second into the clip seek backward to a key frame, and the
    // pictures decoded before localFrom are dropped in handleVideoFrame.
    if (localFrom > 0.5)
        av_seek_frame(in.get(), v, static_cast<std::int64_t>((localFrom + vstart) / av_q2d(vs->time_base)),
                      AVSEEK_FLAG_BACKWARD);

    RearFollower rear;
    bool hasRear = false;
    if (m_srcRear) {
        if (clip.rear.empty())
            m_notes.push_back(name + ": no rear twin, its part shows no rear picture");
        else if (!(hasRear = rear.Open(clip.rear, localFrom)))
            m_notes.push_back(BaseName(clip.rear) + ": cannot be read, its part shows no rear picture");
    }

    // The overlay texts come from the clip's GPS log, its whole-second length and its modification
    // time.
    const ClipTexts texts(clip.log, clip.totalSeconds, clip.mtime);
    bool firstAudio = true;
    // Without a sound decoder the sound counts as done from the start, so the loop ends on the
    // picture alone.
    bool videoDone = false, audioDone = adec == nullptr;
    int damaged = 0;
    double lastTime = -1;
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    bool inputEnded = false;

    // Pictures without a timestamp are skipped.
    auto handleVideoFrame = [&](AVFrame *f) -> bool {
        const std::int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            return true;
        const double t = ts * av_q2d(vs->time_base) - vstart;
        // A picture within half a frame of localTo already belongs to the next clip or lies past
        // the span.
        if (t >= localTo - halfFrame) {
            videoDone = true;
            return true;
        }
        if (t < localFrom - halfFrame)
            return true;
        // The place on the output clock in frames: offset 60, t = 2.0, span from 55 and 30 fps
        // give (60 + 2 - 55) * 30 = 210.
        const std::int64_t pts = std::llround((clip.offset + t - m_request.from) * fps);
        if (pts <= m_lastPts)
            return true; // never the same output time twice
        lastTime = t;
        if (m_request.overlays.Any()) {
            // Texts are looked up by whole clip second; the small epsilon makes 2.9999999 count as
            // second 3.
            const OverlayLine line = texts.LineFor(static_cast<int>(std::floor(t + 1e-6)), m_request.overlays.localTime);
            av_dict_set(&f->metadata, kMetaTime, line.time.c_str(), 0);
            av_dict_set(&f->metadata, kMetaSpeed, line.speed.c_str(), 0);
            av_dict_set(&f->metadata, kMetaPosition, line.position.c_str(), 0);
            av_dict_set(&f->metadata, kMetaGforce, line.gforce.c_str(), 0);
        }
        // A null rear picture makes PushPicture use the black frame.
        const AVFrame *rearPicture = hasRear ? rear.At(t, halfFrame) : nullptr;
        if (!PushPicture(f, rearPicture, pts, error))
            return false;
        // Video progress fills 0 to 0.9 of the bar.
        m_observer.OnProgress(0.9 * std::min(1.0, (pts + 1) / double(m_expectedFrames)));
        return true;
    };

    // Takes every frame the decoder has ready. A decode error other than EAGAIN or EOF is counted
    // as damage and ends this round, and the next packet is read.
    auto receive = [&](AVCodecContext *dec, bool video) -> bool {
        for (;;) {
            const int ret = avcodec_receive_frame(dec, frame.get());
            if (ret == AVERROR(EAGAIN))
                return true;
            if (ret == AVERROR_EOF) {
                (video ? videoDone : audioDone) = true;
                return true;
            }
            if (ret < 0) {
                ++damaged;
                return true;
            }
            bool ok = true;
            if (video && !videoDone) {
                ok = handleVideoFrame(frame.get());
            } else if (!video && !audioDone) {
                const std::int64_t ts = frame->best_effort_timestamp;
                const AVStream *as = in->streams[a];
                // A sound frame without a timestamp is treated as starting the clip.
                const double t = ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(as->time_base) - astart;
                if (t >= localTo)
                    audioDone = true;
                else
                    ok = QueueAudio(frame.get(), t, clip, localFrom, localTo, &firstAudio, error);
            }
            av_frame_unref(frame.get());
            if (!ok)
                return false;
        }
    };

    // Cancellation is checked once per packet read.
    while (!(videoDone && audioDone)) {
        if (m_observer.Cancelled()) {
            m_cancelled = true;
            return false;
        }
        if (inputEnded)
            break;
        const int ret = av_read_frame(in.get(), packet.get());
        // At the end of the input both decoders are flushed and drained once, and the loop then
        // stops even when a stream never reported EOF.
        if (ret < 0) {
            inputEnded = true;
            avcodec_send_packet(vdec.get(), nullptr);
            if (!receive(vdec.get(), true))
                return false;
            if (adec) {
                avcodec_send_packet(adec.get(), nullptr);
                if (!receive(adec.get(), false))
                    return false;
            }
            continue;
        }
        bool ok = true;
        // Packets of a stream already finished are read and dropped.
        if (packet->stream_index == v && !videoDone) {
            if (avcodec_send_packet(vdec.get(), packet.get()) < 0)
                ++damaged;
            ok = receive(vdec.get(), true);
        } else if (adec && packet->stream_index == a && !audioDone) {
            if (avcodec_send_packet(adec.get(), packet.get()) < 0)
                ++damaged;
            ok = receive(adec.get(), false);
        }
        av_packet_unref(packet.get());
        if (!ok)
            return false;
    }

    if (damaged > 0)
        m_notes.push_back(name + ": " + std::to_string(damaged) + " damaged packets in the span");
    // A note is added when the pictures stop more than 1.5 frames before the last one expected; at
    // 30 fps and localTo 40, that is when the last picture is before about 39.917 s.
    const double lastWanted = localTo - 1.0 / fps;
    if (lastTime < lastWanted - 1.5 / fps)
        m_notes.push_back(name + ": pictures end at " + Seconds(std::max(lastTime, localFrom)) + " s of the clip, before " +
                          Seconds(localTo) + " s (the clip ends early or is damaged)");
    if (hasRear && rear.EndedEarly())
        m_notes.push_back(BaseName(clip.rear) + ": ends early, its last picture is held");
    return true;
}

bool Reencoder::Run(Output &out, std::string *error)
{
    if (!Setup(out, error))
        return false;
    // The black frame has the rear source's format, so the source accepts it in place of a missing
    // rear picture.
    if (m_srcRear) {
        m_black.reset(av_frame_alloc());
        m_black->width = m_rearFormat.width;
        m_black->height = m_rearFormat.height;
        m_black->format = m_rearFormat.format;
        if (av_frame_get_buffer(m_black.get(), 0) < 0)
            return Fail(error, "out of memory");
        const ptrdiff_t lines[4] = {m_black->linesize[0], m_black->linesize[1], m_black->linesize[2],
                                    m_black->linesize[3]};
        // Limited (MPEG) range black for the rear's pixel format.
        av_image_fill_black(m_black->data, lines, m_rearFormat.format, AVCOL_RANGE_MPEG, m_rearFormat.width,
                            m_rearFormat.height);
    }
    AVDictionary *options = nullptr;
    // faststart moves the MP4 index to the front of the file when the trailer is written.
    av_dict_set(&options, "movflags", "+faststart", 0);
    int ret = avformat_write_header(m_mux, &options);
    av_dict_free(&options);
    if (ret < 0)
        return Fail(error, OutputFailure(m_request.output, ret));

    // Clips go in timeline order, so output pts only grow from one clip to the next.
    for (const ClipSource &clip : m_clips) {
        if (!Overlaps(clip, m_request.from, m_request.to))
            continue;
        if (!ExportClip(clip, error))
            return false;
    }
    if (m_lastPts < 0)
        return Fail(error, "no picture of the span could be decoded");

    // End of both inputs: the graph gives up what it still holds.
    if (av_buffersrc_add_frame(m_srcFront, nullptr) < 0 || (m_srcRear && av_buffersrc_add_frame(m_srcRear, nullptr) < 0))
        return Fail(error, "picture filters failed");
    // The graph is drained of what the end of input released, then the encoder is flushed with a
    // null frame.
    if (!DrainGraph(error) || !EncodeVideo(nullptr, error))
        return false;
    // E.g. a last pts of 299 at 30 fps and 48000 Hz gives 10 s, i.e. 480000 samples, capped by
    // m_samplesCap.
    if (m_audioEnc) {
        // Sound to the picture's end, so that both streams last as long.
        const std::int64_t wanted = std::min<std::int64_t>(
            m_samplesCap, std::llround((m_lastPts + 1) / av_q2d(m_fps) * m_sampleRate));
        if (wanted > m_samplesQueued) {
            const int silence = static_cast<int>(wanted - m_samplesQueued);
            FramePtr quiet(av_frame_alloc());
            quiet->nb_samples = silence;
            quiet->format = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_copy(&quiet->ch_layout, &m_audioEnc->ch_layout);
            if (av_frame_get_buffer(quiet.get(), 0) < 0)
                return Fail(error, "out of memory");
            av_samples_set_silence(quiet->data, 0, silence, 2, AV_SAMPLE_FMT_FLTP);
            av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void **>(quiet->data), silence);
            m_samplesQueued = wanted;
        }
        if (!EncodeAudio(true, error))
            return false;
    }
    // Checked again before the trailer, so a cancel during the flushes leaves no finished file.
    if (m_observer.Cancelled()) {
        m_cancelled = true;
        return false;
    }
    ret = av_write_trailer(m_mux);
    if (ret < 0)
        return Fail(error, OutputFailure(m_request.output, ret));
    return true;
}

// ---- The stream copy path ----------------------------------------------------

struct CopyResult
{
    bool ok = false;
    bool cancelled = false;
    // The span actually written, in span time: from the first key frame copied to the end of the
    // last picture copied.
    double from = 0, to = 0;
};

CopyResult StreamCopy(const ExportRequest &r, const std::vector<ClipSource> &clips, Output &out,
                      ExportObserver &observer, std::vector<std::string> &notes, std::string *error)
{
    CopyResult result;
    AVFormatContext *mux = out.ctx;
    AVStream *vout = nullptr, *aout = nullptr;
    // The output stream's parameters belong to the first clip copied.
    AVCodecParameters *vpar = nullptr; // of the first clip, to compare the next ones with
    double cutStart = -1;              // span time of the first key frame copied
    double endTime = 0;
    PacketPtr packet(av_packet_alloc());
    // Per output stream, a packet whose dts does not exceed the last one written is dropped, so
    // the muxer only sees rising dts.
    std::int64_t lastVideoDts = INT64_MIN, lastAudioDts = INT64_MIN;

    for (const ClipSource &clip : clips) {
        if (!Overlaps(clip, r.from, r.to))
            continue;
        const std::string name = BaseName(clip.front);
        std::string openError;
        InputPtr in = OpenInput(clip.front, &openError);
        if (!in) {
            notes.push_back(name + ": cannot be read (" + openError + "), left out");
            continue;
        }
        const int v = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const int a = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (v < 0) {
            notes.push_back(name + ": no picture, left out");
            continue;
        }
        AVStream *vs = in->streams[v];
        AVStream *as = a >= 0 ? in->streams[a] : nullptr;
        // The first readable clip defines the output streams, and the header is written once,
        // right after them.
        if (!vout) {
            vout = avformat_new_stream(mux, nullptr);
            avcodec_parameters_copy(vout->codecpar, vs->codecpar);
            // A zero tag lets the MP4 muxer pick the tag for the codec itself.
            vout->codecpar->codec_tag = 0;
            vout->time_base = vs->time_base;
            vout->avg_frame_rate = vs->avg_frame_rate;
            vpar = vout->codecpar;
            // There is an audio output only when the first clip has sound; later clips' sound is
            // dropped when it is missing, because isAudio also requires aout.
            if (as) {
                aout = avformat_new_stream(mux, nullptr);
                avcodec_parameters_copy(aout->codecpar, as->codecpar);
                aout->codecpar->codec_tag = 0;
                aout->time_base = as->time_base;
            }
            AVDictionary *options = nullptr;
            av_dict_set(&options, "movflags", "+faststart", 0);
            const int ret = avformat_write_header(mux, &options);
            av_dict_free(&options);
            if (ret < 0) {
                *error = OutputFailure(r.output, ret);
                return result;
            }
        } else {
            // Later clips must match in codec, size and extradata bytes; the copy stops at the
            // first one that does not.
            const AVCodecParameters *p = vs->codecpar;
            const bool same = p->codec_id == vpar->codec_id && p->width == vpar->width && p->height == vpar->height &&
                              p->extradata_size == vpar->extradata_size &&
                              (p->extradata_size == 0 || std::memcmp(p->extradata, vpar->extradata, p->extradata_size) == 0);
            if (!same) {
                notes.push_back(name + ": coded differently from the clip before, the copy ends before it");
                break;
            }
        }
        const double localFrom = std::max(0.0, r.from - clip.offset);
        const double localTo = std::min(clip.length, r.to - clip.offset);
        const double vstart = StreamStart(vs);
        const double astart = as ? StreamStart(as) : 0;
        // Only the clip where copying starts is seeked; later clips are read from their beginning.
        if (cutStart < 0 && localFrom > 0)
            av_seek_frame(in.get(), v, static_cast<std::int64_t>((localFrom + vstart) / av_q2d(vs->time_base)),
                          AVSEEK_FLAG_BACKWARD);
        // Once copying has started, each later clip continues from its own time 0.
        bool videoStarted = cutStart >= 0;
        double localCut = cutStart >= 0 ? 0 : -1; // clip time of the first key frame copied
        for (;;) {
            if (observer.Cancelled()) {
                result.cancelled = true;
                return result;
            }
            if (av_read_frame(in.get(), packet.get()) < 0)
                break;
            const bool isVideo = packet->stream_index == v;
            const bool isAudio = as && aout && packet->stream_index == a;
            const AVStream *src = isVideo ? vs : as;
            // Packets of other streams, and packets without a pts, are skipped.
            if ((!isVideo && !isAudio) || packet->pts == AV_NOPTS_VALUE) {
                av_packet_unref(packet.get());
                continue;
            }
            const double t = packet->pts * av_q2d(src->time_base) - (isVideo ? vstart : astart);
            if (isVideo) {
                // Non-key video packets are dropped until the first key frame, which starts the
                // copy and fixes cutStart on the span timeline.
                if (!videoStarted) {
                    // Only a key frame can start the copy: the last one at or
                    // before the span's start, which the backward seek gave.
                    if (!(packet->flags & AV_PKT_FLAG_KEY) || t > localFrom + 1e-6) {
                        if (!(packet->flags & AV_PKT_FLAG_KEY)) {
                            av_packet_unref(packet.get());
                            continue;
                        }
                    }
                    videoStarted = true;
                    localCut = t;
                    cutStart = clip.offset + t;
                }
                // Video at or after the span's end in clip time is not written.
                if (t >= localTo - 1e-6) {
                    av_packet_unref(packet.get());
                    continue; // later packets may still hold sound of the span
                }
                // The end of the latest picture on the timeline, counting its duration when the
                // packet has one.
                endTime = std::max(endTime, clip.offset + t + (packet->duration > 0 ? packet->duration * av_q2d(vs->time_base) : 0));
            } else {
                // Sound is written only once the picture has started, from the cut onward and
                // before localTo.
                if (!videoStarted || t < localCut - 1e-6 || t >= localTo - 1e-6) {
                    av_packet_unref(packet.get());
                    continue;
                }
            }
            AVStream *dst = isVideo ? vout : aout;
            const AVRational tb = src->time_base;
            // Moves each clip's timestamps so that the cut key frame lands at 0: clip offset 60,
            // cutStart 53.5 and stream start 0 give 6.5 s, i.e. 585000 ticks in 1/90000.
            const double shift = clip.offset - cutStart - (isVideo ? vstart : astart);
            const std::int64_t shiftTicks = std::llround(shift / av_q2d(tb));
            packet->pts += shiftTicks;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts += shiftTicks;
            // The shift is applied in the source's ticks, before rescaling to the output stream's
            // time base.
            av_packet_rescale_ts(packet.get(), tb, dst->time_base);
            std::int64_t &lastDts = isVideo ? lastVideoDts : lastAudioDts;
            if (packet->dts != AV_NOPTS_VALUE && packet->dts <= lastDts) {
                av_packet_unref(packet.get());
                continue;
            }
            lastDts = packet->dts;
            packet->stream_index = dst->index;
            // A byte position in the source means nothing in the output.
            packet->pos = -1;
            const int ret = av_interleaved_write_frame(mux, packet.get());
            if (ret < 0) {
                *error = OutputFailure(r.output, ret);
                return result;
            }
            // Copy progress fills 0 to 0.9 of the bar by the share of the span passed.
            if (isVideo)
                observer.OnProgress(0.9 * std::clamp((clip.offset + t - r.from) / (r.to - r.from), 0.0, 1.0));
        }
    }
    // Nothing was copied when no clip gave a stream or no key frame was found.
    if (!vout || cutStart < 0) {
        *error = "no picture of the span could be read";
        return result;
    }
    const int ret = av_write_trailer(mux);
    if (ret < 0) {
        *error = OutputFailure(r.output, ret);
        return result;
    }
    result.ok = true;
    result.from = cutStart;
    // The end is capped at the requested end.
    result.to = std::min(r.to, endTime);
    return result;
}

// ---- Files around the video --------------------------------------------------

// A fresh temporary file beside `path` (never a link, never an existing
// file); empty with *error when the folder cannot take one.
// A fresh file beside `path` for the video, open in *fd; its name, or empty.
std::string MakeTempBeside(const std::string &path, int *fd, std::string *error)
{
    const std::string folder = FolderOf(path);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "the output folder " + folder + " does not exist";
        return {};
    }
    std::string created;
    *fd = platform::CreateFreshUserFile(folder + "/." + BaseName(path) + ".part-", &created);
    if (*fd < 0) {
        *error = "cannot write in " + folder + ": " + std::strerror(errno);
        return {};
    }
    return created;
}

// Reads errno, so it must come right after the call that failed.
std::string WriteError(const std::string &path)
{
    return OutputFailure(path, AVERROR(errno));
}

// Maps the files done so far onto 0.9 to 1 of the bar: with 4 files, 2 done gives 0.95. A count of
// 0 is taken as 1.
class FileFactsProgress
{
public:
    FileFactsProgress(ExportObserver &o, std::size_t count) : m_observer(o), m_count(std::max<std::size_t>(count, 1)) {}
    void Done(std::size_t i) { m_observer.OnProgress(0.9 + 0.1 * double(i) / double(m_count)); }

private:
    ExportObserver &m_observer;
    std::size_t m_count;
};

} // namespace

ExportOutcome RunExport(const ExportRequest &request, ExportObserver &observer)
{
    ExportOutcome outcome;
    // A copy, because the span's end may be cut back to where the clips end.
    ExportRequest r = request;
    // An empty answer means the request is acceptable.
    const std::string why = CheckRequest(r);
    if (!why.empty()) {
        outcome.message = why;
        return outcome;
    }
    std::vector<std::string> &notes = outcome.notes;
    std::vector<ClipSource> clips = ProbeClips(r, notes);
    // The timeline's end; unreadable clips add nothing to it.
    double end = 0;
    for (const ClipSource &c : clips)
        end = std::max(end, c.offset + c.length);
    if (r.from >= end) {
        outcome.message = "the span starts at " + Seconds(r.from) + " s, after the clips end (" + Seconds(end) + " s)";
        return outcome;
    }
    // A span reaching past the clips is shortened, with a note, instead of failing.
    if (r.to > end) {
        notes.push_back("the clips end at " + Seconds(end) + " s, before the span's end at " + Seconds(r.to) + " s");
        r.to = end;
    }

    Output out;
    std::string error;
    out.tempPath = MakeTempBeside(r.output, &out.fd, &error);
    if (out.tempPath.empty()) {
        outcome.message = error;
        return outcome;
    }
    // The MP4 muxer is chosen by name; AttachDescriptor then makes it write through the descriptor
    // of the temporary file.
    avformat_alloc_output_context2(&out.ctx, nullptr, "mp4", out.tempPath.c_str());
    if (!out.ctx) {
        outcome.message = "the MP4 writer is missing";
        return outcome;
    }
    int ret = AttachDescriptor(out.ctx, out.fd);
    if (ret < 0) {
        outcome.message = OutputFailure(r.output, ret);
        return outcome;
    }

    Layout layoutUsed = r.layout;
    // The quality text for the copy path; the re-encoding branch replaces it.
    std::string quality = "stream copy, cut at key frames";
    if (r.streamCopy) {
        const CopyResult copy = StreamCopy(r, clips, out, observer, notes, &error);
        if (copy.cancelled) {
            outcome.status = ExportStatus::Cancelled;
            outcome.message = "cancelled";
            return outcome;
        }
        if (!copy.ok) {
            outcome.message = error;
            return outcome;
        }
        // A cut more than a millisecond from the requested start gets a note.
        if (std::fabs(copy.from - r.from) > 1e-3)
            notes.push_back("stream copy: cut at the key frame at " + Seconds(copy.from) + " s instead of " +
                            Seconds(r.from) + " s");
        outcome.from = copy.from;
        outcome.to = copy.to;
    } else {
        Reencoder encoder(r, clips, observer, notes);
        if (!encoder.Run(out, &error)) {
            if (encoder.CancelledRun()) {
                outcome.status = ExportStatus::Cancelled;
                outcome.message = "cancelled";
            } else {
                outcome.message = error;
            }
            return outcome;
        }
        layoutUsed = encoder.LayoutUsed();
        quality = "H.264/AAC " + encoder.SizeText();
        outcome.from = r.from;
        // The end is where the last picture ended, when that is before the span's end.
        outcome.to = std::min(r.to, encoder.WrittenTo());
    }
    // Detaching and closing before the rename lets write errors reported at close fail the export.
    // exchange sets fd to -1 first, so Abandon does not close it again.
    ret = DetachDescriptor(out.ctx);
    if (ret == 0 && ::close(std::exchange(out.fd, -1)) != 0)
        ret = AVERROR(errno);
    if (ret < 0) {
        outcome.message = OutputFailure(r.output, ret);
        return outcome;
    }

    // The span's fixes and the span in UTC.
    telemetry::ExportTrack track;
    track.name = BaseName(r.output);
    std::int64_t startUtc = 0, endUtc = 0;
    bool timeFromGps = false, startKnown = false;
    std::vector<FileFacts> sources;
    std::vector<std::string> sourcePaths, sourceRoles;
    // Only clips overlapping the span actually written count for the track and the source list.
    for (const ClipSource &c : clips) {
        if (!Overlaps(c, outcome.from, outcome.to))
            continue;
        const ClipTexts texts(c.log, c.totalSeconds, c.mtime);
        if (!startKnown) {
            startKnown = true;
            timeFromGps = texts.TimeFromGps();
            // The start in UTC is the first clip's start plus the time into it: from 55 in a clip
            // at offset 0 adds 55000 ms.
            startUtc = texts.StartUtcMillis() + std::llround((outcome.from - c.offset) * 1000);
        }
        // Overwritten on each pass, so the end comes from the last overlapping clip.
        endUtc = texts.StartUtcMillis() + std::llround((outcome.to - c.offset) * 1000);
        telemetry::ClipTrack part = texts.Track();
        // Fixless points and points outside the span are removed; the lower bound is floored, so a
        // point at second 55 stays for a span starting at 55.4.
        std::erase_if(part.points, [&](const telemetry::TrackPoint &p) {
            const double t = c.offset + p.second;
            return !p.fix || t < std::floor(outcome.from) || t >= outcome.to;
        });
        if (!part.points.empty())
            track.clips.push_back(std::move(part));
        sourcePaths.push_back(c.front);
        sourceRoles.push_back("front");
        // The rear counts as a source only when the layout used shows it.
        if (!c.rear.empty() && layoutUsed != Layout::Front) {
            sourcePaths.push_back(c.rear);
            sourceRoles.push_back("rear");
        }
        if (IsRegularFile(c.log)) {
            sourcePaths.push_back(c.log);
            sourceRoles.push_back("gps log");
        }
    }

    const std::string gpxPath = GpxPathFor(r.output);
    const std::string manifestPath = ManifestPathFor(r.output);
    std::vector<std::string> written;
    // Removes every file written so far, the renamed video included.
    auto undo = [&] {
        for (const std::string &p : written)
            ::unlink(p.c_str());
    };

    // On failure the Output's destructor unlinks the temporary file.
    if (::rename(out.tempPath.c_str(), r.output.c_str()) != 0) {
        outcome.message = WriteError(r.output);
        return outcome; // the Output removes its temporary file
    }
    // Clearing the name keeps Abandon from unlinking the file now in place.
    out.tempPath.clear();
    written.push_back(r.output);

    if (track.clips.empty()) {
        notes.push_back("no GPS fix in the span: the track is empty, no GPX written");
    } else {
        std::string gpxError;
        if (!telemetry::WriteTrackFile(gpxPath, telemetry::FormatGpx({track}), &gpxError)) {
            undo();
            outcome.message = "cannot write " + gpxPath + ": " + gpxError;
            return outcome;
        }
        written.push_back(gpxPath);
    }

    // Progress during hashing is reported as each source's facts are read.
    FileFactsProgress hashing(observer, sourcePaths.size() + written.size());
    auto cancelled = [&] { return observer.Cancelled(); };
    for (size_t i = 0; i < sourcePaths.size(); ++i) {
        FileFacts f;
        std::string factsError;
        // The cancel callback lets reading a long file stop early.
        if (!ReadFileFacts(sourcePaths[i], &f, &factsError, cancelled)) {
            undo();
            if (observer.Cancelled()) {
                outcome.status = ExportStatus::Cancelled;
                outcome.message = "cancelled";
            } else {
                outcome.message = "cannot read " + factsError;
            }
            return outcome;
        }
        f.role = sourceRoles[i];
        sources.push_back(f);
        hashing.Done(i + 1);
    }
    std::vector<FileFacts> outputs;
    for (size_t i = 0; i < written.size(); ++i) {
        FileFacts f;
        std::string factsError;
        // The written files are read back; the first is the video and any other the GPX track,
        // since the manifest is not written yet.
        if (!ReadFileFacts(written[i], &f, &factsError)) {
            undo();
            outcome.message = "cannot read back " + factsError;
            return outcome;
        }
        f.role = i == 0 ? "video" : "track";
        outputs.push_back(f);
    }

    ManifestContent m;
    m.program = r.program;
    m.version = TRIVEX_VERSION;
    m.from = outcome.from;
    m.to = outcome.to;
    m.startUtcMillis = startUtc;
    m.endUtcMillis = endUtc;
    m.timeFromGps = timeFromGps;
    m.layout = LayoutName(layoutUsed);
    m.overlays = OverlayList(r.overlays);
    m.timeZone = r.overlays.localTime ? "local" : "UTC";
    m.quality = quality;
    m.sources = std::move(sources);
    m.outputs = std::move(outputs);
    m.notes = notes;
    // The last cancel check; once the manifest is written, the export counts as done.
    if (observer.Cancelled()) {
        undo();
        outcome.status = ExportStatus::Cancelled;
        outcome.message = "cancelled";
        return outcome;
    }
    // errno is zeroed so a value left by earlier calls is not reported for this write.
    errno = 0;
    if (!platform::WriteUserFileAtomic(manifestPath, FormatManifest(m))) {
        const std::string message = WriteError(manifestPath);
        undo();
        outcome.message = message;
        return outcome;
    }
    written.push_back(manifestPath);
    observer.OnProgress(1.0);
    outcome.status = ExportStatus::Done;
    outcome.written = written;
    // Lists the folder and then the name of each written file: video, track when written, and
    // manifest.
    outcome.message = "exported to " + FolderOf(r.output) + ": " + BaseName(r.output);
    for (size_t i = 1; i < written.size(); ++i)
        outcome.message += ", " + BaseName(written[i]);
    return outcome;
}

} // namespace exporter
