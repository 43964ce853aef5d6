/*
 * Holds a face name and a cell height and keeps a QFont built from them: setFont() stores both and
 * rebuilds the font through makeFont(), which first maps the face through a fixed table and then
 * searches for the largest pixel size whose line height fits the cell.
 */
#include "widgets/COptmizeFont.h"

#include <QFontMetrics>

#include <algorithm>

namespace trivex {

COptmizeFont::COptmizeFont()
{
    setFont(QStringLiteral("MS Sans Serif"), 10);
}

void COptmizeFont::setFont(const QString &faceName, int height)
{
    m_faceName = faceName;
    m_height = height;
    m_font = makeFont(faceName, height);
}

QString COptmizeFont::mapFace(const QString &faceName)
{
    static const struct
    {
        const char *face;
        const char *family;
    } map[] = {
        {"Times New Roman", "Liberation Serif"},
        {"Times", "Liberation Serif"},
        {"Arial", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},
        {"Microsoft Sans Serif", "Liberation Sans"},
        {"Tahoma", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},
        {"Fixedsys", "Liberation Mono"},
    };
    for (const auto &m : map)
        if (faceName.compare(QLatin1String(m.face), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(m.family);
    return faceName;
}

QFont COptmizeFont::makeFont(const QString &faceName, int height)
{
    QFont f(mapFace(faceName));
    f.setWeight(QFont::Normal);
    f.setStyleStrategy(QFont::PreferDefault);
    // The height is the whole cell (ascent + descent), as the dialogs give it.
    const int cell = std::max(1, height);
    // Searches downward from the cell height: if pixel size 10 had a line height of 12 and size 8
    // had 10, a cell of 10 would get 8. The search stops at 1 even when nothing fits.
    int px = cell;
    for (; px > 1; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).height() <= cell)
            break;
    }
    f.setPixelSize(px);
    return f;
}

} // namespace trivex
