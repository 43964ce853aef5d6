/*
 * Loads, stores and erases the remembered sign-in account in the profile file, passing the
 * password through platform::ProtectString before it is written. Loading tries to unprotect the
 * stored password. It falls back to the raw text only when LooksProtected says the text lacks the
 * protected shape.
 */
#include "upload/Credentials.h"

#include "platform/Profile.h"
#include "platform/ProtectedStorage.h"

#include <openssl/evp.h>

#include <cctype>
#include <optional>
#include <vector>

namespace upload {
namespace {

constexpr const char *kSection = "Information";
constexpr uint32_t kReadLimit = 64 * 1024; // values are read whole, not into 79 characters

} // namespace

bool LooksProtected(const std::string &text)
{
    constexpr size_t kMinimum = 1 + 12 + 16; // version, nonce, tag
    // Base64 comes in groups of 4, and 29 decoded bytes need 40 characters, so shorter text cannot
    // hold version, nonce and tag.
    if (text.size() < 4 || text.size() % 4 != 0)
        return false;
    for (char c : text)
        if (!std::isalnum((unsigned char)c) && c != '+' && c != '/' && c != '=')
            return false;
    std::vector<unsigned char> raw(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
    // The first decoded byte is the version, which must be 1.
    return n >= int(kMinimum) && raw[0] == 1;
}

StoredAccount LoadStoredAccount(const std::string &file)
{
    StoredAccount a;
    if (platform::GetPrivateProfileInt(kSection, "SAVE", 0, file) != 1)
        return a;
    a.remembered = true;
    a.id = platform::GetPrivateProfileString(kSection, "ID", "", file, kReadLimit);
    std::string stored = platform::GetPrivateProfileString(kSection, "PassWord", "", file, kReadLimit);
    if (auto plain = platform::UnprotectString(stored))
        a.password = *plain;
    else if (!LooksProtected(stored))
        a.password = stored;
    return a;
}

bool RememberAccount(const std::string &id, const std::string &password, const std::string &file)
{
    std::optional<std::string> stored = std::string();
    if (!password.empty())
        stored = platform::ProtectString(password);
    // stored.has_value() is checked last, so even when protection fails the ID and SAVE = 1 are
    // written, with an empty password.
    return platform::WritePrivateProfileString(kSection, "ID", id.c_str(), file) &&
           platform::WritePrivateProfileString(kSection, "PassWord", stored.value_or("").c_str(), file) &&
           platform::WritePrivateProfileString(kSection, "SAVE", "1", file) && stored.has_value();
}

bool ForgetAccount(const std::string &file)
{
    return platform::WritePrivateProfileString(kSection, "ID", "", file) &&
           platform::WritePrivateProfileString(kSection, "PassWord", "", file) &&
           platform::WritePrivateProfileString(kSection, "SAVE", "0", file);
}

} // namespace upload
