/*
 * Paints through one QPainter that the destructor closes. On a printer it draws straight to the
 * device. Otherwise it draws into a black image the size of the clip, shifted so that callers use
 * target coordinates, and the destructor copies that image onto the target at the clip's corner.
 */
#include "telemetry/view/CMemDCInfo.h"

#include "platform/Trace.h"

#include <QPaintDevice>

CMemDCInfo::CMemDCInfo(QPaintDevice *target, const QRect &clip) : m_target(target)
{
    if (target && target->devType() == QInternal::Printer) {
        m_clip = clip.isEmpty() ? QRect(0, 0, target->width(), target->height()) : clip;
        m_painter.begin(target);
        return;
    }
    if (target)
        m_clip = clip.isEmpty() ? QRect(0, 0, target->width(), target->height()) : clip;
    else
        m_clip = clip.isEmpty() ? QRect(0, 0, 1, 1) : clip;
    const qreal dpr = target ? target->devicePixelRatioF() : 1.0;
    // The image is scaled by the device pixel ratio, so a 100x50 clip at ratio 2 gets a 200x100
    // image that still paints as 100x50.
    m_buffer = QImage(m_clip.size() * dpr, QImage::Format_RGB32);
    m_buffer.setDevicePixelRatio(dpr);
    m_buffer.fill(Qt::black);
    m_memory = true;
    m_painter.begin(&m_buffer);
    m_painter.translate(-m_clip.topLeft());
}

CMemDCInfo::~CMemDCInfo()
{
    // The buffer's painter must end before the image is drawn onto the target.
    m_painter.end();
    if (!m_memory)
        return;
    if (!m_target) {
        platform::OutputDebugString("PDC Release");
        return;
    }
    QPainter out(m_target);
    out.drawImage(m_clip.topLeft(), m_buffer);
}
