// A font holder: a face name and a height in the units the dialogs use
// (the cell height in pixels), turned into a QFont. Face names of the
// original platform map to metric-compatible free fonts.
#pragma once

#include <QFont>
#include <QString>

namespace trivex {

class COptmizeFont
{
public:
    COptmizeFont(); // "MS Sans Serif", height 10

    // Replaces the font with one of the given face and cell height.
    void setFont(const QString &faceName, int height);
    const QFont &font() const { return m_font; }
    QString faceName() const { return m_faceName; }
    int height() const { return m_height; }

    // The installed family that stands in for a face name ("Times New
    // Roman" -> "Liberation Serif", ...); unknown names are returned as they are.
    static QString mapFace(const QString &faceName);
    // A font of the face whose line height (ascent + descent) is at most
    // `height` pixels, as large as possible; normal weight.
    static QFont makeFont(const QString &faceName, int height);

private:
    QString m_faceName;
    int m_height = 10;
    QFont m_font;
};

} // namespace trivex
