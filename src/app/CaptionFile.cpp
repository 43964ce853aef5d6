/*
 * Reads caption strings from a per-language INI file. Choose picks the file under a folder and
 * whether its bytes are Shift_JIS. Each Read then looks up a section and key with
 * readProfileString and turns the bytes into a QString through captionTextToUnicode. Choose must
 * run before Read, because Read uses the path and encoding flag that Choose stores, and Read
 * records the byte count it found in m_lastResult.
 */
#include "app/CaptionFile.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>

const char *captionFileName(uint16_t languageId)
{
    // Every language id other than kLangJapanese gets the English file, unknown ids included.
    return languageId == kLangJapanese ? "StringJap.ini" : "StringEng.ini";
}

QString captionTextToUnicode(const std::string &bytes, bool shiftJis)
{
    if (!shiftJis)
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));

    // If iconv cannot open the CP932 conversion, the text falls back to Latin-1 instead of
    // failing.
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    // Each input byte yields at most three UTF-8 bytes, whether it is part of a character or
    // replaced by U+FFFD, so three per byte plus slack is enough; e.g. 10 input bytes reserve 34.
    std::string out(bytes.size() * 3 + 4, '\0');
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    char *dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        // Only invalid (EILSEQ) or truncated (EINVAL) input is skipped byte by byte; E2BIG or any
        // other error stops the conversion and keeps what was produced so far.
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A byte that is not Shift_JIS shows as the replacement character.
        if (outLeft < 3)
            break;
        *dst++ = '\xEF';
        *dst++ = '\xBF';
        *dst++ = '\xBD';
        outLeft -= 3;
        // Dropping one byte and retrying picks up at the next byte, so a lone trailing lead byte
        // (EINVAL) is also replaced.
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    // out.size() - outLeft is the number of bytes actually written, so the zero padding is left
    // out.
    return QString::fromUtf8(out.data(), qsizetype(out.size() - outLeft));
}

void CCaptionFile::Choose(const std::string &folder, uint16_t languageId)
{
    m_shiftJis = languageId == kLangJapanese;
    m_strPath = folder + "/" + captionFileName(languageId);
}

namespace {

std::string trimmed(const std::string &s)
{
    // Only spaces, tabs and carriage returns are stripped, so CRLF files read like LF ones; an
    // all-blank line becomes empty.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool equalNoCase(const std::string &a, const std::string &b)
{
    // The sizes are compared first because std::equal with three iterators reads as many bytes of
    // b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// Returns the length of the value copied into out, or 0 when the file cannot be opened, bufferSize
// is not positive or the key is absent; an empty value also returns 0, so that case looks like a
// missing key.
int readProfileString(const std::string &section, const std::string &key, std::string &out, int bufferSize,
                      const std::string &path)
{
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in || bufferSize <= 0)
        return 0;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        const std::string t = trimmed(line);
        if (!t.empty() && t.front() == '[') {
            const auto close = t.find(']');
            // A header without ']' leaves inSection false, so its keys are skipped until the next
            // well-formed header; section names are trimmed and compared case-insensitively.
            inSection = close != std::string::npos && equalNoCase(trimmed(t.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection)
            continue;
        const auto eq = t.find('=');
        // Lines without '=', comments among them, are ignored; the first matching line in file
        // order wins, even if the section appears again later.
        if (eq == std::string::npos || !equalNoCase(trimmed(t.substr(0, eq)), key))
            continue;
        std::string value = trimmed(t.substr(eq + 1));
        // One pair of surrounding quotes is removed, and only when both ends have one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The value is cut to bufferSize - 1 bytes, leaving room for a terminator; with the 255
        // that Read passes, at most 254 bytes come back.
        if (value.size() > size_t(bufferSize - 1))
            value.resize(size_t(bufferSize - 1));
        out = value;
        return int(out.size());
    }
    return 0;
}

QString CCaptionFile::Read(const std::string &section, const std::string &key)
{
    std::string text;
    // The cut can split a Shift_JIS character after byte 254; captionTextToUnicode then replaces
    // its lone lead byte.
    m_lastResult = readProfileString(section, key, text, 255, m_strPath);
    return captionTextToUnicode(text, m_shiftJis);
}
