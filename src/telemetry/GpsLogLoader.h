// A clip's GPS log (and its neighbours for the route) read away from the
// user-interface thread: a log near the size limit takes seconds to read,
// and clips start on the user-interface thread.
//
// Threads: the constructor, Request and the destructor run on the owner's
// thread; one worker thread of this object loads. m_lock guards m_pending and
// m_stop. Each result goes to `post` on the worker thread, under m_lock, so
// none is posted once the destructor has begun; `post` hands it to the
// owner's thread (a queued call), never runs it there and then. A result for
// an older request is the owner's to drop (compare `request`).
#pragma once

#include "telemetry/GpsTelemetry.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace telemetry {

struct GpsLogRequest
{
    std::uint64_t request = 0; // the owner's count, handed back
    std::string path;          // a log the owner found readable (OpenLog)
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

    // Asks for a log. A request still waiting is replaced; one being read finishes first.
    void Request(GpsLogRequest request);

private:
    void Run();

    Post m_post;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<GpsLogRequest> m_pending; // guarded by m_lock
    bool m_stop = false;                    // guarded by m_lock
    std::thread m_thread;                   // started by the first request; owner's thread only
};

} // namespace telemetry
