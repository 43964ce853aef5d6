#include "telemetry/view/CGSENSOR.h"

#include "platform/Trace.h"
#include "telemetry/GSensorGraph.h"
#include "telemetry/view/CMemDCInfo.h"
#include "ui/controls/SkinImages.h"

#include <QPaintEvent>
#include <QPainter>

CGSENSOR::CGSENSOR(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted from the back buffer; nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    m_background = trivex::skin::gsensorBackground();
    platform::OutputDebugString(m_background.isNull() ? "Load Bitmap failed!" : "Load Bitmap Successfully!");
    setGeometry(0, 0, m_width, m_height);
}

void CGSENSOR::SetDrawingSize(int width, int height)
{
    m_width = width;
    m_height = height;
    setGeometry(0, 0, width, height);
    update();
}

void CGSENSOR::SetCurrentSecond(int second)
{
    m_currentSecond = second;
    update();
}

void CGSENSOR::SetColumns(const telemetry::TextColumn *x, const telemetry::TextColumn *y,
                          const telemetry::TextColumn *z)
{
    m_listX = x;
    m_listY = y;
    m_listZ = z;
    update();
}

void CGSENSOR::paintEvent(QPaintEvent *)
{
    const int w = m_width;
    const int h = m_height;
    CMemDCInfo dc(this, QRect(0, 0, w, h));
    QPainter &p = dc.painter();
    if (!m_background.isNull())
        p.drawImage(QRect(0, 0, w, h), m_background);

    if (!m_listX)
        return;
    const telemetry::GraphGeometry g = telemetry::ComputeGraphGeometry(w, h);
    const std::int64_t n = m_listX->Size();
    if (!telemetry::GraphHasCurves(n))
        return;

    static const telemetry::TextColumn kEmpty;
    const struct
    {
        const telemetry::TextColumn *column;
        QColor color;
    } curves[] = {
        {m_listX, QColor(255, 0, 0)},
        {m_listY ? m_listY : &kEmpty, QColor(0, 255, 0)},
        {m_listZ ? m_listZ : &kEmpty, QColor(0, 0, 255)},
    };
    for (const auto &c : curves) {
        p.setPen(QPen(c.color, 1, Qt::SolidLine, Qt::SquareCap));
        for (const telemetry::GraphLine &l : telemetry::GraphCurve(*c.column, n, g))
            p.drawLine(l.x1, l.y1, l.x2, l.y2);
    }

    const int cx = telemetry::GraphCursorX(m_currentSecond, n, g);
    p.setPen(QPen(QColor(255, 255, 255), 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(cx, g.top, cx, g.bottom);
}
