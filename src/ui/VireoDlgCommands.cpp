// The main window's commands, keys, drops and the video host's notices: each
// handler hands the decision to the playback session, the readouts or the
// clip list and shows the outcome. User-interface thread only.
#include "ui/VireoDlg.h"

#include "videohost/CMoviePlayerDlg.h"
#include "library/ClipNaming.h"
#include "library/FolderScan.h"
#include "platform/FileDialogs.h"
#include "ui/ButtonFaces.h"
#include "ui/ClipPaths.h"
#include "ui/KeyCommands.h"
#include "ui/PlacementStore.h"
#include "platform/Foreground.h"
#include "ui/ViewerHandOver.h"
#include "platform/MessageBox.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"
#include "telemetry/FileRead.h"
#include "telemetry/GpsLogLoader.h"
#include "telemetry/GpsTelemetry.h"
#include "platform/Trace.h"
#include "telemetry/LogSource.h"
#include "telemetry/view/CGSENSOR.h"
#include "telemetry/view/CGoogleMaps.h"
#include "ui/SnapshotCommand.h"
#include "ui/SkinGeometry.h"
#include "widgets/CButtonST.h"
#include "widgets/CColorListBox.h"
#include "widgets/CNiceSliderCtrl.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace trivex;

namespace {

// A log over telemetry::kMaxLogBytes is refused rather than read for minutes.
const char kGpsLogTooLargeText[] = "The GPS log %s is larger than 256 MB and was not read.";

// Every diagnostic line written while probing a GPS log goes through here to the platform's debug
// output.
void trace(const std::string &text)
{
    platform::OutputDebugString(text);
}

} // namespace

PlayState CVireoDlg::playStatus() const
{
    // Without a video host the window reports Idle; otherwise it reads the host's atomic play
    // state at the moment of the call.
    return m_pMoviePlayer ? m_pMoviePlayer->m_playStatus.load() : PlayState::Idle;
}

CColorListBox *CVireoDlg::clipListBox() const
{
    // The cast relies on IDC_CLIP_LIST being a CColorListBox; every list access in this window
    // goes through here.
    return static_cast<CColorListBox *>(control(IDC_CLIP_LIST));
}

CNiceSliderCtrl *CVireoDlg::seekSlider() const
{
    // The cast relies on IDC_SEEK_SLIDER being a CNiceSliderCtrl, whose hScroll signal and
    // dragging state the seek logic uses.
    return static_cast<CNiceSliderCtrl *>(control(IDC_SEEK_SLIDER));
}

void CVireoDlg::connectCommands()
{
    // Eleven push buttons, each tied to a handler that takes no arguments; the two unit radio
    // buttons are fetched with control() rather than button() and are connected one by one below.
    const std::pair<int, void (CVireoDlg::*)()> commands[] = {
        {IDC_PLAY_PAUSE, &CVireoDlg::OnPlayPause},   {IDC_STOP, &CVireoDlg::OnStop},
        {IDC_OPEN_VIDEO, &CVireoDlg::OnOpenVideo},   {IDC_FULL_SCREEN, &CVireoDlg::OnFullScreen},
        {IDC_ADD_FOLDER, &CVireoDlg::OnBrowseFolder}, {IDC_ADD_FILE, &CVireoDlg::OnAddFile},
        {IDC_DELETE_FILE, &CVireoDlg::OnDeleteFile}, {IDC_FRAME_STEP, &CVireoDlg::OnFrameStep},
        {IDC_SNAPSHOT, &CVireoDlg::OnSnapshot},
        {IDC_GOOGLE_MAP, &CVireoDlg::OnGoogleMap},   {IDC_BAIDU_MAP, &CVireoDlg::OnBaiduMap},
    };
    for (const auto &[id, handler] : commands)
        connect(button(id), &QAbstractButton::clicked, this, handler);
    connect(static_cast<QRadioButton *>(control(IDC_RADIO_KPH)), &QAbstractButton::clicked, this,
            &CVireoDlg::OnUnitKph);
    connect(static_cast<QRadioButton *>(control(IDC_RADIO_MPH)), &QAbstractButton::clicked, this,
            &CVireoDlg::OnUnitMph);
    // The clicked item itself is ignored: the session plays whatever row is selected, and a double
    // click has already made it current.
    connect(clipListBox(), &QListWidget::itemDoubleClicked, this, [this] { OnClipDoubleClick(); });
    connect(seekSlider(), &CNiceSliderCtrl::hScroll, this, [this](int code, int position) {
        // Only the thumb's release seeks, so a drag does not send a seek for every step;
        // showSecond leaves the thumb alone while isDragging() is true.
        if (code == CNiceSliderCtrl::SB_THUMBPOSITION)
            OnSeek(position);
    });
    connectDriveCommands();
    connectFolderScan();
    connectListCommands();
}

platform::LRESULT CVireoDlg::dispatchMessage(platform::UINT msg, platform::WPARAM w, platform::LPARAM l)
{
    // Lengths and seconds travel as signed values in the unsigned wParam.
    const auto signedW = static_cast<int>(static_cast<platform::LPARAM>(w));
    switch (msg) {
    case platform::WM_CLOSE:
        // WM_CLOSE returns at once and never reaches the message hook; the other cases below break
        // and so still pass the message on.
        OnClose();
        return 0;
    case platform::WM_PLAYER_TIME:
        OnPlayerTime(signedW, static_cast<int>(l));
        break;
    case platform::WM_PLAYER_CLOSED:
        OnPlayerClosed();
        break;
    case platform::WM_PLAYER_VIDEO_SIZE:
        OnPlayerVideoSize(signedW, static_cast<int>(l));
        break;
    case platform::WM_PLAYER_FRAME_RATE:
        OnPlayerFrameRate(signedW);
        break;
    case platform::WM_PLAYER_REACHED_END:
        OnPlayerReachedEnd();
        break;
    case platform::WM_TIMER:
        if (w == platform::TIMER_WATCHDOG)
            m_session->OnWatchdog();
        break;
    case platform::WM_COPYDATA:
        // Only copy-data of the hand-over kind is answered here, with OnHandOver's result; a null
        // pointer or any other kind falls through to the hook.
        if (const auto *cds = reinterpret_cast<const platform::COPYDATASTRUCT *>(l);
            cds && cds->dwData == trivex::kHandOverKind)
            return OnHandOver(cds);
        break;
    default:
        break;
    }
    // Every message not returned above ends here; without a hook the answer is 0.
    return m_messageHook ? m_messageHook(msg, w, l) : platform::LRESULT(0);
}

// ---- Playback commands --------------------------------------------------------

void CVireoDlg::OnPlayPause()
{
    m_session->PlayPause();
}

void CVireoDlg::OnStop()
{
    m_session->Stop();
}

void CVireoDlg::OnClipDoubleClick()
{
    m_session->SwitchToSelected();
}

void CVireoDlg::OnFrameStep()
{
    m_session->StepFrame();
}

void CVireoDlg::OnSnapshot()
{
    // The target is built even when there is no host; in that case the clip path is empty and the
    // tags carry no clip.
    HostSnapshotTarget target(m_pMoviePlayer);
    const std::string clip = m_pMoviePlayer ? m_pMoviePlayer->ClipPath() : std::string();
    const snapshot::Tags tags =
        snapshot::TagsFor(clip, m_currentSecond, &m_clipTelemetry.Log());
    // The callback lets SnapshotCommand ask the user for the folder and file name through a dialog
    // owned by this window.
    SnapshotCommand::Run(target, m_documentsFolder, tags, [this](const std::string &folder, const std::string &name) {
        return SnapshotCommand::AskWithDialog(this, folder, name);
    });
}

void CVireoDlg::PlaySelected()
{
    // When nothing is selected the first row is chosen; on an empty list SelectRow fails and
    // play/pause still goes to the session.
    if (SelectedRow() < 0)
        SelectRow(0);
    OnPlayPause();
}

void CVireoDlg::OnOpenVideo()
{
    const std::optional<std::string> path =
        platform::CurrentFileDialogs().OpenFile(this, {}, {}, kVideoFileFilters);
    // Both a cancelled dialog and a file name that IsClipName rejects end here without a message.
    if (!path || !library::IsClipName(library::FileNameOf(*path)))
        return;
    m_session->OpenAndPlay(*path);
}

void CVireoDlg::OnFullScreen()
{
    // Leaving full-screen mode always works: after the last clip ended the
    // user would otherwise be left without the list.
    if (m_fullScreen) {
        SetFullScreenMode(false);
        return;
    }
    // Full-screen mode starts only while the session has an active run.
    if (m_session->RunActive())
        SetFullScreenMode(true);
}

void CVireoDlg::OnSeek(int second)
{
    // The reset comes before the seek. OnEventActivated calls JumpedTo after this returns, so an
    // event jump is remembered while a slider, key or route seek forgets the last event jump.
    m_eventStepper.Reset();
    m_session->Seek(second);
}

bool CVireoDlg::handlePlaybackKey(int key)
{
    // False is returned only for keys without a command, so the caller can pass them on; every
    // mapped key returns true.
    switch (const KeyCommand command = CommandForKey(key)) {
    case KeyCommand::None:
        return false;
    case KeyCommand::PlayPause:
        OnPlayPause();
        break;
    case KeyCommand::SeekForward:
    case KeyCommand::SeekBack: {
        // With no host the total is 0, and KeySeekTarget gets the last shown second, that total
        // and the direction.
        const int total = m_pMoviePlayer ? m_pMoviePlayer->m_totalSeconds.load() : 0;
        OnSeek(KeySeekTarget(m_currentSecond, total, command == KeyCommand::SeekForward));
        break;
    }
    case KeyCommand::FrameStep:
        OnFrameStep();
        break;
    case KeyCommand::NextEvent:
    case KeyCommand::PreviousEvent:
        OnEventStep(command == KeyCommand::NextEvent);
        break;
    case KeyCommand::MarkIn:
        OnMarkIn();
        break;
    case KeyCommand::MarkOut:
        OnMarkOut();
        break;
    case KeyCommand::ExportVideo:
        OnExportVideo();
        break;
    case KeyCommand::Mute:
    case KeyCommand::VolumeDown:
    case KeyCommand::VolumeUp:
        // The raw key is passed on because one handler serves three commands and tells them apart
        // by key code; the same holds for the speed keys below.
        changeSound(key);
        break;
    case KeyCommand::Slower:
    case KeyCommand::Faster:
    case KeyCommand::NormalSpeed:
        changePlaybackSpeed(key);
        break;
    case KeyCommand::ToggleUnit:
        OnToggleUnit();
        break;
    case KeyCommand::ShowKeys:
        ShowKeys();
        break;
    case KeyCommand::ShowRear:
        OnShowRear();
        break;
    }
    return true;
}

// ---- Map provider and unit (their buttons are hidden by the layout) ----------

void CVireoDlg::OnBaiduMap()
{
    m_mapView->ShowBaiduMap();
    // The global provider set here is what showGpsLog later uses to choose which map to show for a
    // newly loaded log.
    g_mapProvider = telemetry::MapProvider::Baidu;
    applyFaces(MapButtonFaces(g_mapProvider));
    for (int id : {IDC_LATITUDE, IDC_LONGITUDE, IDC_ALTITUDE, IDC_UPLOAD, IDC_UPLOAD_PROGRESS, IDC_SPARE_3,
                   IDC_SPARE_2, IDC_SPARE_1, IDC_SPARE_4}) {
        // Each control is hidden in the skin geometry as well as on screen; OnGoogleMap shows the
        // same nine again in both places.
        m_geometry.hide(id);
        control(id)->hide();
    }
}

void CVireoDlg::OnGoogleMap()
{
    // Before any log is loaded the Google map is opened at latitude and longitude 0.0.
    m_mapView->ShowGoogleMap(0.0, 0.0);
    g_mapProvider = telemetry::MapProvider::Google;
    applyFaces(MapButtonFaces(g_mapProvider));
    for (int id : {IDC_LATITUDE, IDC_LONGITUDE, IDC_ALTITUDE, IDC_UPLOAD, IDC_UPLOAD_PROGRESS, IDC_SPARE_3,
                   IDC_SPARE_2, IDC_SPARE_1, IDC_SPARE_4}) {
        m_geometry.show(id);
        control(id)->show();
    }
}

void CVireoDlg::OnUnitKph()
{
    // clicked also fires for the button being unchecked, so the unit changes only when this button
    // ends up checked.
    if (static_cast<QRadioButton *>(control(IDC_RADIO_KPH))->isChecked()) {
        m_speedUnit = SpeedUnit::Kph;
        // Only the unit label changes now; the speed figure in the readouts keeps its old unit
        // until the next updateSecond computes it with m_speedUnit.
        m_readouts.telemetry.unit = UnitText(m_speedUnit);
        if (m_mapView)
            m_mapView->SetSpeedUnit(m_speedUnit);
        applyTexts();
    }
}

void CVireoDlg::OnUnitMph()
{
    if (static_cast<QRadioButton *>(control(IDC_RADIO_MPH))->isChecked()) {
        m_speedUnit = SpeedUnit::Mph;
        m_readouts.telemetry.unit = UnitText(m_speedUnit);
        if (m_mapView)
            m_mapView->SetSpeedUnit(m_speedUnit);
        applyTexts();
    }
}

// ---- Notices of the video host -------------------------------------------------

void CVireoDlg::OnPlayerTime(int total, int current)
{
    // A notice the session does not accept leaves the display untouched, but AfterTime still runs
    // with the raw current second.
    const PlaybackSession::TimeNotice n = m_session->OnTime(total, current);
    if (n.accepted)
        showSecond(n);
    m_session->AfterTime(current);
}

void CVireoDlg::showSecond(const PlaybackSession::TimeNotice &n)
{
    m_currentSecond = n.second;
    CNiceSliderCtrl *slider = seekSlider();
    if (n.lengthKnown) {
        // With a known length the text shows the position and the total, for example second 42 of
        // 180, followed by the recording time for that second.
        showTimeTexts(TimeText(n.second, n.total) + recordedAt(n.second, n.total));
        // The thumb stays with the user's drag until the release seeks.
        if (!slider->isDragging()) {
            // The range follows the clip's length: a total of 180 gives a slider from 0 to 180
            // with the thumb at the current second.
            slider->setRange(0, n.total);
            slider->setFillMaximum(n.total);
            slider->setValue(n.second);
        }
        slider->setEnabled(true);
    } else {
        // Nowhere to seek to without a length: the time alone, the slider off.
        showTimeTexts(ElapsedText(n.second) + recordedAt(n.second, 0));
        slider->setValue(0);
        slider->setEnabled(false);
    }
    slider->update();
    showSoundMark(m_session->PlaysWithoutSound());
    // The session decides when the log is loaded: loadLog is set on the notice, and loadGpsLog
    // receives the total seconds as known at that moment.
    if (n.loadLog)
        loadGpsLog(n.total);
    // A total of -1 tells the readouts that the length is unknown.
    updateSecond(n.second, n.lengthKnown ? n.total : -1);
}

void CVireoDlg::loadGpsLog(int total)
{
    const std::string clip = m_session->PlayingClip();
    const std::string log = m_session->GpsLogPath();
    trace("[" + clip + "] \r\n [" + log + "]");
    // The probe reports whether the log is present, whether it is readable, why it was refused
    // and, for a log embedded in the clip, the formats it dropped.
    const telemetry::LogProbe probe = telemetry::ProbeLog(log);
    if (!probe.embedded.clipPath.empty()) {
        const telemetry::EmbeddedLogInfo &info = probe.embedded;
        trace("===> GPS from inside " + info.clipPath + " (" + info.format + ")");
        // At most 20 dropped names are traced: 25 dropped entries give 20 name lines and one line
        // saying 5 more.
        for (std::size_t i = 0; i < info.dropped.size() && i < 20; ++i)
            trace("===> dropped: " + info.dropped[i]);
        if (info.dropped.size() > 20)
            trace("===> dropped: " + std::to_string(info.dropped.size() - 20) + " more");
    }
    // What the last clip showed goes at once; a readable log is read off this
    // thread (it may take seconds) and shown when it is in (gpsLogLoaded).
    m_clipTelemetry.StartClip(log, probe.readable, total);
    m_routeJump.ClipStarted(log);
    // Each start takes a new request number, and gpsLogLoaded drops any result whose number is not
    // the latest. If clips start with requests 7 and 8, a late result for 7 is ignored.
    const std::uint64_t request = ++m_gpsRequest;
    // With no readable log, or no loader, the map is shown at once at 0.0, 0.0 without clearing
    // the marker, and no result will follow.
    if (probe.readable && m_gpsLoader)
        m_gpsLoader->Request({request, log, total, m_mapView->WorkFolder()});
    else
        showGpsLog(0.0, 0.0, false);

    if (probe.refusal == telemetry::LogRefusal::TooLarge) {
        // The path is put into the text before the lambda captures it by value, so the deferred
        // box does not depend on this frame.
        const std::string text = SubstitutePath(kGpsLogTooLargeText, log);
        QTimer::singleShot(0, this, [text] { platform::MessageBox(text, {}, platform::MB_OK | platform::MB_ICONWARNING); });
    } else if (!probe.readable && probe.present) {
        const std::string text = SubstitutePath(captionText("IDS_OPEN_GPS_FILE_FAILED").toStdString(), log);
        // Shown once the per-second handler has returned, not inside it.
        QTimer::singleShot(0, this, [text] { platform::MessageBox(text, {}, platform::MB_ICONERROR); });
    }
}

void CVireoDlg::gpsLogLoaded(const telemetry::GpsLogResult &result)
{
    // A null telemetry in the result is ignored in the same way as a stale request.
    if (result.request != m_gpsRequest || !result.telemetry)
        return; // the log of a clip that no longer plays
    TakeClipTelemetry(std::move(*result.telemetry));
    // True clears the marker of the previous log before the map is shown at the log's first fix.
    showGpsLog(result.firstLat, result.firstLng, true);
    // A route click started this clip: now its second is known.
    if (const std::optional<int> second = m_routeJump.SecondWhenLoaded(result.path, m_clipTelemetry.Log()))
        OnSeek(*second);
}

void CVireoDlg::TakeClipTelemetry(telemetry::CGpsTelemetry &&loaded)
{
    // Into the object every view holds, which stays where it is.
    m_clipTelemetry.Take(std::move(loaded), telemetry::LoadGSensorThresholds());
    // The graph is pointed again at the same object, which now holds the new data.
    m_gsensorGraph->SetTelemetry(&m_clipTelemetry);
}

void CVireoDlg::showGpsLog(double firstLat, double firstLng, bool newLog)
{
    if (newLog)
        m_mapView->ClearMarker();
    // Google and OSM take the first fix; any other provider gets the Baidu map, which is shown
    // without coordinates.
    if (g_mapProvider == telemetry::MapProvider::Google)
        m_mapView->ShowGoogleMap(firstLat, firstLng);
    else if (g_mapProvider == telemetry::MapProvider::Osm)
        m_mapView->ShowOsmMap(firstLat, firstLng);
    else
        m_mapView->ShowBaiduMap();
    m_gsensorGraph->SetTelemetry(&m_clipTelemetry);
    // Shown again by the per-second update once a position was written.
    m_mapView->hide();
    const telemetry::CGpsTelemetry &gps = m_clipTelemetry.Log();
    // The skin variant follows which kinds of data the log actually holds: GPS, G-sensor, both or
    // neither.
    ApplySkinVariant(gps.m_hasGps, gps.m_hasGSensor);
    // The drive side resets event stepping, clears the old trip summary, loads the span marks and
    // asks for the new clip's summary.
    onDriveClipStarted();
}

void CVireoDlg::updateSecond(int second, int total)
{
    // The model is asked once; each view is told its second and reads no
    // more than it draws.
    const ReadoutTexts r = ReadoutsFor(m_clipTelemetry.Log(), second, total, m_speedUnit);
    m_mapView->ShowSecond(second);
    // While the map is hidden its frame gives the reason, chosen by whether a log was found for
    // the clip.
    if (!m_mapView->isVisibleTo(this))
        showMapReason(m_clipTelemetry.LogFound() ? QStringLiteral("Waiting for a GPS fix")
                                                 : QStringLiteral("No GPS log for this clip"));
    m_gsensorGraph->SetCurrentSecond(second);
    m_readouts.telemetry = r;
    // The needle's speed is kept apart from the texts because showReadouts repaints only the
    // needle's square, not the labels.
    m_needleSpeed = r.needleSpeed;
    showReadouts();
}

namespace {
// Order matters: showReadouts records geometries in this order, and repaintReadouts pairs each
// entry of before with the id at the same index.
const int kReadoutIds[] = {IDC_ALTITUDE, IDC_LATITUDE, IDC_LONGITUDE, IDC_GFORCE_X,
                           IDC_GFORCE_Y, IDC_GFORCE_Z, IDC_SPEED,    IDC_SPEED_UNIT};
} // namespace

void CVireoDlg::showReadouts()
{
    // The geometries are taken before fitting so that any area a label gives up can be repainted
    // afterwards.
    std::vector<QRect> before;
    for (int id : kReadoutIds)
        before.push_back(control(id)->geometry());
    fitReadoutLabels();
    applyTexts();
    repaintReadouts(before);
    // The needle's square: the slider and the graph repaint themselves, and
    // a whole-window repaint would redraw every control.
    const QPoint pivot = needlePivot(g_windowWidth, g_windowHeight);
    const int reach = kNeedleLength + 4;
    // A reach of r gives a square of side 2r+1 centred on the pivot, starting at the pivot minus
    // (r, r).
    update(QRect(pivot - QPoint(reach, reach), QSize(2 * reach + 1, 2 * reach + 1)));
}

void CVireoDlg::repaintReadouts(const std::vector<QRect> &before)
{
    // A label that shrank leaves the skin beneath it uncovered; that part is
    // this window's to paint, and nothing else marks it. A label whose text
    // changed repaints itself; one that did not change costs nothing.
    for (size_t i = 0; i < before.size() && i < std::size(kReadoutIds); ++i) {
        QWidget *label = control(kReadoutIds[i]);
        if (label->geometry() != before[i])
            update(before[i].united(label->geometry()));
    }
}

void CVireoDlg::showMapReason(const QString &text)
{
    auto *frame = static_cast<QLabel *>(control(IDC_MAP_FRAME));
    // The text is set only when it differs, because this runs every second while the map is
    // hidden.
    if (frame->text() != text)
        frame->setText(text);
}

std::optional<QString> CVireoDlg::readoutText(int id) const
{
    const ReadoutTexts &t = m_readouts.telemetry;
    // Both time ids share the single time text, so either layout's label shows the same string.
    const std::string *text = id == IDC_ALTITUDE                                 ? &t.altitude
                              : id == IDC_LATITUDE                               ? &t.latitude
                              : id == IDC_LONGITUDE                              ? &t.longitude
                              : id == IDC_GFORCE_X                               ? &t.gx
                              : id == IDC_GFORCE_Y                               ? &t.gy
                              : id == IDC_GFORCE_Z                               ? &t.gz
                              : id == IDC_SPEED                                  ? &t.speed
                              : id == IDC_SPEED_UNIT                             ? &t.unit
                              : id == IDC_TIME_TEXT || id == IDC_TIME_TEXT_FULL ? &m_readouts.time
                                                                                 : nullptr;
    // Ids without a readout text give nullopt, so a caller can tell "no text here" apart from an
    // empty text.
    if (!text)
        return std::nullopt;
    return QString::fromStdString(*text);
}

void CVireoDlg::fitReadoutLabels()
{
    for (int id : kReadoutIds) {
        QWidget *label = control(id);
        const QSize size = measureText(id);
        // Only a change in width resizes the label; a new measured height alone leaves the
        // geometry as it is.
        if (label && size.width() != label->width())
            label->setGeometry(QRect(label->pos(), size));
    }
}

void CVireoDlg::showTimeTexts(const std::string &text)
{
    m_readouts.time = text;
    fitTimeTexts();
    // The speed label sits at a fixed gap left of the time text, so it is placed again whenever
    // that text is refitted.
    if (m_speedReadout && m_speedReadout->isVisible())
        showSpeedReadout(); // the time text's width changes with its text
}

void CVireoDlg::changePlaybackSpeed(int key)
{
    // [ asks for slower and ] for faster; any other key reaches this point only for the
    // normal-speed command and resets. Each call reports whether the factor actually changed.
    const bool changed = key == Qt::Key_BracketLeft    ? m_playbackSpeed.Slower()
                         : key == Qt::Key_BracketRight ? m_playbackSpeed.Faster()
                                                       : m_playbackSpeed.Reset();
    // An unchanged factor, such as a reset at normal speed, sends nothing to the player and leaves
    // the label alone.
    if (!changed)
        return;
    m_player->SetSpeed(m_playbackSpeed.Factor());
    showSpeedReadout();
}

void CVireoDlg::resetPlaybackSpeed()
{
    // resetPlaybackSpeed works like the normal-speed key, but can be called without a key.
    if (!m_playbackSpeed.Reset())
        return;
    m_player->SetSpeed(m_playbackSpeed.Factor());
    showSpeedReadout();
}

void CVireoDlg::showSpeedReadout()
{
    const std::string text = m_playbackSpeed.Readout();
    // An empty readout means there is nothing to show, so the label is hidden, if it was ever
    // made.
    if (text.empty()) {
        if (m_speedReadout)
            m_speedReadout->hide();
        return;
    }
    // Left of whichever time text the layout shows, in its font and colour.
    const int timeId = control(IDC_TIME_TEXT)->isVisible() ? IDC_TIME_TEXT : IDC_TIME_TEXT_FULL;
    const QWidget *time = control(timeId);
    if (!m_speedReadout) {
        // The label is made once, as a child of this window, and is reused on every later call.
        m_speedReadout = new QLabel(this);
        m_speedReadout->setObjectName(QStringLiteral("speedReadout"));
        m_speedReadout->setToolTip(QStringLiteral("Playback speed ([ slower, ] faster, Backspace 1x)"));
    }
    m_speedReadout->setFont(time->font());
    m_speedReadout->setPalette(time->palette());
    m_speedReadout->setText(QString::fromStdString(text));
    const QSize size = m_speedReadout->sizeHint();
    const QRect t = time->geometry();
    // The right edge sits 6 pixels left of the time text, centred vertically: with a time text at
    // top 100 and 20 high and a label 14 high, the label's top is 103.
    m_speedReadout->setGeometry(t.left() - size.width() - 6, t.top() + (t.height() - size.height()) / 2,
                                size.width(), size.height());
    m_speedReadout->show();
    m_speedReadout->raise();
}

void CVireoDlg::showSoundMark(bool withoutSound)
{
    if (!withoutSound) {
        if (m_noSoundMark)
            m_noSoundMark->hide();
        return;
    }
    if (!m_noSoundMark) {
        m_noSoundMark = new QLabel(QStringLiteral("NO SOUND"), this);
        m_noSoundMark->setToolTip(QStringLiteral("No sound device: the clip plays without sound"));
        QPalette pal = m_noSoundMark->palette();
        pal.setColor(QPalette::WindowText, QColor(230, 160, 40));
        m_noSoundMark->setPalette(pal);
        m_noSoundMark->adjustSize();
    }
    // In the caption row, left of the window buttons: the one free strip in
    // both layouts.
    const QWidget *minimize = control(IDC_MINIMIZE);
    const QSize size = m_noSoundMark->sizeHint();
    // Without a visible minimize button a 21-pixel strip ending 8 pixels from the right edge is
    // used: in an 800-wide window a 60-wide mark starts at x 720.
    const QRect b = minimize->isVisible() ? minimize->geometry() : QRect(width() - 8, 1, 0, 21);
    m_noSoundMark->setGeometry(b.left() - size.width() - 12, b.top() + (b.height() - size.height()) / 2,
                               size.width(), size.height());
    m_noSoundMark->show();
    m_noSoundMark->raise();
}

void CVireoDlg::changeSound(int key)
{
    if (key == Qt::Key_M)
        m_sound.ToggleMute();
    else
        m_sound.Step(key == Qt::Key_0);
    m_player->SetVolume(m_sound.Percent(), m_sound.Muted());
    // The level is saved on every change, then shown briefly as a note over the picture.
    m_sound.Save();
    showPictureNote(QString::fromStdString(m_sound.Note()));
}

void CVireoDlg::showPictureNote(const QString &text)
{
    // On the host, above its picture area: shown also while nothing plays.
    if (!m_pMoviePlayer)
        return;
    if (!m_pictureNote) {
        // The note is a child of the host, not of this window, so it is moved and shown in the
        // host's coordinates.
        m_pictureNote = new QLabel(m_pMoviePlayer);
        // A window of its own, so it stays above the picture's X window.
        m_pictureNote->setAttribute(Qt::WA_NativeWindow);
        m_pictureNote->setAutoFillBackground(true);
        QPalette pal = m_pictureNote->palette();
        pal.setColor(QPalette::Window, QColor(0, 0, 0));
        pal.setColor(QPalette::WindowText, QColor(240, 240, 240));
        m_pictureNote->setPalette(pal);
        m_pictureNote->setContentsMargins(10, 6, 10, 6);
        QFont font = m_pictureNote->font();
        font.setPointSize(14);
        font.setBold(true);
        m_pictureNote->setFont(font);
        // The timer belongs to this window; its timeout hides the note. It is made together with
        // the note, so it exists whenever the note does.
        m_pictureNoteTimer = new QTimer(this);
        m_pictureNoteTimer->setSingleShot(true);
        connect(m_pictureNoteTimer, &QTimer::timeout, m_pictureNote, &QWidget::hide);
    }
    m_pictureNote->setText(text);
    m_pictureNote->adjustSize();
    m_pictureNote->move(m_pMoviePlayer->VideoArea()->geometry().topLeft() + QPoint(12, 12));
    m_pictureNote->show();
    m_pictureNote->raise();
    // Each call restarts the 1.5-second timer, so repeated key presses keep the note up until 1.5
    // s after the last one.
    m_pictureNoteTimer->start(1500);
}

void CVireoDlg::OnPlayerClosed()
{
    m_session->OnClosed();
}

void CVireoDlg::OnPlayerVideoSize(int, int)
{
    // The reported width and height are not used; FitVideoHost is called with true.
    FitVideoHost(true);
}

void CVireoDlg::OnPlayerFrameRate(int fps)
{
    m_session->OnFrameRate(fps);
}

void CVireoDlg::OnPlayerReachedEnd()
{
    m_session->OnReachedEnd();
}

// ---- What the playback session asks of the window ------------------------------

int CVireoDlg::SelectedRow() const
{
    const CColorListBox *list = clipListBox();
    const int row = list->currentRow();
    // The current row counts only if its item is also selected: a current row 3 that was
    // deselected gives -1.
    return row >= 0 && list->item(row) && list->item(row)->isSelected() ? row : -1;
}

bool CVireoDlg::SelectRow(int row)
{
    CColorListBox *list = clipListBox();
    // An out-of-range row returns false without touching the list, and callers such as
    // PlaySelected and the route jump check this result.
    if (row < 0 || row >= list->count())
        return false;
    list->setCurrentRow(row);
    return true;
}

std::optional<std::string> CVireoDlg::PathAt(int row) const
{
    // Both the row and the path index it carries must be known.
    const CColorListBox *list = clipListBox();
    if (row < 0 || row >= list->count())
        return std::nullopt;
    // Each row holds an index into m_clipList, not its own position, so a list sorted differently
    // from the clip list still maps to the right path; an unknown index gives nullopt.
    return m_clipList.PathOfIndex(static_cast<int>(list->itemReference(row)));
}

std::string CVireoDlg::EntryText(int row) const
{
    const CColorListBox *list = clipListBox();
    // An out-of-range row gives an empty string instead of failing.
    return row >= 0 && row < list->count() ? list->item(row)->text().toStdString() : std::string();
}

void CVireoDlg::ShowPlayButton(bool pauseImages)
{
    // The face depends on both the play or pause state and the full-screen layout, so it is chosen
    // again here rather than set once.
    applyFaces({PlayButtonFace(pauseImages, m_fullScreen != 0)});
}

void CVireoDlg::ShowStopped()
{
    ShowPlayButton(false);
    m_mapView->UpdatePosition(0, 1);
    seekSlider()->setValue(0);
    seekSlider()->update();
    m_currentSecond = 0;
    m_gsensorGraph->SetCurrentSecond(0);
    // Nothing plays: no figures of the last clip, the needle at rest and the
    // graph without curves until the next clip's log is in.
    m_gsensorGraph->SetTelemetry(nullptr);
    ReadoutTexts &t = m_readouts.telemetry;
    // Each figure is set to a single space rather than cleared.
    for (std::string *blank : {&t.altitude, &t.latitude, &t.longitude, &t.gx, &t.gy, &t.gz, &t.speed})
        blank->assign(1, ' ');
    t.needleSpeed = 0;
    m_needleSpeed = 0;
    showTimeTexts(TimeText(0, 0));
    showSoundMark(false);
    showReadouts();
    m_mapView->hide();
    // The stopped state has its own reason, shown in the frame while the map is hidden.
    showMapReason(QStringLiteral("No clip playing"));
    m_gsensorGraph->update();
    showTripSummary({});
}

void CVireoDlg::SetBusyCursor(bool busy)
{
    // Qt keeps override cursors on a stack, so every busy call must be matched by exactly one call
    // that is not busy.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CVireoDlg::StartWatchdog()
{
    // A one-second tick; dispatchMessage sends each tick with this id to the session's OnWatchdog.
    platform::SetTimer(m_hwnd, platform::TIMER_WATCHDOG, 1000);
}

void CVireoDlg::StopWatchdog()
{
    platform::KillTimer(m_hwnd, platform::TIMER_WATCHDOG);
}

bool CVireoDlg::FileExists(const std::string &path) const
{
    struct stat st;
    // Any failure of stat, including one caused by permissions, is reported as false.
    return ::stat(path.c_str(), &st) == 0;
}

bool CVireoDlg::IsForeground() const
{
    return isActiveWindow();
}

uint32_t CVireoDlg::ForegroundWindow() const
{
    const uint32_t window = platform::ForegroundWindow();
    // This window being in front is reported as 0, so a caller sees a nonzero value only for
    // another window.
    return window == static_cast<uint32_t>(winId()) ? 0 : window;
}

void CVireoDlg::GiveForegroundTo(uint32_t window)
{
    platform::SetForegroundWindow(window);
}

void CVireoDlg::BringToFront()
{
    // A minimized window is restored before it is raised, because raise and activate alone leave
    // it minimized.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // Let the window system's answer arrive; user input waits.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool CVireoDlg::PumpUntil(const std::function<bool()> &done, int maxRounds, int stepMs)
{
    // The session's wait loop is handed to the platform: done is checked for at most maxRounds
    // rounds, stepMs apart, and the result is returned.
    return platform::PumpUntil(done, maxRounds, stepMs);
}
