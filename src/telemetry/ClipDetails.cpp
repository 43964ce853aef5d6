/*
 * Describes clips for the list. ReadClipDetails takes a clip's length from its container, and its
 * position flag and event count from its GPS log. The text functions turn those and the recording
 * time into column text. ClipDetailsWorker runs ReadClipDetails over each requested list on the
 * worker's thread and hands results to the post callback in batches tagged with the request's
 * generation. It gives up on a list once the job is cancelled or a post is refused.
 */
#include "telemetry/ClipDetails.h"

#include "library/ClipNaming.h"
#include "telemetry/ClipLength.h"
#include "telemetry/GSensorEvents.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/LogSource.h"

#include <chrono>
#include <cstdio>

namespace telemetry {

namespace {

// A list entry is no place to read a day's log; the player reads it when it plays.
constexpr std::size_t kMaxListedLogBytes = 32u << 20;
// Results go out in batches, so ten thousand clips are not ten thousand repaints.
constexpr std::size_t kBatch = 32;
// A batch also goes out once this long has passed since the last one, so slow reads still show
// progress in the list.
constexpr auto kBatchTime = std::chrono::milliseconds(250);

} // namespace

ClipDetails ReadClipDetails(const std::string &clipPath)
{
    ClipDetails d;
    d.lengthSeconds = ClipLengthSeconds(clipPath);
    const std::string log = library::GpsLogPathFor(clipPath);
    if (log.empty())
        return d;
    std::string text;
    bool tooLarge = false;
    // The log is gathered into one string. A piece that would take it past kMaxListedLogBytes
    // stops the read, and the clip is then listed with its length only, as is an unreadable or
    // empty log.
    const bool read = ReadLog(log, [&](std::string_view piece) {
        if (text.size() + piece.size() > kMaxListedLogBytes) {
            tooLarge = true;
            return false;
        }
        text.append(piece);
        return true;
    });
    if (!read || tooLarge || text.empty())
        return d;
    CGpsTelemetry gps;
    double lat = 0.0, lng = 0.0;
    // A clip of unknown length still shows whether its log has positions and events.
    gps.LoadGpsText(text, d.lengthSeconds > 0 ? d.lengthSeconds : 3600, lat, lng);
    // The position LoadGpsText hands back must be off 0,0 as well as the log having GPS, or the
    // clip is shown without GPS.
    d.gps = gps.m_hasGps != 0 && (lat != 0.0 || lng != 0.0);
    if (gps.m_hasGSensor)
        d.events = static_cast<int>(
            DetectGSensorEvents(gps.GetColumn(CGpsTelemetry::kAccelX), gps.GetColumn(CGpsTelemetry::kAccelY),
                                gps.GetColumn(CGpsTelemetry::kAccelZ), LoadGSensorThresholds())
                .size());
    return d;
}

std::string RecordedText(std::string_view clipPath, std::time_t lastWrite, RecordedForm form)
{
    std::tm tm{};
    if (const std::optional<std::int64_t> named = library::NameTime(library::FileNameOf(clipPath))) {
        // The camera's wall-clock time, kept as if it were UTC.
        const std::time_t t = static_cast<std::time_t>(*named);
        // gmtime_r gives the stored fields back without any zone shift, so the text shows the
        // camera's own clock rather than the local zone's view of it.
        if (!gmtime_r(&t, &tm))
            return {};
    } else if (!localtime_r(&lastWrite, &tm)) {
        return {};
    }
    char text[32];
    std::strftime(text, sizeof text, form == RecordedForm::Column ? "%m-%d %H:%M" : "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::string LengthText(int seconds)
{
    if (seconds <= 0)
        return "-";
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

std::string GpsText(bool gps)
{
    return gps ? "yes" : "-";
}

// m_post is declared before m_worker, so it is already set by the time the worker can run this
// function.
ClipDetailsWorker::ClipDetailsWorker(Post post)
    : m_post(std::move(post)),
      m_worker([this](std::pair<std::uint64_t, std::vector<std::string>> request, auto &job) {
          const std::uint64_t generation = request.first;
          const std::vector<std::string> &clips = request.second;
          std::vector<ClipDetailsResult> batch;
          auto sent = std::chrono::steady_clock::now();
          for (std::size_t i = 0; i < clips.size() && !job.Cancelled(); ++i) {
              batch.push_back({generation, clips[i], ReadClipDetails(clips[i])});
              const bool last = i + 1 == clips.size();
              // Sends only on the last clip, on a full batch of kBatch, or after kBatchTime since
              // the last post; for example, 40 quick clips go out as 32, then 8.
              if (!last && batch.size() < kBatch && std::chrono::steady_clock::now() - sent < kBatchTime)
                  continue;
              if (!job.Post([&] { m_post(std::move(batch)); }))
                  return; // a newer list waits, or the worker stops
              // The moved-from batch is valid but unspecified, so it is cleared before it is
              // filled again.
              batch.clear();
              sent = std::chrono::steady_clock::now();
          }
      })
{
}

ClipDetailsWorker::~ClipDetailsWorker()
{
    // The worker's function reaches m_post through this, so the worker is stopped before any
    // member is destroyed.
    m_worker.Stop();
}

void ClipDetailsWorker::Request(std::uint64_t generation, std::vector<std::string> clips)
{
    m_worker.Request({generation, std::move(clips)});
}

} // namespace telemetry
