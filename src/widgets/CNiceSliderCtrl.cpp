/*
 * Implements the seek slider. Press, move and release each map the pointer to a value through
 * positionFromPoint(), and trackTo() sets that value only when it changes. Each change posts
 * SB_THUMBTRACK, and a release that follows any change in the same drag posts one
 * SB_THUMBPOSITION. post() sends every notification to the notify window, if one is set, and also
 * emits it as a queued hScroll signal. m_dragging and m_moved carry state from press to release.
 */
#include "widgets/CNiceSliderCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace trivex {

CNiceSliderCtrl::CNiceSliderCtrl(QWidget *parent, int controlId)
    : QAbstractSlider(parent), m_controlId(controlId)
{
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::ClickFocus);
    // paintEvent fills every pixel with the bands, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CNiceSliderCtrl::setFillMaximum(int fillMaximum)
{
    m_fillMaximum = fillMaximum;
    update();
}

QRect CNiceSliderCtrl::channelRect() const
{
    return rect();
}

int CNiceSliderCtrl::positionFromPoint(const QPoint &point) const
{
    const QRect ch = channelRect();
    const bool vertical = orientation() == Qt::Vertical;
    const double coord = vertical ? point.y() : point.x();
    const double lo = vertical ? ch.top() : ch.left();
    const double extent = vertical ? ch.height() : ch.width();
    if (extent <= 0)
        return value();
    const double x = (coord - lo) / extent;
    // Worked example: range 0–1000, width 200, click at x 50 gives 0.25 and then pos 250.5, which
    // becomes 250; adding 0.5 makes the truncation round to the nearest value.
    const double pos = minimum() + double(maximum() - minimum()) * x + 0.5;
    // Clamp before the conversion: a drag far outside would overflow int.
    if (pos <= minimum())
        return minimum();
    if (pos >= double(maximum()) + 1.0)
        return maximum();
    return std::clamp(static_cast<int>(pos), minimum(), maximum());
}

bool CNiceSliderCtrl::trackTo(const QPoint &point)
{
    const int pos = positionFromPoint(point);
    // An unchanged position triggers neither a repaint nor a notification.
    if (pos == value())
        return false;
    setValue(pos);
    update();
    return true;
}

void CNiceSliderCtrl::post(int code, int position)
{
    if (m_notifyWindow != 0) {
        // The code goes in the low 16 bits and the position in the high 16; only the position's
        // low 16 bits fit, while hScroll carries it whole.
        const platform::WPARAM wParam =
            (platform::WPARAM(code) & 0xffff) | ((platform::WPARAM(position) & 0xffff) << 16);
        platform::PostMessage(m_notifyWindow, WM_HSCROLL, wParam, m_controlId);
    }
    // The signal is emitted later from the event loop, so a receiver never runs inside the mouse
    // handler. Using this as the context object drops the call if the slider is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, code, position] { emit hScroll(code, position); }, Qt::QueuedConnection);
}

void CNiceSliderCtrl::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are ignored so they reach the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = true;
    // A press that lands on the current value changes nothing and leaves m_moved false.
    m_moved = false;
    setFocus(Qt::MouseFocusReason);
    if (trackTo(event->position().toPoint())) {
        m_moved = true;
        post(SB_THUMBTRACK, value());
    }
    event->accept();
}

void CNiceSliderCtrl::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    if (trackTo(event->position().toPoint())) {
        m_moved = true;
        post(SB_THUMBTRACK, value());
    }
    event->accept();
}

void CNiceSliderCtrl::mouseReleaseEvent(QMouseEvent *event)
{
    // A release without a matching left press is passed on.
    if (!m_dragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = false;
    if (trackTo(event->position().toPoint())) {
        m_moved = true;
        post(SB_THUMBTRACK, value());
    }
    // A click on the current value posts no SB_THUMBPOSITION at all.
    if (m_moved) {
        post(SB_THUMBPOSITION, value());
        m_moved = false;
    }
    event->accept();
}

// The wheel and the keys would move the position without telling the owner
// to seek; leave them to the parent.
void CNiceSliderCtrl::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}

void CNiceSliderCtrl::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

void CNiceSliderCtrl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width(), h = height();
    for (int i = 0; i < 5; ++i) {
        // The factor runs from 0.6 to 1.4, so band 0 is (55,60,75) and band 4 is (128,141,176);
        // the integer band edges spread the remainder, so h = 12 gives edges 0, 2, 4, 7, 9, 12.
        const double a = 0.6 + 0.2 * i;
        const QColor c(int(a * 92), int(a * 101), int(a * 126));
        const int y0 = i * h / 5, y1 = (i + 1) * h / 5;
        p.fillRect(QRect(0, y0, w, y1 - y0), c);
    }
    // A zero maximum also keeps the division below from dividing by zero.
    if (m_fillMaximum == 0)
        return;
    // Worked example: value 30 with a maximum of 120 in a 200 px bar fills 50 px.
    const int filled = static_cast<int>(float(value()) / float(m_fillMaximum) * float(w));
    if (filled <= 0)
        return;
    // The fill is lighter in its top and bottom quarters and darker between them.
    const int q = h / 4;
    p.fillRect(QRect(0, 0, filled, q), QColor(181, 242, 0));
    p.fillRect(QRect(0, q, filled, h - 2 * q), QColor(173, 231, 0));
    p.fillRect(QRect(0, h - q, filled, q), QColor(181, 242, 0));
}

} // namespace trivex
