// A second start of the viewer hands its paths to this window: they are
// listed (and played with --play) once the message has been answered, and
// the window comes to the front.
#include "ui/VireoDlg.h"
#include "ui/ViewerHandOver.h"
#include "platform/Trace.h"
#include "widgets/CColorListBox.h"

#include <QTimer>

#include <cstdio>

platform::LRESULT CVireoDlg::OnHandOver(const platform::COPYDATASTRUCT *cds)
{
    if (!cds || !cds->lpData)
        return 0;
    std::vector<std::string> rejected;
    const std::optional<trivex::HandOver> request =
        trivex::DecodeHandOver(std::string(static_cast<const char *>(cds->lpData), cds->cbData), &rejected);
    for (const std::string &why : rejected) {
        std::fprintf(stderr, "trivex-viewer: %s\n", why.c_str());
        platform::OutputDebugString("===> Handed over " + why);
    }
    if (!request)
        return 0;
    platform::OutputDebugString("===> Handed over: " + std::to_string(request->paths.size()) + " path(s)" +
                                (request->play ? ", play" : ""));
    // The sender waits for the answer: the work comes after it, from the loop.
    QTimer::singleShot(0, this, [this, request = *request] {
        if (!request.paths.empty()) {
            std::vector<std::string> problems;
            AddPaths(request.paths, &problems);
            for (const std::string &p : problems)
                std::fprintf(stderr, "trivex-viewer: %s\n", p.c_str());
        }
        if (request.play && clipListBox() && clipListBox()->count() > 0) {
            // The first handed clip (a folder replaced the list: its first entry).
            int row = 0;
            for (int r = 0; r < clipListBox()->count(); ++r)
                if (PathAt(r) == request.paths.front()) {
                    row = r;
                    break;
                }
            SelectRow(row);
            OnClipDoubleClick();
        }
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    });
    return 1;
}
