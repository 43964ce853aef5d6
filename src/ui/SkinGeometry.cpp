/*
 * Layout arithmetic for the skin: rectangles of the background bitmap mapped to places anchored to
 * the window's edges, the background choice, the needle's geometry, and the variant picked from a
 * clip's data.
 */
#include "ui/SkinGeometry.h"

#include "ui/ControlIds.h"

#include <cmath>

namespace trivex {

std::vector<SkinRegion> skinRegions(int Wn, int Hn, int bw)
{
    // Each pair is {dst, src}. Left and top tiles keep fixed places, right and bottom ones are
    // placed by subtracting from Wn or Hn, and the middle bands grow with the window, so they are
    // stretched.
    return {
        {{0, 0, Wn, 40}, {0, 0, bw, 40}},
        {{0, 40, 36, 119}, {0, 40, 36, 119}},
        {{36, 40, Wn - 399, 20}, {36, 40, 599, 20}},
        {{Wn - 364, 40, 364, 102}, {bw - 364, 40, 364, 102}},
        {{0, Hn - 172, 306, 172}, {0, 386, 306, 172}},
        {{Wn - 412, Hn - 172, 412, 172}, {584, 386, 412, 172}},
        {{306, Hn - 172, Wn - 718, 172}, {306, 386, 306, 172}},
        {{0, 159, 36, Hn - 330}, {0, 159, 36, 145}},
        {{Wn - 364, 131, 364, Hn - 553}, {632, 131, 364, 14}},
        {{Wn - 364, Hn - 431, 364, 262}, {632, 128, 364, 262}},
    };
}

int backgroundBitmap(int skinVariant, bool fullScreen)
{
    // Full screen takes precedence over every variant.
    if (fullScreen)
        return IDB_BACKGROUND_FULL_SCREEN;
    switch (skinVariant) {
    case 1:
        return IDB_BACKGROUND_GSENSOR_ONLY;
    case 2:
        return IDB_BACKGROUND_NO_DATA;
    case 3:
        return IDB_BACKGROUND_GPS_ONLY;
    default:
        return IDB_BACKGROUND_GPS_GSENSOR;
    }
}

QPoint needlePivot(int W, int H)
{
    return {W - 139, H - 33};
}

QPoint needleEnd(int W, int H, int speed)
{
    const QPoint p = needlePivot(W, H);
    // Speed 90 points straight up and each unit turns one degree clockwise. Speed 0 gives theta of
    // -90 degrees, so the end lies 58 px left of the pivot.
    const double theta = (speed - 90) * 3.14159265 / 180.0;
    return {p.x() + static_cast<int>(std::sin(theta) * kNeedleLength),
            p.y() - static_cast<int>(std::cos(theta) * kNeedleLength)};
}

QRect gsensorScaleCaptionRect(int W, int H)
{
    // Narrower than the legend's column: the tray's rim lies 43 px to the right.
    return {W - 378, H - 40, 38, 12};
}

QRect tripSummaryRect(int W, int H)
{
    // Clip list bottom at H - 335, map frame top at H - 318.
    return {W - 342, H - 334, 304, 14};
}

SkinVariant skinVariantFor(int gpsRecords, int gsensorSamples)
{
    const bool gps = gpsRecords > 0;
    // Any nonzero sample flag counts, negative ones included; GPS needs a positive record count.
    const bool gsensor = gsensorSamples != 0;
    if (gps && gsensor)
        return {0, true, true};
    if (gps)
        return {3, true, false};
    if (gsensor)
        return {1, false, true};
    return {2, false, false};
}

} // namespace trivex
