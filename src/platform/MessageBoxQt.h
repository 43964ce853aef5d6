// Message boxes as real windows (library trivex_platform_gui, Qt Widgets).
#pragma once

#include "platform/MessageBox.h"

namespace platform {

// Shows QMessageBox windows, their text always as plain text (it may hold
// paths and outside text); calls from other threads are carried to the
// application's thread and wait for the answer there.
class QtMessageBoxes : public MessageBoxProvider
{
public:
    int show(const std::string &text, const std::string &caption, unsigned type) override;
};

// Installs a process-wide QtMessageBoxes (call once, after QApplication exists).
void InstallQtMessageBoxes();

} // namespace platform
