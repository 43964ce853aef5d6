/*
 * Holds a volume in 0-100 and a mute flag, moves the volume by kStep onto a grid of steps, builds
 * the note shown after a change, and reads or writes both values under one settings key. Load
 * gives back what Save wrote. It falls back to 100 and unmuted for a value that cannot be read.
 */
#include "ui/SoundLevel.h"

#include "platform/Settings.h"

#include <algorithm>

namespace trivex {

namespace {
const char kKey[] = "SOFTWARE\\TrivexApp\\Settings";
} // namespace

// Clamps the percentage, so -5 becomes 0 and 150 becomes 100.
SoundLevel::SoundLevel(int percent, bool muted) : m_percent(std::clamp(percent, 0, 100)), m_muted(muted) {}

void SoundLevel::Step(bool up)
{
    m_muted = false;
    // Back onto the grid of steps first, so 73 % goes to 80 % or 70 %.
    const int onGrid = up ? (m_percent / kStep + 1) * kStep : (m_percent + kStep - 1) / kStep * kStep - kStep;
    // Up from 73: 73/10+1 = 8, giving 80. Down from 73: (73+9)/10*10-10 = 70, and down from 70
    // gives 60. Up from 100 gives 110 and down from 0 gives -10, and both are clamped back into
    // range.
    m_percent = std::clamp(onGrid, 0, 100);
}

void SoundLevel::ToggleMute()
{
    m_muted = !m_muted;
}

std::string SoundLevel::Note() const
{
    return m_muted ? std::string("Muted") : "Volume " + std::to_string(m_percent) + "%";
}

SoundLevel SoundLevel::Load()
{
    CRegInfo reg;
    uint32_t percent = 100, muted = 0;
    if (reg.OpenKey(kKey)) {
        // A value that cannot be read is reset to its default, whatever the failed read left
        // behind.
        if (!reg.ReadDword("Volume", percent))
            percent = 100;
        if (!reg.ReadDword("Muted", muted))
            muted = 0;
    }
    // Stored values above 100 are cut to 100 before the cast, so a large DWORD cannot turn
    // negative as an int.
    return SoundLevel(static_cast<int>(std::min<uint32_t>(percent, 100)), muted != 0);
}

void SoundLevel::Save() const
{
    CRegInfo reg;
    // When the key cannot be created, nothing is written and no error is reported.
    if (reg.CreateKey(kKey)) {
        reg.WriteDword("Volume", static_cast<uint32_t>(m_percent));
        reg.WriteDword("Muted", m_muted ? 1u : 0u);
    }
}

} // namespace trivex
