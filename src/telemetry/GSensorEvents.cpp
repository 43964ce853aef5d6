#include "telemetry/GSensorEvents.h"

#include "telemetry/TextConv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace telemetry {

namespace {

constexpr std::int64_t kMergeSamples = 5; // flagged samples closer than a second form one event

int Length(double a, double b, double c = 0.0)
{
    return static_cast<int>(std::lround(std::sqrt(a * a + b * b + c * c)));
}

} // namespace

int ParseThresholdMg(const std::string &text, int fallback)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
        return fallback;
    const int v = Atoi(text);
    return v >= 100 && v <= 16000 ? v : fallback;
}

const char *GSensorEventName(GSensorEventKind kind)
{
    switch (kind) {
    case GSensorEventKind::Braking: return "braking";
    case GSensorEventKind::Acceleration: return "acceleration";
    case GSensorEventKind::Cornering: return "cornering";
    case GSensorEventKind::Impact: return "impact";
    }
    return "";
}

void detail::EventBuilder::Add(std::int64_t i, const Accel &a)
{
    if (a.x == 0 && a.y == 0 && a.z == 0) {
        hasPrevious = false;
        return;
    }
    const int change = hasPrevious ? Length(double(a.x) - previous.x, double(a.y) - previous.y,
                                            double(a.z) - previous.z)
                                   : 0;
    previous = a;
    hasPrevious = true;
    const int horizontal = Length(a.x, a.y);
    const bool impact = change >= limits.impactChangeMg;
    if (!impact && horizontal < limits.harshMg)
        return;

    if (open && i - current.lastSample > kMergeSamples) {
        events.push_back(current);
        open = false;
    }
    if (!open) {
        current = GSensorEvent{};
        current.firstSample = i;
        current.peakSample = i;
        open = true;
        peakHarsh = -1;
    }
    current.lastSample = i;
    const int size = impact ? std::max(horizontal, change) : horizontal;
    if (size > current.peakMg) {
        current.peakMg = size;
        current.peakSample = i;
    }
    if (impact) {
        current.kind = GSensorEventKind::Impact;
    } else if (current.kind != GSensorEventKind::Impact && horizontal > peakHarsh) {
        // A harsh event is named after its strongest sample.
        peakHarsh = horizontal;
        if (std::abs(a.x) >= std::abs(a.y))
            current.kind = a.x < 0 ? GSensorEventKind::Braking : GSensorEventKind::Acceleration;
        else
            current.kind = GSensorEventKind::Cornering;
    }
}

std::vector<GSensorEvent> detail::EventBuilder::Finish()
{
    if (open)
        events.push_back(current);
    open = false;
    return std::move(events);
}

std::vector<GSensorEvent> DetectGSensorEvents(const TextColumn &x, const TextColumn &y, const TextColumn &z,
                                              const GSensorThresholds &t)
{
    return DetectGSensorEvents(
        x.Size(), [&](std::int64_t i) { return Accel{Atoi(x.At(i)), Atoi(y.At(i)), Atoi(z.At(i))}; }, t);
}

std::vector<GSensorEvent> DetectGSensorEvents(const std::vector<GSensorSample> &samples,
                                              const GSensorThresholds &t)
{
    // Indices are the samples' own, so events keep their place in the clip.
    detail::EventBuilder b(t);
    for (const GSensorSample &s : samples)
        b.Add(s.sample, Accel{s.x, s.y, s.z});
    return b.Finish();
}

std::string DescribeGSensorEvent(const GSensorEvent &e)
{
    const std::int64_t tenths = e.firstSample * 2; // a sample is 0.2 s
    char buf[96];
    const int hundredths = (e.peakMg + 5) / 10;
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%lld %s, peak %d.%02d g", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10),
                  GSensorEventName(e.kind), hundredths / 100, hundredths % 100);
    return buf;
}

std::optional<int> AdjacentEventSecond(const std::vector<GSensorEvent> &events, int fromSecond, bool forward)
{
    if (forward) {
        for (const GSensorEvent &e : events)
            if (GSensorEventSecond(e) > fromSecond)
                return GSensorEventSecond(e);
    } else {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (GSensorEventSecond(*it) < fromSecond)
                return GSensorEventSecond(*it);
    }
    return std::nullopt;
}

} // namespace telemetry
