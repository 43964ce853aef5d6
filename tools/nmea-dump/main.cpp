// nmea-dump [--total SECONDS] [--workdir DIR] LOG
//
// Loads a GPS log as the viewer does when a clip reaches second 0 and prints
// what the reader holds: the flags, the first fix, then every entry of the
// twelve columns as COLUMN<TAB>INDEX<TAB>TEXT. With --workdir the route file
// "data_path.xml" is written there too.
#include "telemetry/GpsTelemetry.h"
#include "telemetry/TextConv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using telemetry::CGpsTelemetry;

namespace {

// Prints the reason when one is given, then the usage text, and returns 2 so that callers can
// return its value as the exit status; the help path returns 0 instead.
int Usage(const char *why)
{
    if (why)
        std::fprintf(stderr, "nmea-dump: %s\n", why);
    std::fprintf(stderr, "usage: nmea-dump [--total SECONDS] [--workdir DIR] LOG\n"
                         "  --total SECONDS  clip length the log is padded to (default 0: no padding)\n"
                         "  --workdir DIR    also write the route file data_path.xml into DIR\n");
    return 2;
}

// Accepts only a non-empty run of decimal digits: signs, spaces and other characters fail. The
// check after each digit stops at INT_MAX, so "2147483647" passes and "2147483648" fails; value is
// left unchanged on failure.
bool ParseSeconds(const char *text, int &value)
{
    if (!*text)
        return false;
    long long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        if (v > 0x7fffffff)
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int total = 0;
    std::string workdir;
    std::string log;
    // "--total" or "--workdir" as the last argument has no value, falls through to the dash test
    // and is reported as an unknown option; a lone "-" is taken as LOG.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--total" && i + 1 < argc) {
            if (!ParseSeconds(argv[++i], total))
                return Usage("--total needs a whole number of seconds");
        } else if (arg == "--workdir" && i + 1 < argc) {
            workdir = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            Usage(nullptr);
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return Usage(("unknown option " + arg).c_str());
        } else if (log.empty()) {
            log = arg;
        } else {
            return Usage("only one LOG");
        }
    }
    if (log.empty())
        return Usage("no LOG given");

    // The viewer's own test: the log counts as readable when it opens.
    const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is saved right after open, before close or any other call can change it; it is used
    // only when fd < 0.
    const int openError = errno;
    const int readable = fd >= 0 ? 1 : 0;
    if (fd >= 0)
        ::close(fd);

    // The reader is loaded even when the log does not open, so the dump shows what it holds in
    // that case; the read error is reported only after the output.
    CGpsTelemetry reader;
    reader.SetWorkFolder(workdir);
    double firstLat = 0.0, firstLng = 0.0;
    // total is the clip length in seconds the columns are padded to; 0 means no padding.
    reader.LoadGpsLog(log, readable, total, firstLat, firstLng);

    std::string out;
    out += "hasGps " + std::to_string(reader.m_hasGps) + "\n";
    out += "hasGSensor " + std::to_string(reader.m_hasGSensor) + "\n";
    out += "firstLat " + telemetry::FormatFixed6(firstLat) + "\n";
    out += "firstLng " + telemetry::FormatFixed6(firstLng) + "\n";
    // Every column from 0 to kColumnCount - 1, each as COLUMN, INDEX, TEXT lines.
    for (int c = 0; c < CGpsTelemetry::kColumnCount; ++c) {
        const auto column = static_cast<CGpsTelemetry::Column>(c);
        const telemetry::TextColumn &entries = reader.GetColumn(column);
        const std::string prefix = std::string(CGpsTelemetry::ColumnName(column)) + "\t";
        for (std::int64_t i = 0; i < entries.Size(); ++i) {
            out += prefix;
            out += std::to_string(i);
            out += '\t';
            out += entries.At(i);
            out += '\n';
            // Writes out whenever the buffer passes 1 MiB, so a long log never sits in memory
            // whole.
            if (out.size() > (1 << 20)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // A failed flush, such as a closed pipe, gives exit status 1.
    if (std::fflush(stdout) != 0)
        return 1;

    // An unreadable log still exits with 1, after the dump.
    if (!readable) {
        std::fprintf(stderr, "nmea-dump: cannot read %s: %s\n", log.c_str(), std::strerror(openError));
        return 1;
    }
    // The route file is written only when --workdir was given.
    if (!workdir.empty() && !reader.WriteRouteFile()) {
        std::fprintf(stderr, "nmea-dump: cannot write the route file in %s\n", workdir.c_str());
        return 1;
    }
    return 0;
}
