// Watches the main window's per-second notices the way the windowed tests
// follow playback: after the window's own handler of each time message it
// keeps the second, every second in order, and the clips (of known length) in
// the order their seconds showed, then runs the test's own check if it has
// one. One watcher a window at a time; it takes the window's message hook
// and leaves none behind.
#pragma once

#include "VireoDlgProbe.h"
#include "platform/Messages.h"
#include "ui/VireoDlg.h"

#include <functional>
#include <string>
#include <vector>

class SecondWatcher
{
public:
    // total: the clip's length in seconds (<= 0: unknown); second: the one shown.
    using Check = std::function<void(int total, int second)>;

    explicit SecondWatcher(CVireoDlg &dlg, Check check = {}) : m_dlg(dlg), m_check(std::move(check))
    {
        inspect(m_dlg).setMessageHook(
            [this](platform::UINT msg, platform::WPARAM total, platform::LPARAM second) {
                if (msg == platform::WM_PLAYER_TIME)
                    seen(int(total), int(second));
                return platform::LRESULT(0);
            });
    }
    ~SecondWatcher() { inspect(m_dlg).setMessageHook(nullptr); }
    SecondWatcher(const SecondWatcher &) = delete;
    SecondWatcher &operator=(const SecondWatcher &) = delete;

    int lastSecond = -1;
    std::vector<int> seconds;
    std::vector<std::string> played;

private:
    void seen(int total, int second)
    {
        lastSecond = second;
        seconds.push_back(second);
        const std::string clip = m_dlg.session().PlayingClip();
        if (total > 0 && (played.empty() || played.back() != clip))
            played.push_back(clip);
        if (m_check)
            m_check(total, second);
    }

    CVireoDlg &m_dlg;
    Check m_check;
};
