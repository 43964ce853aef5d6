// The trip summary of the playing clip's drive, worked out away from the
// user-interface thread: it reads every log of the drive, which takes from a
// few milliseconds (three short clips) to a good part of a second (a long
// drive on a slow card), and clips start on the user-interface thread.
//
// Threads: the constructor, Request and the destructor run on the owner's
// thread; the worker (platform::LatestRequestWorker) runs SummariseDrive on
// its thread. Each result goes to `post` on that thread, under the worker's
// lock, so none is posted once a newer request or the destructor has begun;
// `post` hands it to the owner's thread (a queued call), never runs it there
// and then. A result for a clip that no longer plays is the owner's to drop.
#pragma once

#include "platform/LatestRequestWorker.h"

#include <functional>
#include <string>

namespace telemetry {

// "Trip: 0.42 km, moving 0:00:27, top 90 km/h, average 56.0 km/h", or empty
// for a clip whose drive has no GPS fix (or no readable log).
std::string TripSummaryText(const std::string &clipPath);

struct TripSummaryResult
{
    std::string clip;
    std::string text; // TripSummaryText(clip)
    double milliseconds = 0;
};

class TripSummaryWorker
{
public:
    using Post = std::function<void(TripSummaryResult)>;

    explicit TripSummaryWorker(Post post);
    // Stops the worker and waits for it; a summary being worked out is not posted.
    ~TripSummaryWorker();
    TripSummaryWorker(const TripSummaryWorker &) = delete;
    TripSummaryWorker &operator=(const TripSummaryWorker &) = delete;

    // Asks for the summary of `clip`'s drive. A request still waiting is
    // replaced; one being worked out finishes first, unposted.
    void Request(const std::string &clip);

private:
    Post m_post;
    platform::LatestRequestWorker<std::string> m_worker;
};

} // namespace telemetry
