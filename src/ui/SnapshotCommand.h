// The snapshot command of the main window: hold the clip still, ask for a
// file name in the documents working folder, save the front and rear
// pictures, and let the clip play on only when this command paused it.
//
// User-interface thread only.
#pragma once

#include "engine/Engine.h"
#include "snapshot/Snapshot.h"

#include <cstdint>
#include <functional>
#include <string>

class CMoviePlayerDlg;
class QWidget;

// What the command needs of the video host; CMoviePlayerDlg through
// HostSnapshotTarget, or a double in tests.
class SnapshotTarget
{
public:
    virtual ~SnapshotTarget() = default;
    virtual bool RunActive() const = 0;
    virtual PlayState PlayStatus() const = 0;
    virtual uint64_t RunId() const = 0;
    virtual void TogglePause() = 0;
    virtual bool SaveSnapshot(const std::string &path, const snapshot::Tags &tags) = 0;
};

class HostSnapshotTarget : public SnapshotTarget
{
public:
    explicit HostSnapshotTarget(CMoviePlayerDlg *host) : m_host(host) {}
    bool RunActive() const override;
    PlayState PlayStatus() const override;
    uint64_t RunId() const override;
    void TogglePause() override;
    bool SaveSnapshot(const std::string &path, const snapshot::Tags &tags) override;

private:
    CMoviePlayerDlg *m_host;
};

struct SnapshotCommand
{
    // The chosen full path, empty when the user cancelled.
    using AskPath = std::function<std::string(const std::string &folder, const std::string &defaultName)>;

    // Runs the command. `folder` is the documents working folder, `tags` the
    // date, time and position of the shown second. Returns true when a
    // picture was saved. A failed save shows "Save File Failed".
    static bool Run(SnapshotTarget &target, const std::string &folder, const snapshot::Tags &tags,
                    const AskPath &askPath);

    // The save dialog (platform::CurrentFileDialogs): starts in `folder`
    // with `defaultName` and the filter "JPEG Files (*.jpg)"; it takes an
    // existing file's name without asking (a failed save leaves it as it was).
    static std::string AskWithDialog(QWidget *parent, const std::string &folder, const std::string &defaultName);
};
