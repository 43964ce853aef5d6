/*
 * Encrypts short secrets with AES-256-GCM under one random 32-byte key per user, kept in a file in
 * DataFolder(), and returns them as base64 text. ProtectString goes through userKey(true), which
 * makes the key file when it is missing, or sets a damaged one aside first. Unprotect goes through
 * userKey(false), so reading never creates or moves the key file. The protected text is base64 of
 * one version byte, a 12-byte nonce, a ciphertext as long as the secret, and a 16-byte tag.
 * g_keyMutex serialises key-file handling between threads; between processes, the link in userKey
 * decides which key is kept.
 */
#include "platform/ProtectedStorage.h"
#include "platform/KnownFolders.h"
#include "platform/SafeFile.h"

#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr unsigned char kVersion = 1;
// The label is authenticated with each message but not stored in it. sizeof includes the trailing
// NUL, so that byte is part of the authenticated data, and changing the label makes earlier texts
// unreadable.
const unsigned char kLabel[] = "trivex protected v1";

std::mutex g_keyMutex;

// Loops until n bytes are in, retrying on EINTR; end-of-file before that counts as failure.
bool readExact(int fd, unsigned char *p, size_t n)
{
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

enum class KeyState { Ok, Missing, Damaged };

struct UserKey
{
    KeyState state = KeyState::Missing;
    std::vector<unsigned char> bytes;
};

// Reads the key file at `path`: its bytes, or why there are none.
UserKey readKey(const std::string &path)
{
    const UniqueFd fd(OpenRegularFile(path, O_NOFOLLOW));
    // The key counts as Missing only when the open left errno at ENOENT. Any other open failure, a
    // file owned by another user, or a size other than 32 bytes counts as damaged. A key that
    // passes these checks but is readable by others is tightened to 0600 and still used.
    if (fd.get() < 0)
        return {errno == ENOENT ? KeyState::Missing : KeyState::Damaged, {}};
    struct stat st
    {
    };
    std::vector<unsigned char> key(kKeySize);
    const bool ok = ::fstat(fd.get(), &st) == 0 && st.st_uid == ::getuid() && st.st_size == off_t(kKeySize) &&
                    readExact(fd.get(), key.data(), key.size());
    if (!ok)
        return {KeyState::Damaged, {}};
    if (st.st_mode & 077)
        ::fchmod(fd.get(), 0600);
    return {KeyState::Ok, std::move(key)};
}

// Reads the key file; with `create`, makes one with a fresh key when there is
// none, and when the one there is damaged, sets it aside first (what it
// protected cannot be read any more either way, but it is kept for a look).
UserKey userKey(bool create)
{
    std::lock_guard lock(g_keyMutex);
    std::string dir = DataFolder();
    std::string path = dir + "/protect.key";

    UserKey found = readKey(path);
    if (found.state == KeyState::Ok || !create)
        return found;
    if (found.state == KeyState::Damaged) {
        // The aside name carries the time and process id, so repeated failures do not overwrite
        // each other. If the file cannot be moved, the damaged state is returned and nothing new
        // is made; ENOENT, meaning the file is already gone, lets creation go on.
        const std::string aside = path + ".damaged-" + std::to_string(::time(nullptr)) + "-" +
                                  std::to_string(::getpid());
        if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
            return found;
    }
    {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        ::chmod(dir.c_str(), 0700);
        std::vector<unsigned char> key(kKeySize);
        // A failed random source is reported as Missing, so ProtectString returns nothing.
        if (RAND_bytes(key.data(), int(key.size())) != 1)
            return {KeyState::Missing, {}};
        // Written under a temporary name and linked into place, so that two
        // processes starting together end up with the same key.
        std::string tmp = path + ".new." + std::to_string(::getpid());
        ::unlink(tmp.c_str());
        // The temporary name carries the process id, and a file left under it earlier is unlinked
        // first so that O_EXCL can succeed.
        int w = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (w < 0)
            return {KeyState::Missing, {}};
        bool ok = ::write(w, key.data(), key.size()) == ssize_t(key.size()) && ::fsync(w) == 0;
        ::close(w);
        if (ok)
            (void)::link(tmp.c_str(), path.c_str()); // fails when another process won: use its key
        ::unlink(tmp.c_str());
    }
    // The key is read back in every case, so the one returned is the one in place, whichever
    // process linked it.
    return readKey(path);
}

std::string base64(const std::vector<unsigned char> &in)
{
    // Room for 4 characters per 3 bytes, rounded up, plus the NUL that EVP_EncodeBlock writes; the
    // resize drops the NUL. A 29-byte blob (empty secret) gives 40 characters.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), in.data(), int(in.size()));
    out.resize(size_t(n));
    return out;
}

std::optional<std::vector<unsigned char>> unbase64(const std::string &in)
{
    if (in.empty() || in.size() % 4 != 0)
        return std::nullopt;
    // Only base64 characters are accepted, so whitespace or line breaks make the text invalid.
    for (char c : in)
        if (!isalnum((unsigned char)c) && c != '+' && c != '/' && c != '=')
            return std::nullopt;
    std::vector<unsigned char> out(in.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(in.data()), int(in.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes, so they are removed here. For example, 40
    // characters ending in one '=' decode to 30 bytes, of which 29 are kept.
    size_t pad = 0;
    if (in.back() == '=')
        pad = (in[in.size() - 2] == '=') ? 2 : 1;
    out.resize(size_t(n) - pad);
    return out;
}

} // namespace

std::optional<std::string> ProtectString(const std::string &secret)
{
    const UserKey userkey = userKey(true);
    if (userkey.state != KeyState::Ok)
        return std::nullopt;
    const std::vector<unsigned char> *key = &userkey.bytes;
    // GCM gives a ciphertext as long as the plaintext, so the tag lands right after secret.size()
    // bytes of ciphertext.
    std::vector<unsigned char> out(1 + kNonceSize + secret.size() + kTagSize);
    out[0] = kVersion;
    unsigned char *nonce = out.data() + 1;
    unsigned char *cipher = nonce + kNonceSize;
    // A fresh random nonce is drawn for each call, so protecting the same secret twice gives
    // different texts.
    if (RAND_bytes(nonce, int(kNonceSize)) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The label goes in as additional data (null output buffer) before the secret, and the tag is
    // read only after Final.
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &len, kLabel, int(sizeof kLabel)) == 1 &&
              EVP_EncryptUpdate(ctx, cipher, &len, reinterpret_cast<const unsigned char *>(secret.data()),
                                int(secret.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, cipher + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(kTagSize), cipher + secret.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    return base64(out);
}

UnprotectResult Unprotect(const std::string &protectedText)
{
    UnprotectResult result;
    auto raw = unbase64(protectedText);
    // Anything that is not base64, is shorter than 29 bytes, or has another version byte is
    // rejected before the key is read, and the result is returned as default-constructed.
    if (!raw || raw->size() < 1 + kNonceSize + kTagSize || (*raw)[0] != kVersion)
        return result;
    const UserKey userkey = userKey(false);
    if (userkey.state == KeyState::Missing) {
        result.status = UnprotectStatus::NoKey;
        return result;
    }
    if (userkey.state == KeyState::Damaged) {
        result.status = UnprotectStatus::DamagedKey;
        return result;
    }
    const std::vector<unsigned char> *key = &userkey.bytes;
    const unsigned char *nonce = raw->data() + 1;
    const unsigned char *cipher = nonce + kNonceSize;
    size_t cipherLen = raw->size() - 1 - kNonceSize - kTagSize;
    // The tag is copied out because EVP_CTRL_GCM_SET_TAG needs it before DecryptFinal.
    // DecryptFinal fails when the tag does not match, as with a different key or altered text, and
    // the partly decrypted text is then dropped.
    std::vector<unsigned char> tag(cipher + cipherLen, cipher + cipherLen + kTagSize);
    std::string plain(cipherLen, '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, kLabel, int(sizeof kLabel)) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(plain.data()), &len, cipher,
                                int(cipherLen)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(plain.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return result;
    result.status = UnprotectStatus::Ok;
    result.text = std::move(plain);
    return result;
}

std::optional<std::string> UnprotectString(const std::string &protectedText)
{
    UnprotectResult r = Unprotect(protectedText);
    if (r.status != UnprotectStatus::Ok)
        return std::nullopt;
    return std::move(r.text);
}

} // namespace platform
