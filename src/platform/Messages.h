// Window messages inside the process.
//
// A "window" is whatever object registers a message handler here; it is named
// by the handle that RegisterWindow returns and lives on the thread that
// registered it (which must run a Qt event loop). Messages posted to it from
// any thread arrive on that thread in posting order; a sent message runs the
// handler synchronously (directly when sent from the window's own thread, else
// the sender blocks until the window's thread has handled it). Timers deliver
// WM_TIMER with the timer's identifier as wParam.
//
// Handles of windows in other processes (see WindowLink.h) work with the same
// SendMessage/PostMessage calls.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HWND = uint64_t; // 0 = no window
using MessageHandler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// Notices of the video host to the main window.
constexpr UINT WM_PLAYER_TIME = 0x1402;        // wParam clip length (s), lParam current second
constexpr UINT WM_PLAYER_CLOSED = 0x1403;      // the run has finished
constexpr UINT WM_PLAYER_VIDEO_SIZE = 0x1404;  // wParam width, lParam height
constexpr UINT WM_PLAYER_FRAME_RATE = 0x1405;  // wParam frames per second
constexpr UINT WM_PLAYER_REACHED_END = 0x1406; // after WM_PLAYER_CLOSED when the clip ran out

// Timer identifiers of the main window.
constexpr uintptr_t TIMER_UPLOAD = 1;
constexpr uintptr_t TIMER_WATCHDOG = 1001;

// WM_COPYDATA payload; lParam of WM_COPYDATA points to one, valid only during the call.
struct COPYDATASTRUCT
{
    uintptr_t dwData = 0; // kind
    uint32_t cbData = 0;  // bytes at lpData
    const void *lpData = nullptr;
};

// Registers a window on the calling thread. The handler runs on that thread.
HWND RegisterWindow(MessageHandler handler);
// Removes the window: its timers stop, pending posted messages are dropped,
// and a sender waiting on it gets 0. Call on the window's own thread.
void UnregisterWindow(HWND hwnd);
// True for a registered local window or a remote window that still answers.
bool IsWindow(HWND hwnd);

// Queues a message; false when there is no such window. WM_COPYDATA cannot be
// posted (its data would not outlive the call).
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the handler and returns its result; 0 when there is no such window.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Starts (or restarts with a new period) timer `id` of the window; returns id,
// or 0 when the window is unknown or id is 0. Call on the window's thread.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, unsigned periodMs);
bool KillTimer(HWND hwnd, uintptr_t id);

// Dispatches everything waiting in the calling thread's queue.
void PumpMessages();
// Waits without blocking the thread's queue: until done() is true, pumps and
// sleeps stepMs, at most maxRounds times. Returns done() at the end.
bool PumpUntil(const std::function<bool()> &done, int maxRounds = 300, int stepMs = 10);

} // namespace platform
