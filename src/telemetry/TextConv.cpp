/*
 * Parses and prints numbers with fixed decimal-point rules, without going through the C locale.
 * Atoi and Atof share the blank and sign skipping. Atof takes an exact fast path for plain
 * decimals and hands everything else to from_chars. The printers use to_chars, so the process
 * locale never changes the output.
 */
#include "telemetry/TextConv.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace telemetry {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Moves i past leading blanks and an optional sign; true for a minus.
bool SkipBlanksAndSign(std::string_view text, size_t &i)
{
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return text[i++] == '-';
    return false;
}

} // namespace

int Atoi(std::string_view text)
{
    size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at INT_MAX + 1 rather than INT_MAX lets "-2147483648" negate to exactly INT_MIN,
        // while any longer digit string clamps without overflowing long long.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1; // keep saturating, never overflow
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double Atof(std::string_view text)
{
    size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
    const size_t start = i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0.0;
    const bool hasExponent = i < text.size() && (text[i] == 'e' || text[i] == 'E');
    // At most 19 digits fit in uint64. Example: "35.241667" gives mantissa 35241667 with fraction
    // 6, divided by 1e6.
    if (!hasExponent && digits <= 19) {
        // Exact mantissa and power of ten: one division rounds correctly, so
        // this equals the full conversion, only faster (the log's usual case).
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                            1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
        std::uint64_t mantissa = 0;
        int fraction = 0;
        bool inFraction = false;
        for (size_t j = start; j < i; ++j) {
            if (text[j] == '.') {
                inFraction = true;
                continue;
            }
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[j] - '0');
            fraction += inFraction ? 1 : 0;
        }
        // Above 2^53 the mantissa would not convert to double exactly, so such numbers fall
        // through to from_chars.
        if (mantissa <= (std::uint64_t(1) << 53)) {
            const double value = static_cast<double>(mantissa) / kPow10[fraction];
            return negative ? -value : value;
        }
    }
    // The exponent is taken only when digits follow it, so "1.5e" and "2E+" read as 1.5 and 2.
    if (hasExponent) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j]))
                ++j;
            i = j;
        }
    }
    double value = 0.0;
    // The range starts after the sign, which is applied afterwards. Out-of-range input returns an
    // error code from from_chars and so reads as 0.
    const auto res = std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::general);
    if (res.ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

std::string FormatFixed6(double value)
{
    // 309 integer digits at most for a finite double, plus sign, point and decimals.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (res.ec != std::errc())
        return "0.000000";
    return std::string(buf, res.ptr);
}

std::string FormatInt(int value)
{
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

double TruncWhole(double value)
{
    // Adding +0.0 turns trunc's -0.0, for example from -0.4, into +0.0.
    return std::trunc(value) + 0.0;
}

} // namespace telemetry
