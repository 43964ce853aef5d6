#include "rearplayer/TMainForm.h"

#include "platform/Settings.h"
#include "platform/Trace.h"
#include "platform/WindowLink.h"
#include "rearplayer/RearRules.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

using namespace platform;

namespace {

constexpr int kWatchdogMs = 1000;
constexpr int kShowDelayMs = 200;
constexpr int kSaveDelayMs = 500;
constexpr int kSettleMs = 400;
// Up to 6 s: on a loaded machine the frame comes late. A look costs nothing
// when nothing changed.
constexpr int kSettleRounds = 15;
// Moves and resizes this soon after we placed the window are the window
// manager's (framing, its own adjustments), not the user's.
constexpr int kOwnChangeMs = 1000;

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

xcb_connection_t *xcbConnection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

platform::ScreenBox toBox(const QRect &r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

QRect toRect(const platform::ScreenBox &b)
{
    return {b.x, b.y, b.w, b.h};
}

} // namespace

TMainForm::TMainForm(std::unique_ptr<CMFPlayer> player, const std::optional<std::string> &clip, pid_t owner)
    : FPlayer(std::move(player)), m_owner(owner)
{
    setWindowTitle(QString::fromUtf8(kCaption));
    setObjectName(QStringLiteral("MainForm"));
    setFocusPolicy(Qt::StrongFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    // Shown at every clip start: never take the keyboard from the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_applied = QRect(309, 113, rear::kRearWidth, rear::kRearHeight);
    setGeometry(m_applied);
    Panel1 = new VideoPanel(this);
    Panel1->setGeometry(0, 0, rear::kRearWidth, rear::kRearHeight);
    {
        CRegInfo reg;
        int32_t left = 0, top = 0, width = 0, height = 0;
        if (reg.OpenKey(kPlaceKey) && reg.ReadDword("Left", left) && reg.ReadDword("Top", top) &&
            reg.ReadDword("Width", width) && reg.ReadDword("Height", height) && width > 0 && height > 0) {
            const QScreen *screen = QGuiApplication::primaryScreen();
            if (const auto place = rear::UsableRememberedPlace(
                    {left, top, width, height}, toBox(screen ? screen->availableGeometry() : QRect()), {})) {
                m_userPlaced = true;
                m_applied = toRect(*place);
                setGeometry(m_applied);
            }
        }
    }
    m_sinceApplied.start();
    m_clock.start();
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { RememberPlace(); });
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] {
        KeepAboveOwner();
        // The window manager's frame becomes known some time after the
        // window shows (later on a busy machine): look a few times.
        if (!m_userPlaced && isVisible()) {
            const QRect frame = frameGeometry(), client = geometry();
            const rear::FrameMargins now{client.left() - frame.left(), client.top() - frame.top(),
                                         frame.right() - client.right(), frame.bottom() - client.bottom()};
            if (now.left != m_margins.left || now.top != m_margins.top || now.right != m_margins.right ||
                now.bottom != m_margins.bottom)
                ApplyPlace();
        }
        if (--m_settleRounds > 0)
            m_settleTimer.start();
    });

    // The frame comes when the window manager has framed the window (late
    // on a busy machine): place again the moment it says so.
    if (xcb_connection_t *c = xcbConnection()) {
        const char name[] = "_NET_FRAME_EXTENTS";
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
        if (atom)
            m_frameExtentsAtom = atom->atom;
        qApp->installNativeEventFilter(this);
    }

    m_hwnd = RegisterWindow([this](UINT msg, WPARAM w, LPARAM l) { return WndProc(msg, w, l); });

    Timer1.setInterval(kWatchdogMs);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1.start();
    m_showDelay.setSingleShot(true);
    m_showDelay.setInterval(kShowDelayMs);
    connect(&m_showDelay, &QTimer::timeout, this, [this] {
        if (FPlaying == 1 && !isVisible() && !m_hiddenByUser)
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
    mapPlayerWindows(Panel1);
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Panel1->setGeometry(0, 0, width(), height());
    const int32_t rect[4] = {0, 0, width(), height()};
    FPlayer->UpdateWindowSize(rect);
    NoteGeometryChange();
}

void TMainForm::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    NoteGeometryChange();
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
    if (msg != RVM_SYNC)
        m_corrector.Reset(); // what the last corrections showed holds for an undisturbed run only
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
    case RVM_SPEED:
        m_speed = std::clamp<LPARAM>(lParam, 25, 1600) / 100.0;
        FPlayer->SetSpeed(m_speed);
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
        m_hiddenByUser = false;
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
    } else if (cds->dwData == RVCD_PREPARE) {
        // The player wants absolute paths; an unusable one drops what was prepared.
        const bool usable = !path.empty() && path[0] == '/' && rear::IsOpenableClip(path);
        FPlayer->PrepareURL(usable ? path : std::string());
    } else if (cds->dwData == RVCD_PLACE) {
        Place(path);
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
    FTotalTime = 0;
    if (m_hiddenByUser) {
        // Ready where the front is when the user shows the window again.
        FPlayer->Pause();
        FPlaying = 0;
        return;
    }
    FPlaying = 1;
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
    char line[160];
    if (!playing) {
        m_corrector.Reset();
        if (const auto target = rear::SyncTarget(position, frontMs, false)) {
            std::snprintf(line, sizeof line, "\r\nRear sync: %lld ms off the front, paused",
                          (long long)(position / 10'000 - frontMs));
            OutputDebugString(line);
            FPlayer->SetSeekTime(*target);
        }
        return;
    }
    const auto step = m_corrector.Playing(position, frontMs, m_clock.elapsed(), m_speed);
    if (!step.target)
        return;
    if (step.report && step.stuck)
        std::snprintf(line, sizeof line,
                      "\r\nRear sync: %lld ms off again after a correcting seek (it did not take); aiming %lld ms "
                      "further ahead until it lands",
                      (long long)step.offMs, (long long)step.extraLeadMs);
    else if (step.report)
        std::snprintf(line, sizeof line, "\r\nRear sync: %lld ms off the front, playing",
                      (long long)(position / 10'000 - frontMs));
    if (step.report)
        OutputDebugString(line);
    FPlayer->SetSeekTime(*step.target);
}

void TMainForm::Timer1Timer()
{
    // Only a main window that is really gone ends us; a busy one may answer later.
    if (LookupWindow(kMainWindowCaption, nullptr, m_owner) == WindowLookup::None) {
        Quit();
        return;
    }
    // A timer, not a sleep: the main program's messages keep flowing meanwhile.
    if (FPlaying == 1 && !isVisible() && !m_hiddenByUser && !m_showDelay.isActive())
        m_showDelay.start();
    if (isVisible())
        mapPlayerWindows(Panel1); // the player may have made its window just as we were shown
}

void TMainForm::ShowForm()
{
    if (!m_userPlaced && m_ownerPlace && !isVisible())
        ApplyPlace();
    showNormal();
    // Above the main window without a window manager too; the keyboard stays
    // where it is (no activation).
    raise();
    mapPlayerWindows(Panel1);
    KeepAboveOwner();
    m_sinceApplied.start();
    m_settleRounds = kSettleRounds;
    m_settleTimer.start();
}

void TMainForm::CloseSteps()
{
    // The user closes the rear view, not the viewer: hidden for the session.
    if (m_closing || m_hiddenByUser)
        return;
    m_hiddenByUser = true;
    m_showDelay.stop();
    FPlayer->Pause();
    FPlaying = 0;
    hide();
    OutputDebugString("\r\nRear window closed by the user: hidden until shown again");
}

void TMainForm::Quit()
{
    if (m_closing)
        return;
    m_closing = true;
    Timer1.stop();
    m_showDelay.stop();
    m_saveTimer.stop();
    m_settleTimer.stop();
    // No more messages; the form and its player go when the loop has ended.
    UnpublishWindow(m_hwnd);
    hide();
    QCoreApplication::exit(0);
}

void TMainForm::Place(const std::string &text)
{
    const auto place = ParseOwnerPlace(text);
    if (!place || place == m_ownerPlace)
        return;
    m_ownerPlace = place;
    if (!m_userPlaced)
        ApplyPlace();
    KeepAboveOwner();
}

rear::FrameMargins TMainForm::Margins() const
{
    return m_margins;
}

std::optional<rear::FrameMargins> TMainForm::FrameExtents() const
{
    xcb_connection_t *c = xcbConnection();
    if (!c || !m_frameExtentsAtom || !testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, xcb_window_t(winId()), m_frameExtentsAtom, XCB_ATOM_CARDINAL, 0, 4), nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return rear::FrameMargins{int(v[0]), int(v[2]), int(v[1]), int(v[3])}; // left, right, top, bottom
}

bool TMainForm::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_frameExtentsAtom || !testAttribute(Qt::WA_WState_Created))
        return false;
    const auto *ev = static_cast<const xcb_generic_event_t *>(message);
    if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(ev);
    if (p->window == xcb_window_t(winId()) && p->atom == m_frameExtentsAtom && !m_userPlaced)
        QTimer::singleShot(0, this, [this] {
            if (!m_userPlaced && isVisible())
                ApplyPlace();
        });
    return false; // Qt handles it too
}

void TMainForm::ApplyPlace()
{
    if (!m_ownerPlace)
        return;
    const QPoint centre(m_ownerPlace->frame.x + m_ownerPlace->frame.w / 2,
                        m_ownerPlace->frame.y + m_ownerPlace->frame.h / 2);
    const QScreen *screen = QGuiApplication::screenAt(centre);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    if (const auto extents = FrameExtents()) {
        m_margins = *extents;
    } else if (isVisible()) {
        const QRect frame = frameGeometry(), client = geometry();
        m_margins = {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom()};
    }
    const QRect target = toRect(rear::DefaultRearPlace(toBox(screen->availableGeometry()), *m_ownerPlace, m_margins));
    m_sinceApplied.start();
    if (target == geometry())
        return;
    m_applied = target;
    setGeometry(target);
    char line[128];
    std::snprintf(line, sizeof line, "\r\nRear window placed at %d,%d %dx%d (frame %d,%d,%d,%d)", target.x(),
                  target.y(), target.width(), target.height(), m_margins.left, m_margins.top, m_margins.right,
                  m_margins.bottom);
    OutputDebugString(line);
}

void TMainForm::KeepAboveOwner()
{
    // Qt clears the property at every show of a plain window: set it after.
    xcb_connection_t *c = xcbConnection();
    if (!c || !m_ownerPlace || m_ownerPlace->window == 0 || !testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t owner = xcb_window_t(m_ownerPlace->window);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &owner);
    xcb_flush(c);
}

void TMainForm::NoteGeometryChange()
{
    if (!isVisible() || m_closing || geometry() == m_applied || m_sinceApplied.elapsed() < kOwnChangeMs)
        return;
    m_userPlaced = true;
    m_applied = geometry();
    m_saveTimer.start();
}

void TMainForm::RememberPlace()
{
    const QRect g = geometry();
    CRegInfo reg;
    if (!reg.CreateKey(kPlaceKey) || !reg.WriteDword("Left", int32_t(g.x())) || !reg.WriteDword("Top", int32_t(g.y())) ||
        !reg.WriteDword("Width", int32_t(g.width())) || !reg.WriteDword("Height", int32_t(g.height())))
        OutputDebugString("\r\nRear window: its place could not be stored");
}
