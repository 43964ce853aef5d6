/*
 * Turns an OwnerPlace into the nine-number text of RVCD_PLACE and back; the parser takes only the
 * layout the formatter writes, within the ranges checked below.
 */
#include "platform/RearPlace.h"

#include <charconv>
#include <cstdio>

namespace platform {

std::string FormatOwnerPlace(const OwnerPlace &p)
{
    // 117 bytes are enough for the longest output: 20 digits for the window, eight ints of up to
    // 11 characters each, eight spaces and the terminator.
    char text[160];
    std::snprintf(text, sizeof text, "%llu %d %d %d %d %d %d %d %d", (unsigned long long)p.window, p.frame.x,
                  p.frame.y, p.frame.w, p.frame.h, p.video.x, p.video.y, p.video.w, p.video.h);
    return text;
}

std::optional<OwnerPlace> ParseOwnerPlace(const std::string &text)
{
    const char *at = text.data();
    const char *end = text.data() + text.size();
    auto number = [&](auto &out) {
        // Skips at most one space before each number, so doubled spaces, a '+' sign or a negative
        // window make the parse fail.
        if (at < end && *at == ' ')
            ++at;
        auto [next, ec] = std::from_chars(at, end, out);
        if (ec != std::errc() || next == at)
            return false;
        at = next;
        return true;
    };
    OwnerPlace p;
    unsigned long long window = 0;
    if (!number(window))
        return std::nullopt;
    p.window = window;
    for (ScreenBox *box : {&p.frame, &p.video}) {
        if (!number(box->x) || !number(box->y) || !number(box->w) || !number(box->h))
            return std::nullopt;
        if (box->x < -32767 || box->x > 32767 || box->y < -32767 || box->y > 32767 || box->w < 1 ||
            box->w > 32767 || box->h < 1 || box->h > 32767)
            return std::nullopt;
    }
    if (at != end)
        return std::nullopt;
    return p;
}

} // namespace platform
