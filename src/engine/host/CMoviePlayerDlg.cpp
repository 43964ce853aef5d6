/*
 * Runs the playback engine for the host window and relays what it reports. SetClipPath stores the
 * clip under a lock; StartPlayback then starts engine_run on a std::thread with this object as the
 * host. The engine calls back on that thread with media info, time and finish, and these turn into
 * messages posted to the main window. A native child widget gives SDL a window to draw into, and
 * its id is kept current in an atomic. A previous run's thread is stopped if still alive and
 * always joined before a new one starts, and a separate rear player is driven through messages to
 * a window found by its caption.
 */
#include "engine/host/CMoviePlayerDlg.h"

#include "library/ClipNaming.h"
#include "platform/Process.h"
#include "platform/Trace.h"
#include "platform/WindowLink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

const char *const kRearWindowCaption = "Rear Video";

// The area SDL draws into: a native window that Qt never paints over.
class VideoAreaWidget : public QWidget
{
public:
    VideoAreaWidget(QWidget *parent, std::atomic<unsigned long> *windowId)
        : QWidget(parent), m_windowId(windowId)
    {
        // These attributes make winId() below return a real native window, so the stored id is
        // valid right away.
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(QStringLiteral("videoArea"));
        *m_windowId = static_cast<unsigned long>(winId());
    }
    // With WA_PaintOnScreen, a null paint engine keeps Qt from painting over what SDL draws.
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    bool event(QEvent *e) override
    {
        // When Qt gives the widget a new native window, the stored id follows it, so the engine
        // reads the current one.
        if (e->type() == QEvent::WinIdChange)
            *m_windowId = static_cast<unsigned long>(internalWinId());
        return QWidget::event(e);
    }

private:
    std::atomic<unsigned long> *m_windowId;
};

// A recording's files share the GPS log's path; other clips stand for themselves.
std::string recordingKey(const std::string &clipPath)
{
    // Front and rear clips of one recording share a GPS log path and so give equal keys; a clip
    // with no log path (empty) is keyed by its own path.
    std::string key = library::GpsLogPathFor(clipPath);
    return key.empty() ? clipPath : key;
}

bool onGuiThread(const QObject *o)
{
    // Tells callers whether they may touch the widget directly or must queue the call to its
    // thread.
    return QThread::currentThread() == o->thread();
}

} // namespace

CMoviePlayerDlg::CMoviePlayerDlg(QWidget *parent, platform::HWND mainWindow)
    : QWidget(parent), m_mainWindow(mainWindow)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_videoArea = new VideoAreaWidget(this, &m_videoWindow);
    // A starting geometry only; UpdateViewSize replaces it once the video size is known.
    m_videoArea->setGeometry(73, 13, 334, 182);
    m_videoArea->hide();

    // The rear player waits hidden until a rear clip turns up.
    const std::string rear = RearPlayerProgram();
    if (!rear.empty())
        platform::StartDetached(rear, {});
}

CMoviePlayerDlg::~CMoviePlayerDlg()
{
    Shutdown();
}

std::string CMoviePlayerDlg::RearPlayerProgram()
{
    std::error_code ec;
    // Prefers a tailcam executable next to this program's own binary, found through
    // /proc/self/exe; otherwise the platform resolves the name.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::string beside = (self.parent_path() / "tailcam").string();
        if (::access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return platform::ResolveProgram("tailcam");
}

void CMoviePlayerDlg::SetClipPath(const std::string &path)
{
    std::lock_guard lock(m_pathMutex);
    m_strClipPath = path;
}

std::string CMoviePlayerDlg::ClipPath() const
{
    std::lock_guard lock(m_pathMutex);
    return m_strClipPath;
}

std::string CMoviePlayerDlg::EngineClipPath() const
{
    return ClipPath();
}

void CMoviePlayerDlg::post(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam)
{
    platform::PostMessage(m_mainWindow, msg, wParam, lParam);
}

void CMoviePlayerDlg::StartPlayback()
{
    const std::string path = ClipPath();
    if (path.empty())
        return;
    // The clip that just ran out, asked for again (front or rear twin): the
    // recordings are compared whole, never by a part of the path.
    if (m_reachedEnd && recordingKey(m_strLastClipPath) == recordingKey(path)) {
        // A repeated request is answered with the end message again, and no new run starts.
        post(platform::WM_PLAYER_REACHED_END);
        return;
    }

    // A run that has not finished yet would share the engine with this one.
    joinFinishedThread();

    // These per-run flags are reset before the thread starts, because the new thread's callbacks
    // write them.
    m_lastSecond = -1;
    m_timeReported = 0;
    m_zeroSecondReports = 0;
    m_mediaInfoSeen = 0;
    m_reachedEnd = 0;
    m_inputEnded = 0;
    // Set before the thread exists so a join right after sees a live run; the thread clears it
    // once engine_run returns.
    m_threadAlive = true;
    m_engineThread = std::thread([this] {
        engine_run(this);
        m_threadAlive = false;
    });
    m_running = 1;
    m_strLastClipPath = path;
}

void CMoviePlayerDlg::joinFinishedThread()
{
    if (!m_engineThread.joinable())
        return;
    if (m_threadAlive) {
        engine_stop();
        // Keep serving our windows: the engine thread may be sending to one.
        platform::PumpUntil([this] { return !m_threadAlive.load(); }, 1000, 10);
    }
    // Joined whether or not the wait above saw the thread finish.
    m_engineThread.join();
}

void CMoviePlayerDlg::Shutdown()
{
    if (m_playStatus != 0 || m_threadAlive)
        engine_stop();
    joinFinishedThread();
}

void CMoviePlayerDlg::StopPlayback(bool force)
{
    if (const platform::HWND rear = platform::FindWindow(kRearWindowCaption))
        platform::SendMessage(rear, platform::RVM_HIDE, 0, 0);
    // A run that has not confirmed playing yet (status 0 while starting or
    // resuming) is stopped too; it would otherwise play on unasked.
    if (m_playStatus != 0 || force || m_running)
        engine_stop();
    // OnEngineTime calls this on the engine thread, so hiding the widget is queued to the GUI
    // thread in that case.
    m_running = 0;
    if (onGuiThread(this))
        HideVideoArea();
    else
        QMetaObject::invokeMethod(
            this, [this] { HideVideoArea(); }, Qt::QueuedConnection);
}

void CMoviePlayerDlg::TogglePause()
{
    const platform::HWND rear = platform::FindWindow(kRearWindowCaption);
    // 1 goes to 2 (paused); 2 goes to 0 until a time report confirms play. engine_toggle_pause is
    // called in every case, status 0 included.
    if (m_playStatus == 1) {
        m_playStatus = 2;
        if (rear)
            platform::SendMessage(rear, platform::RVM_PAUSE, 0, 0);
    } else if (m_playStatus == 2) {
        m_playStatus = 0; // back to 1 on the next WM_PLAYER_TIME
        if (rear)
            platform::SendMessage(rear, platform::RVM_PLAY, 0, 0);
    }
    engine_toggle_pause();
}

void CMoviePlayerDlg::HideVideoArea()
{
    m_videoArea->hide();
}

void CMoviePlayerDlg::UpdateViewSize(bool show)
{
    const int cw = width();
    const int ch = height();
    int w = 0, h = 0;
    engine_video_size(&w, &h);
    m_videoWidth = w;
    m_videoHeight = h;
    if (w <= 0 || h <= 0) {
        HideVideoArea();
        update();
        return;
    }
    // The smaller of the two ratios fits the video inside the widget. For example, a 640x480
    // widget and 1920x1080 video give 0.333 by width and 0.444 by height. That makes the area
    // 640x360, placed at (0, 60).
    float scale = static_cast<float>(cw) / static_cast<float>(w);
    const float byHeight = static_cast<float>(ch) / static_cast<float>(h);
    if (!(byHeight > scale))
        scale = byHeight;
    const int dw = static_cast<int>(static_cast<float>(w) * scale);
    const int dh = static_cast<int>(static_cast<float>(h) * scale);
    m_videoArea->setGeometry((cw - dw) / 2, (ch - dh) / 2, dw, dh);
    m_videoArea->update();
    if (show)
        m_videoArea->show();
    if (m_playStatus > 0)
        engine_fit_view(static_cast<int>(scale * 10000));
    char line[128];
    std::snprintf(line, sizeof line, "\r\nUpdate View Size : Resize --->%d-%d -%.2f- %d-%d", w, h,
                  static_cast<double>(scale), dw, dh);
    platform::OutputDebugString(line);
    update();
}

void CMoviePlayerDlg::OnEngineMediaInfo(float frameRate)
{
    m_mediaInfoSeen = 1;
    int fps = INT_MIN;
    // Converting a non-finite or out-of-range float to int is undefined, so such rates are sent as
    // INT_MIN.
    if (std::isfinite(frameRate) && frameRate > -2147483649.0f && frameRate < 2147483648.0f)
        fps = static_cast<int>(frameRate);
    // The value goes through LPARAM so that a negative rate keeps its sign inside WPARAM.
    post(platform::WM_PLAYER_FRAME_RATE, static_cast<platform::WPARAM>(static_cast<platform::LPARAM>(fps)));
}

void CMoviePlayerDlg::OnEngineTime(int totalSeconds, int currentSecond, int width, int height)
{
    m_timeReported = 1;
    // Posts only when the second changes, or on every report while paused.
    if (currentSecond != m_lastSecond || m_playStatus == 2) {
        m_totalSeconds = totalSeconds;
        m_lastSecond = currentSecond;
        post(platform::WM_PLAYER_TIME,
             static_cast<platform::WPARAM>(static_cast<platform::LPARAM>(totalSeconds)), currentSecond);
        m_videoWidth = width;
        m_videoHeight = height;
        // A current second past the total counts as the end of the clip, and the stop is forced.
        if (totalSeconds < currentSecond) {
            m_reachedEnd = 1;
            StopPlayback(true);
        }
    }
    m_seekWhilePaused = 0;
    if (currentSecond == 0) {
        // The video size is posted once, on the first zero-second report that has a size.
        if (m_zeroSecondReports == 0 && width > 0 && height > 0)
            post(platform::WM_PLAYER_VIDEO_SIZE, static_cast<platform::WPARAM>(width), height);
        ++m_zeroSecondReports;
    }
    if (totalSeconds == 0)
        m_inputEnded = 1;
}

void CMoviePlayerDlg::OnEngineFinished()
{
    m_playStatus = 0;
    m_lastSecond = -1;
    m_running = 0;
    post(platform::WM_PLAYER_CLOSED);
    // The end message follows the closed message when the run ended by reaching the end.
    if (m_reachedEnd)
        post(platform::WM_PLAYER_REACHED_END);
}

void CMoviePlayerDlg::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
}
