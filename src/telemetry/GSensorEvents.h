// Harsh driving and impacts found in the G-sensor samples (five a second,
// thousandths of g; X forward, Y to the right, Z up on a level camera).
//
// A camera is rarely mounted level, and gravity is always felt: the static
// part of every sample is taken out first. A sample's baseline is the median
// of each axis over the 20 seconds around it (kBaselineSamples; near a clip's
// ends the window keeps its length and stops at the end), so braking,
// turning and jolts, which last a few seconds at most, stay out of it while
// the mount's tilt and a road's slope are in it. The baseline's direction is
// up; what remains of a sample after the baseline is split into a vertical
// part (along up) and a horizontal part (across it).
//
// A sample is an impact when it differs from the sample before it by at
// least `impactChangeMg` (the length of the X/Y/Z difference): in 0.2 s no
// braking or steering changes that much, a collision or a hard jolt does.
// Otherwise it is harsh when its horizontal part reaches `harshMg`: braking
// when it points backwards and outweighs the sideways part, acceleration when
// it points forwards and outweighs it, cornering otherwise. Forwards is the
// camera's X axis tilted with the mount (turned by the smallest rotation that
// takes Z to up). Flagged samples less than a second apart form one event; an
// event holding an impact is an impact. A sample of exactly 0, 0, 0 is no data
// (the padding in front of a short log; a sensor at rest always feels
// gravity): no change is measured across it and no baseline includes it.
#pragma once

#include "telemetry/TextColumn.h"
#include "telemetry/TrackExport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telemetry {

struct GSensorThresholds
{
    // 0.5 g: everyday driving stays below 0.3 g, a firm emergency stop reaches
    // 0.6 to 0.9 g; the sensitive event-recording settings of cameras sit here.
    int harshMg = 500;
    // 1 g within one sample: the medium event-recording level of cameras,
    // which hard braking (a ramp over half a second or more) does not reach.
    int impactChangeMg = 1000;
};

// Where the thresholds live in the settings store (current user), as decimal
// thousandths of g; missing or unusable values (outside 100..16000) give the
// defaults above.
inline constexpr const char *kEventSettingsKey = "SOFTWARE\\TrivexApp\\Events";
inline constexpr const char *kHarshMgValue = "HarshMilliG";
inline constexpr const char *kImpactChangeMgValue = "ImpactChangeMilliG";
GSensorThresholds LoadGSensorThresholds();
// The text of a setting as a threshold, or `fallback`.
int ParseThresholdMg(const std::string &text, int fallback);

enum class GSensorEventKind { Braking, Acceleration, Cornering, Impact };
const char *GSensorEventName(GSensorEventKind kind); // "braking", "acceleration", "cornering", "impact"

struct GSensorEvent
{
    GSensorEventKind kind = GSensorEventKind::Braking;
    std::int64_t firstSample = 0; // sample index (5 a second) of its first flagged sample
    std::int64_t lastSample = 0;
    std::int64_t peakSample = 0;
    int peakMg = 0; // largest horizontal acceleration, or for an impact also the largest change
};

struct Accel
{
    int x = 0, y = 0, z = 0;
};

// Samples in the window of a sample's baseline: 20 seconds.
inline constexpr int kBaselineSamples = 101;

// The baseline of each sample (see above): per axis the median over the
// kBaselineSamples around it. Samples of 0, 0, 0 are skipped, both as input
// and in the windows, and get a baseline of 0, 0, 0.
std::vector<Accel> GSensorBaselines(const std::vector<Accel> &samples);

// Events of samples 0..n-1, in time order; `at(i)` gives sample i.
template <class At>
std::vector<GSensorEvent> DetectGSensorEvents(std::int64_t n, At &&at, const GSensorThresholds &t);

std::vector<GSensorEvent> DetectGSensorEvents(const TextColumn &x, const TextColumn &y, const TextColumn &z,
                                              const GSensorThresholds &t);
std::vector<GSensorEvent> DetectGSensorEvents(const std::vector<GSensorSample> &samples,
                                              const GSensorThresholds &t);

// "0:12.4 braking, peak 0.85 g" (time of the first sample from the clip start).
std::string DescribeGSensorEvent(const GSensorEvent &e);

// The clip second an event starts in.
inline int GSensorEventSecond(const GSensorEvent &e)
{
    return static_cast<int>(e.firstSample / 5);
}

// The second of the event to jump to from `fromSecond`: the first event
// starting after it (forward) or the last one starting before it; an event
// starting in `fromSecond` itself counts neither way, so a second press moves
// on. Nothing when there is no event that way. `events` in time order.
std::optional<int> AdjacentEventSecond(const std::vector<GSensorEvent> &events, int fromSecond, bool forward);

// Where next / previous event steps start from in the playing clip. A seek
// lands on the key frame nearest its target and may report the second before
// it; until playback has passed the second last jumped to, that second
// stands for the current one, so pressing again moves on instead of finding
// the same event.
class GSensorEventStepper
{
public:
    int From(int currentSecond) const
    {
        const bool landing = m_lastJump >= 0 && currentSecond >= m_lastJump - kLandingSlack && currentSecond <= m_lastJump;
        return landing ? m_lastJump : currentSecond;
    }
    void JumpedTo(int second) { m_lastJump = second; }
    // A new clip, or a seek by other means.
    void Reset() { m_lastJump = -1; }

private:
    static constexpr int kLandingSlack = 2; // seconds a seek may land short
    int m_lastJump = -1;
};

// --- implementation of the template ---

namespace detail {

struct EventBuilder
{
    explicit EventBuilder(const GSensorThresholds &t) : limits(t) {}
    void Add(std::int64_t i, const Accel &a, const Accel &baseline);
    std::vector<GSensorEvent> Finish();

    GSensorThresholds limits;
    std::vector<GSensorEvent> events;
    bool open = false;
    bool hasPrevious = false;
    Accel previous;
    GSensorEvent current;
    int peakHarsh = -1; // horizontal size of the sample that names a harsh event
};

std::vector<GSensorEvent> Detect(const std::vector<std::int64_t> &indices, const std::vector<Accel> &samples,
                                 const GSensorThresholds &t);

} // namespace detail

template <class At>
std::vector<GSensorEvent> DetectGSensorEvents(std::int64_t n, At &&at, const GSensorThresholds &t)
{
    std::vector<std::int64_t> indices;
    std::vector<Accel> samples;
    for (std::int64_t i = 0; i < n; ++i) {
        const Accel a = at(i);
        indices.push_back(i);
        samples.push_back(a);
    }
    return detail::Detect(indices, samples, t);
}

} // namespace telemetry
