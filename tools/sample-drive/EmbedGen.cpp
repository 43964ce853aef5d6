/*
 * Builds telemetry test data in the forms other cameras embed and writes it into finished clip
 * files. MakeGpmfPayload and MakeFreeGpsBlock each turn one clip second into a drive second
 * through driveOffset, sample the simulated drive with nmeagen::SampleDrive, and zero the position
 * in the lost-fix window; the first yields nested GPMF items, the second a fixed 0x100-byte block.
 * EmbedFreeGps reads the whole file, finds the top-level mdat and moov, appends the blocks to
 * mdat, inserts a "gps " table after mvhd and rewrites the file, while EmbedNmeaBox only appends a
 * box. Box and GPMF headers are written big-endian through Be32 and Be16, freeGPS fields
 * little-endian through PutLe32.
 */
#include "sample-drive/EmbedGen.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

namespace trivex::embedgen {

namespace {

// Turns the drive's G-sensor integers, read as thousandths of g, into m/s^2 for ACCL.
constexpr double kGravity = 9.80665;

// Appends v big-endian, as GPMF and box headers need.
void Be32(std::string &out, uint32_t v)
{
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void Be16(std::string &out, uint16_t v)
{
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// Overwrites four bytes in place, least significant first; out must already reach at + 4.
void PutLe32(std::string &out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    }
}

// memcpy takes the float's bit pattern, which is then stored little-endian like any 32-bit field.
void PutLeFloat(std::string &out, size_t at, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    PutLe32(out, at, bits);
}

// One GPMF item: key, type, structure size, repeat, data padded to 4 bytes.
std::string Item(const char *key, char type, int structSize, int repeat, const std::string &data)
{
    // key must point to four characters. The header is 8 bytes: key, type, structure size and a
    // 16-bit repeat. Example: Item("STNM", 'c', 1, 3, "GPS") is 8 + 3 + 1 padding = 12 bytes.
    std::string out(key, 4);
    out += type;
    out += static_cast<char>(structSize);
    Be16(out, static_cast<uint16_t>(repeat));
    out += data;
    // (4 - n % 4) % 4 pads n = 3 by 1 byte and n = 4 by none.
    out.append((4 - data.size() % 4) % 4, '\0');
    return out;
}

std::string Nested(const char *key, const std::string &items)
{
    // A nested item has type 0, structure size 1 and a repeat equal to its children's byte length,
    // which is a multiple of 4 because every Item is padded.
    return Item(key, '\0', 1, static_cast<int>(items.size()), items);
}

bool LostFix(const nmeagen::NmeaOptions &o, int driveSecond)
{
    // A negative lostFixFrom turns the window off; otherwise both ends are inclusive.
    return o.lostFixFrom >= 0 && driveSecond >= o.lostFixFrom && driveSecond <= o.lostFixTo;
}

// UTC fields of drive second `driveSecond`.
std::tm DriveUtc(const nmeagen::NmeaOptions &o, int driveSecond)
{
    std::tm t{};
    t.tm_year = o.year - 1900;
    t.tm_mon = o.month - 1;
    t.tm_mday = o.day;
    t.tm_hour = o.hour;
    t.tm_min = o.minute;
    // tm_sec may pass 59 here: timegm normalises it and gmtime_r splits the result again. Example:
    // second 50 plus drive second 15 gives 65, that is the next minute, second 5.
    t.tm_sec = o.second + driveSecond;
    const time_t epoch = timegm(&t);
    std::tm out{};
    gmtime_r(&epoch, &out);
    return out;
}

bool ReadFile(const std::string &path, std::string &out, std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end sets eofbit, so only failures that did not reach the end are reported; a
    // file that cannot be opened sets failbit without eofbit and returns false.
    if (!in.good() && !in.eof()) {
        if (error) {
            *error = "cannot read " + path;
        }
        return false;
    }
    return true;
}

bool WriteFile(const std::string &path, const std::string &data, std::string *error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    // Checked after close, so errors while flushing count as well.
    if (!out) {
        if (error) {
            *error = "cannot write " + path;
        }
        return false;
    }
    return true;
}

// The caller must ensure that at + 4 is within s.
uint32_t ReadBe32(const std::string &s, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<unsigned char>(s[at + 3]);
}

// header is 8, or 16 when the box uses a 64-bit size.
struct TopBox
{
    size_t offset = 0, header = 8;
    uint64_t size = 0;
    std::string type;
};

// Walks the top-level boxes from offset 0 and stops at the first one that does not fit, so boxes
// after a damaged one are not listed.
std::vector<TopBox> TopLevelBoxes(const std::string &file)
{
    std::vector<TopBox> boxes;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        TopBox b;
        b.offset = at;
        b.size = ReadBe32(file, at);
        b.type = file.substr(at + 4, 4);
        // Size 1 means a 64-bit size in the next eight bytes; without room for it, the size stays
        // 1 and the check below ends the walk. Size 0 means the box runs to the end of the file.
        if (b.size == 1 && at + 16 <= file.size()) {
            b.size = static_cast<uint64_t>(ReadBe32(file, at + 8)) << 32 | ReadBe32(file, at + 12);
            b.header = 16;
        } else if (b.size == 0) {
            b.size = file.size() - at;
        }
        if (b.size < b.header || b.size > file.size() - at) {
            break;
        }
        boxes.push_back(b);
        at += static_cast<size_t>(b.size);
    }
    return boxes;
}

} // namespace

std::string MakeGpmfPayload(const nmeagen::NmeaOptions &o, int second)
{
    // Clip second 0 is drive second driveOffset.
    const int driveSecond = o.driveOffset + second;
    std::string gps;
    gps += Item("STNM", 'c', 1, 3, "GPS");
    const bool lost = LostFix(o, driveSecond);
    std::string fix;
    // GPSF is 3 with a fix and 0 in a lost-fix second.
    Be32(fix, lost ? 0 : 3);
    gps += Item("GPSF", 'L', 4, 1, fix);
    const std::tm t = DriveUtc(o, driveSecond);
    char utc[32];
    // yymmddhhmmss.000 is exactly 16 characters, written without a terminator as the 16-byte GPSU
    // value.
    std::snprintf(utc, sizeof utc, "%02d%02d%02d%02d%02d%02d.000", t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    gps += Item("GPSU", 'U', 16, 1, std::string(utc, 16));
    std::string scale;
    // Divisors for the five GPS5 fields, matching the factors the samples are multiplied by below.
    for (uint32_t s : {10000000u, 10000000u, 1000u, 1000u, 100u}) {
        Be32(scale, s);
    }
    gps += Item("SCAL", 'l', 4, 5, scale);
    std::string samples;
    for (int i = 0; i < kGpsRate; ++i) {
        // Sample i lies at driveSecond + i / 18, so the 18 samples spread evenly over the second.
        const nmeagen::DriveSample d = nmeagen::SampleDrive(o, driveSecond + static_cast<double>(i) / kGpsRate);
        // km/h to m/s: 72 km/h gives 20 m/s, stored as 20000 and 2000.
        const double ms = d.speedKmh / 3.6;
        for (double v : {d.latitude * 1e7, d.longitude * 1e7, d.altitude * 1000, ms * 1000, ms * 100}) {
            // Rounded to a signed 32-bit value and stored by its bit pattern, so southern and
            // western coordinates stay negative; every field is 0 when the fix is lost.
            Be32(samples, static_cast<uint32_t>(static_cast<int32_t>(std::llround(lost ? 0.0 : v))));
        }
    }
    gps += Item("GPS5", 'l', 20, kGpsRate, samples);

    std::string accel;
    accel += Item("STNM", 'c', 1, 13, "Accelerometer");
    accel += Item("ORIN", 'c', 1, 3, "ZXY");
    std::string accelScale;
    Be16(accelScale, kAccelScale);
    accel += Item("SCAL", 's', 2, 1, accelScale);
    std::string values;
    // Each fifth of a second holds the log's G-sensor sample of that fifth, so
    // the values averaged back to five a second are the log's own.
    for (int slot = 0; slot < 5; ++slot) {
        // Five slots of 0.2 s, each repeated 200 / 5 = 40 times, give the 200 ACCL samples.
        const nmeagen::DriveSample g = nmeagen::SampleDrive(o, driveSecond + slot * 0.2);
        for (int i = 0; i < kAccelRate / 5; ++i) {
            for (int v : {g.accelZ, g.accelX, g.accelY}) {
                // Z, X, Y order matches ORIN "ZXY". Example: 1000 gives 1 * 9.80665 * 418 =
                // 4099.18, stored as 4099.
                Be16(values, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v / 1000.0 * kGravity * kAccelScale))));
            }
        }
    }
    // Structure size 6 is three 16-bit values per sample.
    accel += Item("ACCL", 's', 6, kAccelRate, values);

    std::string device;
    std::string id;
    Be32(id, 1);
    device += Item("DVID", 'L', 4, 1, id);
    device += Item("DVNM", 'c', 1, 6, "Camera");
    // DVID and DVNM are always present; each stream appears only when its option is set, so both
    // off yields a device with no streams.
    if (o.gps) {
        device += Nested("STRM", gps);
    }
    if (o.gsensor) {
        device += Nested("STRM", accel);
    }
    return Nested("DEVC", device);
}

std::string MakeFreeGpsBlock(const nmeagen::NmeaOptions &o, int second)
{
    // The same clip-to-drive shift as in MakeGpmfPayload.
    const int driveSecond = o.driveOffset + second;
    // 0x100 bytes: readers look for more values past the G-sensor.
    std::string block(0x100, '\0');
    // The first eight bytes are laid out like a box header: big-endian size 0x100, then the type.
    const uint32_t size = static_cast<uint32_t>(block.size());
    block[0] = static_cast<char>(size >> 24);
    block[1] = static_cast<char>(size >> 16);
    block[2] = static_cast<char>(size >> 8);
    block[3] = static_cast<char>(size);
    std::memcpy(&block[4], "freeGPS ", 8);
    const std::tm t = DriveUtc(o, driveSecond);
    // Six little-endian words from 0x30 to 0x44: hour, minute, second, two-digit year, month, day.
    const int fields[6] = {t.tm_hour, t.tm_min, t.tm_sec, t.tm_year % 100, t.tm_mon + 1, t.tm_mday};
    for (int i = 0; i < 6; ++i) {
        PutLe32(block, 0x30 + 4 * static_cast<size_t>(i), static_cast<uint32_t>(fields[i]));
    }
    const nmeagen::DriveSample d = nmeagen::SampleDrive(o, driveSecond);
    // A block reads as lost ('V') in the lost-fix window and whenever GPS is off; position, speed
    // and course then stay zero.
    const bool lost = LostFix(o, driveSecond) || !o.gps;
    block[0x48] = lost ? 'V' : 'A';
    block[0x49] = d.latitude < 0 ? 'S' : 'N';
    block[0x4a] = d.longitude < 0 ? 'W' : 'E';
    // Degrees as degrees * 100 + minutes, without sign: 35.5 becomes 3530.0. The hemisphere
    // letters carry the sign.
    auto ddmm = [](double deg) {
        const double a = std::fabs(deg);
        const double whole = std::floor(a);
        return static_cast<float>(whole * 100 + (a - whole) * 60);
    };
    if (!lost) {
        PutLeFloat(block, 0x4c, ddmm(d.latitude));
        PutLeFloat(block, 0x50, ddmm(d.longitude));
        // km/h to knots: 18.52 km/h gives 10.
        PutLeFloat(block, 0x54, static_cast<float>(d.speedKmh / 1.852));
        PutLeFloat(block, 0x58, static_cast<float>(d.course));
    }
    if (o.gsensor) {
        // Raw G-sensor integers; the cast keeps the bit pattern of negative values.
        PutLe32(block, 0x5c, static_cast<uint32_t>(d.accelX));
        PutLe32(block, 0x60, static_cast<uint32_t>(d.accelY));
        PutLe32(block, 0x64, static_cast<uint32_t>(d.accelZ));
    }
    return block;
}

bool EmbedFreeGps(const std::string &path, const std::vector<std::string> &blocks, std::string *error)
{
    // Puts path in front of every reason given here.
    auto fail = [&](const std::string &why) {
        if (error) {
            *error = path + ": " + why;
        }
        return false;
    };
    std::string file;
    if (!ReadFile(path, file, error)) {
        return false;
    }
    const std::vector<TopBox> boxes = TopLevelBoxes(file);
    const TopBox *mdat = nullptr, *moov = nullptr;
    // Only the first mdat and the first moov are used.
    for (const TopBox &b : boxes) {
        if (b.type == "mdat" && !mdat) {
            mdat = &b;
        } else if (b.type == "moov" && !moov) {
            moov = &b;
        }
    }
    // Blocks are appended at mdat's end, which pushes moov back but leaves every sample in mdat
    // where it was, so the offsets inside moov stay valid; that holds only when moov comes after
    // mdat. A 16-byte moov header is refused because only its 32-bit size is rewritten.
    if (!mdat || !moov || moov->offset < mdat->offset || moov->header != 8) {
        return fail("freeGPS blocks need one mdat before moov (no faststart)");
    }
    // Absolute offset where the first block will start in the rewritten file.
    const size_t mdatEnd = mdat->offset + static_cast<size_t>(mdat->size);
    std::string added;
    std::string table;
    // A zero word, the block count, then each block's absolute offset and size. Example: mdat ends
    // at 5000 and two 0x100 blocks are listed at 5000 and 5256.
    Be32(table, 0);
    Be32(table, static_cast<uint32_t>(blocks.size()));
    for (const std::string &b : blocks) {
        Be32(table, static_cast<uint32_t>(mdatEnd + added.size()));
        Be32(table, static_cast<uint32_t>(b.size()));
        added += b;
    }
    std::string gpsBox;
    Be32(gpsBox, static_cast<uint32_t>(8 + table.size()));
    gpsBox += "gps ";
    gpsBox += table;

    // "gps " goes right after "mvhd": readers look for it among moov's first children.
    size_t mvhdEnd = 0;
    // Scans moov's children; a size below 8 ends the scan, since it could not advance. mvhdEnd
    // stays 0 when no mvhd turns up, and 0 cannot be a real end because moov's children start past
    // offset 8.
    for (size_t at = moov->offset + 8; at + 8 <= moov->offset + moov->size;) {
        const uint32_t size = ReadBe32(file, at);
        if (size < 8) {
            break;
        }
        if (file.compare(at + 4, 4, "mvhd") == 0) {
            mvhdEnd = at + size;
            break;
        }
        at += size;
    }
    if (mvhdEnd == 0) {
        return fail("moov has no mvhd");
    }
    std::string out;
    out.reserve(file.size() + added.size() + gpsBox.size());
    out.append(file, 0, mdat->offset);
    std::string mdatHead = file.substr(mdat->offset, mdat->header);
    // The new mdat size; a 16-byte header gets it as its 64-bit size in bytes 8 to 15, most
    // significant first.
    const uint64_t mdatSize = mdat->size + added.size();
    if (mdat->header == 16) {
        for (int i = 0; i < 8; ++i) {
            mdatHead[8 + static_cast<size_t>(i)] = static_cast<char>(mdatSize >> (56 - 8 * i));
        }
    } else if (mdatSize > 0xffffffffULL) {
        return fail("mdat too large for its 32-bit size");
    } else {
        std::string size;
        Be32(size, static_cast<uint32_t>(mdatSize));
        mdatHead.replace(0, 4, size);
    }
    out += mdatHead;
    out.append(file, mdat->offset + mdat->header, static_cast<size_t>(mdat->size) - mdat->header);
    out += added;
    // Any boxes between mdat and moov are copied unchanged.
    out.append(file, mdatEnd, moov->offset - mdatEnd);
    std::string moovSize;
    // moov grows by the size of the "gps " box; its type and children up to the end of mvhd
    // follow, then the new box, then the rest of moov and everything after it.
    Be32(moovSize, static_cast<uint32_t>(moov->size + gpsBox.size()));
    out += moovSize;
    out.append(file, moov->offset + 4, mvhdEnd - moov->offset - 4);
    out += gpsBox;
    out.append(file, mvhdEnd, std::string::npos);
    // The whole file is rewritten in place; WriteFile truncates it first.
    return WriteFile(path, out, error);
}

// Needs no parsing: the box is appended whatever the file's layout, with size 8 + text length.
bool EmbedNmeaBox(const std::string &path, const std::string &text, std::string *error)
{
    std::string box;
    Be32(box, static_cast<uint32_t>(8 + text.size()));
    box += "free";
    box += text;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(box.data(), static_cast<std::streamsize>(box.size()));
    out.close();
    if (!out) {
        if (error) {
            *error = "cannot append to " + path;
        }
        return false;
    }
    return true;
}

} // namespace trivex::embedgen
