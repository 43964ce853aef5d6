// Protection of a secret for the current user (a stored password).
//
// AES-256-GCM with a random key made on first use and kept in
// DataFolder()/protect.key (file mode 0600, folder 0700); every message gets a
// random nonce. The protected form is base64 text of version, nonce, cipher
// text and tag. Text that is not ours (plain, damaged, another user's key)
// fails to unprotect and gives nothing.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> ProtectString(const std::string &secret);
std::optional<std::string> UnprotectString(const std::string &protectedText);

} // namespace platform
