/*
 * Opens a media file with libavformat, opens a single-threaded decoder for each non-subtitle
 * stream it can, and reads packets to the end into a DecodedClip. Video packets record their key
 * flag, and each decoded picture is read for its frame mark and size. Audio frames are counted and
 * scanned for click onsets on a clock shared with the video. Subtitle packets are parsed directly
 * as timed text. Decoders are flushed after the last packet so buffered frames are not lost, and a
 * file that fails to open or probe returns a clip with opened still false.
 */
#include "MediaDecode.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mediatest {
namespace {

// Encoder statistics and expected decoder complaints would bury the test output.
const int kQuietLibraries = (av_log_set_level(AV_LOG_FATAL), 0);

// Owns one stream's codec context so that every exit from DecodeClip frees it. A null ctx means
// the stream has no usable decoder, and its packets are skipped.
struct Decoder
{
    AVCodecContext *ctx = nullptr;
    ~Decoder() { avcodec_free_context(&ctx); }
};

// Appends one entry to each of indices, cameras and sizes per decoded picture, so the three
// vectors stay the same length and follow decoder output order. The mark is read from the luma
// plane only, using its real line stride rather than the width.
void TakeVideo(const AVFrame *f, DecodedClip &out)
{
    trivex::mediagen::FrameMark mark =
        trivex::mediagen::ReadFrameMark(f->data[0], f->linesize[0], f->width, f->height);
    out.indices.push_back(mark.index);
    out.cameras.push_back(mark.camera);
    out.sizes.emplace_back(f->width, f->height);
}

// Click onsets are timed by the decoded frames' timestamps, relative to the
// start of the video (or of the audio when there is no video), as a player
// would line them up.
void TakeAudio(const AVFrame *f, double start, DecodedClip &out, bool &inClick)
{
    // Every frame overwrites the channel count and rate, so the clip reports the values of the
    // last decoded frame.
    out.channels = f->ch_layout.nb_channels;
    out.sampleRate = f->sample_rate;
    ++out.audioFrames;
    // The aac decoder gives planar float; the first channel carries the click like every other.
    if (f->format == AV_SAMPLE_FMT_FLTP) {
        const float *s = reinterpret_cast<const float *>(f->extended_data[0]);
        for (int k = 0; k < f->nb_samples; ++k) {
            // This is the time of sample k. For example, a start of 1.0 s at 48000 Hz puts k =
            // 24000 at 1.5 s.
            const double t = start + double(k) / f->sample_rate;
            // A sample louder than 0.2 opens a click only if none is open, so a burst of loud
            // samples gives a single onset.
            if (std::fabs(s[k]) > 0.2f) {
                if (!inClick) {
                    out.clickOnsets.push_back(t);
                }
                inClick = true;
            } else if (inClick && !out.clickOnsets.empty() && t - out.clickOnsets.back() > 0.1) {
                inClick = false;
            }
        }
    }
    // Samples are counted for every sample format. The caller divides this count by the rate to
    // place frames that have no timestamp.
    out.samples += f->nb_samples;
}

} // namespace

DecodedClip DecodeClip(const std::string &path)
{
    DecodedClip out;
    AVFormatContext *fmt = nullptr;
    // On failure, opened stays false and there is nothing to free.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        return out;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return out;
    }
    out.opened = true;
    // The vector is indexed by stream index, so each packet finds its decoder through
    // pkt->stream_index. Subtitle streams keep a null ctx.
    std::vector<Decoder> decoders(fmt->nb_streams);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters *par = fmt->streams[i]->codecpar;
        out.videoStreams += par->codec_type == AVMEDIA_TYPE_VIDEO;
        out.audioStreams += par->codec_type == AVMEDIA_TYPE_AUDIO;
        out.subtitleStreams += par->codec_type == AVMEDIA_TYPE_SUBTITLE;
        if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            // Each subtitle stream overwrites the name, so only the last one's codec name is kept.
            out.subtitleCodec = avcodec_get_name(par->codec_id);
            continue;
        }
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        if (!codec || !(decoders[i].ctx = avcodec_alloc_context3(codec))) {
            continue;
        }
        decoders[i].ctx->thread_count = 1;
        if (avcodec_parameters_to_context(decoders[i].ctx, par) < 0 ||
            avcodec_open2(decoders[i].ctx, codec, nullptr) < 0) {
            // A stream whose decoder will not open keeps a null ctx, so its packets are ignored
            // rather than counted as errors.
            avcodec_free_context(&decoders[i].ctx);
        }
    }
    // These hold the first audio and first video stream. Audio frame times are converted with the
    // first audio stream's time base.
    int audioStream = -1, videoStream = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audioStream < 0) {
            audioStream = int(i);
        }
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && videoStream < 0) {
            videoStream = int(i);
        }
    }
    // This is the timeline's zero point. It uses the first video stream's start time in seconds,
    // or the given audio stream's start when there is no video, and an unknown start counts as 0.
    auto origin = [&](const AVStream *audio) {
        const AVStream *st = videoStream >= 0 ? fmt->streams[videoStream] : audio;
        return st->start_time == AV_NOPTS_VALUE ? 0.0 : st->start_time * av_q2d(st->time_base);
    };
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool inClick = false;
    // Pulls every frame the decoder has ready. It runs after each sent packet and once more for
    // each decoder after the flush.
    auto drain = [&](AVCodecContext *ctx) {
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            if (ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
                TakeVideo(frame, out);
            } else {
                const AVStream *st = fmt->streams[audioStream];
                const int64_t pts = frame->best_effort_timestamp;
                // Gives the frame start in seconds from the origin. For example, pts 1024 in a
                // 1/48000 time base is about 0.0213 s. Without a pts, the samples already counted
                // divided by the rate give the position.
                const double start = (pts == AV_NOPTS_VALUE ? double(out.samples) / frame->sample_rate
                                                            : pts * av_q2d(st->time_base)) -
                                     origin(st);
                TakeAudio(frame, start, out, inClick);
            }
            // The frame's buffers are released before the next receive reuses the same AVFrame.
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        const AVCodecParameters *par = fmt->streams[pkt->stream_index]->codecpar;
        AVCodecContext *ctx = decoders[pkt->stream_index].ctx;
        if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            // Timed text: a 16-bit big-endian length, then the text.
            // Empty samples only mark where a cue ends.
            if (pkt->size >= 2 && (pkt->data[0] << 8 | pkt->data[1]) > 0) {
                const int length = pkt->data[0] << 8 | pkt->data[1];
                // The length is capped at what the packet actually holds after the two-byte
                // prefix.
                out.cues.emplace_back(reinterpret_cast<const char *>(pkt->data) + 2,
                                      std::min(length, pkt->size - 2));
            }
        } else if (ctx) {
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                // The key flag is recorded per packet in read order, before decoding. The count is
                // therefore of packets, not pictures, and includes packets the decoder rejects.
                out.keyPackets.push_back(pkt->flags & AV_PKT_FLAG_KEY);
            }
            if (avcodec_send_packet(ctx, pkt) < 0) {
                // A rejected packet counts one error against its stream type, and reading
                // continues with the next packet.
                ++(par->codec_type == AVMEDIA_TYPE_VIDEO ? out.videoErrors : out.audioErrors);
            }
            drain(ctx);
        }
        av_packet_unref(pkt);
    }
    for (Decoder &d : decoders) {
        if (d.ctx) {
            // A null packet switches the decoder to draining, so the drain below returns its
            // buffered frames.
            avcodec_send_packet(d.ctx, nullptr);
            drain(d.ctx);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return out;
}

} // namespace mediatest
