// Reading a log file in pieces, shared by the log reader and the exporter.
// Any thread; holds nothing between calls.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace telemetry {

// Reads a file in pieces; `feed` returns false to stop early. False when the
// file cannot be opened.
template <class Feed> bool ReadInPieces(const std::string &path, Feed &&feed)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !feed(std::string_view(buf, static_cast<std::size_t>(n))))
            break;
    }
    ::close(fd);
    return true;
}

} // namespace telemetry
