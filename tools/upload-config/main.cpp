// upload-config: shows or sets the installation's video-sharing settings
// (sign-in and upload addresses, reachability probe, client identifier,
// developer key, CA file) and the window's ShowHiddenControls switch.
#include "platform/Settings.h"
#include "upload/ServiceSettings.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char *kWindowSettingsKey = "SOFTWARE\\TrivexApp\\Settings";

struct Option
{
    const char *flag;
    const char *value;
    const char *help;
};
const Option kOptions[] = {
    {"--sign-in", upload::kSignInUrlValue, "https base address of the sign-in service"},
    {"--upload", upload::kUploadUrlValue, "https address uploads are posted to"},
    {"--probe", upload::kProbeUrlValue, "address the connection check tries (default: the upload address)"},
    {"--client-id", upload::kClientIdValue, "client identifier (X-GData-Client)"},
    {"--developer-key", upload::kDeveloperKeyValue, "developer key (X-GData-Key)"},
    {"--ca-file", upload::kCaFileValue, "PEM file of the CAs to trust (default: the system's)"},
};

void usage(FILE *out)
{
    std::fprintf(out, "usage: upload-config [OPTION VALUE]... [--show-hidden-controls 0|1]\n"
                      "Without options, prints the current settings. An empty VALUE clears one.\n");
    for (const auto &o : kOptions)
        std::fprintf(out, "  %-24s %s\n", o.flag, o.help);
    std::fprintf(out, "  %-24s %s\n", "--show-hidden-controls", "1 shows the upload, map and unit controls");
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            usage(stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            usage(stderr);
            return 2;
        }
        const char *value = argv[++i];
        bool ok = false, known = false;
        if (flag == "--show-hidden-controls") {
            known = true;
            CRegInfo reg;
            ok = reg.CreateKey(kWindowSettingsKey) && reg.WriteDword("ShowHiddenControls", uint32_t(std::strcmp(value, "0") != 0));
        }
        for (const auto &o : kOptions)
            if (flag == o.flag) {
                known = true;
                ok = platform::SetSettingString(upload::kServiceSettingsKey, o.value, value);
            }
        if (!known) {
            usage(stderr);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "upload-config: %s could not be stored\n", flag.c_str());
            return 1;
        }
    }
    const upload::ServiceSettings s = upload::LoadServiceSettings();
    for (const auto &o : kOptions)
        std::printf("%-15s %s\n", o.value, platform::GetSettingString(upload::kServiceSettingsKey, o.value).c_str());
    uint32_t show = 0;
    CRegInfo reg;
    if (reg.OpenKey(kWindowSettingsKey))
        reg.ReadDword("ShowHiddenControls", show);
    std::printf("%-15s %u\n", "ShowHiddenControls", show);
    if (s.signInEndpoint().empty() || !s.uploadConfigured())
        std::printf("Upload is not configured: sign-in needs an https sign-in address, the upload an https\n"
                    "upload address, a client identifier and a developer key.\n");
    return 0;
}
