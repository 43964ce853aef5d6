// libFuzzer target: arbitrary bytes as a freeGPS block, as a "gps " table and
// as a whole clip file read for its embedded telemetry (box walk, freeGPS
// table and mdat scan, NMEA boxes, and libavformat's view of the file).
// Any crash or sanitizer report fails.
#include "telemetry/embedded/EmbeddedTelemetry.h"
#include "telemetry/embedded/FreeGps.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

const std::string &Clip()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string &path = *new std::string([] {
        av_log_set_level(AV_LOG_QUIET);
        const char *base = std::getenv("TMPDIR");
        std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (base && *base ? base : "/tmp");
        std::string pattern = dir + "/boxes-fuzz.XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] {
            ::unlink(Clip().c_str());
            ::rmdir(Clip().substr(0, Clip().rfind('/')).c_str());
        });
        return pattern + "/clip.MP4";
    }());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace telemetry::embedded;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    FreeGpsRecord r;
    ParseFreeGpsBlock(bytes, r);
    (void)ParseGpsBoxTable(bytes);

    const int fd = ::open(Clip().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    const EmbeddedTelemetry t = ReadEmbeddedTelemetry(Clip());
    if (t.bytesRead > 64 * size + 1024 * 1024)
        std::abort(); // reads are bounded by the file
    (void)RenderLog(t);
    return 0;
}
