// What the viewer and its rear player (tailcam) say to each other: the
// captions each finds the other's window by (platform/WindowLink.h), the
// messages of the rear window and the WM_COPYDATA kinds it accepts. Both
// programs include this header; rearplayer/TMainForm.h says what each
// message does.
#pragma once

#include "platform/Messages.h"

namespace platform {

// Caption of the viewer's main window; the rear player ends itself when no
// window of this caption is left.
inline constexpr const char *kMainWindowCaption = "Trivex Orla Mk7 ";
// Caption of the rear player's window.
inline constexpr const char *kRearWindowCaption = "Rear Video";

constexpr UINT RVM_PLAY = WM_USER + 1;       // 1025
constexpr UINT RVM_PAUSE = WM_USER + 2;      // 1026
constexpr UINT RVM_STOP = WM_USER + 3;       // 1027
constexpr UINT RVM_SEEK = WM_USER + 4;       // 1028, lParam = position in thousandths
constexpr UINT RVM_FRAME_STEP = WM_USER + 5; // 1029
constexpr UINT RVM_HIDE = WM_USER + 7;       // 1031
constexpr UINT RVM_SHOW = WM_USER + 9;       // 1033
constexpr UINT RVM_SYNC = WM_USER + 10;      // 1034, lParam = the front picture's time in milliseconds
constexpr UINT RVM_SPEED = WM_USER + 12;     // 1036, lParam = playback speed in hundredths (100 = 1x)
constexpr uintptr_t RVCD_SNAPSHOT = 1030;
constexpr uintptr_t RVCD_OPEN = 1032;
constexpr uintptr_t RVCD_PREPARE = 1037; // the rear clip that follows the one playing: read it ahead ("" none)
constexpr uintptr_t RVCD_PLACE = 1035; // platform/RearPlace.h: where the main window and its video are

} // namespace platform
