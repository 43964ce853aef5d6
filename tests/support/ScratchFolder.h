// A test's private scratch folder: made fresh by mkdtemp (0700, ours) under
// $TMPDIR or /tmp, or under a given parent, and removed with everything in
// it when the holder goes. path() is empty when it could not be made; a
// folder that is not a directory of ours at 0700 is refused the same way.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

class ScratchFolder
{
public:
    // `prefix` names the folder (prefix.XXXXXX); `parent` empty: $TMPDIR or /tmp.
    explicit ScratchFolder(const std::string &prefix = "trivex-test", std::string parent = {})
    {
        if (parent.empty()) {
            const char *base = std::getenv("TMPDIR");
            parent = base && *base ? base : "/tmp";
        }
        std::string pattern = parent + "/" + prefix + ".XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        struct stat st
        {
        };
        if (::lstat(pattern.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 07777) == 0700)
            m_path = pattern;
        else
            ::rmdir(pattern.c_str());
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string &path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace testsupport
