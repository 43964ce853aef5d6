// The manifest written beside an exported video: which program made it, the
// span in UTC, and for every source and written file its name, size,
// modification time and SHA-256, so that a receiver can check the video
// against the camera's original files. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace exporter {

struct FileFacts
{
    std::string path;
    std::string role; // "front", "rear", "gps log", "video", "track"
    std::uint64_t size = 0;
    std::int64_t mtime = 0; // seconds since 1970
    std::string sha256;     // 64 lower-case hex digits
};

// Size, time and SHA-256 (OpenSSL) of a file; false with a reason when it
// cannot be read through. `cancelled` is asked between blocks.
bool ReadFileFacts(const std::string &path, FileFacts *facts, std::string *error,
                   const std::function<bool()> &cancelled = {});

struct ManifestContent
{
    std::string program, version;
    double from = 0, to = 0;            // seconds from the first clip's start
    std::int64_t startUtcMillis = 0;    // the span's start and end
    std::int64_t endUtcMillis = 0;
    bool timeFromGps = false;           // else from the files' times
    std::string layout;
    std::string overlays;               // comma list
    std::string timeZone;               // "UTC" or "local"
    std::string quality;                // "stream copy, cut at key frames" or "H.264/AAC WxH"
    std::vector<FileFacts> sources;
    std::vector<FileFacts> outputs;
    std::vector<std::string> notes;
};

// The manifest as indented JSON text.
std::string FormatManifest(const ManifestContent &content);

} // namespace exporter
