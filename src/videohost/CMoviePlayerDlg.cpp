// Threads: the window's methods run on the user-interface thread, except the
// EngineHost notifications (engine and demux threads), which reach the
// window through EngineHostLink; they store atomics, post messages and queue
// work for the user-interface thread (m_postedMutex), and call no engine
// function. Lock order: EngineHostLink::m_callLock, then m_postedMutex; the
// engine's g_runLock, then EngineHostLink::m_stateLock.
#include "videohost/CMoviePlayerDlg.h"

#include "library/ClipNaming.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Trace.h"
#include "platform/WindowLink.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include <X11/Xlib.h>

// The engine thread's view of its window. It forwards every call until the
// window lets go of a run that outlived the bounded wait; from then on the
// calls go nowhere, so the run can end by itself after the window is gone.
class EngineHostLink : public EngineHost
{
public:
    explicit EngineHostLink(CMoviePlayerDlg *dlg) : m_dlg(dlg) {}

    // User-interface thread; waits for a forwarded call in progress.
    void disconnect()
    {
        std::lock_guard call(m_callLock);
        std::lock_guard state(m_stateLock);
        m_dlg = nullptr;
    }

    std::atomic<bool> running{true};
    static std::atomic<int> liveRuns;

    // Only touch the window's own fields: m_stateLock, which the engine may
    // hold its g_runLock around (the size query reads the play status).
    std::string EngineClipPath() const override
    {
        return state<std::string>([](CMoviePlayerDlg *d) { return d->EngineClipPath(); }, {});
    }
    unsigned long EngineVideoWindow() const override
    {
        return state<unsigned long>([](CMoviePlayerDlg *d) { return d->EngineVideoWindow(); }, 0);
    }
    PlayState PlayStatus() const override
    {
        return state<PlayState>([](CMoviePlayerDlg *d) { return d->PlayStatus(); }, PlayState::Idle);
    }
    void SetPlayStatus(PlayState status) override
    {
        state<int>([status](CMoviePlayerDlg *d) { return d->SetPlayStatus(status), 0; }, 0);
    }
    bool KeepSurfaceAtEnd() const override
    {
        return state<bool>([](CMoviePlayerDlg *d) { return d->KeepSurfaceAtEnd(); }, false);
    }

    // Post messages and queue work for the window's thread: m_callLock only.
    void OnEngineMediaInfo(float frameRate) override
    {
        call([frameRate](CMoviePlayerDlg *d) { d->OnEngineMediaInfo(frameRate); });
    }
    void OnEngineTime(int totalSeconds, int currentSecond, int width, int height) override
    {
        call([=](CMoviePlayerDlg *d) { d->OnEngineTime(totalSeconds, currentSecond, width, height); });
    }
    void OnEngineFinished(EndReason reason) override
    {
        call([reason](CMoviePlayerDlg *d) { d->OnEngineFinished(reason); });
    }
    void OnEngineMessage(const std::string &text) override
    {
        bool shown = false;
        call([&](CMoviePlayerDlg *d) {
            d->OnEngineMessage(text);
            shown = true;
        });
        if (!shown)
            EngineHost::OnEngineMessage(text);
    }

private:
    template <class R, class F> R state(F f, R fallback) const
    {
        std::lock_guard lock(m_stateLock);
        return m_dlg ? f(m_dlg) : fallback;
    }
    void call(const std::function<void(CMoviePlayerDlg *)> &f)
    {
        std::lock_guard lock(m_callLock);
        CMoviePlayerDlg *dlg;
        {
            std::lock_guard state(m_stateLock);
            dlg = m_dlg;
        }
        if (dlg)
            f(dlg);
    }

    std::recursive_mutex m_callLock; // held around forwarded notifications
    mutable std::mutex m_stateLock;  // guards m_dlg
    CMoviePlayerDlg *m_dlg;
};

std::atomic<int> EngineHostLink::liveRuns{0};

namespace {

// The area SDL draws into: a native window that Qt never paints over.
class VideoAreaWidget : public QWidget
{
public:
    VideoAreaWidget(QWidget *parent, std::atomic<unsigned long> *windowId)
        : QWidget(parent), m_windowId(windowId)
    {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(QStringLiteral("videoArea"));
        *m_windowId = static_cast<unsigned long>(winId());
        paintBlackBeneath();
    }
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::WinIdChange) {
            *m_windowId = static_cast<unsigned long>(internalWinId());
            paintBlackBeneath();
        }
        return QWidget::event(e);
    }

private:
    // Qt makes its windows without a background, so the X server leaves
    // whatever was on the screen wherever SDL has not drawn yet (the area
    // grew, or a run has not drawn its first picture): black instead.
    void paintBlackBeneath()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        Display *display = x11 ? x11->display() : nullptr;
        if (!display || !internalWinId())
            return;
        XSetWindowBackground(display, internalWinId(), BlackPixel(display, DefaultScreen(display)));
        XClearWindow(display, internalWinId());
        XFlush(display);
    }

    std::atomic<unsigned long> *m_windowId;
};

// A recording's clips share their front clip's path; other paths stand for themselves.
std::string recordingKey(const std::string &clipPath)
{
    std::string key = library::RecordingKey(clipPath);
    return key.empty() ? clipPath : key;
}

} // namespace

CMoviePlayerDlg::CMoviePlayerDlg(QWidget *parent, platform::HWND mainWindow)
    : QWidget(parent), m_mainWindow(mainWindow), m_rear(RearLink::DefaultProgram())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_videoArea = new VideoAreaWidget(this, &m_videoWindow);
    m_videoArea->setGeometry(73, 13, 334, 182);
    m_videoArea->hide();
    // The status line is for the command-line player; in a window it only
    // floods the terminal the viewer was started from.
    engine_settings().showStatus = false;

    // The rear player waits hidden until a rear clip turns up.
    m_rear.StartHidden();
}

CMoviePlayerDlg::~CMoviePlayerDlg()
{
    Shutdown();
}

std::string CMoviePlayerDlg::RearPlayerProgram()
{
    return RearLink::DefaultProgram();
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
    cancelPausedSeek();
    const std::string path = ClipPath();
    if (path.empty())
        return;
    // The clip that just ran out, asked for again (front or rear twin): the
    // recordings are compared whole, never by a part of the path.
    if (m_reachedEnd && recordingKey(m_strLastClipPath) == recordingKey(path)) {
        post(platform::WM_PLAYER_REACHED_END);
        return;
    }

    // A run that has not finished yet would share the engine with this one.
    // Refused before the rear window hears of the clip: both start or neither.
    if (!joinFinishedThread() || EngineHostLink::liveRuns > 0) {
        std::fprintf(stderr, "The previous clip has not stopped yet; not starting %s\n", path.c_str());
        return;
    }
    // The last picture of a clip that ran out stays until this run draws
    // over it: only when this run follows it (the drive moves on).
    if (!m_reachedEnd)
        engine_release_surface();

    const ClipPair pair = PairClip(path);
    if (pair.front != path)
        SetClipPath(pair.front);
    m_rear.Open(pair.rear);
    // A rear player started anew begins at 1x; at 1x the rear hears what
    // it always heard.
    if (!pair.rear.empty() && m_speed != 1.0)
        m_rear.Speed(m_speed);

    m_lastSecond = -1;
    m_timeReported = 0;
    m_zeroSecondReports = 0;
    m_mediaInfoSeen = 0;
    m_reachedEnd = 0;
    ++m_runId;
    m_link = std::make_shared<EngineHostLink>(this);
    EngineHostLink::liveRuns++;
    // Reserved here, so that a stop from now on ends this run.
    const uint64_t runId = engine_reserve_run();
    m_engineThread = std::thread([link = m_link, runId] {
        engine_run(link.get(), runId);
        link->running = false;
        EngineHostLink::liveRuns--;
    });
    m_running = 1;
    m_strLastClipPath = path;
}

bool CMoviePlayerDlg::joinFinishedThread()
{
    if (!m_engineThread.joinable())
        return true;
    auto finished = [this] { return !m_link->running.load(); };
    if (!finished()) {
        engine_stop();
        // Keep serving our windows: the engine thread may be sending to one.
        constexpr int stepMs = 10;
        platform::PumpUntil(finished, kEngineJoinMs / stepMs, stepMs);
    }
    if (!finished())
        return false;
    m_engineThread.join(); // the thread has only its return left
    return true;
}

void CMoviePlayerDlg::Shutdown()
{
    engine_drop_prepared();
    if (m_playStatus != PlayState::Idle || !IsIdle())
        engine_stop();
    if (!joinFinishedThread()) {
        // Cut off rather than wait on: the run ends by itself later.
        std::fprintf(stderr, "The engine did not stop within %d ms; leaving it behind\n", kEngineJoinMs);
        m_link->disconnect();
        m_engineThread.detach();
        m_link.reset();
        return;
    }
    engine_release_surface();
}

bool CMoviePlayerDlg::IsIdle() const
{
    return !m_link || !m_link->running.load();
}

void CMoviePlayerDlg::OnEngineMessage(const std::string &text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    runOnUiThread([text] { platform::MessageBox(text, {}, platform::MB_OK); });
}

void CMoviePlayerDlg::OnEngineWheel(int notches)
{
    runOnUiThread([this, notches] { emit wheelTurned(notches); });
}

void CMoviePlayerDlg::wheelEvent(QWheelEvent *e)
{
    m_wheelEighths += e->angleDelta().y();
    const int notches = m_wheelEighths / 120;
    m_wheelEighths %= 120;
    if (notches != 0)
        emit wheelTurned(notches);
    e->accept();
}

void CMoviePlayerDlg::runOnUiThread(std::function<void()> f)
{
    {
        std::lock_guard lock(m_postedMutex);
        m_posted.push_back(std::move(f));
    }
    QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void CMoviePlayerDlg::runPosted()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(m_postedMutex);
        work.swap(m_posted);
    }
    for (auto &f : work)
        f();
}

void CMoviePlayerDlg::StopPlayback(bool force)
{
    cancelPausedSeek();
    m_rear.Hide();
    // A run that has not confirmed playing yet (status 0 while starting or
    // resuming) is stopped too; it would otherwise play on unasked.
    if (m_playStatus != PlayState::Idle || force || m_running)
        engine_stop();
    m_running = 0;
    DropPicture();
}

void CMoviePlayerDlg::DropPicture()
{
    HideVideoArea();
    engine_release_surface();
    engine_drop_prepared();
}

void CMoviePlayerDlg::PrepareNext(const std::string &path)
{
    const ClipPair next = PairClip(path);
    engine_prepare_next(next.front);
    m_rear.Prepare(next.rear);
}

void CMoviePlayerDlg::EndDrive()
{
    m_reachedEnd = 0;
    DropPicture();
    m_rear.Hide();
}

void CMoviePlayerDlg::syncRear(int triesLeft)
{
    if (!m_running)
        return;
    const EngineStats st = engine_stats();
    if (!st.running)
        return;
    if (m_playStatus == PlayState::Paused && !st.paused) {
        // The engine has not taken the pause yet: its picture may still move.
        if (triesLeft > 0)
            QTimer::singleShot(kSyncRetryMs, this, [this, triesLeft] { syncRear(triesLeft - 1); });
        return;
    }
    // Paused: the picture shown (a seek's picture drawn while paused leaves
    // the clock alone); playing: the running clock.
    // Both count from the clip's start, as the rear player does.
    const double at = (st.paused ? st.lastShownSeconds : st.videoClock) - st.startSeconds;
    if (!std::isfinite(at))
        return; // no picture since the last seek yet: its notice will come
    m_rear.Sync(at);
}

void CMoviePlayerDlg::TogglePause()
{
    finishPausedSeek();
    if (m_playStatus == PlayState::Playing) {
        m_playStatus = PlayState::Paused;
        m_rear.Pause();
    } else if (m_playStatus == PlayState::Paused) {
        m_playStatus = PlayState::Idle; // back to 1 on the next WM_PLAYER_TIME
        m_rear.Resume();
    }
    engine_toggle_pause();
    // A pause shows no new picture, so no notice comes to sync the rear on;
    // a resume starts the rear at once and the engine a moment later.
    QTimer::singleShot(m_playStatus == PlayState::Paused ? kSyncRetryMs : kSyncAfterResumeMs, this, [this] { syncRear(); });
}

void CMoviePlayerDlg::ShowRear()
{
    m_rear.Show();
    if (m_running && m_playStatus == PlayState::Playing)
        m_rear.Resume();
    QTimer::singleShot(kSyncRetryMs, this, [this] { syncRear(); });
}

bool CMoviePlayerDlg::EnginePaused() const
{
    if (!m_running)
        return false;
    const EngineStats st = engine_stats();
    return st.running && st.paused;
}

void CMoviePlayerDlg::ResumeEngine()
{
    if (!m_running || m_playStatus != PlayState::Idle)
        return;
    engine_toggle_pause();
    QTimer::singleShot(kSyncAfterResumeMs, this, [this] { syncRear(); });
}

void CMoviePlayerDlg::FrameStep()
{
    if (!m_running)
        return;
    finishPausedSeek();
    m_rear.FrameStep();
    engine_step_frame();
    m_playStatus = PlayState::Paused;
}

void CMoviePlayerDlg::SetSpeed(double factor)
{
    m_speed = factor;
    engine_set_speed(factor);
    m_rear.Speed(factor);
    // The rear moved at the old speed until now: bring it to the front's time.
    QTimer::singleShot(kSyncRetryMs, this, [this] { syncRear(); });
}

void CMoviePlayerDlg::SetSpeedOfNextRuns(double factor)
{
    engine_set_speed(factor);
}

void CMoviePlayerDlg::SetVolume(int percent, bool muted)
{
    engine_set_volume(percent, muted);
}

bool CMoviePlayerDlg::PlaysWithoutSound()
{
    return engine_without_sound();
}

void CMoviePlayerDlg::MirrorSeek(int permille)
{
    m_rear.Seek(permille);
}

void CMoviePlayerDlg::Seek(int second)
{
    finishPausedSeek();
    const int total = m_totalSeconds;
    if (!m_running || total <= 0)
        return;
    const int permille = static_cast<int>(std::clamp(static_cast<long long>(second) * 1000 / total, 0LL, 1000LL));
    MirrorSeek(permille);
    engine_seek_permille(permille);
    if (m_playStatus != PlayState::Paused)
        return;
    // The engine draws a picture only while it plays: let it play a moment.
    m_seekWhilePaused = 1;
    engine_toggle_pause();
    m_pausedSeekPending = true;
    const uint64_t number = ++m_pausedSeekNumber;
    QTimer::singleShot(kPausedSeekRefreshMs, this, [this, number] {
        if (number == m_pausedSeekNumber)
            finishPausedSeek();
    });
}

void CMoviePlayerDlg::cancelPausedSeek()
{
    m_pausedSeekPending = false;
    ++m_pausedSeekNumber;
}

void CMoviePlayerDlg::finishPausedSeek()
{
    if (!m_pausedSeekPending)
        return;
    m_pausedSeekPending = false;
    engine_toggle_pause();
}

bool CMoviePlayerDlg::SaveSnapshot(const std::string &path, const snapshot::Tags &tags)
{
    if (path.empty() || path[0] != '/')
        return false;
    finishPausedSeek();
    // The rear player writes its picture while it handles the request; the
    // EXIF block is ours to add, to the file it wrote and no older one. The
    // link's thread does that once the player has answered.
    const std::string rearPath = snapshot::RearSnapshotPath(path);
    std::function<void()> tag;
    if (snapshot::FormatForPath(rearPath) == snapshot::ImageFormat::Jpeg)
        tag = [rearPath, tags, before = snapshot::StampOf(rearPath)] {
            snapshot::TagJpegFile(rearPath, tags, before);
        };
    m_rear.Snapshot(rearPath, std::move(tag));
    snapshot::Picture picture;
    if (!engine_snapshot(&picture.width, &picture.height, &picture.bgr))
        return false;
    return snapshot::WriteSnapshot(path, picture, tags);
}

void CMoviePlayerDlg::HideVideoArea()
{
    m_videoArea->hide();
    // The area's pixels came from SDL, never from Qt's backing store: what
    // lies beneath must be painted again, or the store's stale bytes show.
    update();
}

float CMoviePlayerDlg::fitScale(int w, int h) const
{
    const float scale = static_cast<float>(width()) / static_cast<float>(w);
    const float byHeight = static_cast<float>(height()) / static_cast<float>(h);
    return byHeight > scale ? scale : byHeight;
}

QRect CMoviePlayerDlg::fittedArea(int w, int h) const
{
    const float scale = fitScale(w, h);
    const int dw = static_cast<int>(static_cast<float>(w) * scale);
    const int dh = static_cast<int>(static_cast<float>(h) * scale);
    return QRect((width() - dw) / 2, (height() - dh) / 2, dw, dh);
}

bool CMoviePlayerDlg::VideoAreaFitted() const
{
    int w = 0, h = 0;
    engine_video_size(&w, &h);
    return w > 0 && h > 0 && m_videoArea->isVisible() && m_videoArea->geometry() == fittedArea(w, h);
}

void CMoviePlayerDlg::UpdateViewSize(bool show)
{
    int w = 0, h = 0;
    engine_video_size(&w, &h);
    m_videoWidth = w;
    m_videoHeight = h;
    if (w <= 0 || h <= 0) {
        HideVideoArea();
        update();
        return;
    }
    const float scale = fitScale(w, h);
    const QRect area = fittedArea(w, h);
    const int dw = area.width(), dh = area.height();
    m_videoArea->setGeometry(area);
    m_videoArea->update();
    if (show)
        m_videoArea->show();
    // Also while a run starts or resumes (status 0): a surface left at the
    // old size would crop the picture or leave part of the area undrawn.
    if (m_playStatus != PlayState::Idle || m_running)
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
    if (std::isfinite(frameRate) && frameRate > -2147483649.0f && frameRate < 2147483648.0f)
        fps = static_cast<int>(frameRate);
    post(platform::WM_PLAYER_FRAME_RATE, static_cast<platform::WPARAM>(static_cast<platform::LPARAM>(fps)));
}

void CMoviePlayerDlg::OnEngineTime(int totalSeconds, int currentSecond, int width, int height)
{
    m_timeReported = 1;
    if (currentSecond != m_lastSecond || m_playStatus == PlayState::Paused) {
        m_totalSeconds = totalSeconds;
        m_lastSecond = currentSecond;
        post(platform::WM_PLAYER_TIME,
             static_cast<platform::WPARAM>(static_cast<platform::LPARAM>(totalSeconds)), currentSecond);
        runOnUiThread([this] { syncRear(); });
        m_videoWidth = width;
        m_videoHeight = height;
    }
    m_seekWhilePaused = 0;
    if (currentSecond == 0) {
        if (m_zeroSecondReports == 0 && width > 0 && height > 0)
            post(platform::WM_PLAYER_VIDEO_SIZE, static_cast<platform::WPARAM>(width), height);
        ++m_zeroSecondReports;
    }
}

void CMoviePlayerDlg::OnEngineFinished(EndReason reason)
{
    const bool ranOut = reason == EndReason::ReachedEnd;
    // The last picture stays on the screen, kept by the engine, for the next
    // clip of the drive, and so does the rear window with its own (EndDrive
    // takes both away when none follows).
    if (ranOut)
        m_reachedEnd = 1;
    m_playStatus = PlayState::Idle;
    m_lastSecond = -1;
    m_running = 0;
    post(platform::WM_PLAYER_CLOSED);
    if (ranOut)
        post(platform::WM_PLAYER_REACHED_END);
}

void CMoviePlayerDlg::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
}
