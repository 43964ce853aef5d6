// The main window's side of the rear window's place and visibility: the rear
// player is told where this window and its front picture are whenever either
// moves or changes size (it places itself beside or over the picture's
// corner), and key R shows a rear window the user closed.
#include "ui/VireoDlg.h"
#include "videohost/CMoviePlayerDlg.h"
#include "platform/Trace.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace {

// Layout and window-manager moves come in bursts: tell the rear window once
// the burst is over.
constexpr int kSettleMs = 150;

class RearPlaceFeed : public QObject
{
public:
    RearPlaceFeed(QWidget *window, CMoviePlayerDlg *host) : QObject(window), m_window(window), m_host(host)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(kSettleMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { tell(); });
        window->installEventFilter(this);
        host->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::WindowStateChange:
            m_timer.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void tell()
    {
        if (!m_host || !m_window->isVisible() || m_window->isMinimized())
            return;
        const QRect frame = m_window->frameGeometry();
        const QRect video(m_host->mapToGlobal(QPoint(0, 0)), m_host->size());
        if (frame.isEmpty() || video.isEmpty())
            return;
        platform::OwnerPlace place;
        place.window = uint64_t(m_window->winId());
        place.frame = {frame.x(), frame.y(), frame.width(), frame.height()};
        place.video = {video.x(), video.y(), video.width(), video.height()};
        if (place == m_told)
            return;
        m_told = place;
        platform::OutputDebugString("===> Rear place: " + platform::FormatOwnerPlace(place));
        m_host->Rear().Place(place);
    }

    QWidget *m_window;
    QPointer<CMoviePlayerDlg> m_host;
    QTimer m_timer;
    platform::OwnerPlace m_told;
};

} // namespace

void CVireoDlg::startRearPlaceFeed()
{
    if (m_pMoviePlayer)
        new RearPlaceFeed(this, m_pMoviePlayer);
}

void CVireoDlg::OnShowRear()
{
    if (m_pMoviePlayer)
        m_pMoviePlayer->ShowRear();
}
