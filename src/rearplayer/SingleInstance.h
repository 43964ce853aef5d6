// One rear window per viewer (per user for a tailcam started by hand): the
// first tailcam holds a lock in the runtime folder for its whole life, with
// its process id in it; a later one hands its clip over to that process's
// window and exits.
#pragma once

#include <string>
#include "platform/PidLock.h"

#include <string>
#include <sys/types.h>

namespace rear {

class SingleInstance
{
public:
    // `owner`: the viewer process this rear player belongs to; 0 for none.
    explicit SingleInstance(pid_t owner = 0)
        : m_lock(owner > 0 ? "tailcam-" + std::to_string(owner) + ".lock" : "tailcam.lock")
    {
    }

    // True when this process is the one rear player (also when no lock can
    // be made at all: better two windows than none).
    bool Acquire() { return m_lock.Acquire(); }
    // The process that holds the lock; 0 when unknown.
    pid_t Holder() const { return m_lock.Holder(); }

private:
    platform::PidLock m_lock;
};

enum class StartRole {
    Run,        // this process is the rear player
    HandedOver, // another one runs and got the clip (if any): exit
    NoAnswer,   // another one runs but never answered in time: exit
    PathTooLong, // another one runs, but the clip's path does not fit in a message
};

// Takes the lock, or else waits (bounded) until the running rear window
// (`caption`) is findable and sends it RVCD_OPEN with `clip` (nothing for an
// empty clip; `clip` must be absolute, ClipPathForHandOver). Takes the lock
// after all when the other one ends meanwhile.
StartRole StartOrHandOver(SingleInstance &instance, const std::string &caption, const std::string &clip);

} // namespace rear
