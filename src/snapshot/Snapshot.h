// Still pictures of the playing clip: the default file name, the rear
// picture's name, the format chosen by the file name's extension, encoding in
// memory (JPEG with EXIF date, time and GPS position; PNG; 24-bit BMP), and a
// write that replaces the old file only once the new one is complete.
//
// Plain functions without state; any thread may call them (JPEG and PNG
// encoding need a QGuiApplication's image plugins, which a QCoreApplication
// also loads).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <time.h>
#include <vector>

namespace telemetry {
class CGpsTelemetry;
}

namespace snapshot {

// "Snap-N.jpg" for the first N (from 1) with nothing at folder/Snap-N.jpg;
// "Snap.jpg" when the folder does not exist or no N below 4 000 000 is free.
std::string DefaultSnapshotName(const std::string &folder);

enum class ImageFormat { Jpeg, Png, Bmp };
// By the file name's extension, ignoring case: .png PNG, .bmp BMP, anything
// else (.jpg, .jpeg, none, unknown) JPEG.
ImageFormat FormatForPath(const std::string &path);

// The rear camera's picture beside the front one: the file name's stem + "R"
// + its extension ("/t/a.jpg.d/Snap-1.jpg" gives "/t/a.jpg.d/Snap-1R.jpg",
// "/t/shot" gives "/t/shotR"). Empty for an empty path or one ending in "/".
std::string RearSnapshotPath(const std::string &frontPath);

// A picture as the engine gives it: rows bottom-up, width*3 bytes of blue,
// green, red each.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;
    bool valid() const
    {
        return width > 0 && height > 0 && bgr.size() == static_cast<size_t>(width) * height * 3;
    }
};

// What a JPEG carries in EXIF.
struct Tags
{
    bool hasTime = false;
    std::tm time{};          // the recording's date and time of the shown second
    int utcOffsetMinutes = 0; // of `time` (0 when it came from the GPS clock)
    bool hasFix = false;
    double latitude = 0, longitude = 0; // signed degrees
    double altitude = 0;                // metres above sea level
    double speedKmh = 0;
};

// The tags for `second` of a clip: the time from its GPS log (base + ".nmea",
// the RMC clock, UTC), else from the clip file's modification time; the
// position from the telemetry when that second has a valid fix.
Tags TagsFor(const std::string &clipPath, int second, const telemetry::CGpsTelemetry *telemetry);

// The file of the bitmap format: 54-byte headers, bottom-up rows padded to 4 bytes.
std::string EncodeBmp(const Picture &picture);
// The whole file in `format`; false (and *out empty) when the picture is not
// valid or the encoder failed.
bool Encode(const Picture &picture, ImageFormat format, const Tags &tags, std::string *out);
// Puts an EXIF block with the tags into a JPEG file's bytes, in place of any
// EXIF block it had. False when `jpeg` is not a JPEG.
bool InsertExif(std::string &jpeg, const Tags &tags);

// Encodes and writes the picture in the format of the path's extension.
// False when the picture is not valid, the path is not absolute, names a
// folder or lies in a folder that does not exist, or any step fails; the old
// file at the path is then left as it was.
bool WriteSnapshot(const std::string &path, const Picture &picture, const Tags &tags);

// What was at a path at one moment, and when that moment was (on the coarse
// clock file times come from): nothing, or a file's device, inode and
// modification time.
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec taken{};
};
// The stamp of `path` now (the link itself for a link).
FileStamp StampOf(const std::string &path);

// Adds the tags to a JPEG file written by someone else (the rear player's
// picture), but only to a file written since `before` was taken: another file
// than the one there then (or that one rewritten), modified no earlier than
// the stamp's moment. False, the file unchanged, when it is older, not a
// regular JPEG file (a link is not followed) or cannot be replaced.
bool TagJpegFile(const std::string &path, const Tags &tags, const FileStamp &before);

} // namespace snapshot
