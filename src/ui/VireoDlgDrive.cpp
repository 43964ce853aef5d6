// The main window's side of the drive tools: track export from the clip
// list's context menu, steps between G-sensor events, and the trip summary of
// the playing clip's drive. User-interface thread only; the summary itself is
// worked out by telemetry/TripSummaryWorker.h.
#include "ui/VireoDlg.h"

#include "platform/Trace.h"
#include "telemetry/GSensorGraph.h"
#include "telemetry/GpsLogLoader.h"
#include "telemetry/TripSummaryWorker.h"
#include "telemetry/view/CGSENSOR.h"
#include "telemetry/view/CGoogleMaps.h"
#include "ui/ExportDialog.h"
#include "ui/SkinGeometry.h"
#include "ui/TrackExportCommand.h"
#include "widgets/CColorListBox.h"

#include <QMenu>
#include <QMetaObject>
#include <QPainter>

#include <cstdio>

using namespace trivex;

void CVireoDlg::connectDriveCommands()
{
    CColorListBox *list = clipListBox();
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, &CVireoDlg::showClipListMenu);
    connect(m_gsensorGraph, &CGSENSOR::eventActivated, this, &CVireoDlg::OnEventActivated);
    // A click on the route goes to the moment the car was there.
    connect(m_mapView, &CGoogleMaps::routeClicked, this, [this](int second) {
        if (m_session->RunActive())
            OnSeek(second);
    });
    connect(m_mapView, &CGoogleMaps::routeClickedInClip, this,
            [this](const std::string &log, double lat, double lng) { jumpToRouteClip(log, lat, lng); });
    // A click on the curves goes to that moment, as the slider would.
    connect(m_gsensorGraph, &CGSENSOR::secondClicked, this, [this](int second) {
        if (m_session->RunActive())
            OnSeek(second);
    });
    connectExportCommands();
    // Results come back queued to this window; none arrives once it is gone
    // (the worker is joined first, and posted calls die with their receiver).
    m_gpsLoader = std::make_unique<telemetry::GpsLogLoader>([this](telemetry::GpsLogResult r) {
        QMetaObject::invokeMethod(this, [this, r = std::move(r)] { gpsLogLoaded(r); }, Qt::QueuedConnection);
    });
    m_tripSummary = std::make_unique<telemetry::TripSummaryWorker>([this](telemetry::TripSummaryResult r) {
        QMetaObject::invokeMethod(
            this, [this, r = std::move(r)] { onTripSummary(r.clip, r.text, r.milliseconds); }, Qt::QueuedConnection);
    });
}

void CVireoDlg::onTripSummary(const std::string &clip, const std::string &text, double milliseconds)
{
    char took[32];
    std::snprintf(took, sizeof took, "%.1f ms", milliseconds);
    platform::OutputDebugString("===> Trip summary of " + clip + " (" + took + "): " + text);
    // A clip that no longer plays keeps its summary to itself.
    if (clip == m_session->PlayingClip())
        showTripSummary(QString::fromStdString(text));
}

void CVireoDlg::showClipListMenu(const QPoint &pos)
{
    CColorListBox *list = clipListBox();
    const int row = list->indexAt(pos).row();
    if (row < 0 || !SelectRow(row))
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("clipListMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Export track...")), &QAction::triggered, this,
            [this, row] { OnExportTrack(row, false); });
    connect(menu->addAction(QStringLiteral("Export drive track...")), &QAction::triggered, this,
            [this, row] { OnExportTrack(row, true); });
    connect(menu->addAction(QStringLiteral("Export video...")), &QAction::triggered, this,
            [this, row] { OnExportVideo(row); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Remove from list")), &QAction::triggered, this,
            [this] { OnRemoveFromList(); });
    connect(menu->addAction(QStringLiteral("Delete File...")), &QAction::triggered, this,
            [this] { OnDeleteFile(); });
    menu->popup(list->viewport()->mapToGlobal(pos));
}

void CVireoDlg::OnExportTrack(int row, bool drive)
{
    if (const std::optional<std::string> clip = PathAt(row))
        TrackExportCommand::Run(this, *clip, drive, m_documentsFolder);
}

void CVireoDlg::OnEventStep(bool forward)
{
    const std::optional<int> target = telemetry::AdjacentEventSecond(
        m_clipTelemetry.Events(), m_eventStepper.From(m_currentSecond), forward);
    if (target)
        OnEventActivated(*target);
}

void CVireoDlg::OnEventActivated(int second)
{
    OnSeek(second);
    m_eventStepper.JumpedTo(second);
}

void CVireoDlg::jumpToRouteClip(const std::string &log, double lat, double lng)
{
    if (!m_session->RunActive())
        return;
    platform::OutputDebugString("===> Route click in " + log);
    // Started as a double click on its row starts it; the seek follows once
    // its telemetry is in (gpsLogLoaded).
    m_routeJump.Arm(log, lat, lng);
    const int row = RouteJump::RowOfLog(log, clipListBox()->count(), [this](int r) { return PathAt(r); });
    if (row >= 0 && SelectRow(row)) {
        m_session->SwitchToSelected();
        return;
    }
    const std::string clip = RouteJump::ClipOfLog(log);
    if (clip.empty())
        m_routeJump.Disarm();
    else
        m_session->OpenAndPlay(clip);
}

void CVireoDlg::onDriveClipStarted()
{
    m_eventStepper.Reset();
    showTripSummary({});
    // The span marks belong to their clip: another clip shows its own, if any.
    if (m_spanMarks && m_exportPlan)
        m_spanMarks->SetMarks(m_exportPlan->In(m_session->PlayingClip()), m_exportPlan->Out(m_session->PlayingClip()));
    if (m_tripSummary && !m_session->PlayingClip().empty())
        m_tripSummary->Request(m_session->PlayingClip());
}

void CVireoDlg::showTripSummary(const QString &text)
{
    if (text == m_strTripSummary)
        return;
    m_strTripSummary = text;
    update(tripSummaryRect(g_windowWidth, g_windowHeight));
}

void CVireoDlg::paintDriveTexts(QPainter &p)
{
    if (m_fullScreen)
        return;
    QFont font(QStringLiteral("Liberation Sans"));
    // The legend prints the default scale; a grown one is written over it.
    const int scale = m_gsensorGraph->FullScale();
    if (m_gsensorPresent && scale != telemetry::kGraphDefaultScale) {
        font.setPixelSize(9);
        p.setFont(font);
        const QRect caption = gsensorScaleCaptionRect(width(), height());
        p.fillRect(caption, QColor(0x05, 0x06, 0x08));
        p.setPen(QColor(0xe0, 0xe6, 0xee));
        p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(telemetry::GraphScaleCaption(scale)));
    }
    // A folder scan's progress takes the band while it runs, then a clip
    // passed over, then the trip summary.
    const QString &line = !m_strScanProgress.isEmpty() ? m_strScanProgress
                          : !m_strNotice.isEmpty()     ? m_strNotice
                                                       : m_strTripSummary;
    if (!line.isEmpty()) {
        font.setPixelSize(10);
        p.setFont(font);
        const QRect band = tripSummaryRect(width(), height());
        p.setPen(QColor(0xa9, 0xb4, 0xc1));
        p.drawText(band, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(line, Qt::ElideMiddle, band.width()));
    }
}
