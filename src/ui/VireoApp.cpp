/*
 * Runs the viewer's main window once. It creates the documents working folder, initialises the
 * window, lists the command-line paths, optionally queues playback, and blocks in the window's
 * loop until it closes.
 */
#include "ui/VireoApp.h"

#include "ui/Startup.h"
#include "platform/KnownFolders.h"
#include "platform/Trace.h"

#include <QTimer>

#include <cstdio>

using namespace trivex;

bool CVireoApp::InitInstance(const CVireoDlg::Environment &env, const Request &request)
{
    CVireoDlg dlg;
    const std::string documents = documentsWorkingFolder(
        env.documentsFolder.empty() ? platform::DocumentsFolder() : env.documentsFolder);
    platform::OutputDebugString(documents);
    ensureFolder(documents);
    // Set before OnInitDialog, which moves the window beside the other viewer when this flag is
    // on.
    if (request.besideAnotherViewer)
        dlg.OpenBesideAnotherViewer();
    dlg.OnInitDialog(env);
    if (!request.paths.empty()) {
        std::vector<std::string> problems;
        // Paths that cannot be listed come back in problems and go to standard error, one line
        // each.
        dlg.AddPaths(request.paths, &problems);
        for (const std::string &p : problems)
            std::fprintf(stderr, "trivex-viewer: %s\n", p.c_str());
    }
    // Playback starts once the window is up and its loop runs.
    if (request.play)
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.PlaySelected(); });
    // The zero-delay timer queued above fires only inside this loop, after the window is up.
    dlg.exec();
    return false;
}

int CVireoApp::ExitInstance()
{
    return 0;
}
