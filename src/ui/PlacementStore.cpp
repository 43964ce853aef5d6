/*
 * Reads and writes the window's placement as five DWORD values under one settings key, through
 * CRegInfo.
 */
#include "ui/PlacementStore.h"

#include "platform/Settings.h"

namespace trivex {

StoredPlacement PlacementStore::Load() const
{
    StoredPlacement stored;
    CRegInfo reg;
    reg.OpenKey(m_key);
    reg.ReadDword("Width", stored.width);
    reg.ReadDword("Height", stored.height);
    reg.ReadDword("Window", stored.window);
    // Left and Top are read only when Window is 0, a window that was not maximised.
    if (stored.window == 0) {
        reg.ReadDword("Left", stored.left);
        reg.ReadDword("Top", stored.top);
    }
    reg.Close();
    return stored;
}

bool PlacementStore::Save(const StoredPlacement &p) const
{
    CRegInfo reg;
    bool ok = reg.CreateKey(m_key);
    // The write comes before && ok, so every value is still written after one fails; ok reports
    // whether all of them succeeded.
    ok = reg.WriteDword("Width", p.width) && ok;
    ok = reg.WriteDword("Height", p.height) && ok;
    ok = reg.WriteDword("Window", p.window) && ok;
    ok = reg.WriteDword("Left", p.left) && ok;
    ok = reg.WriteDword("Top", p.top) && ok;
    reg.Close();
    return ok;
}

} // namespace trivex
