// The "debugger output" trace. Silent unless TRIVEX_TRACE asks for it:
// "stderr" (or "1") writes to standard error, any other value is a file path
// that lines are appended to. Lines are written as given (many carry their own
// "\r\n"); a line feed is added after each call. Safe from any thread.
#pragma once

#include <string>

namespace platform {

void OutputDebugString(const std::string &text);
// Reads TRIVEX_TRACE again (it is read once, on first use).
void ReloadTraceSettings();

} // namespace platform
