// Arithmetic of the G-sensor strip chart: where samples and the playing-second
// cursor land on a W x H panel. The painter only draws what these return.
//
// The plot spans the whole clip: N samples (five per second) share the width,
// +-2000 (2 g) reach half the plot height above and below the middle line.
// On the 546 x 73 panel: left 2, right 513, top 5, bottom 67, mid 36.
#pragma once

#include "telemetry/GSensorEvents.h"
#include "telemetry/TextColumn.h"

#include <cstdint>
#include <string>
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

// Full scale of the plot in thousandths of g: 2000 (+-2 g) unless a sample
// of the first n goes beyond it, then grown to the next whole g, so that an
// impact is drawn inside the box instead of off the panel.
constexpr int kGraphDefaultScale = 2000;
int GraphFullScale(const TextColumn &x, const TextColumn &y, const TextColumn &z, std::int64_t n);
// GraphSampleY for a full scale; the same as GraphSampleY at 2000.
int GraphSampleYScaled(int value, int h, int fullScale);
// Texts of the five scale labels, top to bottom: "2.0", "1.0", "0", "-1.0",
// "-2.0" at the default scale, "3.0", "1.5", "0", "-1.5", "-3.0" at 3000.
std::vector<std::string> GraphScaleLabels(int fullScale);
// The legend's scale caption for a full scale: "± 2 g", "± 4 g", "± 2.5 g" (UTF-8).
std::string GraphScaleCaption(int fullScale);
// x of step i of n.
int GraphSampleX(std::int64_t i, std::int64_t n, const GraphGeometry &g);
// x of the cursor at a playing second, for n samples.
int GraphCursorX(int second, std::int64_t n, const GraphGeometry &g);
// The other way: the second whose cursor is nearest x, within the n samples'
// seconds (0 to (n - 1) / 5); 0 without samples.
int GraphSecondAtX(int x, std::int64_t n, const GraphGeometry &g);
// The sample drawn nearest x (sample k is drawn at x(k + 1)), 0 to n - 1;
// -1 without samples.
std::int64_t GraphSampleAtX(int x, std::int64_t n, const GraphGeometry &g);
// The hover text of sample k: its time in the clip and the three values,
// "0:12.4  X 0.26 g  Y -0.05 g  Z 1.00 g".
std::string DescribeGraphSample(const TextColumn &x, const TextColumn &y, const TextColumn &z, std::int64_t k);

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
std::vector<GraphLine> GraphCurve(const TextColumn &column, std::int64_t n, const GraphGeometry &g,
                                  int fullScale = kGraphDefaultScale);

// A G-sensor event's mark: a small triangle pointing down at x, standing on
// the plot box's top edge (from y = top - size to top), above the curves.
struct GraphMark
{
    int x = 0;
    int top = 0;    // y of the triangle's base
    int bottom = 0; // y of its tip
    int halfWidth = 0;
    std::size_t event = 0; // index into the events it was made from
};
// Marks at the first sample of each event, for n samples. A sample k is
// drawn at x(k + 1), as in GraphCurve.
std::vector<GraphMark> GraphEventMarks(const std::vector<GSensorEvent> &events, std::int64_t n,
                                       const GraphGeometry &g);
// The mark under a point (a few pixels of slack), or nothing.
const GraphMark *GraphMarkAt(const std::vector<GraphMark> &marks, int x, int y);

} // namespace telemetry
