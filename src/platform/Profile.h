// Profile (INI) files with the rules of the classic profile functions.
//
// Sections and keys match without regard to (ASCII) case; blanks around keys,
// values and section names are dropped; one pair of double quotes around a
// value is dropped. Texts are bytes: the caller converts encodings. Files may
// use CR LF or LF line ends; a write keeps every other line as it was.
// A file name without a folder ("setting.ini") lies in ConfigFolder() (Settings.h).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Copies the value (or `def` when the file, section or key is missing) into
// `buffer`, cut to size - 1 bytes and NUL-terminated; returns the bytes copied.
uint32_t GetPrivateProfileString(const std::string &section, const std::string &key, const std::string &def,
                                 char *buffer, uint32_t size, const std::string &file);
// The same into a string, with a buffer of `size` bytes.
std::string GetPrivateProfileString(const std::string &section, const std::string &key,
                                    const std::string &def, const std::string &file, uint32_t size = 256);
// The value's leading optional sign and decimal digits; `def` when the key is
// missing, 0 when the value does not start with a number.
int GetPrivateProfileInt(const std::string &section, const std::string &key, int def,
                         const std::string &file);

// Creates or replaces `key` in `section` (both created when missing). A null
// `value` removes the key; a null `key` removes the whole section. The file is
// replaced atomically, under an exclusive lock on "<file>.lock" that every
// writer (thread or process) takes. False when it cannot be written, or when
// the section, key or value holds a CR or LF (nothing is written then).
bool WritePrivateProfileString(const std::string &section, const char *key, const char *value,
                               const std::string &file);

// Where a profile file name lands.
std::string ProfilePath(const std::string &file);

} // namespace platform
