/*
 * Loads libavfilter at run time, by the file name of the major version it was built against, and
 * fills a table of pointers to the functions the engine uses. filter_library runs the load inside
 * a static initializer, so the first caller does the load, concurrent first callers wait for it,
 * and every later call returns the same pointer. That pointer is null when the library or any one
 * of its functions could not be found.
 */
#include "engine/FilterLibrary.h"

extern "C" {
#include <libavfilter/version.h>
#include <libavutil/macros.h>
}

#include <dlfcn.h>

#include <cstdio>
#include <type_traits>

namespace {
bool load(FilterLibrary *lib)
{
    // The major version the engine was built against: its ABI.
    const char *name = "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);
    void *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "Cannot load %s: %s\n", name, dlerror());
        return false;
    }
    bool ok = true;
    // Casts each symbol to its field's own pointer type; one missing symbol clears ok, but binding
    // goes on, so every name is tried.
    auto bind = [&](auto &fn, const char *symbol) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, symbol));
        ok = ok && fn;
    };
    bind(lib->graphAlloc, "avfilter_graph_alloc");
    bind(lib->graphFree, "avfilter_graph_free");
    bind(lib->graphCreateFilter, "avfilter_graph_create_filter");
    bind(lib->graphParse, "avfilter_graph_parse_ptr");
    bind(lib->graphConfig, "avfilter_graph_config");
    bind(lib->getByName, "avfilter_get_by_name");
    bind(lib->inoutAlloc, "avfilter_inout_alloc");
    bind(lib->inoutFree, "avfilter_inout_free");
    bind(lib->sourceAddFrame, "av_buffersrc_add_frame");
    bind(lib->sinkGetFrame, "av_buffersink_get_frame");
    if (!ok) {
        std::fprintf(stderr, "Cannot use %s: a function is missing\n", name);
        dlclose(handle);
    }
    // Otherwise kept loaded for the life of the process.
    return ok;
}
} // namespace

const FilterLibrary *filter_library()
{
    static const FilterLibrary *const loaded = [] {
        static FilterLibrary lib;
        return load(&lib) ? &lib : nullptr;
    }();
    return loaded;
}
