// Mesa's GL driver kept loaded for the whole test process: it is unloaded
// at exit (and by SDL after each run); kept loaded, its allocations stay
// attributable to it, as the leak checker's suppressions name it. Call once.
#pragma once

#include <dlfcn.h>
#include <initializer_list>

namespace testsupport {

inline void KeepGlDriverLoaded()
{
    for (const char *lib : {"libGL.so.1", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
}

} // namespace testsupport
