// Caption strings: the tooltip and message texts of the main window, read by
// key from the caption file of the system language ("StringEng.ini" in ASCII
// or "StringJap.ini" in Shift_JIS, both in the temporary working folder).
#pragma once

#include <QString>

#include <cstdint>
#include <string>

inline constexpr uint16_t kLangJapanese = 0x0411;

// File name of the caption file for a system default language identifier:
// exactly 0x0411 picks the Japanese file, everything else the English one.
const char *captionFileName(uint16_t languageId);

// Caption text bytes as the file holds them, converted for display: the
// Japanese file from code page 932, the English one as ASCII / Latin-1.
QString captionTextToUnicode(const std::string &bytes, bool shiftJis);

class CCaptionFile
{
public:
    // Picks the file for the language inside `folder` (sets m_strPath).
    void Choose(const std::string &folder, uint16_t languageId);

    // Text of `key` in `section` (both matched without regard to case), at most
    // 254 characters as the file holds them; empty when the file, section or key
    // is missing.
    QString Read(const std::string &section, const std::string &key);

    std::string m_strPath; // full path of the chosen caption file
    int m_lastResult = 0;  // character count of the last read
    bool m_shiftJis = false;
};
