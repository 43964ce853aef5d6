/*
 * Picks the caption file for a language and reads its texts by section and key, turning Shift_JIS
 * bytes into Unicode through iconv (CP932 to UTF-8) and any other bytes as Latin-1. Choose must
 * run before Read, because Read takes both the path and the encoding flag from it.
 */
#include "ui/CaptionFile.h"

#include "platform/Profile.h"

#include <iconv.h>

#include <cerrno>

const char *captionFileName(uint16_t languageId)
{
    return languageId == kLangJapanese ? "StringJap.ini" : "StringEng.ini";
}

QString captionTextToUnicode(const std::string &bytes, bool shiftJis)
{
    if (!shiftJis)
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));

    // When iconv cannot convert from CP932, the bytes are shown as Latin-1, so some text still
    // appears.
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    // The buffer allows three UTF-8 bytes per input byte, which also covers one replacement
    // character per skipped byte.
    std::string out(bytes.size() * 3 + 4, '\0');
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    char *dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        // iconv stops at the first bad or incomplete sequence; the loop writes U+FFFD there, steps
        // over one byte and carries on.
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A byte that is not Shift_JIS shows as the replacement character.
        if (outLeft < 3)
            break;
        *dst++ = '\xEF';
        *dst++ = '\xBF';
        *dst++ = '\xBD';
        outLeft -= 3;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    // The used length is the buffer size minus the space left.
    return QString::fromUtf8(out.data(), qsizetype(out.size() - outLeft));
}

void CCaptionFile::Choose(const std::string &folder, uint16_t languageId)
{
    m_shiftJis = languageId == kLangJapanese;
    // No working folder: read nothing rather than a file at the root.
    m_strPath = folder.empty() ? std::string() : folder + "/" + captionFileName(languageId);
}

QString CCaptionFile::Read(const std::string &section, const std::string &key)
{
    char buffer[255];
    m_lastResult = int(platform::GetPrivateProfileString(section, key, "", buffer, sizeof buffer, m_strPath));
    return captionTextToUnicode(std::string(buffer, size_t(m_lastResult)), m_shiftJis);
}
