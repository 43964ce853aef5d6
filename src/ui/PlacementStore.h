// Where the main window was when it closed, kept in the viewer's settings
// between runs: its size, whether it was maximised and its top-left corner.
// User-interface thread; reads and writes go through platform/Settings.h.
#pragma once

#include "ui/WindowPlacement.h"

#include <string>

namespace trivex {

// The viewer's settings key: the placement, "ShowHiddenControls" and the
// folder Browse Folder opens in.
inline constexpr char kViewerSettingsKey[] = "SOFTWARE\\TrivexApp\\Settings";

class PlacementStore
{
public:
    explicit PlacementStore(std::string key = kViewerSettingsKey) : m_key(std::move(key)) {}

    // The stored values; a missing one reads as 0. "Left" and "Top" are read
    // only for a window that was not maximised (its corner was then the screen's).
    StoredPlacement Load() const;
    // Writes all five values; false when the settings cannot be written.
    bool Save(const StoredPlacement &placement) const;

private:
    std::string m_key;
};

} // namespace trivex
