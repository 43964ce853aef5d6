/*
 * Opens clips with libavformat to read their length, to say why one will not open, and to find the
 * clip that belongs to a log. Paths are checked with stat first so only regular files reach the
 * demuxer. Each opened context is held by a unique_ptr whose deleter closes it on every return
 * path.
 */
#include "telemetry/ClipLength.h"

#include "library/ClipNaming.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>

#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace telemetry {

namespace {

// stat follows links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct InputCloser
{
    void operator()(AVFormatContext *ic) const { avformat_close_input(&ic); }
};

std::string errorText(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

} // namespace

int ClipLengthSeconds(const std::string &clipPath)
{
    // A special file (a FIFO, a device) would block or never end.
    if (!IsRegularFile(clipPath))
        return 0;
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, clipPath.c_str(), nullptr, nullptr) < 0)
        return 0;
    std::unique_ptr<AVFormatContext, InputCloser> ic(raw);
    // The container's header gives the length; only without one are packets
    // probed for it, as the player's stream probe does.
    if (ic->duration == AV_NOPTS_VALUE && avformat_find_stream_info(ic.get(), nullptr) < 0)
        return 0;
    const std::int64_t us = ic->duration;
    // Truncated to whole seconds: 59 999 999 µs gives 59. A missing, zero or negative duration, or
    // one past INT_MAX seconds, gives 0.
    if (us == AV_NOPTS_VALUE || us <= 0 || us / 1000000 > INT_MAX)
        return 0;
    return static_cast<int>(us / 1000000);
}

std::string ClipOpenProblem(const std::string &clipPath)
{
    struct stat st;
    // A failed stat is reported through AVERROR(errno), so its text reads like FFmpeg's own
    // messages.
    if (::stat(clipPath.c_str(), &st) != 0)
        return errorText(AVERROR(errno));
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    AVFormatContext *raw = nullptr;
    if (const int err = avformat_open_input(&raw, clipPath.c_str(), nullptr, nullptr); err < 0)
        return errorText(err);
    std::unique_ptr<AVFormatContext, InputCloser> ic(raw);
    // Unlike ClipLengthSeconds, the streams are always probed here, because their types must be
    // known.
    if (const int err = avformat_find_stream_info(ic.get(), nullptr); err < 0)
        return errorText(err);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVMediaType type = ic->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO)
            return {};
    }
    return "no video or audio stream";
}

std::string ClipOfLog(const std::string &logPath)
{
    // The first candidate that is a regular file wins, in the order ClipPathsForLog gives them.
    for (const std::string &clip : library::ClipPathsForLog(logPath))
        if (IsRegularFile(clip))
            return clip;
    return {};
}

} // namespace telemetry
