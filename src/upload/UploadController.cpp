#include "upload/UploadController.h"

#include "platform/Connectivity.h"
#include "platform/KnownFolders.h"
#include "platform/Trace.h"
#include "upload/SignIn.h"
#include "upload/UploadRequest.h"

namespace upload {

std::string ResponseText(long status)
{
    return "respones:" + std::to_string(status);
}

UploadController::UploadController(UploadView &view, Environment env) : m_view(view), m_env(std::move(env))
{
    if (!m_env.settings)
        m_env.settings = LoadServiceSettings;
    if (!m_env.reachable)
        m_env.reachable = [](const std::string &url) { return !url.empty() && platform::CheckConnection(url); };
    if (m_env.preparerPath.empty())
        m_env.preparerPath = platform::ProgramFolder() + "clipsender";
}

UploadController::~UploadController()
{
    m_worker.cancel();
    m_worker.join();
}

void UploadController::onButton()
{
    if (!HoldsToken(m_token))
        m_token = m_view.runSignIn();

    const std::optional<UploadView::Clip> clip = m_view.selectedClip();

    // A successful TCP connection to the service's address is the check that
    // the machine is online and the service reachable.
    const ServiceSettings settings = m_env.settings();
    const bool online = HoldsToken(m_token) && m_env.reachable(settings.reachabilityUrl());
    if (!online)
        resetDisplay();
    m_view.setConnectionPicture(online);

    if (m_uploading) {
        cancelUpload();
        return;
    }
    if (!HoldsToken(m_token))
        return;
    m_view.setUploadButton(UploadView::Button::Upload);
    if (!clip || clip->path.empty())
        return;
    if (m_worker.busy())
        return; // the cancelled worker is still ending; its files are not ours to share
    if (!ClipKindOf(clip->path)) {
        m_view.showMessage(kWrongKindText);
        return;
    }
    startUpload(*clip);
}

void UploadController::startUpload(const UploadView::Clip &clip)
{
    m_title = clip.title;
    m_clipPath = clip.path;
    UploadJob job;
    job.token = m_token;
    job.title = m_title;
    job.clipPath = m_clipPath;
    job.settings = m_env.settings();
    job.preparerPath = m_env.preparerPath;
    job.iniFile = m_env.iniFile;
    job.tempParent = m_env.tempParent;
    if (!m_worker.start(std::move(job)))
        return;
    m_uploading = true;
    m_entry = clip.index;
    m_previousProgress = -1.0;
    m_stallCount = 0;
    m_percent = 0;
    m_workingFolderToldOf = false;
    m_digits.forget();
    m_view.setUploadButton(UploadView::Button::Cancel);
    m_view.markEntry(m_entry);
    if (!m_timerRunning) {
        platform::OutputDebugString("===>  Start Timer ***");
        m_view.startTimer();
        m_timerRunning = true;
    }
}

void UploadController::cancelUpload()
{
    m_worker.cancel();
    m_uploading = false;
    m_view.clearEntryMarks();
    m_view.setUploadButton(HoldsToken(m_token) ? UploadView::Button::Upload : UploadView::Button::SignIn);
}

void UploadController::resetDisplay()
{
    m_token = kNoToken;
    if (m_uploading) {
        m_worker.cancel();
        m_uploading = false;
        m_view.clearEntryMarks();
    }
    m_view.setUploadButton(UploadView::Button::SignIn);
}

void UploadController::showPercent(int percent)
{
    m_percent = percent;
    m_view.showPercentControls();
    for (const auto &[control, bitmap] : m_digits.update(percent))
        m_view.setPercentImage(control, bitmap);
    m_view.setProgressBar(percent);
}

void UploadController::blankPercent()
{
    m_percent = 0;
    for (const auto &[control, bitmap] : m_digits.blank())
        m_view.setPercentImage(control, bitmap);
    m_view.setProgressBar(0);
}

void UploadController::tellOfUnreadableWorkingFolder()
{
    if (m_workingFolderToldOf || !m_worker.workingFolderUnreadable())
        return;
    // Settled first: the message's loop may run further ticks.
    m_workingFolderToldOf = true;
    m_view.showMessage(kWorkingFolderText);
}

void UploadController::endUpload()
{
    m_uploading = false;
    m_view.clearEntryMarks();
    m_view.setUploadButton(HoldsToken(m_token) ? UploadView::Button::Upload : UploadView::Button::SignIn);
}

void UploadController::onTick()
{
    if (m_uploading && m_worker.busy()) {
        const double progress = m_worker.progress();
        if (m_worker.transferring() && progress < 1.0) {
            // Six equal readings in a row while bytes remain: the line is
            // dead; sign out and stop. After the last byte the wait is the
            // server's, bounded by the transfer's own limits.
            m_stallCount = progress == m_previousProgress ? m_stallCount + 1 : 0;
            m_previousProgress = progress;
            if (m_stallCount > 5) {
                m_stallCount = 0;
                resetDisplay();
                m_view.setConnectionPicture(false);
            }
        }
        if (m_uploading) {
            // At 100 % the display rests while the answer is awaited; the
            // timer runs on so that the answer is still shown.
            const int percent = int(progress * 100.0);
            if (percent >= 100)
                blankPercent();
            else
                showPercent(percent);
            tellOfUnreadableWorkingFolder();
            return;
        }
    }

    if (m_uploading && !m_worker.busy()) {
        // The worker has ended: its result is the upload's result. The state
        // is settled before any message, whose loop may run further ticks.
        const UploadOutcome outcome = m_worker.outcome();
        const long status = m_worker.status();
        const bool tellWorkingFolder = m_worker.workingFolderUnreadable() && !m_workingFolderToldOf;
        m_workingFolderToldOf = true;
        endUpload();
        blankPercent();
        m_view.stopTimer();
        m_timerRunning = false;
        platform::OutputDebugString("<===  Stop Timer ***");
        std::string message;
        switch (outcome) {
        case UploadOutcome::Answered:
            if (status != 201)
                message = ResponseText(status);
            break;
        case UploadOutcome::NotConfigured: message = kNotConfiguredText; break;
        case UploadOutcome::NoFolder: message = kNoFolderText; break;
        case UploadOutcome::StartFailed: message = kStartFailedText; break;
        case UploadOutcome::PrepareFailed: message = kPrepareFailedText; break;
        case UploadOutcome::BodyFailed: message = kBodyFailedText; break;
        case UploadOutcome::OtherUploadRunning: message = kOtherUploadText; break;
        case UploadOutcome::Cancelled:
        case UploadOutcome::Running: break;
        }
        if (tellWorkingFolder)
            m_view.showMessage(kWorkingFolderText);
        if (!message.empty())
            m_view.showMessage(message);
        return;
    }

    // Not uploading (cancelled or signed out): the display rests; the timer
    // runs on until a cancelled worker has ended, so a new press may start one.
    blankPercent();
    if (!m_worker.busy() && m_timerRunning) {
        m_view.stopTimer();
        m_timerRunning = false;
        platform::OutputDebugString("<===  Stop Timer ***");
    }
}

} // namespace upload
