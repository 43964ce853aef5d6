// The windowed tests' one view into the main window: what they read of its
// state, and the few states they stage that no command reaches (a readout
// text too wide for its label, the needle at a given speed, a watcher of the
// video host's notices). Everything else a test does goes through the
// window's commands, as a click or a key would.
#pragma once

#include "platform/Messages.h"
#include "ui/VireoDlg.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class VireoDlgProbe
{
public:
    using MessageHook = std::function<platform::LRESULT(platform::UINT, platform::WPARAM, platform::LPARAM)>;

    explicit VireoDlgProbe(CVireoDlg &dlg) : m_dlg(dlg) {}

    // Window mode and layout.
    int maximized() const { return m_dlg.m_maximized; }
    int fullScreen() const { return m_dlg.m_fullScreen; }
    // A size change waits for its layout (the layout runs on a zero timer).
    bool relayoutPending() const { return m_dlg.m_relayoutPending != 0; }
    int skinVariant() const { return m_dlg.m_skinVariant; }
    int browserMajorVersion() const { return m_dlg.m_ieMajorVersion; }
    const QFont &controlFont() const { return m_dlg.m_controlFont.font(); }
    // The whole window as last painted.
    const QImage &backBuffer() const { return m_dlg.m_backBuffer; }
    void relayout() { m_dlg.RelayoutNow(); }

    // Playback and readouts.
    int currentSecond() const { return m_dlg.m_currentSecond; }
    int needleSpeed() const { return m_dlg.m_needleSpeed; }
    void setNeedleSpeed(int speed) { m_dlg.SetNeedleSpeed(speed); }
    // The text a readout label is about to show; none for other controls.
    std::optional<QString> readoutText(int id) const { return m_dlg.readoutText(id); }
    const trivex::WindowReadouts &readouts() const { return m_dlg.m_readouts; }
    // Texts for the readouts' next layout, as a time notice would set them.
    void setReadouts(const trivex::WindowReadouts &readouts) { m_dlg.m_readouts = readouts; }
    // Messages the window does not handle itself (the video host's notices
    // after the window's own handler); empty: none.
    void setMessageHook(MessageHook hook) { m_dlg.m_messageHook = std::move(hook); }

    // Texts under the clip list.
    const QString &noticeText() const { return m_dlg.m_strNotice; }
    const QString &scanProgressText() const { return m_dlg.m_strScanProgress; }
    const QString &tripSummaryText() const { return m_dlg.m_strTripSummary; }
    bool folderScanRunning() const { return m_dlg.m_scanNumber != 0; }

    // The working folders OnInitDialog checked.
    const std::string &tempWorkingFolder() const { return m_dlg.m_tempFolder; }
    const std::string &documentsWorkingFolder() const { return m_dlg.m_documentsFolder; }

private:
    CVireoDlg &m_dlg;
};

// VireoDlgProbe(dlg), short for a test's line.
inline VireoDlgProbe inspect(CVireoDlg &dlg)
{
    return VireoDlgProbe(dlg);
}
