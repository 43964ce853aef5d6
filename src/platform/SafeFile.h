// Files in folders that other users can reach (the temporary-files folder):
// a folder private to this user, and writes that never follow a link.
//
// Any thread may call these; they keep no state. Paths are plain Linux paths.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace platform {

// True when `path` itself (not a link to it) is a folder owned by the
// effective user with no group or other permission bits.
bool IsPrivateFolder(const std::string &path);

// Makes `path` a private folder when nothing is there (mode 0700; the parent
// must exist) and checks it. False when something that fails the check is
// there already: such a folder is never taken over or changed.
bool EnsurePrivateFolder(const std::string &path);

// The private working folder for `preferred`: `preferred` itself when it is,
// or can be made, private; otherwise a fresh private folder
// "<preferred>-XXXXXX" beside it. Empty when neither can be made.
std::string PrivateWorkingFolder(const std::string &preferred);

// Replaces `path` with `data`: a new file in the same folder (O_EXCL,
// O_NOFOLLOW, `mode`), written, synced and renamed over `path`. A link at
// `path` is replaced, never followed. False, with `path` untouched, on failure.
bool WriteFileAtomic(const std::string &path, std::string_view data, mode_t mode = 0600);

} // namespace platform
