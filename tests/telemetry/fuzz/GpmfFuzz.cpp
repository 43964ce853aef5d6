// libFuzzer target: arbitrary bytes as one GPMF payload, then as samples of
// a clip rendered as a log. Any crash or sanitizer report fails.
#include "telemetry/embedded/EmbeddedTelemetry.h"
#include "telemetry/embedded/Gpmf.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace telemetry::embedded;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    GpmfPayload p;
    ParseGpmfPayload(bytes, p);
    for (const auto &g : p.accel)
        for (double v : g)
            if (std::isnan(v) && !std::isnan(v))
                std::abort();
    // Two payloads, the second a second later, over a clip of the first byte's length.
    EmbeddedTelemetry t;
    t.clipSeconds = size > 0 ? data[0] % 8 : 0;
    AppendGpmfSamples(p, 0.0, 1.0, t);
    AppendGpmfSamples(p, 1.0, 1.0, t);
    (void)RenderLog(t);
    return 0;
}
