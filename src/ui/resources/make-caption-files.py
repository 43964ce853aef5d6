#!/usr/bin/env python3
"""Writes the caption files StringEng.ini (ASCII) and StringJap.ini (Shift_JIS,
code page 932) next to this script. Run it after editing the table; the
program embeds the two files as they are."""
import os

CAPTIONS = [
    ("IDS_TOOLTIP_PLAY", "Play", "再生"),
    ("IDS_TOOLTIP_STOP", "Stop", "停止"),
    ("IDS_TOOLTIP_PAUSE", "Pause", "一時停止"),
    ("IDS_TOOLTIP_OPEN_VIDEO", "Open Video", "1ファイルを開く"),
    ("IDS_TOOLTIP_FULL_SCREEN", "Full Screen", "ウィンドウサイズ切替"),
    ("IDS_TOOLTIP_CAPTURE_IMAGE", "Capture Image", "静止画変換"),
    ("IDS_TOOLTIP_ONE_FRAME_PLAY", "One Frame Play", "1フレーム再生"),
    ("IDS_TOOLTIP_NORMAL_SCREEN", "Normal Screen", "ウィンドウサイズ切替"),
    ("IDS_TOOLTIP_CLOSE", "Close", "閉じる"),
    ("IDS_TOOLTIP_MAXMIZE", "Maximize", "最大化"),
    ("IDS_TOOLTIP_MINIMIZE", "Minimize", "最小化"),
    ("IDS_TOOLTIP_RESTORE", "Restore", "元に戻す"),
    ("IDS_TOOLTIP_BROSWER_FOLDER", "Browse Folder", "フォルダを再生リストへ読込"),
    ("IDS_TOOLTIP_ADD_FILE", "Add File", "ファイルを再生リストへ追加"),
    ("IDS_TOOLTIP_DELETE_FILE", "Delete File", "ファイルを再生リストから削除"),
    ("IDS_SELECT_DIRECTORY", "Select a Directory", "再生するフォルダを選択してください"),
    ("IDS_OPEN_GPS_FILE_FAILED", "An unknown error occurs when the system access %s",
     "%s のアクセス時に不明なエラーが発生しました。"),
    ("IDS_CAN_NOT_PLAY_VIDEO_FILE", "Can not play video file", "ファイルが再生できません"),
]


def render(column, trailing_empty_lines, encoding):
    lines = ["[Caption]"]
    for row in CAPTIONS:
        lines.append('%-28s="%s"' % (row[0], row[column]))
    lines += [""] * trailing_empty_lines
    return "".join(line + "\r\n" for line in lines).encode(encoding)


here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "StringEng.ini"), "wb") as f:
    f.write(render(1, 9, "ascii"))
with open(os.path.join(here, "StringJap.ini"), "wb") as f:
    f.write(render(2, 10, "cp932"))
