// Small helpers for telemetry tests: a scratch folder and log sentence builders.
#pragma once

#include "ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testlogs {

// A scratch folder, removed with everything in it.
class TempDir : public testsupport::ScratchFolder
{
public:
    TempDir() : ScratchFolder("telemetry-test") {}
};

inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// "\n" -> "\r\n", for comparing with files the program writes.
inline std::string Crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// hhmmss from seconds of the day.
inline std::string Hms(int t)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", t / 3600, t / 60 % 60, t % 60);
    return buf;
}

inline std::string Rmc(int t, const std::string &status, const std::string &lat = "3514.5000",
                       const std::string &ns = "N", const std::string &lng = "13901.0000",
                       const std::string &ew = "E", const std::string &knots = "10.0",
                       const std::string &course = "84.7", const std::string &date = "231219",
                       const std::string &talker = "GP")
{
    return "$" + talker + "RMC," + Hms(t) + ".000," + status + "," + lat + "," + ns + "," + lng + "," + ew +
           "," + knots + "," + course + "," + date + ",,,A*6A\r\n";
}

inline std::string Gga(int t, const std::string &alt)
{
    return "$GPGGA," + Hms(t) + ".000,3514.5000,N,13901.0000,E,1,08,0.9," + alt + ",M,46.9,M,,*47\r\n";
}

inline std::string Gse(int x, int y, int z)
{
    return "$GSENSOR," + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "*00\r\n";
}

} // namespace testlogs
