/*
 * Builds the path ":/trivex/TYPE/NAME" for a skin resource and loads it as a QImage, registering
 * the compiled-in resources once before the first load. bitmap, pixmap, gsensorBackground and
 * windowIcon each pass a fixed type to namedImage. namedImage returns a null image when the path
 * is missing or fails to decode, and otherwise a 32-bit copy, ARGB32 if the file has alpha and
 * RGB32 if not. keyedOut works on any image.
 */
#include "widgets/SkinImages.h"

#include <QFile>

// Registers the skin resources compiled into this library (see
// tools/skin/SkinResources.cmake); referencing them here also makes the
// linker keep them.
static void registerSkinResources()
{
    Q_INIT_RESOURCE(trivex_skin);
}

namespace trivex::skin {
namespace {

void ensureRegistered()
{
    // A function-local static is initialised only once, even if first calls run at the same time,
    // so registration happens a single time; the comma expression gives it a value to hold.
    static const bool registered = (registerSkinResources(), true);
    (void)registered;
}

} // namespace

QString bitmapPath(int number)
{
    return resourcePath(QStringLiteral("BITMAP"), QString::number(number));
}

QString resourcePath(const QString &type, const QString &name)
{
    return QStringLiteral(":/trivex/%1/%2").arg(type, name);
}

QImage namedImage(const QString &type, const QString &name)
{
    ensureRegistered();
    const QString path = resourcePath(type, name);
    if (!QFile::exists(path))
        return QImage();
    QImage img(path);
    if (img.isNull())
        return img;
    return img.hasAlphaChannel() ? img.convertToFormat(QImage::Format_ARGB32)
                                 : img.convertToFormat(QImage::Format_RGB32);
}

QImage bitmap(int number)
{
    return namedImage(QStringLiteral("BITMAP"), QString::number(number));
}

QPixmap pixmap(int number)
{
    const QImage img = bitmap(number);
    return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

QImage gsensorBackground()
{
    return namedImage(QStringLiteral("BMP"), QStringLiteral("IDR_BMP_GSENSOR_YP"));
}

QIcon windowIcon()
{
    const QImage img = namedImage(QStringLiteral("ICON"), QStringLiteral("263"));
    return img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img));
}

QImage keyedOut(const QImage &image, QRgb key)
{
    if (image.isNull())
        return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off on both sides, so matching uses colour alone; with key 0xff0164fa, a
    // pixel 0x800164fa also matches and becomes 0.
    const QRgb k = key & 0x00ffffff;
    for (int y = 0; y < out.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0x00ffffff) == k)
                line[x] = 0;
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace trivex::skin
