/*
 * Finds harsh driving and impacts in G-sensor samples measured in milli-g. GSensorBaselines takes
 * a running per-axis median of the valid samples as gravity at rest. EventBuilder removes that
 * baseline, takes the part across gravity as the horizontal force and the change from the previous
 * sample as the jolt, and joins flagged samples into events. The Detect paths feed samples to Add
 * in order and then call Finish.
 */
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
    // Only plain digits, at most six, so Atoi cannot overflow; "-300", "2.5" and "" all keep the
    // fallback.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
        return fallback;
    const int v = Atoi(text);
    // For example, "250" gives 250, while "50" and "20000" give the fallback.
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

namespace {

struct Vec
{
    double x = 0, y = 0, z = 0;
};

double Dot(const Vec &a, const Vec &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec Minus(const Vec &a, const Vec &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec Scaled(const Vec &a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}

double Norm(const Vec &a)
{
    return std::sqrt(Dot(a, a));
}

bool IsNoData(const Accel &a)
{
    // An all-zero sample is taken as a gap in the log, not as a reading.
    return a.x == 0 && a.y == 0 && a.z == 0;
}

// A baseline this weak is no gravity (a sensor that already takes it out):
// up is then taken as the level camera's Z.
constexpr double kMinGravityMg = 300.0;

// The camera's X axis turned by the smallest rotation that takes Z to `up`
// (unit length): forwards for a camera tilted about its X and Y axes.
Vec TiltedForward(const Vec &up)
{
    const double s = std::sqrt(up.x * up.x + up.y * up.y); // sine of the tilt
    if (s < 1e-9)
        return {1, 0, 0}; // level, or upside down about X
    const double c = up.z;
    const double kx = -up.y / s; // rotation axis Z x up, normalised
    const double ky = up.x / s;
    // The Rodrigues rotation of (1,0,0) about k = (kx, ky, 0) with cosine c and sine s. For
    // example, up (0.6, 0, 0.8) gives (0.8, 0, -0.6), which is at right angles to up.
    return {c + kx * kx * (1 - c), kx * ky * (1 - c), -up.x};
}

// Median per axis over a sliding window of sorted values.
class AxisWindow
{
public:
    void Insert(int v) { m_sorted.insert(std::upper_bound(m_sorted.begin(), m_sorted.end(), v), v); }
    // Removes one copy of the value, which must be in the window.
    void Erase(int v) { m_sorted.erase(std::lower_bound(m_sorted.begin(), m_sorted.end(), v)); }
    int Median() const
    {
        const std::size_t n = m_sorted.size();
        // For an even count, the two middle values are averaged in long long and truncated; {2, 5}
        // gives 3.
        return n % 2 ? m_sorted[n / 2]
                     : static_cast<int>((static_cast<long long>(m_sorted[n / 2 - 1]) + m_sorted[n / 2]) / 2);
    }

private:
    std::vector<int> m_sorted;
};

} // namespace

std::vector<Accel> GSensorBaselines(const std::vector<Accel> &samples)
{
    std::vector<std::size_t> valid;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (!IsNoData(samples[i]))
            valid.push_back(i);
    // Gaps keep an all-zero baseline; with no valid sample at all, every baseline is zero.
    std::vector<Accel> baselines(samples.size());
    if (valid.empty())
        return baselines;

    const std::size_t n = valid.size();
    const std::size_t width = std::min<std::size_t>(kBaselineSamples, n);
    AxisWindow wx, wy, wz;
    auto insert = [&](std::size_t k) {
        const Accel &a = samples[valid[k]];
        wx.Insert(a.x), wy.Insert(a.y), wz.Insert(a.z);
    };
    auto erase = [&](std::size_t k) {
        const Accel &a = samples[valid[k]];
        wx.Erase(a.x), wy.Erase(a.y), wz.Erase(a.z);
    };
    // Window [from, from + width) of valid samples, centred on k where the
    // ends allow, of the same length everywhere.
    std::size_t from = 0;
    for (std::size_t k = 0; k < width; ++k)
        insert(k);
    for (std::size_t k = 0; k < n; ++k) {
        // The start is clamped to [0, n - width] and slides one valid sample at a time. With width
        // 5 and 10 valid samples, k 0 to 2 use start 0, k 3 uses 1, and k 7 to 9 use 5.
        const std::size_t wanted = std::min(k > width / 2 ? k - width / 2 : 0, n - width);
        while (from < wanted) {
            erase(from);
            // from + width stays below n, since from < wanted <= n - width.
            insert(from + width);
            ++from;
        }
        baselines[valid[k]] = Accel{wx.Median(), wy.Median(), wz.Median()};
    }
    return baselines;
}

void detail::EventBuilder::Add(std::int64_t i, const Accel &a, const Accel &baseline)
{
    if (IsNoData(a)) {
        // A gap breaks the chain, so the next sample has no previous and its change counts as 0.
        hasPrevious = false;
        return;
    }
    const int change = hasPrevious ? Length(double(a.x) - previous.x, double(a.y) - previous.y,
                                            double(a.z) - previous.z)
                                   : 0;
    previous = a;
    hasPrevious = true;

    const Vec base{double(baseline.x), double(baseline.y), double(baseline.z)};
    const double gravity = Norm(base);
    const Vec up = gravity >= kMinGravityMg ? Scaled(base, 1.0 / gravity) : Vec{0, 0, 1};
    const Vec rest = Minus(Vec{double(a.x), double(a.y), double(a.z)}, base);
    // Removing the part along up leaves the force across gravity; with up (0,0,1) and rest (300,
    // 0, 50), across is (300, 0, 0) and horizontal is 300.
    const Vec across = Minus(rest, Scaled(up, Dot(rest, up)));
    const int horizontal = static_cast<int>(std::lround(Norm(across)));
    const bool impact = change >= limits.impactChangeMg;
    // An unflagged sample does not close an open event; that waits for a later flagged sample or
    // for Finish.
    if (!impact && horizontal < limits.harshMg)
        return;

    // Flagged samples at 10 and 15 join one event (gap 5); samples at 10 and 16 make two.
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
    // An impact's size is the larger of its horizontal force and its change.
    const int size = impact ? std::max(horizontal, change) : horizontal;
    if (size > current.peakMg) {
        current.peakMg = size;
        current.peakSample = i;
    }
    if (impact) {
        // Once an event is Impact, it is never renamed to a harsh kind.
        current.kind = GSensorEventKind::Impact;
    } else if (current.kind != GSensorEventKind::Impact && horizontal > peakHarsh) {
        // A harsh event is named after its strongest sample.
        peakHarsh = horizontal;
        const double along = Dot(across, TiltedForward(up));
        const double sideways = std::sqrt(std::max(0.0, Dot(across, across) - along * along));
        // For example, -400 along forward with nothing sideways is braking, while 300 along with
        // 400 sideways is cornering.
        if (std::abs(along) >= sideways)
            current.kind = along < 0 ? GSensorEventKind::Braking : GSensorEventKind::Acceleration;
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

std::vector<GSensorEvent> detail::Detect(const std::vector<std::int64_t> &indices,
                                         const std::vector<Accel> &samples, const GSensorThresholds &t)
{
    const std::vector<Accel> baselines = GSensorBaselines(samples);
    EventBuilder b(t);
    // indices must have at least as many entries as samples.
    for (std::size_t k = 0; k < samples.size(); ++k)
        b.Add(indices[k], samples[k], baselines[k]);
    return b.Finish();
}

std::vector<GSensorEvent> DetectGSensorEvents(const TextColumn &x, const TextColumn &y, const TextColumn &z,
                                              const GSensorThresholds &t)
{
    // Row i of each column gives the sample with index i; the size of x sets how many rows are
    // read.
    return DetectGSensorEvents(
        x.Size(), [&](std::int64_t i) { return Accel{Atoi(x.At(i)), Atoi(y.At(i)), Atoi(z.At(i))}; }, t);
}

std::vector<GSensorEvent> DetectGSensorEvents(const std::vector<GSensorSample> &samples,
                                              const GSensorThresholds &t)
{
    // Indices are the samples' own, so events keep their place in the clip.
    std::vector<std::int64_t> indices;
    std::vector<Accel> values;
    indices.reserve(samples.size());
    values.reserve(samples.size());
    for (const GSensorSample &s : samples) {
        indices.push_back(s.sample);
        values.push_back(Accel{s.x, s.y, s.z});
    }
    return detail::Detect(indices, values, t);
}

std::string DescribeGSensorEvent(const GSensorEvent &e)
{
    // For example, firstSample 318 gives 636 tenths, shown as "1:03.6"; minutes are not wrapped
    // into hours.
    const std::int64_t tenths = e.firstSample * 2; // a sample is 0.2 s
    char buf[96];
    // Rounded to hundredths of a g: 1234 mg gives 1.23 g and 1235 mg gives 1.24 g.
    const int hundredths = (e.peakMg + 5) / 10;
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%lld %s, peak %d.%02d g", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10),
                  GSensorEventName(e.kind), hundredths / 100, hundredths % 100);
    return buf;
}

std::optional<int> AdjacentEventSecond(const std::vector<GSensorEvent> &events, int fromSecond, bool forward)
{
    // events must be in time order, and an event in the same second as fromSecond is never
    // returned. With events at 5, 12 and 30, starting from 12 gives 30 forward and 5 backward.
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
