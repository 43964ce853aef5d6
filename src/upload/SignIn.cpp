/*
 * Builds the sign-in form, posts it over HTTPS and takes the token from the answer's "Auth=" line.
 * SignIn first requires an https endpoint. It then sends the form through HttpsPost and maps the
 * result in a fixed order (aborted, transport error, status other than 200, no token) to a
 * SignInResult outcome.
 */
#include "upload/SignIn.h"

#include "upload/HttpsPost.h"

namespace upload {

bool HoldsToken(const std::string &token)
{
    return !token.empty() && token != kNoToken;
}

std::string FormEncode(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Reserves the worst case, in which every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // '@' (0x40) becomes "%40" and '&' becomes "%26", so an ID or password cannot add a
            // form field.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string SignInForm(const std::string &id, const std::string &password)
{
    return "accountType=HOSTED_OR_GOOGLE&Email=" + FormEncode(id) + "&Passwd=" + FormEncode(password) +
           "&service=youtube&source=gtest1.0";
}

std::optional<std::string> ParseAuthToken(const std::string &answer)
{
    size_t pos = 0;
    // The first "Auth=" line decides; later lines are not looked at. A last line without LF is
    // still read.
    while (pos < answer.size()) {
        size_t end = answer.find('\n', pos);
        if (end == std::string::npos)
            end = answer.size();
        std::string line = answer.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // rfind from position 0 is a prefix test, and it is case-sensitive.
        if (line.rfind("Auth=", 0) == 0) {
            std::string token = line.substr(5);
            if (token.empty())
                return std::nullopt;
            for (unsigned char c : token)
                if (c < 0x20 || c == 0x7f)
                    return std::nullopt;
            return token;
        }
        // Steps past the LF; after the last line end equals the size, so the loop ends.
        pos = end + 1;
    }
    return std::nullopt;
}

SignInResult SignIn(const ServiceSettings &settings, const std::string &id, const std::string &password,
                    const std::atomic<bool> *cancel, long totalTimeoutMs)
{
    SignInResult r;
    const std::string endpoint = settings.signInEndpoint();
    if (endpoint.empty()) {
        r.outcome = SignInResult::NotConfigured;
        r.error = "no sign-in address is configured";
        return r;
    }
    HttpsRequest req;
    req.url = endpoint;
    req.headers = {"Expect:", "Content-Type: application/x-www-form-urlencoded"};
    req.body = SignInForm(id, password);
    req.caFile = settings.caFile;
    req.totalTimeoutMs = totalTimeoutMs;
    if (cancel)
        req.progress = [cancel](uint64_t, uint64_t) { return !cancel->load(); };
    HttpsResult answer = HttpsPost(req);
    r.status = answer.status;
    // Cancellation is checked before the error, so a cancelled request is never reported as
    // NoAnswer.
    if (answer.aborted) {
        r.outcome = SignInResult::Cancelled;
        return r;
    }
    if (!answer.error.empty()) {
        r.outcome = SignInResult::NoAnswer;
        r.error = answer.error;
        return r;
    }
    // A 403 gives Refused with status 403 and no error text.
    if (answer.status != 200) {
        r.outcome = SignInResult::Refused;
        return r;
    }
    auto token = ParseAuthToken(answer.body);
    if (!token) {
        r.outcome = SignInResult::Refused;
        r.error = "the answer holds no token";
        return r;
    }
    r.outcome = SignInResult::SignedIn;
    r.token = *token;
    return r;
}

} // namespace upload
