// Subtitles: the "trivex-sdec" thread, which decodes bitmap subtitles into
// the subtitle queue, and blending them into a picture.
//
// Threads: subtitle_thread runs on the subtitle decoder thread and fills the
// queue under subpqMutex; free_subpicture and blend_subrect run on the
// engine thread (drawing, closing the stream).
#include "engine/VideoState.h"

#include <algorithm>
#include <cstdint>

void free_subpicture(QueuedSubtitle *sp)
{
    avsubtitle_free(&sp->sub);
}

void blend_subrect(AVFrame *dst, const AVSubtitleRect *rect)
{
    const int dstw = dst->width, dsth = dst->height;
    // Clips the rectangle to the frame; one wholly outside, or of zero size, blends nothing.
    const int x0 = std::clamp(rect->x, 0, dstw), y0 = std::clamp(rect->y, 0, dsth);
    const int x1 = std::clamp(rect->x + rect->w, 0, dstw), y1 = std::clamp(rect->y + rect->h, 0, dsth);
    if (x1 <= x0 || y1 <= y0)
        return;
    const auto *pal = reinterpret_cast<const uint32_t *>(rect->data[1]);
    auto entry = [&](int x, int y) {
        // Looks up a bitmap pixel's palette colour by its offset inside the rectangle;
        // subtitle_palette_to_yuva has already rewritten the palette as alpha, Y, U, V bytes.
        return pal[rect->data[0][(y - rect->y) * rect->linesize[0] + (x - rect->x)]];
    };
    // Rounded alpha blend: a=255 takes the new value and a=0 keeps the old; old 100, new 200, a
    // 128 gives (12700+25600+127)/255 = 150.
    auto mix = [](int oldv, int newv, int a) { return (oldv * (255 - a) + newv * a + 127) / 255; };
    for (int y = y0; y < y1; y++) {
        uint8_t *row = dst->data[0] + y * dst->linesize[0];
        for (int x = x0; x < x1; x++) {
            const uint32_t c = entry(x, y);
            // Luma is blended per pixel; the chroma loops below treat data[1] and data[2] as half
            // size in both directions.
            row[x] = static_cast<uint8_t>(mix(row[x], (c >> 16) & 0xff, c >> 24));
        }
    }
    // Each chroma sample takes the average of the bitmap pixels it covers.
    for (int cy = y0 / 2; cy <= (y1 - 1) / 2; cy++) {
        uint8_t *urow = dst->data[1] + cy * dst->linesize[1];
        uint8_t *vrow = dst->data[2] + cy * dst->linesize[2];
        for (int cx = x0 / 2; cx <= (x1 - 1) / 2; cx++) {
            int n = 0, su = 0, sv = 0, sa = 0;
            // Each 2x2 block is clipped to the blended area, so at an edge it may hold fewer
            // pixels; with x0=5, cx starts at 2 and counts only x=5.
            for (int y = std::max(cy * 2, y0); y < std::min(cy * 2 + 2, y1); y++)
                for (int x = std::max(cx * 2, x0); x < std::min(cx * 2 + 2, x1); x++) {
                    const uint32_t c = entry(x, y);
                    sa += c >> 24;
                    su += (c >> 8) & 0xff;
                    sv += c & 0xff;
                    n++;
                }
            if (!n)
                continue;
            // The block's mean alpha weights both chroma planes.
            const int a = sa / n;
            urow[cx] = static_cast<uint8_t>(mix(urow[cx], su / n, a));
            vrow[cx] = static_cast<uint8_t>(mix(vrow[cx], sv / n, a));
        }
    }
}

void subtitle_palette_to_yuva(AVSubtitleRect *rect)
{
    // ITU-R BT.601 studio range, 10-bit fixed point with rounding.
    constexpr int bits = 10;
    constexpr int half = 1 << (bits - 1);
    // Rounds a coefficient to 10 fractional bits; 0.299*219/255 ≈ 0.2568 becomes 263.
    auto fix = [](double x) { return static_cast<int>(x * (1 << bits) + 0.5); };
    auto *pal = reinterpret_cast<uint32_t *>(rect->data[1]);
    for (int i = 0; i < rect->nb_colors; i++) {
        const uint32_t c = pal[i];
        const int a = c >> 24, r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
        // The studio offset 16 and half a unit for rounding are added before the shift: black
        // gives 16 and white (255,255,255) gives 235.
        const int y = (fix(0.29900 * 219.0 / 255.0) * r + fix(0.58700 * 219.0 / 255.0) * g +
                       fix(0.11400 * 219.0 / 255.0) * b + (half + (16 << bits))) >>
                      bits;
        // Chroma is centred on zero and offset by 128 after the shift; all three results are
        // clamped to a byte below.
        const int u = ((-fix(0.16874 * 224.0 / 255.0) * r - fix(0.33126 * 224.0 / 255.0) * g +
                        fix(0.50000 * 224.0 / 255.0) * b + half - 1) >>
                       bits) +
                      128;
        const int v = ((fix(0.50000 * 224.0 / 255.0) * r - fix(0.41869 * 224.0 / 255.0) * g -
                        fix(0.08131 * 224.0 / 255.0) * b + half - 1) >>
                       bits) +
                      128;
        // Alpha stays in the top byte while Y, U, V take the places of R, G, B, the layout
        // blend_subrect reads.
        pal[i] = (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(std::clamp(y, 0, 255)) << 16) |
                 (static_cast<uint32_t>(std::clamp(u, 0, 255)) << 8) |
                 static_cast<uint32_t>(std::clamp(v, 0, 255));
    }
}

int subtitle_thread(void *arg)
{
    auto *is = static_cast<VideoState *>(arg);
    // One packet is reused for every get; if it cannot be allocated, the thread ends at once.
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return 0;
    for (;;) {
        // Polls while paused; an abort ends the wait, so the get below returns -1.
        while (is->paused && !is->subtitleq.aborted())
            SDL_Delay(10);
        if (is->subtitleq.get(pkt, true) < 0)
            break;
        if (is_flush_packet(pkt)) {
            // A flush marker resets the decoder after a jump in the input and carries no payload
            // to release.
            avcodec_flush_buffers(is->subtitleDec);
            continue;
        }
        {
            std::unique_lock lock(is->subpqMutex);
            // Blocks until the subtitle ring has a free slot; expireSubtitles on the engine thread
            // notifies when it frees one.
            is->subpqCond.wait(
                lock, [&] { return is->subpqSize < SUBPICTURE_QUEUE_SIZE || is->subtitleq.aborted(); });
        }
        if (is->subtitleq.aborted()) {
            av_packet_unref(pkt);
            break;
        }
        // The write slot is used without the lock: only this thread advances subpqWindex, and the
        // wait above ensured the slot is free.
        QueuedSubtitle *sp = &is->subpq[is->subpqWindex];
        double pts = 0;
        if (pkt->pts != AV_NOPTS_VALUE)
            pts = av_q2d(is->subtitleSt->time_base) * pkt->pts;
        int got = 0;
        avcodec_decode_subtitle2(is->subtitleDec, &sp->sub, &got, pkt);
        // Only bitmap subtitles (format 0) are queued; any other decoded subtitle is freed at
        // once.
        if (got && sp->sub.format == 0) {
            if (sp->sub.pts != AV_NOPTS_VALUE)
                pts = sp->sub.pts / static_cast<double>(AV_TIME_BASE);
            sp->pts = pts;
            for (unsigned i = 0; i < sp->sub.num_rects; i++)
                subtitle_palette_to_yuva(sp->sub.rects[i]);
            // The slot is fully written before the locked size increment hands it to the engine
            // thread.
            if (++is->subpqWindex == SUBPICTURE_QUEUE_SIZE)
                is->subpqWindex = 0;
            std::lock_guard lock(is->subpqMutex);
            is->subpqSize++;
        } else if (got) {
            avsubtitle_free(&sp->sub);
        }
        // The packet is released whether or not a subtitle came out.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return 0;
}
