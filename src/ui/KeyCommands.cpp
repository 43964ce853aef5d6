/*
 * Maps a Qt key code to the window's command and works out where a seek key lands.
 */
#include "ui/KeyCommands.h"

#include <Qt>

#include <algorithm>

namespace trivex {

KeyCommand CommandForKey(int key)
{
    // Only the key code is looked at, so modifiers make no difference here. Both ? and F1 give
    // ShowKeys, and any key not listed gives None.
    switch (key) {
    case Qt::Key_Space:
        return KeyCommand::PlayPause;
    case Qt::Key_Right:
        return KeyCommand::SeekForward;
    case Qt::Key_Left:
        return KeyCommand::SeekBack;
    case Qt::Key_Period:
        return KeyCommand::FrameStep;
    case Qt::Key_N:
        return KeyCommand::NextEvent;
    case Qt::Key_P:
        return KeyCommand::PreviousEvent;
    case Qt::Key_I:
        return KeyCommand::MarkIn;
    case Qt::Key_O:
        return KeyCommand::MarkOut;
    case Qt::Key_E:
        return KeyCommand::ExportVideo;
    case Qt::Key_M:
        return KeyCommand::Mute;
    case Qt::Key_9:
        return KeyCommand::VolumeDown;
    case Qt::Key_0:
        return KeyCommand::VolumeUp;
    case Qt::Key_BracketLeft:
        return KeyCommand::Slower;
    case Qt::Key_BracketRight:
        return KeyCommand::Faster;
    case Qt::Key_Backspace:
        return KeyCommand::NormalSpeed;
    case Qt::Key_U:
        return KeyCommand::ToggleUnit;
    case Qt::Key_Question:
    case Qt::Key_F1:
        return KeyCommand::ShowKeys;
    case Qt::Key_R:
        return KeyCommand::ShowRear;
    default:
        return KeyCommand::None;
    }
}

int KeySeekTarget(int current, int total, bool forward)
{
    const int step = forward ? kKeySeekSeconds : -kKeySeekSeconds;
    // The upper bound is never below 0, so a clip of unknown length (total 0 or less) sends every
    // seek to 0. With total 60, a forward seek from 58 goes to 60, a back seek from 3 goes to 0,
    // and a forward seek from 30 goes to 35.
    return std::clamp(current + step, 0, std::max(total, 0));
}

} // namespace trivex
