// A clip's GPS log (and its neighbours for the route) read away from the
// user-interface thread: a log near the size limit takes seconds to read,
// and clips start on the user-interface thread.
//
// Threads: the constructor, Request and the destructor run on the owner's
// thread; the worker (platform::LatestRequestWorker) loads on its thread.
// Each result goes to `post` on that thread, under the worker's lock, so none
// is posted once a newer request or the destructor has begun; `post` hands it
// to the owner's thread (a queued call), never runs it there and then. One
// already queued for an older request is the owner's to drop (compare
// `request`).
#pragma once

#include "telemetry/GpsTelemetry.h"

#include "platform/LatestRequestWorker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace telemetry {

struct GpsLogRequest
{
    std::uint64_t request = 0; // the owner's count, handed back
    std::string path;          // a log the owner found readable (ProbeLog)
    int total = 0;             // the clip's length in seconds
    std::string workFolder;    // where the route file goes
};

struct GpsLogResult
{
    std::uint64_t request = 0;
    std::string path;
    std::shared_ptr<CGpsTelemetry> telemetry; // loaded, route file written
    double firstLat = 0.0;
    double firstLng = 0.0;
};

class GpsLogLoader
{
public:
    using Post = std::function<void(GpsLogResult)>;

    explicit GpsLogLoader(Post post);
    // Stops the worker and waits for the log being read; its result is not posted.
    ~GpsLogLoader();
    GpsLogLoader(const GpsLogLoader &) = delete;
    GpsLogLoader &operator=(const GpsLogLoader &) = delete;

    // Asks for a log. A request still waiting is replaced; one being read
    // finishes first, unposted.
    void Request(GpsLogRequest request);

private:
    Post m_post;
    platform::LatestRequestWorker<GpsLogRequest> m_worker;
};

} // namespace telemetry
