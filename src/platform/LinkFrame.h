// The bytes of the window link between processes (WindowLink.cpp): one
// request frame per connection, answered by one reply. Plain functions, no
// state, any thread.
//
// Request: "TVX1" magic, body length (u32), then the body: kind, msg (u32
// each), wParam (u64), lParam (i64), WM_COPYDATA kind (u64), data length
// (u32) and the data. Reply: "TVXR" magic, status (u32), result (i64). Both
// ends run on one machine, so numbers are in its own byte order.
#pragma once

#include "platform/WindowLink.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::link {

constexpr uint32_t kMagic = 0x31585654;      // "TVX1"
constexpr uint32_t kReplyMagic = 0x52585654; // "TVXR"
constexpr uint32_t kBodyFixed = 36;
constexpr uint32_t kMaxBody = kBodyFixed + kMaxCopyData;
constexpr std::size_t kReplySize = 16;

enum Kind : uint32_t { KindSend = 1, KindPost = 2, KindFind = 3, KindPing = 4 };
enum Status : uint32_t { StatusOk = 0, StatusRefused = 1 };

struct Frame
{
    uint32_t kind = 0;
    uint32_t msg = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint64_t copyKind = 0;
    std::string data;
};

template <typename T> void put(std::string &out, T v)
{
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}
template <typename T> T get(const char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The frame's bytes (data longer than kMaxCopyData makes a frame the other
// side refuses).
std::string encode(const Frame &f);

// 0 = need more bytes, -1 = malformed, else the frame's full size.
long frameSize(std::string_view buf);

// What the receiving side makes of a connection's bytes so far: complete
// once a whole frame is in; malformed at a wrong magic or length, or when
// more bytes came than any frame has.
enum class FrameProgress { NeedMore, Complete, Malformed };
FrameProgress receivedSoFar(std::string_view buf);

// A request: exactly one whole frame (no trailing bytes) whose data length
// matches its body and whose kind is known. False otherwise.
bool decode(std::string_view buf, Frame &f);

std::string encodeReply(uint32_t status, int64_t result);
// A reply: exactly kReplySize bytes starting with the reply magic.
bool decodeReply(std::string_view in, uint32_t &status, int64_t &result);

} // namespace platform::link
