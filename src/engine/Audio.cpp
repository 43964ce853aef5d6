// Audio device, the audio callback with decoding and resampling, the
// sample-count correction and the waveform and spectrum displays.
//
// Threads: audio_open, audio_stream_setup and audio_close run on the demux
// thread (as the audio stream opens and closes); audio_callback and what it
// calls (decoding, resampling, the correction) on SDL's audio thread, which
// alone touches the audio buffers and the resampler; video_audio_display and
// audio_free_display on the engine thread. The clock and the waveform's
// samples cross threads as atomics. The playback speed reaches the audio
// thread through playback_speed() (an atomic): up to kEngineMaxSoundSpeed
// decoded frames pass the tempo filter (owned by the audio thread, freed by
// audio_close after the device stopped); above it the callback writes
// silence and decodes only to keep its place level with the pictures.
#include "engine/FilterLibrary.h"
#include "engine/VideoState.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

int next_channel_count(int channels)
{
    static const int next[8] = {0, 0, 1, 6, 2, 6, 4, 6};
    return next[std::clamp(channels, 0, 7)];
}

namespace {
void defaultLayout(AVChannelLayout *layout, int channels)
{
    av_channel_layout_uninit(layout);
    av_channel_layout_default(layout, channels);
}

std::atomic<int> g_volumePercent{100};
std::atomic<bool> g_muted{false};

float targetGain()
{
    if (g_muted)
        return 0.0f;
    const float v = static_cast<float>(std::clamp(g_volumePercent.load(), 0, 100)) / 100.0f;
    return v * v * v;
}

// Scales interleaved 16-bit samples from gain `from` to `to` across the
// buffer, and counts what goes out.
void applyGain(VideoState *is, Uint8 *stream, int len, float from, float to)
{
    auto *samples = reinterpret_cast<int16_t *>(stream);
    const int channels = std::max(1, is->audioTgt.channels);
    const int frames = len / 2 / channels;
    int64_t absSum = 0;
    for (int f = 0; f < frames; ++f) {
        const float g = from == to ? to : from + (to - from) * static_cast<float>(f + 1) / frames;
        for (int c = 0; c < channels; ++c) {
            int16_t &s = samples[f * channels + c];
            if (g != 1.0f)
                s = static_cast<int16_t>(std::lrintf(static_cast<float>(s) * g));
            absSum += std::abs(static_cast<int>(s));
        }
    }
    is->audioOutputAbsSum += absSum;
    is->audioOutputSamples += int64_t(frames) * channels;
}

// Counts the clip's sound among the bytes written: its length, and the sign
// changes of the first channel (zeros neither start nor end a half wave).
void countClipSound(VideoState *is, const Uint8 *bytes, int len)
{
    const auto *samples = reinterpret_cast<const int16_t *>(bytes);
    const int channels = std::max(1, is->audioTgt.channels);
    const int frames = len / 2 / channels;
    int64_t crossings = 0;
    for (int f = 0; f < frames; ++f) {
        const int v = samples[f * channels];
        const int sign = (v > 0) - (v < 0);
        if (sign != 0) {
            if (is->audioLastSign != 0 && sign != is->audioLastSign)
                ++crossings;
            is->audioLastSign = sign;
        }
    }
    is->audioClipFramesWritten += frames;
    is->audioClipZeroCrossings += crossings;
}

// The tempo the sound plays at for the speed: 1 at 1x and above the
// sound's top speed (nothing is heard then).
double wantedTempo()
{
    const double speed = playback_speed();
    return speed > kEngineMaxSoundSpeed ? 1.0 : speed;
}

// The filter chain for a factor: atempo takes 0.5 to 100, so slower
// factors are made of several halvings.
std::string tempoChain(double factor)
{
    std::string chain;
    while (factor < 0.5 - 1e-9) {
        chain += "atempo=0.5,";
        factor /= 0.5;
    }
    char last[32];
    std::snprintf(last, sizeof last, "atempo=%.6f", factor);
    return chain + last;
}

void freeTempo(TempoFilter &t)
{
    if (t.graph) // made through the library, so it is loaded
        filter_library()->graphFree(&t.graph);
    t.source = t.sink = nullptr;
    av_channel_layout_uninit(&t.layout);
    t.factor = 1;
    t.samplesIn = t.samplesOut = 0;
}

// A filter for frames like `frame` at `factor`; false (and none) on failure.
bool makeTempo(TempoFilter &t, const AVFrame *frame, double factor)
{
    freeTempo(t);
    AVChannelLayout layout{};
    if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&layout, &frame->ch_layout);
    else
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    char layoutName[128];
    if (av_channel_layout_describe(&layout, layoutName, sizeof layoutName) < 0) {
        av_channel_layout_uninit(&layout);
        return false;
    }
    const char *formatName = av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
    const FilterLibrary *lib = filter_library();
    t.graph = lib ? lib->graphAlloc() : nullptr;
    if (!t.graph || !formatName) {
        av_channel_layout_uninit(&layout);
        freeTempo(t);
        return false;
    }
    t.graph->nb_threads = 1;
    char args[256];
    std::snprintf(args, sizeof args, "sample_rate=%d:sample_fmt=%s:channel_layout=%s:time_base=1/%d",
                  frame->sample_rate, formatName, layoutName, frame->sample_rate);
    AVFilterInOut *outputs = nullptr, *inputs = nullptr;
    bool ok = lib->graphCreateFilter(&t.source, lib->getByName("abuffer"), "in", args, nullptr, t.graph) >= 0 &&
              lib->graphCreateFilter(&t.sink, lib->getByName("abuffersink"), "out", nullptr, nullptr,
                                     t.graph) >= 0;
    if (ok) {
        outputs = lib->inoutAlloc();
        inputs = lib->inoutAlloc();
        ok = outputs && inputs;
    }
    if (ok) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = t.source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = t.sink;
        ok = lib->graphParse(t.graph, tempoChain(factor).c_str(), &inputs, &outputs, nullptr) >= 0 &&
             lib->graphConfig(t.graph, nullptr) >= 0;
    }
    lib->inoutFree(&inputs);
    lib->inoutFree(&outputs);
    if (!ok) {
        av_channel_layout_uninit(&layout);
        freeTempo(t);
        return false;
    }
    t.layout = layout; // ownership moves
    t.factor = factor;
    t.rate = frame->sample_rate;
    t.format = static_cast<AVSampleFormat>(frame->format);
    return true;
}

std::atomic<bool> g_withoutSound{false};
std::atomic<bool> g_withoutSoundSaid{false};

// The sound library's own complaints (a dozen lines when a machine has no
// sound card) go nowhere: the engine says what matters in one line.
void quietAlsaHandler(const char *, int, const char *, int, const char *, ...) {}

void silenceSoundLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept loaded, so SDL's own load of the library finds this copy.
        void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NODELETE);
        if (!alsa)
            return;
        using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
        if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(quietAlsaHandler);
        dlclose(alsa);
    });
}

// The sound device outlives a run when the next run of a drive follows (as
// the drawing surface does): no close and open at a clip boundary, and the
// next clip's sound starts on a device that is already running. Runs attach
// their state to it while their audio stream is open; unattached, it writes
// silence. g_soundLock guards the fields below but `attached`, which SDL's
// device lock guards (the callback runs under it). Lock order: g_keptLock,
// g_soundLock, g_sdlSetupLock, then SDL's device lock.
struct SoundDevice
{
    SDL_AudioDeviceID id = 0;
    SDL_AudioSpec asked{};    // what it was opened for (callback fields aside)
    SDL_AudioSpec obtained{}; // what it plays
    VideoState *attached = nullptr;
    // Stamps for the seam trace (audio thread): the state that wrote clip
    // sound last and when that sound ended on the device's clock.
    const VideoState *lastSounding = nullptr;
    double lastSoundEnd = 0;
};
std::mutex g_soundLock;
SoundDevice g_sound;
std::atomic<int> g_soundDevicesOpened{0};

bool sameRequest(const SDL_AudioSpec &a, const SDL_AudioSpec &b)
{
    return a.freq == b.freq && a.channels == b.channels && a.format == b.format && a.samples == b.samples;
}

// When the seam trace is on: when the clip sound of each state began and
// ended, as the device plays it (the callback's time plus the place in its
// buffer), so that a bench can read the sound's gap at a boundary.
void traceClipSound(VideoState *is, int64_t framesBefore, int len, double callbackSeconds)
{
    const int64_t written = is->audioClipFramesWritten - framesBefore;
    if (written <= 0 || is->audioTgt.frameSize <= 0 || is->audioTgt.freq <= 0)
        return;
    const double bufferFrames = static_cast<double>(len) / is->audioTgt.frameSize;
    const double rate = is->audioTgt.freq;
    if (g_sound.lastSounding != is) {
        // The clip's first sound sits at the end of its first buffer.
        const double begins = callbackSeconds + (bufferFrames - written) / rate;
        debug_trace("seam: clip sound begins at %.1f ms (the last clip's ended at %.1f ms)", begins * 1000,
                    g_sound.lastSoundEnd * 1000);
        g_sound.lastSounding = is;
    }
    g_sound.lastSoundEnd = callbackSeconds + written / rate;
}

void deviceCallback(void *, Uint8 *stream, int len)
{
    static const bool tracing = std::getenv("TRIVEX_ENGINE_TRACE") != nullptr;
    VideoState *is = g_sound.attached;
    if (!is) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    const int64_t before = is->audioClipFramesWritten;
    const double at = now_seconds();
    audio_callback(is, stream, len);
    if (tracing)
        traceClipSound(is, before, len, at);
}

// g_soundLock held.
void closeDeviceLocked()
{
    if (!g_sound.id)
        return;
    SDL_CloseAudioDevice(g_sound.id);
    g_sound.id = 0;
    g_sound.attached = nullptr;
}

// The device for `wanted`: the kept one when it was opened for the same
// request, else a new one (the kept one closed first). 0 when it cannot be
// opened (SDL_GetError says why).
SDL_AudioDeviceID deviceFor(const SDL_AudioSpec *wanted, SDL_AudioSpec *obtained)
{
    std::lock_guard lock(g_soundLock);
    if (g_sound.id && sameRequest(g_sound.asked, *wanted)) {
        *obtained = g_sound.obtained;
        return g_sound.id;
    }
    closeDeviceLocked();
    SDL_AudioSpec asked = *wanted;
    asked.callback = deviceCallback;
    asked.userdata = nullptr;
    SDL_AudioDeviceID id;
    {
        std::lock_guard sdlLock(g_sdlSetupLock);
        id = SDL_OpenAudioDevice(nullptr, 0, &asked, obtained, 0);
    }
    if (id > 0) {
        ++g_soundDevicesOpened;
        g_sound.id = id;
        g_sound.asked = *wanted;
        g_sound.obtained = *obtained;
        SDL_PauseAudioDevice(id, 0); // plays silence until a run attaches
    }
    return id;
}

// Stretches or shrinks a frame slightly when audio follows another clock.
int synchronizeAudio(VideoState *is, int nbSamples)
{
    int wanted = nbSamples;
    // Above the sound's top speed nothing is heard: no correction to carry over.
    if (get_master_sync_type(is) == AV_SYNC_AUDIO_MASTER || speed_mutes_sound())
        return wanted;
    const double diff = get_audio_clock(is) - get_master_clock(is);
    if (std::isnan(diff) || std::fabs(diff) >= AV_NOSYNC_THRESHOLD) {
        is->audioDiffAvgCount = 0;
        is->audioDiffCum = 0;
        return wanted;
    }
    is->audioDiffCum = diff + is->audioDiffAvgCoef * is->audioDiffCum;
    if (is->audioDiffAvgCount < AUDIO_DIFF_AVG_NB) {
        is->audioDiffAvgCount++;
        return wanted;
    }
    const double avgDiff = is->audioDiffCum * (1.0 - is->audioDiffAvgCoef);
    if (std::fabs(avgDiff) >= is->audioDiffThreshold) {
        wanted = nbSamples + static_cast<int>(diff * is->audioSrc.freq);
        const int minN = nbSamples * (100 - SAMPLE_CORRECTION_PERCENT_MAX) / 100;
        const int maxN = nbSamples * (100 + SAMPLE_CORRECTION_PERCENT_MAX) / 100;
        wanted = std::clamp(wanted, minN, maxN);
    }
    return wanted;
}

void updateSampleDisplay(VideoState *is, const uint8_t *buf, int size)
{
    const auto *samples = reinterpret_cast<const int16_t *>(buf);
    int count = size / 2;
    int index = is->sampleArrayIndex;
    while (count > 0) {
        const int len = std::min(SAMPLE_ARRAY_SIZE - index, count);
        for (int i = 0; i < len; i++)
            is->sampleArray[index + i].store(samples[i], std::memory_order_relaxed);
        samples += len;
        index += len;
        if (index >= SAMPLE_ARRAY_SIZE)
            index = 0;
        count -= len;
    }
    is->sampleArrayIndex = index;
}

// Converts the frame in is->audioFrame for the device. Bytes ready in
// is->audioBuf, or -1 to drop the frame.
int convertFrame(VideoState *is)
{
    AVFrame *frame = is->audioFrame;
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const int dataSize = av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, fmt, 1);
    if (dataSize < 0 || channels <= 0 || frame->sample_rate <= 0)
        return -1;
    AVChannelLayout decLayout{};
    if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&decLayout, &frame->ch_layout);
    else
        av_channel_layout_default(&decLayout, channels);

    const int wanted = synchronizeAudio(is, frame->nb_samples);
    if (fmt != is->audioSrc.fmt || av_channel_layout_compare(&decLayout, &is->audioSrc.layout) ||
        frame->sample_rate != is->audioSrc.freq || (wanted != frame->nb_samples && !is->swrCtx)) {
        swr_free(&is->swrCtx);
        const int err =
            swr_alloc_set_opts2(&is->swrCtx, &is->audioTgt.layout, is->audioTgt.fmt, is->audioTgt.freq,
                                &decLayout, fmt, frame->sample_rate, 0, nullptr);
        if (err < 0 || swr_init(is->swrCtx) < 0) {
            std::fprintf(
                stderr,
                "Cannot create sample rate converter for conversion of %d Hz %s %d channels to %d Hz %s "
                "%d channels!\n",
                frame->sample_rate, av_get_sample_fmt_name(fmt), channels, is->audioTgt.freq,
                av_get_sample_fmt_name(is->audioTgt.fmt), is->audioTgt.channels);
            swr_free(&is->swrCtx);
            av_channel_layout_uninit(&decLayout);
            return -1;
        }
        av_channel_layout_uninit(&is->audioSrc.layout);
        av_channel_layout_copy(&is->audioSrc.layout, &decLayout);
        is->audioSrc.channels = channels;
        is->audioSrc.freq = frame->sample_rate;
        is->audioSrc.fmt = fmt;
    }
    av_channel_layout_uninit(&decLayout);

    int result;
    if (is->swrCtx) {
        const int bytesPerSample = av_get_bytes_per_sample(is->audioTgt.fmt);
        const int outCount = AUDIO_BUFFER_SIZE / is->audioTgt.channels / bytesPerSample;
        if (wanted != frame->nb_samples) {
            if (swr_set_compensation(is->swrCtx,
                                     (wanted - frame->nb_samples) * is->audioTgt.freq / frame->sample_rate,
                                     wanted * is->audioTgt.freq / frame->sample_rate) < 0) {
                std::fprintf(stderr, "swr_set_compensation() failed\n");
                return -1;
            }
        }
        uint8_t *out[] = {is->audioBuf2};
        const int len2 = swr_convert(is->swrCtx, out, outCount,
                                     const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        if (len2 < 0) {
            std::fprintf(stderr, "swr_convert() failed\n");
            return -1;
        }
        if (len2 == outCount) {
            std::fprintf(stderr, "warning: audio buffer is probably too small\n");
            if (swr_init(is->swrCtx) < 0)
                swr_free(&is->swrCtx);
        }
        is->audioBuf = is->audioBuf2;
        result = len2 * is->audioTgt.channels * bytesPerSample;
    } else {
        is->audioBuf = frame->data[0];
        result = dataSize;
    }
    const double duration = static_cast<double>(frame->nb_samples) / frame->sample_rate * is->audioFrameTempo;
    is->audioClock = is->audioClock + duration;
    is->audioDecodedSeconds = is->audioDecodedSeconds + duration;
    return result;
}

// A frame the tempo filter has ready: converted for the device, with the
// clock at its place in the clip. Bytes in is->audioBuf, or -1 for none.
int takeTempoFrame(VideoState *is)
{
    TempoFilter &t = is->audioTempo;
    for (;;) {
        // The last frame's bytes were played before this is called again
        // (the device buffer may point into it: kept until then).
        av_frame_unref(is->audioFrame);
        if (!t.graph || filter_library()->sinkGetFrame(t.sink, is->audioFrame) < 0)
            return -1;
        is->audioClock = t.mediaStart + static_cast<double>(t.samplesOut) * t.factor / t.rate;
        t.samplesOut += is->audioFrame->nb_samples;
        is->audioFrameTempo = t.factor;
        const int size = convertFrame(is);
        if (size >= 0)
            return size;
    }
}

// The decoded frame in is->audioFrame, at the speed's tempo: converted at
// once at 1x (bytes returned), otherwise handed to the tempo filter (-1;
// takeTempoFrame gives what comes out).
int playFrame(VideoState *is)
{
    TempoFilter &t = is->audioTempo;
    const double factor = wantedTempo();
    AVFrame *frame = is->audioFrame;
    const bool fits = t.graph && t.factor == factor && t.rate == frame->sample_rate &&
                      t.format == frame->format && t.layout.nb_channels == frame->ch_layout.nb_channels;
    if (factor != 1.0 && !fits && t.refused != factor) {
        if (makeTempo(t, frame, factor)) {
            t.mediaStart = is->audioClock;
        } else {
            t.refused = factor; // said once; the sound plays unchanged at this speed
            std::fprintf(stderr, "Cannot change the sound's tempo to %g: it plays unchanged\n", factor);
        }
    }
    if (factor != 1.0 && t.graph && t.factor == factor) {
        frame->pts = t.samplesIn;
        t.samplesIn += frame->nb_samples;
        if (filter_library()->sourceAddFrame(t.source, frame) < 0)
            av_frame_unref(frame);
        return -1;
    }
    if (t.graph)
        freeTempo(t); // what it still held is dropped with the change
    is->audioFrameTempo = 1;
    return convertFrame(is);
}

// Audio thread: bytes of ready audio in is->audioBuf, or negative for silence.
int audioDecodeFrame(VideoState *is)
{
    AVCodecContext *dec = is->audioDec;
    for (;;) {
        if (is->audioFrame && is->audioTempo.graph && !is->paused) {
            const int size = takeTempoFrame(is);
            if (size >= 0)
                return size;
        }
        while (is->audioDecoderFed) {
            if (!is->audioFrame && !(is->audioFrame = av_frame_alloc()))
                return AVERROR(ENOMEM);
            if (is->paused)
                return -1;
            if (is->audioDrained) {
                is->audioDecoderFed = false;
                break;
            }
            const int ret = avcodec_receive_frame(dec, is->audioFrame);
            if (ret == AVERROR(EAGAIN)) {
                if (is->audioPktPending) {
                    if (avcodec_send_packet(dec, is->audioPkt) != AVERROR(EAGAIN)) {
                        is->audioPktPending = false;
                        av_packet_unref(is->audioPkt);
                    }
                    continue;
                }
                is->audioDecoderFed = false;
                break;
            }
            if (ret == AVERROR_EOF) {
                is->audioDrained = true;
                is->audioDecoderFed = false;
                break;
            }
            if (ret < 0)
                continue; // a broken frame; the ones after it may still come
            if (is->audioFrame->pts != AV_NOPTS_VALUE)
                is->audioClock = is->audioFrame->pts * av_q2d(dec->pkt_timebase);
            const int size = playFrame(is);
            if (size >= 0)
                return size;
            if (is->audioTempo.graph) {
                const int filtered = takeTempoFrame(is);
                if (filtered >= 0)
                    return filtered;
            }
        }
        if (is->paused || is->audioq.aborted())
            return -1;
        if (is->audioq.count() == 0)
            is->continueReadCond.notify_one();
        is->audioWaitingForPacket = 1;
        const int got = is->audioq.get(is->audioPkt, true);
        is->audioWaitingForPacket = 0;
        if (got < 0)
            return -1;
        if (is_flush_packet(is->audioPkt)) {
            av_packet_unref(is->audioPkt);
            freeTempo(is->audioTempo); // its samples belong before the jump
            avcodec_flush_buffers(dec);
            is->audioDrained = false;
            is->audioDecoderFed = false;
            is->audioPktPending = false;
            continue;
        }
        if (is->audioPkt->pos >= 0)
            is->audioPktPos = is->audioPkt->pos;
        if (is->audioPkt->pts != AV_NOPTS_VALUE)
            is->audioClock = av_q2d(is->audioSt->time_base) * is->audioPkt->pts;
        if (!is->audioPkt->data && !is->audioPkt->size) {
            // End of input: drain the delayed frames once.
            av_packet_unref(is->audioPkt);
            if (!is->audioDrained && (dec->codec->capabilities & AV_CODEC_CAP_DELAY)) {
                const int ret = avcodec_send_packet(dec, nullptr);
                is->audioDecoderFed = ret >= 0 || ret == AVERROR_EOF;
            }
            continue;
        }
        int ret = avcodec_send_packet(dec, is->audioPkt);
        if (ret == AVERROR_EOF) {
            avcodec_flush_buffers(dec);
            is->audioDrained = false;
            ret = avcodec_send_packet(dec, is->audioPkt);
        }
        if (ret == AVERROR(EAGAIN)) {
            is->audioPktPending = true;
        } else {
            av_packet_unref(is->audioPkt);
        }
        is->audioDecoderFed = true;
    }
}

// Above the sound's top speed: silence goes out, and the sound is decoded
// and dropped up to the clip time the pictures have reached (a clip
// without pictures: up to its own clock, which runs on the timeline), so
// that it resumes in place when the speed comes down.
void skipSound(VideoState *is, Uint8 *stream, int len, double callbackPlayback)
{
    std::memset(stream, 0, static_cast<size_t>(len));
    const bool leads = get_master_sync_type(is) != AV_SYNC_AUDIO_MASTER;
    const double target = leads ? get_master_clock(is)
                                : (is->audioClockKnown ? get_audio_clock(is) : double(is->audioClock));
    // Bounded per callback: 64 frames are over a second of sound, more
    // than 16x needs in one device buffer.
    for (int i = 0; i < 64 && !std::isnan(target) && is->audioClock < target; ++i)
        if (audioDecodeFrame(is) < 0)
            break;
    is->audioBufIndex = 0;
    is->audioBufSize = 0;
    is->audioWriteBufSize = 0;
    is->audioGain = 0; // the sound fades in when it comes back
    is->audioLastSign = 0;
    const double current = is->audioClock;
    is->audioCurrentPts = current;
    is->audioCurrentPtsDrift = current - callbackPlayback;
    is->audioClockKnown = true;
}

} // namespace

void audio_callback(void *opaque, Uint8 *stream, int len)
{
    auto *is = static_cast<VideoState *>(opaque);
    const int64_t callbackTime = av_gettime_relative();
    g_audioCallbackTime = callbackTime;
    const double callbackPlayback = playback_time(callbackTime / 1000000.0);
    if (speed_mutes_sound()) {
        skipSound(is, stream, len, callbackPlayback);
        return;
    }
    const int frameSize = is->audioTgt.frameSize;
    Uint8 *const start = stream;
    const int total = len;
    while (len > 0) {
        if (is->audioBufIndex >= static_cast<int>(is->audioBufSize)) {
            const int size = audioDecodeFrame(is);
            if (size < 0) {
                is->audioBuf = is->silenceBuf;
                is->audioBufSize = sizeof(is->silenceBuf) / frameSize * frameSize;
            } else {
                if (is->showMode != SHOW_MODE_VIDEO)
                    updateSampleDisplay(is, is->audioBuf, size);
                is->audioBufSize = size;
            }
            is->audioBufIndex = 0;
            if (is->audioBufSize == 0)
                continue;
        }
        const int len1 = std::min(static_cast<int>(is->audioBufSize) - is->audioBufIndex, len);
        std::memcpy(stream, is->audioBuf + is->audioBufIndex, len1);
        if (is->audioBuf != is->silenceBuf)
            countClipSound(is, stream, len1);
        len -= len1;
        stream += len1;
        is->audioBufIndex += len1;
    }
    const float gain = targetGain();
    applyGain(is, start, total, is->audioGain < 0 ? gain : is->audioGain, gain);
    is->audioGain = gain;
    is->audioWriteBufSize = static_cast<int>(is->audioBufSize) - is->audioBufIndex;
    // What is still buffered plays at the speed, so it holds that much more
    // (or less) of the clip than its device time.
    const double current =
        is->audioClock - static_cast<double>(2 * is->audioHwBufSize + is->audioWriteBufSize) /
                             is->audioTgt.bytesPerSec * is->audioFrameTempo;
    is->audioCurrentPts = current;
    is->audioCurrentPtsDrift = current - callbackPlayback;
    is->audioClockKnown = true;
}

int audio_open(VideoState *is, const AVChannelLayout *wantedLayout, int wantedNbChannels,
               int wantedSampleRate, AudioFormat *hw)
{
    debug_trace("\r\n ====> Audio Open <=====");
    if (!SDL_WasInit(SDL_INIT_AUDIO))
        return -1;
    AVChannelLayout layout{};
    av_channel_layout_copy(&layout, wantedLayout);
    if (const char *env = SDL_getenv("SDL_AUDIO_CHANNELS")) {
        wantedNbChannels = std::atoi(env);
        defaultLayout(&layout, wantedNbChannels);
    }
    if (layout.order != AV_CHANNEL_ORDER_NATIVE || layout.nb_channels != wantedNbChannels) {
        defaultLayout(&layout, wantedNbChannels);
        if (layout.order == AV_CHANNEL_ORDER_NATIVE)
            layout.u.mask &= ~AV_CH_LAYOUT_STEREO_DOWNMIX;
    }
    SDL_AudioSpec wanted{}, spec{};
    wanted.channels = static_cast<Uint8>(std::clamp(layout.nb_channels, 0, 255));
    wanted.freq = is->opt.audioDeviceRate > 0 ? is->opt.audioDeviceRate : wantedSampleRate;
    if (wanted.freq <= 0 || wanted.channels == 0) {
        std::fprintf(stderr, "Invalid sample rate or channel count!\n");
        av_channel_layout_uninit(&layout);
        return -1;
    }
    wanted.format = AUDIO_S16SYS;
    wanted.silence = 0;
    wanted.samples = SDL_AUDIO_BUFFER_SIZE;
    wanted.callback = audio_callback;
    wanted.userdata = is;
    for (;;) {
        const int max = is->opt.audioDeviceMaxChannels;
        if (max > 0 && wanted.channels > max)
            SDL_SetError("the device plays at most %d channels", max);
        else if ((is->audioDev = deviceFor(&wanted, &spec)) > 0)
            break;
        debug_trace("SDL_OpenAudio (%d channels): %s", wanted.channels, SDL_GetError());
        wanted.channels = static_cast<Uint8>(next_channel_count(wanted.channels));
        if (!wanted.channels) {
            debug_trace("No more channel combinations to try, audio open failed");
            g_withoutSound = true;
            if (!g_withoutSoundSaid.exchange(true))
                std::fprintf(stderr, "No sound device (%s): clips play without sound\n", SDL_GetError());
            av_channel_layout_uninit(&layout);
            return -1;
        }
        defaultLayout(&layout, wanted.channels);
    }
    if (spec.format != AUDIO_S16SYS) {
        std::fprintf(stderr, "SDL advised audio format %d is not supported!\n", spec.format);
        audio_close_device();
        is->audioDev = 0;
        av_channel_layout_uninit(&layout);
        return -1;
    }
    if (spec.channels != wanted.channels) {
        defaultLayout(&layout, spec.channels);
        if (layout.order != AV_CHANNEL_ORDER_NATIVE) {
            std::fprintf(stderr, "SDL advised channel count %d is not supported!\n", spec.channels);
            audio_close_device();
            is->audioDev = 0;
            av_channel_layout_uninit(&layout);
            return -1;
        }
    }
    g_withoutSound = false;
    hw->fmt = AV_SAMPLE_FMT_S16;
    hw->freq = spec.freq;
    hw->layout = layout; // ownership moves to hw
    hw->channels = spec.channels;
    hw->frameSize = av_samples_get_buffer_size(nullptr, hw->channels, 1, hw->fmt, 1);
    hw->bytesPerSec = av_samples_get_buffer_size(nullptr, hw->channels, hw->freq, hw->fmt, 1);
    if (hw->bytesPerSec <= 0 || hw->frameSize <= 0) {
        audio_close_device();
        is->audioDev = 0;
        return -1;
    }
    is->audioDeviceRate = spec.freq;
    is->audioDeviceChannels = spec.channels;
    return static_cast<int>(spec.size);
}

void audio_stream_setup(VideoState *is)
{
    is->audioBufSize = 0;
    is->audioBufIndex = 0;
    is->audioDiffAvgCoef = std::exp(std::log(0.01) / AUDIO_DIFF_AVG_NB);
    is->audioDiffAvgCount = 0;
    is->audioDiffThreshold = 2.0 * is->audioHwBufSize / is->audioTgt.bytesPerSec;
    av_packet_unref(is->audioPkt); // allocated when the stream was opened
    is->audioPktPending = false;
    is->audioDecoderFed = false;
    is->audioDrained = false;
    is->audioq.start();
    // A clip that follows another on a kept device fades in over its first
    // buffer, so its first sample does not click after the silence.
    is->audioGain = 0;
    SDL_LockAudioDevice(is->audioDev);
    g_sound.attached = is;
    SDL_UnlockAudioDevice(is->audioDev);
    if (SDL_GetAudioDeviceStatus(is->audioDev) == SDL_AUDIO_PLAYING)
        debug_trace("===> Playing Audio <=====");
    debug_trace("Active Pause Audio");
}

void audio_close(VideoState *is)
{
    // The device stays open for a run that may follow; it writes silence
    // from the next buffer on, and the callback no longer runs for `is`.
    if (is->audioDev) {
        SDL_LockAudioDevice(is->audioDev);
        if (g_sound.attached == is)
            g_sound.attached = nullptr;
        SDL_UnlockAudioDevice(is->audioDev);
    }
    is->audioDev = 0;
    av_packet_free(&is->audioPkt);
    is->audioPktPending = false;
    swr_free(&is->swrCtx);
    is->audioBuf = nullptr;
    is->audioBufSize = 0;
    av_frame_free(&is->audioFrame);
    audio_free_tempo(is);
    // The spectrum transform belongs to the engine thread, which may be
    // drawing with it now; it goes with the state (audio_free_display).
}

void audio_free_tempo(VideoState *is)
{
    freeTempo(is->audioTempo);
}

void audio_free_display(VideoState *is)
{
    av_tx_uninit(&is->rdft);
    av_freep(&is->rdftData);
    av_freep(&is->rdftOut);
    is->rdftBits = 0;
}

// Waveform and spectrum (engine thread).
void video_audio_display(VideoState *is)
{
    const int w = is->width, h = is->height;
    // The device format is replaced on the demux thread when the stream
    // switches; its mirrors are read here.
    const int channels = is->audioDeviceChannels;
    const int deviceRate = is->audioDeviceRate;
    if (w <= 0 || h <= 0 || channels <= 0 || !g_video.renderer)
        return;
    if (!g_video.visPixels || g_video.visWidth != w || g_video.visHeight != h) {
        delete[] g_video.visPixels;
        g_video.visPixels = new uint32_t[static_cast<size_t>(w) * h];
        std::fill_n(g_video.visPixels, static_cast<size_t>(w) * h, 0xff000000u);
        g_video.visWidth = w;
        g_video.visHeight = h;
        if (g_video.visTexture)
            SDL_DestroyTexture(g_video.visTexture);
        g_video.visTexture =
            SDL_CreateTexture(g_video.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        is->xpos = 0;
    }
    if (!g_video.visTexture)
        return;
    auto sample = [&](int i) { return static_cast<int>(is->sampleArray[i].load(std::memory_order_relaxed)); };

    int rdftBits = 1;
    while ((1 << rdftBits) < 2 * h)
        rdftBits++;
    const int nbFreq = 1 << (rdftBits - 1);
    const int mode = is->showMode;

    int iStart;
    if (!is->paused) {
        const int dataUsed = mode == SHOW_MODE_WAVES ? w : 2 * nbFreq;
        const int n = 2 * channels;
        int64_t delay = is->audioWriteBufSize / n;
        if (const int64_t cb = g_audioCallbackTime) {
            const int64_t diff = av_gettime_relative() - cb;
            delay -= diff * deviceRate / 1000000;
        }
        delay += 2 * dataUsed;
        if (delay < dataUsed)
            delay = dataUsed;
        const int64_t pos = is->sampleArrayIndex - delay * channels;
        int x = static_cast<int>(((pos % SAMPLE_ARRAY_SIZE) + SAMPLE_ARRAY_SIZE) % SAMPLE_ARRAY_SIZE);
        iStart = x;
        if (mode == SHOW_MODE_WAVES) {
            int best = INT_MIN;
            for (int i = 0; i < 1000; i += channels) {
                const int idx = (SAMPLE_ARRAY_SIZE + x - i) % SAMPLE_ARRAY_SIZE;
                const int a = sample(idx);
                const int b = sample((idx + 4 * channels) % SAMPLE_ARRAY_SIZE);
                const int c = sample((idx + 5 * channels) % SAMPLE_ARRAY_SIZE);
                const int d = sample((idx + 9 * channels) % SAMPLE_ARRAY_SIZE);
                const int score = a - d;
                if (best < score && (b ^ c) < 0) {
                    best = score;
                    iStart = idx;
                }
            }
        }
        is->lastIStart = iStart;
    } else {
        iStart = is->lastIStart;
    }

    uint32_t *px = g_video.visPixels;
    if (mode == SHOW_MODE_WAVES) {
        std::fill_n(px, static_cast<size_t>(w) * h, 0xff000000u);
        const int band = h / channels;
        const int h2 = band * 9 / 20;
        for (int ch = 0; ch < channels; ch++) {
            int i = iStart + ch;
            const int centre = ch * band + band / 2;
            for (int x = 0; x < w; x++) {
                int y = (sample(i) * h2) >> 15;
                int ys = centre;
                if (y < 0) {
                    y = -y;
                    ys = centre - y;
                }
                for (int r = ys; r < ys + y && r < h; r++)
                    if (r >= 0)
                        px[static_cast<size_t>(r) * w + x] = 0xffffffffu;
                i += channels;
                if (i >= SAMPLE_ARRAY_SIZE)
                    i -= SAMPLE_ARRAY_SIZE;
            }
        }
        for (int ch = 1; ch < channels; ch++) {
            const int y = ch * band;
            if (y < h)
                std::fill_n(px + static_cast<size_t>(y) * w, w, 0xff0000ffu);
        }
    } else {
        const int nbDisplayChannels = std::min(channels, 2);
        // Each channel's output starts on a 32-byte boundary, as the SIMD
        // transforms need.
        const int outStride = (nbFreq + 1 + 3) & ~3;
        if (rdftBits != is->rdftBits) {
            av_tx_uninit(&is->rdft);
            av_freep(&is->rdftData);
            av_freep(&is->rdftOut);
            const float scale = 1.0f;
            if (av_tx_init(&is->rdft, &is->rdftFn, AV_TX_FLOAT_RDFT, 0, 2 * nbFreq, &scale, 0) < 0)
                return;
            is->rdftData = static_cast<float *>(av_malloc_array(4 * nbFreq, sizeof(float)));
            is->rdftOut =
                static_cast<AVComplexFloat *>(av_malloc_array(2 * outStride, sizeof(AVComplexFloat)));
            if (!is->rdftData || !is->rdftOut)
                return;
            is->rdftBits = rdftBits;
        }
        for (int ch = 0; ch < nbDisplayChannels; ch++) {
            float *data = is->rdftData + 2 * nbFreq * ch;
            int i = iStart + ch;
            for (int x = 0; x < 2 * nbFreq; x++) {
                const double wv = (x - nbFreq) * (1.0 / nbFreq);
                data[x] = static_cast<float>(sample(i) * (1.0 - wv * wv));
                i += channels;
                if (i >= SAMPLE_ARRAY_SIZE)
                    i -= SAMPLE_ARRAY_SIZE;
            }
            is->rdftFn(is->rdft, is->rdftOut + outStride * ch, data, sizeof(float));
        }
        const double norm = 1.0 / std::sqrt(static_cast<double>(nbFreq));
        const AVComplexFloat *out0 = is->rdftOut;
        const AVComplexFloat *out1 = nbDisplayChannels > 1 ? is->rdftOut + outStride : out0;
        const int x = std::min(is->xpos, w - 1);
        for (int y = 0; y < h && y <= nbFreq; y++) {
            auto mag = [&](const AVComplexFloat &c) {
                const double v = std::sqrt(
                    norm * std::sqrt(static_cast<double>(c.re) * c.re + static_cast<double>(c.im) * c.im));
                return std::min(static_cast<int>(v), 255);
            };
            const int a = mag(out0[y]);
            const int b = mag(out1[y]);
            px[static_cast<size_t>(h - 1 - y) * w + x] = 0xff000000u | (static_cast<uint32_t>(a) << 16) |
                                                         (static_cast<uint32_t>(b) << 8) |
                                                         static_cast<uint32_t>((a + b) / 2);
        }
        if (!is->paused && ++is->xpos >= w)
            is->xpos = 0;
    }
    SDL_UpdateTexture(g_video.visTexture, nullptr, px, w * 4);
    SDL_SetRenderDrawColor(g_video.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_video.renderer);
    SDL_Rect dst{is->xleft, is->ytop, w, h};
    SDL_RenderCopy(g_video.renderer, g_video.visTexture, nullptr, &dst);
    SDL_RenderPresent(g_video.renderer);
    is->visualisationsDrawn++;
}

void audio_close_device()
{
    std::lock_guard lock(g_soundLock);
    closeDeviceLocked();
}

int engine_sound_devices_opened()
{
    return g_soundDevicesOpened;
}

bool engine_sound_device_open()
{
    std::lock_guard lock(g_soundLock);
    return g_sound.id != 0;
}

bool engine_without_sound()
{
    return g_withoutSound;
}

void engine_quiet_sound_library()
{
    silenceSoundLibrary();
}

void engine_set_volume(int percent, bool muted)
{
    g_volumePercent = std::clamp(percent, 0, 100);
    g_muted = muted;
}
