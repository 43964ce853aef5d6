/*
 * Maps a POSIX locale name to a 16-bit language identifier through a fixed table.
 * GetSystemDefaultLangID passes it the first locale variable that is set and not empty.
 * LangIdFromLocale first looks for the full "ll_CC" name and then for the bare language code. A
 * name matching neither lookup gives US English.
 */
#include "platform/Language.h"

#include <cstdlib>

namespace platform {
namespace {

struct Entry
{
    const char *name; // "ll_CC" or bare "ll" for the language's main region
    uint16_t id;
};

// Each lookup returns its first match, so a name listed twice would only ever give its first
// entry; "nb_NO" and "no_NO" are distinct names that share one identifier.
const Entry kTable[] = {
    {"ja_JP", 0x0411}, {"ja", 0x0411},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09},
    {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_IN", 0x4009},
    {"en_SG", 0x4809}, {"en", 0x0409},    {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04},
    {"zh_SG", 0x1004}, {"zh", 0x0804},    {"ko_KR", 0x0412}, {"ko", 0x0412},    {"de_DE", 0x0407},
    {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de", 0x0407},    {"fr_FR", 0x040C}, {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr", 0x040C},    {"es_ES", 0x0C0A}, {"es_MX", 0x080A},
    {"es", 0x0C0A},    {"it_IT", 0x0410}, {"it", 0x0410},    {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
    {"pt", 0x0416},    {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"nl", 0x0413},    {"ru_RU", 0x0419},
    {"ru", 0x0419},    {"pl_PL", 0x0415}, {"pl", 0x0415},    {"sv_SE", 0x041D}, {"sv", 0x041D},
    {"da_DK", 0x0406}, {"da", 0x0406},    {"fi_FI", 0x040B}, {"fi", 0x040B},    {"nb_NO", 0x0414},
    {"no_NO", 0x0414}, {"nb", 0x0414},    {"cs_CZ", 0x0405}, {"cs", 0x0405},    {"hu_HU", 0x040E},
    {"hu", 0x040E},    {"tr_TR", 0x041F}, {"tr", 0x041F},    {"el_GR", 0x0408}, {"el", 0x0408},
    {"th_TH", 0x041E}, {"th", 0x041E},    {"vi_VN", 0x042A}, {"vi", 0x042A},    {"id_ID", 0x0421},
    {"id", 0x0421},    {"uk_UA", 0x0422}, {"uk", 0x0422},    {"he_IL", 0x040D}, {"he", 0x040D},
    {"ar_SA", 0x0401}, {"ar", 0x0401},
};

} // namespace

uint16_t LangIdFromLocale(const std::string &locale)
{
    // Drop ".codeset" and "@modifier".
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    // For "de_AT.UTF-8@euro", name becomes "de_AT" and lang "de"; without an underscore, find
    // gives npos and lang is the whole name.
    std::string lang = name.substr(0, name.find('_'));
    for (const auto &e : kTable)
        if (name == e.name)
            return e.id;
    // A region missing from the table, such as "de_LU", falls back to its bare language entry
    // "de".
    for (const auto &e : kTable)
        if (lang == e.name)
            return e.id;
    // "C", "POSIX" and any unknown language code match neither lookup and end here.
    return LANG_ID_ENGLISH_US;
}

uint16_t GetSystemDefaultLangID()
{
    // The list order is the precedence; a variable set to an empty string counts as unset, so the
    // next one is tried.
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(var);
        if (v && *v)
            return LangIdFromLocale(v);
    }
    return LANG_ID_ENGLISH_US;
}

} // namespace platform
