// trivex-export --video: a moment of a drive as MP4 with its GPX and
// manifest, a percentage on standard error while it runs.
#pragma once

namespace trivex_export {

// Handles the whole command line when it holds --video; returns the exit
// status (0 done, 1 failed or cancelled, 2 bad arguments).
int RunVideoCommand(int argc, char **argv);

} // namespace trivex_export
