/*
 * Decodes one freeGPS block into a FreeGpsRecord, and a "gps " box payload into block offsets and
 * sizes. ParseFreeGpsBlock refuses a block outright only when the marker or the status and
 * hemisphere bytes do not fit. After that the block counts as readable, and each later check only
 * sets problem and leaves valid false. The G-sensor is read before the status check, so a block
 * without a fix still yields acceleration.
 */
#include "telemetry/embedded/FreeGps.h"

#include "telemetry/embedded/ClipFile.h"
#include "telemetry/embedded/UtcTime.h"

#include <cmath>
#include <cstring>

namespace telemetry::embedded {

namespace {

float LeFloat(const unsigned char *p)
{
    const std::uint32_t bits = Le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// DDmm.mmmm to degrees; NaN when the minutes are 60 or more.
double DegreesOfDdmm(double v)
{
    if (!std::isfinite(v) || v < 0)
        return NAN;
    // Example: 4807.038 gives 48 degrees and 7.038 minutes, which is 48.1173 degrees; the 1e-3
    // margin lets float rounding just over 60 pass.
    const double degrees = std::floor(v / 100.0);
    const double minutes = v - degrees * 100.0;
    if (minutes >= 60.0 + 1e-3)
        return NAN;
    return degrees + minutes / 60.0;
}

} // namespace

bool ParseFreeGpsBlock(std::string_view block, FreeGpsRecord &out)
{
    out = FreeGpsRecord{};
    if (block.size() < kFreeGpsMinBlock || block.substr(4, 8) != "freeGPS ") {
        out.problem = "not a freeGPS block";
        return false;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(block.data());
    const char status = static_cast<char>(p[0x48]);
    const char latRef = static_cast<char>(p[0x49]);
    const char lonRef = static_cast<char>(p[0x4a]);
    // A hemisphere byte of 0 still counts as this layout; with status A such a block is refused
    // further down.
    if ((status != 'A' && status != 'V') || (latRef != 'N' && latRef != 'S' && latRef != 0) ||
        (lonRef != 'E' && lonRef != 'W' && lonRef != 0)) {
        out.problem = "freeGPS block of another layout";
        return false;
    }
    if (block.size() >= 0x68) {
        const std::int32_t g[3] = {static_cast<std::int32_t>(Le32(p + 0x5c)), static_cast<std::int32_t>(Le32(p + 0x60)),
                                   static_cast<std::int32_t>(Le32(p + 0x64))};
        // Beyond 16 g it is something else in those bytes.
        if (std::abs(static_cast<long>(g[0])) <= 16000 && std::abs(static_cast<long>(g[1])) <= 16000 &&
            std::abs(static_cast<long>(g[2])) <= 16000) {
            out.hasGSensor = true;
            out.gx = g[0];
            out.gy = g[1];
            out.gz = g[2];
        }
    }
    if (status != 'A') {
        out.problem = "status V";
        return true;
    }
    std::uint32_t f[6];
    for (int i = 0; i < 6; ++i)
        f[i] = Le32(p + 0x30 + 4 * i);
    // A two-digit year n becomes 2000 + n; larger years are capped at 9999 and the other fields at
    // 1000, so the conversion to int cannot overflow.
    int year = f[3] < 100 ? static_cast<int>(f[3]) + 2000 : static_cast<int>(std::min<std::uint32_t>(f[3], 9999));
    auto small = [](std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, 1000)); };
    const std::int64_t utc = UtcMillis(year, small(f[4]), small(f[5]), small(f[0]), small(f[1]), small(f[2]));
    if (utc < 0) {
        out.problem = "impossible date or time";
        return true;
    }
    const double lat = DegreesOfDdmm(LeFloat(p + 0x4c));
    const double lon = DegreesOfDdmm(LeFloat(p + 0x50));
    const double knots = LeFloat(p + 0x54);
    const double course = LeFloat(p + 0x58);
    // The negated comparisons also catch a NaN from DegreesOfDdmm.
    if (!(lat <= 90.0) || !(lon <= 180.0) || latRef == 0 || lonRef == 0) {
        out.problem = "coordinates out of range";
        return true;
    }
    if (!std::isfinite(knots) || knots < 0 || knots > 1000 || !std::isfinite(course)) {
        out.problem = "speed or course out of range";
        return true;
    }
    out.valid = true;
    out.utcMillis = utc;
    out.latitude = latRef == 'S' ? -lat : lat;
    out.longitude = lonRef == 'W' ? -lon : lon;
    // 10 knots give 18.52 km/h; the course folds into 0..360, so -90 becomes 90 and 370 becomes
    // 10.
    out.speedKmh = knots * 1.852;
    out.course = std::fmod(std::fabs(course), 360.0);
    return true;
}

std::vector<BlockRef> ParseGpsBoxTable(std::string_view payload)
{
    std::vector<BlockRef> refs;
    if (payload.size() < 8)
        return refs;
    const auto *p = reinterpret_cast<const unsigned char *>(payload.data());
    // A 24-byte payload holds two pairs after its 8-byte header, so a count field of 5 yields 2
    // refs.
    const std::uint64_t count = std::min<std::uint64_t>(Be32(p + 4), (payload.size() - 8) / 8);
    refs.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i)
        refs.push_back({Be32(p + 8 + 8 * i), Be32(p + 12 + 8 * i)});
    return refs;
}

} // namespace telemetry::embedded
