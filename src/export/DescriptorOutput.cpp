/*
 * Lets an FFmpeg muxer write through a descriptor the caller opened, instead of a file name.
 * AttachDescriptor installs a write context on the descriptor and keeps the descriptor in
 * ctx->opaque. Its io_open hook, OpenSame, answers the muxer's reopen of the same url with a new
 * context on that descriptor, and CloseSame frees it. Each context has its own Cursor and uses
 * pread/pwrite at that cursor, so no context moves the descriptor's offset or another context's
 * position. DetachDescriptor flushes and frees only ctx->pb.
 */
#include "export/DescriptorOutput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace exporter {

namespace {

constexpr int kBufferSize = 64 * 1024;

// Each context keeps its own position: the muxer's write context and its
// read-back context share the descriptor, so neither may move the other.
struct Cursor
{
    int fd = -1;
    int64_t pos = 0;
};

int ReadPacket(void *opaque, uint8_t *buf, int size)
{
    auto *c = static_cast<Cursor *>(opaque);
    // A read interrupted by a signal is retried; a result of zero bytes is reported to FFmpeg as
    // end of file.
    ssize_t n;
    do
        n = ::pread(c->fd, buf, size_t(size), c->pos);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return AVERROR(errno);
    if (n == 0)
        return AVERROR_EOF;
    c->pos += n;
    return int(n);
}

int WritePacket(void *opaque, uint8_t *buf, int size)
{
    auto *c = static_cast<Cursor *>(opaque);
    int done = 0;
    // pwrite may write less than asked, so the loop goes on until the whole buffer is written or a
    // real error occurs.
    while (done < size) {
        const ssize_t n = ::pwrite(c->fd, buf + done, size_t(size - done), c->pos);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += int(n);
        c->pos += n;
    }
    return done;
}

int64_t Seek(void *opaque, int64_t offset, int whence)
{
    auto *c = static_cast<Cursor *>(opaque);
    // The force hint is dropped because every seek here just sets the position.
    whence &= ~AVSEEK_FORCE;
    struct stat st;
    if (whence == AVSEEK_SIZE || whence == SEEK_END) {
        if (::fstat(c->fd, &st) != 0)
            return AVERROR(errno);
        // A size query returns the file size without moving the position.
        if (whence == AVSEEK_SIZE)
            return st.st_size;
        // Relative to the current size; for example, -8 from the end of a 1000-byte file goes to
        // 992.
        offset += st.st_size;
    } else if (whence == SEEK_CUR) {
        offset += c->pos;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    // Positions past the end are allowed; only negative ones are refused.
    if (offset < 0)
        return AVERROR(EINVAL);
    c->pos = offset;
    return offset;
}

AVIOContext *MakeContext(int fd, bool write)
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    if (!buffer)
        return nullptr;
    auto *cursor = new Cursor{fd, 0};
    // A read-only context gets no write callback, which is what the muxer's read-back opens ask
    // for.
    AVIOContext *pb = avio_alloc_context(buffer, kBufferSize, write ? 1 : 0, cursor, ReadPacket,
                                         write ? WritePacket : nullptr, Seek);
    // On failure nothing stays allocated; on success, the buffer and the cursor belong to the
    // context until FreeContext.
    if (!pb) {
        av_free(buffer);
        delete cursor;
    }
    return pb;
}

int FreeContext(AVIOContext *pb)
{
    if (!pb)
        return 0;
    if (pb->write_flag)
        avio_flush(pb);
    const int error = pb->error;
    delete static_cast<Cursor *>(pb->opaque);
    // Frees the context's current buffer through the pointer the context holds at this point.
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return error < 0 ? error : 0;
}

int OpenSame(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary ** /*options*/)
{
    // Only the output's own url gets a context; any other name is refused with EPERM.
    if (!s->url || !url || std::strcmp(url, s->url) != 0)
        return AVERROR(EPERM);
    *pb = MakeContext(int(reinterpret_cast<intptr_t>(s->opaque)), (flags & AVIO_FLAG_WRITE) != 0);
    return *pb ? 0 : AVERROR(ENOMEM);
}

int CloseSame(AVFormatContext * /*s*/, AVIOContext *pb)
{
    return FreeContext(pb);
}

} // namespace

int AttachDescriptor(AVFormatContext *ctx, int fd)
{
    // Refuses a context that already has output, so an existing pb is never replaced.
    if (!ctx || fd < 0 || ctx->pb)
        return AVERROR(EINVAL);
    ctx->pb = MakeContext(fd, true);
    if (!ctx->pb)
        return AVERROR(ENOMEM);
    ctx->opaque = reinterpret_cast<void *>(intptr_t(fd));
    ctx->io_open = OpenSame;
    ctx->io_close2 = CloseSame;
    return 0;
}

int DetachDescriptor(AVFormatContext *ctx)
{
    if (!ctx || !ctx->pb)
        return 0;
    const int ret = FreeContext(ctx->pb);
    ctx->pb = nullptr;
    return ret;
}

} // namespace exporter
