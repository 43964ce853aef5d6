/*
 * Holds the keys box's rows in one static table and hands them out as a span or as tab-separated
 * lines.
 */
#include "ui/KeyHelp.h"

namespace trivex {

namespace {

// Rows print in this order. The table has static storage, so the span KeyHelpRows returns stays
// valid for the whole run.
const KeyHelpRow kRows[] = {
    {"Space", "play / pause"},
    {"Right / Left", "5 seconds forward / back"},
    {".", "one frame forward"},
    {"N / P", "next / previous G-sensor event"},
    {"I / O", "mark the start / end of a span to export"},
    {"E", "export a moment"},
    {"M", "mute / sound on"},
    {"9 / 0", "volume down / up (also the mouse wheel over the picture)"},
    {"[ / ]", "slower / faster (0.25x to 16x; no sound above 2x)"},
    {"Backspace", "back to normal speed"},
    {"U", "speed in km/h or mph"},
    {"R", "show the rear window again after it was closed"},
    {"? / F1", "this list of keys"},
    {"Escape", "leave full screen; otherwise close (a playing clip is stopped first)"},
};

} // namespace

std::span<const KeyHelpRow> KeyHelpRows()
{
    return kRows;
}

std::string KeysHelpText()
{
    std::string text;
    for (const KeyHelpRow &row : kRows)
        text += std::string(row.keys) + "\t" + row.what + "\n";
    return text;
}

} // namespace trivex
