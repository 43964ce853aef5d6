#include "telemetry/GSensorGraph.h"

#include "telemetry/TextConv.h"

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

std::vector<GraphLine> GraphCurve(const TextColumn &column, std::int64_t n, const GraphGeometry &g)
{
    std::vector<GraphLine> lines;
    if (!GraphHasCurves(n))
        return lines;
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
