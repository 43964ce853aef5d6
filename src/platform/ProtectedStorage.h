// Protection of a secret for the current user (a stored password).
//
// AES-256-GCM with a random key made on first use and kept in
// DataFolder()/protect.key (file mode 0600, folder 0700); every message gets a
// random nonce. The protected form is base64 text of version, nonce, cipher
// text and tag. Only protecting makes a key; reading never does. Protecting
// with a damaged key file (wrong size, owner or type) renames it to
// protect.key.damaged-<time>-<pid> and makes a new key.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Nothing when no key can be read or made (a damaged one is set aside first).
std::optional<std::string> ProtectString(const std::string &secret);

enum class UnprotectStatus {
    Ok,
    NotProtected, // not text we protected, or damaged, or protected with another key
    NoKey,        // no key file: nothing was ever protected here (none is made)
    DamagedKey,   // a key file that cannot be used (wrong size, owner or type)
};

struct UnprotectResult
{
    UnprotectStatus status = UnprotectStatus::NotProtected;
    std::string text; // the secret when status is Ok
};

UnprotectResult Unprotect(const std::string &protectedText);
// The secret, or nothing whatever the reason.
std::optional<std::string> UnprotectString(const std::string &protectedText);

} // namespace platform
