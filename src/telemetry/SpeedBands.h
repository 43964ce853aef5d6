// The speed scale the tile map colours its route with. The bands are fixed,
// not fitted to a clip's speeds, so a colour means the same speed in every
// clip; each unit has its own round limits (km/h 30-60-90-120, mph
// 20-35-55-75, within 2 km/h of each other). Plain functions, any thread.
#pragma once

#include "telemetry/Readouts.h"

#include <string>

namespace telemetry {

inline constexpr int kSpeedBandCount = 5;

// The band of a speed given in km/h, on the scale of `unit`: 0 below the
// first limit, one more for every limit reached, kSpeedBandCount - 1 at the
// last. A speed below 0 or not a number counts as 0.
int SpeedBandOf(double kmh, trivex::SpeedUnit unit);

// "#rrggbb" of a band, slow (cool) to fast (warm); band 0's for one out of range.
const char *SpeedBandColour(int band);

// The legend's text of a band in `unit`: "0-30", "30-60", ... "120+".
std::string SpeedBandLabel(int band, trivex::SpeedUnit unit);

} // namespace telemetry
