// Files in folders that other users can reach (the temporary-files folder):
// a folder private to this user, and writes that never follow a link.
//
// Any thread may call these; they keep no state. Paths are plain Linux paths.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>
#include <unistd.h>

namespace platform {

// Owns a file descriptor: closes it at the end of scope unless released.
class UniqueFd
{
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Writes all of `data` to `fd`, retrying short and interrupted writes.
bool WriteAll(int fd, std::string_view data);

// Opens a file whose contents are wanted (a log, a picture, a settings file)
// read-only: never waits on a FIFO or device at `path`, and refuses anything
// but a regular file, checked on the open descriptor. `extraFlags` adds open
// flags (O_NOFOLLOW). Returns the descriptor with blocking reads, or -1 with
// errno set (EINVAL for a file that is not regular).
int OpenRegularFile(const std::string &path, int extraFlags = 0);

// True when `path` itself (not a link to it) is a folder owned by the
// effective user with no group or other permission bits.
bool IsPrivateFolder(const std::string &path);

// Makes `path` a private folder when nothing is there (mode 0700; the parent
// must exist) and checks it. False when something that fails the check is
// there already: such a folder is never taken over or changed.
bool EnsurePrivateFolder(const std::string &path);

// The private working folder for `preferred`: the first of `preferred`,
// "<preferred>-<uid>" and a fresh "<preferred>-<uid>-XXXXXX" that is, or can
// be made, private. Empty when none can be made. A fresh folder is removed,
// with what it holds, when the program exits.
std::string PrivateWorkingFolder(const std::string &preferred);

// The private working folder, checked once and then held open: every path
// from Path() reaches the folder that was checked through its descriptor,
// even after its name was swapped for a link or another folder. Move-only;
// the descriptor closes with the last owner.
class PrivateFolder
{
public:
    PrivateFolder() = default;
    // The folder PrivateWorkingFolder(preferred) chooses, opened and checked
    // on the descriptor; invalid when none can be made.
    static PrivateFolder Open(const std::string &preferred);
    PrivateFolder(PrivateFolder &&other) noexcept;
    PrivateFolder &operator=(PrivateFolder &&other) noexcept;
    ~PrivateFolder();

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The name the folder had when it was checked (to show, never to use).
    const std::string &name() const { return m_name; }
    // A path to the held folder for this process ("/proc/self/fd/N"); the
    // name itself only where /proc is not there. Empty when invalid. Not for
    // other processes.
    const std::string &path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_name;
    std::string m_path;
};

// Replaces `path` with `data`: a new file in the same folder (O_EXCL,
// O_NOFOLLOW, `mode`), written, synced and renamed over `path`. A link at
// `path` is replaced, never followed. False, with `path` untouched, on failure.
bool WriteFileAtomic(const std::string &path, std::string_view data, mode_t mode = 0600);

// The same for a document the user keeps (an export, a snapshot): the new
// file gets 0666 less the user's umask, as any file a program creates.
bool WriteUserFileAtomic(const std::string &path, std::string_view data);

// A fresh file for a document the user keeps, written in place and renamed
// later: `prefix` plus a random suffix, created O_EXCL and O_NOFOLLOW (a
// planted link or file makes it try another name), open for reading and
// writing, mode 0666 less the umask. Returns the descriptor and sets
// `created` to the name, or -1 with errno set.
int CreateFreshUserFile(const std::string &prefix, std::string *created);

} // namespace platform
