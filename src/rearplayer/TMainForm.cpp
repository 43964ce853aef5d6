#include "rearplayer/TMainForm.h"

#include "platform/Trace.h"
#include "platform/WindowLink.h"
#include "rearplayer/RearRules.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QtGui/qguiapplication_platform.h>

#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

using namespace platform;

namespace {

constexpr int kWatchdogMs = 1000;
constexpr int kShowDelayMs = 200;
constexpr unsigned kCloseMainTimeoutMs = 5000;

// The video panel: a native window of its own. mpv draws into a child window
// of it; Qt paints the panel black where no picture is (before the first
// clip, after a stop).
class VideoPanel : public QWidget
{
public:
    explicit VideoPanel(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_NativeWindow);
        setObjectName(QStringLiteral("Panel1"));
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        setAutoFillBackground(true);
    }
};

// mpv leaves its window unmapped when it makes it while our window is hidden
// and does not map it when ours is shown: map what it made in the panel.
void mapPlayerWindows(QWidget *panel)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(panel->winId())), nullptr), &std::free);
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        xcb_map_window(c, children[i]);
    xcb_flush(c);
}

} // namespace

TMainForm::TMainForm(std::unique_ptr<CMFPlayer> player, const std::optional<std::string> &clip)
    : FPlayer(std::move(player))
{
    setWindowTitle(QString::fromUtf8(kCaption));
    setObjectName(QStringLiteral("MainForm"));
    setFocusPolicy(Qt::StrongFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setGeometry(309, 113, 480, 270);
    Panel1 = new VideoPanel(this);
    Panel1->setGeometry(0, 0, 480, 270);

    m_hwnd = RegisterWindow([this](UINT msg, WPARAM w, LPARAM l) { return WndProc(msg, w, l); });

    Timer1.setInterval(kWatchdogMs);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1.start();
    m_showDelay.setSingleShot(true);
    m_showDelay.setInterval(kShowDelayMs);
    connect(&m_showDelay, &QTimer::timeout, this, [this] {
        if (FPlaying == 1 && !isVisible())
            ShowForm();
    });

    FPlayer->Create(0, MFP_KEY(Panel1->winId()), true);
    if (clip && rear::IsOpenableClip(*clip)) {
        FPlayer->OpenURL(*clip);
        FPlayer->OpenURLThumbnail(*clip);
    }
    FPlayer->SetMute(true);
    FPlaying = 0;
    FTotalTime = 0;
    if (clip) {
        FPlaying = 1;
        ShowForm();
    }
    // Findable from the start, so the main program never starts a second copy.
    PublishWindow(m_hwnd, kCaption);
}

TMainForm::~TMainForm()
{
    UnregisterWindow(m_hwnd);
    // The player stops drawing before its window goes.
    FPlayer.reset();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    raise();
    activateWindow();
    mapPlayerWindows(Panel1);
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Panel1->setGeometry(0, 0, width(), height());
    const int32_t rect[4] = {0, 0, width(), height()};
    FPlayer->UpdateWindowSize(rect);
}

void TMainForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        SendMessage(m_hwnd, WM_CLOSE, 0, 0);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    event->ignore();
    SendMessage(m_hwnd, WM_CLOSE, 0, 0);
}

LRESULT TMainForm::WndProc(UINT msg, WPARAM, LPARAM lParam)
{
    if (msg != RVM_SYNC && msg != RVM_PAUSE)
        m_pausedSyncMs = -1; // the picture may move
    switch (msg) {
    case RVM_PLAY:
        if (isVisible()) {
            FPlayer->Play();
            FPlaying = 1;
        }
        break;
    case RVM_PAUSE:
        FPlayer->Pause();
        FPlaying = 0;
        break;
    case RVM_STOP:
        FPlayer->Stop();
        break;
    case RVM_SEEK:
        if (isVisible())
            Seek(lParam);
        break;
    case RVM_SYNC:
        if (isVisible())
            Sync(lParam);
        break;
    case RVM_FRAME_STEP:
        // The player steps into a pause: from now on the clip is not playing.
        if (isVisible()) {
            FPlayer->FrameStep();
            FPlaying = 0;
        }
        break;
    case RVM_HIDE:
        hide();
        FPlaying = 0;
        break;
    case RVM_SHOW:
        ShowForm();
        break;
    case WM_COPYDATA:
        OnCopyData(reinterpret_cast<const COPYDATASTRUCT *>(lParam));
        break;
    case WM_CLOSE:
        CloseSteps();
        break;
    }
    return 0;
}

void TMainForm::OnCopyData(const COPYDATASTRUCT *cds)
{
    if (!cds)
        return;
    const std::string path = rear::CopyDataPath(cds);
    if (cds->dwData == RVCD_OPEN) {
        if (rear::IsOpenableClip(path))
            Open(path);
    } else if (cds->dwData == RVCD_SNAPSHOT) {
        if (isVisible() && rear::IsSnapshotTarget(path))
            FPlayer->GenThumbnailEx(path);
    }
}

void TMainForm::Open(const std::string &path)
{
    FPlayer->OpenURL(path);
    FPlayer->OpenURLThumbnail(path);
    FPlayer->SetMute(true);
    FPlaying = 1;
    FTotalTime = 0;
}

void TMainForm::Seek(LPARAM perMille)
{
    if (FTotalTime == 0)
        FPlayer->GetTotaltime(&FTotalTime); // waits, bounded, for a clip still loading
    if (const auto target = rear::SeekTarget(FTotalTime, perMille))
        FPlayer->SetSeekTime(*target);
    else
        FTotalTime = 0; // still unknown: ask again next time
}

void TMainForm::Sync(LPARAM frontMs)
{
    const bool playing = FPlaying == 1;
    if (!playing && frontMs == m_pausedSyncMs)
        return;
    int64_t position = 0;
    if (FPlayer->GetSeekTime(&position) != MFP_S_OK)
        return; // no clip loaded yet: the next sync will do
    m_pausedSyncMs = playing ? -1 : frontMs;
    if (const auto target = rear::SyncTarget(position, frontMs, playing)) {
        char line[96];
        std::snprintf(line, sizeof line, "\r\nRear sync: %lld ms off the front, %s",
                      (long long)(position / 10'000 - frontMs), playing ? "playing" : "paused");
        OutputDebugString(line);
        FPlayer->SetSeekTime(*target);
    }
}

void TMainForm::Timer1Timer()
{
    // Only a main window that is really gone ends us; a busy one may answer later.
    if (LookupWindow(kMainWindowCaption) == WindowLookup::None) {
        SendMessage(m_hwnd, WM_CLOSE, 0, 0);
        return;
    }
    // A timer, not a sleep: the main program's messages keep flowing meanwhile.
    if (FPlaying == 1 && !isVisible() && !m_showDelay.isActive())
        m_showDelay.start();
    if (isVisible())
        mapPlayerWindows(Panel1); // the player may have made its window just as we were shown
}

void TMainForm::ShowForm()
{
    showNormal();
    raise();
    activateWindow();
}

void TMainForm::CloseSteps()
{
    if (m_closing)
        return; // the main window, closing, may close us in turn
    m_closing = true;
    Timer1.stop();
    m_showDelay.stop();
    HWND main = 0;
    if (LookupWindow(kMainWindowCaption, &main) == WindowLookup::Found) {
        LRESULT ignored = 0;
        SendMessageTimeout(main, WM_CLOSE, 0, 0, kCloseMainTimeoutMs, &ignored);
    }
    // No more messages; the form and its player go when the loop has ended.
    UnpublishWindow(m_hwnd);
    hide();
    QCoreApplication::exit(0);
}
