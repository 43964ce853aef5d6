/*
 * Resolves the user's standard folders from the environment, falling back to the password database
 * and fixed paths. Home, documents and data folders come back without a trailing slash, while
 * TempFolder and ProgramFolder end in one, and the root stays a single "/". Documents come from
 * the user-dirs file when it names an absolute path other than home; otherwise home + "/Documents"
 * is used.
 */
#include "platform/KnownFolders.h"
#include "platform/Settings.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

std::string homeFolder()
{
    return HomeFolder();
}

std::string trimmedRight(std::string s, char c)
{
    // Stops at one character, so "/" and "///" both become "/" rather than empty.
    while (s.size() > 1 && s.back() == c)
        s.pop_back();
    return s;
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" as user-dirs.dirs writes it.
std::string documentsFromUserDirs()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored, as HOME, TMPDIR and XDG_DATA_HOME are below.
    std::string config = (xdg && *xdg == '/') ? std::string(xdg) : homeFolder() + "/.config";
    auto data = ReadWholeFile(config + "/user-dirs.dirs");
    if (!data)
        return {};
    size_t pos = 0;
    std::string result;
    while (pos < data->size()) {
        size_t nl = data->find('\n', pos);
        std::string line = data->substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? data->size() : nl + 1;
        const std::string prefix = "XDG_DOCUMENTS_DIR=\"";
        if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1 ||
            line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // Only a leading $HOME is expanded: "$HOME/Documents" becomes home + "/Documents".
        if (value.compare(0, 5, "$HOME") == 0)
            value = homeFolder() + value.substr(5);
        if (value.empty() || value[0] != '/')
            continue;
        // A later valid line overrides an earlier one, so the last valid entry wins.
        result = value;
    }
    // A Documents folder set to the home folder itself means "none" for user-dirs.
    if (!result.empty() && trimmedRight(result, '/') == trimmedRight(homeFolder(), '/'))
        return {};
    return result;
}

} // namespace

std::string HomeFolder()
{
    const char *home = std::getenv("HOME");
    if (home && *home == '/')
        return trimmedRight(home, '/');
    // Without HOME (cron, some service managers) the account's own entry,
    // never a shared folder such as /tmp that other users can fill first.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? size_t(hint) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // getpwuid_r reports ERANGE when the buffer is too small, so the buffer is doubled until it
    // reaches 1 MiB.
    while (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (found && found->pw_dir && found->pw_dir[0] == '/')
        return trimmedRight(found->pw_dir, '/');
    return "/";
}

std::string DocumentsFolder()
{
    std::string docs = documentsFromUserDirs();
    if (docs.empty())
        docs = trimmedRight(homeFolder(), '/') + "/Documents";
    return trimmedRight(docs, '/');
}

std::string TempFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = (tmp && *tmp == '/') ? tmp : "/tmp";
    dir = trimmedRight(dir, '/');
    // Example: TMPDIR=/var/tmp// gives "/var/tmp/", and TMPDIR=/ gives "/".
    return dir == "/" ? dir : dir + "/";
}

std::string ProgramFolder()
{
    std::error_code ec;
    // /proc/self/exe links to the running binary; when it cannot be read, "./" is returned.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    std::string dir = exe.parent_path().string();
    return dir == "/" ? dir : dir + "/";
}

std::string DataFolder()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/')
        return trimmedRight(xdg, '/') + "/trivex";
    return trimmedRight(homeFolder(), '/') + "/.local/share/trivex";
}

} // namespace platform
