// File dialogs as real windows (library trivex_platform_gui, Qt Widgets).
#pragma once

#include "platform/FileDialogs.h"

namespace platform {

// Shows modal QFileDialog windows. Meant for the UI thread; a call from
// another thread is carried to the application's thread and waits there.
class QtFileDialogs : public FileDialogs
{
public:
    std::optional<std::string> OpenFile(QWidget *owner, const std::string &title,
                                        const std::string &startFolder,
                                        const std::string &filters) override;
    std::optional<std::string> SaveFile(QWidget *owner, const std::string &title,
                                        const std::string &startFolder,
                                        const std::string &defaultName,
                                        const std::string &filters) override;
    std::optional<std::string> BrowseFolder(QWidget *owner, const std::string &title,
                                            const std::string &startFolder = {}) override;
    std::optional<std::string> SaveFileReplacing(QWidget *owner, const std::string &title,
                                                 const std::string &startFolder, const std::string &defaultName,
                                                 const std::string &filters) override;
    std::optional<std::string> SaveFileWithFilter(QWidget *owner, const std::string &title,
                                                  const std::string &startFolder, const std::string &defaultName,
                                                  const std::string &filters, int *chosenFilter) override;

private:
    std::optional<std::string> saveDialog(QWidget *owner, const std::string &title, const std::string &startFolder,
                                          const std::string &defaultName, const std::string &filters,
                                          int *chosenFilter, bool askBeforeReplacing);
};

// Installs a process-wide QtFileDialogs (call once, after QApplication exists).
void InstallQtFileDialogs();

} // namespace platform
