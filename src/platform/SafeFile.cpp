#include "platform/SafeFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int OpenRegularFile(const std::string &path, int extraFlags)
{
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags));
    if (fd.get() < 0)
        return -1;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return -1;
    return fd.release();
}

namespace {

std::string RandomSuffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string s(6, 'x');
    for (char &c : s)
        c = letters[rng() % (sizeof letters - 1)];
    return s;
}

// Fresh folders made because both names were taken: nobody finds them again
// by name, so they go when the program ends.
void RemoveAtExit(const std::string &folder)
{
    static std::mutex lock;
    static std::vector<std::string> folders; // guarded by lock
    static std::once_flag registered;
    {
        std::lock_guard<std::mutex> guard(lock);
        folders.push_back(folder);
    }
    std::call_once(registered, [] {
        std::atexit([] {
            std::lock_guard<std::mutex> guard(lock);
            for (const std::string &f : folders) {
                std::error_code ec;
                std::filesystem::remove_all(f, ec); // removes links, never follows them
            }
        });
    });
}

std::string Trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

bool IsPrivateFolder(const std::string &path)
{
    if (path.empty())
        return false;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool EnsurePrivateFolder(const std::string &path)
{
    if (path.empty())
        return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(path);
}

std::string PrivateWorkingFolder(const std::string &preferred)
{
    const std::string base = Trimmed(preferred);
    if (base.empty() || base == "/")
        return {};
    if (EnsurePrivateFolder(base))
        return base;
    // Another user's folder under the shared name: a name of our own next,
    // so that a second user does not get a new folder at every start.
    const std::string ours = base + "-" + std::to_string(::geteuid());
    if (EnsurePrivateFolder(ours))
        return ours;
    std::string fresh = ours + "-XXXXXX";
    if (!::mkdtemp(fresh.data()))
        return {};
    if (!IsPrivateFolder(fresh))
        return {};
    RemoveAtExit(fresh);
    return fresh;
}

PrivateFolder PrivateFolder::Open(const std::string &preferred)
{
    PrivateFolder folder;
    const std::string name = PrivateWorkingFolder(preferred);
    if (name.empty())
        return folder;
    UniqueFd fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    // Checked again on what was opened: the name may have changed in between.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return folder;
    folder.m_name = name;
    folder.m_path = "/proc/self/fd/" + std::to_string(fd.get());
    struct stat viaProc;
    if (::stat(folder.m_path.c_str(), &viaProc) != 0 || viaProc.st_dev != st.st_dev || viaProc.st_ino != st.st_ino)
        folder.m_path = name; // no /proc: the checked name is the best there is
    folder.m_fd = fd.release();
    return folder;
}

PrivateFolder::PrivateFolder(PrivateFolder &&other) noexcept
    : m_fd(other.m_fd), m_name(std::move(other.m_name)), m_path(std::move(other.m_path))
{
    other.m_fd = -1;
    other.m_name.clear();
    other.m_path.clear();
}

PrivateFolder &PrivateFolder::operator=(PrivateFolder &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_name = std::move(other.m_name);
        m_path = std::move(other.m_path);
        other.m_fd = -1;
        other.m_name.clear();
        other.m_path.clear();
    }
    return *this;
}

PrivateFolder::~PrivateFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

bool WriteAtomic(const std::string &path, std::string_view data, mode_t mode, bool exactMode)
{
    if (path.empty() || path.back() == '/')
        return false;
    // O_EXCL with a name nobody can guess: a name taken by anything (a planted
    // link included) makes us try another rather than write through it.
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
        temp = path + ".tmp" + RandomSuffix();
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
        if (raw < 0 && errno != EEXIST)
            return false;
    }
    if (raw < 0)
        return false;
    UniqueFd fd(raw);
    // The umask may have narrowed the mode; widen it to what was asked, no more.
    bool ok = !exactMode || ::fchmod(fd.get(), mode & 0777) == 0;
    ok = ok && WriteAll(fd.get(), data);
    ok = ok && ::fsync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

bool WriteFileAtomic(const std::string &path, std::string_view data, mode_t mode)
{
    return WriteAtomic(path, data, mode, true);
}

bool WriteUserFileAtomic(const std::string &path, std::string_view data)
{
    return WriteAtomic(path, data, 0666, false);
}

int CreateFreshUserFile(const std::string &prefix, std::string *created)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = prefix + RandomSuffix();
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *created = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

} // namespace platform
