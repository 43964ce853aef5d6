// The main window's side of exporting a moment: the I / O marks on the
// slider, the clip list's and the G-sensor graph's export commands and the
// export dialog. User-interface thread only; the rules are ui/ExportPlan.h,
// the export runs on the dialog's worker thread while playback goes on.
#include "ui/VireoDlg.h"

#include "videohost/CMoviePlayerDlg.h"
#include "library/ClipNaming.h"
#include "platform/Trace.h"
#include "telemetry/view/CGSENSOR.h"
#include "ui/ExportDialog.h"
#include "ui/ExportPlan.h"
#include "widgets/CNiceSliderCtrl.h"

#include <QMenu>

using namespace trivex;

void CVireoDlg::connectExportCommands()
{
    m_exportPlan = std::make_unique<ExportPlan>();
    m_spanMarks = new SliderSpanMarks(seekSlider());
    connect(m_gsensorGraph, &CGSENSOR::eventMenuRequested, this, [this](int second, QPoint globalPos) {
        // The menu deletes itself when closed, so each request from the graph builds a new one
        // that carries that request's second.
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("gsensorEventMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        connect(menu->addAction(QStringLiteral("Export this event...")), &QAction::triggered, this,
                [this, second] { OnExportEvent(second); });
        menu->popup(globalPos);
    });
}

void CVireoDlg::OnMarkIn()
{
    const std::string &clip = m_session->PlayingClip();
    if (clip.empty() || !m_exportPlan)
        return;
    // The slider is then redrawn from the plan's In and Out for this clip, so it shows what the
    // plan keeps rather than the second just pressed.
    m_exportPlan->MarkIn(clip, m_currentSecond);
    m_spanMarks->SetMarks(m_exportPlan->In(clip), m_exportPlan->Out(clip));
}

void CVireoDlg::OnMarkOut()
{
    const std::string &clip = m_session->PlayingClip();
    if (clip.empty() || !m_exportPlan)
        return;
    m_exportPlan->MarkOut(clip, m_currentSecond);
    m_spanMarks->SetMarks(m_exportPlan->In(clip), m_exportPlan->Out(clip));
}

void CVireoDlg::OnExportVideo(std::optional<int> row)
{
    if (!m_exportPlan)
        return;
    std::string clip = m_session->PlayingClip();
    if (row || clip.empty()) {
        // With no row given and nothing playing, the selected row is used, or row 0 when none is
        // selected (max(-1, 0) gives 0).
        const std::optional<std::string> path = PathAt(row ? *row : std::max(SelectedRow(), 0));
        if (!path)
            return;
        clip = *path;
    }
    // A rear clip is swapped for its front twin, so the dialog always opens on the front clip.
    if (library::IsRearClipName(library::FileNameOf(clip)))
        clip = library::FrontTwinPath(clip);
    const bool playing = clip == m_session->PlayingClip();
    // The length is only known for the clip now playing; for any other clip 0 goes to DialogSpan,
    // with second 10 in place of the current second.
    const int total = playing && m_pMoviePlayer ? m_pMoviePlayer->m_totalSeconds.load() : 0;
    const ExportPlan::Span span = m_exportPlan->DialogSpan(clip, playing ? m_currentSecond : 10, total);
    openExportDialog(clip, span.from, span.to);
}

void CVireoDlg::OnExportEvent(int second)
{
    const std::string &clip = m_session->PlayingClip();
    if (clip.empty())
        return;
    const ExportPlan::Span span = ExportPlan::EventSpan(second);
    openExportDialog(clip, span.from, span.to);
}

void CVireoDlg::openExportDialog(const std::string &clip, double from, double to)
{
    if (!m_exportDialog) {
        // Created once and kept; the finished signal only writes a trace line.
        m_exportDialog = new ExportDialog(this);
        connect(m_exportDialog, &ExportDialog::exportFinished, this, [](bool, const QString &message) {
            platform::OutputDebugString("===> Export: " + message.toStdString());
        });
    }
    // A running export keeps its dialog as it is; it is only brought up.
    if (!m_exportDialog->Running()) {
        // Every path in the list is gathered so that DriveClipsFrom can pick the clips that go
        // with this one.
        std::vector<std::string> listed;
        for (int r = 0; r < m_clipList.Count(); ++r)
            if (const std::optional<std::string> p = m_clipList.PathAt(r))
                listed.push_back(*p);
        m_exportDialog->Prepare(DefaultChoices(clip, {from, to}, m_documentsFolder), DriveClipsFrom(clip, listed));
    }
    // Showing, raising and activating brings an open or running dialog to the front as well.
    m_exportDialog->show();
    m_exportDialog->raise();
    m_exportDialog->activateWindow();
}
