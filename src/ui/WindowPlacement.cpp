/*
 * Computes the main window's start-up size and position from the screen size and the five stored
 * values, a position for a second viewer, and the values to store at exit. decideWindowSize gives
 * windowPosition its size. storedPosition turns the stored values into the position that
 * windowPosition keeps, or replaces by centring when it is (0, 0).
 */
#include "ui/WindowPlacement.h"

#include <algorithm>

namespace trivex {

float windowScale(int cx, int cy)
{
    const float sx = static_cast<float>(cx) / static_cast<float>(kDesignWidth);
    const float sy = static_cast<float>(cy) / static_cast<float>(kDesignHeight);
    return std::min(sx, sy);
}

QSize decideWindowSize(int cx, int cy, const StoredPlacement &stored)
{
    const bool useDefault = stored.window != 0 || stored.width > cx + 4 || stored.height > cy + 4 ||
                            stored.width < kDesignWidth || stored.height < kDesignHeight;
    if (!useDefault)
        return {stored.width, stored.height};

    // Example: an 800 x 600 screen gives s = min(0.804, 1.073) = 0.804, so 800 x 449.4 times 0.9
    // is 720 x 404. A screen of exactly 995 x 559 gives s = 1 and so 895 x 503.
    const float s = windowScale(cx, cy);
    if (s > 1.0f)
        return {kDesignWidth, kDesignHeight};
    // Single-precision products, then the 0.9 factor in double precision.
    const float fw = s * static_cast<float>(kDesignWidth);
    const float fh = s * static_cast<float>(kDesignHeight);
    return {static_cast<int>(static_cast<double>(fw) * 0.9), static_cast<int>(static_cast<double>(fh) * 0.9)};
}

QPoint storedPosition(const StoredPlacement &stored)
{
    if (stored.window != 0)
        return {0, 0};
    return {std::max(stored.left, 0), std::max(stored.top, 0)};
}

QPoint windowPosition(int cx, int cy, QSize size, QPoint stored)
{
    if (stored.x() == 0 && stored.y() == 0)
        return {(cx - size.width()) / 2, (cy - size.height()) / 2};
    return stored;
}

QPoint besideAnotherViewer(int cx, int cy, QSize size, QPoint pos)
{
    constexpr int kStep = 32; // a caption bar's height and more
    QPoint next = pos + QPoint(kStep, kStep);
    // Each axis wraps on its own: a 995-wide window moved to x = 960 on a 1920 screen would end at
    // 1955, so x becomes min(32, 925) = 32.
    if (next.x() + size.width() > cx)
        next.setX(std::min(kStep, std::max(cx - size.width(), 0)));
    if (next.y() + size.height() > cy)
        next.setY(std::min(kStep, std::max(cy - size.height(), 0)));
    return next;
}

StoredPlacement placementToStore(QSize paintedSize, bool maximized, QPoint topLeft)
{
    StoredPlacement p;
    p.width = paintedSize.width();
    p.height = paintedSize.height();
    p.window = maximized ? 1 : 0;
    p.left = maximized ? 0 : topLeft.x();
    p.top = maximized ? 0 : topLeft.y();
    return p;
}

} // namespace trivex
