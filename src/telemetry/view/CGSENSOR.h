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
//   - after each GPS log load: SetColumns(&gx, &gy, &gz) with the map view's
//     G-sensor columns (CGpsTelemetry::kAccelX/Y/Z); they must outlive the
//     attachment;
//   - on every WM_PLAYER_TIME: SetCurrentSecond(second) (repaints);
//   - at stop: SetCurrentSecond(0) and SetColumns(nullptr, nullptr, nullptr),
//     which leaves only the background.
#pragma once

#include "telemetry/TextColumn.h"

#include <QImage>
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

    // The three G-sensor columns (five samples per second), or all null to
    // detach. The X column's length is the sample count of every curve.
    void SetColumns(const telemetry::TextColumn *x, const telemetry::TextColumn *y,
                    const telemetry::TextColumn *z);

    // False when the background picture could not be loaded.
    bool HasBackground() const { return !m_background.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_width = 546;
    int m_height = 73;
    int m_currentSecond = 0;
    const telemetry::TextColumn *m_listX = nullptr;
    const telemetry::TextColumn *m_listY = nullptr;
    const telemetry::TextColumn *m_listZ = nullptr;
    QImage m_background;
};
