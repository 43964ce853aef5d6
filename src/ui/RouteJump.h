// A click on the map's route where another clip of the drive ran: the window
// starts that clip the way a double click on its row does (so its rear twin
// follows), and once the clip plays and its telemetry is in, seeks to the
// second of its fix nearest the clicked position, as the slider would. The
// second is looked up in the started clip's own telemetry, so it lines up
// with that clip's length however its log was padded.
//
// Plain state of the user-interface thread; the window supplies the list and
// does the starting and seeking.
#pragma once

#include "library/ClipNaming.h"

#include <functional>
#include <optional>
#include <string>

namespace telemetry {
class CGpsTelemetry;
}

namespace trivex {

class RouteJump
{
public:
    using PathAt = std::function<std::optional<std::string>(int row)>;

    // The first of `rows` listed rows whose clip has `log` as its GPS log
    // (rows come front before twin, and a twin plays its front anyway); -1
    // when none has.
    static int RowOfLog(const std::string &log, int rows, const PathAt &pathAt,
                        const library::FileProbe &exists = library::RegularFileExists);
    // A clip named after the log (first camera's names) that exists, for a
    // drive played without listing it; empty when there is none.
    static std::string ClipOfLog(const std::string &log,
                                 const library::FileProbe &exists = library::RegularFileExists);

    // Waits for the clip of `log` with the position clicked on its route.
    void Arm(std::string log, double lat, double lng);
    void Disarm() { m_log.clear(); }
    bool Armed() const { return !m_log.empty(); }
    // First time notice of a run: a clip of another log drops the jump (the
    // user or the drive went elsewhere, or the start failed).
    void ClipStarted(const std::string &log);
    // The telemetry of `log` is in: the second to seek to, once. Nothing for
    // another log, or when that clip has no fix within 50 m of the position.
    std::optional<int> SecondWhenLoaded(const std::string &log, const telemetry::CGpsTelemetry &t);

private:
    std::string m_log; // empty: nothing armed
    double m_lat = 0.0;
    double m_lng = 0.0;
};

} // namespace trivex
