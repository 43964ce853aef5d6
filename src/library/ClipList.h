// The clip list of the main window as plain state: the rows the window
// mirrors into its list control (text and the index of the row's path) and
// the paths they refer to. UI thread only; no locks. The list owns copies of
// every text and path; Rows() is valid until the next change.
//
// Paths are only ever appended (a row keeps its index): ClearRows() keeps
// them, and they are dropped only when Remove() empties the list. Adding the
// same file twice lists it twice. Rows are ordered by ClipOrderKey: names
// without a date and time by sequence number, as the first camera's list
// always was, then names with one by recording time.
#pragma once

#include "library/ClipNaming.h"
#include "library/FolderScan.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace library {

class ClipList
{
public:
    struct Entry
    {
        std::string text; // see ClipEntryText; + kProtectedMark when protected
        int pathIndex;    // index into the list's paths
        bool protectedRecording = false;
        std::time_t lastWrite = 0; // the file's, as the text shows it
    };

    // Lists path (its file name must pass IsClipName) at its place by
    // ClipInsertIndexByKeys. Returns the row it went in at, -1 when it is no
    // clip name.
    int Add(const std::string &path, std::time_t lastWrite, bool protectedRecording = false);
    // As Add, with the file's own modification time; protected when its
    // folder is an event or locked folder. -1 when the path is no clip name
    // or not a regular file (links are followed).
    int AddFile(const std::string &path);
    // Replaces the rows by the clips of folder and its subfolders
    // (ScanClipFolder), added in file-name order so a front clip comes
    // before its rear twin. Returns how many were listed; -1 when the folder
    // cannot be read, with the reason in *error and no rows left (the paths
    // stay). Never changes the process's working folder.
    int AddFolder(const std::string &folder, std::string *error = nullptr);
    // The same with a finished scan (ok): the rows come out as if each clip
    // were added in turn with Add.
    int SetScan(const FolderScan &scan);

    // Empties the rows; the paths stay.
    void ClearRows();
    // Removes a row. Returns the row to select next (the one before it, or
    // the new first row), -1 when the list is now empty (the paths are then
    // dropped too) or row was out of range (nothing changed).
    int Remove(int row);

    const std::vector<Entry> &Rows() const { return m_rows; }
    int Count() const { return static_cast<int>(m_rows.size()); }
    // Number of paths held, including those no row refers to any more.
    int PathCount() const { return static_cast<int>(m_paths.size()); }

    // The path of a row; nullopt when the row or its path index is out of range.
    std::optional<std::string> PathAt(int row) const;
    // First row whose path equals path exactly, -1 when none.
    int RowOfPath(std::string_view path) const;

    // The path at a path index (as a list control's item data carries it);
    // nullopt when out of range.
    std::optional<std::string> PathOfIndex(int pathIndex) const;

private:
    std::vector<Entry> m_rows;
    std::vector<ClipOrderKey> m_keys; // OrderKeyOf each row's path, row by row
    std::vector<std::string> m_paths;
};

} // namespace library
