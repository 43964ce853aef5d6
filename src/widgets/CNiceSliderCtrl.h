// The seek slider: jumps to the clicked point, follows the mouse while the
// button is held, paints itself as five bands filled up to the position, and
// notifies its owner the way a trackbar does (posted, not sent).
#pragma once

#include <QAbstractSlider>

#include "platform/Messages.h"

namespace trivex {

class CNiceSliderCtrl : public QAbstractSlider
{
    Q_OBJECT
public:
    // Scroll notification codes carried by hScroll().
    static constexpr int SB_THUMBPOSITION = 4; // once at release after a change
    static constexpr int SB_THUMBTRACK = 5;    // while the position follows the mouse

    // The trackbar's scroll message; wParam = code | position << 16,
    // lParam = the slider's control number.
    static constexpr platform::UINT WM_HSCROLL = 0x0114;

    explicit CNiceSliderCtrl(QWidget *parent = nullptr, int controlId = 1001);

    // Also posts every notification as WM_HSCROLL to this window (0: none).
    void setNotifyWindow(platform::HWND hwnd) { m_notifyWindow = hwnd; }

    int controlId() const { return m_controlId; }

    // The value that fills the bar completely; 0 draws no fill.
    void setFillMaximum(int fillMaximum);
    int fillMaximum() const { return m_fillMaximum; }

    // Horizontal extent that maps to the range, in widget coordinates
    // (the whole width; the whole height when vertical).
    QRect channelRect() const;
    // Position for a point in widget coordinates (nearest position).
    int positionFromPoint(const QPoint &point) const;

    bool isDragging() const { return m_dragging; }

signals:
    // The trackbar's WM_HSCROLL to the parent: code SB_THUMBTRACK or
    // SB_THUMBPOSITION and the position. Always delivered through the event
    // loop (queued), never from inside the mouse handler.
    void hScroll(int code, int position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool trackTo(const QPoint &point); // sets the position; true on a change
    void post(int code, int position);

    int m_controlId;
    platform::HWND m_notifyWindow = 0;
    int m_fillMaximum = 0;
    bool m_dragging = false;
    bool m_moved = false;
};

} // namespace trivex
