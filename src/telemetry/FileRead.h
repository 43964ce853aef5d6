// Reading a log file in pieces, shared by the log reader and the exporter.
// Any thread; holds nothing between calls.
#pragma once

#include "platform/SafeFile.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telemetry {

// The largest log read: a day of 1 Hz logging is under 50 MB, so anything
// larger is not a camera's log, and reading it whole would take minutes.
inline constexpr long long kMaxLogBytes = 256LL << 20;

// Why a log cannot be read, or None.
enum class LogRefusal { None, Unreadable, TooLarge };

// Opens a log for reading: a regular file (a FIFO is never waited on) of at
// most kMaxLogBytes. -1 with *why set otherwise.
inline int OpenLog(const std::string &path, LogRefusal *why = nullptr)
{
    const int fd = platform::OpenRegularFile(path);
    struct stat st;
    LogRefusal refusal = LogRefusal::None;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        refusal = LogRefusal::Unreadable;
    else if (st.st_size > kMaxLogBytes)
        refusal = LogRefusal::TooLarge;
    if (why)
        *why = refusal;
    if (refusal == LogRefusal::None)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Reads a log in pieces; `feed` returns false to stop early. False when the
// file cannot be opened, is not a regular file or is larger than
// kMaxLogBytes (OpenLog); never more than kMaxLogBytes are read.
template <class Feed> bool ReadInPieces(const std::string &path, Feed &&feed)
{
    const int fd = OpenLog(path);
    if (fd < 0)
        return false;
    long long total = 0;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (total += n) > kMaxLogBytes || !feed(std::string_view(buf, static_cast<std::size_t>(n))))
            break;
    }
    ::close(fd);
    return true;
}

} // namespace telemetry
