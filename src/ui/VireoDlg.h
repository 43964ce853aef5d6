// The main window: a borderless, skinned dialog whose controls are placed by
// code relative to its outer size (g_windowWidth x g_windowHeight).
//
// Start-up (OnInitDialog) creates the working folders and files, loads the
// caption strings, restores the placement from the settings store and runs the
// first layout; closing stores the placement again (OnDestroy). The frames of
// the video host (1000), the map view (1016) and the G-sensor graph (1010) hold
// the video host window, the map view and the G-sensor graph.
//
// Everything runs on the user-interface thread. The window connects its
// controls, keys and the video host's notices to plain classes: the playback
// session (ui/PlaybackSession.h) decides what plays, the readouts
// (telemetry/Readouts.h) give the per-second texts, library::ClipList holds the
// listed clips and ui/ClipListPresenter.h turns them into rows; the button
// faces (ui/ButtonFaces.h), the keys (ui/KeyCommands.h), the paths it is
// handed (ui/ClipPaths.h) and its stored place (ui/PlacementStore.h) are
// plain rules too. The playing clip's telemetry (telemetry/ClipTelemetry.h)
// is the window's: loaded at a clip's second 0, read by the map view, the
// graph, the readouts and the snapshot tags; each time notice asks it once
// and then tells every view its second. Command and notice handlers live in
// VireoDlgCommands.cpp; moving, sizing, closing and the frame's keys in
// VireoDlgFrame.cpp; adding clips in VireoDlgFolders.cpp; the list in
// VireoDlgList.cpp; the drive's track export, event steps and trip summary in
// VireoDlgDrive.cpp.
#pragma once

#include "ui/CaptionFile.h"
#include "platform/Messages.h"
#include "platform/RearProtocol.h"
#include "platform/SafeFile.h"
#include "library/ClipList.h"
#include "telemetry/GSensorEvents.h"
#include "ui/ClipListPresenter.h"
#include "ui/ControlIds.h"
#include "ui/ExportPlan.h"
#include "ui/MainLayout.h"
#include "ui/PlaybackSession.h"
#include "ui/PlaybackSpeed.h"
#include "ui/RouteJump.h"
#include "ui/SoundLevel.h"
#include "telemetry/ClipDetails.h"
#include "telemetry/ClipTelemetry.h"
#include "telemetry/Readouts.h"
#include "widgets/COptmizeFont.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <functional>

class CGSENSOR;
class QLabel;
class QPainter;
class QTimer;
class CGoogleMaps;
class CMoviePlayerDlg;
class UploadPanel;

namespace trivex {
class CButtonST;
class CColorListBox;
class CNiceSliderCtrl;
class CResizeWnd;
} // namespace trivex
namespace telemetry {
class GpsLogLoader;
struct GpsLogResult;
class TripSummaryWorker;
} // namespace telemetry
namespace trivex {
struct ButtonFace;
class ExportDialog;
class SliderSpanMarks;
} // namespace trivex

// Process-wide values of the main window. They live in a namespace so that
// the playback engine's own window size values never share their symbols.
namespace trivex::mainwindow {
// Outer size of the main window, kept equal to the size last painted.
extern int32_t g_windowWidth;
extern int32_t g_windowHeight;
// The map shown: from the map settings at start-up, then the map buttons.
extern telemetry::MapProvider g_mapProvider;
} // namespace trivex::mainwindow
using trivex::mainwindow::g_mapProvider;
using trivex::mainwindow::g_windowHeight;
using trivex::mainwindow::g_windowWidth;

// Caption of the main window; the rear player finds the window by it.
using platform::kMainWindowCaption;

class CVireoDlg : public QDialog, private trivex::SessionView
{
    Q_OBJECT
public:
    // Folders used by the start-up; empty strings take the user's folders
    // (Documents and the temporary folder). Tests point them elsewhere.
    struct Environment
    {
        std::string documentsFolder; // parent of "Trivex Orla Mk7"
        std::string tempFolder;      // parent of "Trivex"
        QSize screenSize;            // empty: the primary screen's size
    };

    explicit CVireoDlg(QWidget *parent = nullptr);
    ~CVireoDlg() override;

    // The start-up steps of the window, run once before it is shown.
    bool OnInitDialog(const Environment &env = {});
    // Before OnInitDialog: another viewer's window is up (--new-window), so
    // this one opens a step off its place.
    void OpenBesideAnotherViewer() { m_besideAnotherViewer = true; }
    // Handle by which other windows and processes reach this window; it is
    // published under kMainWindowCaption.
    platform::HWND hwnd() const { return m_hwnd; }

    // Adds paths as the commands do, before returning: a folder lists its
    // clips as Browse Folder does (replacing the list), a file is added as
    // Add File does. Paths that cannot be read, and folders without clips,
    // are described in *problems. Returns the number of listed clips added.
    int AddPaths(const std::vector<std::string> &paths, std::vector<std::string> *problems = nullptr);
    // Starts the selected entry (the first when none is selected), as the
    // play button does.
    void PlaySelected();

    // Commands of the caption buttons, the playback buttons, the list and the
    // keys, as a click or a key runs them.
    void OnClose();
    void OnMaximize();
    void OnPlayPause();
    void OnStop();
    void OnFullScreen();
    void OnBrowseFolder();
    void OnAddFile();
    // Delete File: asks, then moves the selected clip's recording (front,
    // rear and interior clips and the GPS log) to the desktop's trash and
    // takes its rows off the list. Remove from list (the list's menu) only
    // takes the selected row off the list.
    void OnDeleteFile();
    void OnRemoveFromList();
    void OnClipDoubleClick();
    void OnSnapshot();
    // Key U and a click on the speed or its unit: km/h <-> mph.
    void OnToggleUnit();
    // Seek to a second of the clip (the slider's final position, or a key).
    void OnSeek(int second);
    // Full-screen mode on or off: the layout of the mode, the video host fitted
    // and the playback buttons' images of the mode; on, the window covers the
    // whole screen, off, it goes back to where it was. The full-screen
    // command decides whether it may run; Escape and a double click on the
    // picture leave it.
    void SetFullScreenMode(bool on);

    // The video host's time notice (also reached through the window handle).
    void OnPlayerTime(int total, int current);
    // The playing clip's telemetry, which the map view, the graph and the
    // readouts read (loaded at each clip's second 0, off this thread).
    const telemetry::ClipTelemetry &clipTelemetry() const { return m_clipTelemetry; }
    // A clip's log, read elsewhere, becomes the clip's telemetry and the
    // graph shows it (the map page and skin follow in the loader's path).
    void TakeClipTelemetry(telemetry::CGpsTelemetry &&loaded);
    // Skin variant rule for a loaded GPS log (record count, G-sensor flag).
    void ApplySkinVariant(int gpsRecords, int gsensorSamples);

    // The window's parts, by control id or by role.
    QWidget *control(int id) const;
    CMoviePlayerDlg *videoHost() const { return m_pMoviePlayer; }
    CGoogleMaps *mapView() const { return m_mapView; }
    CGSENSOR *gsensorGraph() const { return m_gsensorGraph; }
    trivex::PlaybackSession &session() { return *m_session; }
    // The upload button, its display and timer; null before OnInitDialog.
    UploadPanel *uploadPanel() const { return m_upload.get(); }
    const library::ClipList &clipList() const { return m_clipList; }
    trivex::CColorListBox *clipListBox() const;
    trivex::CNiceSliderCtrl *seekSlider() const;
    trivex::ExportDialog *exportDialog() const { return m_exportDialog; }
    trivex::SliderSpanMarks *spanMarks() const { return m_spanMarks; }

signals:
    // Emitted by the close command before the window ends, so a running
    // playback can be stopped first.
    void closeRequested();
    // Emitted around a size change: a playing clip pauses and resumes.
    void windowChangeBegins();
    void windowChangeEnds();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void closeEvent(QCloseEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;
    void dragEnterEvent(QDragEnterEvent *) override;
    void dropEvent(QDropEvent *) override;

private:
    // Tests read the window's state, and stage the little they cannot reach
    // through a command, through this one view (tests/support/VireoDlgProbe.h).
    friend class VireoDlgProbe;

    // Layout operations at the current size.
    void NormalLayout(int W, int H);
    void FullScreenLayout();
    void ShowNormalControls();
    void RelayoutNow() { NormalLayout(g_windowWidth, g_windowHeight); }
    void SetNeedleSpeed(int speed);
    // The video host in the video frame: created on the first call with
    // firstTime, then moved to the frame's client area and its picture area
    // sized without showing it.
    void PlaceVideoHost(bool firstTime);
    // Refits the video host to the frame, showing its picture area when
    // `show` (full-screen switch, new picture size).
    void FitVideoHost(bool show);
    void SetPlayButton();
    // The video host's play status: 0 idle or not yet confirmed, 1 playing, 2 paused.
    PlayState playStatus() const;

    // Commands reached only through the window's own buttons, menus and keys.
    void OnMinimize();
    void OnOpenVideo();
    // Keys ? and F1: a box listing the keys the window takes.
    void ShowKeys();
    void OnFrameStep();
    void OnGoogleMap();
    void OnBaiduMap();
    void OnUnitKph();
    void OnUnitMph();
    // Key R: the rear window again, after the user closed it (VireoDlgRear.cpp).
    void OnShowRear();
    // Paths handed over by a second start (ui/ViewerHandOver.h); 1 when taken.
    platform::LRESULT OnHandOver(const platform::COPYDATASTRUCT *cds);
    // The clip list's context menu: the GPS track of the entry's clip, or of
    // its whole drive, to a GPX, KML or CSV file.
    void OnExportTrack(int row, bool drive);
    // Export of a moment (VireoDlgExport.cpp). Keys I / O mark the span's
    // start / end on the playing clip (drawn on the slider); "Export
    // video..." of the list's menu (a row) and key E (the playing clip, else
    // the selected one) open the export dialog; "Export this event..." of an
    // event's mark opens it for 10 s before to 20 s after the event.
    void OnMarkIn();
    void OnMarkOut();
    void OnExportVideo(std::optional<int> row = std::nullopt);
    void OnExportEvent(int second);
    // Keys N / P: seek to the next / previous G-sensor event of the playing clip.
    void OnEventStep(bool forward);
    // A double click on an event's mark in the graph.
    void OnEventActivated(int second);
    // Browse Folder's and a drop's way: scans `folder` (and its subfolders)
    // away from this thread with a progress line under the list, then
    // replaces the list by its clips and adds `thenFiles` as Add File does.
    // Opening another folder cancels a scan that runs. A folder without any
    // clips is said in a message box.
    void OpenFolder(const std::string &folder, const std::vector<std::string> &thenFiles = {});

    // Notices of the video host other than the time.
    void OnPlayerClosed();
    void OnPlayerVideoSize(int width, int height);
    void OnPlayerFrameRate(int fps);
    void OnPlayerReachedEnd();

    // The text a readout label is about to show (it may still hold the
    // previous one); none for other controls.
    std::optional<QString> readoutText(int id) const;
    QString captionText(const std::string &key) { return m_captions.Read("CAPTION", key); }
    // The time texts, slider, log and readouts of a time notice the session took.
    void showSecond(const trivex::PlaybackSession::TimeNotice &n);
    void createControls();
    void FirstLayout(int W, int H, QPoint pos);
    void applyGeometry();
    QRect videoFrameClientRect() const;
    void RelayoutFullScreen();
    // Covers the screen (the window manager's full-screen state, or the
    // screen's geometry without one) or gives the window its place back.
    void coverScreen(bool on);
    // Why the map frame shows no map: one line in a plain frame.
    void showMapReason(const QString &text);
    // Readouts' labels whose text changed: the main window repaints the
    // area they covered before and cover now.
    void repaintReadouts(const std::vector<QRect> &before);
    void setButton(int id, trivex::BitmapPair bmp, const QString &tip);
    void applyFaces(const std::vector<trivex::ButtonFace> &faces);
    trivex::CButtonST *button(int id) const;
    void applyTexts();
    void applyControlFont();
    QSize measureText(int id) const;
    platform::LRESULT dispatchMessage(platform::UINT msg, platform::WPARAM w, platform::LPARAM l);
    void loadGpsLog(int total);
    void gpsLogLoaded(const telemetry::GpsLogResult &result);
    // The clip's telemetry is in (newLog: a log was read and replaced the
    // route): the map page, the graph and the skin variant follow it.
    void showGpsLog(double firstLat, double firstLng, bool newLog);
    void updateSecond(int second, int total);
    void fitReadoutLabels();
    // Fits, fills and repaints the readouts from m_readouts, and the needle.
    void showReadouts();
    void connectCommands();
    bool handlePlaybackKey(int key);
    void refreshClipList(int selectRow);
    void showTimeTexts(const std::string &text);
    // The "NO SOUND" mark beside the time text, or none.
    void showSoundMark(bool withoutSound);
    // Volume keys: M mutes, 9 and 0 step down and up.
    void changeSound(int key);
    void showPictureNote(const QString &text);
    // Speed keys: [ slower, ] faster, Backspace back to 1x; the readout
    // beside the time text while not at 1x.
    void changePlaybackSpeed(int key);
    // Another drive or folder: playback goes back to 1x.
    void resetPlaybackSpeed();
    void showSpeedReadout();
    void connectDriveCommands();
    void showClipListMenu(const QPoint &pos);
    void connectFolderScan();
    void onFolderScanProgress(std::uint64_t scan, const library::ScanProgress &progress);
    void onFolderScanDone(std::uint64_t scan, const library::FolderScan &result);
    void showScanProgress(const QString &text);
    void cancelFolderScan();
    void onDriveClipStarted();
    // A click on the route of another clip of the drive (ui/RouteJump.h).
    void jumpToRouteClip(const std::string &log, double lat, double lng);
    void onTripSummary(const std::string &clip, const std::string &text, double milliseconds);
    void showTripSummary(const QString &text);
    void paintDriveTexts(QPainter &p);
    void connectListCommands();
    void showNotice(const QString &text);
    void requestClipDetails();
    void onClipDetails(const std::vector<telemetry::ClipDetailsResult> &results);
    void removeRows(const std::vector<std::string> &paths);
    // The time labels sized to their texts (the date comes and goes): the
    // normal one keeps its right edge, the full-screen one its left.
    void fitTimeTexts();
    // " 2026-12-16 23:04:38" for a second of the playing clip, or empty.
    std::string recordedAt(int second, int total);
    void connectExportCommands();
    void openExportDialog(const std::string &clip, double from, double to);
    void startRearPlaceFeed();

    // SessionView.
    int SelectedRow() const override;
    bool SelectRow(int row) override;
    std::optional<std::string> PathAt(int row) const override;
    int RowOfPath(const std::string &path) const override;
    void MarkPlayingRow(int row) override;
    std::string EntryText(int row) const override;
    void ShowPlayButton(bool pauseImages) override;
    void ShowStopped() override;
    void PlaceVideoHost() override { PlaceVideoHost(false); }
    void SetBusyCursor(bool busy) override;
    void StartWatchdog() override;
    void StopWatchdog() override;
    bool FileExists(const std::string &path) const override;
    void ShowCannotPlay(const std::string &clip, bool movingOn) override;
    void EndWindow() override;
    bool IsForeground() const override;
    void BringToFront() override;
    uint32_t ForegroundWindow() const override;
    void GiveForegroundTo(uint32_t window) override;
    bool PumpUntil(const std::function<bool()> &done, int maxRounds, int stepMs) override;
    void loadCaptions();
    void createUploadPanel();
    void probeBrowserVersion();
    void PaintSkin();
    void OnDestroy();

    // Every field below belongs to the user-interface thread; the workers at
    // the end post their results back to it. Groups follow their owners.

    // Controls, skin and painting (VireoDlg.cpp): made once, laid out by the
    // layouts, painted from the back buffer.
    trivex::COptmizeFont m_controlFont; // the list's and readouts' font
    std::map<int, QWidget *> m_controls;
    trivex::ControlGeometry m_geometry;
    CCaptionFile m_captions;
    // Tooltips by caption key, read once after the language choice.
    std::map<std::string, QString> m_tips;
    QImage m_backBuffer; // the whole window as last painted
    QImage m_skinCache;  // the scaled skin of m_skinCacheBitmap at the window's size
    int m_skinCacheBitmap = -1;
    std::map<int, QImage> m_buttonBackgrounds;
    trivex::CResizeWnd *m_resizeFrame = nullptr;
    bool m_showHiddenControls = false; // the "ShowHiddenControls" setting, read at start-up
    int m_ieMajorVersion = 0;          // the embedded browser's major version, probed at start-up
    platform::HWND m_hwnd = 0;
    // Messages to the window that it does not handle itself go to this hook;
    // tests watch the video host's notices through it.
    std::function<platform::LRESULT(platform::UINT, platform::WPARAM, platform::LPARAM)> m_messageHook;
    std::unique_ptr<UploadPanel> m_upload;

    // The working folders (OnInitDialog).
    std::string m_documentsFolder;
    // Checked once and held open; m_tempFolder is its path through the descriptor.
    platform::PrivateFolder m_tempFolderHandle;
    std::string m_tempFolder;

    // The window's mode and place (VireoDlgFrame.cpp).
    int m_initialized = 0; // OnInitDialog has run
    int m_maximized = 0;
    int m_fullScreen = 0;
    int m_relayoutPending = 0; // a size change waits for its layout
    QRect m_restoreGeometry;
    QRect m_beforeFullScreen; // the window's place to go back to from full screen
    bool m_coversScreen = false;
    QPoint m_dragOffset;
    bool m_dragging = false;
    bool m_besideAnotherViewer = false;
    bool m_destroyed = false;
    bool m_inResize = false;
    bool m_ending = false;       // the close command ends the window now
    bool m_inCloseEvent = false; // closeEvent asked the session

    // The clip list, its notices and the folder scan (VireoDlgList.cpp, VireoDlgFolders.cpp).
    library::ClipList m_clipList;
    trivex::ClipListPresenter m_listPresenter{m_clipList}; // after the list it reads
    std::string m_lastClipFolder; // where Add File's dialog starts
    QString m_strNotice;
    QTimer *m_noticeTimer = nullptr; // clears the notice; child of this window
    std::uint64_t m_detailsRequest = 0;
    QString m_strScanProgress;
    std::uint64_t m_scanNumber = 0; // the folder scan whose result is awaited; 0: none
    std::string m_scanRoot;
    std::vector<std::string> m_scanThenFiles;

    // Playback: the video host, the session that decides what plays, and the
    // sound and speed around it (VireoDlgCommands.cpp).
    CMoviePlayerDlg *m_pMoviePlayer = nullptr;
    std::unique_ptr<trivex::PlayerPort> m_player;
    std::unique_ptr<trivex::PlaybackSession> m_session;
    trivex::PlaybackSpeed m_playbackSpeed;
    QLabel *m_speedReadout = nullptr; // made at the first speed change
    trivex::SoundLevel m_sound;
    QLabel *m_noSoundMark = nullptr; // made when a clip first plays silent
    QLabel *m_pictureNote = nullptr; // over the picture for a moment: volume changes
    QTimer *m_pictureNoteTimer = nullptr;

    // The playing clip's second, telemetry and what shows them: the readouts,
    // the needle, the skin variant, the map view and the graph
    // (VireoDlgCommands.cpp, VireoDlgDrive.cpp).
    int m_currentSecond = 0; // last second the time notice showed
    trivex::SpeedUnit m_speedUnit = trivex::SpeedUnit::Kph;
    trivex::WindowReadouts m_readouts; // texts of the readout labels
    int m_needleSpeed = 0;
    int m_skinVariant = 0;
    int m_appliedSkinVariant = 0; // the variant the controls were last laid out for
    int m_gpsPresent = 1;         // the playing clip's log has positions (skin variant)
    int m_gsensorPresent = 1;     // and G-sensor samples
    CGoogleMaps *m_mapView = nullptr;
    CGSENSOR *m_gsensorGraph = nullptr;
    telemetry::GSensorEventStepper m_eventStepper;
    trivex::RouteJump m_routeJump;
    QString m_strTripSummary;
    // The playing clip's recording time: from its name, else its file's.
    std::string m_recordedFor;
    std::optional<std::int64_t> m_recordedNameTime;
    std::time_t m_recordedWrite = 0;
    std::uint64_t m_gpsRequest = 0; // the log asked for last
    // The playing clip's telemetry; the map view and the graph hold pointers
    // to it and are detached in the destructor.
    telemetry::ClipTelemetry m_clipTelemetry;

    // Export (VireoDlgExport.cpp).
    std::unique_ptr<trivex::ExportPlan> m_exportPlan;
    trivex::ExportDialog *m_exportDialog = nullptr; // child of this window
    trivex::SliderSpanMarks *m_spanMarks = nullptr; // child of the slider

    // Workers, last members: their threads go first.
    std::unique_ptr<telemetry::GpsLogLoader> m_gpsLoader;
    std::unique_ptr<library::FolderScanWorker> m_folderScan;
    std::unique_ptr<telemetry::TripSummaryWorker> m_tripSummary;
    std::unique_ptr<telemetry::ClipDetailsWorker> m_clipDetailsWorker;
};
