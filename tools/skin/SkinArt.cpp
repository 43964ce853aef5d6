/*
 * Paints the skin's bitmaps with QPainter: window backgrounds in four data-presence variants plus
 * full screen, hover and normal button images, seven-segment tiles, dialog art, a map picture, a
 * graph background and an icon. Scenes draw the whole window in window coordinates for a given W x
 * H. composeBackground stitches renders at several sizes into one 996 x 560 bitmap, and
 * paintWindow, driven by the skinRegions table, rebuilds the scene from it at any size. Button art
 * is drawn on transparent canvases by buttonArt and the sym* functions, then keyed over the pixels
 * it will stand on: a scene cached at the design size 995 x 559, or plain base colour. catalog
 * pairs each resource with a drawing function that runs only when the caller invokes it.
 */
#include "SkinArt.h"

#include "ui/SkinGeometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace skinart {
namespace {

// Palette of the dashboard.
const QColor kBase(0x15, 0x19, 0x1f);
const QColor kPanel(0x1b, 0x20, 0x28);
const QColor kPanelRim(0x2b, 0x33, 0x3e);
const QColor kShadow(0x07, 0x09, 0x0c);
const QColor kWell(0x0c, 0x0f, 0x13);
const QColor kLit(0x2f, 0x38, 0x44);
const QColor kAccent(0x38, 0xbd, 0xf8);
const QColor kAccentDim(0x1d, 0x6f, 0x96);
const QColor kText(0xd8, 0xe0, 0xe8);
const QColor kTextDim(0x7d, 0x89, 0x97);
// Colour for labels whose data source is absent: the speedometer unit without GPS, and readout
// rows, legend and speed caption when their data is missing.
const QColor kTextOff(0x3e, 0x47, 0x52);
const QColor kAmber(0xf5, 0xa5, 0x24);
const QColor kRed(0xe0, 0x45, 0x3a);

// Turns degrees into radians in the speedometer, the logo's hexagon and the window icon's ticks.
constexpr double kPi = 3.14159265358979;

// The pixel size is rounded with qRound, so 9.5 would give 10. Spacing is in absolute pixels added
// between letters and is set only when nonzero, so the font's default spacing stays otherwise.
QFont uiFont(double px, bool bold = false, double spacing = 0)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(qRound(px));
    f.setBold(bold);
    // Without hinting, glyph outlines keep their design shapes instead of being fitted to the
    // pixel grid.
    f.setHintingPreference(QFont::PreferNoHinting);
    if (spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// Opaque RGB32 image in one colour. It is the base of every scene render and the background for
// keying buttons that stand on plain base colour.
QImage blank(int w, int h, const QColor &fill)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// Premultiplied ARGB canvas cleared to transparent. Art is drawn here so that keyed can later tell
// touched pixels from untouched ones by their alpha.
QImage transparentCanvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Pixel-exact lines and frames (no antialiasing).
void hline(QPainter &p, int x0, int x1, int y, const QColor &c)
{
    // Endpoints are inclusive, so the width is x1 - x0 + 1: hline(p, 0, W - 1, y, c) covers all W
    // pixels of row y.
    p.fillRect(QRect(x0, y, x1 - x0 + 1, 1), c);
}
void vline(QPainter &p, int x, int y0, int y1, const QColor &c)
{
    // Same inclusive rule along y: vline(p, x, 4, 68, c) paints 65 pixels.
    p.fillRect(QRect(x, y0, 1, y1 - y0 + 1), c);
}

// A frame of one pixel around the inclusive rectangle (l, t)-(r, b), with
// its top/left side in `tl` and bottom/right side in `br`.
void frame(QPainter &p, int l, int t, int r, int b, const QColor &tl, const QColor &br)
{
    // Order matters at the corners. The bottom and right sides are drawn last, so the corner
    // pixels (l, b) and (r, t) end up in `br`, while (l, t) keeps `tl`.
    hline(p, l, r, t, tl);
    vline(p, l, t, b, tl);
    hline(p, l, r, b, br);
    vline(p, r, t, b, br);
}

// A sunken well around the inclusive content rectangle (l, t)-(r, b): a black
// ring right round it and a bevel outside that.
void sunkenWell(QPainter &p, int l, int t, int r, int b)
{
    // The inner ring lies one pixel outside the content on all four sides. The content rectangle
    // itself is left untouched, so callers fill it separately.
    frame(p, l - 1, t - 1, r + 1, b + 1, kShadow, kShadow);
    // The outer ring is dark on top and left and lit on bottom and right. Because bottom and right
    // overwrite the corners, its top-right and bottom-left corner pixels come out lit.
    frame(p, l - 2, t - 2, r + 2, b + 2, QColor(0x0e, 0x11, 0x16), kLit);
}

// Draws an antialiased rounded rectangle with a one-pixel rim. Painter state is saved and
// restored, so the hint, pen and brush do not leak to the caller.
void roundedPanel(QPainter &p, const QRectF &r, double radius, const QColor &fill, const QColor &rim)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(rim, 1));
    p.setBrush(fill);
    // Shrinking by half a pixel on each side centres the one-pixel rim pen on pixel centres, so
    // the rim stays inside r and lands crisply. For example, a rect starting at x 26 gets its rim
    // centred at 26.5.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

// Draws s into r with the given alignment flags, font and colour. It works inside save/restore, so
// the caller's font and pen are kept.
void text(QPainter &p, const QRectF &r, int flags, const QString &s, const QFont &f, const QColor &c)
{
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, flags, s);
    p.restore();
}

// ---------------------------------------------------------------- scenes
//
// The scenes are drawn in window coordinates for a window of W x H. Every
// element is anchored to the edges the paint table anchors its region to, and
// nothing that varies along a stretch direction lies in a stretched band:
// rows 0..40 and 40..60 and the bottom band between x 306 and W - 412 are
// uniform along x, the left margin (x < 36) and the right panel between rows
// 131 and H - 431 uniform along y.

void titleBar(QPainter &p, int W)
{
    // Title-bar gradient, interpolated per channel in floating point between these two colours.
    const QColor top(0x2c, 0x34, 0x40), bottom(0x16, 0x1a, 0x21);
    for (int y = 0; y < 38; ++y) {
        // t runs from 0 on row 0 to 1 on row 37. For row 18, t = 18/37 ≈ 0.486, close to the
        // midpoint colour.
        const double t = y / 37.0;
        QColor c = QColor::fromRgbF(top.redF() + (bottom.redF() - top.redF()) * t,
                                    top.greenF() + (bottom.greenF() - top.greenF()) * t,
                                    top.blueF() + (bottom.blueF() - top.blueF()) * t);
        // Each row is one colour across its whole width, so the bar stays uniform along x, as the
        // stretch rule above requires.
        hline(p, 0, W - 1, y, c);
    }
    // Row 0 is repainted as a highlight after the gradient. Rows 38 and 39 are an accent line and
    // a shadow, making the bar 40 rows high.
    hline(p, 0, W - 1, 0, QColor(0x3a, 0x44, 0x52));
    hline(p, 0, W - 1, 38, kAccentDim);
    hline(p, 0, W - 1, 39, kShadow);
}

// Ticks, labels, band and hub of the speedometer around the needle's pivot.
void speedometer(QPainter &p, int px, int py, bool lit)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Centring on the middle of pixel (px, py) makes the antialiased face, ticks and hub symmetric
    // about that pixel.
    const QPointF c(px + 0.5, py + 0.5);
    // at(speed, r) maps a speed on the 0..180 scale to a point at radius r. The angle is speed -
    // 90 degrees, measured clockwise from straight up, so 0 lies left of the pivot, 90 straight
    // above and 180 to the right.
    auto at = [&](double speed, double r) {
        const double th = (speed - 90.0) * kPi / 180.0;
        return QPointF(c.x() + std::sin(th) * r, c.y() - std::cos(th) * r);
    };

    // Face: a half disc with a short skirt below the pivot.
    QPainterPath face;
    // The path starts 12 px below the pivot on the left and rises to pivot level. It then follows
    // the upper semicircle of radius 74 and drops 12 px again on the right before closing.
    face.moveTo(c.x() - 74, c.y() + 12);
    face.lineTo(c.x() - 74, c.y());
    // Starting at 180 degrees with a sweep of -180 runs clockwise on screen, over the top from
    // left to right.
    face.arcTo(QRectF(c.x() - 74, c.y() - 74, 148, 148), 180, -180);
    face.lineTo(c.x() + 74, c.y() + 12);
    face.closeSubpath();
    // The gradient radius of 76 slightly exceeds the face radius of 74. The rim therefore sits at
    // about 97% of the way to the outer stop colour.
    QRadialGradient g(c, 76);
    g.setColorAt(0, QColor(0x1e, 0x24, 0x2d));
    g.setColorAt(1, QColor(0x0b, 0x0e, 0x12));
    p.setBrush(g);
    p.setPen(QPen(QColor(0x3a, 0x44, 0x52), 1.5));
    p.drawPath(face);

    // Coloured band along the scale.
    auto band = [&](double from, double to, const QColor &col) {
        QPainterPath arc;
        const int steps = 24;
        for (int i = 0; i <= steps; ++i) {
            const QPointF q = at(from + (to - from) * i / steps, 68);
            i == 0 ? arc.moveTo(q) : arc.lineTo(q);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(col, 3, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(arc);
    };
    // Zones 0–120, 120–150 and 150–180 km/h, each with a bright colour for the lit state and a dim
    // one otherwise.
    band(0, 120, lit ? kAccentDim : QColor(0x26, 0x2d, 0x36));
    band(120, 150, lit ? QColor(0xb7, 0x7a, 0x18) : QColor(0x2c, 0x2f, 0x33));
    band(150, 180, lit ? QColor(0xb8, 0x34, 0x2b) : QColor(0x30, 0x2b, 0x2c));

    // Ticks every 10 km/h, long ones every 30.
    for (int s = 0; s <= 180; s += 10) {
        const bool major = s % 30 == 0;
        p.setPen(QPen(lit ? (major ? QColor(0xe6, 0xed, 0xf3) : QColor(0x8a, 0x96, 0xa4))
                          : (major ? QColor(0x4a, 0x53, 0x5e) : QColor(0x33, 0x3a, 0x44)),
                      major ? 2.0 : 1.0, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(at(s, major ? 54 : 58), at(s, 65));
    }
    // Labels inside the ticks.
    const QFont lf = uiFont(9, true);
    // Seven labels, 0 to 180, at radius 44, each centred in a 28 x 14 box around its point.
    for (int s = 0; s <= 180; s += 30) {
        const QPointF q = at(s, 44);
        text(p, QRectF(q.x() - 14, q.y() - 7, 28, 14), Qt::AlignCenter, QString::number(s), lf,
             lit ? QColor(0xc9, 0xd2, 0xdc) : QColor(0x46, 0x4f, 0x5a));
    }
    text(p, QRectF(c.x() - 30, c.y() + 8, 60, 12), Qt::AlignCenter, QStringLiteral("km/h"), uiFont(8),
         lit ? kTextDim : kTextOff);
    // Without GPS, the warning appears above the pivot, inside the upper half of the face.
    if (!lit)
        text(p, QRectF(c.x() - 40, c.y() - 32, 80, 14), Qt::AlignCenter, QStringLiteral("NO GPS"),
             uiFont(10, true, 1.5), kAmber);

    // Hub under the needle.
    QRadialGradient hub(c - QPointF(1.5, 1.5), 7);
    hub.setColorAt(0, QColor(0x5a, 0x66, 0x75));
    hub.setColorAt(1, QColor(0x22, 0x29, 0x32));
    p.setPen(QPen(kShadow, 1));
    p.setBrush(hub);
    p.drawEllipse(c, 6, 6);
    p.restore();
}

// The telemetry cluster at the bottom right: readout panel, speedometer and
// speed box. Anchored to the right and bottom edges.
void telemetryCluster(QPainter &p, int W, int H, bool gps, bool gsensor)
{
    // Outer panel from x W - 326 to W - 22 and y H - 112 to H - 12. Every coordinate here is an
    // offset from W or H, so the whole cluster moves with the bottom-right corner.
    roundedPanel(p, QRectF(W - 326, H - 112, 304, 100), 8, kPanel, kPanelRim);

    // Readout panel: the readouts draw on black.
    const QRect lcd(W - 318, H - 108, 104, 82);
    // The QRect converts to QRectF here, so the black face spans x W - 318 to W - 214 and y H -
    // 108 to H - 26.
    roundedPanel(p, lcd, 4, Qt::black, QColor(0x26, 0x2d, 0x37));
    // One readout label: its text, the top of its 14-px box, its colour when the data source is
    // present, and whether that source is present.
    struct Row
    {
        const char *label;
        int top;
        QColor color;
        bool on;
    };
    // The three position rows follow gps and the three G rows follow gsensor. Each G row has its
    // own axis colour.
    const Row rows[] = {
        {"LAT", H - 106, kTextDim, gps},
        {"LON", H - 94, kTextDim, gps},
        {"ALT", H - 81, kTextDim, gps},
        {"G-X", H - 68, QColor(0xc0, 0x4a, 0x4a), gsensor},
        {"G-Y", H - 56, QColor(0x4a, 0xb0, 0x4a), gsensor},
        {"G-Z", H - 45, QColor(0x5a, 0x6a, 0xd8), gsensor},
    };
    const QFont lf = uiFont(8, true, 0.5);
    // Labels are right-aligned in a 34-px column starting at W - 316, so their right edges line up
    // at W - 282.
    for (const Row &r : rows)
        text(p, QRectF(W - 316, r.top, 34, 14), Qt::AlignRight | Qt::AlignVCenter,
             QString::fromLatin1(r.label), lf, r.on ? r.color : QColor(0x2c, 0x33, 0x3c));
    // A dim rule at H - 69 runs between the ALT label's centre (H - 74) and the G-X label's centre
    // (H - 61). It divides the position readouts from the G readouts.
    hline(p, W - 314, W - 220, H - 69, QColor(0x1a, 0x1f, 0x26));

    // The pivot sits 139 px from the right and 33 px from the bottom. The gauge is lit only when
    // GPS data is present.
    speedometer(p, W - 139, H - 33, gps);

    // Speed box: the speed readout draws on black at (W - 65, H - 100).
    QRect box(W - 70, H - 104, 44, 24);
    // The box rim is brighter when GPS is present.
    roundedPanel(p, box, 4, Qt::black, gps ? QColor(0x2f, 0x38, 0x44) : QColor(0x22, 0x28, 0x30));
    // The caption sits just under the box, whose bottom edge is at H - 80.
    text(p, QRectF(W - 72, H - 79, 48, 11), Qt::AlignCenter, QStringLiteral("SPEED"), uiFont(7, true, 1),
         gps ? kTextDim : kTextOff);
}

// The tray of the G-sensor graph, left-anchored, with a legend anchored to
// the right end.
void gsensorTray(QPainter &p, int W, int H, bool gsensor)
{
    // Rounded ends lie in the plain regions, the long straight sides in the
    // stretched band.
    roundedPanel(p, QRectF(26, H - 109, W - 360, 84), 6, QColor(0x05, 0x06, 0x08), kPanelRim);
    // The graph's grid rows carry on faintly along the tray.
    for (int y : {H - 100, H - 84, H - 68, H - 52, H - 36})
        hline(p, 32, W - 382, y, QColor(0x13, 0x18, 0x1e));
    // The message spans x 48 to 288, inside the plain left block that ends at x 306, so it is
    // never stretched.
    if (!gsensor) {
        text(p, QRectF(48, H - 76, 240, 18), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("NO G-SENSOR DATA"), uiFont(11, true, 1.5), QColor(0x5d, 0x68, 0x75));
    }
    // Legend at the right end of the tray.
    const int lx = W - 378;
    // At the design width 996 the legend starts at x 618. That is right of the stretched band,
    // which ends at W - 412 = 584, so the legend moves with the right edge unscaled.
    text(p, QRectF(lx, H - 104, 50, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("G-SENSOR"),
         uiFont(7, true, 0.8), gsensor ? kTextDim : kTextOff);
    // Line colours for the X, Y and Z axes. They are drawn only when G-sensor data is present;
    // otherwise each swatch is grey.
    const QColor cols[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0x40, 0x60, 0xff)};
    const char *names[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        // Legend rows are 16 px apart at H - 86, H - 70 and H - 54. Each has a 14 x 2 swatch 4 px
        // below the row top, with its letter 18 px to the right.
        const int y = H - 86 + i * 16;
        QColor c = gsensor ? cols[i] : QColor(0x30, 0x36, 0x3e);
        p.fillRect(QRect(lx, y + 4, 14, 2), c);
        text(p, QRectF(lx + 18, y - 1, 20, 12), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromLatin1(names[i]), uiFont(9, true), gsensor ? kText : kTextOff);
    }
    // The range label matches the ±2.0 span labelled in gsensorBackground.
    text(p, QRectF(lx, H - 40, 50, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u00b1 2 g"),
         uiFont(8), gsensor ? kTextDim : kTextOff);
}

// Draws the windowed layout for a window of W x H. variant decides which data sources appear
// present.
void normalScene(QPainter &p, int W, int H, int variant)
{
    // Variant 0 has both GPS and G-sensor, 1 has G-sensor only, 2 has neither, and 3 has GPS only.
    const bool gps = variant == 0 || variant == 3;
    const bool gsensor = variant == 0 || variant == 1;
    p.fillRect(QRect(0, 0, W, H), kBase);
    titleBar(p, W);

    // Video frame 1000 at (36, 58), (W - 391) x (H - 231).
    p.fillRect(QRect(36, 58, W - 391, H - 231), Qt::black);
    // sunkenWell takes inclusive corners: 36 + (W - 391) - 1 = W - 356 and 58 + (H - 231) - 1 = H
    // - 174.
    sunkenWell(p, 36, 58, W - 356, H - 174);

    // Library panel on the right: list buttons, clip list, map.
    roundedPanel(p, QRectF(W - 352, 46, 330, H - 160), 8, kPanel, kPanelRim);
    // A 3 x 14 accent bar marks the start of the section title.
    p.fillRect(QRect(W - 224, 70, 3, 14), kAccent);
    text(p, QRectF(W - 216, 66, 190, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("CLIP LIBRARY"),
         uiFont(11, true, 1.6), QColor(0xa9, 0xb4, 0xc1));
    // Clip list 1014 at (W - 342, 96), 304 x (H - 510).
    p.fillRect(QRect(W - 342, 96, 304, H - 510), kWell);
    // Inclusive corners of the clip list: W - 342 + 303 = W - 39 and 96 + (H - 510) - 1 = H - 415.
    sunkenWell(p, W - 342, 96, W - 39, H - 415);
    // Map frame 1016 at (W - 343, H - 401), 307 x 282.
    p.fillRect(QRect(W - 343, H - 401, 307, 282), kWell);
    // Inclusive corners of the map frame: W - 343 + 306 = W - 37 and H - 401 + 281 = H - 120.
    sunkenWell(p, W - 343, H - 401, W - 37, H - 120);

    // Seek channel under the slider 1001 at (36, H - 168); it runs on under
    // the time text and ends in the plain region on the right.
    roundedPanel(p, QRectF(32, H - 171, W - 404, 10), 4, kShadow, QColor(0x22, 0x28, 0x30));
    // Groove between the transport row and the graph row.
    hline(p, 24, W - 362, H - 113, kShadow);
    // A lighter row right under the dark one makes the groove read as cut into the panel.
    hline(p, 24, W - 362, H - 112, QColor(0x25, 0x2c, 0x35));

    // The tray ends at 26 + (W - 360) = W - 334, before the cluster's panel starts at W - 326, so
    // the two never overlap.
    gsensorTray(p, W, H, gsensor);
    telemetryCluster(p, W, H, gps, gsensor);
}

// Full-screen layout: the video well fills the window apart from margins, with a control bar along
// the bottom.
void fullScreenScene(QPainter &p, int W, int H)
{
    p.fillRect(QRect(0, 0, W, H), kBase);
    titleBar(p, W);
    // Video frame 1000 at (36, 58), (W - 70) x (H - 135).
    p.fillRect(QRect(36, 58, W - 70, H - 135), Qt::black);
    // Inclusive corners: 36 + (W - 70) - 1 = W - 35 and 58 + (H - 135) - 1 = H - 78.
    sunkenWell(p, 36, 58, W - 35, H - 78);
    // Control bar: buttons at y = H - 72, slider at (307, H - 54), time text
    // right-aligned at W - 177.
    roundedPanel(p, QRectF(24, H - 74, W - 48, 48), 8, kPanel, kPanelRim);
    // Slider channel from x 299 to W - 301, around the slider at y H - 54.
    roundedPanel(p, QRectF(299, H - 57, W - 600, 14), 4, kShadow, QColor(0x22, 0x28, 0x30));
    // Black box from W - 298 to W - 170. It ends just right of the point W - 177 where the time
    // text is aligned.
    roundedPanel(p, QRectF(W - 298, H - 66, 128, 26), 4, Qt::black, QColor(0x2f, 0x38, 0x44));
    // Dim lettering at the right end of the control bar, past the time box.
    text(p, QRectF(W - 160, H - 66, 130, 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TRIVEX"),
         uiFont(12, true, 3), QColor(0x4c, 0x58, 0x66));
}

using Scene = std::function<void(QPainter &, int, int)>;

// Renders one scene into a fresh RGB32 image prefilled with the base colour. Every call draws the
// whole scene again.
QImage renderScene(const Scene &scene, int W, int H)
{
    QImage img = blank(W, H, kBase);
    QPainter p(&img);
    scene(p, W, H);
    return img;
}

// Builds the 996 x 560 bitmap so that the paint table reproduces the scene at
// every window size: each source region is taken from the scene rendered at
// the window size for which that region is copied one to one.
QImage composeBackground(const Scene &scene)
{
    // The base layer is the scene at 996 x 560. The pastes below overwrite regions with renders at
    // other sizes, and where regions overlap the later paste wins.
    QImage out = renderScene(scene, 996, 560);
    QPainter p(&out);
    // paste(W, H, r) renders the scene at W x H and copies its rectangle r to the same position in
    // out. Each call costs one full render, so with the base the scene is drawn nine times.
    auto paste = [&](int W, int H, const QRect &r) { p.drawImage(r.topLeft(), renderScene(scene, W, H), r); };
    // Rows 40 to 59 from x 36 to 634, taken from a render 2 px wider.
    paste(998, 560, QRect(36, 40, 599, 20));     // strip above the video, stretched
    paste(996, 600, QRect(632, 131, 364, 14));   // right panel, stretched down
    paste(996, 559, QRect(632, 128, 364, 262));  // right panel, bottom-anchored
    paste(996, 560, QRect(632, 40, 364, 88));    // right panel, top-anchored
    // Bottom band x 306 to 611 comes from a 1024-wide render. The bottom-right block pasted next
    // starts at x 584 and overwrites the band's last 28 columns.
    paste(1024, 558, QRect(306, 386, 306, 172)); // bottom band, stretched
    paste(996, 558, QRect(0, 386, 306, 172));    // bottom left
    paste(996, 558, QRect(584, 386, 412, 172));  // bottom right
    // The right panel's bottom-anchored copy reaches three rows into the
    // bottom-right block's source, one row apart from it: those rows show
    // through the panel's copy only.
    paste(996, 559, QRect(632, 386, 364, 3));
    return out;
}

// ---------------------------------------------------------------- symbols
//
// Each symbol is drawn into a square box; `c` is its colour.

void symPlay(QPainter &p, const QRectF &b, const QColor &c)
{
    // Filled triangle from 24% to 90% of the width. The round-joined outline, 6% of the width
    // wide, rounds its corners and enlarges it by half the pen width.
    QPainterPath t;
    t.moveTo(b.left() + b.width() * 0.24, b.top() + b.height() * 0.12);
    t.lineTo(b.left() + b.width() * 0.90, b.center().y());
    t.lineTo(b.left() + b.width() * 0.24, b.bottom() - b.height() * 0.12);
    t.closeSubpath();
    p.setPen(QPen(c, b.width() * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(c);
    p.drawPath(t);
}

void symPause(QPainter &p, const QRectF &b, const QColor &c)
{
    // Two bars, each 24% wide and 78% tall, inset 18% from the left and right edges. In a 20-px
    // box each bar is 4.8 x 15.6.
    const double w = b.width() * 0.24, h = b.height() * 0.78, y = b.top() + b.height() * 0.11;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(b.left() + b.width() * 0.18, y, w, h), w * 0.2, w * 0.2);
    p.drawRoundedRect(QRectF(b.right() - b.width() * 0.18 - w, y, w, h), w * 0.2, w * 0.2);
}

void symStop(QPainter &p, const QRectF &b, const QColor &c)
{
    // A square inset 16% on each side, so 68% of the box, with corners rounded by 8% of the width.
    const QRectF r = b.adjusted(b.width() * 0.16, b.height() * 0.16, -b.width() * 0.16, -b.height() * 0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r, b.width() * 0.08, b.width() * 0.08);
}

void symOpen(QPainter &p, const QRectF &b, const QColor &c) // eject: triangle over a bar
{
    // A triangle from 8% to 58% of the height, then a separate bar from 72% to 88%, leaving a gap
    // between them.
    const double w = b.width(), h = b.height();
    QPainterPath t;
    t.moveTo(b.center().x(), b.top() + h * 0.08);
    t.lineTo(b.right() - w * 0.08, b.top() + h * 0.58);
    t.lineTo(b.left() + w * 0.08, b.top() + h * 0.58);
    t.closeSubpath();
    p.setPen(QPen(c, w * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(c);
    p.drawPath(t);
    // The bar is drawn without a pen, so only the triangle gets the rounding outline.
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(b.left() + w * 0.08, b.top() + h * 0.72, w * 0.84, h * 0.16), 1, 1);
}

// Four L-shaped brackets with arms 28% of the width. Outward brackets have their bends 12% in from
// the box corners, with arms pointing back toward the centre. Otherwise the bends sit 10% from the
// centre, with arms pointing out. sx and sy list the quadrants top-left, top-right, bottom-right,
// bottom-left.
void corners(QPainter &p, const QRectF &b, const QColor &c, bool outward)
{
    const double w = b.width(), arm = w * 0.28;
    // Square caps and mitre joins keep the bracket ends and bends sharp.
    p.setPen(QPen(c, w * 0.11, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const double sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        QPointF k;
        double dx, dy;
        if (outward) { // brackets at the corners, opening inwards
            const double inset = w * 0.12;
            // For a 17-px box the inset is 2.04, so the top-left bend lies 6.46 px left of and
            // above the centre, with arms of 4.76 px.
            k = QPointF(b.center().x() + sx[i] * (w / 2 - inset), b.center().y() + sy[i] * (w / 2 - inset));
            dx = -sx[i];
            dy = -sy[i];
        } else { // brackets round the centre, opening outwards
            const double g = w * 0.10;
            k = QPointF(b.center().x() + sx[i] * g, b.center().y() + sy[i] * g);
            dx = sx[i];
            dy = sy[i];
        }
        QPainterPath l;
        l.moveTo(k + QPointF(dx * arm, 0));
        l.lineTo(k);
        l.lineTo(k + QPointF(0, dy * arm));
        p.drawPath(l);
    }
}

// catalog uses these expanding brackets on the windowed transport row; symNormalScreen serves the
// full-screen row.
void symFullScreen(QPainter &p, const QRectF &b, const QColor &c)
{
    corners(p, b, c, true);
}
void symNormalScreen(QPainter &p, const QRectF &b, const QColor &c)
{
    corners(p, b, c, false);
}

// The camera body is united with the top hump and the lens disc is cut out. A smaller disc is then
// filled back in the middle, leaving a ring of background 10% of the width wide.
void symSnapshot(QPainter &p, const QRectF &b, const QColor &c)
{
    const double w = b.width(), h = b.height();
    QPainterPath body;
    body.addRoundedRect(QRectF(b.left() + w * 0.04, b.top() + h * 0.26, w * 0.92, h * 0.62), w * 0.10,
                        w * 0.10);
    QPainterPath hump;
    hump.addRoundedRect(QRectF(b.left() + w * 0.30, b.top() + h * 0.12, w * 0.40, h * 0.20), w * 0.05,
                        w * 0.05);
    QPainterPath lens;
    lens.addEllipse(QPointF(b.center().x(), b.top() + h * 0.57), w * 0.20, w * 0.20);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(body.united(hump).subtracted(lens));
    p.drawEllipse(QPointF(b.center().x(), b.top() + h * 0.57), w * 0.10, w * 0.10);
}

// A triangle pointing right, from 12% to 66% of the width, and a bar from 72% to 87% standing just
// past its tip.
void symFrameStep(QPainter &p, const QRectF &b, const QColor &c) // triangle and bar
{
    const double w = b.width(), h = b.height();
    QPainterPath t;
    t.moveTo(b.left() + w * 0.12, b.top() + h * 0.14);
    t.lineTo(b.left() + w * 0.66, b.center().y());
    t.lineTo(b.left() + w * 0.12, b.bottom() - h * 0.14);
    t.closeSubpath();
    p.setPen(QPen(c, w * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(c);
    p.drawPath(t);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(b.left() + w * 0.72, b.top() + h * 0.14, w * 0.15, h * 0.72), 1, 1);
}

// Folder outline with a tab: the top edge steps down from 20% to 30% of the height between 38% and
// 48% of the width.
void symFolder(QPainter &p, const QRectF &b, const QColor &c)
{
    const double w = b.width(), h = b.height();
    QPainterPath f;
    f.moveTo(b.left() + w * 0.04, b.top() + h * 0.20);
    f.lineTo(b.left() + w * 0.38, b.top() + h * 0.20);
    f.lineTo(b.left() + w * 0.48, b.top() + h * 0.30);
    f.lineTo(b.right() - w * 0.04, b.top() + h * 0.30);
    f.lineTo(b.right() - w * 0.04, b.bottom() - h * 0.14);
    f.lineTo(b.left() + w * 0.04, b.bottom() - h * 0.14);
    f.closeSubpath();
    p.setPen(QPen(c, w * 0.04, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(c);
    p.drawPath(f);
    // Opening line of the flap.
    p.setPen(QPen(QColor(0, 0, 0, 110), w * 0.06));
    p.drawLine(QPointF(b.left() + w * 0.10, b.top() + h * 0.42),
               QPointF(b.right() - w * 0.10, b.top() + h * 0.42));
}

void symAdd(QPainter &p, const QRectF &b, const QColor &c)
{
    // Plus sign made of two rounded bars, each 16% of the width thick and 80% of the width long.
    // Both sizes use the width, so in a non-square box the vertical bar still has the horizontal
    // bar's length.
    const double w = b.width(), t = w * 0.16;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(b.center().x() - t / 2, b.top() + w * 0.10, t, w * 0.80), t * 0.3, t * 0.3);
    p.drawRoundedRect(QRectF(b.left() + w * 0.10, b.center().y() - t / 2, w * 0.80, t), t * 0.3, t * 0.3);
}

// A lid bar with a handle above it, and a can that tapers from 18% insets at the top to 24% at the
// bottom.
void symDelete(QPainter &p, const QRectF &b, const QColor &c) // waste bin
{
    const double w = b.width(), h = b.height();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(b.left() + w * 0.10, b.top() + h * 0.16, w * 0.80, h * 0.10), 1, 1);
    p.drawRoundedRect(QRectF(b.left() + w * 0.36, b.top() + h * 0.06, w * 0.28, h * 0.12), 1, 1);
    QPainterPath can;
    can.moveTo(b.left() + w * 0.18, b.top() + h * 0.32);
    can.lineTo(b.right() - w * 0.18, b.top() + h * 0.32);
    can.lineTo(b.right() - w * 0.24, b.bottom() - h * 0.06);
    can.lineTo(b.left() + w * 0.24, b.bottom() - h * 0.06);
    can.closeSubpath();
    QPainterPath grooves;
    // Three grooves at 37%, 50% and 63% of the width are subtracted from the can so the background
    // shows through.
    for (double fx : {0.37, 0.5, 0.63})
        grooves.addRoundedRect(QRectF(b.left() + w * fx - w * 0.035, b.top() + h * 0.42, w * 0.07, h * 0.40),
                               1, 1);
    p.drawPath(can.subtracted(grooves));
}

void symClose(QPainter &p, const QRectF &b, const QColor &c)
{
    // A round-capped cross whose ends lie 20% in from each side, with a stroke 14% of the width.
    p.setPen(QPen(c, b.width() * 0.14, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = b.adjusted(b.width() * 0.2, b.height() * 0.2, -b.width() * 0.2, -b.height() * 0.2);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

void symMinimize(QPainter &p, const QRectF &b, const QColor &c)
{
    p.setPen(QPen(c, b.width() * 0.14, Qt::SolidLine, Qt::RoundCap));
    // The line sits at 76% of the height, low in the box.
    const double y = b.bottom() - b.height() * 0.24;
    p.drawLine(QPointF(b.left() + b.width() * 0.2, y), QPointF(b.right() - b.width() * 0.2, y));
}

void symMaximize(QPainter &p, const QRectF &b, const QColor &c)
{
    const double w = b.width();
    p.setPen(QPen(c, w * 0.11, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF r = b.adjusted(w * 0.2, w * 0.2, -w * 0.2, -w * 0.2);
    p.drawRect(r);
    // A filled strip, 12% of the width tall, over the top of the outline thickens that edge like a
    // window's title bar.
    p.fillRect(QRectF(r.left(), r.top(), r.width(), w * 0.12), c);
}

void symRestore(QPainter &p, const QRectF &b, const QColor &c)
{
    // Two overlapping squares, each 46% of the width. The front square is drawn whole; the back
    // one only where it shows.
    const double w = b.width(), s = w * 0.46;
    p.setPen(QPen(c, w * 0.10, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF back(b.left() + w * 0.34, b.top() + w * 0.18, s, s);
    const QRectF front(b.left() + w * 0.18, b.top() + w * 0.36, s, s);
    QPainterPath bp;
    // The back square's path begins on its left edge, level with the front square's top. It runs
    // over its top and down its right side, then stops at the front square's right edge, tracing
    // just the part the front square leaves uncovered.
    bp.moveTo(back.left(), front.top());
    bp.lineTo(back.topLeft());
    bp.lineTo(back.topRight());
    bp.lineTo(back.right(), back.bottom());
    bp.lineTo(front.right(), back.bottom());
    p.drawPath(bp);
    p.drawRect(front);
}

void symCloud(QPainter &p, const QRectF &b, const QColor &c)
{
    const double w = b.width(), h = b.height();
    QPainterPath cl;
    // Winding fill makes overlapping shapes add instead of cancelling. simplified() then merges
    // the three puffs and the base bar into one outline.
    cl.setFillRule(Qt::WindingFill);
    cl.addEllipse(QPointF(b.left() + w * 0.30, b.top() + h * 0.58), w * 0.20, h * 0.20);
    cl.addEllipse(QPointF(b.left() + w * 0.52, b.top() + h * 0.44), w * 0.25, h * 0.27);
    cl.addEllipse(QPointF(b.left() + w * 0.74, b.top() + h * 0.60), w * 0.18, h * 0.18);
    cl.addRoundedRect(QRectF(b.left() + w * 0.12, b.top() + h * 0.56, w * 0.78, h * 0.22), h * 0.11,
                      h * 0.11);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(cl.simplified());
}

void symUpArrow(QPainter &p, const QRectF &b, const QColor &c)
{
    const double w = b.width(), h = b.height();
    QPainterPath a;
    // The arrowhead spans the full width from the top down to half height. The stem below it is
    // 36% of the width wide and reaches the bottom.
    a.moveTo(b.center().x(), b.top());
    a.lineTo(b.right(), b.top() + h * 0.5);
    a.lineTo(b.center().x() + w * 0.18, b.top() + h * 0.5);
    a.lineTo(b.center().x() + w * 0.18, b.bottom());
    a.lineTo(b.center().x() - w * 0.18, b.bottom());
    a.lineTo(b.center().x() - w * 0.18, b.top() + h * 0.5);
    a.lineTo(b.left(), b.top() + h * 0.5);
    a.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(a);
}

void symPin(QPainter &p, const QRectF &b, const QColor &c)
{
    const double w = b.width(), h = b.height();
    QPainterPath pin;
    // The tip is at the bottom centre. The head circle has a radius of 34% of the width and its
    // centre 36% of the height down.
    const QPointF tip(b.center().x(), b.bottom());
    const QPointF head(b.center().x(), b.top() + h * 0.36);
    const double r = w * 0.34;
    pin.moveTo(tip);
    pin.lineTo(head.x() - r * 0.86, head.y() + r * 0.5);
    // The arc starts at 210 degrees, where the line from the tip meets the circle at (-0.86 r,
    // +0.5 r) from the head centre. It sweeps 240 degrees clockwise over the top to 330 degrees,
    // and closing returns to the tip.
    pin.arcTo(QRectF(head.x() - r, head.y() - r, 2 * r, 2 * r), 210, -240);
    pin.closeSubpath();
    QPainterPath hole;
    // The hole's radius is 42% of the head radius; it is cut out so the background shows through.
    hole.addEllipse(head, r * 0.42, r * 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(pin.subtracted(hole));
}

void symGlobe(QPainter &p, const QRectF &b, const QColor &c)
{
    const double w = b.width();
    p.setBrush(Qt::NoBrush);
    // The outer ring, a meridian ellipse 40% as wide, and the equator are stroked at 8% of the
    // width. The two parallels below are thinner, at 5%.
    p.setPen(QPen(c, w * 0.08));
    const QRectF r = b.adjusted(w * 0.1, w * 0.1, -w * 0.1, -w * 0.1);
    p.drawEllipse(r);
    p.drawEllipse(QRectF(r.center().x() - r.width() * 0.2, r.top(), r.width() * 0.4, r.height()));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    p.setPen(QPen(c, w * 0.05));
    p.drawLine(QPointF(r.left() + r.width() * 0.1, r.top() + r.height() * 0.28),
               QPointF(r.right() - r.width() * 0.1, r.top() + r.height() * 0.28));
    p.drawLine(QPointF(r.left() + r.width() * 0.1, r.bottom() - r.height() * 0.28),
               QPointF(r.right() - r.width() * 0.1, r.bottom() - r.height() * 0.28));
}

using Symbol = void (*)(QPainter &, const QRectF &, const QColor &);

// ---------------------------------------------------------------- buttons

enum class Style { Transport, Round, Caption, CaptionClose, List, Map, Upload };

// The button's art over its expected background: antialiased edges are
// blended with the background the button will stand on, and pixels the art
// does not touch get the transparent colour.
QImage keyed(const QImage &art, const QImage &background, QRgb key)
{
    // Composites art over the background converted to RGB32, then gives `key` to every pixel where
    // art's alpha is under 12. art is read as 32-bit pixels over background's size, so it must be
    // that large. Every caller passes a transparentCanvas of exactly the cropped size.
    QImage out = background.convertToFormat(QImage::Format_RGB32);
    {
        // The painter lives in its own scope, so it is finished before the pixels are edited
        // directly below.
        QPainter p(&out);
        p.drawImage(0, 0, art);
    }
    for (int y = 0; y < out.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(art.constScanLine(y));
        QRgb *o = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Alpha 12 is the cut-off. Fringe pixels below it become transparent, while pixels
            // from 12 up keep their blend with the background.
            if (qAlpha(a[x]) < 12)
                o[x] = key;
            else if ((o[x] | 0xff000000) == key)
                o[x] = qRgb(1, 101, 250); // never the key by accident
        }
    }
    return out;
}

// Draws a key (the button's body) with a symbol.
QImage buttonArt(QSize size, Style style, bool hover, Symbol sym, double symbolSize,
                 const QColor &tint = QColor())
{
    // Draws the key body for `style` onto a transparent canvas of `size`, then centres a square
    // symbol of symbolSize on it. hover switches to the glow, lighter gradient and accent rim. A
    // null sym draws the body alone.
    QImage art = transparentCanvas(size.width(), size.height());
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF full(0, 0, size.width(), size.height());
    // A valid tint replaces the default glyph colour and is lightened to 125% on hover. The
    // caption styles below override both.
    QColor glyph = hover ? QColor(0x8b, 0xe0, 0xff) : kText;
    if (tint.isValid())
        glyph = hover ? tint.lighter(125) : tint;

    // body(r, radius) draws an optional glow, a drop shadow, a gradient face with rim, and a top
    // highlight. Callers pass r on half pixels so one-pixel strokes fall on pixel centres.
    auto body = [&](const QRectF &r, double radius) {
        if (hover) { // soft glow just outside the key
            // Three rings 1 to 3 px outside the key, fainter toward the outside: i = 3 gets alpha
            // 22, i = 2 gets 44 and i = 1 gets 66.
            for (int i = 3; i >= 1; --i) {
                QColor g = kAccent;
                g.setAlpha(22 * (4 - i));
                p.setPen(QPen(g, 1.0));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(r.adjusted(-i, -i, i, i), radius + i, radius + i);
            }
        }
        // Drop shadow.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        // The shadow is the same shape moved 1.2 px down, so once the face is drawn only a sliver
        // below it shows.
        p.drawRoundedRect(r.translated(0, 1.2), radius, radius);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, hover ? QColor(0x3a, 0x47, 0x56) : QColor(0x32, 0x3a, 0x46));
        g.setColorAt(0.5, hover ? QColor(0x2a, 0x34, 0x40) : QColor(0x25, 0x2c, 0x35));
        g.setColorAt(1, hover ? QColor(0x1f, 0x27, 0x31) : QColor(0x1a, 0x1f, 0x26));
        p.setBrush(g);
        p.setPen(QPen(hover ? kAccent : QColor(0x44, 0x4e, 0x5c), hover ? 1.3 : 1.0));
        p.drawRoundedRect(r, radius, radius);
        // Highlight along the top edge.
        p.setPen(QPen(QColor(255, 255, 255, hover ? 46 : 30), 1.0));
        // The highlight starts and ends one radius in from the sides, so it does not cross the
        // rounded corners.
        p.drawLine(QPointF(r.left() + radius, r.top() + 1.5), QPointF(r.right() - radius, r.top() + 1.5));
    };

    switch (style) {
    case Style::Transport:
        // The bottom inset is one pixel larger than the top, leaving room for the shadow under the
        // key.
        body(full.adjusted(4.5, 3.5, -4.5, -4.5), 7);
        break;
    case Style::Round:
        body(full.adjusted(3.5, 3.5, -3.5, -3.5), 10);
        break;
    case Style::List:
        body(full.adjusted(3.5, 3.5, -3.5, -4.5), 6);
        break;
    case Style::Upload:
        body(full.adjusted(4.5, 4.5, -4.5, -5.5), 8);
        break;
    case Style::Map:
        // The radius is half the body height: for height 29 the body is 22 tall with radius 11,
        // which gives a pill shape.
        body(full.adjusted(3.5, 3.5, -3.5, -3.5), (size.height() - 7) / 2.0);
        break;
    case Style::Caption:
    case Style::CaptionClose: {
        // Caption keys are flat, with no glow, shadow or highlight. Their own colours replace the
        // glyph colour, including any tint.
        const QRectF r = full.adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(hover ? (style == Style::CaptionClose ? QColor(0xff, 0x7a, 0x70) : kAccent)
                            : QColor(0x3c, 0x45, 0x52),
                      1.0));
        p.setBrush(hover ? (style == Style::CaptionClose ? kRed : QColor(0x34, 0x40, 0x4d))
                         : QColor(0x22, 0x28, 0x31));
        p.drawRoundedRect(r, 4, 4);
        glyph = hover ? (style == Style::CaptionClose ? QColor(Qt::white) : QColor(0x8b, 0xe0, 0xff))
                      : QColor(0xb8, 0xc2, 0xce);
        break;
    }
    }

    if (sym) {
        const double s = symbolSize;
        // Styles whose body is inset one pixel more at the bottom move the symbol up half a pixel,
        // so it stays centred on the body.
        const double yShift =
            (style == Style::Transport || style == Style::List || style == Style::Upload) ? -0.5 : 0;
        const QRectF box(full.center().x() - s / 2, full.center().y() - s / 2 + yShift, s, s);
        // The halo is the symbol in translucent accent, one pixel larger on each side. It is
        // composited from its own canvas before the glyph is drawn over it.
        if (hover && style != Style::Caption && style != Style::CaptionClose) {
            // A faint halo behind the symbol.
            QImage halo = transparentCanvas(size.width(), size.height());
            {
                QPainter hp(&halo);
                hp.setRenderHint(QPainter::Antialiasing);
                QColor hc = kAccent;
                hc.setAlpha(70);
                sym(hp, box.adjusted(-1, -1, 1, 1), hc);
            }
            p.drawImage(QPointF(0, 0), halo);
        }
        sym(p, box, glyph);
    }
    return art;
}

// Copies rectangle r out of a rendered scene. The button functions use it to get the pixels they
// will stand on.
QImage crop(const QImage &scene, const QRect &r)
{
    return scene.copy(r);
}

// The windowed scene with both GPS and G-sensor present (variant 0).
QImage normalSceneAt(int W, int H)
{
    return renderScene([](QPainter &p, int w, int h) { normalScene(p, w, h, 0); }, W, H);
}

QImage fullSceneAt(int W, int H)
{
    return renderScene(fullScreenScene, W, H);
}

// Backgrounds buttons stand on, at the design size 995 x 559.
const QImage &designNormal()
{
    // Rendered on first use and kept for the life of the program. C++ initialises a function-local
    // static exactly once.
    static const QImage img = normalSceneAt(995, 559);
    return img;
}
const QImage &designFull()
{
    static const QImage img = fullSceneAt(995, 559);
    return img;
}

QImage transportButton(int index, bool hover, Symbol sym)
{
    // Keys are 101 px wide, starting at x 34, on the row at y 400 (559 - 159). Slot 2, for
    // example, covers x 236 to 336.
    const QRect r(34 + 101 * index, 559 - 159, 101, 42);
    return keyed(buttonArt(r.size(), Style::Transport, hover, sym, 20), crop(designNormal(), r), kKey);
}

QImage roundButton(int index, bool hover, Symbol sym)
{
    // Full-screen keys are 42 px square, starting at x 34, at y 487. They are cut from the
    // full-screen design background.
    const QRect r(34 + 42 * index, 559 - 72, 42, 42);
    return keyed(buttonArt(r.size(), Style::Round, hover, sym, 17), crop(designFull(), r), kKey);
}

QImage captionButton(int x, bool hover, Symbol sym, bool close)
{
    // The background comes from title-bar rows 1 to 22 at the given x.
    QImage bg = crop(designNormal(), QRect(x, 1, 26, 22));
    return keyed(buttonArt(QSize(26, 22), close ? Style::CaptionClose : Style::Caption, hover, sym, 12), bg,
                 kKey);
}

QImage listButton(int x, bool hover, Symbol sym)
{
    // List keys stand on rows 58 to 95 at the given x.
    QImage bg = crop(designNormal(), QRect(x, 58, 36, 38));
    return keyed(buttonArt(QSize(36, 38), Style::List, hover, sym, 18), bg, kKey);
}

QImage mapButton(const QString &letter, bool lit)
{
    // Built with no symbol, and `lit` is passed as the hover flag, so the lit state uses the hover
    // body. The pin and label are painted on afterwards. The result is keyed against plain base
    // colour, not a scene crop.
    QImage art = buttonArt(QSize(74, 29), Style::Map, lit, nullptr, 0);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = lit ? QColor(0x8b, 0xe0, 0xff) : kTextDim;
        symPin(p, QRectF(12, 7, 13, 16), c);
        text(p, QRectF(28, 0, 40, 29), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("MAP ") + letter,
             uiFont(10, true, 0.6), lit ? kText : kTextDim);
    }
    return keyed(art, blank(74, 29, kBase), kKey);
}

QImage uploadButton(int state) // 0 idle, 1 lit, 2 cancel
{
    // States 1 and 2 both use the hover body; only the glyph colours and the caption tell them
    // apart.
    QImage art = buttonArt(QSize(78, 52), Style::Upload, state != 0, nullptr, 0);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor cloud = state == 2   ? QColor(0xff, 0x9a, 0x90)
                             : state == 1 ? QColor(0x8b, 0xe0, 0xff)
                                          : kText;
        symCloud(p, QRectF(19, 4, 40, 34), cloud);
        // The cancel state draws a dark cross over the cloud. The other states draw a dark
        // up-arrow in the cloud instead.
        if (state == 2) {
            p.setPen(QPen(QColor(0x3a, 0x12, 0x10), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(34, 18), QPointF(44, 28));
            p.drawLine(QPointF(44, 18), QPointF(34, 28));
        } else {
            symUpArrow(p, QRectF(32, 15, 14, 16), QColor(0x1a, 0x1f, 0x26));
        }
        text(p, QRectF(0, 34, 78, 12), Qt::AlignCenter,
             state == 2 ? QStringLiteral("CANCEL") : QStringLiteral("UPLOAD"), uiFont(8, true, 1),
             state == 2   ? QColor(0xff, 0x9a, 0x90)
             : state == 1 ? QColor(0x8b, 0xe0, 0xff)
                          : kTextDim);
    }
    return keyed(art, blank(78, 52, kBase), kKey);
}

// A round plate with a globe, green when online. Offline adds a slash drawn twice: first a 5-px
// shadow, then a 3-px red stroke, so the red line gets a dark outline.
QImage connectionPicture(bool online)
{
    QImage art = transparentCanvas(32, 32);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x44, 0x4e, 0x5c), 1));
        p.setBrush(QColor(0x1a, 0x1f, 0x26));
        p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
        symGlobe(p, QRectF(5, 5, 22, 22), online ? QColor(0x4c, 0xd9, 0x64) : QColor(0x8a, 0x94, 0xa0));
        if (!online) {
            p.setPen(QPen(kShadow, 5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 24), QPointF(24, 8));
            p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 24), QPointF(24, 8));
        }
    }
    return keyed(art, blank(32, 32, kBase), kKey);
}

// Seven-segment digits of the upload percentage (28 x 52).
QImage lcdTile(int digit, bool percent)
{
    // Draws a black plate, then either a percent sign or a seven-segment digit. Unlit segments
    // stay faintly visible in a dark colour.
    QImage art = transparentCanvas(28, 52);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x26, 0x2d, 0x37), 1));
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(1.5, 2.5, 25, 47), 4, 4);
    const QColor on(0x4f, 0xd1, 0xff), off(0x0d, 0x1e, 0x26);
    if (percent) {
        p.setPen(QPen(on, 2.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(9, 17), 3.6, 4.6);
        p.drawEllipse(QPointF(19, 35), 3.6, 4.6);
        p.setPen(QPen(on, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(20, 11), QPointF(8, 41));
    } else {
        // Segments a..g.
        static const unsigned char masks[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
        // A negative digit gives mask 0, so every segment is drawn unlit and the tile shows a
        // blank digit. Any other value indexes the table and must be 0 to 9.
        const unsigned mask = digit < 0 ? 0 : masks[digit];
        // Segment columns are at x 7 and 21, rows at y 9, 26 and 43; th is the stroke width.
        const double l = 7, r = 21, t = 9, m = 26, b = 43, th = 3.4;
        // seg(i, a, z) draws one segment, lit when bit i of the mask is set. As the calls below
        // place them, bit 0 is the top, 1 upper right, 2 lower right, 3 bottom, 4 lower left, 5
        // upper left and 6 the middle.
        auto seg = [&](int i, QPointF a, QPointF z) {
            p.setPen(QPen((mask >> i) & 1 ? on : off, th, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(a, z);
        };
        // The gap shortens each segment at both ends so neighbouring round caps do not touch. The
        // top segment, for example, runs from x 9.2 to 18.8.
        const double g = 2.2; // gap at the joints
        seg(0, {l + g, t}, {r - g, t});
        seg(1, {r, t + g}, {r, m - g});
        seg(2, {r, m + g}, {r, b - g});
        seg(3, {l + g, b}, {r - g, b});
        seg(4, {l, m + g}, {l, b - g});
        seg(5, {l, t + g}, {l, m - g});
        seg(6, {l + g, m}, {r - g, m});
    }
    // Ends painting before keyed reads the art's pixels.
    p.end();
    // The tile is keyed against columns 131 to 158 and rows 0 to 51 of the design scene.
    return keyed(art, crop(designNormal(), QRect(131, 0, 28, 52)), kKey);
}

QImage logo()
{
    // The emblem and two lines of lettering go on a 219 x 36 canvas, keyed against the top-left
    // corner of the design scene.
    QImage art = transparentCanvas(219, 36);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        // Emblem: a chevron in a hexagon.
        QPainterPath hex;
        const QPointF c(20, 18);
        for (int i = 0; i < 6; ++i) {
            // Vertices start at -90 degrees, the top point, and step by 60 degrees. For i = 1 the
            // vertex is (20 + 13 cos(-30°), 18 + 13 sin(-30°)) ≈ (31.3, 11.5).
            const double a = (60.0 * i - 90.0) * kPi / 180.0;
            const QPointF q(c.x() + 13 * std::cos(a), c.y() + 13 * std::sin(a));
            i == 0 ? hex.moveTo(q) : hex.lineTo(q);
        }
        hex.closeSubpath();
        QLinearGradient g(QPointF(8, 5), QPointF(32, 31));
        g.setColorAt(0, QColor(0x5c, 0xd0, 0xff));
        g.setColorAt(1, QColor(0x1a, 0x7e, 0xc0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPath(hex);
        QPainterPath chev;
        // The chevron is an open stroked path pointing down, dark on the light hexagon.
        chev.moveTo(13, 12);
        chev.lineTo(20, 23);
        chev.lineTo(27, 12);
        p.setPen(QPen(QColor(0x0c, 0x18, 0x22), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(chev);
        text(p, QRectF(42, 3, 120, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TRIVEX"),
             uiFont(19, true, 3.2), QColor(0xee, 0xf3, 0xf8));
        text(p, QRectF(43, 22, 170, 11), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("DRIVE RECORDER VIEWER"), uiFont(8, true, 1.9), QColor(0x6f, 0xc9, 0xf0));
    }
    return keyed(art, crop(designNormal(), QRect(0, 0, 219, 36)), kKey);
}

// ---------------------------------------------------------------- others

// The G-sensor graph background, exactly as the graph expects it.
QImage gsensorBackground()
{
    // The graph area spans x 0 to 512. Rows 4 to 68 are labelled 2.0 down to -2.0, so 1.0 is 16 px
    // and 0 is row 36. Vertical rules fall every 128 px, a white frame surrounds the 546 x 73
    // image, and labels fill the column right of x 512.
    QImage img = blank(546, 73, Qt::black);
    QPainter p(&img);
    const QColor white(255, 255, 255), grey(123, 123, 123);
    frame(p, 0, 0, 545, 72, white, white);
    for (int x : {128, 256, 384})
        vline(p, x, 4, 68, grey);
    hline(p, 0, 512, 20, grey);
    hline(p, 0, 512, 52, grey);
    // The ±2 and zero rows are drawn white after the grey grid, so they stay on top where the
    // lines cross.
    for (int y : {4, 36, 68})
        hline(p, 0, 512, y, white);
    vline(p, 512, 4, 68, white);
    const char *labels[5] = {"2.0", "1.0", "0", "-1.0", "-2.0"};
    const int rows[5] = {4, 20, 36, 52, 68};
    const QFont f = uiFont(9, true);
    for (int i = 0; i < 5; ++i) {
        // Keeps each 12-px label box inside rows 1 to 71. Row 4 gives -2 and is clamped to 1; row
        // 68 gives 62 and is clamped to 59; the other labels stay centred on their rows.
        const int top = std::clamp(rows[i] - 6, 1, 71 - 12);
        text(p, QRectF(515, top, 29, 12), Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(labels[i]),
             f, white);
    }
    return img;
}

// The map frame's picture: a stylised night map with a route.
QImage mapFramePicture()
{
    // Same 307 x 282 size as the map frame well in normalScene. Every element of the picture is
    // drawn here.
    QImage img = blank(307, 282, QColor(0x10, 0x15, 0x1b));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Blocks.
    for (int by = -10; by < 282; by += 46)
        for (int bx = -20; bx < 307; bx += 58) {
            // Integer division truncates toward zero, so by = -10 and by = 36 both give row index
            // 0 and no offset. From by = 82 on, rows alternate offsets 18, 0, 18, 0, 18.
            const int ox = ((by / 46) % 2) * 18;
            p.fillRect(QRectF(bx + ox + 6, by + 6, 46, 34), QColor(0x17, 0x1e, 0x26));
        }
    // A river and a park.
    QPainterPath river;
    river.moveTo(-10, 220);
    river.cubicTo(80, 180, 150, 260, 320, 200);
    p.setPen(QPen(QColor(0x13, 0x2c, 0x3f), 16, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(river);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x15, 0x2a, 0x1f));
    p.drawRoundedRect(QRectF(196, 40, 70, 48), 6, 6);
    // Roads.
    p.setPen(QPen(QColor(0x2a, 0x33, 0x3e), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 120), QPointF(307, 96));
    p.drawLine(QPointF(120, 0), QPointF(150, 282));
    p.setPen(QPen(QColor(0x22, 0x2a, 0x33), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 40), QPointF(307, 60));
    p.drawLine(QPointF(240, 0), QPointF(230, 282));
    p.drawLine(QPointF(40, 0), QPointF(60, 282));
    // The route and a marker.
    QPainterPath route;
    route.moveTo(30, 250);
    route.lineTo(60, 170);
    route.lineTo(136, 160);
    route.lineTo(140, 108);
    route.lineTo(226, 96);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x38, 0xbd, 0xf8, 200), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(route);
    // The pin box 215 to 237 by 64 to 94 puts the head centre at (226, 74.8), with a hole of
    // radius about 3.1. The white dot at (226, 75) with radius 3.2 fills that hole.
    symPin(p, QRectF(215, 64, 22, 30), kRed);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(226, 75), 3.2, 3.2);
    // Caption plate.
    p.setBrush(QColor(0, 0, 0, 160));
    // A translucent plate under the caption keeps it readable over the roads and the route.
    p.drawRoundedRect(QRectF(86, 124, 135, 34), 6, 6);
    text(p, QRectF(86, 124, 135, 34), Qt::AlignCenter, QStringLiteral("ROUTE MAP"), uiFont(13, true, 2.5),
         QColor(0xc9, 0xd2, 0xdc));
    return img;
}

// The account dialog's background (486 x 240) with its labels and edit wells.
QImage accountBackground()
{
    // A panel-coloured 486 x 240 image: gradient header, emblem and title, labelled edit wells, a
    // remember box and a divider. dialogButton and failurePicture crop it to key their art
    // against.
    QImage img = blank(486, 240, kPanel);
    QPainter p(&img);
    QLinearGradient head(QPointF(0, 0), QPointF(0, 52));
    head.setColorAt(0, QColor(0x2c, 0x34, 0x40));
    head.setColorAt(1, QColor(0x1a, 0x1f, 0x27));
    // The header gradient covers rows 0 to 51 and is closed by an accent line at row 52 and a
    // shadow at row 53.
    p.fillRect(QRect(0, 0, 486, 52), head);
    hline(p, 0, 485, 52, kAccentDim);
    hline(p, 0, 485, 53, kShadow);
    p.setRenderHint(QPainter::Antialiasing);
    // Emblem: the skin's own upload cloud, in the accent colour.
    p.setPen(Qt::NoPen);
    p.setBrush(kAccentDim);
    // A 40 x 28 accent badge holds the cloud in text colour and the up-arrow in the badge colour,
    // so the arrow appears cut out of the cloud.
    p.drawRoundedRect(QRectF(20, 12, 40, 28), 8, 8);
    symCloud(p, QRectF(24, 14, 32, 24), kText);
    symUpArrow(p, QRectF(33, 20, 14, 16), kAccentDim);
    text(p, QRectF(72, 8, 300, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VIDEO SHARING"),
         uiFont(16, true, 2.2), kText);
    text(p, QRectF(73, 29, 300, 14), Qt::AlignLeft | Qt::AlignVCenter,
         QStringLiteral("Sign in to upload your clips"), uiFont(10), kTextDim);
    const QFont lf = uiFont(11, true, 1.2);
    // Labels are right-aligned to end at x 148, clear of the wells at x 158.
    text(p, QRectF(20, 69, 128, 23), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("ID"), lf, kText);
    text(p, QRectF(20, 113, 128, 23), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("PASSWORD"), lf,
         kText);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int y : {69, 113}) {
        p.fillRect(QRect(158, y, 294, 23), Qt::white);
        // Each well is 294 x 23, with inclusive corners 158 + 293 = 451 and y + 22.
        sunkenWell(p, 158, y, 158 + 293, y + 22);
    }
    // Remember box at (20, 202), 15 x 15, and its label.
    sunkenWell(p, 20, 202, 34, 216);
    // The label starts at x 42, past the box's two-pixel well ring, which ends at x 36.
    text(p, QRectF(42, 199, 200, 21), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Remember me"),
         uiFont(11), kTextDim);
    // A divider from x 16 to 469 above the button images, which are cut at y 164.
    hline(p, 16, 469, 152, QColor(0x25, 0x2c, 0x35));
    hline(p, 16, 469, 153, kShadow);
    return img;
}

// A 96 x 54 image holding an 85 x 38 key. primary uses a blue gradient with dark text, and hover
// adds the glow and a light rim. `where` must be 96 x 54, since the art is keyed against that
// crop. The whole dialog background is rendered again on each call.
QImage dialogButton(const QString &label, bool primary, bool hover, const QRect &where)
{
    QImage art = transparentCanvas(96, 54);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(5.5, 7.5, 85, 38);
        if (hover) {
            for (int i = 3; i >= 1; --i) {
                QColor g = kAccent;
                g.setAlpha(22 * (4 - i));
                p.setPen(QPen(g, 1.0));
                p.setBrush(Qt::NoBrush);
                // The same three-ring glow as buttonArt, with alpha 22, 44 and 66 from the outside
                // in.
                p.drawRoundedRect(r.adjusted(-i, -i, i, i), 8 + i, 8 + i);
            }
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawRoundedRect(r.translated(0, 1.5), 8, 8);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        if (primary) {
            g.setColorAt(0, hover ? QColor(0x6c, 0xd6, 0xff) : QColor(0x3f, 0xb6, 0xec));
            g.setColorAt(1, hover ? QColor(0x1f, 0x8f, 0xcf) : QColor(0x18, 0x74, 0xab));
        } else {
            g.setColorAt(0, hover ? QColor(0x3a, 0x47, 0x56) : QColor(0x32, 0x3a, 0x46));
            g.setColorAt(1, hover ? QColor(0x1f, 0x27, 0x31) : QColor(0x1a, 0x1f, 0x26));
        }
        p.setBrush(g);
        p.setPen(QPen(hover ? QColor(0xbf, 0xec, 0xff) : QColor(0x44, 0x4e, 0x5c), 1));
        p.drawRoundedRect(r, 8, 8);
        text(p, r, Qt::AlignCenter, label, uiFont(13, true, 2),
             primary ? QColor(0x06, 0x1a, 0x26) : (hover ? QColor(0x8b, 0xe0, 0xff) : kText));
    }
    return keyed(art, accountBackground().copy(where), kKey);
}

QImage failurePicture()
{
    QImage art = transparentCanvas(104, 27);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xff, 0x8a, 0x80), 1));
        p.setBrush(QColor(0x5a, 0x17, 0x14));
        p.drawRoundedRect(QRectF(0.5, 0.5, 103, 26), 6, 6);
        p.setPen(QPen(QColor(0xff, 0x8a, 0x80), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QPointF(14, 13.5), 6.5, 6.5);
        p.drawLine(QPointF(14, 10), QPointF(14, 14));
        p.drawPoint(QPointF(14, 17));
        text(p, QRectF(24, 0, 78, 27), Qt::AlignCenter, QStringLiteral("LOGIN FAILED"), uiFont(9, true, 0.8),
             QColor(0xff, 0xd0, 0xcc));
    }
    // Keyed with kFailKey instead of kKey, over the dialog region at (42, 164).
    return keyed(art, accountBackground().copy(42, 164, 104, 27), kFailKey);
}

// A 256 x 256 icon on a transparent canvas. It is not keyed, so pixels outside the rounded square
// keep zero alpha.
QImage windowIcon()
{
    QImage img = transparentCanvas(256, 256);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(QPointF(0, 0), QPointF(0, 256));
    g.setColorAt(0, QColor(0x2c, 0x34, 0x40));
    g.setColorAt(1, QColor(0x0e, 0x12, 0x17));
    p.setPen(QPen(QColor(0x44, 0x4e, 0x5c), 4));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    // A gauge with a needle.
    const QPointF c(128, 150);
    p.setPen(QPen(kAccent, 16, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // drawArc angles are in sixteenths of a degree. This arc runs from 0 (the right side)
    // counter-clockwise through 180 * 16, giving the upper half circle.
    p.drawArc(QRectF(c.x() - 84, c.y() - 84, 168, 168), 0 * 16, 180 * 16);
    p.setPen(QPen(QColor(0xe6, 0xed, 0xf3), 6, Qt::SolidLine, Qt::RoundCap));
    // Seven ticks from radius 56 to 66, one every 30 on the same 0 to 180 scale as at() in the
    // speedometer.
    for (int s = 0; s <= 180; s += 30) {
        const double th = (s - 90.0) * kPi / 180.0;
        p.drawLine(QPointF(c.x() + std::sin(th) * 56, c.y() - std::cos(th) * 56),
                   QPointF(c.x() + std::sin(th) * 66, c.y() - std::cos(th) * 66));
    }
    p.setPen(QPen(QColor(255, 70, 70), 10, Qt::SolidLine, Qt::RoundCap));
    // The needle points up and to the right at 45 degrees, where at() would place 135 on the
    // speedometer scale.
    p.drawLine(c, QPointF(c.x() + 52, c.y() - 52));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe6, 0xed, 0xf3));
    p.drawEllipse(c, 14, 14);
    // Recording dot.
    p.setBrush(kRed);
    p.drawEllipse(QPointF(200, 200), 16, 16);
    return img;
}

// Wraps a drawing function into an Entry of type "BITMAP", with the number as its decimal name and
// format "BMP". The function runs only when the entry's user calls it.
Entry bmp(int number, std::function<QImage()> draw)
{
    return Entry{QStringLiteral("BITMAP"), QString::number(number), std::move(draw), QStringLiteral("BMP")};
}

} // namespace

// Rebuilds a Wn x Hn window from the composed background. Each region from skinRegions copies its
// source rectangle of bg into its destination, scaled with smooth filtering when the sizes differ.
// Pixels no region covers stay black.
QImage paintWindow(const QImage &bg, int Wn, int Hn)
{
    QImage out(Wn, Hn, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The table depends on bg.width() as well as the window size.
    for (const trivex::SkinRegion &r : trivex::skinRegions(Wn, Hn, bg.width()))
        p.drawImage(r.dst, bg, r.src);
    return out;
}

std::vector<Entry> catalog()
{
    std::vector<Entry> e;
    // scene(variant) returns a function that composes that variant's background only when it is
    // called. The variant is captured by value in both lambdas.
    auto scene = [](int variant) {
        return [variant] {
            return composeBackground([variant](QPainter &p, int W, int H) { normalScene(p, W, H, variant); });
        };
    };
    // Four windowed backgrounds, for variants 0 to 3, followed by the full-screen one.
    e.push_back(bmp(233, scene(0)));
    e.push_back(bmp(268, scene(1)));
    e.push_back(bmp(276, scene(2)));
    e.push_back(bmp(289, scene(3)));
    e.push_back(bmp(219, [] { return composeBackground(fullScreenScene); }));

    // Playback buttons, normal mode: mouse-over image first, then normal.
    struct Pair
    {
        // Resource numbers of the hover and normal images, then the key slot and the symbol.
        int over, normal, slot;
        Symbol sym;
    };
    // Play and pause share slot 2, so both images sit in the same place.
    const Pair transport[] = {
        {235, 234, 0, symOpen},      {239, 238, 1, symStop},       {237, 236, 2, symPlay},
        {247, 246, 2, symPause},     {241, 240, 3, symFullScreen}, {243, 242, 4, symSnapshot},
        {245, 244, 5, symFrameStep},
    };
    for (const Pair &t : transport) {
        // The hover image comes first, then the normal one. t is captured by value, so each
        // function keeps its own row.
        e.push_back(bmp(t.over, [t] { return transportButton(t.slot, true, t.sym); }));
        e.push_back(bmp(t.normal, [t] { return transportButton(t.slot, false, t.sym); }));
    }
    // Full-screen playback buttons; the pause button has one image.
    const Pair round[] = {
        {255, 254, 0, symOpen},         {257, 256, 1, symStop},     {259, 258, 2, symPlay},
        {249, 248, 3, symNormalScreen}, {253, 252, 4, symSnapshot}, {251, 250, 5, symFrameStep},
    };
    for (const Pair &t : round) {
        e.push_back(bmp(t.over, [t] { return roundButton(t.slot, true, t.sym); }));
        e.push_back(bmp(t.normal, [t] { return roundButton(t.slot, false, t.sym); }));
    }
    // The single full-screen pause image uses the hover state of slot 2.
    e.push_back(bmp(260, [] { return roundButton(2, true, symPause); }));

    // Caption buttons (26 x 22) over the title bar at x = W - 95, W - 69, W - 43.
    e.push_back(bmp(224, [] { return captionButton(995 - 95, true, symMinimize, false); }));
    e.push_back(bmp(223, [] { return captionButton(995 - 95, false, symMinimize, false); }));
    e.push_back(bmp(270, [] { return captionButton(995 - 69, true, symMaximize, false); }));
    e.push_back(bmp(269, [] { return captionButton(995 - 69, false, symMaximize, false); }));
    // The restore images occupy the same x, W - 69, as the maximize images.
    e.push_back(bmp(272, [] { return captionButton(995 - 69, true, symRestore, false); }));
    e.push_back(bmp(271, [] { return captionButton(995 - 69, false, symRestore, false); }));
    e.push_back(bmp(222, [] { return captionButton(995 - 43, true, symClose, true); }));
    e.push_back(bmp(221, [] { return captionButton(995 - 43, false, symClose, true); }));

    // List buttons (36 x 38): add files, delete, add a folder.
    e.push_back(bmp(226, [] { return listButton(995 - 341, true, symAdd); }));
    // List keys are 36 px apart: at the design width 995 they sit at x 654, 690 and 726.
    e.push_back(bmp(225, [] { return listButton(995 - 341, false, symAdd); }));
    e.push_back(bmp(228, [] { return listButton(995 - 305, true, symDelete); }));
    e.push_back(bmp(227, [] { return listButton(995 - 305, false, symDelete); }));
    e.push_back(bmp(230, [] { return listButton(995 - 269, true, symFolder); }));
    e.push_back(bmp(229, [] { return listButton(995 - 269, false, symFolder); }));

    // Map provider buttons (74 x 29): lit / dim.
    e.push_back(bmp(200, [] { return mapButton(QStringLiteral("1"), true); }));
    e.push_back(bmp(199, [] { return mapButton(QStringLiteral("1"), false); }));
    e.push_back(bmp(202, [] { return mapButton(QStringLiteral("2"), true); }));
    e.push_back(bmp(201, [] { return mapButton(QStringLiteral("2"), false); }));

    e.push_back(bmp(220, logo));

    // Upload (78 x 52), connection pictures, percentage display (28 x 52).
    e.push_back(bmp(161, [] { return uploadButton(0); }));
    e.push_back(bmp(162, [] { return uploadButton(1); }));
    e.push_back(bmp(172, [] { return uploadButton(2); }));
    e.push_back(bmp(174, [] { return connectionPicture(true); }));
    e.push_back(bmp(175, [] { return connectionPicture(false); }));
    // Resource number for each digit, indexed by the digit itself.
    const int digits[10] = {183, 185, 187, 186, 188, 189, 190, 191, 192, 193};
    for (int d = 0; d < 10; ++d)
        e.push_back(bmp(digits[d], [d] { return lcdTile(d, false); }));
    // The percent tile ignores its digit argument. The tile after it passes -1, giving an
    // all-unlit digit.
    e.push_back(bmp(195, [] { return lcdTile(0, true); }));
    e.push_back(bmp(203, [] { return lcdTile(-1, false); }));

    // Account dialog.
    e.push_back(bmp(163, accountBackground));
    e.push_back(
        bmp(166, [] { return dialogButton(QStringLiteral("LOGIN"), true, false, QRect(266, 164, 96, 54)); }));
    e.push_back(
        bmp(167, [] { return dialogButton(QStringLiteral("LOGIN"), true, true, QRect(266, 164, 96, 54)); }));
    e.push_back(
        bmp(164, [] { return dialogButton(QStringLiteral("EXIT"), false, false, QRect(362, 164, 96, 54)); }));
    e.push_back(
        bmp(165, [] { return dialogButton(QStringLiteral("EXIT"), false, true, QRect(362, 164, 96, 54)); }));
    e.push_back(bmp(173, failurePicture));

    e.push_back(bmp(281, mapFramePicture));
    // Named by a string identifier instead of a number, with type "BMP".
    e.push_back(Entry{QStringLiteral("BMP"), QStringLiteral("IDR_BMP_GSENSOR_YP"), gsensorBackground,
                      QStringLiteral("BMP")});
    // The icon is the only entry in PNG format.
    e.push_back(Entry{QStringLiteral("ICON"), QStringLiteral("263"), windowIcon, QStringLiteral("PNG")});
    return e;
}

} // namespace skinart
