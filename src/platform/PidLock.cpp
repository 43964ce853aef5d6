#include "platform/PidLock.h"

#include "platform/WindowLink.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

PidLock::~PidLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PidLock::Acquire()
{
    const std::string dir = RuntimeFolder();
    if (dir.empty())
        return true;
    if (m_fd < 0)
        m_fd = ::open((dir + "/" + m_fileName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return true;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    // Without the id a later copy still finds the lock held; it then looks
    // for the first copy's window by other means.
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(m_fd, 0) == 0)
        (void)!::pwrite(m_fd, pid.data(), pid.size(), 0);
    return true;
}

pid_t PidLock::Holder() const
{
    char text[24] = {};
    if (m_fd < 0 || ::pread(m_fd, text, sizeof text - 1, 0) <= 0)
        return 0;
    char *end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && *end == '\0' ? pid_t(pid) : 0;
}

} // namespace platform
