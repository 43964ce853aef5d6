// Size and position of the main window at start-up, from the stored settings
// and the screen size. Pure arithmetic; the window applies the result.
#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>

namespace trivex {

// Design size of the skin: every layout position is relative to the outer size.
inline constexpr int kDesignWidth = 995;
inline constexpr int kDesignHeight = 559;

// The five values of the settings store; a missing value reads as 0.
struct StoredPlacement
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t window = 0; // 1 when the window was maximised
    int32_t left = 0;
    int32_t top = 0;
};

// Scale of the design size to the screen: the smaller of cx / 995 and cy / 559.
float windowScale(int cx, int cy);

// Outer window size for a screen of cx x cy: the stored size when it fits the
// screen (4 pixels of slack), is at least the design size and the window was not
// maximised; otherwise the design size, shrunk to 90 % of the screen's fit on
// screens smaller than the design.
QSize decideWindowSize(int cx, int cy, const StoredPlacement &stored);

// Stored position as the start-up uses it: only when the window was not
// maximised, with negative coordinates replaced by 0. (0, 0) means "none".
QPoint storedPosition(const StoredPlacement &stored);

// Top-left corner: centred on the screen when no position is stored (both 0),
// else the stored position.
QPoint windowPosition(int cx, int cy, QSize size, QPoint stored);

// Where a second viewer opens while another runs: a step down and right of
// `pos`, so that it does not hide the first exactly; back at the screen's
// top-left step where that would leave the cx x cy screen.
QPoint besideAnotherViewer(int cx, int cy, QSize size, QPoint pos);

// Values written at exit: "Left" / "Top" are 0 for a maximised window.
StoredPlacement placementToStore(QSize paintedSize, bool maximized, QPoint topLeft);

} // namespace trivex
