// Text <-> number conversions shared by the telemetry columns and map files.
// All of them are locale-independent: the viewer may run under a locale with
// a decimal comma, but the columns and files always use a decimal point.
#pragma once

#include <string>
#include <string_view>

namespace telemetry {

// Optional leading blanks, optional sign, leading decimal digits; 0 when
// there are none. Saturates at the int range instead of overflowing.
int Atoi(std::string_view text);

// Optional leading blanks, optional sign, digits with an optional fraction and
// exponent; 0 when there is no number or it is out of the double range.
// No "inf", "nan" or hexadecimal forms.
double Atof(std::string_view text);

// printf "%0.6lf" / "%lf" in the C locale, e.g. 18.000000, -35.241667.
std::string FormatFixed6(double value);

// printf "%d".
std::string FormatInt(int value);

// Drops the fraction toward zero without the undefined behaviour of an int cast
// on out-of-range values; never returns -0.0, so it prints like "(double)(int)v".
double TruncWhole(double value);

} // namespace telemetry
