// Drawing of every skin image: backgrounds, buttons, symbols, the upload
// display, the account dialog, the map frame picture, the G-sensor graph
// background and the window icon. Pure QPainter vector drawing.
#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace skinart {

inline constexpr QRgb kKey = 0xff0164fa;     // RGB(1, 100, 250)
inline constexpr QRgb kFailKey = 0xff00ff00; // RGB(0, 255, 0)

struct Entry
{
    QString type; // "BITMAP", "BMP" or "ICON"
    QString name; // number or resource name
    std::function<QImage()> draw;
    QString format; // "BMP" or "PNG"
};

// Every image the program loads, in a stable order.
std::vector<Entry> catalog();

// The paint table of the main window: the background bitmap's regions
// copied (and stretched) onto a window of Wn x Hn.
QImage paintWindow(const QImage &background, int Wn, int Hn);

} // namespace skinart
