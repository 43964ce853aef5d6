// The G-sensor strip chart below the video: the X, Y and Z curves of the
// whole clip (red, green, blue) over a +-2 g grid picture, and a white cursor
// at the playing second. Geometry comes from telemetry/GSensorGraph.h.
//
// How the main window drives it (all on the user-interface thread):
//   - create once, as a child of the graph frame (control 1010):
//         m_gsensor = new CGSENSOR(frame1010);
//   - layouts: SetDrawingSize(546, 73) (the panel sits at (0, 0) of its
//     frame), then show() or hide(); show it only when the clip's log has
//     G-sensor samples;
//   - after each GPS log load: SetTelemetry(&clip), the playing clip's
//     telemetry (telemetry/ClipTelemetry.h) that the window owns; the graph
//     reads its G-sensor columns and events and never writes into it; it must
//     outlive the attachment;
//   - on every WM_PLAYER_TIME: SetCurrentSecond(second) (repaints);
//   - at stop: SetCurrentSecond(0) and SetTelemetry(nullptr), which leaves
//     only the background.
// The clip's G-sensor events are marked above the curves with a tooltip
// each; attaching grows the scale beyond +-2 g when a sample needs it. A double click on a
// mark emits eventActivated with the second the event starts in; a click
// elsewhere on the curves emits secondClicked with the second under it, and
// hovering there shows that moment's time and three values.
#pragma once

#include "telemetry/GSensorEvents.h"
#include "telemetry/GSensorGraph.h"
#include "telemetry/TextColumn.h"

namespace telemetry {
class ClipTelemetry;
}

#include <QImage>
#include <QPainter>
#include <QWidget>

class CGSENSOR : public QWidget
{
    Q_OBJECT
public:
    explicit CGSENSOR(QWidget *parent = nullptr);

    // Panel size in pixels; also moves the panel to (0, 0) of its parent.
    void SetDrawingSize(int width, int height);
    int DrawingWidth() const { return m_width; }
    int DrawingHeight() const { return m_height; }

    // Cursor second; repaints without erasing.
    void SetCurrentSecond(int second);
    int CurrentSecond() const { return m_currentSecond; }

    // The clip whose G-sensor columns (five samples per second) and events
    // are drawn, or null to detach; held, not owned. Call again after the
    // clip's telemetry changed. The X column's length is the sample count of
    // every curve.
    void SetTelemetry(const telemetry::ClipTelemetry *clip);

    // The full scale in thousandths of g the curves are drawn at.
    int FullScale() const { return m_fullScale; }

    // False when the background picture could not be loaded.
    bool HasBackground() const { return !m_background.isNull(); }

signals:
    void eventActivated(int second);
    void secondClicked(int second);
    // A right click on an event's mark: the second it starts in, and where.
    void eventMenuRequested(int second, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The mark under a point of the panel, or null.
    const telemetry::GSensorEvent *EventAt(QPoint pos) const;
    // Grown scale labels and event marks, drawn over the curves.
    void PaintScaleAndMarks(QPainter &p, const telemetry::GraphGeometry &g, std::int64_t n);

    int m_width = 546;
    int m_height = 73;
    int m_currentSecond = 0;
    // Events of the attached clip; none while detached.
    const std::vector<telemetry::GSensorEvent> &Events() const;

    const telemetry::ClipTelemetry *m_clip = nullptr;
    // The attached clip's G-sensor columns, or null.
    const telemetry::TextColumn *m_listX = nullptr;
    const telemetry::TextColumn *m_listY = nullptr;
    const telemetry::TextColumn *m_listZ = nullptr;
    QImage m_background;
    int m_fullScale = telemetry::kGraphDefaultScale;
};
