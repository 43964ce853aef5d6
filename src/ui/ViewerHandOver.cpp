/*
 * Packs a hand-over request into NUL-ended parts and unpacks one received from another process,
 * checking every path on this machine before keeping it. Both sides share the marker and the two
 * mode words, so DecodeHandOver reads back what EncodeHandOver wrote, minus the paths that fail
 * the checks.
 */
#include "ui/ViewerHandOver.h"

#include "library/ClipNaming.h"

#include <sys/stat.h>

namespace trivex {
namespace {

const std::string kMagic = "TRIVEX-OPEN";

} // namespace

std::string EncodeHandOver(const HandOver &request)
{
    // Example: play set and the one path "/v/a.MOV" give TRIVEX-OPEN, NUL, play, NUL, /v/a.MOV,
    // NUL.
    std::string out = kMagic;
    out.push_back('\0');
    out += request.play ? "play" : "list";
    out.push_back('\0');
    for (const std::string &path : request.paths) {
        out += path;
        out.push_back('\0');
    }
    return out;
}

std::optional<HandOver> DecodeHandOver(const std::string &bytes, std::vector<std::string> *rejected)
{
    std::vector<std::string> parts;
    size_t at = 0;
    // Empty bytes give no parts and fail the check below.
    while (at < bytes.size()) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            return std::nullopt; // not ended: cut off on the way
        parts.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    // The size test comes first, so parts.size() - 2 cannot wrap around; at most 2 +
    // kMaxHandOverPaths parts are accepted.
    if (parts.size() < 2 || parts[0] != kMagic || (parts[1] != "play" && parts[1] != "list") ||
        parts.size() - 2 > kMaxHandOverPaths)
        return std::nullopt;
    HandOver request;
    request.play = parts[1] == "play";
    // Reasons are recorded only when the caller passed a list.
    const auto reject = [rejected](const std::string &path, const char *why) {
        if (rejected)
            rejected->push_back(path + ": " + why);
    };
    // Folders are kept without a name check. stat follows links, so a link is judged by its
    // target's kind, while IsClipName looks at the name as given.
    for (size_t i = 2; i < parts.size(); ++i) {
        const std::string &path = parts[i];
        struct stat st;
        if (path.empty() || path[0] != '/')
            reject(path, "not an absolute path");
        else if (::stat(path.c_str(), &st) != 0)
            reject(path, "does not exist");
        else if (S_ISDIR(st.st_mode))
            request.paths.push_back(path);
        else if (!S_ISREG(st.st_mode))
            reject(path, "not a file or folder");
        else if (!library::IsClipName(library::FileNameOf(path)))
            reject(path, "not a clip (a .MOV, .AVI or .MP4 file)");
        else
            request.paths.push_back(path);
    }
    return request;
}

} // namespace trivex
