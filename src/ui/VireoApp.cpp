#include "ui/VireoApp.h"

#include "app/Startup.h"
#include "platform/KnownFolders.h"
#include "platform/Trace.h"

using namespace trivex;

bool CVireoApp::InitInstance(const CVireoDlg::Environment &env)
{
    CVireoDlg dlg;
    const std::string documents = documentsWorkingFolder(
        env.documentsFolder.empty() ? platform::DocumentsFolder() : env.documentsFolder);
    platform::OutputDebugString(documents);
    ensureFolder(documents);
    dlg.OnInitDialog(env);
    dlg.exec();
    return false;
}

int CVireoApp::ExitInstance()
{
    return 0;
}
