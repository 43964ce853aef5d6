/*
 * Turns panel sizes, clip lengths and G-sensor text columns into pixel geometry, scale labels and
 * strokes for the strip chart, and maps pointer positions back to seconds, samples and event
 * marks. Every function works on the GraphGeometry from ComputeGraphGeometry, and heights come
 * from GraphSampleYScaled at the scale GraphFullScale picks. Sample k sits at step k + 1 and
 * second s at step 5s, an offset that the drawing and hit-testing functions share.
 */
#include "telemetry/GSensorGraph.h"

#include "telemetry/TextConv.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace telemetry {

namespace {

// Float to int toward zero, clamped so that wild samples cannot overflow.
int ClampToInt(float v)
{
    // NaN is the only value unequal to itself, so it becomes 0; the two limits send floats beyond
    // the int range to its extremes, because casting those would be undefined.
    if (!(v == v))
        return 0;
    if (v >= 2147483520.0f)
        return INT_MAX;
    if (v <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(v);
}

} // namespace

GraphGeometry ComputeGraphGeometry(int panelWidth, int panelHeight)
{
    GraphGeometry g;
    // On the 546 x 73 panel: left int(2.73) = 2, right int(513.24) = 513, width 511, top 5, bottom
    // 67, h 62, mid 5 + 31 = 36.
    g.left = static_cast<int>(panelWidth * 0.005);
    g.right = static_cast<int>(panelWidth * 0.94);
    g.width = g.right - g.left;
    g.top = static_cast<int>(panelHeight * 0.08);
    g.bottom = static_cast<int>(panelHeight * 0.92);
    g.h = g.bottom - g.top;
    g.mid = g.top + g.h / 2;
    return g;
}

int GraphSampleY(int value, int h)
{
    return GraphSampleYScaled(value, h, kGraphDefaultScale);
}

int GraphSampleYScaled(int value, int h, int fullScale)
{
    // Far beyond any panel, and keeps mid + y from overflowing.
    constexpr int kLimit = 1 << 24;
    // A zero scale would divide by zero and a negative one would flip the curve, so both fall back
    // to 2 g.
    if (fullScale <= 0)
        fullScale = kGraphDefaultScale;
    // Full scale maps to half the plot height, negative because screen y grows downward: with h 62
    // at 2000, 1000 mg gives -15.5, truncated to -15.
    const int y = ClampToInt(static_cast<float>(value) * static_cast<float>(h) /
                             (-2.0f * static_cast<float>(fullScale)));
    return y > kLimit ? kLimit : (y < -kLimit ? -kLimit : y);
}

int GraphFullScale(const TextColumn &x, const TextColumn &y, const TextColumn &z, std::int64_t n)
{
    // Beyond 16 g the sensor is broken or the log is junk; no use drawing it flat.
    constexpr std::int64_t kMaxScale = 16000;
    std::int64_t peak = 0;
    for (const TextColumn *c : {&x, &y, &z}) {
        c->ForEachAppended([&](std::int64_t i, std::string_view text) {
            if (i < n)
                peak = std::max<std::int64_t>(peak, std::llabs(static_cast<long long>(Atoi(text))));
        });
    }
    // Anything within 2 g keeps the default; beyond it the peak rounds up to a whole g, capped at
    // 16 g: 2350 gives 3000, 20000 gives 16000.
    if (peak <= kGraphDefaultScale)
        return kGraphDefaultScale;
    return static_cast<int>(std::min(kMaxScale, (peak + 999) / 1000 * 1000));
}

std::vector<std::string> GraphScaleLabels(int fullScale)
{
    auto label = [](int mg) {
        // One decimal, or two where a half of an odd scale needs them (1.25).
        char buf[16];
        // The sign is written apart because the digits come from abs, so -1250 reads "-1.25"; 3000
        // gives "3.0" and 1500 gives "1.5".
        if (mg % 100 == 0)
            std::snprintf(buf, sizeof buf, "%s%d.%d", mg < 0 ? "-" : "", std::abs(mg) / 1000, std::abs(mg) / 100 % 10);
        else
            std::snprintf(buf, sizeof buf, "%s%d.%02d", mg < 0 ? "-" : "", std::abs(mg) / 1000,
                          std::abs(mg) / 10 % 100);
        return std::string(buf);
    };
    return {label(fullScale), label(fullScale / 2), "0", label(-fullScale / 2), label(-fullScale)};
}

std::string GraphScaleCaption(int fullScale)
{
    char buf[32];
    // A whole number of g is printed without a decimal, otherwise with one: 2500 gives "± 2.5 g".
    if (fullScale % 1000 == 0)
        std::snprintf(buf, sizeof buf, "\u00b1 %d g", fullScale / 1000);
    else
        std::snprintf(buf, sizeof buf, "\u00b1 %d.%d g", fullScale / 1000, fullScale / 100 % 10);
    return buf;
}

int GraphSampleX(std::int64_t i, std::int64_t n, const GraphGeometry &g)
{
    if (n <= 0)
        return g.left;
    // Integer division floors: with n 100 and width 511, step 50 is at 25550 / 100 + 2 = 257.
    return static_cast<int>(i * g.width / n + g.left);
}

int GraphCursorX(int second, std::int64_t n, const GraphGeometry &g)
{
    if (n <= 0)
        return g.left;
    // Second 10 of 100 samples gives 10 * 511 * 5 / 100 + 2 = 257.5, truncated to 257, the same x
    // as GraphSampleX(50).
    return ClampToInt(static_cast<float>(second) * static_cast<float>(g.width) * 5.0f /
                          static_cast<float>(n) +
                      static_cast<float>(g.left));
}

int GraphSecondAtX(int x, std::int64_t n, const GraphGeometry &g)
{
    if (n <= 0 || g.width <= 0)
        return 0;
    // Inverse of GraphCursorX, rounded: x 257 gives 255 * 100 / 2555 = 9.98, so second 10, clamped
    // to 0 .. 99 / 5 = 19.
    const double second = static_cast<double>(x - g.left) * static_cast<double>(n) / (5.0 * g.width);
    const int last = static_cast<int>((n - 1) / 5);
    return std::clamp(static_cast<int>(std::lround(second)), 0, last);
}

std::int64_t GraphSampleAtX(int x, std::int64_t n, const GraphGeometry &g)
{
    if (n <= 0 || g.width <= 0)
        return -1;
    // The smallest step at or past x, less one, is the sample: x 257 gives step 49.9, ceiling 50,
    // sample 49. The 1e-9 stops a whole step from rounding up through floating-point error.
    const double step = static_cast<double>(x - g.left) * static_cast<double>(n) / g.width;
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(step - 1e-9)) - 1, 0, n - 1);
}

std::string DescribeGraphSample(const TextColumn &x, const TextColumn &y, const TextColumn &z, std::int64_t k)
{
    // Sample 62 is 124 tenths: 0 minutes, 124 / 10 % 60 = 12 seconds and 4 tenths, giving
    // "0:12.4".
    const std::int64_t tenths = k * 2; // a sample is 0.2 s
    char buf[96];
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%lld  X %.2f g  Y %.2f g  Z %.2f g",
                  static_cast<long long>(tenths / 600), static_cast<long long>(tenths / 10 % 60),
                  static_cast<long long>(tenths % 10), Atoi(x.At(k)) / 1000.0, Atoi(y.At(k)) / 1000.0,
                  Atoi(z.At(k)) / 1000.0);
    return buf;
}

namespace {

// More samples than pixel columns: the extent of the samples in each column.
std::vector<GraphLine> ColumnCurve(const TextColumn &column, std::int64_t n, const GraphGeometry &g,
                                   int fullScale)
{
    const std::int64_t width = g.width;
    struct Extent
    {
        int low = INT_MAX, high = INT_MIN;
        std::int64_t texts = 0;     // appended samples in the column
        std::int64_t lastText = -1; // step of the last of them
        int lastTextY = 0;
    };
    // Steps 1..n land in columns 0..width, with step n in column width, so there is one column
    // more than the width.
    std::vector<Extent> cols(static_cast<std::size_t>(width) + 1);
    // Step p (1..n) lands in column p * width / n.
    auto columnOf = [&](std::int64_t p) { return static_cast<std::size_t>(p * width / n); };
    // This is the smallest step p with p * width / n >= c, a ceiling division: with width 511 and
    // n 3000, column 1 starts at step 6 and column 2 at step 12, so column 1 holds steps 6..11.
    auto firstStep = [&](std::int64_t c) { return std::max<std::int64_t>(1, (c * n + width - 1) / width); };
    column.ForEachAppended([&](std::int64_t k, std::string_view text) {
        const std::int64_t p = k + 1;
        if (p > n)
            return;
        Extent &e = cols[columnOf(p)];
        const int y = GraphSampleYScaled(Atoi(text), g.h, fullScale);
        e.low = std::min(e.low, y);
        e.high = std::max(e.high, y);
        e.texts++;
        e.lastText = p;
        e.lastTextY = y;
    });
    std::vector<GraphLine> lines;
    lines.reserve(cols.size());
    bool havePrevious = false;
    int previousY = 0;
    for (std::int64_t c = 0; c <= width; ++c) {
        const std::int64_t first = firstStep(c);
        const std::int64_t last = std::min(n, firstStep(c + 1) - 1);
        if (last < first)
            continue;
        Extent &e = cols[static_cast<std::size_t>(c)];
        // Comparing the entry count with the column's step count finds gaps without visiting each
        // padded step.
        if (e.texts < last - first + 1) { // padding zeros fall in it too
            e.low = std::min(e.low, 0);
            e.high = std::max(e.high, 0);
        }
        int low = e.low, high = e.high;
        // Widening the range by the previous column's last value joins the strokes across columns.
        if (havePrevious) {
            low = std::min(low, previousY);
            high = std::max(high, previousY);
        }
        const int x = static_cast<int>(c + g.left);
        lines.push_back({x, g.mid + high, x, g.mid + low});
        // If the column's last step had no entry, that step reads as 0, so the next column joins
        // to 0.
        previousY = e.lastText == last ? e.lastTextY : 0;
        havePrevious = true;
    }
    return lines;
}

} // namespace

std::vector<GraphLine> GraphCurve(const TextColumn &column, std::int64_t n, const GraphGeometry &g, int fullScale)
{
    std::vector<GraphLine> lines;
    if (!GraphHasCurves(n))
        return lines;
    if (g.width <= 0)
        return lines;
    if (n > g.width)
        return ColumnCurve(column, n, g, fullScale);
    lines.reserve(static_cast<std::size_t>(n));
    int yPrev = GraphSampleYScaled(Atoi(column.At(0)), g.h, fullScale); // y(i - 2), starting with y(-1) = y(0)
    int yCur = yPrev;                                  // y(i - 1)
    // Each pass draws stroke i from y(i - 1) and y(i - 2), then shifts both by one; i = 1 is flat
    // at y(0), running from x(1) back to x(0).
    for (std::int64_t i = 1; i <= n; ++i) {
        lines.push_back({GraphSampleX(i, n, g), g.mid + yCur, GraphSampleX(i - 1, n, g), g.mid + yPrev});
        yPrev = yCur;
        yCur = GraphSampleYScaled(Atoi(column.At(i)), g.h, fullScale);
    }
    return lines;
}

std::vector<GraphMark> GraphEventMarks(const std::vector<GSensorEvent> &events, std::int64_t n,
                                       const GraphGeometry &g)
{
    std::vector<GraphMark> marks;
    if (!GraphHasCurves(n))
        return marks;
    // Fits the margin above the box on the small panel (5 px at 73 px high).
    const int size = std::max(4, g.top);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // A skipped event gets no mark, but m.event still indexes `events`, so the marks keep
        // pointing at the right events.
        if (events[i].firstSample < 0 || events[i].firstSample >= n)
            continue;
        GraphMark m;
        m.x = GraphSampleX(events[i].firstSample + 1, n, g);
        m.bottom = g.top;
        m.top = g.top - size;
        m.halfWidth = size - 1;
        m.event = i;
        marks.push_back(m);
    }
    return marks;
}

const GraphMark *GraphMarkAt(const std::vector<GraphMark> &marks, int x, int y)
{
    constexpr int kSlack = 3;
    const GraphMark *best = nullptr;
    for (const GraphMark &m : marks) {
        if (y < m.top - kSlack || y > m.bottom + kSlack || std::abs(x - m.x) > m.halfWidth + kSlack)
            continue;
        // The horizontally nearest mark wins, and on a tie the earlier mark is kept.
        if (!best || std::abs(x - m.x) < std::abs(x - best->x))
            best = &m;
    }
    return best;
}

} // namespace telemetry
