// The application object: runs the main window from start to end.
#pragma once

#include "ui/VireoDlg.h"

class CVireoApp
{
public:
    // Creates the documents working folder, runs the main window until it
    // closes and returns false: the process ends with the main window.
    bool InitInstance(const CVireoDlg::Environment &env = {});
    // Shutdown after the main window; returns the exit code.
    int ExitInstance();
};
