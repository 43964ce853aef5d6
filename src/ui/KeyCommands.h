// Which command each key of the main window runs, wherever its focus is, and
// where the seek keys go. The keys box (KeyHelp.h) lists the same keys;
// Escape and Enter are the window frame's own and are not here.
#pragma once

namespace trivex {

enum class KeyCommand {
    None, // not a playback key: the focused control keeps it
    PlayPause,
    SeekForward,
    SeekBack,
    FrameStep,
    NextEvent,
    PreviousEvent,
    MarkIn,
    MarkOut,
    ExportVideo,
    Mute,
    VolumeDown,
    VolumeUp,
    Slower,
    Faster,
    NormalSpeed,
    ToggleUnit,
    ShowKeys,
    ShowRear,
};

// `key` is a Qt::Key value.
KeyCommand CommandForKey(int key);

// The seek keys' step.
inline constexpr int kKeySeekSeconds = 5;

// The second a seek key goes to from `current` in a clip of `total` seconds:
// a step forward or back, held inside the clip (0 when its length is unknown,
// total <= 0).
int KeySeekTarget(int current, int total, bool forward);

} // namespace trivex
