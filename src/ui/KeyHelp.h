// The keys the main window takes, as its keys box lists them. One table row
// per key; the window's key handler and this table change together.
#pragma once

#include <span>
#include <string>

namespace trivex {

struct KeyHelpRow
{
    const char *keys; // as printed on the keyboard: "Space", "Right / Left"
    const char *what;
};

std::span<const KeyHelpRow> KeyHelpRows();

// The rows as lines of text: keys, a tab, what they do.
std::string KeysHelpText();

} // namespace trivex
