// libFuzzer target: arbitrary bytes as what a peer sends over the window
// link, taken in the pieces the first byte chooses, as the receiving side
// reads them; and as a reply. A frame that decodes encodes back to the same
// bytes. Any crash, sanitizer report or broken rule fails.
#include "platform/LinkFrame.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace platform::link;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::string received;
    FrameProgress progress = FrameProgress::NeedMore;
    for (std::size_t at = 0; at < bytes.size() && progress == FrameProgress::NeedMore; at += piece) {
        received.append(bytes.substr(at, piece));
        progress = receivedSoFar(received);
        // Never more than one frame's bytes are kept waiting.
        Check(progress != FrameProgress::NeedMore || received.size() <= 8 + kMaxBody);
    }
    Frame f;
    const bool request = decode(received, f);
    Check(!request || progress == FrameProgress::Complete);
    if (request) {
        Check(f.kind >= KindSend && f.kind <= KindPing);
        Check(f.data.size() <= platform::kMaxCopyData);
        Check(encode(f) == received);
    }

    uint32_t status = 0;
    int64_t result = 0;
    if (decodeReply(bytes, status, result))
        Check(encodeReply(status, result) == bytes);
    return 0;
}
