// skin-gen: draws every skin image of the viewer into a folder, with the Qt
// resource list that embeds them by number.
//
//   skin-gen <output folder> [--preview <folder>]
//
// --preview also writes contact sheets and the main window's background as
// the painter composes it at several window sizes, for looking at the skin.
#include "SkinArt.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

// Builds the file name from type, name and format, for example type BITMAP, name 233 and format
// PNG give "BITMAP_233.png"; any format other than PNG gets ".bmp". Both the written file and its
// resource entry use this name, so they always agree.
QString fileName(const skinart::Entry &e)
{
    return e.type + QLatin1Char('_') + e.name + (e.format == QLatin1String("PNG") ? ".png" : ".bmp");
}

// Returns false if the file cannot be opened, the image cannot be encoded or the commit fails;
// QSaveFile only replaces the target on commit, so a failed save leaves no partial file.
bool writeImage(const QImage &img, const QString &path, const QString &format)
{
    // Bitmaps are stored as 24-bit, like the originals the painter expects.
    const QImage out = format == QLatin1String("BMP") ? img.convertToFormat(QImage::Format_RGB888) : img;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !out.save(&f, format.toLatin1().constData()))
        return false;
    return f.commit();
}

// The main window as the viewer will show it: background, buttons at their
// layout positions, the graph background, the map picture and the needle.
QImage mockWindow(const std::map<QString, QImage> &byName, int bg, int W, int H, bool full, int speed)
{
    // Converts a bitmap to ARGB32 and clears every pixel whose RGB equals the key colour, ignoring
    // alpha, so keyed areas show the background underneath; at() throws if the number is not in
    // the catalog.
    auto img = [&](int n) {
        QImage i = byName.at(QString::number(n)).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < i.height(); ++y)
            for (int x = 0; x < i.width(); ++x)
                if ((i.pixel(x, y) & 0xffffff) == (skinart::kKey & 0xffffff))
                    i.setPixel(x, y, 0);
        return i;
    };
    // The background is stretched to W x H first; everything after is drawn over it in order, so
    // later images cover earlier ones.
    QImage w = skinart::paintWindow(byName.at(QString::number(bg)), W, H);
    QPainter p(&w);
    p.drawImage(0, 0, img(220));
    // These three images are anchored to the right edge, 26 pixels apart, so they follow the
    // window width.
    p.drawImage(W - 95, 1, img(223));
    p.drawImage(W - 69, 1, img(270));
    p.drawImage(W - 43, 1, img(221));
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Liberation Serif"));
    f.setPixelSize(11);
    p.setFont(f);
    // The normal layout draws the full control set; the full layout draws only a bottom row of
    // buttons and a shorter bar.
    if (!full) {
        p.drawText(34, 52, QStringLiteral("VERSION : 1.0.2.00    "));
        const int xs[6] = {34, 135, 236, 337, 438, 539};
        const int bm[6] = {234, 238, 237, 240, 242, 244};
        for (int i = 0; i < 6; ++i)
            p.drawImage(xs[i], H - 159, img(bm[i]));
        p.drawImage(W - 341, 58, img(225));
        p.drawImage(W - 305, 58, img(227));
        p.drawImage(W - 269, 58, img(230));
        p.drawImage(36, H - 104, byName.at(QStringLiteral("IDR_BMP_GSENSOR_YP")));
        p.drawImage(W - 343, H - 401, byName.at(QStringLiteral("281")));
        // The bar is W - 484 wide with its first third drawn green; at W = 995 that is 511 pixels,
        // 170 green and 341 grey.
        p.fillRect(QRect(36, H - 168, (W - 484) / 3, 4), QColor(181, 242, 0));
        p.fillRect(QRect(36 + (W - 484) / 3, H - 168, W - 484 - (W - 484) / 3, 4), QColor(92, 101, 126));
        p.fillRect(QRect(W - 342, 96, 304, H - 510), Qt::white);
        p.setPen(Qt::black);
        p.drawText(W - 338, 110, QStringLiteral("FILE0001.MOV  2024/05/01 08:00"));
        p.setPen(Qt::white);
        p.fillRect(QRect(W - 357 - 112, H - 160 - 14, 112, 14), Qt::black);
        p.drawText(W - 357 - 112, H - 163, QStringLiteral(" 00:01:02 / 00:03:00 "));
        const char *ro[6] = {"35.679", "139.767", "12.3 M", "0.012", "-0.980", "0.105"};
        const int ry[6] = {H - 106, H - 94, H - 81, H - 68, H - 56, H - 45};
        for (int i = 0; i < 6; ++i) {
            p.fillRect(QRect(W - 277, ry[i], 44, 13), Qt::black);
            // The last three readouts get red, green and blue text; the rest stay white.
            p.setPen(i == 3   ? QColor(255, 70, 70)
                     : i == 4 ? QColor(70, 255, 70)
                     : i == 5 ? QColor(70, 70, 255)
                              : Qt::white);
            p.drawText(W - 277, ry[i] + 10, QString::fromLatin1(ro[i]));
        }
        p.setPen(Qt::white);
        p.drawText(W - 65, H - 90, QStringLiteral(" %1").arg(speed));
        // Maps speed to an angle 90 degrees back, so speed 0 gives -90 degrees and the 58-pixel
        // needle points left, 90 points straight up and 180 points right.
        const double th = (speed - 90) * 3.14159265 / 180.0;
        const int px = W - 139, py = H - 33;
        p.setPen(QPen(QColor(255, 70, 70), 3));
        p.drawLine(px, py, px + int(std::sin(th) * 58), py - int(std::cos(th) * 58));
    } else {
        const int bm[6] = {254, 256, 258, 248, 252, 250};
        for (int i = 0; i < 6; ++i)
            p.drawImage(34 + 42 * i, H - 72, img(bm[i]));
        // At W = 1366 this bar is (1366 - 613) / 2 = 376 pixels wide.
        p.fillRect(QRect(307, H - 54, (W - 613) / 2, 8), QColor(181, 242, 0));
        p.drawText(W - 177 - 112, H - 49, QStringLiteral(" 00:01:02 / 00:03:00 "));
    }
    return w;
}

void writePreview(const std::vector<skinart::Entry> &entries, const std::vector<QImage> &images,
                  const QString &dir)
{
    QDir().mkpath(dir);
    // Contact sheet of everything but the backgrounds, on a mid grey so the
    // transparent colour stands out.
    const int sheetW = 1100;
    QImage sheet(sheetW, 900, QImage::Format_RGB32);
    sheet.fill(QColor(0x15, 0x19, 0x1f));
    QPainter p(&sheet);
    int x = 10, y = 10, rowH = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QImage &img = images[i];
        // Skips images 486 or more pixels wide, treating them as backgrounds, except the one named
        // "163".
        if (img.width() >= 486 && entries[i].name != QLatin1String("163"))
            continue;
        // Wraps to a new row when the next image plus margin passes 1100; the 24-pixel row gap
        // leaves room for the label drawn 14 pixels below each image.
        if (x + img.width() + 10 > sheetW) {
            x = 10;
            y += rowH + 24;
            rowH = 0;
        }
        // Images wider than 300 are drawn as they are; narrower ones are converted to RGB32 first,
        // dropping their alpha.
        p.drawImage(x, y, img.width() > 300 ? img : img.convertToFormat(QImage::Format_RGB32));
        p.setPen(Qt::white);
        p.drawText(x, y + img.height() + 14, entries[i].name);
        x += img.width() + 12;
        rowH = std::max(rowH, img.height());
    }
    p.end();
    // Crops the sheet to the rows actually used plus room for the last labels.
    sheet.copy(0, 0, sheetW, y + rowH + 30).save(dir + "/sheet.png");

    // Indexes images by name for mockWindow; if two entries shared a name, the later one would
    // win.
    std::map<QString, QImage> byName;
    for (size_t i = 0; i < entries.size(); ++i)
        byName[entries[i].name] = images[i];
    // Three mocks use the normal layout on backgrounds 233 and 276 at different sizes and needle
    // speeds; the last uses the full layout on 219.
    mockWindow(byName, 233, 995, 559, false, 72).save(dir + "/mock_233_995x559.png");
    mockWindow(byName, 233, 1366, 768, false, 130).save(dir + "/mock_233_1366x768.png");
    mockWindow(byName, 276, 995, 559, false, 0).save(dir + "/mock_276_995x559.png");
    mockWindow(byName, 219, 1366, 768, true, 0).save(dir + "/mock_219_1366x768.png");
    for (size_t i = 0; i < entries.size(); ++i) {
        const QString &n = entries[i].name;
        // Only these five backgrounds are rendered through paintWindow, each at four window sizes.
        if (n != "233" && n != "268" && n != "276" && n != "289" && n != "219")
            continue;
        for (QSize s : {QSize(995, 559), QSize(1366, 768), QSize(1920, 1080), QSize(3840, 2160)}) {
            skinart::paintWindow(images[i], s.width(), s.height())
                .save(QStringLiteral("%1/window_%2_%3x%4.png").arg(dir, n).arg(s.width()).arg(s.height()));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A QGuiApplication must exist before QPainter draws text with fonts.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: skin-gen <output folder> [--preview <folder>]\n");
        return 2;
    }
    const QString out = args[1];
    QString preview;
    // Requiring pi > 0 keeps the program name from matching; a trailing --preview with no folder
    // is ignored.
    const int pi = args.indexOf(QStringLiteral("--preview"));
    if (pi > 0 && pi + 1 < args.size())
        preview = args[pi + 1];
    // Exit code 2 means bad usage and 1 means a folder or file could not be created.
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "skin-gen: cannot create %s\n", qPrintable(out));
        return 1;
    }

    const std::vector<skinart::Entry> entries = skinart::catalog();
    std::vector<QImage> images;
    images.reserve(entries.size());
    QString qrc;
    QTextStream qs(&qrc);
    // Each image is listed under the /trivex prefix with the alias TYPE/NAME, so it is reached as
    // :/trivex/BITMAP/233.
    qs << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/trivex\">\n";
    for (const skinart::Entry &e : entries) {
        QImage img = e.draw();
        // Stops at the first failure; images already written stay, and no skin.qrc is written.
        if (img.isNull() || !writeImage(img, out + QLatin1Char('/') + fileName(e), e.format)) {
            std::fprintf(stderr, "skin-gen: cannot write %s %s\n", qPrintable(e.type), qPrintable(e.name));
            return 1;
        }
        qs << "  <file alias=\"" << e.type << '/' << e.name << "\">" << fileName(e) << "</file>\n";
        // Images are kept in catalog order, parallel to entries, which writePreview relies on by
        // index.
        images.push_back(std::move(img));
    }
    qs << "</qresource>\n</RCC>\n";
    // Flushes the stream so qrc holds the whole list before it is written.
    qs.flush();

    QSaveFile list(out + QStringLiteral("/skin.qrc"));
    if (!list.open(QIODevice::WriteOnly) || list.write(qrc.toUtf8()) < 0 || !list.commit()) {
        std::fprintf(stderr, "skin-gen: cannot write skin.qrc\n");
        return 1;
    }
    // The preview is only drawn once the images and skin.qrc have been written.
    if (!preview.isEmpty())
        writePreview(entries, images, preview);
    return 0;
}
