// Moving files to the desktop's trash, as the file managers and `gio trash`
// do it: the file goes to TRASH/files/NAME and TRASH/info/NAME.trashinfo
// records where it came from (Path, percent-encoded) and when
// (DeletionDate, local time), so the desktop can restore it.
//
// TRASH is $XDG_DATA_HOME/Trash (~/.local/share/Trash) for files on the same
// file system; a file on another one (a camera card) goes to that file
// system's own trash at its top folder: TOP/.Trash/UID when that folder
// exists with the sticky bit and is no link, else TOP/.Trash-UID (made with
// mode 0700), whose info records the path relative to TOP. A name already
// in the trash becomes NAME.2.EXT, NAME.3.EXT, ... Nothing is ever copied:
// a file that cannot be renamed into a trash stays where it is.
//
// Plain functions, any thread; the info file is created exclusively and no
// link is followed when it is written.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace library {

struct TrashResult
{
    bool ok = false;
    std::string trashedPath; // TRASH/files/NAME
    std::string infoPath;    // TRASH/info/NAME.trashinfo
    std::string error;       // why not, when !ok
};

// Moves the file (or link) at absolutePath to the trash.
TrashResult MoveToTrash(const std::string &absolutePath);

// The text of a .trashinfo file.
std::string TrashInfoText(std::string_view recordedPath, std::time_t deletedAt);

// Percent-encoding of a path for the info file: bytes other than letters,
// digits, "-._~" and "/" as %XX.
std::string EncodeTrashPath(std::string_view path);

// The name tried for the n-th clash (n >= 2): "NAME.n.EXT", or "NAME.n"
// without an ending; n 1 gives the name itself.
std::string TrashNameCandidate(std::string_view fileName, int n);

} // namespace library
