#include "platform/XmlText.h"

namespace platform {

std::string XmlEscape(std::string_view text, char replacement)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += replacement;
            else
                out += c;
        }
    }
    return out;
}

} // namespace platform
