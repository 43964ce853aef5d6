// The main window's frame: moving it with the mouse, sizing, maximise and
// restore, covering the screen in full-screen mode, closing (a playing clip
// stops first), the keys the window takes wherever its focus is, and its
// place stored at exit. User-interface thread only.
#include "ui/VireoDlg.h"

#include "ui/ButtonFaces.h"
#include "ui/PlacementStore.h"
#include "videohost/CMoviePlayerDlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

using namespace trivex;

void CVireoDlg::coverScreen(bool on)
{
    if (on == m_coversScreen)
        return;
    // Set first: the size changes below come back as resize events, which
    // lay out full-screen mode again at the new size.
    m_coversScreen = on;
    if (on) {
        m_beforeFullScreen = geometry();
        // A window manager takes the full-screen state; without one nobody
        // would move the window, so it takes the screen's place itself.
        if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
            setGeometry(s->geometry());
        showFullScreen();
    } else {
        showNormal();
        if (m_beforeFullScreen.isValid())
            setGeometry(m_beforeFullScreen);
    }
}

// ---- Size, position and mouse ------------------------------------------------

// Full-screen mode at the window's new size: the normal layout first (it
// places what full-screen mode leaves alone), then the full-screen layout.
void CVireoDlg::RelayoutFullScreen()
{
    g_windowWidth = width();
    g_windowHeight = height();
    NormalLayout(g_windowWidth, g_windowHeight);
    m_fullScreen = 0;
    SetFullScreenMode(true);
}

void CVireoDlg::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    if (!m_initialized)
        return;
    // The sizing frame watches the window's own mouse events: it needs no move.
    emit windowChangeBegins();
    m_relayoutPending = 1;
    if (m_fullScreen) {
        RelayoutFullScreen();
    } else {
        // Paint the skin now so that the deferred layout runs with the new size.
        PaintSkin();
        update();
    }
    emit windowChangeEnds();
}

void CVireoDlg::mousePressEvent(QMouseEvent *e)
{
    // A press on the picture (passed on by the video host) is no press on the
    // skin: moving the window would swallow a double click's second press.
    const bool onPicture = control(IDC_VIDEO_FRAME)->geometry().contains(e->position().toPoint());
    if (e->button() != Qt::LeftButton || m_maximized || m_fullScreen || onPicture) {
        QDialog::mousePressEvent(e);
        return;
    }
    // A press on the skin moves the window like a title bar would; without a
    // window manager that offers the move, the window follows the mouse itself.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    m_dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CVireoDlg::mouseMoveEvent(QMouseEvent *e)
{
    if (m_dragging && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - m_dragOffset);
    else
        QDialog::mouseMoveEvent(e);
}

void CVireoDlg::mouseReleaseEvent(QMouseEvent *e)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(e);
}

void CVireoDlg::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (m_fullScreen && e->button() == Qt::LeftButton &&
        control(IDC_VIDEO_FRAME)->geometry().contains(e->position().toPoint())) {
        SetFullScreenMode(false);
        return;
    }
    QDialog::mouseDoubleClickEvent(e);
}

// ---- Commands ---------------------------------------------------------------

void CVireoDlg::OnMinimize()
{
    showMinimized();
}

void CVireoDlg::OnMaximize()
{
    // The window covers the screen in full-screen mode: maximising or
    // restoring means the window's own place again.
    if (m_fullScreen)
        SetFullScreenMode(false);
    emit windowChangeBegins();
    if (m_maximized) {
        setGeometry(m_restoreGeometry);
    } else {
        m_restoreGeometry = geometry();
        QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (s)
            setGeometry(s->availableGeometry());
    }
    m_maximized = m_maximized ? 0 : 1;
    m_relayoutPending = 1;
    if (m_fullScreen) {
        RelayoutFullScreen();
    } else {
        applyFaces({MaximizeFace(m_maximized != 0)});
        update();
    }
    emit windowChangeEnds();
}

void CVireoDlg::OnClose()
{
    m_session->Close();
}

void CVireoDlg::EndWindow()
{
    m_ending = true;
    if (!m_inCloseEvent)
        close();
}

void CVireoDlg::closeEvent(QCloseEvent *e)
{
    // Whoever closes the window (the close button, Escape, the rear player,
    // the window manager), the close command stops a playing clip first and
    // the window goes when the run has ended.
    if (!m_ending) {
        m_inCloseEvent = true;
        m_session->Close();
        m_inCloseEvent = false;
        if (!m_ending) {
            e->ignore();
            return;
        }
    }
    emit closeRequested();
    if (m_pMoviePlayer)
        m_pMoviePlayer->Shutdown();
    QDialog::closeEvent(e);
}

void CVireoDlg::done(int result)
{
    OnDestroy();
    QDialog::done(result);
}

void CVireoDlg::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // Escape leaves full-screen mode; only outside it does it close.
        if (m_fullScreen)
            SetFullScreenMode(false);
        else
            OnClose();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    if (handlePlaybackKey(e->key()))
        return;
    QDialog::keyPressEvent(e);
}

bool CVireoDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Enter never presses a button nor ends the window, wherever the focus is.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *w = qobject_cast<QWidget *>(watched);
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && w && w->window() == this)
            return true;
        if (key == Qt::Key_Escape && m_fullScreen && w && w->window() == this) {
            if (event->type() == QEvent::KeyPress)
                SetFullScreenMode(false);
            return true;
        }
        // Playback keys work wherever the focus is in this window (the list
        // and the slider would take them for themselves).
        if (event->type() == QEvent::KeyPress && w && w->window() == this && w != this &&
            handlePlaybackKey(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CVireoDlg::OnDestroy()
{
    if (m_destroyed || !m_initialized)
        return;
    m_destroyed = true;
    // Closed in full screen: the window's own place is the one to come back to.
    const bool covering = m_coversScreen && m_beforeFullScreen.isValid();
    const QSize size = covering ? m_beforeFullScreen.size() : QSize(g_windowWidth, g_windowHeight);
    const QPoint pos = covering ? m_beforeFullScreen.topLeft() : frameGeometry().topLeft();
    PlacementStore().Save(placementToStore(size, m_maximized != 0, pos));
}
