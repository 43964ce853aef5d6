/*
 * Turns a decoded frame, stored as bottom-up BGR rows, into BMP, PNG or JPEG bytes, and gives
 * JPEGs an EXIF block with time and GPS tags. TagsFor builds the tags. Its clock comes from the
 * first usable RMC sentence read through telemetry::ReadLog for the clip's name with ".nmea",
 * shifted to the wanted second; failing that, from the clip file's local modification time. Its
 * position comes from the telemetry when the fix is valid. Encode picks the encoder from the
 * format, and for JPEG it runs encodeWithQt and then InsertExif, which builds the block with
 * libexif and splices it in as an APP1 segment. StampOf and TagJpegFile are used in that order
 * around another writer, so only a JPEG written after the stamp is tagged.
 */
#include "snapshot/Snapshot.h"

#include "platform/SafeFile.h"
#include "telemetry/FileRead.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/LogSource.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <sstream>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace snapshot {
namespace {

// Uses lstat, so a dangling symlink still counts as a taken name.
bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string lower(std::string s)
{
    // The unsigned char parameter keeps tolower defined for bytes above 0x7F.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// File name part of a path and the position of its extension's dot in the
// path (npos when it has none; a leading dot is part of the name).
void splitName(const std::string &path, size_t *nameStart, size_t *dot)
{
    // Example: "/a/b.c/file" gives nameStart 7, and its only dot sits at 4, before the name, so
    // dot is npos.
    const size_t slash = path.rfind('/');
    *nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t d = path.rfind('.');
    *dot = d != std::string::npos && d > *nameStart ? d : std::string::npos;
}

void put16(std::string &s, size_t at, uint32_t v)
{
    // Little-endian; the caller must have room for both bytes.
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &s, size_t at, uint32_t v)
{
    // Low half first, so put32(s, 10, 54) writes 36 00 00 00.
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// --- EXIF ---

struct ExifDataDeleter
{
    // Lets unique_ptr drop the reference that exif_data_new handed out.
    void operator()(ExifData *d) const { exif_data_unref(d); }
};

// Payload size is the format's unit size times the component count; for example, three RATIONALs
// of 8 bytes make 24. bytes must hold that many. The IFD keeps its own reference to the entry, so
// the local one is released. If either allocation fails, the tag is silently left out.
void addEntry(ExifData *data, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components,
              const void *bytes)
{
    ExifMem *mem = exif_mem_new_default();
    ExifEntry *entry = exif_entry_new_mem(mem);
    const unsigned size = exif_format_get_size(format) * static_cast<unsigned>(components);
    void *buf = exif_mem_alloc(mem, size);
    if (entry && buf) {
        std::memcpy(buf, bytes, size);
        entry->data = static_cast<unsigned char *>(buf);
        entry->size = size;
        entry->tag = tag;
        entry->components = components;
        entry->format = format;
        exif_content_add_entry(data->ifd[ifd], entry);
    } else if (buf) {
        exif_mem_free(mem, buf);
    }
    if (entry)
        exif_entry_unref(entry);
    exif_mem_unref(mem);
}

void addAscii(ExifData *data, ExifIfd ifd, ExifTag tag, const std::string &text)
{
    // The count includes the terminating NUL, so "N" is two components.
    addEntry(data, ifd, tag, EXIF_FORMAT_ASCII, text.size() + 1, text.c_str());
}

void addRationals(ExifData *data, ExifIfd ifd, ExifTag tag, const std::vector<ExifRational> &values)
{
    // Each rational is two 32-bit longs, written in Intel order to match the order exifBlock sets.
    std::vector<unsigned char> bytes(values.size() * 8);
    for (size_t i = 0; i < values.size(); ++i)
        exif_set_rational(bytes.data() + i * 8, EXIF_BYTE_ORDER_INTEL, values[i]);
    addEntry(data, ifd, tag, EXIF_FORMAT_RATIONAL, values.size(), bytes.data());
}

ExifRational rational(double value, unsigned denominator)
{
    // The sign is dropped; the *_REF tags carry it. For example, 12.34 with denominator 100 gives
    // 1234/100.
    return {static_cast<ExifLong>(std::lround(std::fabs(value) * denominator)), denominator};
}

// Degrees, minutes and seconds (to a ten-thousandth) of an angle's size.
std::vector<ExifRational> dms(double degrees)
{
    // Example: 48.8584 gives 48°, 0.8584*60 = 51.504, so 51', then 0.504*60 = 30.24, so 30.24" is
    // stored as 302400/10000.
    const double a = std::fabs(degrees);
    const double whole = std::floor(a);
    const double minutes = std::floor((a - whole) * 60);
    const double seconds = ((a - whole) * 60 - minutes) * 60;
    return {rational(whole, 1), rational(minutes, 1), rational(seconds, 10000)};
}

// The EXIF block ("Exif\0\0" and the TIFF structure) for the tags.
std::string exifBlock(const Tags &tags, int width, int height)
{
    // The owner frees the data on every return path, including the early empty return.
    std::unique_ptr<ExifData, ExifDataDeleter> owner(exif_data_new());
    ExifData *data = owner.get();
    if (!data)
        return {};
    // Must be Intel, because every payload below is encoded with EXIF_BYTE_ORDER_INTEL.
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    exif_data_set_data_type(data, EXIF_DATA_TYPE_COMPRESSED);

    unsigned char shortBuf[2];
    // Orientation 1 means rows are stored top-down as shown, which holds because encodeWithQt has
    // already flipped them.
    exif_set_short(shortBuf, EXIF_BYTE_ORDER_INTEL, 1);
    addEntry(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1, shortBuf);
    // ExifVersion is four undefined bytes with no terminator.
    addEntry(data, EXIF_IFD_EXIF, EXIF_TAG_EXIF_VERSION, EXIF_FORMAT_UNDEFINED, 4, "0231");
    unsigned char longBuf[4];
    exif_set_long(longBuf, EXIF_BYTE_ORDER_INTEL, static_cast<ExifLong>(width));
    addEntry(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_LONG, 1, longBuf);
    exif_set_long(longBuf, EXIF_BYTE_ORDER_INTEL, static_cast<ExifLong>(height));
    addEntry(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_LONG, 1, longBuf);

    if (tags.hasTime) {
        char text[32];
        // The same text fills DateTime, DateTimeOriginal and DateTimeDigitized.
        std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &tags.time);
        addAscii(data, EXIF_IFD_0, EXIF_TAG_DATE_TIME, text);
        addAscii(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, text);
        addAscii(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, text);
        // Example: -330 minutes gives "-05:30". The hour is taken mod 100, so the text always fits
        // the 8-byte buffer with its NUL.
        const int off = std::abs(tags.utcOffsetMinutes);
        char offset[8];
        std::snprintf(offset, sizeof offset, "%c%02d:%02d", tags.utcOffsetMinutes < 0 ? '-' : '+',
                      (off / 60) % 100, off % 60);
        addAscii(data, EXIF_IFD_EXIF, static_cast<ExifTag>(0x9011), offset); // OffsetTimeOriginal
    }
    if (tags.hasFix) {
        const unsigned char version[4] = {2, 3, 0, 0};
        addEntry(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_VERSION_ID), EXIF_FORMAT_BYTE, 4, version);
        addAscii(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF),
                 tags.latitude < 0 ? "S" : "N");
        addRationals(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE), dms(tags.latitude));
        addAscii(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF),
                 tags.longitude < 0 ? "W" : "E");
        addRationals(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE), dms(tags.longitude));
        // AltitudeRef 1 means below sea level; the altitude itself is stored as a magnitude.
        const unsigned char below = tags.altitude < 0 ? 1 : 0;
        addEntry(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE_REF), EXIF_FORMAT_BYTE, 1, &below);
        addRationals(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE), {rational(tags.altitude, 100)});
        // "K" declares km/h, matching speedKmh.
        addAscii(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_SPEED_REF), "K");
        addRationals(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_SPEED), {rational(tags.speedKmh, 100)});
    }

    unsigned char *bytes = nullptr;
    unsigned int size = 0;
    // libexif allocates the result with its default allocator, hence free. If saving fails, bytes
    // stays null and the empty block makes InsertExif fail.
    exif_data_save_data(data, &bytes, &size);
    std::string block;
    if (bytes) {
        block.assign(reinterpret_cast<const char *>(bytes), size);
        std::free(bytes);
    }
    return block;
}

// Reads the JPEG's size from its frame header (0 x 0 when there is none).
void jpegSize(const std::string &jpeg, int *width, int *height)
{
    *width = *height = 0;
    // Starts after the SOI marker and walks the segments. at + 9 < size keeps the frame-header
    // bytes through at+8 readable.
    size_t at = 2;
    while (at + 9 < jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const size_t len = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
        // SOF markers C0 to CF, without C4, C8 and CC. The header is marker, 2-byte length, 1-byte
        // precision, then big-endian height and width.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            *height = (static_cast<unsigned char>(jpeg[at + 5]) << 8) | static_cast<unsigned char>(jpeg[at + 6]);
            *width = (static_cast<unsigned char>(jpeg[at + 7]) << 8) | static_cast<unsigned char>(jpeg[at + 8]);
            return;
        }
        // Start of scan: no frame header came first, so the size stays 0 x 0.
        if (marker == 0xDA)
            return;
        // If the next byte is not 0xFF, the loop ends and the size stays 0 x 0.
        at += 2 + len;
    }
}

bool encodeWithQt(const Picture &picture, const char *format, std::string *out)
{
    // The engine's rows are bottom-up; the image formats want top-down.
    const QImage view(picture.bgr.data(), picture.width, picture.height, picture.width * 3,
                      QImage::Format_BGR888);
    // The view wraps the picture's bytes without copying and assumes rows packed at width*3.
    // mirrored makes the flipped copy that is encoded.
    const QImage upright = view.mirrored(false, true);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Quality is set only for JPEG; PNG uses the writer's defaults.
    if (std::strcmp(format, "jpeg") == 0)
        writer.setQuality(92);
    if (!writer.write(upright))
        return false;
    out->assign(buffer.data().constData(), static_cast<size_t>(buffer.data().size()));
    // A write that produces no bytes is treated as failure.
    return !out->empty();
}

} // namespace

// Returns a bare file name, not a path. A missing or non-directory folder yields "Snap.jpg".
// Otherwise it returns the first free "Snap-n.jpg"; for example, with Snap-1 and Snap-2 present it
// returns Snap-3.jpg.
std::string DefaultSnapshotName(const std::string &folder)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "Snap.jpg";
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (int n = 1; n < 4000000; ++n) {
        const std::string name = "Snap-" + std::to_string(n) + ".jpg";
        if (!exists(base + name))
            return name;
    }
    return "Snap.jpg";
}

ImageFormat FormatForPath(const std::string &path)
{
    size_t nameStart, dot;
    splitName(path, &nameStart, &dot);
    if (dot == std::string::npos)
        return ImageFormat::Jpeg;
    // Case-insensitive, so "shot.PNG" is Png. Any other extension, or none at all, means Jpeg.
    const std::string ext = lower(path.substr(dot));
    if (ext == ".png")
        return ImageFormat::Png;
    if (ext == ".bmp")
        return ImageFormat::Bmp;
    return ImageFormat::Jpeg;
}

// Example: "/d/Snap-3.jpg" gives "/d/Snap-3R.jpg" and "/d/shot" gives "/d/shotR". A path ending in
// '/' has no name and yields an empty string.
std::string RearSnapshotPath(const std::string &frontPath)
{
    size_t nameStart, dot;
    splitName(frontPath, &nameStart, &dot);
    if (nameStart >= frontPath.size())
        return {};
    if (dot == std::string::npos)
        return frontPath + "R";
    return frontPath.substr(0, dot) + "R" + frontPath.substr(dot);
}

Tags TagsFor(const std::string &clipPath, int second, const telemetry::CGpsTelemetry *telemetry)
{
    Tags tags;
    // The log's k-th RMC sentence is second k of the clip; the first one with
    // a whole time and date fixes the clock.
    size_t nameStart, dot;
    splitName(clipPath, &nameStart, &dot);
    const std::string base = dot == std::string::npos ? clipPath : clipPath.substr(0, dot);
    int k = 0;
    auto takeLine = [&](const std::string &line) {
        // Accepts any talker ID by checking only characters 3 to 5, as in "$GPRMC" or "$GNRMC".
        if (line.size() < 7 || line[0] != '$' || line.compare(3, 3, "RMC") != 0)
            return;
        std::vector<std::string> f;
        size_t from = 0;
        for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            f.push_back(line.substr(from, comma - from));
        f.push_back(line.substr(from));
        auto digits = [](const std::string &s) {
            return s.size() >= 6 && std::all_of(s.begin(), s.begin() + 6, [](unsigned char c) { return std::isdigit(c); });
        };
        // Field 1 is hhmmss and field 9 is ddmmyy; each needs six leading digits.
        if (f.size() > 9 && digits(f[1]) && digits(f[9])) {
            auto num = [](const std::string &s, int at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
            std::tm t{};
            t.tm_hour = num(f[1], 0);
            t.tm_min = num(f[1], 2);
            // Example: sentence k=2 stamped 12:00:58 with second=5 gives tm_sec 61, which timegm
            // normalises to 12:01:01. The year is taken as 20yy.
            t.tm_sec = num(f[1], 4) + (second - k);
            t.tm_mday = num(f[9], 0);
            t.tm_mon = num(f[9], 2) - 1;
            t.tm_year = 100 + num(f[9], 4);
            const time_t when = ::timegm(&t);
            if (when != static_cast<time_t>(-1) && ::gmtime_r(&when, &tags.time)) {
                tags.hasTime = true;
                tags.utcOffsetMinutes = 0;
            }
        }
        // Counts every RMC sentence, even ones without a usable time, so k stays the clip's
        // second.
        ++k;
    };
    // The log beside the clip, or the telemetry the clip carries (a FIFO or
    // device at the log's name is never read).
    std::string pending;
    // Splits arriving pieces into lines and keeps the unfinished tail in pending. Returning false
    // stops reading once the time is found.
    telemetry::ReadLog(base + ".nmea", [&](std::string_view piece) {
        pending.append(piece);
        size_t from = 0;
        for (size_t nl; !tags.hasTime && (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1)
            takeLine(pending.substr(from, nl - from));
        pending.erase(0, from);
        if (pending.size() > 4096)
            pending.clear(); // no log line is this long
        return !tags.hasTime;
    });
    // A final line with no newline is still examined.
    if (!tags.hasTime && !pending.empty())
        takeLine(pending);
    if (!tags.hasTime) {
        // Without a GPS clock the clip file's time is the best there is.
        struct stat st;
        // tm_gmtoff gives the local offset; for example, 7200 seconds becomes 120 minutes.
        if (::stat(clipPath.c_str(), &st) == 0 && ::localtime_r(&st.st_mtime, &tags.time)) {
            tags.hasTime = true;
            tags.utcOffsetMinutes = static_cast<int>(tags.time.tm_gmtoff / 60);
        }
    }
    // Position is taken only when IsFixValid returns exactly 1, and never for a negative second.
    if (telemetry && second >= 0 && telemetry->IsFixValid(second) == 1) {
        tags.hasFix = true;
        tags.latitude = telemetry->GetLatitude(second);
        tags.longitude = telemetry->GetLongitude(second);
        tags.altitude = telemetry->GetAltitude(second);
        tags.speedKmh = telemetry->GetSpeed(second);
    }
    return tags;
}

std::string EncodeBmp(const Picture &picture)
{
    if (!picture.valid())
        return {};
    // Rows are padded to 4 bytes: a width of 5 gives 15 bytes, stored as 16.
    const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
    const size_t rowSize = (rowBytes + 3) & ~size_t(3);
    const size_t imageSize = rowSize * static_cast<size_t>(picture.height);
    // The file size must fit the header's 32-bit field.
    if (imageSize > 0xFFFFFFFFu - 54)
        return {};
    // 54 bytes is a 14-byte file header plus a 40-byte info header. Compression and resolution
    // stay zero.
    std::string file(54 + imageSize, '\0');
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, static_cast<uint32_t>(54 + imageSize));
    put32(file, 10, 54);
    put32(file, 14, 40);
    put32(file, 18, static_cast<uint32_t>(picture.width));
    // A positive height marks bottom-up rows, which is the picture's order, so rows are copied
    // unflipped.
    put32(file, 22, static_cast<uint32_t>(picture.height));
    put16(file, 26, 1);
    put16(file, 28, 24);
    put32(file, 34, static_cast<uint32_t>(imageSize));
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(&file[54 + y * rowSize], picture.bgr.data() + y * rowBytes, rowBytes);
    return file;
}

bool InsertExif(std::string &jpeg, const Tags &tags)
{
    // Requires the SOI marker.
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
        static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return false;
    int width, height;
    jpegSize(jpeg, &width, &height);
    const std::string block = exifBlock(tags, width, height);
    // The segment length counts its own two bytes and must fit 16 bits.
    if (block.empty() || block.size() + 2 > 0xFFFF)
        return false;
    // Keep a JFIF header first, drop an old EXIF block, put ours after it.
    size_t at = 2, insertAt = 2;
    // Walks only APPn segments and stops at any other marker or at a segment running past the end.
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const size_t len = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
        if (marker < 0xE0 || marker > 0xEF || at + 2 + len > jpeg.size())
            break;
        // Erasing shifts the next segment to at, so the loop continues without advancing. Every
        // existing EXIF block is removed.
        if (marker == 0xE1 && jpeg.compare(at + 4, 6, std::string("Exif\0\0", 6)) == 0) {
            jpeg.erase(at, 2 + len);
            continue;
        }
        // Only a JFIF APP0 directly after SOI moves the insertion point; otherwise the block goes
        // right after SOI.
        if (marker == 0xE0 && at == 2)
            insertAt = at + 2 + len;
        at += 2 + len;
    }
    std::string segment = "\xFF\xE1";
    // Big-endian length; for example, a 1000-byte block gives 1002 = 03 EA.
    segment.push_back(static_cast<char>(((block.size() + 2) >> 8) & 0xFF));
    segment.push_back(static_cast<char>((block.size() + 2) & 0xFF));
    segment += block;
    jpeg.insert(insertAt, segment);
    return true;
}

bool Encode(const Picture &picture, ImageFormat format, const Tags &tags, std::string *out)
{
    // out is empty on any failure, so callers never see partial bytes. Tags are used only for
    // JPEG.
    out->clear();
    if (!picture.valid())
        return false;
    bool ok = false;
    switch (format) {
    case ImageFormat::Bmp:
        *out = EncodeBmp(picture);
        ok = !out->empty();
        break;
    case ImageFormat::Png:
        ok = encodeWithQt(picture, "png", out);
        break;
    case ImageFormat::Jpeg:
        // A JPEG whose EXIF cannot be inserted counts as a failure.
        ok = encodeWithQt(picture, "jpeg", out) && InsertExif(*out, tags);
        break;
    }
    if (!ok)
        out->clear();
    return ok;
}

bool WriteSnapshot(const std::string &path, const Picture &picture, const Tags &tags)
{
    // Needs an absolute path that names a file, not an existing directory, whose folder already
    // exists.
    if (path.empty() || path[0] != '/' || path.back() == '/')
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return false;
    // Keeps the trailing slash: "/a/b.jpg" gives "/a/" and "/x.jpg" gives "/".
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::string bytes;
    return Encode(picture, FormatForPath(path), tags, &bytes) && platform::WriteUserFileAtomic(path, bytes);
}

FileStamp StampOf(const std::string &path)
{
    FileStamp stamp;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &stamp.taken);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        stamp.exists = true;
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.modified = st.st_mtim;
    }
    return stamp;
}

namespace {

bool Before(const timespec &a, const timespec &b)
{
    // Compares seconds first, then nanoseconds.
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The file at the descriptor was written after the stamp: a player that did
// not write (hidden, no clip, failed) leaves an old picture there that must
// not get this second's date and position.
bool WrittenSince(const struct stat &st, const FileStamp &before)
{
    // The same device, inode and exact mtime as stamped means the file was left untouched.
    const bool sameFile = before.exists && st.st_dev == before.device && st.st_ino == before.inode &&
                          st.st_mtim.tv_sec == before.modified.tv_sec &&
                          st.st_mtim.tv_nsec == before.modified.tv_nsec;
    // A different file whose mtime predates the stamp is also rejected.
    return !sameFile && !Before(st.st_mtim, before.taken);
}

} // namespace

bool TagJpegFile(const std::string &path, const Tags &tags, const FileStamp &before)
{
    const int fd = platform::OpenRegularFile(path, O_NOFOLLOW);
    if (fd < 0)
        return false;
    std::string bytes;
    struct stat st;
    // Checks run on the open descriptor, so they refer to the file that is read. Files of 64 MiB
    // or more are skipped. Any failed check leaves bytes empty, so InsertExif returns false.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WrittenSince(st, before) && st.st_size < (64 << 20)) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            // Retries reads interrupted by a signal. A short read at end of file just trims bytes.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
    // The whole file is rewritten with the new EXIF block.
    return InsertExif(bytes, tags) && platform::WriteUserFileAtomic(path, bytes);
}

} // namespace snapshot
