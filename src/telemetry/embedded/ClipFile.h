// Bounded reading of a clip file and a walk over its ISO/QuickTime boxes.
//
// Nothing here trusts a size from the file: a read past the file's end is
// refused, a box whose size passes its parent's end ends the walk, and no
// buffer grows beyond what the caller asked for. Every byte read is counted.
// One object per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace telemetry::embedded {

class ClipFile
{
public:
    ClipFile() = default;
    ~ClipFile();
    ClipFile(const ClipFile &) = delete;
    ClipFile &operator=(const ClipFile &) = delete;

    // A regular file only; false when it cannot be opened.
    bool Open(const std::string &path);
    std::uint64_t Size() const { return m_size; }
    // Exactly n bytes at offset into out (replaced); false, out empty, when
    // [offset, offset + n) is not inside the file or the read fails.
    bool ReadAt(std::uint64_t offset, std::size_t n, std::string &out);
    // Up to n bytes at offset into buffer; the count read, 0 at or past the end, -1 on error.
    long long ReadSome(std::uint64_t offset, void *buffer, std::size_t n);
    std::uint64_t BytesRead() const { return m_bytesRead; }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint64_t m_bytesRead = 0;
};

struct Box
{
    std::uint32_t type = 0;
    std::uint64_t offset = 0;     // of the header
    std::uint64_t size = 0;       // header included
    std::uint64_t payload = 0;    // offset of the payload
    std::uint64_t payloadSize = 0;
};

constexpr std::uint32_t FourCC(const char (&t)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[3]));
}

// Boxes deeper than this are never walked into.
constexpr int kMaxBoxDepth = 4;

// Calls visit for each box in [begin, end) in order until it returns false.
// A size of 0 means "to the end"; a size smaller than its header or past
// `end` ends the walk (false then, true when the walk reached `end`).
bool WalkBoxes(ClipFile &file, std::uint64_t begin, std::uint64_t end,
               const std::function<bool(const Box &)> &visit);

// The first box of `type` among the children of [begin, end); false when none.
bool FindBox(ClipFile &file, std::uint64_t begin, std::uint64_t end, std::uint32_t type, Box &found);

// Big- and little-endian integers out of a byte buffer; the caller checks the bounds.
inline std::uint32_t Be32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline std::uint16_t Be16(const unsigned char *p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t Le32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

} // namespace telemetry::embedded
