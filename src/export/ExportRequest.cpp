/*
 * Parses and checks the text parts of an export request, and names the files written beside the
 * video. The name parsers return nothing for any word they do not know, while LayoutName and
 * OverlayList turn values back into the same words. CheckRequest gives the first reason a request
 * cannot run, in a fixed order, or an empty text when it can. The side files take the video's name
 * with its last extension replaced.
 */
#include "export/ExportRequest.h"

#include <charconv>
#include <cmath>
#include <filesystem>

namespace exporter {

std::optional<Layout> LayoutNamed(std::string_view name)
{
    if (name == "front")
        return Layout::Front;
    if (name == "side-by-side")
        return Layout::SideBySide;
    if (name == "inset")
        return Layout::Inset;
    return std::nullopt;
}

const char *LayoutName(Layout layout)
{
    switch (layout) {
    // There is no default case, so every enumerator is handled here; the return after the switch
    // also covers Front and any value outside the enumeration.
    case Layout::SideBySide:
        return "side-by-side";
    case Layout::Inset:
        return "inset";
    case Layout::Front:
        break;
    }
    return "front";
}

std::optional<Overlays> OverlaysNamed(std::string_view list)
{
    Overlays o;
    // An empty list gives no overlays; a repeated word is accepted, and an empty word, as from a
    // leading comma, is unknown.
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view word = list.substr(0, comma);
        if (word == "time")
            o.time = true;
        else if (word == "speed")
            o.speed = true;
        else if (word == "position")
            o.position = true;
        else if (word == "gforce")
            o.gforce = true;
        else
            return std::nullopt;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
        if (list.empty())
            return std::nullopt; // a trailing comma is a typing error
    }
    return o;
}

std::string OverlayList(const Overlays &o)
{
    std::string out;
    // Words come out in a fixed order whatever order they were parsed in; for example,
    // "speed,time" gives back "time,speed".
    auto add = [&](bool on, const char *word) {
        if (!on)
            return;
        if (!out.empty())
            out += ',';
        out += word;
    };
    add(o.time, "time");
    add(o.speed, "speed");
    add(o.position, "position");
    add(o.gforce, "gforce");
    return out;
}

namespace {

std::optional<double> NonNegative(std::string_view text)
{
    // An explicit sign is refused before parsing, so "+1" and "-0" both fail.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    double v = 0;
    // The fixed format allows no exponent, and the whole text must be used; for example, "1e3" and
    // "12x" both fail.
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v) || v < 0)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<double> ParseSpanTime(std::string_view text)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return NonNegative(text);
    const std::string_view minutesText = text.substr(0, colon);
    const std::string_view secondsText = text.substr(colon + 1);
    // Minutes must be digits only, so "1.5:00" is refused even though seconds may have a fraction.
    if (minutesText.empty() || minutesText.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const std::optional<double> minutes = NonNegative(minutesText);
    const std::optional<double> seconds = NonNegative(secondsText);
    if (!minutes || !seconds || *seconds >= 60)
        return std::nullopt;
    // For example, "2:30.5" gives 150.5 seconds, while "1:60" is refused.
    return *minutes * 60 + *seconds;
}

std::string CheckRequest(const ExportRequest &r)
{
    if (r.clips.empty())
        return "no clip given";
    if (r.output.empty())
        return "no output file given";
    // Written as a negation so that a NaN in either end also counts as empty.
    if (!(r.to > r.from))
        return "the span is empty: its end must come after its start";
    if (r.streamCopy && (r.layout != Layout::Front || r.overlays.Any()))
        return "a stream copy takes the front camera alone, without overlays";
    // Both sizes must be zero, or both must be nonzero; each must be even and at most 8192.
    if (r.width < 0 || r.height < 0 || (r.width == 0) != (r.height == 0) || r.width % 2 || r.height % 2 ||
        r.width > 8192 || r.height > 8192)
        return "the picture size must be two even numbers up to 8192";
    for (const std::string &clip : r.clips) {
        std::error_code ec;
        // An output that does not exist yet gives an error code and counts as different from the
        // clip.
        if (std::filesystem::equivalent(clip, r.output, ec))
            return "the output would replace the source clip " + clip;
    }
    return {};
}

namespace {

std::string ReplaceExtension(const std::string &path, const char *extension)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot that starts the last name component, as in ".hidden", is not taken as an extension,
    // and the suffix is appended to the whole name.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? path.substr(0, dot) : path) + extension;
}

} // namespace

std::string GpxPathFor(const std::string &videoPath)
{
    return ReplaceExtension(videoPath, ".gpx");
}

std::string ManifestPathFor(const std::string &videoPath)
{
    return ReplaceExtension(videoPath, ".manifest.json");
}

std::string DefaultFontFile()
{
    return "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
}

} // namespace exporter
