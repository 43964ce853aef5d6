// Opening a clip, the demux thread, stream open/close/switch and seek requests.
//
// Threads: stream_open, stream_close, stream_seek and stream_cycle_channel run
// on the engine thread; readThread and everything it calls (opening the
// input and the streams, starting and joining the decoder threads, seeking,
// switching streams) on "trivex-demux", which owns the input. A seek or a
// switch reaches it through VideoState's atomics; it wakes the decoders
// through their packet queues and the picture queue's condition.
// decode_interrupt_cb runs inside FFmpeg calls of the demux thread.
// A clip opened ahead (engine_prepare_next) is opened and probed on
// "trivex-prepare"; Preparer's m_lock guards the wanted path and the ready
// input, which the demux thread takes over under that lock. m_threadLock
// orders the callers that start and end that thread; it is taken before
// m_lock, and neither is held with another lock of the engine.
#include "engine/VideoState.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/time.h>
}

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

int decode_interrupt_cb(void *ctx)
{
    return static_cast<VideoState *>(ctx)->abortRequest.load();
}

void stream_seek(VideoState *is, int64_t pos, int64_t rel, bool byBytes)
{
    if (is->seekReq)
        return;
    is->seekPos = pos;
    is->seekRel = rel;
    is->seekFlags &= ~SEEK_FLAG_BYTES;
    if (byBytes)
        is->seekFlags |= SEEK_FLAG_BYTES;
    is->seekReq.store(1, std::memory_order_release);
    // The demux thread may be waiting for room in the queues, the decoder
    // for room in the picture queue: both look at the seek now.
    is->continueReadCond.notify_all();
    is->pictq.wake();
}

namespace {
// What tells a file apart from one put in its place or changed since.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileIdentity &) const = default;
};

bool identityOf(const std::string &path, FileIdentity *id)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *id = {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

// True when the container's header gives every sound and picture stream's
// parameters: MOV and MP4 carry them in their sample descriptions (with the
// reordering depth, the frame rate and the length beside the sample index).
// The stream probe, which reads packets and decodes the first picture and
// sound a first time, is then left out; other containers are probed.
bool headerGivesStreams(const AVFormatContext *ic)
{
    if (std::strcmp(ic->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") != 0 || ic->duration <= 0)
        return false;
    bool any = false;
    for (unsigned i = 0; i < ic->nb_streams; i++) {
        const AVStream *st = ic->streams[i];
        const AVCodecParameters *p = st->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (p->codec_id == AV_CODEC_ID_NONE || p->width <= 0 || p->height <= 0)
                return false;
            any = true;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (p->codec_id == AV_CODEC_ID_NONE || p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0)
                return false;
            any = true;
        }
    }
    return any;
}

// Fills in what the header left out of the streams' parameters; false when
// they cannot be found.
bool probeStreams(AVFormatContext *ic)
{
    return headerGivesStreams(ic) || avformat_find_stream_info(ic, nullptr) >= 0;
}

// The first picture of a clip, decoded ahead with a decoder of its own (one
// thread) and converted to planar 4:2:0, which every drawing path takes;
// null when there is none. Reads at most a few megabytes of packets and
// leaves the input where it was opened (the start), so that the run that
// takes the input reads it from there. Returns false when the input could
// not be put back.
bool decodeFirstPicture(AVFormatContext *ic, const std::atomic<bool> &abort, AVFrame **out)
{
    *out = nullptr;
    const int index = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return true;
    AVStream *st = ic->streams[index];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext *dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool ok = dec && pkt && frame && avcodec_parameters_to_context(dec, st->codecpar) >= 0;
    if (ok) {
        dec->pkt_timebase = st->time_base;
        dec->thread_count = 1;
        ok = avcodec_open2(dec, codec, nullptr) >= 0;
    }
    constexpr int kMaxPackets = 300;
    constexpr int64_t kMaxBytes = 8 << 20;
    int64_t bytes = 0;
    bool decoded = false, flushed = false;
    for (int n = 0; ok && !decoded && !abort && n < kMaxPackets && bytes < kMaxBytes; ++n) {
        const int got = avcodec_receive_frame(dec, frame);
        if (got == 0) {
            decoded = true;
            break;
        }
        if (got != AVERROR(EAGAIN) || flushed)
            break;
        if (av_read_frame(ic, pkt) < 0) {
            avcodec_send_packet(dec, nullptr); // the input ended: the decoder gives what it holds
            flushed = true;
            continue;
        }
        bytes += pkt->size;
        if (pkt->stream_index == index)
            avcodec_send_packet(dec, pkt);
        av_packet_unref(pkt);
    }
    if (decoded && frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
        AVFrame *planar = av_frame_alloc();
        SwsContext *sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                         frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr);
        bool converted = false;
        if (planar && sws) {
            planar->format = AV_PIX_FMT_YUV420P;
            planar->width = frame->width;
            planar->height = frame->height;
            converted = av_frame_get_buffer(planar, 0) >= 0 &&
                        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planar->data,
                                  planar->linesize) == frame->height &&
                        av_frame_copy_props(planar, frame) >= 0;
        }
        sws_freeContext(sws);
        if (converted)
            std::swap(frame, planar);
        else
            decoded = false;
        av_frame_free(&planar);
    }
    if (decoded) {
        *out = frame;
        frame = nullptr;
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    const int64_t start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    if (avformat_seek_file(ic, -1, INT64_MIN, start, start, 0) < 0) {
        av_frame_free(out);
        return false;
    }
    return true;
}

// The clip opened ahead for the next run: one at a time, at most its open
// input with the stream probe's packets and its first picture.
class Preparer
{
public:
    ~Preparer() { drop(); }

    void prepare(const std::string &path)
    {
        std::lock_guard order(m_threadLock);
        endThread();
        {
            std::lock_guard lock(m_lock);
            freeReadyLocked();
            m_wanted = path;
        }
        m_abort = false;
        m_thread = std::thread([this, path] { run(path); });
    }

    void drop()
    {
        std::lock_guard order(m_threadLock);
        endThread();
        std::lock_guard lock(m_lock);
        freeReadyLocked();
        m_wanted.clear();
    }

    // Demux thread: hands the prepared input of `is`'s clip to `is` (is->ic
    // and is->preparedInterrupt, its interrupts asking `is` from then on)
    // when it is ready and the file is still the one that was opened; false
    // otherwise. Whatever was prepared is gone afterwards (a preparation
    // still under way drops its result).
    bool take(VideoState *is)
    {
        std::lock_guard lock(m_lock);
        m_abort = true;
        if (m_runningInterrupt)
            m_runningInterrupt->abort = true;
        m_wanted.clear();
        FileIdentity now;
        const bool usable = m_ready && m_readyPath == is->filename && identityOf(is->filename, &now) &&
                            now == m_readyIdentity;
        if (usable) {
            m_readyInterrupt->owner = is;
            is->ic = m_ready;
            is->preparedInterrupt = std::move(m_readyInterrupt);
            m_ready = nullptr;
        }
        freeReadyLocked();
        return usable;
    }

    std::string readyPath()
    {
        std::lock_guard lock(m_lock);
        return m_ready ? m_readyPath : std::string();
    }

    // A reference to the first picture of `path` (empty: any) when it is
    // the clip prepared and ready, and the file is still the one that was
    // opened.
    AVFrame *firstPicture(const std::string &path)
    {
        std::lock_guard lock(m_lock);
        FileIdentity now;
        if (!m_ready || !m_readyPicture || (!path.empty() && m_readyPath != path) ||
            !identityOf(m_readyPath, &now) || now != m_readyIdentity)
            return nullptr;
        return av_frame_clone(m_readyPicture);
    }

private:
    static int interrupted(void *state)
    {
        auto *interrupt = static_cast<PreparedInterrupt *>(state);
        if (VideoState *is = interrupt->owner.load())
            return is->abortRequest.load();
        return interrupt->abort.load() ? 1 : 0;
    }

    // m_threadLock held.
    void endThread()
    {
        m_abort = true;
        {
            std::lock_guard lock(m_lock);
            if (m_runningInterrupt)
                m_runningInterrupt->abort = true;
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    // m_lock held.
    void freeReadyLocked()
    {
        if (m_ready)
            avformat_close_input(&m_ready);
        m_readyInterrupt.reset();
        av_frame_free(&m_readyPicture);
        m_readyPath.clear();
    }

    // "trivex-prepare".
    void run(const std::string &path)
    {
        pthread_setname_np(pthread_self(), "trivex-prepare");
        FileIdentity identity;
        if (!identityOf(path, &identity))
            return;
        auto interrupt = std::make_unique<PreparedInterrupt>();
        {
            std::lock_guard lock(m_lock);
            m_runningInterrupt = interrupt.get();
        }
        AVFormatContext *ic = avformat_alloc_context();
        bool ok = ic != nullptr;
        if (ok) {
            ic->interrupt_callback.callback = interrupted;
            ic->interrupt_callback.opaque = interrupt.get();
            ok = avformat_open_input(&ic, path.c_str(), nullptr, nullptr) >= 0; // frees ic on failure
        }
        if (ok && (m_abort || !probeStreams(ic))) {
            avformat_close_input(&ic);
            ok = false;
        }
        AVFrame *picture = nullptr;
        if (ok && (m_abort || !decodeFirstPicture(ic, m_abort, &picture))) {
            avformat_close_input(&ic);
            ok = false;
        }
        std::lock_guard lock(m_lock);
        m_runningInterrupt = nullptr;
        if (!ok)
            return;
        if (m_abort || m_wanted != path) {
            av_frame_free(&picture);
            avformat_close_input(&ic);
            return;
        }
        m_ready = ic;
        m_readyPicture = picture;
        m_readyInterrupt = std::move(interrupt);
        m_readyPath = path;
        m_readyIdentity = identity;
    }

    std::mutex m_threadLock; // callers that start or end m_thread
    std::thread m_thread;    // under m_threadLock
    std::atomic<bool> m_abort{false};
    std::mutex m_lock;
    std::string m_wanted;           // under m_lock: the clip asked for last; empty once taken or dropped
    AVFormatContext *m_ready = nullptr; // under m_lock
    AVFrame *m_readyPicture = nullptr;  // under m_lock: m_ready's first picture, or null
    std::unique_ptr<PreparedInterrupt> m_readyInterrupt; // under m_lock: m_ready's interrupt state
    PreparedInterrupt *m_runningInterrupt = nullptr;     // under m_lock: the one m_thread opens with
    std::string m_readyPath;            // under m_lock
    FileIdentity m_readyIdentity;       // under m_lock
};

Preparer &preparer()
{
    static Preparer p;
    return p;
}

bool isRealtime(AVFormatContext *s)
{
    if (!std::strcmp(s->iformat->name, "rtp") || !std::strcmp(s->iformat->name, "rtsp") ||
        !std::strcmp(s->iformat->name, "sdp"))
        return true;
    if (s->pb && (!std::strncmp(s->url, "rtp:", 4) || !std::strncmp(s->url, "udp:", 4)))
        return true;
    return false;
}

void waitContinueRead(VideoState *is, std::mutex &waitMutex)
{
    std::unique_lock lock(waitMutex);
    is->continueReadCond.wait_for(lock, std::chrono::milliseconds(10));
}

int decoderThreads()
{
    static const int count = std::clamp(av_cpu_count(), 1, 16);
    return count;
}

int streamComponentOpen(VideoState *is, int streamIndex)
{
    AVFormatContext *ic = is->ic;
    if (streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams))
        return -1;
    AVStream *st = ic->streams[streamIndex];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    const std::string *forced = nullptr;
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        is->lastAudioStream = streamIndex;
        forced = &is->opt.audioCodec;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        is->lastSubtitleStream = streamIndex;
        forced = &is->opt.subtitleCodec;
        break;
    case AVMEDIA_TYPE_VIDEO:
        is->lastVideoStream = streamIndex;
        forced = &is->opt.videoCodec;
        break;
    default:
        break;
    }
    if (forced && !forced->empty())
        codec = avcodec_find_decoder_by_name(forced->c_str());
    if (!codec)
        return -1;

    AVCodecContext *avctx = avcodec_alloc_context3(codec);
    if (!avctx)
        return -1;
    if (avcodec_parameters_to_context(avctx, st->codecpar) < 0) {
        avcodec_free_context(&avctx);
        return -1;
    }
    avctx->pkt_timebase = st->time_base;
    avctx->workaround_bugs = is->opt.workaroundBugs;
    int lowres = is->opt.lowres;
    if (lowres > codec->max_lowres) {
        av_log(avctx, AV_LOG_WARNING, "The maximum value for lowres supported by the decoder is %d\n",
               codec->max_lowres);
        lowres = codec->max_lowres;
    }
    avctx->lowres = lowres;
    avctx->idct_algo = is->opt.idctAlgo;
    if (is->opt.skipFrame)
        avctx->skip_frame = static_cast<AVDiscard>(is->opt.skipFrame);
    if (is->opt.skipIdct)
        avctx->skip_idct = static_cast<AVDiscard>(is->opt.skipIdct);
    if (is->opt.skipLoopFilter)
        avctx->skip_loop_filter = static_cast<AVDiscard>(is->opt.skipLoopFilter);
    avctx->error_concealment = is->opt.errorConcealment;
    if (is->opt.fast)
        avctx->flags2 |= AV_CODEC_FLAG2_FAST;

    AVDictionary *opts = nullptr;
    // One decoding thread per core: FFmpeg's automatic count (one more)
    // holds one more picture in flight, which costs a frame of start-up and
    // seek latency and its memory, and buys nothing once every core decodes.
    av_dict_set_int(&opts, "threads", decoderThreads(), 0);
    if (avcodec_open2(avctx, codec, &opts) < 0) {
        av_dict_free(&opts);
        avcodec_free_context(&avctx);
        return -1;
    }
    if (const AVDictionaryEntry *t = av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        av_log(nullptr, AV_LOG_ERROR, "Option %s not found.\n", t->key);
        av_dict_free(&opts);
        avcodec_free_context(&avctx);
        return AVERROR_OPTION_NOT_FOUND;
    }
    av_dict_free(&opts);

    if (avctx->codec_type == AVMEDIA_TYPE_AUDIO) {
        AudioFormat hw;
        is->audioDec = avctx;
        const int size =
            audio_open(is, &avctx->ch_layout, avctx->ch_layout.nb_channels, avctx->sample_rate, &hw);
        if (size < 0) {
            is->audioDec = nullptr;
            av_channel_layout_uninit(&hw.layout);
            avcodec_free_context(&avctx);
            return -1;
        }
        is->audioHwBufSize = size;
        if (!is->audioPkt && !(is->audioPkt = av_packet_alloc())) {
            audio_close(is);
            is->audioDec = nullptr;
            av_channel_layout_uninit(&hw.layout);
            avcodec_free_context(&avctx);
            return -1;
        }
        auto assign = [](AudioFormat &dst, const AudioFormat &src) {
            av_channel_layout_uninit(&dst.layout);
            AVChannelLayout layout{};
            av_channel_layout_copy(&layout, &src.layout);
            dst = src;
            dst.layout = layout;
        };
        assign(is->audioTgt, hw);
        assign(is->audioSrc, hw);
        av_channel_layout_uninit(&hw.layout);
    }

    st->discard = AVDISCARD_DEFAULT;
    switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        is->audioSt = st;
        is->audioStream = streamIndex;
        audio_stream_setup(is);
        break;
    case AVMEDIA_TYPE_VIDEO:
        is->videoDec = avctx;
        is->videoSt = st;
        is->decoderWidth = avctx->width;
        is->decoderHeight = avctx->height;
        is->frameRate = av_guess_frame_rate(ic, st, nullptr);
        is->videoDecoderDrained = 0;
        is->videoq.start();
        is->videoStream = streamIndex;
        {
            std::lock_guard sdlLock(g_sdlSetupLock);
            is->videoTid = SDL_CreateThread(video_thread, "trivex-vdec", is);
        }
        if (!is->videoTid) {
            is->videoq.abort();
            is->videoStream = -1;
            is->videoSt = nullptr;
            is->videoDec = nullptr;
            avcodec_free_context(&avctx);
            st->discard = AVDISCARD_ALL;
            return -1;
        }
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        is->subtitleDec = avctx;
        is->subtitleSt = st;
        is->subtitleq.start();
        is->subtitleStream = streamIndex;
        {
            std::lock_guard sdlLock(g_sdlSetupLock);
            is->subtitleTid = SDL_CreateThread(subtitle_thread, "trivex-sdec", is);
        }
        if (!is->subtitleTid) {
            is->subtitleq.abort();
            is->subtitleStream = -1;
            is->subtitleSt = nullptr;
            is->subtitleDec = nullptr;
            avcodec_free_context(&avctx);
            st->discard = AVDISCARD_ALL;
            return -1;
        }
        break;
    default:
        avcodec_free_context(&avctx);
        break;
    }
    return 0;
}

void streamComponentClose(VideoState *is, int streamIndex)
{
    AVFormatContext *ic = is->ic;
    if (streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams))
        return;
    AVStream *st = ic->streams[streamIndex];
    AVCodecContext **dec = nullptr;
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        is->audioq.abort();
        audio_close(is);
        is->audioq.flush();
        is->audioSt = nullptr;
        is->audioStream = -1;
        dec = &is->audioDec;
        break;
    case AVMEDIA_TYPE_VIDEO:
        is->videoq.abort();
        is->pictq.wake();
        SDL_WaitThread(is->videoTid, nullptr);
        is->videoTid = nullptr;
        is->videoq.flush();
        is->videoSt = nullptr;
        is->videoStream = -1;
        dec = &is->videoDec;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        is->subtitleq.abort();
        {
            std::lock_guard lock(is->subpqMutex);
            is->subtitleStreamChanged = 1;
            is->subpqCond.notify_all();
        }
        SDL_WaitThread(is->subtitleTid, nullptr);
        is->subtitleTid = nullptr;
        is->subtitleq.flush();
        is->subtitleSt = nullptr;
        is->subtitleStream = -1;
        dec = &is->subtitleDec;
        break;
    default:
        break;
    }
    st->discard = AVDISCARD_ALL;
    if (dec)
        avcodec_free_context(dec);
}

// Demux thread: switch to the next stream of a type (a key asked for it).
void cycleChannel(VideoState *is, AVMediaType codecType)
{
    AVFormatContext *ic = is->ic;
    int startIndex, oldIndex;
    if (codecType == AVMEDIA_TYPE_VIDEO) {
        startIndex = is->lastVideoStream;
        oldIndex = is->videoStream;
    } else if (codecType == AVMEDIA_TYPE_AUDIO) {
        startIndex = is->lastAudioStream;
        oldIndex = is->audioStream;
    } else {
        startIndex = is->lastSubtitleStream;
        oldIndex = is->subtitleStream;
    }
    int streamIndex = startIndex;
    const int nb = static_cast<int>(ic->nb_streams);
    for (;;) {
        if (++streamIndex >= nb) {
            if (codecType == AVMEDIA_TYPE_SUBTITLE) {
                streamIndex = -1;
                is->lastSubtitleStream = -1;
                break;
            }
            if (startIndex == -1)
                return;
            streamIndex = 0;
        }
        if (streamIndex == startIndex)
            return;
        AVStream *st = ic->streams[streamIndex];
        if (st->codecpar->codec_type == codecType) {
            if (codecType == AVMEDIA_TYPE_AUDIO) {
                if (st->codecpar->sample_rate != 0 && st->codecpar->ch_layout.nb_channels != 0)
                    break;
            } else {
                break;
            }
        }
    }
    streamComponentClose(is, oldIndex);
    streamComponentOpen(is, streamIndex);
    if (codecType == AVMEDIA_TYPE_VIDEO)
        is->queueAttachmentsReq = 1;
}

// Media information for the host: clip length and frame rate.
void reportMediaInfo(VideoState *is)
{
    AVFormatContext *ic = is->ic;
    g_clipDuration = duration_seconds(ic->duration);
    float fps = 0;
    if (is->videoSt) {
        // The header's average rate where the stream probe was left out.
        const AVRational rate =
            is->videoSt->r_frame_rate.den ? is->videoSt->r_frame_rate : is->videoSt->avg_frame_rate;
        if (rate.den)
            fps = static_cast<float>(rate.num / rate.den);
    }
    if (g_host)
        g_host->OnEngineMediaInfo(fps);
}

// Opens the clip and probes its streams into is->ic; false when it cannot.
bool openAndProbe(VideoState *is)
{
    AVFormatContext *ic = avformat_alloc_context();
    if (!ic)
        return false;
    ic->interrupt_callback.callback = decode_interrupt_cb;
    ic->interrupt_callback.opaque = is;
    AVDictionary *formatOpts = nullptr;
    const AVInputFormat *fmt = is->iformat;
    if (!fmt && !is->opt.inputFormat.empty())
        fmt = av_find_input_format(is->opt.inputFormat.c_str());
    int err = avformat_open_input(&ic, is->filename.c_str(), fmt, &formatOpts);
    if (err < 0) {
        char buf[256];
        if (av_strerror(err, buf, sizeof buf) < 0)
            std::snprintf(buf, sizeof buf, "%s", std::strerror(-err));
        av_log(nullptr, AV_LOG_ERROR, "%s: %s\n", is->filename.c_str(), buf);
        av_dict_free(&formatOpts);
        return false;
    }
    is->ic = ic;
    if (const AVDictionaryEntry *t = av_dict_get(formatOpts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        av_log(nullptr, AV_LOG_ERROR, "Option %s not found.\n", t->key);
        av_dict_free(&formatOpts);
        return false;
    }
    av_dict_free(&formatOpts);
    startup_trace(is, "input open");
    if (!probeStreams(ic)) {
        std::fprintf(stderr, "%s: could not find codec parameters\n", is->filename.c_str());
        return false;
    }
    return true;
}

// Everything before the reading loop; false when the clip cannot be played.
bool openInput(VideoState *is)
{
    int stIndex[AVMEDIA_TYPE_NB];
    std::fill(std::begin(stIndex), std::end(stIndex), -1);

    // A clip opened ahead for this run skips the open and the probe; with a
    // forced format it is opened as asked.
    if (!is->iformat && is->opt.inputFormat.empty() && preparer().take(is)) {
        debug_trace("%s: opened ahead", is->filename.c_str());
    } else {
        if (is->iformat || !is->opt.inputFormat.empty())
            preparer().drop();
        if (!openAndProbe(is))
            return false;
    }
    AVFormatContext *ic = is->ic;
    startup_trace(is, "streams known");
    if (is->opt.genpts)
        ic->flags |= AVFMT_FLAG_GENPTS;
    if (ic->pb) {
        ic->pb->eof_reached = 0;
        is->fileSize = avio_size(ic->pb);
    }
    if (is->opt.seekByBytes < 0)
        is->opt.seekByBytes = (ic->iformat->flags & AVFMT_TS_DISCONT) ? 1 : 0;

    if (is->opt.startTime != INT64_MIN) {
        int64_t ts = is->opt.startTime;
        if (ic->start_time != AV_NOPTS_VALUE)
            ts += ic->start_time;
        if (avformat_seek_file(ic, -1, INT64_MIN, ts, INT64_MAX, 0) < 0)
            std::fprintf(stderr, "%s: could not seek to position %0.3f\n", is->filename.c_str(),
                         static_cast<double>(ts) / AV_TIME_BASE);
    }

    for (unsigned i = 0; i < ic->nb_streams; i++)
        ic->streams[i]->discard = AVDISCARD_ALL;
    if (!is->opt.videoDisable)
        stIndex[AVMEDIA_TYPE_VIDEO] =
            av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, is->opt.wantedVideo, -1, nullptr, 0);
    if (!is->opt.audioDisable)
        stIndex[AVMEDIA_TYPE_AUDIO] = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, is->opt.wantedAudio,
                                                          stIndex[AVMEDIA_TYPE_VIDEO], nullptr, 0);
    if (!is->opt.videoDisable)
        stIndex[AVMEDIA_TYPE_SUBTITLE] = av_find_best_stream(
            ic, AVMEDIA_TYPE_SUBTITLE, is->opt.wantedSubtitle,
            stIndex[AVMEDIA_TYPE_AUDIO] >= 0 ? stIndex[AVMEDIA_TYPE_AUDIO] : stIndex[AVMEDIA_TYPE_VIDEO],
            nullptr, 0);
    if (is->opt.showStatus)
        av_dump_format(ic, 0, is->filename.c_str(), 0);

    is->showMode = is->opt.showMode;
    if (stIndex[AVMEDIA_TYPE_AUDIO] >= 0)
        streamComponentOpen(is, stIndex[AVMEDIA_TYPE_AUDIO]);
    int ret = -1;
    if (stIndex[AVMEDIA_TYPE_VIDEO] >= 0)
        ret = streamComponentOpen(is, stIndex[AVMEDIA_TYPE_VIDEO]);
    {
        std::lock_guard sdlLock(g_sdlSetupLock);
        is->refreshTid = SDL_CreateThread(refresh_thread, "trivex-refresh", is);
    }
    if (!is->refreshTid) {
        engine_message(std::string("could not start the refresh thread: ") + SDL_GetError());
        return false;
    }
    if (is->showMode == SHOW_MODE_NONE)
        is->showMode = ret >= 0 ? SHOW_MODE_VIDEO : SHOW_MODE_RDFT;
    if (stIndex[AVMEDIA_TYPE_SUBTITLE] >= 0)
        streamComponentOpen(is, stIndex[AVMEDIA_TYPE_SUBTITLE]);

    if (is->videoStream < 0 && is->audioStream < 0) {
        engine_message("could not open codecs");
        return false;
    }
    if (is->opt.infiniteBuffer < 0 && isRealtime(ic))
        is->opt.infiniteBuffer = 1;
    is->realtime = isRealtime(ic);
    startup_trace(is, "decoders open");
    is->opened.store(true, std::memory_order_release);
    reportMediaInfo(is);
    return true;
}

bool queuesFull(VideoState *is)
{
    const int total = is->audioq.byteSize() + is->videoq.byteSize() + is->subtitleq.byteSize();
    if (total > MAX_QUEUE_SIZE)
        return true;
    auto satisfied = [](const StreamPacketQueue &q, int index) {
        return index < 0 || q.aborted() || q.count() > MIN_FRAMES;
    };
    return satisfied(is->audioq, is->audioStream) && satisfied(is->videoq, is->videoStream) &&
           satisfied(is->subtitleq, is->subtitleStream);
}

void putEmptyPacket(StreamPacketQueue &q, int streamIndex)
{
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return;
    pkt->stream_index = streamIndex;
    q.put(pkt); // no payload: "end of input, drain"
    av_packet_free(&pkt);
}

int readThread(void *arg)
{
    auto *is = static_cast<VideoState *>(arg);
    std::mutex waitMutex;
    bool failed = false; // the run ends from here (end_run with `ended`)
    EndReason ended = EndReason::Failed;
    bool eof = false;
    AVPacket *pkt = av_packet_alloc();

    if (!pkt || !openInput(is)) {
        failed = true;
    } else {
        AVFormatContext *ic = is->ic;
        bool readerError = false;
        while (!is->abortRequest) {
            if (is->paused != is->lastPaused) {
                is->lastPaused = is->paused;
                if (is->lastPaused)
                    is->readPauseReturn = av_read_pause(ic);
                else
                    av_read_play(ic);
            }
            if (is->paused && (!std::strcmp(ic->iformat->name, "rtsp") ||
                               (ic->pb && !std::strncmp(is->filename.c_str(), "mmsh:", 5)))) {
                av_usleep(10000);
                continue;
            }
            const int cycle = is->cycleRequest.exchange(-1);
            if (cycle >= 0)
                cycleChannel(is, static_cast<AVMediaType>(cycle));
            if (is->seekReq.load(std::memory_order_acquire)) {
                const int64_t target = is->seekPos;
                const int64_t minTs = is->seekRel > 0 ? target - is->seekRel + 2 : INT64_MIN;
                const int64_t maxTs = is->seekRel < 0 ? target - is->seekRel - 2 : INT64_MAX;
                const int sought = avformat_seek_file(ic, -1, minTs, target, maxTs, is->seekFlags);
                // Cleared before the flush packets go out: the video decoder
                // drops pictures while a seek is pending, and the first one
                // after the flush is the new place's.
                is->seekReq = 0;
                if (sought < 0) {
                    std::fprintf(stderr, "%s: error while seeking\n", ic->url);
                } else {
                    if (is->audioStream >= 0) {
                        is->audioq.flush();
                        is->audioq.put(g_flushPacket);
                    }
                    if (is->subtitleStream >= 0) {
                        is->subtitleq.flush();
                        is->subtitleq.put(g_flushPacket);
                    }
                    if (is->videoStream >= 0) {
                        is->videoq.flush();
                        is->videoq.put(g_flushPacket);
                    }
                }
                is->inputEnded = 0;
                eof = false;
            }
            if (is->queueAttachmentsReq.exchange(0))
                avformat_queue_attached_pictures(ic);

            if (is->opt.infiniteBuffer < 1 && queuesFull(is)) {
                waitContinueRead(is, waitMutex);
                continue;
            }
            if (eof) {
                if (is->videoStream >= 0)
                    putEmptyPacket(is->videoq, is->videoStream);
                if (is->audioStream >= 0 && is->audioDec &&
                    (is->audioDec->codec->capabilities & AV_CODEC_CAP_DELAY))
                    putEmptyPacket(is->audioq, is->audioStream);
                waitContinueRead(is, waitMutex); // woken by stream_close
                if (is->audioq.byteSize() + is->videoq.byteSize() + is->subtitleq.byteSize() == 0) {
                    if (is->opt.loop != 1 && (!is->opt.loop || --is->opt.loop)) {
                        stream_seek(is, is->opt.startTime != INT64_MIN ? is->opt.startTime : 0, 0, false);
                    } else if (is->opt.autoexit) {
                        failed = true;
                        ended = EndReason::ReachedEnd;
                        break;
                    }
                }
                eof = false;
                continue;
            }
            const int ret = av_read_frame(ic, pkt);
            if (ret < 0) {
                if (ret == AVERROR_EOF || (ic->pb && avio_feof(ic->pb)))
                    eof = true;
                if (ic->pb && ic->pb->error) {
                    readerError = true;
                    break;
                }
                is->inputEnded = 1;
                waitContinueRead(is, waitMutex);
                continue;
            }
            if (pkt->pos >= 0)
                is->readPos = pkt->pos;
            const AVStream *st = ic->streams[pkt->stream_index];
            bool inRange = is->opt.duration == INT64_MIN;
            if (!inRange) {
                // Worked in double: a missing time stamp (AV_NOPTS_VALUE)
                // minus a start would overflow; such a packet counts as in range.
                const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                const double stStart =
                    st->start_time != AV_NOPTS_VALUE ? static_cast<double>(st->start_time) : 0;
                const double start = is->opt.startTime != INT64_MIN ? is->opt.startTime / 1000000.0 : 0;
                inRange = ts == AV_NOPTS_VALUE ||
                          (static_cast<double>(ts) - stStart) * av_q2d(st->time_base) - start <=
                              is->opt.duration / 1000000.0;
            }
            if (inRange && pkt->stream_index == is->audioStream)
                is->audioq.put(pkt);
            else if (inRange && pkt->stream_index == is->videoStream)
                is->videoq.put(pkt);
            else if (inRange && pkt->stream_index == is->subtitleStream)
                is->subtitleq.put(pkt);
            else
                av_packet_unref(pkt);
        }
        if (readerError || !failed)
            while (!is->abortRequest)
                av_usleep(100000);
    }

    // Close the streams; the input itself stays open until the state is
    // closed, because the engine thread reads its fixed fields.
    if (is->ic) {
        if (is->audioStream >= 0)
            streamComponentClose(is, is->audioStream);
        if (is->videoStream >= 0)
            streamComponentClose(is, is->videoStream);
        if (is->subtitleStream >= 0)
            streamComponentClose(is, is->subtitleStream);
    }
    av_packet_free(&pkt);
    if (failed) {
        end_run(ended);
        push_engine_event(EVENT_QUIT, is);
    }
    return 0;
}
} // namespace

void stream_cycle_channel(VideoState *is, AVMediaType codecType)
{
    is->cycleRequest = codecType;
}

VideoState *stream_open(const std::string &filename, const AVInputFormat *iformat, const EngineSettings &opt)
{
    auto *is = new (std::nothrow) VideoState;
    if (!is)
        return nullptr;
    is->opt = opt;
    is->filename = filename;
    is->iformat = iformat;
    is->xleft = 0;
    is->ytop = 0;
    is->avSyncType = opt.syncType;
    is->frameLastPts = NOPTS_SECONDS;
    is->frameLastDroppedPts = NOPTS_SECONDS;
    is->frameTimer = playback_now();
    is->openedAt = now_seconds();
    is->readTid = SDL_CreateThread(readThread, "trivex-demux", is);
    if (!is->readTid) {
        delete is;
        return nullptr;
    }
    return is;
}

void stream_close(VideoState *is)
{
    is->abortRequest = 1;
    is->continueReadCond.notify_all();
    SDL_WaitThread(is->readTid, nullptr);
    SDL_WaitThread(is->refreshTid, nullptr);
    is->videoq.flush();
    is->audioq.flush();
    is->subtitleq.flush();
    for (auto &vp : is->pictq)
        free_picture(&vp);
    for (auto &sp : is->subpq)
        free_subpicture(&sp);
    sws_freeContext(is->imgConvertCtx);
    sws_freeContext(is->imgScaleCtx);
    av_frame_free(&is->scaledYuv);
    audio_free_display(is);
    avformat_close_input(&is->ic);
    av_channel_layout_uninit(&is->audioSrc.layout);
    av_channel_layout_uninit(&is->audioTgt.layout);
    delete is;
}

void engine_prepare_next(const std::string &path)
{
    preparer().prepare(path);
}

void engine_drop_prepared()
{
    preparer().drop();
}

std::string engine_prepared_path()
{
    return preparer().readyPath();
}

AVFrame *prepared_first_picture(const std::string &path)
{
    return preparer().firstPicture(path);
}
