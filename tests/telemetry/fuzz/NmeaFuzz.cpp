// libFuzzer target: arbitrary bytes through both sentence walks and through
// the whole log load (columns, route with neighbours, route file), plus the
// graph arithmetic over what was read. Any crash or sanitizer report fails.
#include "telemetry/GSensorGraph.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/NmeaSplitter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

void CheckSentence(const telemetry::NmeaSentence &s)
{
    if (s.fieldCount < 1 || s.fieldCount > telemetry::NmeaSentence::kMaxFields)
        std::abort();
    for (int i = 0; i < s.fieldCount; ++i)
        if (s.Field(i).size() > static_cast<size_t>(telemetry::NmeaSentence::kMaxFieldChars))
            std::abort();
}

const std::string &Folder()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string &folder = *new std::string([] {
        // Memory-backed when available: a disk file system flushes every
        // replaced file and slows the runs down a hundredfold.
        const char *base = std::getenv("TMPDIR");
        std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (base && *base ? base : "/tmp");
        std::string pattern = dir + "/nmea-fuzz.XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] {
            for (const char *name : {"/clip_00001.nmea", "/clip_00002.nmea", "/data_path.xml"})
                ::unlink((Folder() + name).c_str());
            ::rmdir(Folder().c_str());
        });
        return pattern;
    }());
    return folder;
}

void WriteAll(const std::string &path, const uint8_t *data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::abort();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            std::abort();
        data += n;
        size -= static_cast<size_t>(n);
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    telemetry::SplitBuffer(text, CheckSentence);
    telemetry::SplitLines(text, CheckSentence);

    // The first byte picks the clip length (including none and a negative one);
    // the rest is the current log, and also its next clip's log so that the
    // neighbour rules run over fuzzed text too.
    const int total = size > 0 ? static_cast<int8_t>(data[0]) : 0;
    const std::string log = Folder() + "/clip_00001.nmea";
    WriteAll(log, data, size);
    WriteAll(Folder() + "/clip_00002.nmea", data + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);

    telemetry::CGpsTelemetry t;
    t.SetWorkFolder(Folder());
    double lat = 0.0, lng = 0.0;
    t.LoadGpsLog(log, 1, total, lat, lng);

    const auto g = telemetry::ComputeGraphGeometry(546, 73);
    const auto &gx = t.GetColumn(telemetry::CGpsTelemetry::kAccelX);
    if (gx.Size() < 100000)
        (void)telemetry::GraphCurve(gx, gx.Size(), g);
    (void)telemetry::GraphCursorX(total, gx.Size(), g);
    for (int s = -1; s < 3; ++s)
        (void)(t.IsFixValid(s) + t.GetLatitude(s) + t.GetSpeed(s) + t.GetAltitude(s) + t.GetAccelX(5 * s));
    return 0;
}
