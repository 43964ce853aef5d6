// Glue between the in-process message queue and the links to other processes.
#pragma once

#include "platform/Messages.h"

namespace platform::detail {

// Remote window handles carry this tag in their top bits.
constexpr HWND kRemoteTag = HWND(1) << 62;
inline bool isRemote(HWND h)
{
    return (h & (HWND(3) << 62)) == kRemoteTag;
}

LRESULT remoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool remotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool remoteIsWindow(HWND hwnd);
// SendMessage to a window of this process that gives up after timeoutMs when
// the window lives on another thread. False (result 0) for no window or no
// answer in time; a message not yet begun by then is never handled.
bool localSendTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, unsigned timeoutMs, LRESULT *result);
// Called by UnregisterWindow so that a published window stops answering.
void unpublishLocal(HWND hwnd);

} // namespace platform::detail
