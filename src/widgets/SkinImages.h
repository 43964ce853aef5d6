// Loading the skin images that are built into the program by number.
//
// The images are made at build time by tools/skin (skin-gen) and compiled
// into trivex_controls as Qt resources under ":/trivex/<TYPE>/<name>":
//   ":/trivex/BITMAP/<number>"            every button and background bitmap
//   ":/trivex/ICON/263"                    the window icon (PNG, 256 x 256)
//   ":/trivex/BMP/IDR_BMP_GSENSOR_YP"      the G-sensor graph background
// Always go through these functions: they make sure the resources are linked
// and registered.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRgb>
#include <QString>

namespace trivex::skin {

// Colour of the pixels of a button bitmap that are not drawn.
inline constexpr QRgb kTransparentColor = 0xff0164fa; // RGB(1, 100, 250)
// Transparent colour of the account dialog's failure picture (bitmap 173).
inline constexpr QRgb kFailureTransparentColor = 0xff00ff00; // RGB(0, 255, 0)

// Resource path of a bitmap number, e.g. ":/trivex/BITMAP/233".
QString bitmapPath(int number);
// Resource path of a named resource of a type, e.g. ("BMP", "IDR_BMP_GSENSOR_YP").
QString resourcePath(const QString &type, const QString &name);

// The bitmap of that number as a 32-bit RGB image; a null image when the
// skin has no such bitmap.
QImage bitmap(int number);
QPixmap pixmap(int number);
// A named resource as an image (null when missing).
QImage namedImage(const QString &type, const QString &name);
// The G-sensor graph background "IDR_BMP_GSENSOR_YP" (546 x 73).
QImage gsensorBackground();
// The window icon, resource 263.
QIcon windowIcon();

// The image with every pixel of colour `key` made fully transparent (the
// way a bitmap button draws its image over the background).
QImage keyedOut(const QImage &image, QRgb key);

} // namespace trivex::skin
