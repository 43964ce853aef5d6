// Video decoding: the "trivex-vdec" thread, which decodes pictures, converts
// those that cannot be drawn as they are, and fills the picture queue; and
// the colour rules that decoding and drawing share.
//
// Threads: video_thread and its helpers run on the decoder thread, which
// owns the converters in VideoState and the picture queue's write side; the
// queue's entries are allocated on the engine thread at its request
// (PictureQueue.h). The colour functions may be called from either thread.
#include "engine/VideoState.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

// Full range: JPEG formats, or a picture that says so.
bool picture_full_range(const AVFrame *pic)
{
    return pic->format == AV_PIX_FMT_YUVJ420P || pic->format == AV_PIX_FMT_YUVJ422P ||
           pic->format == AV_PIX_FMT_YUVJ444P || pic->color_range == AVCOL_RANGE_JPEG;
}

// The matrix both drawing paths use: BT.709 for limited-range pictures that
// say so, BT.601 otherwise (the renderer's full-range mode knows only BT.601).
bool picture_bt709(const AVFrame *pic)
{
    return !picture_full_range(pic) && pic->colorspace == AVCOL_SPC_BT709;
}

SDL_YUV_CONVERSION_MODE yuv_conversion_mode(const AVFrame *pic)
{
    if (picture_full_range(pic))
        return SDL_YUV_CONVERSION_JPEG;
    return picture_bt709(pic) ? SDL_YUV_CONVERSION_BT709 : SDL_YUV_CONVERSION_BT601;
}

bool prepare_converter(SwsContext **ctx, ConverterSetup *setup, const ConverterSetup &want)
{
    SwsContext *previous = *ctx;
    *ctx = sws_getCachedContext(*ctx, want.srcWidth, want.srcHeight, want.srcFormat, want.dstWidth,
                                want.dstHeight, want.dstFormat, want.flags, nullptr, nullptr, nullptr);
    if (!*ctx)
        return false;
    if (*ctx == previous && *setup == want)
        return true;
    *setup = want;
    if (want.srcFormat == AV_PIX_FMT_GRAY8)
        return true;
    const int *coefficients = sws_getCoefficients(want.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    // YUV output is limited range; RGB full range.
    const bool rgbOut = (av_pix_fmt_desc_get(want.dstFormat)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    sws_setColorspaceDetails(*ctx, coefficients, want.srcFull ? 1 : 0, coefficients, rgbOut ? 1 : 0, 0,
                             1 << 16, 1 << 16);
    return true;
}

namespace {
// Decoder thread: waits for room, has the entry made on the engine thread
// when the picture or display changed, converts, and queues. -1 ends.
int queuePicture(VideoState *is, AVFrame *src, double pts, int64_t pos, int64_t rawPts)
{
    {
        auto lock = is->pictq.lock();
        is->pictq.wait(lock, [&] { return is->pictq.sizeLocked() < 2 || is->videoq.aborted() || is->seekReq; });
    }
    if (is->videoq.aborted())
        return -1;
    // A seek is under way: this picture is from before it, and converting
    // it would only delay the first one at the new place.
    if (is->seekReq)
        return 0;

    const int index = is->pictq.writeIndex();
    QueuedPicture *vp = &is->pictq.writable();
    {
        auto lock = is->pictq.lock();
        vp->sar = av_guess_sample_aspect_ratio(is->ic, is->videoSt, src);
    }

    if (!vp->allocated || vp->width != src->width || vp->height != src->height ||
        vp->srcFormat != src->format || vp->displayGeneration != is->displayGeneration) {
        {
            auto lock = is->pictq.lock();
            vp->allocated = false;
            vp->width = src->width;
            vp->height = src->height;
            vp->srcFormat = static_cast<AVPixelFormat>(src->format);
        }
        is->decoderWidth = src->width;
        is->decoderHeight = src->height;
        if (!push_engine_event(EVENT_ALLOC_PICTURE, is, index))
            return -1;
        auto lock = is->pictq.lock();
        is->pictq.wait(lock, [&] { return vp->allocated || is->videoq.aborted() || g_quit; });
        if (!vp->allocated) {
            SDL_Event ev;
            const Uint32 type = engine_event(EVENT_ALLOC_PICTURE);
            const bool pending = SDL_PeepEvents(&ev, 1, SDL_GETEVENT, type, type) == 1;
            if (!pending && !g_quit)
                is->pictq.wait(lock, [&] { return vp->allocated || g_quit.load(); });
            if (!vp->allocated)
                return -1;
        }
    }

    if (!vp->frame && !(vp->frame = av_frame_alloc()))
        return -1;
    av_frame_unref(vp->frame);
    if (av_frame_ref(vp->frame, src) < 0)
        return -1;

    const bool lumaOnly = is->planeView == 1;
    AVPixelFormat outFormat = vp->outFormat;
    int outW = vp->outWidth, outH = vp->outHeight;
    if (outFormat == AV_PIX_FMT_NONE && lumaOnly) {
        outFormat = AV_PIX_FMT_YUV420P;
        outW = src->width;
        outH = src->height;
    }
    if (outFormat == AV_PIX_FMT_NONE) {
        vp->disp = vp->frame;
    } else {
        if (!vp->buf && !(vp->buf = av_frame_alloc()))
            return -1;
        AVFrame *buf = vp->buf;
        // A buffer still referenced (by the snapshot) is left to its holder.
        if (!buf->data[0] || buf->width != outW || buf->height != outH || buf->format != outFormat ||
            !av_frame_is_writable(buf)) {
            av_frame_unref(buf);
            buf->width = outW;
            buf->height = outH;
            buf->format = outFormat;
            if (av_frame_get_buffer(buf, 0) < 0)
                return -1;
        }
        const AVPixelFormat inFormat = lumaOnly ? AV_PIX_FMT_GRAY8 : static_cast<AVPixelFormat>(src->format);
        const bool rgbOut = (av_pix_fmt_desc_get(outFormat)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
        const uint8_t *const *fromData = src->data;
        const int *fromPitch = src->linesize;
        ConverterSetup convert{src->width,
                               src->height,
                               inFormat,
                               outW,
                               outH,
                               outFormat,
                               is->opt.swsFlags,
                               !lumaOnly && picture_full_range(src),
                               picture_bt709(src)};
        // Scaling straight to RGB runs swscale's slowest output stage; planar
        // YUV is scaled as YUV first and then converted at the display size
        // by an unscaled converter, at less than half the cost.
        if (rgbOut && !lumaOnly && (outW != src->width || outH != src->height) &&
            av_pix_fmt_count_planes(inFormat) == 3 &&
            !(av_pix_fmt_desc_get(inFormat)->flags & AV_PIX_FMT_FLAG_RGB)) {
            AVFrame *mid = is->scaledYuv;
            if (!mid && !(mid = is->scaledYuv = av_frame_alloc()))
                return -1;
            if (!mid->data[0] || mid->width != outW || mid->height != outH) {
                av_frame_unref(mid);
                mid->width = outW;
                mid->height = outH;
                mid->format = AV_PIX_FMT_YUV420P;
                if (av_frame_get_buffer(mid, 0) < 0)
                    return -1;
            }
            ConverterSetup scale = convert;
            scale.dstFormat = AV_PIX_FMT_YUV420P;
            if (!prepare_converter(&is->imgScaleCtx, &is->imgScaleSetup, scale) ||
                sws_scale(is->imgScaleCtx, src->data, src->linesize, 0, src->height, mid->data,
                          mid->linesize) != outH) {
                std::fprintf(stderr, "Cannot scale the picture\n");
                return -1;
            }
            fromData = mid->data;
            fromPitch = mid->linesize;
            convert.srcWidth = outW;
            convert.srcHeight = outH;
            convert.srcFormat = AV_PIX_FMT_YUV420P;
            convert.srcFull = false; // the scaler gave limited range
        }
        if (!prepare_converter(&is->imgConvertCtx, &is->imgConvertSetup, convert)) {
            std::fprintf(stderr, "Cannot initialize the conversion context\n");
            push_engine_event(EVENT_QUIT, is);
            return -1;
        }
        if (sws_scale(is->imgConvertCtx, fromData, fromPitch, 0, convert.srcHeight, buf->data,
                      buf->linesize) != outH) {
            std::fprintf(stderr, "Cannot convert the picture\n");
            return -1;
        }
        // Converted YUV is limited range in the picture's own matrix.
        buf->color_range = AVCOL_RANGE_MPEG;
        buf->colorspace = src->colorspace;
        vp->disp = buf;
    }
    vp->pts = pts;
    vp->pos = pos;
    vp->rawPts = rawPts;
    vp->skip = false;
    is->pictq.push();
    if (!is->firstPictureQueued.exchange(true))
        startup_trace(is, "first picture queued");
    // The first picture of a run or after a seek is due at once: shown now,
    // not at the refresh ticker's next wake-up.
    if (is->refreshOnQueue) {
        is->refreshOnQueue = false;
        request_refresh(is);
    }
    return 0;
}

// Flush packet: forget what was decoded before the jump.
void flushPictures(VideoState *is)
{
    avcodec_flush_buffers(is->videoDec);
    is->videoDecoderDrained = 0;
    is->refreshOnQueue = true;
    {
        auto lock = is->pictq.lock();
        for (auto &vp : is->pictq)
            vp.skip = true;
    }
    // The engine thread drops the stale pictures at its next refresh step.
    request_refresh(is);
    auto lock = is->pictq.lock();
    is->pictq.wait(lock, [&] { return is->pictq.sizeLocked() == 0 || is->videoq.aborted(); });
    is->videoCurrentPos = -1;
    is->frameLastPts = NOPTS_SECONDS;
    is->frameLastDuration = 0;
    is->frameTimer = playback_now();
    is->frameLastDroppedPts = NOPTS_SECONDS;
}

// 1 with a picture in frame, 0 for none yet, -1 when the thread must end.
int getVideoFrame(VideoState *is, AVFrame *frame, AVPacket *pkt, bool *fed, int64_t *rawPts)
{
    AVCodecContext *dec = is->videoDec;
    if (*fed) {
        const int ret = avcodec_receive_frame(dec, frame);
        if (ret >= 0) {
            int64_t ts = frame->best_effort_timestamp;
            if (is->opt.decoderReorderPts == 1)
                ts = frame->pts;
            else if (is->opt.decoderReorderPts == 0)
                ts = frame->pkt_dts;
            if (ts == AV_NOPTS_VALUE)
                ts = 0;
            *rawPts = ts;
            is->faultyPts = static_cast<int>(dec->pts_correction_num_faulty_pts);
            is->faultyDts = static_cast<int>(dec->pts_correction_num_faulty_dts);

            const bool dropAllowed =
                ((is->avSyncType == AV_SYNC_AUDIO_MASTER && is->audioStream >= 0) ||
                 is->avSyncType == AV_SYNC_EXTERNAL_CLOCK) &&
                (is->opt.framedrop > 0 || (is->opt.framedrop != 0 && is->audioStream >= 0));
            if (dropAllowed) {
                auto lock = is->pictq.lock();
                if (is->frameLastPts != NOPTS_SECONDS && ts) {
                    const double clockdiff = get_video_clock(is) - get_master_clock(is);
                    const double dpts = av_q2d(is->videoSt->time_base) * ts;
                    const double ptsdiff = dpts - is->frameLastPts;
                    if (std::fabs(clockdiff) < AV_NOSYNC_THRESHOLD && ptsdiff > 0 &&
                        ptsdiff < AV_NOSYNC_THRESHOLD && clockdiff + ptsdiff - is->frameLastFilterDelay < 0) {
                        is->frameLastDroppedPos = frame->pkt_pos;
                        is->frameLastDroppedPts = dpts;
                        is->frameDropsEarly++;
                        av_frame_unref(frame);
                        return 0;
                    }
                }
            }
            return 1;
        }
        if (ret == AVERROR_EOF) {
            is->videoDecoderDrained = 1;
            *fed = false;
        } else if (ret == AVERROR(EAGAIN)) {
            *fed = false;
        } else {
            return 0; // a broken picture; the ones after it may still come
        }
    }
    if (is->videoq.get(pkt, true) < 0)
        return -1;
    if (is_flush_packet(pkt)) {
        av_packet_unref(pkt);
        flushPictures(is);
        return 0;
    }
    if (!pkt->data && !pkt->size) {
        // End of input: drain the delayed pictures once.
        if (!is->videoDecoderDrained) {
            const int ret = avcodec_send_packet(dec, nullptr);
            *fed = ret >= 0 || ret == AVERROR_EOF; // EOF: already draining
        }
        av_packet_unref(pkt);
        return 0;
    }
    int ret = avcodec_send_packet(dec, pkt);
    if (ret == AVERROR_EOF) {
        avcodec_flush_buffers(dec);
        is->videoDecoderDrained = 0;
        ret = avcodec_send_packet(dec, pkt);
    }
    av_packet_unref(pkt);
    *fed = true; // even a refused packet may leave earlier pictures to take
    return 0;
}
} // namespace

int video_thread(void *arg)
{
    auto *is = static_cast<VideoState *>(arg);
    AVFrame *frame = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    bool fed = false;
    if (!frame || !pkt) {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        return 0;
    }
    const double tb = av_q2d(is->videoSt->time_base);
    for (;;) {
        while (is->paused && !is->videoq.aborted())
            SDL_Delay(10);
        int64_t rawPts = 0;
        const int ret = getVideoFrame(is, frame, pkt, &fed, &rawPts);
        if (ret < 0)
            break;
        if (!ret)
            continue;
        if (!is->firstPictureDecoded.exchange(true))
            startup_trace(is, "first picture decoded");
        double pts = rawPts * tb;
        // Video clock: the picture's own time, else the running estimate.
        if (pts != 0)
            is->videoClock = pts;
        else
            pts = is->videoClock;
        double frameDelay = is->frameRate.num && is->frameRate.den ? av_q2d(av_inv_q(is->frameRate))
                                                                   : av_q2d(is->videoDec->time_base);
        frameDelay += frame->repeat_pict * (frameDelay * 0.5);
        is->videoClock += frameDelay;
        const int qret = queuePicture(is, frame, pts, frame->pkt_pos, rawPts);
        av_frame_unref(frame);
        if (qret < 0)
            break;
    }
    // A decoder that gave up on its own (not closed) is done for this run:
    // its queue is closed and emptied, and it counts as drained, so that the
    // end of the clip is still noticed.
    if (!is->videoq.aborted()) {
        is->videoq.abort();
        is->videoq.flush();
        is->videoDecoderDrained = 1;
    }
    avcodec_flush_buffers(is->videoDec);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    return 0;
}
