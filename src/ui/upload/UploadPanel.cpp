/*
 * Implements the upload controller's view on the main window's controls. It reaches those controls
 * only by number through the Hooks callbacks, so a missing control turns each drawing call into
 * nothing. The constructor makes the controller with this panel as its view and forwards the
 * one-second timer and the upload button's clicks to it. The controller then calls back to redraw
 * the button, mark clips, fill the progress controls and start or stop the timer.
 */
#include "ui/upload/UploadPanel.h"

#include "platform/MessageBox.h"
#include "ui/ControlIds.h"
#include "widgets/CButtonST.h"
#include "widgets/CColorListBox.h"
#include "ui/upload/YoutubeLogin.h"

#include <QProgressBar>

using trivex::CButtonST;

namespace {
constexpr int kUploadBitmap = 161, kUploadOverBitmap = 162, kCancelOverBitmap = 172;
constexpr int kOnlineBitmap = 174, kOfflineBitmap = 175;
constexpr QRgb kUploadingColor = 0xffff0000;
} // namespace

UploadPanel::UploadPanel(QWidget *window, Hooks hooks, upload::UploadController::Environment env)
    : m_window(window), m_hooks(std::move(hooks))
{
    // The timeout lambda calls through m_controller, which is set two lines below; the timer runs
    // only once the controller calls startTimer.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_controller->onTick(); });
    m_controller = std::make_unique<upload::UploadController>(*this, std::move(env));
    if (auto *b = qobject_cast<CButtonST *>(m_hooks.control(trivex::IDC_UPLOAD)))
        connect(b, &CButtonST::clicked, this, [this] { m_controller->onButton(); });
}

UploadPanel::~UploadPanel()
{
    // Stopped first so that no tick reaches the controller while it is being torn down.
    m_timer.stop();
    m_controller.reset(); // cancels and waits for a running worker
}

void UploadPanel::setUploadButton(Button button)
{
    // Kept even when the button is absent, so reapplyButton can redraw the last state after a
    // layout.
    m_button = button;
    auto *b = qobject_cast<CButtonST *>(m_hooks.control(trivex::IDC_UPLOAD));
    if (!b)
        return;
    switch (button) {
    // Sign-in and upload draw the same pictures and differ only in their tooltip; cancel swaps in
    // kCancelOverBitmap.
    case Button::SignIn:
        b->setBitmaps(kUploadOverBitmap, trivex::skin::kTransparentColor, kUploadBitmap);
        b->setTooltipText(QStringLiteral("Youtube Login"));
        break;
    case Button::Upload:
        b->setBitmaps(kUploadOverBitmap, trivex::skin::kTransparentColor, kUploadBitmap);
        b->setTooltipText(QStringLiteral("Upload Video"));
        break;
    case Button::Cancel:
        b->setBitmaps(kCancelOverBitmap, trivex::skin::kTransparentColor, kUploadOverBitmap);
        b->setTooltipText(QStringLiteral("Upload Cancel"));
        break;
    }
}

void UploadPanel::setConnectionPicture(bool online)
{
    auto *b = qobject_cast<CButtonST *>(m_hooks.control(trivex::IDC_INTERNET));
    if (!b)
        return;
    b->setBitmaps(online ? kOnlineBitmap : kOfflineBitmap);
    show(trivex::IDC_INTERNET);
}

void UploadPanel::show(int id)
{
    // The hook lets the window record the visibility for its next layout; without the hook, the
    // widget is only shown directly.
    if (m_hooks.setVisible)
        m_hooks.setVisible(id, true);
    else if (QWidget *w = m_hooks.control(id))
        w->show();
}

trivex::CColorListBox *UploadPanel::clipList() const
{
    return qobject_cast<trivex::CColorListBox *>(m_hooks.control(trivex::IDC_CLIP_LIST));
}

void UploadPanel::markEntry(int index)
{
    // Indexes outside the list, including -1, are ignored.
    if (auto *list = clipList(); list && index >= 0 && index < list->count())
        list->setItemColor(index, kUploadingColor);
}

void UploadPanel::clearEntryMarks()
{
    if (auto *list = clipList())
        list->clearColors();
}

void UploadPanel::setPercentImage(int controlId, int bitmap)
{
    if (auto *b = qobject_cast<CButtonST *>(m_hooks.control(controlId)))
        b->setBitmaps(bitmap, trivex::skin::kTransparentColor, bitmap);
}

void UploadPanel::showPercentControls()
{
    // Without a percentVisible hook the controls are always shown.
    if (m_hooks.percentVisible && !m_hooks.percentVisible())
        return;
    for (int id : upload::kPercentControls)
        show(id);
}

void UploadPanel::setProgressBar(int percent)
{
    if (auto *bar = qobject_cast<QProgressBar *>(m_hooks.control(trivex::IDC_UPLOAD_PROGRESS)))
        bar->setValue(percent);
}

void UploadPanel::startTimer()
{
    m_timer.start();
}

void UploadPanel::stopTimer()
{
    m_timer.stop();
}

std::string UploadPanel::runSignIn()
{
    // Modal: returns once the dialog closes. The token is empty when no sign-in finished and
    // kNoToken after a failed one.
    YoutubeLogin dialog(m_window);
    dialog.exec();
    return dialog.token();
}

void UploadPanel::showMessage(const std::string &text)
{
    platform::MessageBox(text);
}

std::optional<upload::UploadView::Clip> UploadPanel::selectedClip()
{
    return m_hooks.selectedClip ? m_hooks.selectedClip() : std::nullopt;
}
