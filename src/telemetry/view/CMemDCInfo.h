// A back buffer for one paint: drawing goes into an off-screen image in the
// target's coordinates, and the destructor copies the clip rectangle to the
// target in one piece, so a repaint never shows half-drawn states.
//
// Use inside a paintEvent:
//     CMemDCInfo dc(this, event->rect());
//     QPainter &p = dc.painter();
//     ... draw with p ...
//   (the copy happens when dc goes out of scope)
// A printer target is drawn on directly.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

class QPaintDevice;

class CMemDCInfo
{
public:
    // `clip` is in the target's coordinates; an empty clip means the whole
    // target. A null target gives a painter on a scratch image that is
    // dropped at the end.
    CMemDCInfo(QPaintDevice *target, const QRect &clip = QRect());
    ~CMemDCInfo();
    CMemDCInfo(const CMemDCInfo &) = delete;
    CMemDCInfo &operator=(const CMemDCInfo &) = delete;

    QPainter &painter() { return m_painter; }
    // True when drawing goes to the back buffer (not to a printer directly).
    bool isMemory() const { return m_memory; }
    const QRect &clipRect() const { return m_clip; }

private:
    QPaintDevice *m_target = nullptr;
    QImage m_buffer;
    QPainter m_painter;
    QRect m_clip;
    bool m_memory = false;
};
