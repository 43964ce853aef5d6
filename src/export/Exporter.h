// Exports a moment: a span of consecutive clips of one drive as one MP4
// (index at the front), with its track beside it as OUT.gpx and a manifest
// OUT.manifest.json that names and hashes every source and written file.
//
// Pictures go through FFmpeg's libraries only: libavcodec decodes and
// encodes (libx264, AAC), libavfilter scales, stacks (hstack), insets
// (overlay) and draws the overlays (drawtext), libswresample converts the
// sound. The rear clip of each front clip is found by the library's twin
// rule, its pictures taken at the front's frame rate (the rear picture shown
// at each front picture's time, as the viewer's rear window shows it).
//
// Threads: RunExport runs wholly on its caller's thread (the export worker
// or a command line) and keeps no state between calls; the observer is
// called back on that same thread. Several exports may run at once.
#pragma once

#include "export/ExportRequest.h"

#include <string>
#include <vector>

namespace exporter {

class ExportObserver
{
public:
    virtual ~ExportObserver() = default;
    // Share of the work done, 0..1, rising; called often (every picture).
    virtual void OnProgress(double fraction) = 0;
    // Asked between pictures and blocks; true stops the export, which then
    // removes whatever it had begun to write.
    virtual bool Cancelled() = 0;
};

enum class ExportStatus { Done, Cancelled, Failed };

struct ExportOutcome
{
    ExportStatus status = ExportStatus::Failed;
    // Failed: why, in one line ("cannot write /x/a.mp4: No space left on
    // device"). Done: where the files went.
    std::string message;
    std::vector<std::string> written; // the video, the GPX (when written), the manifest
    std::vector<std::string> notes;   // what was missing or changed, as in the manifest
    double from = 0, to = 0;          // the span written (a stream copy starts at a key frame)
};

// Runs an export to its end, its cancel or its failure. Never leaves a
// partial file: the video is written to a temporary file in the output's
// folder and renamed into place, the GPX and manifest replaced atomically;
// when a later file fails the earlier ones of this run are removed again.
ExportOutcome RunExport(const ExportRequest &request, ExportObserver &observer);

} // namespace exporter
