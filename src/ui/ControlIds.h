// Numbers of the main window's controls (dialog template 102) and of the
// bitmaps the main window uses. Shared by the layout, the commands, the
// playback session and the clip list.
#pragma once

namespace trivex {

enum ControlId : int {
    IDC_VIDEO_FRAME = 1000,    // static frame holding the video host
    IDC_SEEK_SLIDER = 1001,    // CNiceSliderCtrl
    IDC_TIME_TEXT = 1002,      // time text, normal mode
    IDC_TIME_TEXT_FULL = 1004, // time text, full-screen mode
    IDC_PLAY_PAUSE = 1005,
    IDC_STOP = 1006,
    IDC_OPEN_VIDEO = 1007,
    IDC_FULL_SCREEN = 1008,
    IDC_SNAPSHOT = 1009,
    IDC_GSENSOR_FRAME = 1010,
    IDC_ADD_FOLDER = 1011,
    IDC_ADD_FILE = 1012,
    IDC_DELETE_FILE = 1013,
    IDC_CLIP_LIST = 1014, // CColorListBox
    IDC_UNUSED_LIST = 1015,
    IDC_MAP_FRAME = 1016,
    IDC_LONGITUDE = 1017,
    IDC_LATITUDE = 1018,
    IDC_ALTITUDE = 1019,
    IDC_GFORCE_X = 1020,
    IDC_GFORCE_Y = 1021,
    IDC_GFORCE_Z = 1022,
    IDC_CLOSE = 1023,
    IDC_MINIMIZE = 1024,
    IDC_SPEED = 1025,
    IDC_RADIO_MPH = 1027,
    IDC_LABEL_KPH = 1029,
    IDC_LABEL_MPH = 1030,
    IDC_SPARE_1 = 1031,
    IDC_SPARE_2 = 1032,
    IDC_SPARE_3 = 1033,
    IDC_SPARE_4 = 1034,
    IDC_MAXIMIZE = 1036,
    IDC_UPLOAD = 1044,
    IDC_UPLOAD_PROGRESS = 1049,
    IDC_FRAME_STEP = 1050,
    IDC_GOOGLE_MAP = 1051,
    IDC_INTERNET = 1052,
    IDC_VERSION = 1053,
    IDC_BAIDU_MAP = 1054,
    IDC_LOGO = 1055,
    IDC_SPEED_UNIT = 1058,
    IDC_RADIO_KPH = 1059,
};

// Bitmap resources given to a bitmap button as a pair: "over" is shown while
// the mouse is over the button, "normal" otherwise; a normal of 0 means the
// over image serves for both states.
struct BitmapPair
{
    int over;
    int normal;
};

inline constexpr BitmapPair kBmpUpload{162, 161};
inline constexpr BitmapPair kBmpInternetOff{175, 0};
inline constexpr BitmapPair kBmpGoogleActive{200, 0};
inline constexpr BitmapPair kBmpGoogle{200, 199};
inline constexpr BitmapPair kBmpBaiduActive{202, 0};
inline constexpr BitmapPair kBmpBaidu{202, 201};
inline constexpr BitmapPair kBmpSpare{203, 0};
inline constexpr BitmapPair kBmpLogo{220, 0};
inline constexpr BitmapPair kBmpClose{222, 221};
inline constexpr BitmapPair kBmpMinimize{224, 223};
inline constexpr BitmapPair kBmpAddFile{226, 225};
inline constexpr BitmapPair kBmpDeleteFile{228, 227};
inline constexpr BitmapPair kBmpAddFolder{230, 229};
inline constexpr BitmapPair kBmpMaximize{270, 269};
inline constexpr BitmapPair kBmpRestore{272, 271};
// Playback buttons, normal mode (101 x 42).
inline constexpr BitmapPair kBmpOpen{235, 234};
inline constexpr BitmapPair kBmpPlay{237, 236};
inline constexpr BitmapPair kBmpStop{239, 238};
inline constexpr BitmapPair kBmpFullScreen{241, 240};
inline constexpr BitmapPair kBmpSnapshot{243, 242};
inline constexpr BitmapPair kBmpFrameStep{245, 244};
inline constexpr BitmapPair kBmpPause{247, 246};
// Playback buttons, full-screen mode (42 x 42).
inline constexpr BitmapPair kBmpFsNormalScreen{249, 248};
inline constexpr BitmapPair kBmpFsFrameStep{251, 250};
inline constexpr BitmapPair kBmpFsSnapshot{253, 252};
inline constexpr BitmapPair kBmpFsOpen{255, 254};
inline constexpr BitmapPair kBmpFsStop{257, 256};
inline constexpr BitmapPair kBmpFsPlay{259, 258};
inline constexpr BitmapPair kBmpFsPause{260, 260};

// Skin backgrounds (996 x 560).
inline constexpr int IDB_BACKGROUND_FULL_SCREEN = 219;
inline constexpr int IDB_BACKGROUND_GPS_GSENSOR = 233;
inline constexpr int IDB_BACKGROUND_GSENSOR_ONLY = 268;
inline constexpr int IDB_BACKGROUND_NO_DATA = 276;
inline constexpr int IDB_BACKGROUND_GPS_ONLY = 289;
inline constexpr int IDB_MAP_FRAME = 281;

// Resources of other kinds.
inline constexpr int IDI_MAIN_ICON = 263;
inline constexpr int IDR_SAMPLE_VIDEO = 283; // type "VIDEO"
inline constexpr int IDR_CAPTIONS_ENG = 286; // type "STRING"
inline constexpr int IDR_CAPTIONS_JAP = 287; // type "STRING"

} // namespace trivex
