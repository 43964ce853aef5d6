/*
 * Turns a web engine's version text into its major number. It takes the text before the first dot,
 * parses it the way atoi does, and uses the probe to choose which of two texts to read.
 */
#include "ui/BrowserVersion.h"

#include <climits>

namespace trivex {

std::string_view majorVersionText(std::string_view version)
{
    const auto dot = version.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return version.substr(0, dot);
}

int majorVersionOf(std::string_view version)
{
    const std::string_view head = majorVersionText(version);
    // atoi: optional blanks and sign, then the leading digits; 0 when none.
    size_t i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t'))
        ++i;
    bool negative = false;
    // For example, " -12.3" gives the head " -12", and that parses to -12.
    if (i < head.size() && (head[i] == '+' || head[i] == '-'))
        negative = head[i++] == '-';
    long long value = 0;
    for (; i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i) {
        value = value * 10 + (head[i] - '0');
        // The check runs on every digit, so value never goes past INT_MAX by more than one digit's
        // worth; "99999999999.1" gives 0.
        if (value > INT_MAX)
            return 0; // an absurd version is as good as none
    }
    return static_cast<int>(negative ? -value : value);
}

int probeMajorVersion(std::string_view primary, std::string_view fallback)
{
    // With primary ".5" the result is 0 even if fallback is "9.1". With primary "" and fallback
    // "9.0.1" the result is 9.
    if (primary.find('.') != std::string_view::npos)
        return majorVersionOf(primary);
    if (fallback.find('.') != std::string_view::npos)
        return majorVersionOf(fallback);
    return 0;
}

} // namespace trivex
