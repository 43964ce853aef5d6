/*
 * Draws the clip's three accelerometer columns as curves over a background picture, with
 * triangular event marks, a cursor at the current second, and redrawn scale labels when the scale
 * grows past the default. SetTelemetry caches pointers to the clip's columns and computes the full
 * scale. SetDrawingSize and SetCurrentSecond store state and request a repaint. Painting, tooltips
 * and clicks all derive geometry from m_width and m_height through the same graph helpers, so hit
 * tests match what is drawn. The X column's size is the sample count for all three curves.
 */
#include "telemetry/view/CGSENSOR.h"

#include "platform/Trace.h"
#include "telemetry/ClipTelemetry.h"
#include "telemetry/GSensorGraph.h"
#include "telemetry/view/CMemDCInfo.h"
#include "widgets/SkinImages.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QContextMenuEvent>
#include <QToolTip>

#include <algorithm>
#include <iterator>

CGSENSOR::CGSENSOR(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted from the back buffer; nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    m_background = trivex::skin::gsensorBackground();
    platform::OutputDebugString(m_background.isNull() ? "Load Bitmap failed!" : "Load Bitmap Successfully!");
    // Starts at the default 546 × 73 size.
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

void CGSENSOR::SetTelemetry(const telemetry::ClipTelemetry *clip)
{
    using telemetry::CGpsTelemetry;
    m_clip = clip;
    // The pointers are valid only while the clip lives and its columns are unchanged, which is why
    // the call is repeated after a change.
    m_listX = clip ? &clip->Column(CGpsTelemetry::kAccelX) : nullptr;
    m_listY = clip ? &clip->Column(CGpsTelemetry::kAccelY) : nullptr;
    m_listZ = clip ? &clip->Column(CGpsTelemetry::kAccelZ) : nullptr;
    // The scale is taken over the X column's length for all three columns. Detaching resets it to
    // the default.
    m_fullScale = clip ? telemetry::GraphFullScale(*m_listX, *m_listY, *m_listZ, m_listX->Size())
                       : telemetry::kGraphDefaultScale;
    update();
}

const std::vector<telemetry::GSensorEvent> &CGSENSOR::Events() const
{
    // The static empty list gives a reference that stays valid while detached.
    static const std::vector<telemetry::GSensorEvent> kNone;
    return m_clip ? m_clip->Events() : kNone;
}

namespace {

QColor MarkColour(telemetry::GSensorEventKind kind)
{
    switch (kind) {
    case telemetry::GSensorEventKind::Braking: return QColor(255, 160, 0);
    case telemetry::GSensorEventKind::Acceleration: return QColor(0, 220, 255);
    case telemetry::GSensorEventKind::Cornering: return QColor(255, 255, 0);
    case telemetry::GSensorEventKind::Impact: return QColor(255, 0, 255);
    }
    // White for a kind outside the four handled.
    return QColor(255, 255, 255);
}

} // namespace

void CGSENSOR::PaintScaleAndMarks(QPainter &p, const telemetry::GraphGeometry &g, std::int64_t n)
{
    if (m_fullScale != telemetry::kGraphDefaultScale) {
        // The picture's labels say +-2 g: paint the grown scale over them in
        // the picture's own style (on its 546 x 73 grid, stretched like it).
        p.save();
        // Maps the 546 × 73 grid onto the panel: at 1092 × 146 everything is doubled.
        p.scale(m_width / 546.0, m_height / 73.0);
        p.fillRect(QRect(514, 1, 31, 71), Qt::black);
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        const std::vector<std::string> labels = telemetry::GraphScaleLabels(m_fullScale);
        static const int rows[] = {4, 20, 36, 52, 68};
        for (std::size_t i = 0; i < labels.size() && i < std::size(rows); ++i) {
            // Keeps each 12-unit box inside 1..71: row 68 gives top 62, clamped to 59, and row 4
            // gives -2, clamped to 1. At most five labels are drawn.
            const int top = std::clamp(rows[i] - 6, 1, 71 - 12);
            p.drawText(QRectF(515, top, 29, 12), Qt::AlignRight | Qt::AlignVCenter,
                       QString::fromStdString(labels[i]));
        }
        p.restore();
    }
    p.setPen(Qt::NoPen);
    for (const telemetry::GraphMark &m : telemetry::GraphEventMarks(Events(), n, g)) {
        p.setBrush(MarkColour(Events()[m.event].kind));
        // The base lies along the top and the point at the bottom.
        const QPoint triangle[] = {{m.x - m.halfWidth, m.top}, {m.x + m.halfWidth, m.top}, {m.x, m.bottom}};
        p.drawPolygon(triangle, 3);
    }
    p.setBrush(Qt::NoBrush);
}

const telemetry::GSensorEvent *CGSENSOR::EventAt(QPoint pos) const
{
    const std::int64_t n = m_listX ? m_listX->Size() : 0;
    // Marks are rebuilt from the same geometry used for painting, and the count is 0 while
    // detached.
    const auto marks = telemetry::GraphEventMarks(Events(), n, telemetry::ComputeGraphGeometry(m_width, m_height));
    const telemetry::GraphMark *m = telemetry::GraphMarkAt(marks, pos.x(), pos.y());
    return m ? &Events()[m->event] : nullptr;
}

bool CGSENSOR::event(QEvent *e)
{
    // Shows the mark's description first. Otherwise, when curves are drawn, it shows the sample
    // under the pointer. Otherwise the tooltip is hidden.
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const std::int64_t n = m_listX ? m_listX->Size() : 0;
        if (const telemetry::GSensorEvent *ev = EventAt(help->pos()))
            QToolTip::showText(help->globalPos(), QString::fromStdString(telemetry::DescribeGSensorEvent(*ev)), this);
        else if (m_listY && m_listZ && telemetry::GraphHasCurves(n))
            QToolTip::showText(help->globalPos(),
                               QString::fromStdString(telemetry::DescribeGraphSample(
                                   *m_listX, *m_listY, *m_listZ,
                                   telemetry::GraphSampleAtX(help->pos().x(), n,
                                                             telemetry::ComputeGraphGeometry(m_width, m_height)))),
                               this);
        else
            QToolTip::hideText();
        // Consumed, so QWidget's own tooltip handling does not run.
        return true;
    }
    return QWidget::event(e);
}

void CGSENSOR::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        if (const telemetry::GSensorEvent *ev = EventAt(e->position().toPoint())) {
            emit eventActivated(telemetry::GSensorEventSecond(*ev));
            return;
        }
    QWidget::mouseDoubleClickEvent(e);
}

void CGSENSOR::mousePressEvent(QMouseEvent *e)
{
    const std::int64_t n = m_listX ? m_listX->Size() : 0;
    // Clicks on a mark do not seek, which leaves them for the double click and the context menu.
    if (e->button() == Qt::LeftButton && telemetry::GraphHasCurves(n) && !EventAt(e->position().toPoint())) {
        emit secondClicked(telemetry::GraphSecondAtX(e->position().toPoint().x(), n,
                                                     telemetry::ComputeGraphGeometry(m_width, m_height)));
        return;
    }
    QWidget::mousePressEvent(e);
}

void CGSENSOR::contextMenuEvent(QContextMenuEvent *e)
{
    if (const telemetry::GSensorEvent *ev = EventAt(e->pos())) {
        emit eventMenuRequested(telemetry::GSensorEventSecond(*ev), e->globalPos());
        return;
    }
    QWidget::contextMenuEvent(e);
}

void CGSENSOR::paintEvent(QPaintEvent *)
{
    const int w = m_width;
    const int h = m_height;
    CMemDCInfo dc(this, QRect(0, 0, w, h));
    QPainter &p = dc.painter();
    if (!m_background.isNull())
        p.drawImage(QRect(0, 0, w, h), m_background);

    // Detached: only the background is shown.
    if (!m_listX)
        return;
    const telemetry::GraphGeometry g = telemetry::ComputeGraphGeometry(w, h);
    const std::int64_t n = m_listX->Size();
    // Too few samples for curves: no curves, marks or cursor are drawn.
    if (!telemetry::GraphHasCurves(n))
        return;

    // A missing Y or Z column is drawn from an empty column, so the loop needs no null checks.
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
    // Drawn in red, green, blue order, so blue lies on top where curves overlap.
    for (const auto &c : curves) {
        p.setPen(QPen(c.color, 1, Qt::SolidLine, Qt::SquareCap));
        for (const telemetry::GraphLine &l : telemetry::GraphCurve(*c.column, n, g, m_fullScale))
            p.drawLine(l.x1, l.y1, l.x2, l.y2);
    }
    PaintScaleAndMarks(p, g, n);

    // Drawn last, so the cursor stays on top of the curves and marks.
    const int cx = telemetry::GraphCursorX(m_currentSecond, n, g);
    p.setPen(QPen(QColor(255, 255, 255), 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(cx, g.top, cx, g.bottom);
}
