// Video output: the drawing surface (SDL window, renderer, textures),
// picture allocation for the picture queue, and drawing pictures with their
// subtitles. Decoding is in VideoDecoder.cpp, subtitles in Subtitles.cpp.
//
// Threads: everything here (g_video, the display area, allocation, drawing)
// runs on the engine thread; an entry's allocation is handed to the decoder
// thread under the picture queue's lock (PictureQueue.h).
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

void video_park_output()
{
    g_videoSurface = false;
    // A GL context stays current on the thread that drew last; the next run
    // draws from a thread of its own, where the renderer makes it current.
    if (g_video.renderer && g_video.rendererName != "software")
        SDL_GL_MakeCurrent(g_video.window, nullptr);
}

void video_adopt_output(VideoState *is)
{
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(g_video.renderer, &info);
    is->softwarePath = g_video.software;
    is->rendererName = info.name ? info.name : "";
    g_videoSurface = true;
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

// Drawing (engine thread).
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
// Puts `pic` up at `rect`. Black only where the picture leaves borders: a
// clear under a picture that covers the whole surface is one more full-size
// fill per picture.
void presentPicture(const AVFrame *pic, const SDL_Rect &rect)
{
    const bool uploaded = uploadPicture(pic);
    int outW = 0, outH = 0;
    const bool covers = uploaded && SDL_GetRendererOutputSize(g_video.renderer, &outW, &outH) == 0 &&
                        rect.x <= 0 && rect.y <= 0 && rect.x + rect.w >= outW && rect.y + rect.h >= outH;
    if (!covers) {
        SDL_SetRenderDrawColor(g_video.renderer, 0, 0, 0, 255);
        SDL_RenderClear(g_video.renderer);
    }
    if (uploaded)
        SDL_RenderCopy(g_video.renderer, g_video.texture, nullptr, &rect);
    SDL_RenderPresent(g_video.renderer);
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
    // The snapshot holds the decoded picture now; the entry draws its
    // converted copy, so its own reference would only keep one more
    // full-size picture out of the decoder's pool until the entry is reused.
    if (vp->disp != vp->frame)
        av_frame_unref(vp->frame);

    presentPicture(vp->disp, rect);
    if (is->picturesShown++ == 0)
        startup_trace(is, "first picture shown");
    is->lastShownPts = vp->rawPts;
    is->lastShownSeconds = vp->pts;
    is->lastShownAt = now_seconds();

    int sw, sh;
    snapshot_size(&sw, &sh);
    report_time(g_clipDuration, clock_second(get_video_clock(is)), sw, sh);
}

void video_show_picture_ahead(const AVFrame *pic)
{
    int w = 0, h = 0;
    if (!g_video.renderer || !pic || pic->width <= 0 || pic->height <= 0 ||
        SDL_GetRendererOutputSize(g_video.renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        return;
    SDL_Rect rect;
    calculate_display_rect(&rect, 0, 0, w, h, pic->width, pic->height, pic->sample_aspect_ratio);
    presentPicture(pic, rect);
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
