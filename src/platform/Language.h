// The system default language identifier, from the locale environment.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr uint16_t LANG_ID_JAPANESE = 0x0411;
constexpr uint16_t LANG_ID_ENGLISH_US = 0x0409;

// From LC_ALL, else LC_MESSAGES, else LANG (the first one set and not empty):
// "ja_JP.UTF-8" gives 0x0411, "en_US" 0x0409; "C", "POSIX", unset and unknown
// locales give 0x0409.
uint16_t GetSystemDefaultLangID();
// The mapping itself, for a locale name such as "de_AT.UTF-8@euro".
uint16_t LangIdFromLocale(const std::string &locale);

} // namespace platform
