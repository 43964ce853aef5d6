/*
 * Runs TripSummaryText for each requested clip on the LatestRequestWorker's thread and times it
 * with a steady clock. The clip, text and milliseconds are then handed to the owner's `post`
 * callback through the job.
 */
#include "telemetry/TripSummaryWorker.h"

#include "telemetry/TripSummary.h"

#include <chrono>

namespace telemetry {

std::string TripSummaryText(const std::string &clipPath)
{
    const TripSummary summary = SummariseDrive(clipPath);
    // A drive without a single fix, or without a readable log, gives empty text rather than a line
    // of zeros.
    if (summary.fixSeconds == 0)
        return {};
    return "Trip: " + FormatTripSummary(summary);
}

TripSummaryWorker::TripSummaryWorker(Post post)
    : m_post(std::move(post)), m_worker([this](std::string clip, auto &job) {
          TripSummaryResult result;
          result.clip = std::move(clip);
          const auto start = std::chrono::steady_clock::now();
          result.text = TripSummaryText(result.clip);
          result.milliseconds =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
          // `result` is captured by reference and moved into m_post inside the job's Post call.
          job.Post([&] { m_post(std::move(result)); });
      })
{
}

TripSummaryWorker::~TripSummaryWorker()
{
    // The worker's lambda captures `this`, so the thread is stopped here, while m_post is still
    // alive.
    m_worker.Stop();
}

void TripSummaryWorker::Request(const std::string &clip)
{
    m_worker.Request(clip);
}

} // namespace telemetry
