// The installation settings that have no dialog (map keys and hosts, upload
// endpoints, event thresholds), read and written from the command line:
//
//   trivex-viewer --set NAME=VALUE ... --get NAME ...
//
// One table row per setting gives its user-facing name, where it lives in
// the settings store (key and string value), what a value must look like and
// a line of help. An empty VALUE removes the stored value, so the program
// falls back to its built-in default. Every --set is checked before any is
// stored; a refused value is never echoed (keys are secrets), and nothing
// here logs a value. --get prints the value in effect on its own line.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace app {

enum class SettingKind {
    Token,    // printable ASCII without blanks (service keys)
    Header,   // printable ASCII, blanks allowed (HTTP header values)
    Host,     // host name or address with an optional port
    Url,      // http:// or https:// address
    HttpsUrl, // https:// address
    File,     // absolute path
    MilliG,   // G-sensor threshold in thousandths of g
    Number,   // decimal integer in [min, max]
    Choice,   // one of the words of `choices`, separated by '|'
    TileUrl,  // map tile address template the tile page accepts
    Text,     // UTF-8 text without control characters
};

struct SettingRow
{
    const char *name;  // e.g. "map.google-key"
    const char *key;   // settings store key
    const char *value; // string value under the key
    SettingKind kind;
    const char *help;          // one line for --help
    const char *fallback = ""; // what the program uses while nothing is stored
    int min = 0;               // Number only
    int max = 0;
    const char *choices = ""; // Choice only
};

std::span<const SettingRow> SettingRows();
const SettingRow *FindSetting(std::string_view name);

// Why `text` cannot be stored for `row`; empty when it can (the empty text,
// which clears, always can).
std::string RefusalReason(const SettingRow &row, std::string_view text);

// The value in effect: the stored one, else the row's fallback.
std::string CurrentSettingValue(const SettingRow &row);

// The settings section of --help.
void PrintSettingsHelp(FILE *to);

// Whether `arg` starts a settings command (--set, --get, --set=..., --get=...).
bool IsSettingsOption(const char *arg);

// Runs a command line made of --set NAME=VALUE and --get NAME (also written
// --set=NAME=VALUE, --get=NAME), `args` without the program name. Returns the
// exit code: 0 done, 1 a value could not be stored, 2 a usage error (unknown
// name or option, refused value, missing argument): then nothing is stored.
int RunSettingsCommand(std::span<char *const> args, FILE *out, FILE *err);

} // namespace app
