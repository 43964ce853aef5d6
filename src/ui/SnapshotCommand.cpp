#include "ui/SnapshotCommand.h"

#include "videohost/CMoviePlayerDlg.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"

bool HostSnapshotTarget::RunActive() const
{
    // A stopped run that is still shutting down has no picture to keep.
    return m_host && m_host->m_running != 0;
}

PlayState HostSnapshotTarget::PlayStatus() const
{
    return m_host ? m_host->m_playStatus.load() : PlayState::Idle;
}

uint64_t HostSnapshotTarget::RunId() const
{
    return m_host ? m_host->RunId() : 0;
}

void HostSnapshotTarget::TogglePause()
{
    if (m_host)
        m_host->TogglePause();
}

bool HostSnapshotTarget::SaveSnapshot(const std::string &path, const snapshot::Tags &tags)
{
    return m_host && m_host->SaveSnapshot(path, tags);
}

bool SnapshotCommand::Run(SnapshotTarget &target, const std::string &folder, const snapshot::Tags &tags,
                          const AskPath &askPath)
{
    if (!target.RunActive())
        return false;
    const bool pausedHere = target.PlayStatus() == PlayState::Playing;
    const uint64_t run = target.RunId();
    if (pausedHere)
        target.TogglePause();

    const std::string path = askPath(folder, snapshot::DefaultSnapshotName(folder));
    bool saved = false;
    if (!path.empty()) {
        saved = target.SaveSnapshot(path, tags);
        if (!saved)
            platform::MessageBox("Save File Failed");
    }
    // Only the pause we made, and only while that run still sits in it: the
    // clip may have ended, been stopped or been resumed meanwhile.
    if (pausedHere && target.RunActive() && target.RunId() == run && target.PlayStatus() == PlayState::Paused)
        target.TogglePause();
    return saved;
}

std::string SnapshotCommand::AskWithDialog(QWidget *parent, const std::string &folder,
                                           const std::string &defaultName)
{
    const std::optional<std::string> chosen =
        platform::CurrentFileDialogs().SaveFileReplacing(parent, {}, folder, defaultName, "JPEG Files (*.jpg)|*.jpg||");
    return chosen.value_or(std::string());
}
