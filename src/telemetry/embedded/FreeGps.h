// "freeGPS " blocks of dashcam chipsets: one block a second, listed by the
// "gps " box in "moov" (4 bytes, a big-endian count, then count pairs of
// big-endian 32-bit file offset and size) or lying in "mdat" unlisted.
//
// The common layout read here, after the block's big-endian size and the 8
// bytes "freeGPS ", all little-endian: at 0x30 hour, minute, second, year
// (2-digit or full), month, day as 32-bit integers; at 0x48 status 'A'/'V',
// latitude hemisphere 'N'/'S', longitude hemisphere 'E'/'W'; at 0x4c
// latitude and longitude as float DDmm.mmmm, speed in knots and course as
// floats; blocks of 0x68 bytes or more carry the G-sensor at 0x5c as three
// 32-bit integers in thousandths of g.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telemetry::embedded {

constexpr std::size_t kFreeGpsMinBlock = 0x5c;
// Blocks larger than this are not read (cameras use 32 KiB at most).
constexpr std::size_t kFreeGpsMaxBlock = 64 * 1024;

struct FreeGpsRecord
{
    bool valid = false;          // status A, real date and time, coordinates in range
    std::string problem;         // why not, when the block was not even readable as this layout
    std::int64_t utcMillis = -1;
    double latitude = 0.0, longitude = 0.0; // signed decimal degrees
    double speedKmh = 0.0;
    double course = 0.0;
    bool hasGSensor = false;
    int gx = 0, gy = 0, gz = 0;  // thousandths of g
};

// Decodes one block (starting at its size field). False when it is no
// freeGPS block of this layout at all; true with valid = false for a block
// that is one but fails its checks (status V, impossible date, coordinates
// out of range).
bool ParseFreeGpsBlock(std::string_view block, FreeGpsRecord &out);

// Offsets and sizes from a "gps " box payload; a count larger than the
// payload holds is cut to what it holds.
struct BlockRef
{
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};
std::vector<BlockRef> ParseGpsBoxTable(std::string_view payload);

} // namespace telemetry::embedded
