// The texts and the needle speed that the main window shows for one second of
// a clip, worked out from the clip's telemetry. Plain functions of their
// inputs, called on the user-interface thread by the per-second handler; they
// own nothing and keep no state. Numbers are written in the C locale whatever
// the user's locale is (a decimal comma would change the camera's figures).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace telemetry {
class CGpsTelemetry;
}

namespace trivex {

enum class SpeedUnit { Kph, Mph };

inline constexpr double kKmhToMph = 0.621371192;

struct ReadoutTexts
{
    std::string altitude = " ";  // "%0.1lf M" or a blank
    std::string latitude = " ";  // CoordinateText or a blank
    std::string longitude = " "; // CoordinateText or a blank
    std::string speed = "  0";   // "%3d"
    std::string unit = "km/h";
    std::string gx = " ", gy = " ", gz = " "; // "%0.3f" in g, or blanks
    int needleSpeed = 0;                      // whole speed in the unit; 0 without a fix
};

// The texts of the main window's readout labels: the time text, which both
// time labels show, and the readouts of the playing second.
struct WindowReadouts
{
    std::string time = " 00:00:00 / 00:00:00 ";
    ReadoutTexts telemetry;
};

// " HH:MM:SS / HH:MM:SS " for the current second and the clip length; hours
// wrap at 60 and a negative second reads as 0.
std::string TimeText(int currentSecond, int totalSeconds);

// " HH:MM:SS " for the current second of a clip of unknown length.
std::string ElapsedText(int currentSecond);

// "km/h" or "mph".
const char *UnitText(SpeedUnit unit);

// A coordinate as a person reads it: five decimals (about a metre; three
// are about 100 m) and the hemisphere, "35.67891 N", "139.01700 W".
std::string CoordinateText(double degrees, bool latitude);

// The date and time a clip shows at `second`: the date and time its name
// carries plus the second, else (no time in the name) the file's last write
// taken as the end of a clip of `totalSeconds`; "2026-12-16 23:04:38", empty
// when neither is known. The name's time is the camera's wall clock; the
// file's time is shown in local time.
std::string RecordedAtText(const std::optional<std::int64_t> &nameTime, std::time_t lastWrite, int totalSeconds,
                           int second);

// The message for a clip that cannot be played: the caption ("Can not play
// video file"), the file's name and the reason the player's library gave.
std::string CannotPlayText(const std::string &caption, const std::string &clipPath, const std::string &reason);

// The readouts of `second` of a clip of `totalSeconds`: a valid fix gives
// position, altitude and speed; the G-sensor entry at the start of the second
// gives the forces unless its X value is 0; the last second blanks everything
// (a `totalSeconds` below 0, an unknown length, has no last second).
ReadoutTexts ReadoutsFor(const telemetry::CGpsTelemetry &telemetry, int second, int totalSeconds,
                         SpeedUnit unit);

// The message for a GPS log that exists but cannot be read: the caption's
// "%s" replaced by the path as plain text (the path may hold '%' itself, and
// the caption file lives where others could write).
std::string SubstitutePath(const std::string &captionText, const std::string &path);

// Fixed-point text of a double in the C locale ("%0.<decimals>f").
std::string FixedText(double value, int decimals);

// Angle of the speedometer needle in degrees, clockwise from straight up:
// speed 0 points left (-90), 90 straight up, 180 right.
inline double NeedleAngleDegrees(int speed)
{
    return speed - 90.0;
}

} // namespace trivex
