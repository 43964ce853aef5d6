// Folders the programs use, in place of the system's known-folder queries.
#pragma once

#include <string>

namespace platform {

// The user's home folder, no trailing separator: $HOME when it is an absolute
// path, else the password database's entry for the real user, else "/" (never
// a folder other users may write to).
std::string HomeFolder();
// The user's Documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents.
// No trailing separator.
std::string DocumentsFolder();
// The temporary-files folder with a trailing separator: $TMPDIR or "/tmp/".
std::string TempFolder();
// The folder of the running program, with a trailing separator.
std::string ProgramFolder();
// $XDG_DATA_HOME/trivex (or ~/.local/share/trivex), no trailing separator.
std::string DataFolder();

} // namespace platform
