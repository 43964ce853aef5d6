// The main window's layouts as plain arithmetic over its outer size.
//
// Each operation edits a ControlGeometry (rectangle and visibility per control
// id, in client pixels); the window applies the result to its widgets, and
// tests call the same functions without a window. Controls sized to their text
// ask the TextMeasure callback for the size of their current text.
#pragma once

#include "telemetry/MapFiles.h"

#include <QRect>
#include <QSize>

#include <functional>
#include <initializer_list>
#include <map>

namespace trivex {

struct ControlState
{
    QRect rect; // valid once the layout has placed the control
    bool visible = true;
    bool placed = false;
};

class ControlGeometry
{
public:
    void place(int id, const QRect &rect);
    void show(int id) { m_controls[id].visible = true; }
    void hide(int id) { m_controls[id].visible = false; }
    void setVisible(int id, bool visible) { m_controls[id].visible = visible; }
    void show(std::initializer_list<int> ids);
    void hide(std::initializer_list<int> ids);

    bool isVisible(int id) const;
    QRect rect(int id) const; // null rect when never placed
    bool isPlaced(int id) const;
    const std::map<int, ControlState> &controls() const { return m_controls; }

private:
    std::map<int, ControlState> m_controls;
};

// Size of a control's current window text in the control font.
using TextMeasure = std::function<QSize(int id)>;

// Window state the layouts read.
struct LayoutState
{
    bool fullScreen = false;
    bool gpsPresent = true;
    bool gsensorPresent = true;
    telemetry::MapProvider mapProvider = telemetry::MapProvider::Google;
    // The installation's "ShowHiddenControls" setting: the upload, map-provider
    // and unit controls, hidden by the normal layout, are placed and shown.
    bool showHiddenControls = false;
};

// Controls the first layout places, before the window has measured anything.
// The clip list holds eight rows and its header at the default size; the
// map frame below it keeps its width and its bottom edge.
QRect clipListRect(int W, int H);
QRect mapFrameRect(int W, int H);

void firstLayout(ControlGeometry &g, int W, int H);

// The layout after every size change. In full-screen mode it stops after the
// caption row and the hidden full-screen time text.
void normalLayout(ControlGeometry &g, int W, int H, const LayoutState &state, const TextMeasure &measure);

// Hides the normal-mode controls and places the full-screen ones.
void fullScreenLayout(ControlGeometry &g, int W, int H, const TextMeasure &measure);

// Makes the normal-mode controls visible again, minus those the data of the
// current clip or the map provider rule out.
void showNormalControls(ControlGeometry &g, const LayoutState &state);

// Rectangle of the video frame in each mode (where the video host goes).
QRect videoFrameRect(int W, int H, bool fullScreen);

} // namespace trivex
