// Escaping text for XML documents we write (exports, upload entries). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The five XML specials as entities; control characters other than tab, CR
// and LF, which XML 1.0 does not allow, become `replacement`. Text that is
// not UTF-8 (a file name from an old card, say) is converted, as XML readers
// reject the whole document otherwise: a byte outside a valid sequence is
// read as Latin-1 when it is a printable one (0xA0..0xFF) and becomes U+FFFD
// otherwise, as do encoded surrogates and the non-characters U+FFFE, U+FFFF.
std::string XmlEscape(std::string_view text, char replacement);

} // namespace platform
