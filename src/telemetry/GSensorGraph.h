// Arithmetic of the G-sensor strip chart: where samples and the playing-second
// cursor land on a W x H panel. The painter only draws what these return.
//
// The plot spans the whole clip: N samples (five per second) share the width,
// +-2000 (2 g) reach half the plot height above and below the middle line.
// On the 546 x 73 panel: left 2, right 513, top 5, bottom 67, mid 36.
#pragma once

#include "telemetry/TextColumn.h"

#include <cstdint>
#include <vector>

namespace telemetry {

struct GraphGeometry
{
    int left = 0;
    int right = 0;
    int width = 0; // right - left
    int top = 0;
    int bottom = 0;
    int h = 0;   // bottom - top
    int mid = 0; // top + h / 2
};

GraphGeometry ComputeGraphGeometry(int panelWidth, int panelHeight);

// Curves and cursor are drawn only with more than this many samples.
constexpr std::int64_t kGraphMinSamples = 10;
inline bool GraphHasCurves(std::int64_t sampleCount)
{
    return sampleCount > kGraphMinSamples;
}

// Offset from the middle line of a sample in thousandths of g (negative is up).
int GraphSampleY(int value, int h);
// x of step i of n.
int GraphSampleX(std::int64_t i, std::int64_t n, const GraphGeometry &g);
// x of the cursor at a playing second, for n samples.
int GraphCursorX(int second, std::int64_t n, const GraphGeometry &g);

struct GraphLine
{
    int x1, y1, x2, y2;
};

// The strokes of one curve. Sample k is read with atoi from entry k of
// `column` (0 when missing) and is drawn at step k + 1. With no more samples
// than the plot is wide, n strokes: stroke i (1..n) runs from (x(i), mid +
// y(i-1)) back to (x(i-1), mid + y(i-2)), with y(-1) = y(0). With more, one
// vertical stroke per pixel column, from the lowest to the highest sample
// that falls in it (joined to the last sample of the column before), so the
// work grows with the width and the samples the log holds, never with the
// padded length n. Empty unless GraphHasCurves(n).
std::vector<GraphLine> GraphCurve(const TextColumn &column, std::int64_t n, const GraphGeometry &g);

} // namespace telemetry
