/*
 * A bitmap button keeps an over image and an optional normal image, each with its key colour keyed
 * out, and paints the over image while the mouse is over an enabled button, else the normal one,
 * falling back to the over image. Mouse move, enter, leave and disable events drive one flag
 * through setMouseOver, which repaints only on change. In transparent mode the owner hands in its
 * own rendered pixels through setParentBackground; moving or resizing drops them until the owner
 * supplies new ones.
 */
#include "widgets/CButtonST.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace trivex {

CButtonST::CButtonST(QWidget *parent, int controlId) : QAbstractButton(parent), m_controlId(controlId)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

bool CButtonST::setBitmaps(int overNumber, QRgb overKey, int normalNumber, QRgb normalKey)
{
    const QImage over = skin::bitmap(overNumber);
    // A missing over bitmap leaves the button unchanged and returns false; a missing normal bitmap
    // is allowed.
    if (over.isNull())
        return false;
    const QImage normal = normalNumber != 0 ? skin::bitmap(normalNumber) : QImage();
    setImages(over, overKey, normal, normalKey);
    m_overNumber = overNumber;
    // setImages zeroed both numbers, so they are set again here, 0 when the normal bitmap was not
    // found.
    m_normalNumber = normal.isNull() ? 0 : normalNumber;
    return true;
}

void CButtonST::setImages(const QImage &over, QRgb overKey, const QImage &normal, QRgb normalKey)
{
    m_over = skin::keyedOut(over, overKey);
    m_normal = skin::keyedOut(normal, normalKey);
    m_overNumber = 0;
    m_normalNumber = 0;
    update();
}

void CButtonST::drawBorder(bool border, bool repaint)
{
    m_border = border;
    if (repaint)
        update();
}

void CButtonST::setTooltipText(const QString &text, bool activate)
{
    m_tooltip = text;
    // The text is kept even when not activated.
    setToolTip(activate ? text : QString());
}

void CButtonST::drawTransparent(bool repaint)
{
    m_transparent = true;
    m_background = QImage();
    if (repaint)
        update();
}

void CButtonST::setParentBackground(const QImage &parentBuffer)
{
    const QRect r = geometry();
    // geometry() is in parent coordinates; a button reaching past the buffer gets no background at
    // all.
    QImage background = parentBuffer.rect().contains(r) ? parentBuffer.copy(r) : QImage();
    // Owners hand the background over on every repaint of their own; asking
    // for another paint when nothing changed would repaint them forever.
    if (m_transparent && background == m_background)
        return;
    m_transparent = true;
    m_background = std::move(background);
    update();
}

QImage CButtonST::currentImage() const
{
    // A disabled button shows its normal picture even under the mouse.
    if (m_mouseOver && isEnabled())
        return m_over;
    return m_normal.isNull() ? m_over : m_normal;
}

QSize CButtonST::sizeHint() const
{
    const QImage img = m_normal.isNull() ? m_over : m_normal;
    return img.isNull() ? QSize(16, 16) : img.size();
}

void CButtonST::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool pressed = isDown() || isChecked();

    // Background: the owner's pixels under the button, or nothing at all
    // (the parent's own painting shows through), or the plain button face.
    if (m_transparent) {
        // A background of the wrong size, taken before a resize, is not drawn.
        if (!m_background.isNull() && m_background.size() == size())
            p.drawImage(0, 0, m_background);
    } else {
        p.fillRect(rect(), palette().button());
    }

    if (m_border) {
        const QColor light = palette().light().color(), dark = palette().dark().color();
        // Swapping the edge colours makes a pressed or checked button look sunk.
        const QColor tl = pressed ? dark : light, br = pressed ? light : dark;
        p.setPen(tl);
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, 0, 0, height() - 1);
        p.setPen(br);
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    }

    const QImage img = currentImage();
    if (!img.isNull()) {
        // Centred: a 20-pixel-wide image in a 16-pixel-wide button starts at x = -2 and is clipped
        // on both sides.
        QPoint at((width() - img.width()) / 2, (height() - img.height()) / 2);
        if (pressed)
            at += QPoint(1, 1);
        p.drawImage(at, img);
    }

    if (hasFocus() && !m_flat) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}

void CButtonST::setMouseOver(bool over)
{
    if (m_mouseOver == over)
        return;
    m_mouseOver = over;
    update();
}

void CButtonST::mouseMoveEvent(QMouseEvent *event)
{
    // With mouse tracking on, moves arrive without a button held; the check ignores moves outside
    // while a button is held and the mouse is grabbed.
    if (isEnabled() && rect().contains(event->position().toPoint()))
        setMouseOver(true);
    QAbstractButton::mouseMoveEvent(event);
}

void CButtonST::enterEvent(QEnterEvent *event)
{
    if (isEnabled())
        setMouseOver(true);
    QAbstractButton::enterEvent(event);
}

void CButtonST::leaveEvent(QEvent *event)
{
    setMouseOver(false);
    QAbstractButton::leaveEvent(event);
}

void CButtonST::changeEvent(QEvent *event)
{
    // Clearing the flag on disable keeps a re-enabled button from coming back highlighted.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        setMouseOver(false);
    QAbstractButton::changeEvent(event);
}

// A background taken from the owner belongs to the old place; until the
// owner gives a new one the parent's painting shows through.
void CButtonST::moveEvent(QMoveEvent *event)
{
    m_background = QImage();
    QAbstractButton::moveEvent(event);
}

void CButtonST::resizeEvent(QResizeEvent *event)
{
    m_background = QImage();
    QAbstractButton::resizeEvent(event);
}

} // namespace trivex
