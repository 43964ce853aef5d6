// Video decoding, the picture queue, the drawing surface and subtitles.
//
// Threads: video_thread runs on "trivex-vdec" and fills the picture queue
// (PictureQueue.h says who owns what of it); subtitle_thread on "trivex-sdec"
// writes the subtitle queue under subpqMutex. Everything else here (the SDL
// window, renderer and textures in g_video, picture allocation, drawing)
// runs on the engine thread.
#include "engine/VideoState.h"
#include "engine/X11Child.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

VideoOutput g_video;
std::atomic<bool> g_videoSurface{false};
int g_fsWidth = 0, g_fsHeight = 0;
int g_windowWidth = 0, g_windowHeight = 0;
bool g_fullScreen = false;

namespace {
bool isPlanar420(int fmt)
{
    return fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P;
}

AVPixelFormat rgbFormatFor(uint32_t sdlFormat, uint32_t *textureFormat)
{
    // Byte order in memory on a little-endian machine.
    switch (sdlFormat) {
    case SDL_PIXELFORMAT_RGB888:
        *textureFormat = SDL_PIXELFORMAT_RGB888;
        return AV_PIX_FMT_BGR0;
    case SDL_PIXELFORMAT_BGR888:
        *textureFormat = SDL_PIXELFORMAT_BGR888;
        return AV_PIX_FMT_RGB0;
    case SDL_PIXELFORMAT_ABGR8888:
        *textureFormat = SDL_PIXELFORMAT_ABGR8888;
        return AV_PIX_FMT_RGBA;
    default:
        *textureFormat = SDL_PIXELFORMAT_ARGB8888;
        return AV_PIX_FMT_BGRA;
    }
}

// True when an OpenGL renderer runs on a CPU rasteriser; drawing then costs
// CPU time like the software renderer does.
bool glIsEmulated()
{
    using GetString = const unsigned char *(*)(unsigned int);
    auto fn = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!fn)
        return false;
    const char *name = reinterpret_cast<const char *>(fn(0x1F01 /* GL_RENDERER */));
    if (!name)
        return false;
    for (const char *soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, soft))
            return true;
    return false;
}

// Without a DRM render node there is no GPU, and OpenGL could only run on
// a CPU rasteriser; trying it would load that driver for nothing.
bool haveGpu()
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().rfind("renderD", 0) == 0)
            return true;
    return false;
}

// SDL's display connection, from a short-lived hidden window. Called with
// g_sdlSetupLock held (window creation registers hint callbacks).
void *sdlX11Display()
{
    SDL_Window *probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    if (!probe)
        return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    void *display = nullptr;
    if (SDL_GetWindowWMInfo(probe, &info) && info.subsystem == SDL_SYSWM_X11)
        display = info.info.x11.display;
    SDL_DestroyWindow(probe);
    return display;
}

bool createOutput(VideoState *is, int w, int h)
{
    std::lock_guard sdlLock(g_sdlSetupLock);
    const unsigned long host = g_host ? g_host->EngineVideoWindow() : 0;
    if (host) {
        g_video.xdisplay = sdlX11Display();
        if (g_video.xdisplay) {
            g_video.childWindow = x11child::create(g_video.xdisplay, host, w, h);
            if (g_video.childWindow)
                g_video.window = SDL_CreateWindowFrom(reinterpret_cast<void *>(g_video.childWindow));
            if (!g_video.window && g_video.childWindow) {
                x11child::destroy(g_video.xdisplay, g_video.childWindow);
                g_video.childWindow = 0;
            }
        }
        if (!g_video.window)
            std::fprintf(stderr, "Cannot draw into window 0x%lx; using a window of its own\n", host);
    }
    if (!g_video.window) {
        Uint32 flags = SDL_WINDOW_RESIZABLE;
        if (g_fullScreen)
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        g_video.window =
            SDL_CreateWindow("Video Window", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, flags);
    }
    if (!g_video.window)
        return false;
    SDL_SetWindowTitle(g_video.window, "Video Window");

    // Where the renderer draws on the CPU anyway (SDL's software renderer, or
    // OpenGL on a CPU rasteriser), pictures are scaled and converted once to
    // the display size in the decoder thread and blitted as they are, and
    // the window surface goes straight to the X server (no texture-emulated
    // framebuffer in between). A real GPU gets the decoded YUV planes.
    const std::string &path = is->opt.renderPath;
    auto softwareRenderer = [] { return SDL_CreateRenderer(g_video.window, -1, SDL_RENDERER_SOFTWARE); };
    if (path == "software" || (path == "auto" && !haveGpu())) {
        g_video.renderer = softwareRenderer();
    } else {
        g_video.renderer = SDL_CreateRenderer(g_video.window, -1, 0);
        SDL_RendererInfo probe{};
        if (path == "auto" && g_video.renderer && SDL_GetRendererInfo(g_video.renderer, &probe) == 0 &&
            probe.name && std::strncmp(probe.name, "opengl", 6) == 0 && glIsEmulated()) {
            SDL_DestroyRenderer(g_video.renderer);
            g_video.renderer = softwareRenderer();
        }
    }
    if (!g_video.renderer)
        g_video.renderer = softwareRenderer();
    if (!g_video.renderer) {
        std::fprintf(stderr, "SDL: could not create renderer: %s\n", SDL_GetError());
        return false;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(g_video.renderer, &info);
    g_video.rendererName = info.name ? info.name : "";
    const bool softRenderer = (info.flags & SDL_RENDERER_SOFTWARE) || g_video.rendererName == "software";
    if (path == "software")
        g_video.software = true;
    else if (path == "accelerated")
        g_video.software = false;
    else
        g_video.software = softRenderer;
    g_video.rgbFormat = rgbFormatFor(SDL_GetWindowPixelFormat(g_video.window), &g_video.rgbTextureFormat);
    is->softwarePath = g_video.software;
    is->rendererName = info.name ? info.name : "";
    SDL_SetRenderDrawColor(g_video.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_video.renderer);
    SDL_RenderPresent(g_video.renderer);
    g_videoSurface = true;
    debug_trace("renderer %s, %s path", g_video.rendererName.c_str(), g_video.software ? "software" : "YUV");
    return true;
}

void setDisplaySize(VideoState *is, int w, int h)
{
    if (is->width != w || is->height != h)
        is->displayGeneration++;
    is->width = w;
    is->height = h;
    is->displayWidth = w;
    is->displayHeight = h;
}

void endRun()
{
    g_quit = 1;
}
} // namespace

void video_close_output()
{
    g_videoSurface = false;
    if (g_video.texture)
        SDL_DestroyTexture(g_video.texture);
    if (g_video.visTexture)
        SDL_DestroyTexture(g_video.visTexture);
    if (g_video.renderer)
        SDL_DestroyRenderer(g_video.renderer);
    if (g_video.window)
        SDL_DestroyWindow(g_video.window);
    if (g_video.childWindow && g_video.xdisplay)
        x11child::destroy(g_video.xdisplay, g_video.childWindow);
    delete[] g_video.visPixels;
    g_video = VideoOutput{};
}

void calculate_display_rect(SDL_Rect *rect, int scrXleft, int scrYtop, int scrWidth, int scrHeight,
                            int picWidth, int picHeight, AVRational picSar)
{
    float aspect;
    if (picSar.num == 0 || av_q2d(picSar) <= 0)
        aspect = 1.0f;
    else
        aspect = static_cast<float>(av_q2d(picSar));
    aspect *= static_cast<float>(picWidth) / static_cast<float>(picHeight);

    int height = scrHeight;
    int width = static_cast<int>(std::lrint(height * aspect)) & ~1;
    if (width > scrWidth) {
        width = scrWidth;
        height = static_cast<int>(std::lrint(width / aspect)) & ~1;
    }
    rect->x = scrXleft + (scrWidth - width) / 2;
    rect->y = scrYtop + (scrHeight - height) / 2;
    rect->w = std::max(width, 1);
    rect->h = std::max(height, 1);
}

int video_open(VideoState *is, bool forceSetVideoMode)
{
    int w, h;
    if (g_fullScreen && g_fsWidth) {
        w = g_fsWidth;
        h = g_fsHeight;
    } else if (g_windowWidth) {
        w = g_windowWidth;
        h = g_windowHeight;
    } else {
        int pw, ph;
        AVRational sar;
        {
            auto lock = is->pictq.lock();
            const QueuedPicture &vp = is->pictq.readable();
            pw = vp.width;
            ph = vp.height;
            sar = vp.sar;
        }
        if (pw) {
            SDL_Rect rect;
            calculate_display_rect(&rect, 0, 0, INT_MAX, ph, pw, ph, sar);
            w = rect.w;
            h = rect.h;
        } else {
            w = 640;
            h = 480;
        }
    }
    // Inside a host's video area the first surface fills that area.
    const unsigned long host = g_host ? g_host->EngineVideoWindow() : 0;
    if (!g_video.window && host && !g_windowWidth && !(g_fullScreen && g_fsWidth)) {
        void *d;
        {
            std::lock_guard sdlLock(g_sdlSetupLock);
            d = sdlX11Display();
        }
        int pw, ph;
        if (d && x11child::windowSize(d, host, &pw, &ph) && pw > 1 && ph > 1) {
            w = g_windowWidth = pw;
            h = g_windowHeight = ph;
        }
    }
    if (g_video.window && is->width == w && is->height == h && !forceSetVideoMode)
        return 0;
    if (!g_video.window) {
        if (!createOutput(is, w, h)) {
            engine_message("SDL: could not set video mode - exiting");
            endRun();
            return -1;
        }
    } else if (!g_fullScreen) {
        SDL_SetWindowSize(g_video.window, w, h);
        if (g_video.childWindow)
            x11child::moveToOrigin(g_video.xdisplay, g_video.childWindow);
    }
    if (g_fullScreen && !g_video.childWindow)
        SDL_GetWindowSize(g_video.window, &w, &h);
    setDisplaySize(is, w, h);
    return 0;
}

void video_resize(VideoState *is, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    g_windowWidth = width;
    g_windowHeight = height;
    if (g_video.window) {
        int cw, ch;
        SDL_GetWindowSize(g_video.window, &cw, &ch);
        if (cw != width || ch != height) {
            SDL_SetWindowSize(g_video.window, width, height);
            if (g_video.childWindow)
                x11child::moveToOrigin(g_video.xdisplay, g_video.childWindow);
        }
    }
    setDisplaySize(is, width, height);
    is->forceRefresh = 1;
    debug_trace("SDL_VIDEO RESIZE");
    debug_trace("%d - %d", width, height);
}

void toggle_full_screen(VideoState *is)
{
    g_fullScreen = !g_fullScreen;
    if (g_video.window && !g_video.childWindow)
        SDL_SetWindowFullscreen(g_video.window, g_fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    video_open(is, true);
}

void set_show_mode_and_clear(VideoState *is, int mode)
{
    if (g_video.renderer) {
        SDL_SetRenderDrawColor(g_video.renderer, 0, 0, 0, 255);
        SDL_RenderClear(g_video.renderer);
        SDL_RenderPresent(g_video.renderer);
    }
    if (g_video.visPixels)
        std::fill_n(g_video.visPixels, static_cast<size_t>(g_video.visWidth) * g_video.visHeight,
                    0xff000000u);
    is->showMode = (mode == SHOW_MODE_WAVES || mode == SHOW_MODE_RDFT) ? mode : SHOW_MODE_VIDEO;
}

void free_picture(QueuedPicture *vp)
{
    av_frame_free(&vp->frame);
    av_frame_free(&vp->buf);
    vp->disp = nullptr;
}

void free_subpicture(QueuedSubtitle *sp)
{
    avsubtitle_free(&sp->sub);
}

void alloc_picture(VideoState *is, int index)
{
    QueuedPicture *vp = &is->pictq.at(index);
    if (video_open(is, false) < 0 || !g_video.renderer) {
        is->pictq.wake();
        return;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(g_video.renderer, &info);
    const bool tooLarge = info.max_texture_width > 0 &&
                          (vp->width > info.max_texture_width || vp->height > info.max_texture_height);
    if (g_video.software && is->subtitleStream < 0) {
        SDL_Rect rect;
        calculate_display_rect(&rect, 0, 0, is->width, is->height, vp->width, vp->height, vp->sar);
        vp->outWidth = rect.w;
        vp->outHeight = rect.h;
        vp->outFormat = g_video.rgbFormat;
    } else {
        if (tooLarge) {
            std::fprintf(stderr,
                         "Error: the video system does not support an image\nsize of %dx%d pixels. Try using "
                         "-lowres or -vf \"scale=w:h\"\nto reduce the image size.\n",
                         vp->width, vp->height);
            endRun();
            is->pictq.wake();
            return;
        }
        vp->outWidth = vp->width;
        vp->outHeight = vp->height;
        vp->outFormat =
            isPlanar420(vp->srcFormat) && is->subtitleStream < 0 ? AV_PIX_FMT_NONE : AV_PIX_FMT_YUV420P;
    }
    vp->displayGeneration = is->displayGeneration;
    auto lock = is->pictq.lock();
    vp->allocated = true;
    lock.unlock();
    is->pictq.wake();
}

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
        is->pictq.wait(lock, [&] { return is->pictq.sizeLocked() < 2 || is->videoq.aborted(); });
    }
    if (is->videoq.aborted())
        return -1;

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
    return 0;
}

// Flush packet: forget what was decoded before the jump.
void flushPictures(VideoState *is)
{
    avcodec_flush_buffers(is->videoDec);
    is->videoDecoderDrained = 0;
    auto lock = is->pictq.lock();
    for (auto &vp : is->pictq)
        vp.skip = true;
    is->pictq.wait(lock, [&] { return is->pictq.sizeLocked() == 0 || is->videoq.aborted(); });
    is->videoCurrentPos = -1;
    is->frameLastPts = NOPTS_SECONDS;
    is->frameLastDuration = 0;
    is->frameTimer = now_seconds();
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

// Drawing (engine thread).

void blend_subrect(AVFrame *dst, const AVSubtitleRect *rect)
{
    const int dstw = dst->width, dsth = dst->height;
    const int x0 = std::clamp(rect->x, 0, dstw), y0 = std::clamp(rect->y, 0, dsth);
    const int x1 = std::clamp(rect->x + rect->w, 0, dstw), y1 = std::clamp(rect->y + rect->h, 0, dsth);
    if (x1 <= x0 || y1 <= y0)
        return;
    const auto *pal = reinterpret_cast<const uint32_t *>(rect->data[1]);
    auto entry = [&](int x, int y) {
        return pal[rect->data[0][(y - rect->y) * rect->linesize[0] + (x - rect->x)]];
    };
    auto mix = [](int oldv, int newv, int a) { return (oldv * (255 - a) + newv * a + 127) / 255; };
    for (int y = y0; y < y1; y++) {
        uint8_t *row = dst->data[0] + y * dst->linesize[0];
        for (int x = x0; x < x1; x++) {
            const uint32_t c = entry(x, y);
            row[x] = static_cast<uint8_t>(mix(row[x], (c >> 16) & 0xff, c >> 24));
        }
    }
    // Each chroma sample takes the average of the bitmap pixels it covers.
    for (int cy = y0 / 2; cy <= (y1 - 1) / 2; cy++) {
        uint8_t *urow = dst->data[1] + cy * dst->linesize[1];
        uint8_t *vrow = dst->data[2] + cy * dst->linesize[2];
        for (int cx = x0 / 2; cx <= (x1 - 1) / 2; cx++) {
            int n = 0, su = 0, sv = 0, sa = 0;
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
    auto fix = [](double x) { return static_cast<int>(x * (1 << bits) + 0.5); };
    auto *pal = reinterpret_cast<uint32_t *>(rect->data[1]);
    for (int i = 0; i < rect->nb_colors; i++) {
        const uint32_t c = pal[i];
        const int a = c >> 24, r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
        const int y = (fix(0.29900 * 219.0 / 255.0) * r + fix(0.58700 * 219.0 / 255.0) * g +
                       fix(0.11400 * 219.0 / 255.0) * b + (half + (16 << bits))) >>
                      bits;
        const int u = ((-fix(0.16874 * 224.0 / 255.0) * r - fix(0.33126 * 224.0 / 255.0) * g +
                        fix(0.50000 * 224.0 / 255.0) * b + half - 1) >>
                       bits) +
                      128;
        const int v = ((fix(0.50000 * 224.0 / 255.0) * r - fix(0.41869 * 224.0 / 255.0) * g -
                        fix(0.08131 * 224.0 / 255.0) * b + half - 1) >>
                       bits) +
                      128;
        pal[i] = (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(std::clamp(y, 0, 255)) << 16) |
                 (static_cast<uint32_t>(std::clamp(u, 0, 255)) << 8) |
                 static_cast<uint32_t>(std::clamp(v, 0, 255));
    }
}

namespace {
bool uploadPicture(const AVFrame *pic)
{
    const bool rgb = pic->format != AV_PIX_FMT_YUV420P && pic->format != AV_PIX_FMT_YUVJ420P;
    const uint32_t want = rgb ? g_video.rgbTextureFormat : static_cast<uint32_t>(SDL_PIXELFORMAT_IYUV);
    if (!g_video.texture || g_video.texWidth != pic->width || g_video.texHeight != pic->height ||
        g_video.texFormat != want) {
        if (g_video.texture)
            SDL_DestroyTexture(g_video.texture);
        g_video.texture =
            SDL_CreateTexture(g_video.renderer, want, SDL_TEXTUREACCESS_STREAMING, pic->width, pic->height);
        if (!g_video.texture)
            return false;
        SDL_SetTextureBlendMode(g_video.texture, SDL_BLENDMODE_NONE);
        g_video.texWidth = pic->width;
        g_video.texHeight = pic->height;
        g_video.texFormat = want;
    }
    if (rgb)
        return SDL_UpdateTexture(g_video.texture, nullptr, pic->data[0], pic->linesize[0]) == 0;
    // The renderer converts to RGB with this mode (at upload in software, at
    // drawing with OpenGL); full-range pictures would clip as limited ones.
    SDL_SetYUVConversionMode(yuv_conversion_mode(pic));
    return SDL_UpdateYUVTexture(g_video.texture, nullptr, pic->data[0], pic->linesize[0], pic->data[1],
                                pic->linesize[1], pic->data[2], pic->linesize[2]) == 0;
}
} // namespace

void video_image_display(VideoState *is)
{
    QueuedPicture *vp = &is->pictq.readable();
    if (!vp->disp || !g_video.renderer)
        return;
    if (is->subtitleStream >= 0) {
        std::unique_lock lock(is->subpqMutex);
        if (is->subpqSize > 0) {
            QueuedSubtitle *sp = &is->subpq[is->subpqRindex];
            if (vp->pts >= sp->pts + sp->sub.start_display_time / 1000.0 && vp->disp == vp->buf &&
                vp->buf->format == AV_PIX_FMT_YUV420P && av_frame_make_writable(vp->buf) >= 0) {
                for (unsigned i = 0; i < sp->sub.num_rects; i++)
                    blend_subrect(vp->buf, sp->sub.rects[i]);
            }
        }
    }
    SDL_Rect rect;
    calculate_display_rect(&rect, is->xleft, is->ytop, is->width, is->height, vp->width, vp->height, vp->sar);
    // Snapshots keep the picture at its own size.
    const bool fullSizeYuv =
        vp->disp->width == vp->width && vp->disp->height == vp->height && isPlanar420(vp->disp->format);
    snapshot_take(fullSizeYuv ? vp->disp : vp->frame);

    SDL_SetRenderDrawColor(g_video.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_video.renderer);
    if (uploadPicture(vp->disp))
        SDL_RenderCopy(g_video.renderer, g_video.texture, nullptr, &rect);
    SDL_RenderPresent(g_video.renderer);
    is->picturesShown++;
    is->lastShownPts = vp->rawPts;
    is->lastShownSeconds = vp->pts;

    int sw, sh;
    snapshot_size(&sw, &sh);
    report_time(g_clipDuration, clock_second(get_video_clock(is)), sw, sh);
}

void video_display(VideoState *is)
{
    if (!g_video.window && video_open(is, false) < 0)
        return;
    if (is->audioStream >= 0 && is->showMode != SHOW_MODE_VIDEO)
        video_audio_display(is);
    else if (is->videoStream >= 0)
        video_image_display(is);
}

int subtitle_thread(void *arg)
{
    auto *is = static_cast<VideoState *>(arg);
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return 0;
    for (;;) {
        while (is->paused && !is->subtitleq.aborted())
            SDL_Delay(10);
        if (is->subtitleq.get(pkt, true) < 0)
            break;
        if (is_flush_packet(pkt)) {
            avcodec_flush_buffers(is->subtitleDec);
            continue;
        }
        {
            std::unique_lock lock(is->subpqMutex);
            is->subpqCond.wait(
                lock, [&] { return is->subpqSize < SUBPICTURE_QUEUE_SIZE || is->subtitleq.aborted(); });
        }
        if (is->subtitleq.aborted()) {
            av_packet_unref(pkt);
            break;
        }
        QueuedSubtitle *sp = &is->subpq[is->subpqWindex];
        double pts = 0;
        if (pkt->pts != AV_NOPTS_VALUE)
            pts = av_q2d(is->subtitleSt->time_base) * pkt->pts;
        int got = 0;
        avcodec_decode_subtitle2(is->subtitleDec, &sp->sub, &got, pkt);
        if (got && sp->sub.format == 0) {
            if (sp->sub.pts != AV_NOPTS_VALUE)
                pts = sp->sub.pts / static_cast<double>(AV_TIME_BASE);
            sp->pts = pts;
            for (unsigned i = 0; i < sp->sub.num_rects; i++)
                subtitle_palette_to_yuva(sp->sub.rects[i]);
            if (++is->subpqWindex == SUBPICTURE_QUEUE_SIZE)
                is->subpqWindex = 0;
            std::lock_guard lock(is->subpqMutex);
            is->subpqSize++;
        } else if (got) {
            avsubtitle_free(&sp->sub);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return 0;
}
