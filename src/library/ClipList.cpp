#include "library/ClipList.h"

namespace library {

int ClipList::Add(const std::string &, std::time_t) { return -1; }
int ClipList::AddFile(const std::string &) { return -1; }
int ClipList::AddFolder(const std::string &, std::string *) { return -1; }
void ClipList::ClearRows() { m_rows.clear(); }
int ClipList::Remove(int) { return -1; }
std::optional<std::string> ClipList::PathAt(int) const { return std::nullopt; }
std::optional<std::string> ClipList::PathOfIndex(int) const { return std::nullopt; }
int ClipList::RowOfPath(std::string_view) const { return -1; }

} // namespace library
