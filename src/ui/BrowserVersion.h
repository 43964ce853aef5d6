// Major version of the embedded web engine, read from its version text.
#pragma once

#include <string_view>

namespace trivex {

// Major version of a dotted version text: the leading decimal digits of the
// text before the first "."; 0 when there is no "." or it comes first.
int majorVersionOf(std::string_view version);

// The probe over the two candidate texts: the first one that contains a "."
// is taken; a "." at its very start gives 0 without looking at the second.
int probeMajorVersion(std::string_view primary, std::string_view fallback);

// Text of the major version as the trace shows it (the part before the ".").
std::string_view majorVersionText(std::string_view version);

} // namespace trivex
