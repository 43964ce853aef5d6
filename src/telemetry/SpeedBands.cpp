#include "telemetry/SpeedBands.h"

#include <cmath>

namespace telemetry {
namespace {

// Lower limit of each band after the first, in the unit's own figures.
constexpr int kKmhLimits[kSpeedBandCount - 1] = {30, 60, 90, 120};
constexpr int kMphLimits[kSpeedBandCount - 1] = {20, 35, 55, 75};

// Blue, green, yellow, orange, red: apart from each other and from the
// tiles' greys, greens of parks and blue of water at line width.
constexpr const char *kColours[kSpeedBandCount] = {"#2b6cb0", "#1a9850", "#e0b000", "#f46d24", "#c81e1e"};

const int *LimitsOf(trivex::SpeedUnit unit)
{
    return unit == trivex::SpeedUnit::Mph ? kMphLimits : kKmhLimits;
}

} // namespace

int SpeedBandOf(double kmh, trivex::SpeedUnit unit)
{
    if (!(kmh > 0)) // also NaN
        return 0;
    const double speed = unit == trivex::SpeedUnit::Mph ? kmh * trivex::kKmhToMph : kmh;
    const int *limits = LimitsOf(unit);
    int band = 0;
    while (band < kSpeedBandCount - 1 && speed >= limits[band])
        ++band;
    return band;
}

const char *SpeedBandColour(int band)
{
    return band >= 0 && band < kSpeedBandCount ? kColours[band] : kColours[0];
}

std::string SpeedBandLabel(int band, trivex::SpeedUnit unit)
{
    const int *limits = LimitsOf(unit);
    if (band <= 0)
        return "0-" + std::to_string(limits[0]);
    if (band >= kSpeedBandCount - 1)
        return std::to_string(limits[kSpeedBandCount - 2]) + "+";
    return std::to_string(limits[band - 1]) + "-" + std::to_string(limits[band]);
}

} // namespace telemetry
