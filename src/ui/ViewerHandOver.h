// What a second start of the viewer hands to the running one: its paths and
// whether to play. The bytes travel as one WM_COPYDATA of kind
// kHandOverKind to the main window (platform/WindowLink.h checks that the
// sender is the same user); the receiver takes them as untrusted input.
#pragma once

#include "platform/Messages.h"

#include <optional>
#include <string>
#include <vector>

namespace trivex {

constexpr uintptr_t kHandOverKind = 0x5456; // "open these" for a running viewer
constexpr size_t kMaxHandOverPaths = 1000;

struct HandOver
{
    bool play = false;
    std::vector<std::string> paths; // absolute
};

// "TRIVEX-OPEN", then "play" or "list", then each path, each part ended by
// a NUL byte.
std::string EncodeHandOver(const HandOver &request);

// The request in `bytes`, keeping only paths that are absolute and name an
// existing folder, or an existing regular file with a clip's name (a link to
// one counts); each path left out is described in *rejected. Nothing when
// the bytes are not a request (wrong start, no end, too many paths).
std::optional<HandOver> DecodeHandOver(const std::string &bytes, std::vector<std::string> *rejected = nullptr);

} // namespace trivex
