// "Only one of us runs": an exclusive lock on a file in the private runtime
// folder that holds the owner's process id, so a second copy can find the
// first. The lock ends with the process (or this object).
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

class PidLock
{
public:
    // `fileName`: a plain name inside the runtime folder.
    explicit PidLock(std::string fileName) : m_fileName(std::move(fileName)) {}
    ~PidLock();
    PidLock(const PidLock &) = delete;
    PidLock &operator=(const PidLock &) = delete;

    // True when this process holds the lock now (also when no lock can be
    // made at all: better two copies than none). May be called again.
    bool Acquire();
    // The process that holds the lock; 0 when unknown.
    pid_t Holder() const;

private:
    std::string m_fileName;
    int m_fd = -1;
};

} // namespace platform
