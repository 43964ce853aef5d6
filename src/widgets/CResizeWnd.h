// The sizing frame of the borderless main window.
//
// On X11 there is no portable way to lay an input-only window over another
// one's outline without a compositor (an override-redirect band would be
// drawn opaque), and without a window manager QWindow::startSystemResize()
// does nothing. So the frame is not a window of its own: it watches the
// mouse events of every widget of the owner's window (an application event
// filter), and a press within 5 pixels of the owner's edge (10 at the
// corners) resizes the owner itself, never below the minimum size. Presses
// anywhere else pass through untouched. Nothing is ever drawn.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <array>
#include <functional>

namespace trivex {

class CResizeWnd : public QObject
{
    Q_OBJECT
public:
    // Frame parts, in the order a press looks for its grip.
    enum Part : int {
        BottomRight = 0,
        BottomLeft,
        TopLeft,
        TopRight,
        Right,
        Bottom,
        Left,
        Top,
    };
    // Cursor indexes of the hit test.
    enum CursorIndex : int {
        CursorArrow = 0,
        CursorHand = 1,
        CursorNo = 2,
        CursorNwSe = 3,
        CursorNeSw = 4,
        CursorWe = 5,
        CursorNs = 6,
    };

    explicit CResizeWnd(QObject *parent = nullptr);
    ~CResizeWnd() override;

    // Attaches the frame to `owner` (a top-level window); false when owner
    // is null. Attaching again moves the frame to the new owner.
    bool create(QWidget *owner);
    QWidget *owner() const { return m_owner; }

    void setMinSize(int width, int height);
    QSize minSize() const { return m_min; }

    // How the frame learns that the owner is maximised (default:
    // owner->isMaximized()). A maximised owner shows no sizing cursors and
    // cannot be resized through the frame.
    void setMaximizedProbe(std::function<bool()> probe);

    // The eight frame parts for an owner of this size, in owner coordinates.
    static std::array<QRect, 8> parts(const QSize &ownerSize);
    // First part (in index order) containing the point, or -1.
    static int gripAt(const QPoint &ownerPoint, const QSize &ownerSize);
    // Cursor index for a point: corners before edges, 0 outside the frame.
    static int hitTest(const QPoint &ownerPoint, const QSize &ownerSize);
    // The owner's new outer rectangle when `grip` is dragged to `globalPos`
    // from the rectangle `rect`, kept at least `minimum` large.
    static QRect dragRect(QRect rect, int grip, const QPoint &globalPos, const QSize &minimum);

    bool isDragging() const { return m_dragging; }

signals:
    // The owner was resized through the frame (after each move step).
    void ownerResized(const QRect &geometry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool ownerMaximized() const;
    void setCursorIndex(int index);
    bool belongsToOwner(QObject *watched) const;

    QPointer<QWidget> m_owner;
    QSize m_min{0, 0};
    std::function<bool()> m_maximizedProbe;
    bool m_dragging = false;
    int m_grip = -1;
    int m_cursorIndex = CursorArrow;
    bool m_overrideActive = false;
};

} // namespace trivex
