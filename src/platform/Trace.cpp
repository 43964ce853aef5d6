/*
 * Writes trace text to standard error or to an appended file, as chosen by TRIVEX_TRACE. One
 * locked, shared state reads the setting lazily on the first write and again on each reload.
 */
#include "platform/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

struct TraceState
{
    std::mutex mutex;
    bool loaded = false;
    FILE *out = nullptr;
    bool ownsFile = false;

    void load()
    {
        // Only a file this code opened is closed, so stderr is never closed.
        if (ownsFile && out)
            std::fclose(out);
        out = nullptr;
        ownsFile = false;
        const char *v = std::getenv("TRIVEX_TRACE");
        std::string target = v ? v : "";
        if (target == "stderr" || target == "1") {
            out = stderr;
        } else if (!target.empty()) {
            out = std::fopen(target.c_str(), "ae");
            ownsFile = out != nullptr;
        }
        loaded = true;
    }
};

TraceState &state()
{
    // This object is allocated and never freed, so tracing still works during static destruction.
    static TraceState *s = new TraceState;
    return *s;
}

} // namespace

void OutputDebugString(const std::string &text)
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.loaded)
        s.load();
    if (!s.out)
        return;
    std::fwrite(text.data(), 1, text.size(), s.out);
    std::fputc('\n', s.out);
    std::fflush(s.out);
}

void ReloadTraceSettings()
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.load();
}

} // namespace platform
