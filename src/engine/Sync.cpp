// Clocks, A/V synchronisation, the refresh step and its ticker, pause and step,
// and the playback timeline that the speed scales.
//
// Threads: the clock readers may be called from any thread of the run (the
// clocks are atomics); video_refresh, pause and step run on the engine
// thread; refresh_thread is "trivex-refresh", which only asks the engine
// thread for a refresh step by an SDL event (refreshPending keeps one in
// flight; the decoder thread asks for one too, through request_refresh, when
// the first picture after a start or a seek is ready, or stale ones wait to
// go). engine_set_speed comes from any thread; the timeline's anchor and
// speed are guarded by g_timelineLock (innermost: nothing else is taken
// under it), and the speed is mirrored in an atomic for readers that need
// no anchor.
#include "engine/FilterLibrary.h"
#include "engine/VideoState.h"

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {
std::atomic<int64_t> g_lastStatusTime{0};

// The playback timeline: playback time = base + (wall - wallBase) * speed.
// A speed change re-anchors it at the moment of the change, so playback
// time never jumps and every clock kept in it just runs on at the new rate.
std::mutex g_timelineLock;
double g_timelineBase = 0; // g_timelineLock
double g_wallBase = 0;     // g_timelineLock
double g_speed = 1;        // g_timelineLock
std::atomic<double> g_speedMirror{1};
} // namespace

double now_seconds()
{
    return av_gettime_relative() / 1000000.0;
}

double playback_time(double wallSeconds)
{
    std::lock_guard lock(g_timelineLock);
    return g_timelineBase + (wallSeconds - g_wallBase) * g_speed;
}

double playback_now()
{
    return playback_time(now_seconds());
}

double playback_speed()
{
    return g_speedMirror;
}

bool speed_mutes_sound()
{
    return playback_speed() > kEngineMaxSoundSpeed;
}

void engine_set_speed(double speed)
{
    speed = std::isfinite(speed) ? std::clamp(speed, 0.25, 16.0) : 1.0;
    if (speed != 1.0 && speed <= kEngineMaxSoundSpeed)
        filter_library(); // loaded here, not on the audio thread
    std::lock_guard lock(g_timelineLock);
    const double wall = now_seconds();
    g_timelineBase += (wall - g_wallBase) * g_speed;
    g_wallBase = wall;
    g_speed = speed;
    g_speedMirror = speed;
}

double engine_speed()
{
    return playback_speed();
}

double get_audio_clock(VideoState *is)
{
    // Before the device first asked for sound the drift is not set, and the
    // sum would be the uptime of the machine.
    if (!is->audioClockKnown)
        return NAN;
    if (is->paused)
        return is->audioCurrentPts;
    return is->audioCurrentPtsDrift + playback_now();
}

double get_video_clock(VideoState *is)
{
    if (is->paused)
        return is->videoCurrentPts;
    return is->videoCurrentPtsDrift + playback_now();
}

double get_external_clock(VideoState *is)
{
    return is->externalClock + (playback_now() - is->externalClockTime * 1e-6);
}

int get_master_sync_type(VideoState *is)
{
    if (is->avSyncType == AV_SYNC_VIDEO_MASTER)
        return is->videoStream >= 0 ? AV_SYNC_VIDEO_MASTER : AV_SYNC_AUDIO_MASTER;
    if (is->avSyncType == AV_SYNC_AUDIO_MASTER) {
        // Above the sound's top speed nothing is heard, so the pictures lead
        // (a clip without pictures keeps its sound's clock, which then
        // follows the timeline; see audio_callback).
        if (is->audioStream >= 0 && !(speed_mutes_sound() && is->videoStream >= 0))
            return AV_SYNC_AUDIO_MASTER;
        return AV_SYNC_VIDEO_MASTER;
    }
    return AV_SYNC_EXTERNAL_CLOCK;
}

double get_master_clock(VideoState *is)
{
    switch (get_master_sync_type(is)) {
    case AV_SYNC_VIDEO_MASTER:
        return get_video_clock(is);
    case AV_SYNC_AUDIO_MASTER:
        return get_audio_clock(is);
    default:
        return get_external_clock(is);
    }
}

double compute_target_delay(double delay, VideoState *is)
{
    if (get_master_sync_type(is) != AV_SYNC_VIDEO_MASTER) {
        // Corrected once the offset passes AV_SYNC_THRESHOLD, by the whole
        // offset (at most one more frame period when video is ahead, so a
        // large lead slows the pictures rather than freezing them); waiting
        // for a whole frame's offset left sound and picture 30 ms apart.
        const double diff = get_video_clock(is) - get_master_clock(is);
        if (std::fabs(diff) < AV_NOSYNC_THRESHOLD) {
            if (diff <= -AV_SYNC_THRESHOLD)
                delay = std::max(0.0, delay + diff);
            else if (diff >= AV_SYNC_THRESHOLD)
                delay += std::min(diff, delay);
        }
    }
    return delay;
}

void update_video_pts(VideoState *is, double pts, int64_t pos)
{
    const double time = playback_now();
    is->videoCurrentPts = pts;
    is->videoCurrentPtsDrift = pts - time;
    is->videoCurrentPos = pos;
    is->frameLastPts = pts;
}

void stream_toggle_pause(VideoState *is)
{
    if (is->paused) {
        const double now = playback_now();
        is->frameTimer = is->frameTimer + now + is->videoCurrentPtsDrift - is->videoCurrentPts;
        if (is->readPauseReturn != READ_PAUSE_NOT_SUPPORTED)
            is->videoCurrentPts = is->videoCurrentPtsDrift + now;
        is->videoCurrentPtsDrift = is->videoCurrentPts - now;
    }
    is->paused = !is->paused;
}

void toggle_pause(VideoState *is)
{
    stream_toggle_pause(is);
    is->step = 0;
}

void step_to_next_frame(VideoState *is)
{
    if (is->paused)
        stream_toggle_pause(is);
    is->step = 1;
}

namespace {
bool framedropAllowed(VideoState *is)
{
    // Faster than real time a clip without sound drops late pictures too,
    // or it would fall behind the timeline.
    return is->opt.framedrop > 0 ||
           (is->opt.framedrop != 0 && (is->audioStream >= 0 || playback_speed() > 1.0));
}

// The clip ran out once everything was shown and the input was read to its
// end (the queues are also empty at a start or after a seek, before the first
// packet came): the run ends itself.
void reachEnd(VideoState *is)
{
    if (is->inputEnded)
        end_run(EndReason::ReachedEnd);
}

void expireSubtitles(VideoState *is)
{
    std::unique_lock lock(is->subpqMutex);
    if (is->subtitleStreamChanged) {
        while (is->subpqSize) {
            free_subpicture(&is->subpq[is->subpqRindex]);
            if (++is->subpqRindex == SUBPICTURE_QUEUE_SIZE)
                is->subpqRindex = 0;
            is->subpqSize--;
        }
        is->subtitleStreamChanged = 0;
        is->subpqCond.notify_all();
        return;
    }
    if (is->subpqSize > 0) {
        QueuedSubtitle *sp = &is->subpq[is->subpqRindex];
        QueuedSubtitle *sp2 =
            is->subpqSize > 1 ? &is->subpq[(is->subpqRindex + 1) % SUBPICTURE_QUEUE_SIZE] : nullptr;
        const double vpts = is->videoCurrentPts;
        if (vpts > sp->pts + sp->sub.end_display_time / 1000.0 ||
            (sp2 && vpts > sp2->pts + sp2->sub.start_display_time / 1000.0)) {
            free_subpicture(sp);
            if (++is->subpqRindex == SUBPICTURE_QUEUE_SIZE)
                is->subpqRindex = 0;
            is->subpqSize--;
            is->subpqCond.notify_all();
        }
    }
}

void printStatus(VideoState *is)
{
    const int64_t cur = av_gettime_relative();
    const int64_t last = g_lastStatusTime;
    if (last && cur - last < 30000)
        return;
    const int aqsize = is->audioStream >= 0 ? is->audioq.byteSize() : 0;
    const int vqsize = is->videoStream >= 0 ? is->videoq.byteSize() : 0;
    const int sqsize = is->subtitleStream >= 0 ? is->subtitleq.byteSize() : 0;
    double avDiff = 0;
    if (is->audioStream >= 0 && is->videoStream >= 0)
        avDiff = get_audio_clock(is) - get_video_clock(is);
    std::printf("%7.2f A-V:%7.3f fd=%4d aq=%5dKB vq=%5dKB sq=%5dB f=%" PRId64 "/%" PRId64 "   \r",
                get_master_clock(is), avDiff, is->frameDropsEarly + is->frameDropsLate, aqsize / 1024,
                vqsize / 1024, sqsize, static_cast<int64_t>(is->faultyDts),
                static_cast<int64_t>(is->faultyPts));
    std::fflush(stdout);
    g_lastStatusTime = cur;
}
} // namespace

void video_refresh(VideoState *is)
{
    if (is->videoStream >= 0) {
        if (is->forceRefresh)
            is->pictq.stepBack();
        for (;;) {
            int ready;
            ready = is->pictq.size();
            if (ready == 0) {
                is->refreshDue = playback_now() + 0.005 * playback_speed(); // look again once the decoder had time
                {
                    auto lock = is->pictq.lock();
                    if (is->frameLastDroppedPts != NOPTS_SECONDS &&
                        is->frameLastDroppedPts > is->frameLastPts) {
                        update_video_pts(is, is->frameLastDroppedPts, is->frameLastDroppedPos);
                        is->frameLastDroppedPts = NOPTS_SECONDS;
                    }
                }
                // The input may be read to its end long before the decoder
                // has given its last picture; only a drained decoder ends it.
                if (is->videoq.count() == 0 && is->videoDecoderDrained)
                    reachEnd(is);
                break;
            }
            QueuedPicture *vp = &is->pictq.readable();
            if (vp->skip) {
                is->pictq.pop();
                continue;
            }
            // A refresh that was already queued when the clip paused shows
            // nothing new; only a forced refresh draws while paused.
            if (is->paused && !is->forceRefresh)
                break;
            if (!is->paused) {
                const double lastDuration = vp->pts - is->frameLastPts;
                if (lastDuration > 0 && lastDuration < 10.0)
                    is->frameLastDuration = lastDuration;
                const double delay = compute_target_delay(is->frameLastDuration, is);
                const double time = playback_now();
                if (time < is->frameTimer + delay) {
                    is->refreshDue = is->frameTimer + delay;
                    return; // not due yet; a forced refresh stays wanted
                }
                if (delay > 0)
                    is->frameTimer =
                        is->frameTimer + delay * std::max(1.0, std::floor((time - is->frameTimer) / delay));
                {
                    auto lock = is->pictq.lock();
                    update_video_pts(is, vp->pts, vp->pos);
                }
                if (ready > 1 && framedropAllowed(is)) {
                    const QueuedPicture *next = &is->pictq.afterReadable();
                    if (!next->skip && time > is->frameTimer + (next->pts - vp->pts)) {
                        is->frameDropsLate++;
                        is->pictq.pop();
                        continue;
                    }
                }
            }
            if (is->subtitleStream >= 0)
                expireSubtitles(is);
            if (!is->opt.displayDisable)
                video_display(is);
            is->pictq.pop();
            // A step shows exactly one new picture, then the clip pauses again.
            if (is->step && !is->paused && !is->forceRefresh)
                stream_toggle_pause(is);
            break;
        }
    } else if (is->audioStream >= 0) {
        if (!is->opt.displayDisable)
            video_display(is);
        // Without pictures, time follows the sound; the end comes when the
        // last samples went to the device.
        if (!is->paused && !std::isnan(get_master_clock(is)))
            report_time(g_clipDuration, clock_second(get_master_clock(is)), is->decoderWidth,
                        is->decoderHeight);
        if (is->audioq.count() == 0 && is->audioWaitingForPacket)
            reachEnd(is);
    }
    is->forceRefresh = 0;
    if (is->opt.showStatus)
        printStatus(is);
}

void request_refresh(VideoState *is)
{
    if (!is->refreshPending.exchange(1) && !push_engine_event(EVENT_REFRESH, is))
        is->refreshPending = 0;
}

int refresh_thread(void *arg)
{
    auto *is = static_cast<VideoState *>(arg);
    while (!is->abortRequest) {
        if (!is->paused || is->forceRefresh)
            request_refresh(is);
        const bool vis = is->audioStream >= 0 && is->showMode != SHOW_MODE_VIDEO;
        if (vis) {
            av_usleep(is->opt.rdftSpeed * 1000);
            continue;
        }
        // Wakes when the next picture is due (as the last refresh found it),
        // within 1 to 20 ms: each wake-up also wakes the engine thread's
        // event loop, and a picture is not left waiting for the next tick of
        // a fixed grid. Pictures due at once after a start or a seek ask
        // for their refresh themselves (request_refresh); an empty queue
        // sets the due time 5 ms ahead.
        const double wait = is->paused && !is->forceRefresh
                                ? 0.005
                                : (is->refreshDue.load() - playback_now()) / playback_speed();
        av_usleep(static_cast<unsigned>(std::clamp(wait, 0.001, 0.020) * 1e6));
    }
    return 0;
}
