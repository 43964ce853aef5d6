// libavfilter, loaded on first use rather than with the program: only the
// sound's tempo change (a speed other than 1x) needs it, and loading it maps
// some thirty libraries it depends on (speech voices, font and image
// libraries among them), about 14 MB of resident memory in every player.
//
// Threads: filter_library() may be called from any thread; the first call
// loads the library (the others wait for it), every later one only reads.
// engine_set_speed makes that first call, so the audio thread does not pay
// for the load at the first speed change (a program that has libavfilter
// loaded already, as the viewer has for its export, pays nothing).
#pragma once

#include <cstdint> // before FFmpeg's headers, which need UINT64_C

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

// The functions the engine calls, with FFmpeg's own signatures.
struct FilterLibrary
{
    decltype(&avfilter_graph_alloc) graphAlloc = nullptr;
    decltype(&avfilter_graph_free) graphFree = nullptr;
    decltype(&avfilter_graph_create_filter) graphCreateFilter = nullptr;
    decltype(&avfilter_graph_parse_ptr) graphParse = nullptr;
    decltype(&avfilter_graph_config) graphConfig = nullptr;
    decltype(&avfilter_get_by_name) getByName = nullptr;
    decltype(&avfilter_inout_alloc) inoutAlloc = nullptr;
    decltype(&avfilter_inout_free) inoutFree = nullptr;
    decltype(&av_buffersrc_add_frame) sourceAddFrame = nullptr;
    decltype(&av_buffersink_get_frame) sinkGetFrame = nullptr;
};

// The loaded library; null when it cannot be loaded (said once on stderr).
const FilterLibrary *filter_library();