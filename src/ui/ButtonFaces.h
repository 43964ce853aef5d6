// Which face (skin bitmaps and tooltip) each of the main window's buttons
// shows in which state: normal or full-screen mode, maximised or not, what
// the play button offers, which map is shown. The window only applies the
// faces; the tooltips are caption keys, read in the user's language.
#pragma once

#include "telemetry/MapFiles.h"
#include "ui/ControlIds.h"

#include <vector>

namespace trivex {

struct ButtonFace
{
    int id;
    BitmapPair bitmaps;
    const char *tipKey = nullptr;  // caption key of the tooltip ("IDS_TOOLTIP_..."), or
    const char *tipText = nullptr; // a fixed tooltip; neither: no tooltip
};

// The caption keys of every tooltip a face names, for reading them once.
const std::vector<const char *> &ButtonTipKeys();

// The play button: the pause face while a clip plays, else the play face.
ButtonFace PlayButtonFace(bool pauseFace, bool fullScreen);
// The maximise button: restore while maximised.
ButtonFace MaximizeFace(bool maximized);
// Open, stop, snapshot, frame step and full screen in one mode.
std::vector<ButtonFace> TransportFaces(bool fullScreen);
// The two map buttons: the shown map's is lit (the tile map has no button).
std::vector<ButtonFace> MapButtonFaces(telemetry::MapProvider provider);

// The faces of the first layout: every button as at start, nothing playing.
std::vector<ButtonFace> FirstLayoutFaces(bool maximized);

// What a normal layout sets: the caption buttons always; outside full-screen
// mode also the list, upload, logo, transport and map buttons, and the play
// button when a clip plays (pause) or none (play): a paused clip's face stays.
struct LayoutFaceState
{
    bool fullScreen = false;
    bool maximized = false;
    bool playing = false;
    bool idle = true;
    telemetry::MapProvider mapProvider = telemetry::MapProvider::Google;
};
std::vector<ButtonFace> NormalLayoutFaces(const LayoutFaceState &state);

} // namespace trivex
