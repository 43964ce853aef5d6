// An FFmpeg muxer writing to a file descriptor we opened ourselves.
//
// The MP4 writer moves its index to the front by opening its output a second
// time by name; a name in a folder others can write to may be a link by then.
// Here every access, that second one included, goes through the descriptor
// of the file we created (platform::CreateFreshUserFile), never the name.
//
// One thread at a time per muxer (the export's worker); no shared state.
#pragma once

extern "C" {
struct AVFormatContext;
}

namespace exporter {

// Points ctx->pb at `fd` (which stays the caller's; it must be open for
// reading and writing) and answers the muxer's own opens of ctx->url with
// contexts on the same descriptor; any other name is refused. Call before
// avformat_write_header. Returns 0 or a negative AVERROR.
int AttachDescriptor(AVFormatContext *ctx, int fd);

// Flushes and frees what AttachDescriptor made (ctx->pb is null afterwards).
// Returns 0, or the first write error seen on the file. Safe to call when
// nothing is attached.
int DetachDescriptor(AVFormatContext *ctx);

} // namespace exporter
