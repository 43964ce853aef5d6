// The account sign-in: the form sent to the service, the token in its answer,
// and the request itself. The ID and password travel only in the POST body,
// never in the address, so no server or proxy log keeps them.
#pragma once

#include "upload/ServiceSettings.h"

#include <atomic>
#include <optional>
#include <string>

namespace upload {

// The sign-in token that means "nobody signed in", as the upload button knows it.
inline constexpr const char *kNoToken = "NULL";
// Whether `token` is a real token (neither empty nor kNoToken).
bool HoldsToken(const std::string &token);

// application/x-www-form-urlencoded: letters, digits and "-._~" stay, a blank
// becomes "+", every other byte "%XX".
std::string FormEncode(const std::string &text);
// The sign-in form, fields in the service's order.
std::string SignInForm(const std::string &id, const std::string &password);
// The value of the answer's "Auth=" line up to its line end (LF or CR LF);
// nothing when there is no such line or the value is empty or holds control
// characters.
std::optional<std::string> ParseAuthToken(const std::string &answer);

struct SignInResult
{
    enum Outcome {
        SignedIn,      // token holds the token
        NotConfigured, // no https sign-in address: nothing was sent
        Refused,       // the service answered with `status` (not 200), or 200 without a token
        NoAnswer,      // transport failure (refused, certificate, time limit), `error` says which
        Cancelled,     // `cancel` was set
    };
    Outcome outcome = NoAnswer;
    long status = 0;
    std::string token;
    std::string error;
};

// Runs on the calling thread, within a connect limit of 10 s and a total
// limit of `totalTimeoutMs`; setting `cancel` from another thread ends it
// within a second.
SignInResult SignIn(const ServiceSettings &settings, const std::string &id, const std::string &password,
                    const std::atomic<bool> *cancel = nullptr, long totalTimeoutMs = 30000);

} // namespace upload
