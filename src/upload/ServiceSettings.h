// Where the video-sharing service lives. Nothing is built in: the sign-in
// address, the upload address, the reachability probe, the client identifier,
// the developer key and an optional CA file are settings of the installation
// (settings store, key kServiceSettingsKey). While they are empty, sign-in and
// upload fail at once and nothing leaves the machine.
#pragma once

#include <string>

namespace upload {

inline constexpr const char *kServiceSettingsKey = "SOFTWARE\\TrivexApp\\Upload";
inline constexpr const char *kSignInUrlValue = "SignInUrl";       // e.g. "https://accounts.example:443"
inline constexpr const char *kUploadUrlValue = "UploadUrl";       // full address of the uploads feed
inline constexpr const char *kProbeUrlValue = "ProbeUrl";         // reachability check; empty: the upload address
inline constexpr const char *kClientIdValue = "ClientId";         // "X-GData-Client"
inline constexpr const char *kDeveloperKeyValue = "DeveloperKey"; // "X-GData-Key"
inline constexpr const char *kCaFileValue = "CaFile";             // PEM file; empty: the system's CAs

// The path the sign-in base address is completed with.
inline constexpr const char *kSignInPath = "/accounts/ClientLogin";

struct ServiceSettings
{
    std::string signInUrl;
    std::string uploadUrl;
    std::string probeUrl;
    std::string clientId;
    std::string developerKey;
    std::string caFile;

    // The full sign-in address, or empty when the base is not an https address.
    std::string signInEndpoint() const;
    // The address the connection check tries.
    std::string reachabilityUrl() const { return probeUrl.empty() ? uploadUrl : probeUrl; }
    // Whether an upload may be attempted: an https upload address and header
    // values that cannot break a header line.
    bool uploadConfigured() const;
};

ServiceSettings LoadServiceSettings();
bool SaveServiceSettings(const ServiceSettings &settings);

// "https://" followed by at least a host, in any case of the scheme.
bool IsHttpsUrl(const std::string &url);
// Printable ASCII only: no control characters that could end a header line.
bool IsSafeHeaderValue(const std::string &value);

} // namespace upload
