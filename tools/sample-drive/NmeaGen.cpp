/*
 * Models a made-up drive and writes it out as NMEA text. A one-minute table of speeds and a list
 * of turns give speed, heading, slope and yaw as pure functions of drive time. DriveWalker
 * integrates position from these on a 0.2 s grid and turns its state into a DriveSample, adding
 * repeatable vibration and the requested brake and impact samples. MakeNmeaSeconds moves one
 * walker forward through a log's seconds: RMC and GGA at each whole second, then five $GSENSOR
 * lines at 0.2 s steps. A walker only ever moves forward, so its times must be asked for in rising
 * order.
 */
#include "sample-drive/NmeaGen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace trivex::nmeagen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadius = 6371000.0;
constexpr double kGravity = 9.80665;
constexpr double kCycle = 60.0;
// Five steps make one second, so drive second S begins at sample 5 * S; AddEvents and the G-sensor
// loop rely on this.
constexpr double kStep = 0.2; // G-sensor interval; the drive is integrated on this grid

// Speed over one cycle, piecewise linear between these points (s, km/h).
struct SpeedPoint
{
    double t, kmh;
};
// Times must rise strictly from 0 to kCycle. The lookups stop at the first later point and divide
// by the gap to the point before it, so a repeated time would divide by zero.
constexpr SpeedPoint kSpeed[] = {
    {0, 0},   {2, 0},   // waiting at a stop
    {8, 54},  {20, 54}, // away and cruising (right turn 14..20)
    {26, 90}, {34, 90}, // faster (gentle left 27..33)
    {37, 18},           // hard braking: about 0.68 g
    {42, 18},           // slow left turn 38..42
    {50, 60}, {53, 60}, // away again
    {58, 0},  {60, 0},  // ordinary stop
};

// Turns over one cycle: constant yaw rate between from and to.
struct Turn
{
    double from, to, degrees;
};
// Turns must not overlap, because CycleYaw takes the first match while CycleHeading adds them all
// up. Together they turn 90 - 35 - 90 = -35 degrees per cycle, so the course drifts from one cycle
// to the next.
constexpr Turn kTurns[] = {{14, 20, 90}, {27, 33, -35}, {38, 42, -90}};

double CycleSpeed(double c)
{
    // Interpolates linearly inside the segment that holds c: for c = 5, the segment 2..8 s gives 0
    // + 54 * 3 / 6 = 27 km/h.
    for (size_t i = 1; i < std::size(kSpeed); ++i) {
        if (c < kSpeed[i].t) {
            const SpeedPoint &a = kSpeed[i - 1], &b = kSpeed[i];
            return a.kmh + (b.kmh - a.kmh) * (c - a.t) / (b.t - a.t);
        }
    }
    return kSpeed[std::size(kSpeed) - 1].kmh;
}

// Slope of the speed segment that starts at or before c, in km/h per second.
double CycleSlope(double c)
{
    // Uses the same segment search as CycleSpeed. For c = 35, the braking segment 34..37 gives (18
    // - 90) / 3 = -24 km/h per second, which Sample turns into about -680 thousandths of g.
    for (size_t i = 1; i < std::size(kSpeed); ++i) {
        if (c < kSpeed[i].t) {
            const SpeedPoint &a = kSpeed[i - 1], &b = kSpeed[i];
            return (b.kmh - a.kmh) / (b.t - a.t);
        }
    }
    return 0;
}

// Yaw rate in degrees per second.
double CycleYaw(double c)
{
    // Spreads a turn's angle evenly over its interval, so the right turn 14..20 gives 90 / 6 = 15
    // degrees per second.
    for (const Turn &turn : kTurns) {
        if (c >= turn.from && c < turn.to) {
            return turn.degrees / (turn.to - turn.from);
        }
    }
    return 0;
}

// Course turned from the start of the cycle up to c.
double CycleHeading(double c)
{
    double heading = 0;
    // Finished turns count in full and the running turn in proportion: at c = 17 the heading is 90
    // * 3 / 6 = 45, and at kCycle it is -35.
    for (const Turn &turn : kTurns) {
        if (c >= turn.to) {
            heading += turn.degrees;
        } else if (c > turn.from) {
            heading += turn.degrees * (c - turn.from) / (turn.to - turn.from);
        }
    }
    return heading;
}

double CycleOf(double t)
{
    return std::fmod(t, kCycle);
}

double Speed(double t)
{
    return CycleSpeed(CycleOf(t));
}

double Course(double t)
{
    // Each completed cycle adds its -35 to the 45 degree start, so t = 70 gives 45 - 35 + 0 = 10.
    // The sum is folded into [0, 360), and a negative remainder is lifted by 360.
    double perCycle = CycleHeading(kCycle);
    double course = 45.0 + std::floor(t / kCycle) * perCycle + CycleHeading(CycleOf(t));
    course = std::fmod(course, 360.0);
    return course < 0 ? course + 360.0 : course;
}

uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Road vibration: a fixed function of the sample, so a sample reads the same
// in whichever log it lands.
int Noise(int64_t sample, int axis, int amplitude)
{
    if (amplitude <= 0) {
        return 0;
    }
    // The key sample * 4 + axis keeps the three axes of one sample apart. The remainder maps the
    // hash onto -amplitude..+amplitude, for example -25..25.
    uint64_t h = Mix(static_cast<uint64_t>(sample) * 4 + static_cast<uint64_t>(axis));
    return static_cast<int>(h % static_cast<uint64_t>(2 * amplitude + 1)) - amplitude;
}

// Walks the drive from its start on the kStep grid.
class DriveWalker
{
public:
    explicit DriveWalker(const NmeaOptions &o)
        : lat_(o.originLatitude), lon_(o.originLongitude), brakeAt_(o.brakeAt), impactAt_(o.impactAt)
    {
    }

    void AdvanceTo(double t)
    {
        // Whole steps counted, so that a one-hour walk does not drift off the grid.
        while ((steps_ + 1) * kStep <= t + 1e-9) {
            Move(kStep);
            ++steps_;
            t_ = steps_ * kStep;
        }
        // A target that lies between grid points gets one partial step, which leaves t_ ahead of
        // steps_ * kStep.
        if (t > t_ + 1e-9) {
            Move(t - t_);
        }
    }

    DriveSample Sample() const
    {
        // Speed and course come straight from the cycle functions at t_; only position is
        // integrated. Acceleration is the forward slope plus the centripetal v * yaw, in
        // thousandths of g, plus noise. At c = 16 and 54 km/h that is 15 m/s * 0.262 rad/s, about
        // 400 sideways.
        DriveSample s;
        s.latitude = lat_;
        s.longitude = lon_;
        s.speedKmh = Speed(t_);
        s.course = Course(t_);
        s.altitude = 410.0 + 12.0 * std::sin(distance_ / 700.0);
        double c = CycleOf(t_);
        double v = s.speedKmh / 3.6;
        double along = CycleSlope(c) / 3.6;
        double across = v * CycleYaw(c) * kPi / 180.0;
        // Rounding finds the grid sample even when t_ carries floating error, so noise and events
        // land on the same sample in every log.
        int64_t sample = std::llround(t_ / kStep);
        int amplitude = v > 0.1 ? 25 : 4;
        s.accelX = static_cast<int>(std::lround(along / kGravity * 1000)) + Noise(sample, 0, amplitude);
        s.accelY = static_cast<int>(std::lround(across / kGravity * 1000)) + Noise(sample, 1, amplitude);
        s.accelZ = 1000 + Noise(sample, 2, amplitude);
        AddEvents(sample, amplitude, s);
        return s;
    }

private:
    // Brakes replace the forward and sideways values for samples 5S - 1 to 5S + 5: -400 at both
    // ends and -850 in between. Impacts run afterwards and add to whatever is there, so an impact
    // inside a braking stacks on top of it. For brakeAt 12 the braking covers samples 59 to 65,
    // that is 11.8 s to 13.0 s.
    void AddEvents(int64_t sample, int amplitude, DriveSample &s) const
    {
        for (int second : brakeAt_) {
            const int64_t first = int64_t(second) * 5;
            if (sample >= first - 1 && sample <= first + 5) {
                const bool edge = sample == first - 1 || sample == first + 5;
                s.accelX = (edge ? -400 : -850) + Noise(sample, 0, amplitude);
                s.accelY = Noise(sample, 1, amplitude);
            }
        }
        for (int second : impactAt_) {
            const int64_t first = int64_t(second) * 5;
            if (sample == first) {
                s.accelX -= 2600;
                s.accelY += 900;
                s.accelZ += 600;
            } else if (sample == first + 1) {
                s.accelX += 700;
            }
        }
    }

    void Move(double dt)
    {
        double mid = t_ + dt / 2;
        double distance = Speed(mid) / 3.6 * dt;
        double course = Course(mid) * kPi / 180.0;
        lat_ += distance * std::cos(course) / kEarthRadius * 180.0 / kPi;
        // East-west metres per degree shrink with the cosine of latitude; the latitude used here
        // is the one just updated.
        lon_ += distance * std::sin(course) / (kEarthRadius * std::cos(lat_ * kPi / 180.0)) * 180.0 / kPi;
        distance_ += distance;
        t_ += dt;
    }

    double t_ = 0;
    int64_t steps_ = 0;
    double lat_, lon_;
    double distance_ = 0;
    std::vector<int> brakeAt_, impactAt_;
};

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts days from 1970-01-01, using years that begin in March so that the leap day falls at a
    // year's end. For example, 2019-03-15 gives 17970; CivilFromDays reverses this.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int &y, int &m, int &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(era * 400 + yoe + (m <= 2));
}

std::string Angle(double value, int degreeDigits)
{
    // Formats |value| as degrees followed by minutes with four decimals; the sign is left to the
    // N/S or E/W letter. 47.3769 with two degree digits gives 4722.6140, and 8.5417 with three
    // gives 00832.5020.
    double a = std::fabs(value);
    int degrees = static_cast<int>(a);
    double minutes = (a - degrees) * 60.0;
    // Keep 59.99995 from printing as 60.0000.
    if (minutes >= 59.99995) {
        minutes = 0;
        ++degrees;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d%07.4f", degreeDigits, degrees, minutes);
    return buf;
}

void AppendSentence(std::string &out, const std::string &body)
{
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", NmeaChecksum(body));
    out += body;
    out += tail;
}

} // namespace

uint8_t NmeaChecksum(const std::string &body)
{
    uint8_t sum = 0;
    // A leading '$' is skipped and summing stops at the first '*', so the body gives the same
    // value with or without either. An empty body gives 0.
    for (size_t i = (!body.empty() && body[0] == '$') ? 1 : 0; i < body.size() && body[i] != '*'; ++i) {
        sum ^= static_cast<uint8_t>(body[i]);
    }
    return sum;
}

DriveSample SampleDrive(const NmeaOptions &options, double t)
{
    // Each call walks a fresh walker from drive second 0 up to t, so its cost grows with t; a
    // negative time reads as 0.
    DriveWalker walker(options);
    walker.AdvanceTo(t < 0 ? 0 : t);
    return walker.Sample();
}

std::vector<std::string> MakeNmeaSeconds(const NmeaOptions &o)
{
    // There is one entry per clip second. Seconds before skipLeading stay empty strings instead of
    // being dropped, so an entry's index is its clip second.
    std::vector<std::string> seconds(static_cast<size_t>(std::max(0, o.seconds)));
    if (o.seconds <= 0) {
        return seconds;
    }
    const int64_t startEpoch =
        DaysFromCivil(o.year, static_cast<unsigned>(o.month), static_cast<unsigned>(o.day)) * 86400 +
        o.hour * 3600 + o.minute * 60 + o.second;
    // The walker starts at drive second 0 and integrates up to driveOffset, so a later clip's log
    // continues the positions of the earlier ones.
    DriveWalker walker(o);
    char buf[160];
    for (int s = std::max(0, o.skipLeading); s < o.seconds; ++s) {
        std::string &out = seconds[static_cast<size_t>(s)];
        const int driveSecond = o.driveOffset + s;
        walker.AdvanceTo(driveSecond);
        if (o.gps) {
            const DriveSample d = walker.Sample();
            const int64_t epoch = startEpoch + driveSecond;
            int64_t days = epoch >= 0 ? epoch / 86400 : (epoch - 86399) / 86400;
            int64_t secOfDay = epoch - days * 86400;
            int y, m, dd;
            CivilFromDays(days, y, m, dd);
            char timeText[16], dateText[16];
            std::snprintf(timeText, sizeof timeText, "%02d%02d%02d.00", static_cast<int>(secOfDay / 3600),
                          static_cast<int>(secOfDay / 60 % 60), static_cast<int>(secOfDay % 60));
            std::snprintf(dateText, sizeof dateText, "%02d%02d%02d", dd, m, ((y % 100) + 100) % 100);
            // The lost-fix window is counted in drive seconds, so one range can span several
            // clips.
            const bool lost =
                o.lostFixFrom >= 0 && driveSecond >= o.lostFixFrom && driveSecond <= o.lostFixTo;
            const std::string &t = o.talker;
            if (lost) {
                std::snprintf(buf, sizeof buf, "$%sRMC,%s,V,,,,,,,%s,,,N", t.c_str(), timeText, dateText);
                AppendSentence(out, buf);
                std::snprintf(buf, sizeof buf, "$%sGGA,%s,,,,,0,00,99.9,,M,,M,,", t.c_str(), timeText);
                AppendSentence(out, buf);
            } else {
                const std::string lat = Angle(d.latitude, 2), lon = Angle(d.longitude, 3);
                const char ns = d.latitude < 0 ? 'S' : 'N', ew = d.longitude < 0 ? 'W' : 'E';
                std::snprintf(buf, sizeof buf, "$%sRMC,%s,A,%s,%c,%s,%c,%.3f,%.2f,%s,,,A", t.c_str(),
                              timeText, lat.c_str(), ns, lon.c_str(), ew, d.speedKmh / 1.852, d.course,
                              dateText);
                AppendSentence(out, buf);
                std::snprintf(buf, sizeof buf, "$%sGGA,%s,%s,%c,%s,%c,1,08,0.9,%.1f,M,36.7,M,,", t.c_str(),
                              timeText, lat.c_str(), ns, lon.c_str(), ew, d.altitude);
                AppendSentence(out, buf);
            }
        }
        if (o.gsensor) {
            // The five samples fall at 0.0, 0.2, ..., 0.8 s into the second, each on the kStep
            // grid. Unlike RMC and GGA they carry no talker, and they are written even when gps is
            // off.
            for (int k = 0; k < 5; ++k) {
                walker.AdvanceTo(driveSecond + k * kStep);
                const DriveSample g = walker.Sample();
                std::snprintf(buf, sizeof buf, "$GSENSOR,%d,%d,%d", g.accelX, g.accelY, g.accelZ);
                AppendSentence(out, buf);
            }
        }
    }
    return seconds;
}

std::string MakeNmeaLog(const NmeaOptions &o)
{
    std::string out;
    for (const std::string &second : MakeNmeaSeconds(o)) {
        out += second;
    }
    return out;
}

bool WriteNmeaLog(const std::string &path, const NmeaOptions &options, std::string *error)
{
    const std::string text = MakeNmeaLog(options);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        file.close();
    }
    // The check comes after close, so an error while flushing also counts as a failure.
    if (!file) {
        if (error) {
            *error = "cannot write " + path;
        }
        return false;
    }
    return true;
}

} // namespace trivex::nmeagen
