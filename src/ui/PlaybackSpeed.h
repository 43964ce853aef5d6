// The user's playback speed: the steps the keys take (0.25x to 16x) and the
// readout beside the time text. Plain state on the user-interface thread;
// the window applies it to the player and shows the readout.
#pragma once

#include <string>

namespace trivex {

class PlaybackSpeed
{
public:
    // One step slower or faster; false (and no change) at either end.
    bool Slower();
    bool Faster();
    // Back to 1x; false when it was there already.
    bool Reset();

    double Factor() const;
    bool Normal() const { return m_step == kNormalStep; }
    // "0.25x", "0.5x", "2x" ... "16x"; empty at 1x (nothing shown).
    std::string Readout() const;

private:
    static constexpr int kNormalStep = 2; // index of 1x in the steps
    int m_step = kNormalStep;
};

} // namespace trivex
