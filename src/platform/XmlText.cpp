/*
 * Escapes text for XML: the five markup characters become entities, disallowed control characters
 * become `replacement`, and bytes 0x80 and above pass only as whole valid UTF-8 sequences of XML
 * characters. Any other high byte becomes the character of that value if it is 0xA0 or more,
 * otherwise U+FFFD.
 */
#include "platform/XmlText.h"

#include <cstddef>
#include <cstdint>

namespace platform {

namespace {

// Three bytes at most suffice for the values passed here, 0xA0 to 0xFF and U+FFFD; for example,
// 0xE9 gives C3 A9.
void AppendUtf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence of an XML character at `at` (lead byte
// 0x80 or above), or 0.
std::size_t ValidSequence(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    std::uint32_t cp;
    // Leads C0 and C1 could only start overlong forms, and F4 is the last lead that can reach
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (byte(at + i) & 0x3F);
    }
    // Indexed by length, this is the smallest code point each length may carry, which rejects
    // overlong forms; surrogates and U+FFFE/U+FFFF are not XML characters.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return length;
}

} // namespace

std::string XmlEscape(std::string_view text, char replacement)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            if (const std::size_t n = ValidSequence(text, i)) {
                out.append(text.substr(i, n));
                // This skips the continuation bytes; the loop's own increment moves past the lead.
                i += n - 1;
            } else {
                AppendUtf8(out, u >= 0xA0 ? u : 0xFFFD);
            }
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (u < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += replacement;
            else
                out += c;
        }
    }
    return out;
}

} // namespace platform
