/*
 * Places the main window's controls by fixed pixel offsets from its client width W and height H,
 * writing rectangles and visibility into a ControlGeometry that keeps them between calls. Each
 * function changes only the ids it names, so visibility set by one call stays until another call
 * changes it: fullScreenLayout hides the normal-mode controls and showNormalControls brings them
 * back. firstLayout places a fixed set without measuring anything. normalLayout stops early in
 * full screen, and where one call places an id twice, the later place wins.
 */
#include "ui/MainLayout.h"

#include "ui/ControlIds.h"

namespace trivex {

void ControlGeometry::place(int id, const QRect &rect)
{
    // operator[] adds a new id with visibility at the default true; an existing entry keeps its
    // visibility.
    ControlState &c = m_controls[id];
    c.rect = rect;
    c.placed = true;
}

void ControlGeometry::show(std::initializer_list<int> ids)
{
    for (int id : ids)
        show(id);
}

void ControlGeometry::hide(std::initializer_list<int> ids)
{
    for (int id : ids)
        hide(id);
}

bool ControlGeometry::isVisible(int id) const
{
    // An id never touched counts as visible, matching ControlState's default.
    const auto it = m_controls.find(id);
    return it == m_controls.end() || it->second.visible;
}

QRect ControlGeometry::rect(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? QRect() : it->second.rect;
}

bool ControlGeometry::isPlaced(int id) const
{
    const auto it = m_controls.find(id);
    return it != m_controls.end() && it->second.placed;
}

namespace {

void placeCaptionButtons(ControlGeometry &g, int W)
{
    // Three 26-px buttons side by side, the close button ending 17 px from the right edge.
    g.place(IDC_MINIMIZE, {W - 95, 1, 26, 21});
    g.place(IDC_MAXIMIZE, {W - 69, 1, 26, 21});
    g.place(IDC_CLOSE, {W - 43, 1, 26, 21});
}

void placeListButtons(ControlGeometry &g, int W)
{
    // These are placed out of screen order: add file, delete and add folder run left to right,
    // each 36 px wide and touching.
    g.place(IDC_ADD_FOLDER, {W - 269, 58, 36, 37});
    g.place(IDC_ADD_FILE, {W - 341, 58, 36, 37});
    g.place(IDC_DELETE_FILE, {W - 305, 58, 36, 37});
}

void placeNormalPlaybackButtons(ControlGeometry &g, int H)
{
    // Six 101-px buttons touching, from x 34 to 640.
    const int y = H - 159;
    g.place(IDC_OPEN_VIDEO, {34, y, 101, 42});
    g.place(IDC_STOP, {135, y, 101, 42});
    g.place(IDC_PLAY_PAUSE, {236, y, 101, 42});
    g.place(IDC_FULL_SCREEN, {337, y, 101, 42});
    g.place(IDC_SNAPSHOT, {438, y, 101, 42});
    g.place(IDC_FRAME_STEP, {539, y, 101, 42});
}

void placeLogoAndVersion(ControlGeometry &g)
{
    g.place(IDC_LOGO, {0, 0, 218, 36});
    g.place(IDC_VERSION, {34, 41, 10, 10});
}

void placeClipListAndMap(ControlGeometry &g, int W, int H)
{
    g.place(IDC_CLIP_LIST, clipListRect(W, H));
    g.place(IDC_MAP_FRAME, mapFrameRect(W, H));
}

// A control sized to its text with its top-left corner at (x, y).
void placeText(ControlGeometry &g, const TextMeasure &measure, int id, int x, int y)
{
    // The measured size becomes the rectangle's size, so the text decides its width.
    g.place(id, QRect(QPoint(x, y), measure(id)));
}

// The controls the normal layout keeps hidden, in the free strip of the top
// edge between the logo and the caption buttons, for installations that
// configure a video-sharing service. Their own places lie partly outside the
// window.
void placeHiddenControls(ControlGeometry &g, const LayoutState &state, const TextMeasure &measure)
{
    const int x = 228;
    // The upload controls are shown only when the map provider is not Baidu.
    const bool upload = state.mapProvider != telemetry::MapProvider::Baidu;
    g.place(IDC_UPLOAD, {x, 2, 78, 52});
    const int digitsX = x + 82;
    const int digits[] = {IDC_SPARE_3, IDC_SPARE_2, IDC_SPARE_1, IDC_SPARE_4};
    for (int i = 0; i < 4; ++i)
        g.place(digits[i], {digitsX + 28 * i, 0, 28, 52});
    // The progress bar runs under all four 28-px digit cells.
    g.place(IDC_UPLOAD_PROGRESS, {digitsX, 52, 4 * 28, 5});
    g.place(IDC_INTERNET, {digitsX + 4 * 28 + 4, 12, 32, 32});
    for (int id : {IDC_UPLOAD, IDC_UPLOAD_PROGRESS, IDC_SPARE_3, IDC_SPARE_2, IDC_SPARE_1, IDC_SPARE_4})
        g.setVisible(id, upload);
    // Starting from x 228, the map buttons begin at 462 and the unit radios at 622.
    const int mapX = digitsX + 4 * 28 + 40;
    g.place(IDC_GOOGLE_MAP, {mapX, 12, 74, 29});
    g.place(IDC_BAIDU_MAP, {mapX + 78, 12, 74, 29});
    const int unitX = mapX + 160;
    g.place(IDC_RADIO_KPH, {unitX, 20, 12, 12});
    placeText(g, measure, IDC_LABEL_KPH, unitX + 14, 20);
    // The mph radio follows the measured kph label plus an 8-px gap, so the label must be placed
    // first.
    const int mphX = unitX + 14 + g.rect(IDC_LABEL_KPH).width() + 8;
    g.place(IDC_RADIO_MPH, {mphX, 20, 12, 12});
    placeText(g, measure, IDC_LABEL_MPH, mphX + 14, 20);
    // The map and unit controls are shown here whatever the provider or the clip's data.
    g.show({IDC_GOOGLE_MAP, IDC_BAIDU_MAP, IDC_RADIO_KPH, IDC_LABEL_KPH, IDC_RADIO_MPH, IDC_LABEL_MPH});
}

} // namespace

QRect clipListRect(int W, int H)
{
    // The list's bottom edge is at H minus 335, 17 px above the map frame's top. At 1000 by 700
    // the list is 304 by 269 at (658, 96).
    return {W - 342, 96, 304, H - 431};
}

QRect mapFrameRect(int W, int H)
{
    // Its size is fixed; only its corner moves, keeping the right edge 36 px and the bottom edge
    // 119 px from the window's.
    return {W - 343, H - 318, 307, 199};
}

QRect videoFrameRect(int W, int H, bool fullScreen)
{
    // At 1000 by 700 the frame is 609 by 469 in normal mode and 930 by 565 in full screen.
    return fullScreen ? QRect(36, 58, W - 70, H - 135) : QRect(36, 58, W - 391, H - 231);
}

void firstLayout(ControlGeometry &g, int W, int H)
{
    placeCaptionButtons(g, W);
    placeListButtons(g, W);
    g.place(IDC_CLIP_LIST, clipListRect(W, H));
    placeNormalPlaybackButtons(g, H);
    g.place(IDC_VIDEO_FRAME, videoFrameRect(W, H, false));
    g.place(IDC_MAP_FRAME, mapFrameRect(W, H));
    placeLogoAndVersion(g);
}

void normalLayout(ControlGeometry &g, int W, int H, const LayoutState &state, const TextMeasure &measure)
{
    g.hide(IDC_UPLOAD_PROGRESS);
    placeLogoAndVersion(g);
    placeCaptionButtons(g, W);
    g.show(IDC_MAXIMIZE);

    const QSize full = measure(IDC_TIME_TEXT_FULL);
    // It is scaled past the right and bottom edges (x 1015 at W 995) and hidden; fullScreenLayout
    // gives it its real place.
    g.place(IDC_TIME_TEXT_FULL, QRect(QPoint(W * 1015 / 995, H * 685 / 559), full));
    g.hide(IDC_TIME_TEXT_FULL);

    // In full screen everything below keeps its full-screen place.
    if (state.fullScreen)
        return;

    placeNormalPlaybackButtons(g, H);
    // These stay hidden unless placeHiddenControls runs at the end and shows some of them again.
    g.hide({IDC_UPLOAD, IDC_SPARE_3, IDC_SPARE_2, IDC_SPARE_1, IDC_SPARE_4, IDC_GOOGLE_MAP, IDC_BAIDU_MAP,
            IDC_RADIO_KPH, IDC_LABEL_KPH, IDC_RADIO_MPH, IDC_LABEL_MPH, IDC_VERSION});

    g.place(IDC_VIDEO_FRAME, videoFrameRect(W, H, false));
    g.place(IDC_SEEK_SLIDER, {36, H - 168, W - 484, 4});

    const QSize time = measure(IDC_TIME_TEXT);
    // Right-aligned, so the text ends at W minus 357 with its bottom at H minus 160, whatever its
    // measured size.
    g.place(IDC_TIME_TEXT, QRect(QPoint(W - time.width() - 357, H - time.height() - 160), time));
    g.show(IDC_TIME_TEXT);

    g.place(IDC_GSENSOR_FRAME, {36, H - 104, 546, 73});
    // Always placed; when no G-sensor is present its visibility is left as it was.
    if (state.gsensorPresent)
        g.show(IDC_GSENSOR_FRAME);

    placeListButtons(g, W);

    // The spare buttons keep their place in a row along the top edge.
    const int t = static_cast<int>(W * 28.5 / 995);
    const int u = H * 52 / 559;
    const int v = static_cast<int>((W * 78 / 995) * 1.3);
    g.place(IDC_SPARE_3, {v, 0, t, u});
    g.place(IDC_SPARE_2, {v + t, 0, t, u});
    g.place(IDC_SPARE_1, {v + 2 * t, 0, t, u});
    g.place(IDC_SPARE_4, {v + 3 * t, 0, t, u});

    // Hidden at the start of this function; only its place is kept up to date here.
    g.place(IDC_UPLOAD_PROGRESS, {W * 902 / 995, H * 201 / 559, W * 409 / 995, 6});

    placeClipListAndMap(g, W, H);

    // One column at W minus 277: latitude, longitude and altitude, then the three G-force axes,
    // running from H minus 106 down to H minus 45.
    placeText(g, measure, IDC_ALTITUDE, W - 277, H - 81);
    placeText(g, measure, IDC_LATITUDE, W - 277, H - 106);
    placeText(g, measure, IDC_LONGITUDE, W - 277, H - 94);
    placeText(g, measure, IDC_GFORCE_X, W - 277, H - 68);
    placeText(g, measure, IDC_GFORCE_Y, W - 277, H - 56);
    placeText(g, measure, IDC_GFORCE_Z, W - 277, H - 45);

    const int x0 = W * 900 / 995;
    const int y0 = H * 654 / 559 + 48;
    g.place(IDC_RADIO_KPH, {x0, y0, 12, 12});
    placeText(g, measure, IDC_LABEL_KPH, x0 + 12, y0);
    // The mph radio sits 12 px after the kph label's measured end.
    const int mphX = x0 + g.rect(IDC_LABEL_KPH).width() + 24;
    g.place(IDC_RADIO_MPH, {mphX, y0, 12, 12});
    placeText(g, measure, IDC_LABEL_MPH, mphX + 12, y0);

    placeText(g, measure, IDC_SPEED, W - 65, H - 100);
    // The unit under the dial, over the skin's "km/h", where a click switches it.
    const QSize unit = measure(IDC_SPEED_UNIT);
    // The unit text is centred on x W minus 139.
    g.place(IDC_SPEED_UNIT, QRect(QPoint(W - 139 - unit.width() / 2, H - 26), unit));
    g.show(IDC_SPEED_UNIT);

    // This runs last, so its places replace those set above for the spare, upload and unit
    // controls, and it shows again the map and unit controls hidden above.
    if (state.showHiddenControls)
        placeHiddenControls(g, state, measure);
}

void fullScreenLayout(ControlGeometry &g, int W, int H, const TextMeasure &measure)
{
    // The normal-mode panels and texts go; the video, slider, playback buttons and logo stay.
    g.hide({IDC_GSENSOR_FRAME, IDC_CLIP_LIST, IDC_ADD_FOLDER, IDC_ADD_FILE,       IDC_DELETE_FILE,
            IDC_MAP_FRAME,     IDC_LATITUDE,  IDC_LONGITUDE,  IDC_ALTITUDE,       IDC_SPEED,
            IDC_SPEED_UNIT,    IDC_GFORCE_X,  IDC_GFORCE_Y,   IDC_GFORCE_Z,       IDC_RADIO_MPH,
            IDC_RADIO_KPH,     IDC_UPLOAD,    IDC_SPARE_3,    IDC_SPARE_2,        IDC_SPARE_1,
            IDC_SPARE_4,       IDC_BAIDU_MAP, IDC_GOOGLE_MAP, IDC_UPLOAD_PROGRESS});
    g.show(IDC_TIME_TEXT_FULL);
    g.hide({IDC_TIME_TEXT, IDC_LABEL_KPH, IDC_RADIO_KPH, IDC_LABEL_MPH, IDC_RADIO_MPH});

    g.place(IDC_VIDEO_FRAME, videoFrameRect(W, H, true));
    // The slider starts 21 px after the last button, which ends at 286, and ends 306 px from the
    // right edge.
    g.place(IDC_SEEK_SLIDER, {307, H - 54, W - 613, 8});

    const int y = H - 72;
    // Six 42-px square buttons touching, from x 34 to 286.
    g.place(IDC_OPEN_VIDEO, {34, y, 42, 42});
    g.place(IDC_STOP, {76, y, 42, 42});
    g.place(IDC_PLAY_PAUSE, {118, y, 42, 42});
    g.place(IDC_FULL_SCREEN, {160, y, 42, 42});
    g.place(IDC_SNAPSHOT, {202, y, 42, 42});
    g.place(IDC_FRAME_STEP, {244, y, 42, 42});

    g.place(IDC_LOGO, {0, 0, 218, 36});

    const QSize time = measure(IDC_TIME_TEXT_FULL);
    // Right-aligned, so the time ends at W minus 177 with its bottom at H minus 46.
    g.place(IDC_TIME_TEXT_FULL, QRect(QPoint(W - time.width() - 177, H - time.height() - 46), time));
    g.show(IDC_TIME_TEXT_FULL);
}

void showNormalControls(ControlGeometry &g, const LayoutState &state)
{
    g.show({IDC_GSENSOR_FRAME, IDC_CLIP_LIST, IDC_ADD_FOLDER, IDC_ADD_FILE, IDC_DELETE_FILE, IDC_MAP_FRAME});
    // Visible unless the provider is Baidu.
    for (int id : {IDC_LATITUDE, IDC_LONGITUDE, IDC_ALTITUDE, IDC_UPLOAD, IDC_UPLOAD_PROGRESS, IDC_SPARE_3,
                   IDC_SPARE_2, IDC_SPARE_1, IDC_SPARE_4})
        g.setVisible(id, state.mapProvider != telemetry::MapProvider::Baidu);
    g.show(
        {IDC_BAIDU_MAP, IDC_GOOGLE_MAP, IDC_SPEED, IDC_SPEED_UNIT, IDC_GFORCE_X, IDC_GFORCE_Y, IDC_GFORCE_Z});
    g.hide(IDC_TIME_TEXT_FULL);
    g.show({IDC_TIME_TEXT, IDC_LABEL_KPH, IDC_RADIO_KPH, IDC_LABEL_MPH, IDC_RADIO_MPH});
    // This runs after the provider rule, so latitude, longitude and altitude end up following
    // gpsPresent alone.
    if (!state.gpsPresent)
        g.hide({IDC_LATITUDE, IDC_LONGITUDE, IDC_ALTITUDE, IDC_SPEED});
    else
        g.show({IDC_LATITUDE, IDC_LONGITUDE, IDC_ALTITUDE, IDC_SPEED});
    // Without a G-sensor the axis texts and the frame are hidden; with one they stay shown from
    // above.
    if (!state.gsensorPresent)
        g.hide({IDC_GFORCE_X, IDC_GFORCE_Y, IDC_GFORCE_Z, IDC_GSENSOR_FRAME});
}

} // namespace trivex
