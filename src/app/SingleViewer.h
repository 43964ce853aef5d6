// One viewer per user session: the first viewer holds a lock in the private
// runtime folder (platform::RuntimeFolder) for its whole life, with its
// process id in it; a later start hands its paths to that process's main
// window (ui/ViewerHandOver.h) and exits. --new-window starts without the
// lock: an independent viewer that later starts never reach.
#pragma once

#include "ui/ViewerHandOver.h"

#include "platform/PidLock.h"

#include <string>
#include <sys/types.h>

namespace app {

class ViewerLock
{
public:
    ViewerLock() = default;

    // True when this process is the session's viewer now (also when no lock
    // can be made at all: better two viewers than none).
    bool Acquire() { return m_lock.Acquire(); }
    // The process that holds the lock; 0 when unknown.
    pid_t Holder() const { return m_lock.Holder(); }

private:
    platform::PidLock m_lock{"viewer.lock"};
};

enum class StartRole {
    Run,        // this process is the viewer
    HandedOver, // the running viewer took the request: exit 0
    NoAnswer,   // a viewer holds the lock but never answered in time
    TooLong,    // the request does not fit in one message
};

// Takes the lock, or else waits (bounded) until the running viewer's main
// window is findable and hands it the request. Takes the lock after all when
// the other viewer ends meanwhile.
StartRole StartOrHandOver(ViewerLock &lock, const trivex::HandOver &request);

} // namespace app
