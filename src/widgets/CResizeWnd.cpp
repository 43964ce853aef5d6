/*
 * Lets a frameless window be resized from its edges. After create(), an application-wide event
 * filter watches mouse events on any widget whose top-level window is the owner and sets an
 * override cursor over the 10 px corners and 5 px edges. A left press there starts a drag, which
 * consumes the owner's mouse events until release and resizes the owner on each move through
 * dragRect(). While the owner counts as maximized, no grip is offered. The destructor drops any
 * override cursor and removes the filter.
 */
#include "widgets/CResizeWnd.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>

namespace trivex {
namespace {

// Left, top, right, bottom with exclusive right and bottom.
QRect ltrb(int l, int t, int r, int b)
{
    return QRect(l, t, r - l, b - t);
}

bool inside(const QRect &r, const QPoint &p)
{
    return r.contains(p);
}

Qt::CursorShape shapeFor(int index)
{
    switch (index) {
    case CResizeWnd::CursorHand:
        return Qt::PointingHandCursor;
    case CResizeWnd::CursorNo:
        return Qt::ForbiddenCursor;
    case CResizeWnd::CursorNwSe:
        return Qt::SizeFDiagCursor;
    case CResizeWnd::CursorNeSw:
        return Qt::SizeBDiagCursor;
    case CResizeWnd::CursorWe:
        return Qt::SizeHorCursor;
    case CResizeWnd::CursorNs:
        return Qt::SizeVerCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

// Does nothing until create() gives it an owner.
CResizeWnd::CResizeWnd(QObject *parent) : QObject(parent) {}

CResizeWnd::~CResizeWnd()
{
    setCursorIndex(CursorArrow);
    if (qApp)
        qApp->removeEventFilter(this);
}

bool CResizeWnd::create(QWidget *owner)
{
    if (!owner)
        return false;
    // The filter is installed only on the first create(); a later call just changes the owner.
    if (!m_owner && qApp)
        qApp->installEventFilter(this);
    m_owner = owner;
    m_dragging = false;
    return true;
}

void CResizeWnd::setMinSize(int width, int height)
{
    m_min = QSize(width, height);
}

void CResizeWnd::setMaximizedProbe(std::function<bool()> probe)
{
    m_maximizedProbe = std::move(probe);
}

std::array<QRect, 8> CResizeWnd::parts(const QSize &s)
{
    const int W = s.width(), H = s.height();
    // gripAt() returns the first rectangle that contains the point, so the corners, listed first,
    // win where they overlap the edges. For example, in a 200×100 window the point (195,95) lies
    // in the bottom-right corner and both the right and bottom edges, and it yields 0.
    return {
        ltrb(W - 10, H - 10, W, H), // bottom-right corner
        ltrb(0, H - 10, 10, H),     // bottom-left corner
        ltrb(0, 0, 10, 10),         // top-left corner
        ltrb(W - 10, 0, W, 10),     // top-right corner
        ltrb(W - 5, 0, W, H),       // right edge
        ltrb(0, H - 5, W, H),       // bottom edge
        ltrb(0, 0, 5, H),           // left edge
        ltrb(0, 0, W, 5),           // top edge
    };
}

int CResizeWnd::gripAt(const QPoint &p, const QSize &s)
{
    const auto r = parts(s);
    for (int i = 0; i < 8; ++i)
        if (inside(r[i], p))
            return i;
    return -1;
}

// Maps a point to a cursor index: opposite corners share a diagonal cursor, and opposite edges
// share a straight one.
int CResizeWnd::hitTest(const QPoint &p, const QSize &s)
{
    const auto r = parts(s);
    if (inside(r[TopLeft], p) || inside(r[BottomRight], p))
        return CursorNwSe;
    if (inside(r[BottomLeft], p) || inside(r[TopRight], p))
        return CursorNeSw;
    if (inside(r[Top], p) || inside(r[Bottom], p))
        return CursorNs;
    if (inside(r[Left], p) || inside(r[Right], p))
        return CursorWe;
    return CursorArrow;
}

QRect CResizeWnd::dragRect(QRect rect, int grip, const QPoint &pt, const QSize &minimum)
{
    int l = rect.x(), t = rect.y(), r = rect.x() + rect.width(), b = rect.y() + rect.height();
    // Only the edges that the grip owns move, to the global pointer position.
    switch (grip) {
    case BottomRight:
        r = pt.x();
        b = pt.y();
        break;
    case BottomLeft:
        l = pt.x();
        b = pt.y();
        break;
    case TopLeft:
        l = pt.x();
        t = pt.y();
        break;
    case TopRight:
        r = pt.x();
        t = pt.y();
        break;
    case Right:
        r = pt.x();
        break;
    case Bottom:
        b = pt.y();
        break;
    case Left:
        l = pt.x();
        break;
    case Top:
        t = pt.y();
        break;
    default:
        return rect;
    }
    // The moving edge is pushed back to honour the minimum. For example, with l = 100, r = 400, a
    // Left grip dragged to x 350 and a minimum width of 100, l becomes 400 − 100 = 300.
    if (r - l < minimum.width()) {
        if (grip == BottomRight || grip == TopRight || grip == Right)
            r = l + minimum.width();
        else
            l = r - minimum.width();
    }
    if (b - t < minimum.height()) {
        if (grip == BottomRight || grip == BottomLeft || grip == Bottom)
            b = t + minimum.height();
        else
            t = b - minimum.height();
    }
    // Never a window without pixels, even with no minimum set.
    if (r <= l)
        r = l + 1;
    if (b <= t)
        b = t + 1;
    return ltrb(l, t, r, b);
}

bool CResizeWnd::ownerMaximized() const
{
    // A probe, when set, replaces the owner's own isMaximized().
    if (m_maximizedProbe)
        return m_maximizedProbe();
    return m_owner && m_owner->isMaximized();
}

void CResizeWnd::setCursorIndex(int index)
{
    // Going back to the arrow pops the single override this object pushed, if any, so the
    // application's cursor stack stays balanced.
    if (index == CursorArrow) {
        if (m_overrideActive)
            QApplication::restoreOverrideCursor();
        m_overrideActive = false;
        m_cursorIndex = index;
        return;
    }
    // The same cursor again skips the change on every mouse move.
    if (m_overrideActive && index == m_cursorIndex)
        return;
    if (m_overrideActive)
        QApplication::changeOverrideCursor(QCursor(shapeFor(index)));
    else
        QApplication::setOverrideCursor(QCursor(shapeFor(index)));
    m_overrideActive = true;
    m_cursorIndex = index;
}

bool CResizeWnd::belongsToOwner(QObject *watched) const
{
    // The widget-type check comes before the static cast below.
    if (!m_owner || !watched->isWidgetType())
        return false;
    return static_cast<QWidget *>(watched)->window() == m_owner;
}

bool CResizeWnd::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Leaving the owner resets the cursor, except during a drag, when the pointer may run ahead of
    // the edge.
    if (type == QEvent::Leave && m_owner && watched == m_owner && !m_dragging) {
        setCursorIndex(CursorArrow);
        return false;
    }
    // Other event types pass untouched.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    if (!belongsToOwner(watched))
        return false;

    auto *me = static_cast<QMouseEvent *>(event);
    const QPoint global = me->globalPosition().toPoint();
    const QPoint local = m_owner->mapFromGlobal(global);
    const QSize size = m_owner->size();

    // During a drag every mouse event on the owner's widgets is consumed, so child widgets never
    // see it.
    if (m_dragging) {
        if (type == QEvent::MouseMove) {
            // The global position is used because a top-level window's geometry is in screen
            // coordinates.
            const QRect r = dragRect(m_owner->geometry(), m_grip, global, m_min);
            if (r != m_owner->geometry()) {
                m_owner->setGeometry(r);
                emit ownerResized(r);
            }
        } else if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
            m_dragging = false;
            m_grip = -1;
            // After the release the cursor is recomputed for wherever the pointer now rests.
            setCursorIndex(hitTest(m_owner->mapFromGlobal(global), m_owner->size()));
            m_owner->activateWindow();
        }
        return true;
    }

    if (ownerMaximized()) {
        setCursorIndex(CursorArrow);
        return false;
    }
    const int grip = gripAt(local, size);
    if (type == QEvent::MouseMove) {
        // Moves are never consumed, so child widgets still get hover events under the frame.
        setCursorIndex(grip >= 0 ? hitTest(local, size) : CursorArrow);
        return false;
    }
    if (grip < 0)
        return false;
    // A press or double-click on the frame belongs to the frame.
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
        me->button() == Qt::LeftButton) {
        setCursorIndex(hitTest(local, size));
        m_dragging = true;
        m_grip = grip;
    }
    // Every press, double-click or release on the frame is consumed, left button or not, so it
    // does not reach children.
    return true;
}

} // namespace trivex
