/*
 * Holds a read-only descriptor and reads it by offset, bounded by the size taken when the file was
 * opened, and counts every byte read. ReadAt builds an exact read out of ReadSome. WalkBoxes reads
 * only the 8- or 16-byte header of each box and calls a visitor with the box's bounds. FindBox is
 * a walk that stops at the first box of the wanted type.
 */
#include "telemetry/embedded/ClipFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telemetry::embedded {

ClipFile::~ClipFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ClipFile::Open(const std::string &path)
{
    // An object opens one file only; a second Open is refused.
    if (m_fd >= 0)
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Devices, pipes and directories are refused. The size is taken once here, so bytes added to
    // the file later are never read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

long long ClipFile::ReadSome(std::uint64_t offset, void *buffer, std::size_t n)
{
    if (m_fd < 0)
        return -1;
    if (offset >= m_size || n == 0)
        return 0;
    // Example: a size of 100, offset 90 and n 32 read 10 bytes.
    if (n > m_size - offset)
        n = static_cast<std::size_t>(m_size - offset);
    for (;;) {
        const ssize_t got = ::pread(m_fd, buffer, n, static_cast<off_t>(offset));
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got > 0)
            m_bytesRead += static_cast<std::uint64_t>(got);
        return got;
    }
}

bool ClipFile::ReadAt(std::uint64_t offset, std::size_t n, std::string &out)
{
    out.clear();
    // Written as `n > m_size - offset`, not `offset + n > m_size`, so a huge n cannot wrap around
    // the sum.
    if (offset > m_size || n > m_size - offset)
        return false;
    out.resize(n);
    std::size_t have = 0;
    while (have < n) {
        const long long got = ReadSome(offset + have, out.data() + have, n - have);
        // A zero or failed read ends the loop, so a file that shrinks cannot make it spin.
        if (got <= 0) {
            out.clear();
            return false;
        }
        have += static_cast<std::size_t>(got);
    }
    return true;
}

bool WalkBoxes(ClipFile &file, std::uint64_t begin, std::uint64_t end,
               const std::function<bool(const Box &)> &visit)
{
    if (end > file.Size())
        end = file.Size();
    std::uint64_t at = begin;
    // A hard stop on the count as well: a file of empty-looking boxes ends too.
    for (int count = 0; at < end && count < 100000; ++count) {
        // Fewer than 8 bytes left cannot hold a box header.
        if (end - at < 8)
            return false;
        unsigned char head[16];
        if (file.ReadSome(at, head, 8) != 8)
            return false;
        Box box;
        box.offset = at;
        box.type = Be32(head + 4);
        std::uint64_t size = Be32(head);
        std::uint64_t header = 8;
        // A size of 1 means a 64-bit size follows in the next 8 bytes, and the header is then 16
        // bytes long.
        if (size == 1) {
            if (end - at < 16 || file.ReadSome(at + 8, head + 8, 8) != 8)
                return false;
            size = static_cast<std::uint64_t>(Be32(head + 8)) << 32 | Be32(head + 12);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // A size below its header, such as 4, would never advance `at`; that and a size past `end`
        // both end the walk.
        if (size < header || size > end - at)
            return false;
        box.size = size;
        box.payload = at + header;
        box.payloadSize = size - header;
        // The visitor stopping the walk still counts as success.
        if (!visit(box))
            return true;
        at += size;
    }
    // When the count limit stops the loop before `end`, this returns false.
    return at >= end;
}

bool FindBox(ClipFile &file, std::uint64_t begin, std::uint64_t end, std::uint32_t type, Box &found)
{
    bool hit = false;
    // The walk's result is ignored, so a match found before a damaged box still counts.
    WalkBoxes(file, begin, end, [&](const Box &b) {
        if (b.type != type)
            return true;
        found = b;
        hit = true;
        return false;
    });
    return hit;
}

} // namespace telemetry::embedded
