// The user's volume and mute: the steps the keys take, the note the picture
// shows for a moment, and the two values the settings keep between runs.
// Plain state; the window applies it to the player and shows the note.
#pragma once

#include <string>

namespace trivex {

class SoundLevel
{
public:
    static constexpr int kStep = 10; // percent per key press

    SoundLevel() = default;
    SoundLevel(int percent, bool muted);

    int Percent() const { return m_percent; }
    bool Muted() const { return m_muted; }

    // Louder or quieter by one step, within 0-100; a step unmutes.
    void Step(bool up);
    void ToggleMute();
    // What the picture shows after a change: "Volume 70%" or "Muted".
    std::string Note() const;

    // The stored pair, or full volume and unmuted when nothing is stored.
    static SoundLevel Load();
    void Save() const;

private:
    int m_percent = 100;
    bool m_muted = false;
};

} // namespace trivex
