// Windows found by caption, and messages between processes.
//
// A window registered with RegisterWindow (Messages.h) becomes visible to other
// processes of the same user by PublishWindow: it then listens on a Unix domain
// socket in the per-user runtime folder ($XDG_RUNTIME_DIR/trivex, else
// ~/.cache/trivex-run, created with mode 0700; only when the home folder is too
// deep for socket addresses, $TMPDIR/trivex-<uid> if that is ours and private).
// A socket file appears only once its window listens. FindWindow returns a handle
// that SendMessage / PostMessage of Messages.h accept; WM_COPYDATA travels with
// its kind and its bytes. Peers of another user are refused on both sides,
// malformed or oversized frames are dropped, and every remote call gives up
// after a bounded time-out. While a thread waits for a remote reply it keeps
// serving the windows it published, so two programs that send to each other
// at the same moment do not block each other.
#pragma once

#include "platform/Messages.h"

#include <string>
#include <sys/types.h>

namespace platform {

// Makes a local window findable by `caption` (bytes, compared exactly). Call on
// the window's own thread, which must run a Qt event loop; incoming messages are
// handled there. Several windows, in one or more processes, may share a caption.
bool PublishWindow(HWND hwnd, const std::string &caption);
// Stops answering for the window (UnregisterWindow does this too).
void UnpublishWindow(HWND hwnd);

// A window with exactly this caption: a local one when this process published
// it, else one that answers in another process; 0 when none. Sockets nobody
// listens on any more are removed on the way.
HWND FindWindow(const std::string &caption);

// FindWindow that tells "no such window" apart from "a window may be there but
// did not answer within 2 s" (its program is alive but busy): a caller that
// acts on absence (closing itself, starting a second copy) acts on None only.
// With `pid`, only a window that process published counts (a program finds
// the one it started, never another's of the same caption).
enum class WindowLookup { Found, None, NoAnswer };
WindowLookup LookupWindow(const std::string &caption, HWND *found = nullptr, pid_t pid = 0);

// Like SendMessage, but reports failure (no such window, no answer within
// timeoutMs) instead of returning 0. The time-out holds for a window of this
// process on another thread too; a message it has not begun by then is
// dropped. For WM_COPYDATA, lParam points to a COPYDATASTRUCT; its bytes are
// copied to the receiver, which sees them followed by a NUL byte.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, unsigned timeoutMs,
                        LRESULT *result);

// Time-out used by SendMessage and PostMessage for remote windows (default 5000 ms).
void SetRemoteTimeout(unsigned ms);

// The per-user runtime folder (created on demand); empty when it cannot be made safe.
std::string RuntimeFolder();

// Largest payload of one WM_COPYDATA between processes.
constexpr uint32_t kMaxCopyData = 60 * 1024;

} // namespace platform
