// The player library's exported functions (libtrivex-mfplayer.so, built beside
// tailcam). Every function returns a status: MFP_S_OK, or an MFP_E_* failure.
// The last argument of every call after MFP_Create is the instance key: the X11
// window id given to MFP_Create. Times are in 100-nanosecond units. Paths are
// NUL-terminated byte strings exactly as the file system names them (no
// conversion, so every name the system holds can be opened).
//
// Threads: every call of one instance must come from one thread (tailcam's
// UI thread). The library registers no callbacks with libmpv and never calls
// back: mpv's events are read on the caller's thread inside the calls.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t MFP_STATUS;
#define MFP_S_OK ((MFP_STATUS)0)
#define MFP_E_FAIL ((MFP_STATUS)0x80004005)       // no entry point, no clip, mpv refused
#define MFP_E_POINTER ((MFP_STATUS)0x80004003)    // a null out-pointer or path
#define MFP_E_HANDLE ((MFP_STATUS)0x80070006)     // no instance with this key
#define MFP_E_INVALIDARG ((MFP_STATUS)0x80070057) // bad window, time, path or rectangle

typedef uint64_t MFP_KEY; // the video window's X11 id

// Starts an instance that renders into `window`; `reserved` is unused (0).
// A second Create on a window that already has an instance fails.
MFP_STATUS MFP_Create(uintptr_t reserved, MFP_KEY window, bool autoScale);
// Loads a regular file and starts playing it (unpaused). The load finishes in
// the background; calls that need it (GetTotaltime) wait for it, bounded.
MFP_STATUS MFP_OpenURL(const char *path, MFP_KEY key);
// The clip that will be opened next (the rear clip of the drive's next
// recording): opened and read ahead behind the one playing, so that the
// MFP_OpenURL of the same path later, or the end of the clip playing, goes
// on into it without a black picture. NULL or "" drops a prepared clip.
MFP_STATUS MFP_PrepareURL(const char *path, MFP_KEY key);
MFP_STATUS MFP_Play(MFP_KEY key);
MFP_STATUS MFP_Pause(MFP_KEY key);
// Unloads the clip (and a prepared one); the window shows nothing until the next open.
MFP_STATUS MFP_Stop(MFP_KEY key);
// The clip's duration; 0 while unknown. Waits up to 2 s for a pending load.
MFP_STATUS MFP_GetTotaltime(int64_t *duration, MFP_KEY key);
// The position of the picture shown.
MFP_STATUS MFP_GetSeekTime(int64_t *position, MFP_KEY key);
// Exact seek; the target is clamped to [0, duration]. While paused, the
// picture at the target is shown (no frame step needed afterwards).
MFP_STATUS MFP_SetSeekTime(double target, MFP_KEY key);
MFP_STATUS MFP_SetVolume(int32_t percent, MFP_KEY key); // 0..100
MFP_STATUS MFP_GetVolume(int32_t *percent, MFP_KEY key);
MFP_STATUS MFP_SetMute(bool mute, MFP_KEY key);
MFP_STATUS MFP_GetMute(bool *mute, MFP_KEY key);
MFP_STATUS MFP_CanSeek(bool *canSeek, MFP_KEY key);
// Nothing to prepare with this player; kept for callers that follow every open with it.
MFP_STATUS MFP_OpenURLThumbnail(const char *path, MFP_KEY key);
// Writes the current picture at the video's own size to `path`, an absolute
// path in an existing folder: JPEG for ".jpg"/".jpeg" or any other or no
// extension, PNG for ".png", 24-bit bitmap for ".bmp" (case-insensitive).
// The picture goes to a private temporary folder beside the target and is
// renamed over it, so the file is complete when the call returns, and on
// failure an older file of that name is left as it was.
MFP_STATUS MFP_GenThumbnailEx(const char *path, MFP_KEY key);
MFP_STATUS MFP_Destroy(MFP_KEY key);
// rect = {left, top, width, height} of the video area; the picture is scaled
// to fit (mpv follows the window's size by itself as well).
MFP_STATUS MFP_UpdateWindowSize(const int32_t *rect, MFP_KEY key);
// Shows the next frame and stays paused.
MFP_STATUS MFP_FrameStep(MFP_KEY key);
// Playback speed as a factor of real time (clamped to 0.01..100); it holds
// for the clips opened later too.
MFP_STATUS MFP_SetSpeed(double speed, MFP_KEY key);

#ifdef __cplusplus
}
#endif
