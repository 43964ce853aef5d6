// A push button drawn from two skin bitmaps (normal and mouse-over) with a
// transparent colour, no frame, over the parent's background, with an
// optional tooltip.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QRgb>
#include <QString>

#include "widgets/SkinImages.h"

namespace trivex {

class CButtonST : public QAbstractButton
{
    Q_OBJECT
public:
    // `controlId` is the control's number in its window (1005 for play, ...),
    // kept for the owner's command routing; clicked() carries the click.
    explicit CButtonST(QWidget *parent = nullptr, int controlId = 0);

    int controlId() const { return m_controlId; }

    // Loads the two bitmaps from the skin by number: the mouse-over image
    // first, then the normal image (0: the first image serves for both
    // states). Returns false (and keeps the old pair) when the mouse-over
    // bitmap does not exist; a missing normal bitmap falls back to the first.
    // Redraws at once.
    bool setBitmaps(int overNumber, QRgb overKey = skin::kTransparentColor, int normalNumber = 0,
                    QRgb normalKey = skin::kTransparentColor);
    // The same with images instead of numbers (a null normal image: the
    // first serves for both states).
    void setImages(const QImage &over, QRgb overKey, const QImage &normal = QImage(),
                   QRgb normalKey = skin::kTransparentColor);
    int overBitmap() const { return m_overNumber; }
    int normalBitmap() const { return m_normalNumber; }

    // Whether a 3D border is drawn; the program always turns it off.
    void drawBorder(bool border = true, bool repaint = true);
    // Creates the tooltip on first use, sets its text and activates it (an
    // inactive tooltip keeps its text but does not show).
    void setTooltipText(const QString &text, bool activate = true);
    QString tooltipText() const { return m_tooltip; }
    // Draw over the parent's background; a background given earlier is
    // dropped and taken again at the next paint.
    void drawTransparent(bool repaint = false);
    bool isTransparent() const { return m_transparent; }
    // Gives the button its background from the owner's back buffer: the
    // pixels of `buffer` under the button's geometry (buffer in the parent's
    // coordinates). Without one a transparent button shows whatever the
    // parent paints beneath it.
    void setParentBackground(const QImage &parentBuffer);
    // Flat buttons draw no focus rectangle (the default).
    void setFlat(bool flat) { m_flat = flat; }

    bool isMouseOver() const { return m_mouseOver; }
    // The image currently drawn: the mouse-over one while the mouse is over
    // the enabled button, else the normal one (both with the key left out).
    QImage currentImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setMouseOver(bool over);

    int m_controlId;
    int m_overNumber = 0;
    int m_normalNumber = 0;
    QImage m_over;   // keyed out, premultiplied alpha
    QImage m_normal; // keyed out; null: m_over serves for both
    QImage m_background;
    QString m_tooltip;
    bool m_border = false;
    bool m_transparent = false;
    bool m_flat = true;
    bool m_mouseOver = false;
};

} // namespace trivex
