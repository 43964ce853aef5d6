/*
 * Encodes and decodes the window link's request frames and replies as flat byte strings. encode
 * writes the 8-byte header (magic, body length) and then the body fields in the layout's order.
 * frameSize checks only that header, and receivedSoFar and decode both build their verdicts on it.
 */
#include "platform/LinkFrame.h"

namespace platform::link {

std::string encode(const Frame &f)
{
    std::string out;
    put(out, kMagic);
    // The body length is the 36 fixed bytes (4+4+8+8+8+4) plus the data; 10 data bytes give 46, so
    // a frame of 54 bytes.
    put(out, uint32_t(kBodyFixed + f.data.size()));
    put(out, f.kind);
    put(out, f.msg);
    put(out, f.wParam);
    put(out, f.lParam);
    put(out, f.copyKind);
    put(out, uint32_t(f.data.size()));
    out += f.data;
    return out;
}

long frameSize(std::string_view buf)
{
    // Fewer than the 8 header bytes: neither magic nor length can be read yet.
    if (buf.size() < 8)
        return 0;
    if (get<uint32_t>(buf.data()) != kMagic)
        return -1;
    uint32_t len = get<uint32_t>(buf.data() + 4);
    if (len < kBodyFixed || len > kMaxBody)
        return -1;
    // A longer buffer still reports the frame's size, so decode can see the trailing bytes and
    // refuse them.
    return buf.size() >= 8 + size_t(len) ? long(8 + len) : 0;
}

FrameProgress receivedSoFar(std::string_view buf)
{
    const long size = frameSize(buf);
    if (size < 0 || (size == 0 && buf.size() > 8 + kMaxBody))
        return FrameProgress::Malformed;
    return size > 0 ? FrameProgress::Complete : FrameProgress::NeedMore;
}

bool decode(std::string_view buf, Frame &f)
{
    const long size = frameSize(buf);
    if (size <= 0 || size != long(buf.size()))
        return false; // not whole, or trailing bytes
    const char *p = buf.data() + 8;
    uint32_t len = get<uint32_t>(buf.data() + 4);
    f.kind = get<uint32_t>(p);
    f.msg = get<uint32_t>(p + 4);
    f.wParam = get<uint64_t>(p + 8);
    f.lParam = get<int64_t>(p + 16);
    f.copyKind = get<uint64_t>(p + 24);
    uint32_t dataLen = get<uint32_t>(p + 32);
    // A data length disagreeing with the body length, or a kind outside 1..4, rejects the frame
    // after the fields were read.
    if (dataLen != len - kBodyFixed || f.kind < KindSend || f.kind > KindPing)
        return false;
    f.data.assign(p + kBodyFixed, dataLen);
    return true;
}

std::string encodeReply(uint32_t status, int64_t result)
{
    std::string reply;
    put(reply, kReplyMagic);
    put(reply, status);
    put(reply, result);
    return reply;
}

bool decodeReply(std::string_view in, uint32_t &status, int64_t &result)
{
    // A reply is 16 bytes exactly: magic (4), status (4), result (8).
    if (in.size() != kReplySize || get<uint32_t>(in.data()) != kReplyMagic)
        return false;
    status = get<uint32_t>(in.data() + 4);
    result = get<int64_t>(in.data() + 8);
    return true;
}

} // namespace platform::link
