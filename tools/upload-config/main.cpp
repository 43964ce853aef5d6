// upload-config: shows or sets the installation's video-sharing settings
// (sign-in and upload addresses, reachability probe, client identifier,
// developer key, CA file) and the window's ShowHiddenControls switch.
// Each service option is the viewer's "--set upload.NAME=VALUE": the same
// table checks it, and nothing is stored when any value is refused.
#include "app/SettingsCommand.h"
#include "platform/Settings.h"
#include "upload/ServiceSettings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The window's switch is kept under this key, apart from the service settings written through the
// settings command.
constexpr const char *kWindowSettingsKey = "SOFTWARE\\TrivexApp\\Settings";

// Pairs a command-line flag with the settings row that checks, describes and labels it.
struct Option
{
    const char *flag;
    const char *setting; // the row of trivex-viewer --set
};
const Option kOptions[] = {
    {"--sign-in", "upload.sign-in"},     {"--upload", "upload.url"},
    {"--probe", "upload.probe"},         {"--client-id", "upload.client-id"},
    {"--developer-key", "upload.developer-key"}, {"--ca-file", "upload.ca-file"},
};

// The help text comes from the settings table, dereferenced without a check, so every row named in
// `kOptions` must exist there.
void usage(FILE *out)
{
    std::fprintf(out, "usage: upload-config [OPTION VALUE]... [--show-hidden-controls 0|1]\n"
                      "Without options, prints the current settings. An empty VALUE clears one.\n");
    for (const auto &o : kOptions)
        std::fprintf(out, "  %-24s %s (trivex-viewer --set %s=VALUE)\n", o.flag, app::FindSetting(o.setting)->help,
                     o.setting);
    std::fprintf(out, "  %-24s %s\n", "--show-hidden-controls", "1 shows the upload, map and unit controls");
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> settingArgs;
    const char *showHidden = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            usage(stdout);
            return 0;
        }
        // Every option takes a value, so a flag in last place is refused even if it is unknown; a
        // value of "--help" is consumed as a value.
        if (i + 1 >= argc) {
            usage(stderr);
            return 2;
        }
        const char *value = argv[++i];
        bool known = false;
        if (flag == "--show-hidden-controls") {
            known = true;
            showHidden = value;
        }
        for (const auto &o : kOptions)
            if (flag == o.flag) {
                known = true;
                settingArgs.push_back("--set");
                // An empty value gives "NAME=", which the usage text describes as clearing the
                // setting.
                settingArgs.push_back(std::string(o.setting) + "=" + value);
            }
        if (!known) {
            usage(stderr);
            return 2;
        }
    }
    // All service values go through one settings-command run; a nonzero code returns before the
    // window switch is stored.
    if (!settingArgs.empty()) {
        // Points into the buffers of `settingArgs`, which must stay unchanged until the call
        // returns.
        std::vector<char *> args;
        for (std::string &a : settingArgs)
            args.push_back(a.data());
        if (const int code = app::RunSettingsCommand(args, stdout, stderr); code != 0)
            return code;
    }
    if (showHidden) {
        CRegInfo reg;
        if (!reg.CreateKey(kWindowSettingsKey) ||
            !reg.WriteDword("ShowHiddenControls", uint32_t(std::strcmp(showHidden, "0") != 0))) {
            std::fprintf(stderr, "upload-config: --show-hidden-controls could not be stored\n");
            return 1;
        }
    }
    // Loaded after the writes, so the printout and the warning show what is now stored.
    const upload::ServiceSettings s = upload::LoadServiceSettings();
    for (const auto &o : kOptions) {
        const app::SettingRow *row = app::FindSetting(o.setting);
        std::printf("%-15s %s\n", row->value, app::CurrentSettingValue(*row).c_str());
    }
    uint32_t show = 0;
    CRegInfo reg;
    // When the key cannot be opened, the switch prints as 0.
    if (reg.OpenKey(kWindowSettingsKey))
        reg.ReadDword("ShowHiddenControls", show);
    std::printf("%-15s %u\n", "ShowHiddenControls", show);
    // Only a warning; the exit status stays 0.
    if (s.signInEndpoint().empty() || !s.uploadConfigured())
        std::printf("Upload is not configured: sign-in needs an https sign-in address, the upload an https\n"
                    "upload address, a client identifier and a developer key.\n");
    return 0;
}
