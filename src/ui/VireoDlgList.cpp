// The main window's clip list beyond its rows: the columns (recorded, length,
// GPS, events; described off this thread by telemetry::ClipDetailsWorker),
// the playing entry's mark, Delete File to the desktop's trash and Remove from
// list, the notice of a clip passed over, the speed unit switch and the keys
// box. User-interface thread only.
#include "ui/VireoDlg.h"

#include "library/ClipNaming.h"
#include "library/Trash.h"
#include "platform/MessageBox.h"
#include "platform/Trace.h"
#include "telemetry/ClipLength.h"
#include "telemetry/view/CGoogleMaps.h"
#include "ui/ClipPaths.h"
#include "ui/KeyHelp.h"
#include "ui/SkinGeometry.h"
#include "videohost/CMoviePlayerDlg.h"
#include "widgets/CColorListBox.h"

#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace trivex;

namespace {

constexpr int kNoticeMs = 15000;

// Clicks on the speed or its unit switch the unit.
class UnitClicks : public QObject
{
public:
    UnitClicks(CVireoDlg *dlg) : QObject(dlg), m_dlg(dlg) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_dlg->OnToggleUnit();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CVireoDlg *m_dlg;
};

} // namespace

void CVireoDlg::connectListCommands()
{
    clipListBox()->setColumnTitles(ClipListPresenter::ColumnTitles());
    m_clipDetailsWorker =
        std::make_unique<telemetry::ClipDetailsWorker>([this](std::vector<telemetry::ClipDetailsResult> batch) {
            QMetaObject::invokeMethod(
                this, [this, batch = std::move(batch)] { onClipDetails(batch); }, Qt::QueuedConnection);
        });
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] { showNotice({}); });
    // The unit sits on the dial's panel, in the colour of the skin's own labels.
    QPalette unitColours = control(IDC_SPEED_UNIT)->palette();
    unitColours.setColor(QPalette::Window, QColor(27, 32, 40));
    unitColours.setColor(QPalette::WindowText, QColor(0xa9, 0xb4, 0xc1));
    control(IDC_SPEED_UNIT)->setPalette(unitColours);
    auto *clicks = new UnitClicks(this);
    for (int id : {IDC_SPEED, IDC_SPEED_UNIT}) {
        control(id)->installEventFilter(clicks);
        control(id)->setCursor(Qt::PointingHandCursor);
        control(id)->setToolTip(QStringLiteral("km/h or mph (key U)"));
    }
}

// ---- Rows and columns ------------------------------------------------------------

void CVireoDlg::refreshClipList(int selectRow)
{
    CColorListBox *list = clipListBox();
    // Colours (the upload's marks) and the selection follow their clips.
    std::map<qint64, QRgb> colours;
    for (int i = 0; i < list->count(); ++i)
        if (const QRgb c = list->itemColor(i))
            colours[list->itemReference(i)] = c;
    const int current = list->currentRow();
    const qint64 selectedRef = current >= 0 ? list->itemReference(current) : -1;

    // A card lists thousands of rows: one layout and paint after the last.
    list->setUpdatesEnabled(false);
    list->clear();
    const std::vector<ClipListPresenter::Row> rows = m_listPresenter.Rows();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        list->addString(rows[i].text);
        list->setItemReference(i, rows[i].reference);
        if (!rows[i].columns.isEmpty()) {
            list->setItemColumns(i, rows[i].columns);
            list->setItemToolTip(i, rows[i].toolTip);
        }
        if (const auto it = colours.find(rows[i].reference); it != colours.end())
            list->setItemColor(i, it->second);
    }
    if (const int row = m_listPresenter.RowToSelect(selectRow, selectedRef); row >= 0 && row < list->count())
        list->setCurrentRow(row);
    list->setPlayingRow(m_session && !m_session->Idle() ? m_session->PlayingRow() : -1);
    list->setUpdatesEnabled(true);
    requestClipDetails();
}

void CVireoDlg::requestClipDetails()
{
    if (!m_clipDetailsWorker)
        return;
    // Clips read before are kept.
    std::vector<std::string> wanted = m_listPresenter.ClipsToDescribe();
    if (!wanted.empty())
        m_clipDetailsWorker->Request(++m_detailsRequest, std::move(wanted));
}

void CVireoDlg::onClipDetails(const std::vector<telemetry::ClipDetailsResult> &results)
{
    CColorListBox *list = clipListBox();
    for (const auto &[row, columns] : m_listPresenter.TakeDetails(results))
        if (row < list->count())
            list->setItemColumns(row, columns);
    list->viewport()->update();
}

// ---- The playing entry and clips that cannot be played ----------------------------

int CVireoDlg::RowOfPath(const std::string &path) const
{
    return m_clipList.RowOfPath(path);
}

void CVireoDlg::MarkPlayingRow(int row)
{
    clipListBox()->setPlayingRow(row);
}

void CVireoDlg::ShowCannotPlay(const std::string &clip, bool movingOn)
{
    const std::string text = CannotPlayText(captionText("IDS_CAN_NOT_PLAY_VIDEO_FILE").toStdString(), clip,
                                            telemetry::ClipOpenProblem(clip));
    platform::OutputDebugString("===> " + text);
    if (movingOn) {
        // The drive goes on: a line under the list, no box to wait for.
        showNotice(QString::fromStdString(text));
        return;
    }
    // After the notice handler has returned: a box runs a loop of its own.
    QTimer::singleShot(0, this, [text] { platform::MessageBox(text, {}, platform::MB_ICONINFORMATION); });
}

void CVireoDlg::showNotice(const QString &text)
{
    if (m_noticeTimer) {
        if (text.isEmpty())
            m_noticeTimer->stop();
        else
            m_noticeTimer->start(kNoticeMs);
    }
    if (text == m_strNotice)
        return;
    m_strNotice = text;
    update(tripSummaryRect(g_windowWidth, g_windowHeight));
}

// ---- Delete File and Remove from list ---------------------------------------------

void CVireoDlg::removeRows(const std::vector<std::string> &paths)
{
    int next = -1;
    for (int row = m_clipList.Count() - 1; row >= 0; --row) {
        const std::optional<std::string> path = m_clipList.PathAt(row);
        if (path && std::find(paths.begin(), paths.end(), *path) != paths.end())
            next = m_clipList.Remove(row);
    }
    refreshClipList(std::min(next, m_clipList.Count() - 1));
}

void CVireoDlg::OnRemoveFromList()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const int next = m_clipList.Remove(row);
    refreshClipList(next);
}

void CVireoDlg::OnDeleteFile()
{
    const int row = SelectedRow();
    const std::optional<std::string> clip = row >= 0 ? PathAt(row) : std::nullopt;
    if (!clip)
        return;
    // The whole recording: its clips and the log they share.
    const std::vector<std::string> files = RecordingFilesToTrash(*clip);

    std::string question = "Move to the trash?\n";
    for (const std::string &f : files)
        question += "\n" + f;
    if (platform::MessageBox(question, {}, platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES)
        return;

    // The playing clip goes first out of the player's hands.
    if (std::find(files.begin(), files.end(), m_session->PlayingClip()) != files.end() && !m_session->Idle())
        m_session->Stop();
    std::vector<std::string> moved, failures;
    for (const std::string &f : files) {
        const library::TrashResult r = library::MoveToTrash(f);
        if (r.ok) {
            moved.push_back(f);
            platform::OutputDebugString("===> Trashed " + f + " as " + r.trashedPath);
        } else {
            failures.push_back(r.error);
        }
    }
    for (const std::string &f : moved)
        m_listPresenter.Forget(f);
    removeRows(moved);
    if (!failures.empty()) {
        std::string text = "Not moved to the trash:\n";
        for (const std::string &f : failures)
            text += "\n" + f;
        platform::MessageBox(text, {}, platform::MB_ICONWARNING);
    }
}

std::string CVireoDlg::recordedAt(int second, int total)
{
    const std::string &clip = m_session->PlayingClip();
    if (clip != m_recordedFor) {
        m_recordedFor = clip;
        m_recordedNameTime = library::NameTime(library::FileNameOf(clip));
        struct stat st;
        m_recordedWrite = !clip.empty() && ::stat(clip.c_str(), &st) == 0 ? st.st_mtime : 0;
    }
    const std::string text = RecordedAtText(m_recordedNameTime, m_recordedWrite, total, second);
    return text.empty() ? text : " " + text + " ";
}

void CVireoDlg::fitTimeTexts()
{
    for (int id : {IDC_TIME_TEXT, IDC_TIME_TEXT_FULL}) {
        QWidget *label = control(id);
        if (!label || !m_geometry.isPlaced(id))
            continue;
        const QSize size = measureText(id);
        const QRect now = m_geometry.rect(id);
        if (size == now.size())
            continue;
        const QRect fitted(QPoint(id == IDC_TIME_TEXT ? now.right() + 1 - size.width() : now.left(), now.top()), size);
        m_geometry.place(id, fitted);
        label->setGeometry(fitted);
    }
}

// ---- Unit and keys ------------------------------------------------------------------

void CVireoDlg::OnToggleUnit()
{
    m_speedUnit = m_speedUnit == SpeedUnit::Kph ? SpeedUnit::Mph : SpeedUnit::Kph;
    if (m_mapView)
        m_mapView->SetSpeedUnit(m_speedUnit);
    // The speed follows at once, not at the next second.
    if (m_session->RunActive() && m_mapView) {
        const int total = m_pMoviePlayer ? m_pMoviePlayer->m_totalSeconds.load() : 0;
        updateSecond(m_currentSecond, total > 0 ? total : -1);
    } else {
        fitReadoutLabels();
        applyTexts();
    }
}

void CVireoDlg::ShowKeys()
{
    platform::MessageBox(KeysHelpText(), "Keys", platform::MB_OK | platform::MB_ICONINFORMATION);
}
