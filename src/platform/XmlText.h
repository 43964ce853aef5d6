// Escaping text for XML documents we write (exports, upload entries). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The five XML specials as entities; control characters other than tab, CR
// and LF, which XML 1.0 does not allow, become `replacement`.
std::string XmlEscape(std::string_view text, char replacement);

} // namespace platform
