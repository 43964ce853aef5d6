#include "telemetry/GSensorGraph.h"

#include "telemetry/TextConv.h"

#include <algorithm>
#include <climits>

namespace telemetry {

namespace {

// Float to int toward zero, clamped so that wild samples cannot overflow.
int ClampToInt(float v)
{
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
    // Far beyond any panel, and keeps mid + y from overflowing.
    constexpr int kLimit = 1 << 24;
    const int y = ClampToInt(static_cast<float>(value) * static_cast<float>(h) / -4000.0f);
    return y > kLimit ? kLimit : (y < -kLimit ? -kLimit : y);
}

int GraphSampleX(std::int64_t i, std::int64_t n, const GraphGeometry &g)
{
    if (n <= 0)
        return g.left;
    return static_cast<int>(i * g.width / n + g.left);
}

int GraphCursorX(int second, std::int64_t n, const GraphGeometry &g)
{
    if (n <= 0)
        return g.left;
    return ClampToInt(static_cast<float>(second) * static_cast<float>(g.width) * 5.0f /
                          static_cast<float>(n) +
                      static_cast<float>(g.left));
}

namespace {

// More samples than pixel columns: the extent of the samples in each column.
std::vector<GraphLine> ColumnCurve(const TextColumn &column, std::int64_t n, const GraphGeometry &g)
{
    const std::int64_t width = g.width;
    struct Extent
    {
        int low = INT_MAX, high = INT_MIN;
        std::int64_t texts = 0;     // appended samples in the column
        std::int64_t lastText = -1; // step of the last of them
        int lastTextY = 0;
    };
    std::vector<Extent> cols(static_cast<std::size_t>(width) + 1);
    // Step p (1..n) lands in column p * width / n.
    auto columnOf = [&](std::int64_t p) { return static_cast<std::size_t>(p * width / n); };
    auto firstStep = [&](std::int64_t c) { return std::max<std::int64_t>(1, (c * n + width - 1) / width); };
    column.ForEachAppended([&](std::int64_t k, std::string_view text) {
        const std::int64_t p = k + 1;
        if (p > n)
            return;
        Extent &e = cols[columnOf(p)];
        const int y = GraphSampleY(Atoi(text), g.h);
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
        if (e.texts < last - first + 1) { // padding zeros fall in it too
            e.low = std::min(e.low, 0);
            e.high = std::max(e.high, 0);
        }
        int low = e.low, high = e.high;
        if (havePrevious) {
            low = std::min(low, previousY);
            high = std::max(high, previousY);
        }
        const int x = static_cast<int>(c + g.left);
        lines.push_back({x, g.mid + high, x, g.mid + low});
        previousY = e.lastText == last ? e.lastTextY : 0;
        havePrevious = true;
    }
    return lines;
}

} // namespace

std::vector<GraphLine> GraphCurve(const TextColumn &column, std::int64_t n, const GraphGeometry &g)
{
    std::vector<GraphLine> lines;
    if (!GraphHasCurves(n))
        return lines;
    if (g.width <= 0)
        return lines;
    if (n > g.width)
        return ColumnCurve(column, n, g);
    lines.reserve(static_cast<std::size_t>(n));
    int yPrev = GraphSampleY(Atoi(column.At(0)), g.h); // y(i - 2), starting with y(-1) = y(0)
    int yCur = yPrev;                                  // y(i - 1)
    for (std::int64_t i = 1; i <= n; ++i) {
        lines.push_back({GraphSampleX(i, n, g), g.mid + yCur, GraphSampleX(i - 1, n, g), g.mid + yPrev});
        yPrev = yCur;
        yCur = GraphSampleY(Atoi(column.At(i)), g.h);
    }
    return lines;
}

} // namespace telemetry
