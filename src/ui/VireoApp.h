// The application object: runs the main window from start to end.
#pragma once

#include "ui/VireoDlg.h"

#include <string>
#include <vector>

// What the command line asks for once the window is up.
struct ViewerRequest
{
    std::vector<std::string> paths; // folders and clip files to list
    bool play = false;              // start the first entry
    bool besideAnotherViewer = false; // another viewer runs (--new-window)
};

class CVireoApp
{
public:
    using Request = ViewerRequest;

    // Creates the documents working folder, runs the main window until it
    // closes and returns false: the process ends with the main window.
    // Paths that cannot be listed are reported on standard error.
    bool InitInstance(const CVireoDlg::Environment &env = {}, const Request &request = {});
    // Shutdown after the main window; returns the exit code.
    int ExitInstance();
};
