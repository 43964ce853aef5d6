// A player library that lacks MFP_Create and MFP_FrameStep and records every
// call it gets with the key it was given.
#include "rearplayer/MfpApi.h"

#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string g_calls;
MFP_STATUS record(const char *name, MFP_KEY key)
{
    g_calls += std::string(name) + "(" + std::to_string(key) + ") ";
    return 7;
}
} // namespace

EXPORT const char *PartialPlayerCalls()
{
    return g_calls.c_str();
}
EXPORT MFP_STATUS MFP_OpenURL(const char *, MFP_KEY key)
{
    return record("OpenURL", key);
}
EXPORT MFP_STATUS MFP_Play(MFP_KEY key)
{
    return record("Play", key);
}
EXPORT MFP_STATUS MFP_Pause(MFP_KEY key)
{
    return record("Pause", key);
}
EXPORT MFP_STATUS MFP_SetMute(bool, MFP_KEY key)
{
    return record("SetMute", key);
}
EXPORT MFP_STATUS MFP_Destroy(MFP_KEY key)
{
    return record("Destroy", key);
}
