/*
 * Implements the --set/--get command line over the kRows table, where each row ties a user-facing
 * name to a store key and value, a kind that RefusalReason checks, a fallback and a help line.
 * RunSettingsCommand parses every argument into a Step and checks all --set values before it
 * writes any. It then performs the steps in order: --get prints CurrentSettingValue, and --set
 * writes or deletes the stored string. CurrentSettingValue derives the three map values through
 * the telemetry loaders, so it prints what the map code would use. PrintSettingsHelp renders the
 * same table for --help.
 */
#include "app/SettingsCommand.h"

#include "platform/Settings.h"
#include "telemetry/GSensorEvents.h"
#include "telemetry/MapFiles.h"
#include "upload/ServiceSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace app {

namespace {

using K = SettingKind;
namespace tel = telemetry;
namespace up = upload;

// Adding a setting is adding a row.
const SettingRow kRows[] = {
    {"map.google-key", tel::kMapSettingsKey, tel::kGoogleKeyValue, K::Token, "key of the Google map loader"},
    {"map.baidu-key", tel::kMapSettingsKey, tel::kBaiduKeyValue, K::Token, "key (ak) of the Baidu map loader"},
    {"map.google-api-host", tel::kMapSettingsKey, tel::kGoogleApiHostValue, K::Host,
     "host the Google map page loads its script from", "maps.googleapis.com"},
    {"map.baidu-api-host", tel::kMapSettingsKey, tel::kBaiduApiHostValue, K::Host,
     "host the Baidu map page loads its script from", "api.map.baidu.com"},
    {"map.google-home-url", tel::kMapSettingsKey, tel::kGoogleHomeUrlValue, K::Url,
     "address probed before the Google map page opens", "http://www.google.com/"},
    {"map.baidu-home-url", tel::kMapSettingsKey, tel::kBaiduHomeUrlValue, K::Url,
     "address probed before the Baidu map page opens", "http://www.baidu.com/"},
    {"map.provider", tel::kMapSettingsKey, tel::kMapProviderValue, K::Choice,
     "map service (unset: osm, or google when map.google-key is set)", "", 0, 0, "google|baidu|osm"},
    {"map.tile-url", tel::kMapSettingsKey, tel::kTileUrlValue, K::TileUrl,
     "tile address template of the osm map, with {z}, {x}, {y} (and {s})", tel::kDefaultTileUrl},
    {"map.tile-max-zoom", tel::kMapSettingsKey, tel::kTileMaxZoomValue, K::Number, "highest zoom of the tile server",
     "19", 1, 22},
    {"map.tile-attribution", tel::kMapSettingsKey, tel::kTileAttributionValue, K::Text,
     "attribution shown on the osm map, as the tile server asks", tel::kDefaultTileAttribution},
    {"upload.sign-in", up::kServiceSettingsKey, up::kSignInUrlValue, K::HttpsUrl,
     "https base address of the sign-in service"},
    {"upload.url", up::kServiceSettingsKey, up::kUploadUrlValue, K::HttpsUrl, "https address uploads are posted to"},
    {"upload.probe", up::kServiceSettingsKey, up::kProbeUrlValue, K::HttpsUrl,
     "address the connection check tries (default: upload.url)"},
    {"upload.client-id", up::kServiceSettingsKey, up::kClientIdValue, K::Header, "client identifier (X-GData-Client)"},
    {"upload.developer-key", up::kServiceSettingsKey, up::kDeveloperKeyValue, K::Header,
     "developer key (X-GData-Key)"},
    {"upload.ca-file", up::kServiceSettingsKey, up::kCaFileValue, K::File,
     "PEM file of the CAs to trust (default: the system's)"},
    {"events.harsh-milli-g", tel::kEventSettingsKey, tel::kHarshMgValue, K::MilliG,
     "harsh braking, acceleration and cornering from this size, in 1/1000 g", "500"},
    {"events.impact-change-milli-g", tel::kEventSettingsKey, tel::kImpactChangeMgValue, K::MilliG,
     "an impact from this change within one sample, in 1/1000 g", "1000"},
};

// The store's string reader takes values of up to 255 bytes.
constexpr size_t kMaxValueBytes = 255;

// Used only for help output. The MilliG text matches the range that RefusalReason's message
// states; PrintSettingsHelp describes Number and Choice rows from their own fields instead.
const char *KindName(const SettingRow &row)
{
    switch (row.kind) {
    case K::Token: return "key";
    case K::Header: return "text";
    case K::Host: return "host";
    case K::Url: return "url";
    case K::HttpsUrl: return "https-url";
    case K::File: return "file";
    case K::MilliG: return "100..16000";
    case K::Number: return "number";
    case K::Choice: return "choice";
    case K::TileUrl: return "url-template";
    case K::Text: return "text";
    }
    // Reached only if kind holds a value outside the enumerators.
    return "";
}

// Well-formed UTF-8 without control characters.
bool IsPlainUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // more is the count of continuation bytes the lead byte announces: 0 for ASCII, 1 for
        // 110xxxxx, 2 for 1110xxxx, 3 for 11110xxx, and -1 for a stray continuation byte or for
        // 0xF8 and above.
        const int more = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        // This refuses ASCII controls and DEL, the overlong leads 0xC0 and 0xC1, and any sequence
        // that runs past the end: the last byte i + more must be below the size. For ASCII, the
        // added (more == 0) turns the test into i >= size + 1, which never holds. E.g. in a 2-byte
        // text, 0xC3 at i = 1 gives 2 >= 2 and is refused.
        if (more < 0 || (more == 0 && (c < 0x20 || c == 0x7f)) || (more == 1 && c < 0xc2) ||
            i + more >= text.size() + (more == 0))
            return false;
        // Each announced continuation byte must have the form 10xxxxxx.
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

bool AllOf(std::string_view text, bool (*ok)(unsigned char))
{
    return std::all_of(text.begin(), text.end(), [ok](char c) { return ok(static_cast<unsigned char>(c)); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // Only the text side is lowercased; prefix is compared as given.
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool IsChoice(std::string_view choices, std::string_view text)
{
    // Splits choices on '|' and compares each word exactly, case included. When find returns npos,
    // substr takes the last word whole; an empty text matches only an empty word.
    while (!choices.empty()) {
        const size_t bar = choices.find('|');
        if (choices.substr(0, bar) == text)
            return true;
        if (bar == std::string_view::npos)
            break;
        choices.remove_prefix(bar + 1);
    }
    return false;
}

// The same characters the map pages accept in a host.
bool IsHostChar(unsigned char c)
{
    // Brackets and ':' let a port or a bracketed literal such as [::1]:8080 through; the position
    // of these characters is not checked.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':' || c == '[' || c == ']';
}

} // namespace

std::span<const SettingRow> SettingRows()
{
    // The span refers to the static table, so it stays valid for the program's life.
    return kRows;
}

const SettingRow *FindSetting(std::string_view name)
{
    // Linear search with exact, case-sensitive names; the first row with the name wins.
    for (const SettingRow &row : kRows)
        if (name == row.name)
            return &row;
    return nullptr;
}

std::string RefusalReason(const SettingRow &row, std::string_view text)
{
    // Empty text always passes, because storing it deletes the value and restores the fallback.
    if (text.empty())
        return {};
    // Length is checked in bytes before the kind, so a 256-byte value is refused whatever its
    // kind.
    if (text.size() > kMaxValueBytes)
        return "longer than " + std::to_string(kMaxValueBytes) + " bytes";
    const std::string value(text);
    switch (row.kind) {
    case K::Token:
        // Token accepts only bytes 0x21 to 0x7E: no space, no control character and no non-ASCII
        // byte.
        if (!AllOf(text, [](unsigned char c) { return c > 0x20 && c < 0x7f; }))
            return "only printable ASCII characters without blanks";
        break;
    case K::Header:
        if (!up::IsSafeHeaderValue(value))
            return "only printable ASCII characters";
        break;
    case K::Host:
        if (!AllOf(text, IsHostChar))
            return "a host name or address, with an optional :port";
        break;
    case K::Url:
        if (!(StartsWithNoCase(text, "http://") && text.size() > 7) && !up::IsHttpsUrl(value))
            return "an http:// or https:// address";
        if (!AllOf(text, [](unsigned char c) { return c > 0x20 && c < 0x7f; }))
            return "an address without blanks or control characters";
        break;
    case K::HttpsUrl:
        if (!up::IsHttpsUrl(value))
            return "an https:// address";
        break;
    case K::File:
        // text is not empty here, so front() is valid.
        if (text.front() != '/')
            return "an absolute path";
        break;
    case K::MilliG:
        // Any negative result counts as refused, so the -1 passed in sits below every valid
        // threshold.
        if (tel::ParseThresholdMg(value, -1) < 0)
            return "a whole number from 100 to 16000";
        break;
    case K::Number: {
        int n = 0;
        // from_chars takes an optional '-' but no '+' or spaces, and the whole text must be
        // consumed; an out-of-range number sets ec. E.g. "19x" stops at 'x' and is refused; "23"
        // for map.tile-max-zoom exceeds its max of 22.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec != std::errc() || end != text.data() + text.size() || n < row.min || n > row.max)
            return "a whole number from " + std::to_string(row.min) + " to " + std::to_string(row.max);
        break;
    }
    case K::Choice:
        // The refusal lists the row's '|'-separated words as written.
        if (!IsChoice(row.choices, text))
            return std::string("one of ") + row.choices;
        break;
    case K::TileUrl: {
        // What the tile page cannot use it replaces with the default; it
        // keeps a usable template as it is (but for the scheme's case).
        tel::MapSettings s;
        // The tile code's own rule decides: the value passes only if UsableTileUrl returns it with
        // the same length and, once the value's letters are lowercased, the same text. E.g. a
        // template without {y} comes back as the default and is refused.
        s.tileUrl = value;
        const std::string used = tel::UsableTileUrl(s);
        if (used.size() != value.size() || !StartsWithNoCase(value, used))
            return "an http(s) address template with {z}, {x} and {y}, without blanks or quotes";
        break;
    }
    case K::Text:
        if (!IsPlainUtf8(text))
            return "UTF-8 text without control characters";
        break;
    }
    return {};
}

std::string CurrentSettingValue(const SettingRow &row)
{
    const std::string_view name = row.name;
    // What the map loaders make of the stored values, so a value the program
    // would not use is never printed as if it were.
    if (name.starts_with("map.")) {
        // Loaded on each call; only three map names are derived here, and the other map rows fall
        // through to the stored string.
        const tel::MapSettings map = tel::LoadMapSettings();
        if (name == "map.provider") {
            switch (tel::ChooseMapProvider(map)) {
            case tel::MapProvider::Google: return "google";
            case tel::MapProvider::Baidu: return "baidu";
            case tel::MapProvider::Osm: return "osm";
            }
        }
        if (name == "map.tile-url")
            return tel::UsableTileUrl(map);
        if (name == "map.tile-max-zoom")
            return std::to_string(map.tileMaxZoom);
    }
    // For every other row this is the stored string, or the row's fallback when nothing is stored.
    const std::string stored = platform::GetSettingString(row.key, row.value, row.fallback);
    // The connection check tries the upload address unless told otherwise.
    if (stored.empty() && name == "upload.probe")
        if (const SettingRow *upload = FindSetting("upload.url"))
            return CurrentSettingValue(*upload);
    return stored;
}

void PrintSettingsHelp(FILE *to)
{
    std::fprintf(to, "Settings (--set NAME=VALUE stores one, an empty VALUE restores the default;\n"
                     "--get NAME prints the value in effect):\n");
    for (const SettingRow &row : kRows) {
        // The type column shows a Choice row's words, a Number row's min..max (e.g. 1..22) and
        // KindName for the rest; names pad to 30 columns and types to 11, and longer ones push the
        // help to the right.
        const std::string type = row.kind == K::Choice ? row.choices
                                 : row.kind == K::Number
                                     ? std::to_string(row.min) + ".." + std::to_string(row.max)
                                     : KindName(row);
        std::fprintf(to, "  %-30s %-11s %s\n", row.name, type.c_str(), row.help);
    }
}

bool IsSettingsOption(const char *arg)
{
    const std::string_view a(arg);
    // Only the exact words or the "=" forms count, so e.g. "--settings" does not.
    return a == "--set" || a == "--get" || a.starts_with("--set=") || a.starts_with("--get=");
}

int RunSettingsCommand(std::span<char *const> args, FILE *out, FILE *err)
{
    // One parsed argument: its row, whether it stores, and the value for a --set (empty clears).
    struct Step
    {
        const SettingRow *row;
        bool set;
        std::string value;
    };
    // Every argument is parsed and every --set checked before any step runs, so a usage error
    // leaves the store untouched.
    std::vector<Step> steps;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view opt(args[i]);
        std::string_view operand;
        // set is decided by prefix, so "--set" and "--set=..." both count.
        const bool set = opt.starts_with("--set");
        if (opt == "--set" || opt == "--get") {
            if (i + 1 >= args.size()) {
                std::fprintf(err, "trivex-viewer: %s needs a %s\n", args[i], set ? "NAME=VALUE" : "NAME");
                return 2;
            }
            // The next argument is taken as the operand even when it begins with "--".
            operand = args[++i];
        } else if (opt.starts_with("--set=") || opt.starts_with("--get=")) {
            // 6 is the length of both "--set=" and "--get=".
            operand = opt.substr(6);
        } else {
            // Any other argument, a path included, ends the command with a usage error.
            std::fprintf(err, "trivex-viewer: %s cannot be combined with --set or --get\n", args[i]);
            return 2;
        }
        const size_t eq = operand.find('=');
        if (set && eq == std::string_view::npos) {
            std::fprintf(err, "trivex-viewer: --set needs NAME=VALUE\n");
            return 2;
        }
        const std::string name(set ? operand.substr(0, eq) : operand);
        const SettingRow *row = FindSetting(name);
        if (!row) {
            std::fprintf(err, "trivex-viewer: unknown setting \"%s\" (trivex-viewer --help lists them)\n",
                         name.c_str());
            return 2;
        }
        Step step{row, set, set ? std::string(operand.substr(eq + 1)) : std::string()};
        if (set) {
            const std::string why = RefusalReason(*row, step.value);
            if (!why.empty()) {
                std::fprintf(err, "trivex-viewer: %s takes %s; nothing was stored\n", row->name, why.c_str());
                return 2;
            }
        }
        steps.push_back(std::move(step));
    }
    // Steps run in command-line order, so --set x=1 --get x prints the new value.
    for (const Step &step : steps) {
        if (!step.set) {
            std::fprintf(out, "%s\n", CurrentSettingValue(*step.row).c_str());
            continue;
        }
        bool stored;
        if (step.value.empty()) {
            CRegInfo reg;
            // A key that does not open counts as cleared already; otherwise CreateKey and
            // DeleteValue must both succeed.
            stored = !reg.OpenKey(step.row->key) || (reg.CreateKey(step.row->key) && reg.DeleteValue(step.row->value));
        } else {
            stored = platform::SetSettingString(step.row->key, step.row->value, step.value);
        }
        // The first failure returns 1 at once; --set steps performed before it stay stored.
        if (!stored) {
            std::fprintf(err, "trivex-viewer: %s could not be stored in %s\n", step.row->name,
                         platform::ConfigFolder().c_str());
            return 1;
        }
    }
    // The --get lines are flushed before the exit code is returned.
    std::fflush(out);
    return 0;
}

} // namespace app
