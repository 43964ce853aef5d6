// Rules on the paths the main window is handed: what a given or dropped path
// is (a folder to list, a file to add, or why neither), which folder of a
// drop counts, and which files Delete File moves for a listed clip. They look
// at the file system only; the window acts on the answers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace trivex {

enum class PathKind {
    Folder,   // lists its clips, replacing the list
    File,     // a readable regular file, added when it is a clip
    Unusable, // see PathTriage::problem
};

struct PathTriage
{
    PathKind kind = PathKind::Unusable;
    std::string problem; // for Unusable: why, as the user is told
};

PathTriage TriagePath(const std::string &path);

// The file dialogs' filters for clips; the camera writes ".MOV", the
// dialogs match both cases.
inline constexpr char kVideoFileFilters[] =
    "Open Video File(*.mov)|*.mov|Open Video File(*.avi)|*.avi|Open Video File(*.mp4)|*.mp4|";

// What the user is told for a readable file that is not a clip.
inline constexpr char kNotAClipProblem[] = "not a clip (a .MOV, .AVI or .MP4 file)";

// A dropped folder replaces the list as Browse Folder does, so only the last
// folder of a drop counts (the files after it are added to its list).
std::optional<std::size_t> LastFolder(const std::vector<std::string> &paths);

// The files of the clip's recording that Delete File moves to the trash: its
// front, rear and interior clips once each (the clip itself ahead of them
// when it is none of them), then the GPS log when it is a regular file (a
// link to one is left alone).
std::vector<std::string> RecordingFilesToTrash(const std::string &clip);

} // namespace trivex
