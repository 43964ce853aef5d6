/*
 * Decodes a GPMF payload, a tree of big-endian items each with a key, type, structure size and
 * count, into GPS and accelerometer readings, then places them in clip time. ParseGpmfPayload runs
 * a Walker over the tree. Inside each STRM container it keeps a StreamState filled by SCAL, TYPE
 * and ORIN items, which later GPS5, GPS9 and ACCL items of the same stream use to read and scale
 * their structures. Damage is noted in GpmfPayload::problems instead of ending the whole payload.
 * AppendGpmfSamples then spreads one payload's readings over the clip span the caller gives it and
 * decides for each GPS sample whether it counts as a fix.
 */
#include "telemetry/embedded/Gpmf.h"

#include "telemetry/embedded/ClipFile.h"
#include "telemetry/embedded/EmbeddedTelemetry.h"
#include "telemetry/embedded/UtcTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace telemetry::embedded {

namespace {

// Byte width of each type letter; 0 for an unknown letter, which callers treat as a structure they
// cannot read.
int ElementSize(char type)
{
    switch (type) {
    case 'b': case 'B': case 'c': return 1;
    case 's': case 'S': return 2;
    case 'l': case 'L': case 'f': case 'F': case 'q': return 4;
    case 'd': case 'j': case 'J': case 'Q': return 8;
    default: return 0;
    }
}

// Big-endian reads: 'q' is 16.16 fixed point, so 0x00018000 gives 1.5, and 'Q' is 32.32. 'f' and
// 'd' are IEEE bits. 'L' and 'F' are unsigned. An unknown letter reads as 0.
double ReadElement(const unsigned char *p, char type)
{
    switch (type) {
    case 'b': return static_cast<std::int8_t>(p[0]);
    case 'B': case 'c': return p[0];
    case 's': return static_cast<std::int16_t>(Be16(p));
    case 'S': return Be16(p);
    case 'l': return static_cast<std::int32_t>(Be32(p));
    case 'L': case 'F': return Be32(p);
    case 'q': return static_cast<std::int32_t>(Be32(p)) / 65536.0;
    case 'f': {
        const std::uint32_t bits = Be32(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    case 'd': case 'j': case 'J': case 'Q': {
        const std::uint64_t bits = static_cast<std::uint64_t>(Be32(p)) << 32 | Be32(p + 4);
        if (type == 'd') {
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        if (type == 'Q')
            return static_cast<double>(static_cast<std::int64_t>(bits)) / 4294967296.0;
        return type == 'j' ? static_cast<double>(static_cast<std::int64_t>(bits)) : static_cast<double>(bits);
    }
    default: return 0.0;
    }
}

// Type 0 marks a container whose data is further items; structSize is one byte and repeat a
// big-endian 16-bit count.
struct Item
{
    std::uint32_t key = 0;
    char type = 0;
    int structSize = 0;
    int repeat = 0;
    std::string_view data; // structSize * repeat bytes
};

// State of one STRM: what SCAL, TYPE and ORIN said so far.
struct StreamState
{
    std::vector<double> scale;
    std::string types;
    std::string orientation;
};

// A decoded number as an int; a value no camera writes (NaN, beyond int) is -1.
int WholeNumber(double v)
{
    return v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<int>(v) : -1;
}

std::string KeyText(std::uint32_t key)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(key >> (24 - 8 * i));
        s[i] = c >= 32 && c < 127 ? c : '?';
    }
    return s;
}

// Element types of one structure: the type itself repeated, or TYPE's for '?'.
std::string StructTypes(const Item &item, const StreamState &state)
{
    // '?' uses the stream's TYPE string, which must already have been walked. Otherwise a 12-byte
    // structure of type 'l' gives "lll", and a size that is not a multiple of the element width
    // gives an empty string, which callers reject.
    if (item.type == '?')
        return state.types;
    const int size = ElementSize(item.type);
    if (size == 0 || item.structSize % size != 0)
        return {};
    return std::string(static_cast<std::size_t>(item.structSize / size), item.type);
}

// Values of one structure, each divided by its SCAL entry (one entry for all,
// or one per value). False when the types do not fill the structure exactly.
bool StructValues(const Item &item, int index, const std::string &types, const StreamState &state,
                  std::vector<double> &values)
{
    values.clear();
    const auto *p = reinterpret_cast<const unsigned char *>(item.data.data()) +
                    static_cast<std::size_t>(index) * static_cast<std::size_t>(item.structSize);
    int at = 0;
    for (std::size_t i = 0; i < types.size(); ++i) {
        const int size = ElementSize(types[i]);
        if (size == 0 || at + size > item.structSize)
            return false;
        double v = ReadElement(p + at, types[i]);
        at += size;
        // With one SCAL entry of 10, every value is divided by 10. With entries for only the first
        // three values, the rest stay unscaled, as they do for a zero or non-finite entry.
        const double s = state.scale.empty() ? 1.0 : state.scale.size() == 1 ? state.scale[0]
                                         : i < state.scale.size()         ? state.scale[i]
                                                                          : 1.0;
        if (s != 0.0 && std::isfinite(s))
            v /= s;
        values.push_back(v);
    }
    return at == item.structSize;
}

class Walker
{
public:
    explicit Walker(GpmfPayload &out) : m_out(out) {}

    // False when the items ran out of their container before its end.
    bool Walk(std::string_view data, int depth, StreamState *stream)
    {
        std::size_t at = 0;
        while (at + 8 <= data.size()) {
            const auto *h = reinterpret_cast<const unsigned char *>(data.data() + at);
            Item item;
            item.key = Be32(h);
            item.type = static_cast<char>(h[4]);
            item.structSize = h[5];
            item.repeat = Be16(h + 6);
            const std::size_t length = static_cast<std::size_t>(item.structSize) * item.repeat;
            // Data is padded to a multiple of 4: structSize 6 with repeat 1 gives 6 data bytes,
            // and the walk advances 16 bytes.
            const std::size_t padded = (length + 3) & ~static_cast<std::size_t>(3);
            if (item.key == 0 && length == 0) {
                at += 8; // padding
                continue;
            }
            // The loop condition keeps at + 8 <= size, so this subtraction cannot wrap. An overrun
            // stops only this level, and items already read stay in the output.
            if (padded > data.size() - at - 8) {
                m_out.problems.push_back("GPMF item " + KeyText(item.key) + " runs past its container");
                return false;
            }
            item.data = data.substr(at + 8, length);
            ++m_items;
            // A STRM starts a fresh StreamState, so one stream's SCAL, TYPE and ORIN never apply
            // to another; any other container passes the current stream on. Nesting that would
            // reach kMaxGpmfDepth is recorded and skipped, and the walk goes on with the next
            // item.
            if (item.type == 0) {
                if (depth + 1 >= kMaxGpmfDepth) {
                    m_out.problems.push_back("GPMF nesting too deep at " + KeyText(item.key));
                } else {
                    StreamState inner;
                    Walk(item.data, depth + 1, item.key == FourCC("STRM") ? &inner : stream);
                }
            } else if (stream) {
                Value(item, *stream);
            }
            at += 8 + padded;
        }
        return true;
    }

    int Items() const { return m_items; }

private:
    // Scale, type and orientation only change the state for data items that come after them in the
    // same STRM.
    void Value(const Item &item, StreamState &state)
    {
        const std::uint32_t key = item.key;
        if (key == FourCC("SCAL")) {
            state.scale.clear();
            const int size = ElementSize(item.type);
            // SCAL is read only when each structure is a single element; otherwise the scale stays
            // cleared and the values go unscaled.
            if (size == 0 || item.structSize != size)
                return;
            for (int i = 0; i < item.repeat; ++i)
                state.scale.push_back(ReadElement(
                    reinterpret_cast<const unsigned char *>(item.data.data()) + static_cast<std::size_t>(i) * size,
                    item.type));
        } else if (key == FourCC("TYPE")) {
            state.types.assign(item.data.data(), item.data.size());
            // Trailing NUL padding is dropped so that the string's length is the number of values
            // per structure.
            while (!state.types.empty() && state.types.back() == '\0')
                state.types.pop_back();
        } else if (key == FourCC("ORIN")) {
            state.orientation.assign(item.data.data(), std::min<std::size_t>(item.data.size(), 3));
        } else if (key == FourCC("GPSF")) {
            if (ElementSize(item.type) > 0 && item.structSize == ElementSize(item.type) && item.repeat >= 1)
                m_out.gpsFix = WholeNumber(
                    ReadElement(reinterpret_cast<const unsigned char *>(item.data.data()), item.type));
        } else if (key == FourCC("GPSU")) {
            m_out.gpsuGiven = true;
            // gpsuGiven stays true even when the text is unreadable; AppendGpmfSamples then
            // refuses the fix.
            m_out.gpsuMillis = GpmfUtcMillis(item.data.substr(0, std::min<std::size_t>(item.data.size(), 16)));
            if (m_out.gpsuMillis < 0)
                m_out.problems.push_back("GPSU is no real time");
        } else if (key == FourCC("GPS5") || key == FourCC("GPS9")) {
            Gps(item, state, key == FourCC("GPS9"));
        } else if (key == FourCC("ACCL")) {
            Accel(item, state);
        }
    }

    void Gps(const Item &item, const StreamState &state, bool nine)
    {
        const std::string types = StructTypes(item, state);
        const std::size_t need = nine ? 9 : 5;
        // A sample that does not match its structure ends the rest of this item; samples already
        // pushed stay.
        if (types.size() < need) {
            m_out.problems.push_back(nine ? "GPS9 without its structure" : "GPS5 without its structure");
            return;
        }
        std::vector<double> v;
        for (int i = 0; i < item.repeat; ++i) {
            if (!StructValues(item, i, types, state, v) || v.size() < need) {
                m_out.problems.push_back("GPS sample does not match its structure");
                return;
            }
            GpmfGps g;
            g.latitude = v[0];
            g.longitude = v[1];
            g.altitude = v[2];
            g.speed2d = v[3];
            if (nine) {
                // Days since 2000-01-01 and seconds of that day.
                const double days = v[5], seconds = v[6];
                // Example: days 1 and seconds 30.5 give the base plus 86,400,000 plus 30,500 ms.
                // GPS5 sets neither this time nor fix, so both keep GpmfGps's defaults.
                if (days >= 0 && days < 40000 && seconds >= 0 && seconds < 86400)
                    g.utcMillis = UtcMillis(2000, 1, 1, 0, 0, 0) + static_cast<std::int64_t>(days) * 86400000 +
                                  static_cast<std::int64_t>(std::llround(seconds * 1000));
                g.fix = WholeNumber(v[8]);
            }
            m_out.gps.push_back(g);
        }
    }

    void Accel(const Item &item, const StreamState &state)
    {
        const std::string types = StructTypes(item, state);
        if (types.size() != 3) {
            m_out.problems.push_back("ACCL sample is not three values");
            return;
        }
        // Which axis each value is; lower case: pointing the other way.
        const std::string order = state.orientation.size() == 3 ? state.orientation : "ZXY";
        int axis[3];
        double sign[3];
        for (int i = 0; i < 3; ++i) {
            const char c = order[i];
            axis[i] = c == 'X' || c == 'x' ? 0 : c == 'Y' || c == 'y' ? 1 : c == 'Z' || c == 'z' ? 2 : -1;
            sign[i] = c >= 'a' ? -1.0 : 1.0;
            if (axis[i] < 0) {
                m_out.problems.push_back("ORIN names no axis order");
                return;
            }
        }
        std::vector<double> v;
        for (int i = 0; i < item.repeat; ++i) {
            if (!StructValues(item, i, types, state, v)) {
                m_out.problems.push_back("ACCL sample does not match its structure");
                return;
            }
            std::array<double, 3> g{};
            for (int k = 0; k < 3; ++k)
                g[axis[k]] = sign[k] * v[k] / kStandardGravity * 1000.0;
            m_out.accel.push_back(g);
        }
    }

    GpmfPayload &m_out;
    int m_items = 0;
};

int Digits2(std::string_view t, std::size_t at)
{
    if (at + 2 > t.size() || t[at] < '0' || t[at] > '9' || t[at + 1] < '0' || t[at + 1] > '9')
        return -1;
    return (t[at] - '0') * 10 + (t[at + 1] - '0');
}

} // namespace

// Reads six two-digit fields (year within the century, then month, day, hour, minute, second) and
// up to three fraction digits after a '.' at index 12, so ".25" adds 200 + 50 = 250 ms. A missing
// or non-digit field gives -1.
std::int64_t GpmfUtcMillis(std::string_view t)
{
    int f[6];
    for (int i = 0; i < 6; ++i)
        if ((f[i] = Digits2(t, static_cast<std::size_t>(2 * i))) < 0)
            return -1;
    int millis = 0;
    if (t.size() > 12 && t[12] == '.') {
        int scale = 100;
        for (std::size_t i = 13; i < t.size() && i < 16 && t[i] >= '0' && t[i] <= '9'; ++i, scale /= 10)
            millis += (t[i] - '0') * scale;
    }
    return UtcMillis(2000 + f[0], f[1], f[2], f[3], f[4], f[5], millis);
}

bool ParseGpmfPayload(std::string_view payload, GpmfPayload &out)
{
    Walker walker(out);
    // Walk's false result is dropped because the walk has already logged the problem. Any item
    // read before the damage still counts, so a partly damaged payload returns true.
    walker.Walk(payload, 0, nullptr);
    return walker.Items() > 0;
}

void AppendGpmfSamples(const GpmfPayload &p, double at, double duration, EmbeddedTelemetry &out)
{
    const std::size_t n = p.gps.size();
    for (std::size_t i = 0; i < n; ++i) {
        const GpmfGps &g = p.gps[i];
        GpsSample s;
        // Samples are spread evenly from at up to, but not including, at + duration: with 18
        // samples over 1 second, sample 9 lands at at + 0.5.
        const double offset = duration * static_cast<double>(i) / static_cast<double>(n);
        s.clipSeconds = at + offset;
        // A per-sample fix from GPS9 wins over the stream's GPSF. Without a per-sample time, GPSU
        // plus the sample's offset is used.
        const int fix = g.fix >= 0 ? g.fix : p.gpsFix;
        std::int64_t utc = g.utcMillis;
        if (utc < 0 && p.gpsuMillis >= 0)
            utc = p.gpsuMillis + static_cast<std::int64_t>(std::llround(offset * 1000));
        s.utcMillis = utc;
        // No fix stream means the camera did not say otherwise.
        const bool fixOk = fix < 0 || fix >= 2;
        const bool dateOk = !(p.gpsuGiven && p.gpsuMillis < 0);
        // A fix needs a fix value of 2 or more (or none reported), a parsed GPSU if one was given,
        // coordinates in range and not exactly 0,0, and a finite speed.
        s.fix = fixOk && dateOk && std::fabs(g.latitude) <= 90 && std::fabs(g.longitude) <= 180 &&
                !(g.latitude == 0 && g.longitude == 0) && std::isfinite(g.speed2d);
        if (s.fix) {
            s.latitude = g.latitude;
            s.longitude = g.longitude;
            // Speed goes from metres per second to km/h, so 10 m/s gives 36; a negative speed
            // becomes 0.
            s.speedKmh = std::max(0.0, g.speed2d * 3.6);
            s.hasAltitude = std::isfinite(g.altitude);
            s.altitude = s.hasAltitude ? g.altitude : 0.0;
        } else {
            s.hasAltitude = true; // the format carries it; this sample has none
        }
        out.gps.push_back(s);
    }
    const std::size_t na = p.accel.size();
    // Accelerometer samples are spread over the same span by their own count, whatever the GPS
    // rate.
    for (std::size_t i = 0; i < na; ++i) {
        AccelSample a;
        a.clipSeconds = at + duration * static_cast<double>(i) / static_cast<double>(na);
        a.x = p.accel[i][0];
        a.y = p.accel[i][1];
        a.z = p.accel[i][2];
        out.accel.push_back(a);
    }
}

} // namespace telemetry::embedded
