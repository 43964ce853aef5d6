// Where the viewer's window is, as the viewer tells its rear player
// (RVCD_PLACE): the main window's frame and its video area in screen
// coordinates, and the main window's X window, so that the rear window can
// sit beside it or as an inset over the video and stay above it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct ScreenBox
{
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const ScreenBox &) const = default;
};

struct OwnerPlace
{
    uint64_t window = 0; // the main window's X window; 0 when unknown
    ScreenBox frame;     // the main window with its frame
    ScreenBox video;     // the front picture's area
    bool operator==(const OwnerPlace &) const = default;
};

// "WINDOW X Y W H VX VY VW VH", decimal.
std::string FormatOwnerPlace(const OwnerPlace &place);
// Nothing unless the text is exactly that, with sizes of 1..32767 and
// positions within +-32767.
std::optional<OwnerPlace> ParseOwnerPlace(const std::string &text);

} // namespace platform
