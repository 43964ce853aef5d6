// The remembered account of the sign-in dialog, in section "Information" of
// the profile file "setting.ini": "ID", "PassWord" (protected for the current
// user, ProtectedStorage.h) and "SAVE" ("1" remembered, "0" not).
#pragma once

#include <string>

namespace upload {

inline constexpr const char *kSettingsIni = "setting.ini";
// Shown when a remembered sign-in could not store the account.
inline constexpr const char *kNotRememberedText =
    "The password could not be remembered; it has to be typed again at the next sign-in.";

struct StoredAccount
{
    bool remembered = false; // "SAVE" is 1; only then are id and password filled
    std::string id;
    std::string password;
};

// Values are read whole. A password in our protected form that does not
// unprotect (another user's key, damage) counts as none; any other text is a
// plain password of an earlier version and is used as it is.
StoredAccount LoadStoredAccount(const std::string &file = kSettingsIni);
// Stores the ID, the protected password and "SAVE" = 1. Nothing of the
// password is written in clear: when it cannot be protected (no key can be
// made, even after a damaged one was set aside), the password is stored
// empty and the result is false. False also when the file cannot be written
// or a value holds CR/LF.
bool RememberAccount(const std::string &id, const std::string &password, const std::string &file = kSettingsIni);
// Empties "ID" and "PassWord" and writes "SAVE" = 0.
bool ForgetAccount(const std::string &file = kSettingsIni);

// Whether `text` has the shape of our protected form (base64 of a version-1
// message long enough for nonce and tag), whether or not it unprotects.
bool LooksProtected(const std::string &text);

} // namespace upload
