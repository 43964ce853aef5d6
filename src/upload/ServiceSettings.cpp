/*
 * Checks the service's addresses and header values, and reads and writes them as strings under one
 * settings key. signInEndpoint and uploadConfigured rely on IsHttpsUrl and IsSafeHeaderValue to
 * decide whether sign-in and upload may go ahead.
 */
#include "upload/ServiceSettings.h"

#include "platform/Settings.h"

#include <cctype>

namespace upload {

bool IsHttpsUrl(const std::string &url)
{
    static const std::string scheme = "https://";
    if (url.size() <= scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower((unsigned char)url[i]) != scheme[i])
            return false;
    // A blank, control byte or non-ASCII byte anywhere in the address rejects it.
    for (char c : url)
        if ((unsigned char)c <= 0x20 || (unsigned char)c >= 0x7f)
            return false;
    return url[scheme.size()] != '/';
}

bool IsSafeHeaderValue(const std::string &value)
{
    // Unlike the address check, a blank is allowed here; only control bytes and bytes from 0x7f up
    // fail.
    for (char c : value)
        if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7f)
            return false;
    return true;
}

std::string ServiceSettings::signInEndpoint() const
{
    if (!IsHttpsUrl(signInUrl))
        return {};
    std::string base = signInUrl;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + kSignInPath;
}

bool ServiceSettings::uploadConfigured() const
{
    return IsHttpsUrl(uploadUrl) && !clientId.empty() && !developerKey.empty() && IsSafeHeaderValue(clientId) &&
           IsSafeHeaderValue(developerKey);
}

ServiceSettings LoadServiceSettings()
{
    ServiceSettings s;
    auto read = [](const char *name) { return platform::GetSettingString(kServiceSettingsKey, name); };
    s.signInUrl = read(kSignInUrlValue);
    s.uploadUrl = read(kUploadUrlValue);
    s.probeUrl = read(kProbeUrlValue);
    s.clientId = read(kClientIdValue);
    s.developerKey = read(kDeveloperKeyValue);
    s.caFile = read(kCaFileValue);
    return s;
}

bool SaveServiceSettings(const ServiceSettings &s)
{
    auto write = [](const char *name, const std::string &v) {
        return platform::SetSettingString(kServiceSettingsKey, name, v);
    };
    // The && chain stops at the first failed write, and the values after it are not written.
    return write(kSignInUrlValue, s.signInUrl) && write(kUploadUrlValue, s.uploadUrl) &&
           write(kProbeUrlValue, s.probeUrl) && write(kClientIdValue, s.clientId) &&
           write(kDeveloperKeyValue, s.developerKey) && write(kCaFileValue, s.caFile);
}

} // namespace upload
