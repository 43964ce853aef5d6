// Arithmetic of the skin painter: which background, which regions of it go
// where at a given window size, where the speedometer needle ends, and which
// skin variant a clip's data asks for.
#pragma once

#include <QPoint>
#include <QRect>

#include <vector>

namespace trivex {

inline constexpr int kSkinWidth = 996;
inline constexpr int kSkinHeight = 560;

// One copy from the background bitmap to the window; equal sizes are plain
// copies, different sizes are stretched.
struct SkinRegion
{
    QRect dst;
    QRect src;
};

// The regions copied for a window of Wn x Hn from a background bw pixels wide.
std::vector<SkinRegion> skinRegions(int Wn, int Hn, int bw = kSkinWidth);

// Background bitmap number for a skin variant (0 to 3) or for full-screen mode.
int backgroundBitmap(int skinVariant, bool fullScreen);

// Pivot of the speedometer needle and its end point for a speed.
inline constexpr int kNeedleLength = 58;
QPoint needlePivot(int W, int H);
QPoint needleEnd(int W, int H, int speed);

// Where the skin prints the G-sensor legend's scale caption ("± 2 g"),
// right-anchored like the legend.
QRect gsensorScaleCaptionRect(int W, int H);
// The panel's band between the clip list and the map frame, where the trip
// summary is written; it lies over no control at any window size.
QRect tripSummaryRect(int W, int H);

// The skin variant and presence flags for a clip's GPS record count and
// G-sensor sample flag.
struct SkinVariant
{
    int variant;
    bool gpsPresent;
    bool gsensorPresent;
};
SkinVariant skinVariantFor(int gpsRecords, int gsensorSamples);

} // namespace trivex
