#include "platform/FileDialogsQt.h"

namespace platform {

std::optional<std::string> QtFileDialogs::OpenFile(QWidget *, const std::string &, const std::string &, const std::string &) { return std::nullopt; }
std::optional<std::string> QtFileDialogs::SaveFile(QWidget *, const std::string &, const std::string &, const std::string &, const std::string &) { return std::nullopt; }
std::optional<std::string> QtFileDialogs::BrowseFolder(QWidget *, const std::string &) { return std::nullopt; }
void InstallQtFileDialogs()
{
    static QtFileDialogs dialogs;
    SetFileDialogs(&dialogs);
}

} // namespace platform
