// The naming schemes of other cameras beside the first camera's: what a name
// says, which files make one recording (on a made-up card), the list's order
// and the drives by name time. Tables of real-looking names.
#include "library/ClipList.h"
#include "library/ClipNaming.h"
#include "library/DriveGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace library;

// "2024-06-12 08:15:00" of a NameTime value, or "" for none.
std::string timeText(const std::optional<std::int64_t> &t)
{
    if (!t)
        return "";
    const std::time_t v = static_cast<std::time_t>(*t);
    std::tm tm{};
    gmtime_r(&v, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

TEST(CameraSchemes, WhatANameSays)
{
    const struct
    {
        const char *name;
        char camera; // F R I, '-' for none
        RecordingType type;
        const char *base;
        const char *recorded;
    } cases[] = {
        // name                                   cam  type                      base                           time
        {"2024_0612_081500_0007F.MP4",            'F', RecordingType::Unmarked, "2024_0612_081500_0007",       "2024-06-12 08:15:00"},
        {"2024_0612_081500_0007R.MP4",            'R', RecordingType::Unmarked, "2024_0612_081500_0007",       "2024-06-12 08:15:00"},
        {"2024_0612_081500_0007PF.MP4",           'F', RecordingType::Parking,  "2024_0612_081500_0007P",      "2024-06-12 08:15:00"},
        {"20240612_081500_NF.mp4",                'F', RecordingType::Normal,   "20240612_081500_N",           "2024-06-12 08:15:00"},
        {"20240612_081500_ER.mp4",                'R', RecordingType::Event,    "20240612_081500_E",           "2024-06-12 08:15:00"},
        {"20240612_081500_MI.MP4",                'I', RecordingType::Manual,   "20240612_081500_M",           "2024-06-12 08:15:00"},
        {"REC_2024_06_12_08_15_00_F.MP4",         'F', RecordingType::Unmarked, "REC_2024_06_12_08_15_00",     ""},
        {"NO20240612-081500-000012F.MP4",         'F', RecordingType::Unmarked, "NO20240612-081500-000012",    "2024-06-12 08:15:00"},
        {"20240612081500_0003I.MP4",              'I', RecordingType::Unmarked, "20240612081500_0003",         "2024-06-12 08:15:00"},
        {"20240612081500.MOV",                    '-', RecordingType::Unmarked, "20240612081500",              "2024-06-12 08:15:00"},
        {"clip_0001R.MOV",                        'R', RecordingType::Unmarked, "clip_0001",                   ""},
        {"trip 12 F.mp4",                         'F', RecordingType::Unmarked, "trip 12",                     ""},
        // F, R, I and the type letters as parts of words.
        {"GOLF.MP4",                              '-', RecordingType::Unmarked, "GOLF",                        ""},
        {"BEEF.MP4",                              '-', RecordingType::Unmarked, "BEEF",                        ""},
        {"TAHITI.mp4",                            '-', RecordingType::Unmarked, "TAHITI",                      ""},
        {"TOUR.MOV",                              '-', RecordingType::Unmarked, "TOUR",                        ""},
        {"F.MP4",                                 '-', RecordingType::Unmarked, "F",                           ""},
        {"_F.MP4",                                '-', RecordingType::Unmarked, "_F",                          ""},
        // Lower-case letters are no marks; dots and spaces in names.
        {"2024_0612_081500_0007f.mp4",            '-', RecordingType::Unmarked, "2024_0612_081500_0007f",      "2024-06-12 08:15:00"},
        {"my.trip 2024_0612_081500.F.MP4",        'F', RecordingType::Unmarked, "my.trip 2024_0612_081500",    "2024-06-12 08:15:00"},
        // Not a time: a month 13, a longer run of digits, a year out of range.
        {"2024_1312_081500_0001F.MP4",            'F', RecordingType::Unmarked, "2024_1312_081500_0001",       ""},
        {"120240612_081500F.MP4",                 'F', RecordingType::Unmarked, "120240612_081500",            ""},
        {"1899_0612_081500F.MP4",                 'F', RecordingType::Unmarked, "1899_0612_081500",            ""},
        {"2024_0229_235959F.MP4",                 'F', RecordingType::Unmarked, "2024_0229_235959",            "2024-02-29 23:59:59"},
        {"2023_0229_235959F.MP4",                 'F', RecordingType::Unmarked, "2023_0229_235959",            ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ClipNameInfo info = ParseClipName(c.name);
        ASSERT_TRUE(info.clip);
        EXPECT_EQ(info.cameraMarked, c.camera != '-');
        if (c.camera != '-') {
            EXPECT_EQ("FRI"[static_cast<int>(info.camera)], c.camera);
        }
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.base, c.base);
        EXPECT_EQ(timeText(info.recorded), c.recorded);
    }
    EXPECT_FALSE(ParseClipName("2024_0612_081500_0007F.MP4.part").clip);
    EXPECT_EQ(timeText(NameTime("/d/2024_0612_081500_0007F.nmea")), "2024-06-12 08:15:00");
}

TEST(CameraSchemes, FolderNames)
{
    EXPECT_EQ(CameraOfFolder("Front"), CameraRole::Front);
    EXPECT_EQ(CameraOfFolder("F"), CameraRole::Front);
    EXPECT_EQ(CameraOfFolder("REAR"), CameraRole::Rear);
    EXPECT_EQ(CameraOfFolder("back"), CameraRole::Rear);
    EXPECT_EQ(CameraOfFolder("Interior"), CameraRole::Interior);
    EXPECT_EQ(CameraOfFolder("Frontier"), std::nullopt);
    EXPECT_EQ(CameraOfFolder("Movie"), std::nullopt);
    for (const char *name : {"Event", "EMR", "RO", "Protected", "LOCKED", "evt_rec", "SOS", "manual"})
        EXPECT_TRUE(IsProtectedFolder(name)) << name;
    for (const char *name : {"Movie", "Normal", "Front", "Parking", "Events2", "ROAD"})
        EXPECT_FALSE(IsProtectedFolder(name)) << name;
}

// Which files make one recording, on a card whose files are listed here.
TEST(CameraSchemes, RecordingsOnACard)
{
    const std::set<std::string> card = {
        "/c/DCIM/A_0001.MOV", "/c/DCIM/A_0001R.MOV", "/c/DCIM/A_0001.nmea",
        "/c/DCIM/TOU.MOV", "/c/DCIM/TOUR.MOV", "/c/DCIM/DETOUR.MOV",
        "/c/M/2024_0612_081500_0007F.MP4", "/c/M/2024_0612_081500_0007R.MP4", "/c/M/2024_0612_081500_0007I.MP4",
        "/c/M/2024_0612_081500_0007F.nmea",
        "/c/M/2024_0612_082000_0008F.MP4", "/c/M/2024_0612_082000_0008.nmea",
        "/c/B/20240612_081500_NF.mp4", "/c/B/20240612_081500_NR.mp4", "/c/B/20240612_081500_ER.mp4",
        "/c/B/20240612_081500_N.nmea",
        "/c/V/Front/2024_0612_081500_0001F.MP4", "/c/V/Rear/2024_0612_081500_0001R.MP4",
        "/c/V/Front/2024_0612_081500_0001F.nmea",
        "/c/S/FRONT/NO001.MP4", "/c/S/BACK/NO001.MP4",
        "/c/G/GOLF.MP4", "/c/G/GOLR.MP4",
    };
    const FileProbe exists = [&](const std::string &p) { return card.count(p) > 0; };
    const struct
    {
        const char *chosen;
        const char *front, *rear, *interior, *log;
        const char *playFront, *playRear;
    } cases[] = {
        // The first camera, exactly as before.
        {"/c/DCIM/A_0001.MOV", "/c/DCIM/A_0001.MOV", "/c/DCIM/A_0001R.MOV", "", "/c/DCIM/A_0001.nmea",
         "/c/DCIM/A_0001.MOV", "/c/DCIM/A_0001R.MOV"},
        {"/c/DCIM/A_0001R.MOV", "/c/DCIM/A_0001.MOV", "/c/DCIM/A_0001R.MOV", "", "/c/DCIM/A_0001.nmea",
         "/c/DCIM/A_0001.MOV", "/c/DCIM/A_0001R.MOV"},
        // "TOUR" is TOU's rear clip because TOU.MOV exists; "DETOUR" is a front of its own.
        {"/c/DCIM/TOUR.MOV", "/c/DCIM/TOU.MOV", "/c/DCIM/TOUR.MOV", "", "/c/DCIM/TOU.nmea",
         "/c/DCIM/TOU.MOV", "/c/DCIM/TOUR.MOV"},
        {"/c/DCIM/DETOUR.MOV", "/c/DCIM/DETOUR.MOV", "", "", "/c/DCIM/DETOUR.nmea", "/c/DCIM/DETOUR.MOV", ""},
        // Camera letters after the counter; the log keeps the front's name.
        {"/c/M/2024_0612_081500_0007R.MP4", "/c/M/2024_0612_081500_0007F.MP4", "/c/M/2024_0612_081500_0007R.MP4",
         "/c/M/2024_0612_081500_0007I.MP4", "/c/M/2024_0612_081500_0007F.nmea",
         "/c/M/2024_0612_081500_0007F.MP4", "/c/M/2024_0612_081500_0007R.MP4"},
        {"/c/M/2024_0612_081500_0007I.MP4", "/c/M/2024_0612_081500_0007F.MP4", "/c/M/2024_0612_081500_0007R.MP4",
         "/c/M/2024_0612_081500_0007I.MP4", "/c/M/2024_0612_081500_0007F.nmea",
         "/c/M/2024_0612_081500_0007F.MP4", "/c/M/2024_0612_081500_0007I.MP4"},
        // No rear twin: plays alone; the log without the letter.
        {"/c/M/2024_0612_082000_0008F.MP4", "/c/M/2024_0612_082000_0008F.MP4", "", "",
         "/c/M/2024_0612_082000_0008.nmea", "/c/M/2024_0612_082000_0008F.MP4", ""},
        // Type letters pair within their type: the event's rear has no front.
        {"/c/B/20240612_081500_NR.mp4", "/c/B/20240612_081500_NF.mp4", "/c/B/20240612_081500_NR.mp4", "",
         "/c/B/20240612_081500_N.nmea", "/c/B/20240612_081500_NF.mp4", "/c/B/20240612_081500_NR.mp4"},
        {"/c/B/20240612_081500_ER.mp4", "", "/c/B/20240612_081500_ER.mp4", "", "/c/B/20240612_081500_E.nmea",
         "/c/B/20240612_081500_ER.mp4", ""},
        // Front and rear in sibling camera folders, with and without letters.
        {"/c/V/Front/2024_0612_081500_0001F.MP4", "/c/V/Front/2024_0612_081500_0001F.MP4",
         "/c/V/Rear/2024_0612_081500_0001R.MP4", "", "/c/V/Front/2024_0612_081500_0001F.nmea",
         "/c/V/Front/2024_0612_081500_0001F.MP4", "/c/V/Rear/2024_0612_081500_0001R.MP4"},
        {"/c/V/Rear/2024_0612_081500_0001R.MP4", "/c/V/Front/2024_0612_081500_0001F.MP4",
         "/c/V/Rear/2024_0612_081500_0001R.MP4", "", "/c/V/Front/2024_0612_081500_0001F.nmea",
         "/c/V/Front/2024_0612_081500_0001F.MP4", "/c/V/Rear/2024_0612_081500_0001R.MP4"},
        {"/c/S/BACK/NO001.MP4", "/c/S/FRONT/NO001.MP4", "/c/S/BACK/NO001.MP4", "", "/c/S/FRONT/NO001.nmea",
         "/c/S/FRONT/NO001.MP4", "/c/S/BACK/NO001.MP4"},
        // A letter in a word pairs with nothing.
        {"/c/G/GOLF.MP4", "/c/G/GOLF.MP4", "", "", "/c/G/GOLF.nmea", "/c/G/GOLF.MP4", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        const RecordingFiles files = FindRecording(c.chosen, exists);
        EXPECT_EQ(files.front, c.front);
        EXPECT_EQ(files.rear, c.rear);
        EXPECT_EQ(files.interior, c.interior);
        EXPECT_EQ(GpsLogPathFor(c.chosen, exists), c.log);
        const PlayPair pair = PairForPlaying(c.chosen, exists);
        EXPECT_EQ(pair.front, c.playFront);
        EXPECT_EQ(pair.rear, c.playRear);
        EXPECT_EQ(RecordingKey(c.chosen, exists), *c.front ? c.front : c.chosen);
    }
}

std::vector<std::string> listed(const ClipList &list)
{
    std::vector<std::string> out;
    for (int row = 0; row < list.Count(); ++row)
        out.push_back(list.PathAt(row).value_or("?"));
    return out;
}

TEST(CameraSchemes, ListOrder)
{
    // Recording-time order whatever the counters say (this one wraps at
    // 9999 across midnight), fronts before rear and interior clips; names
    // without a time first, in today's order (whose twins keep the order
    // they were added in, so none are here).
    const std::vector<std::string> expected = {
        "/d/holiday.MOV",
        "/d/REC_00002.MOV",
        "/d/2024_0612_235800_9998F.MP4",
        "/d/2024_0612_235800_9998R.MP4",
        "/d/2024_0612_235900_9999F.mp4",
        "/d/2024_0612_235900_9999I.mp4",
        "/d/2024_0613_000000_0000F.MP4",
        "/d/2024_0613_000000_0000R.MP4",
        "/d/Front/20240613_000100.mp4", // unmarked: the folder tells the camera
        "/d/Rear/20240613_000100.mp4",
        "/d/20240613000200.MOV",
    };
    // Added in several orders, one clip at a time and as one scan.
    std::vector<std::string> order = expected;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 1)
            std::reverse(order.begin(), order.end());
        if (round == 2)
            std::sort(order.begin(), order.end(), [](const std::string &a, const std::string &b) {
                return FileNameOf(a) != FileNameOf(b) ? FileNameOf(a) < FileNameOf(b) : a < b;
            });
        ClipList list;
        for (const std::string &path : order)
            list.Add(path, 0);
        EXPECT_EQ(listed(list), expected);
    }
    FolderScan scan;
    scan.ok = true;
    for (const std::string &path : order) // file-name order, as a scan gives them
        scan.clips.push_back({path, 0, false});
    ClipList list;
    EXPECT_EQ(list.SetScan(scan), static_cast<int>(expected.size()));
    EXPECT_EQ(listed(list), expected);
}

// A scan's rows are those of adding its clips one at a time, odd names too.
TEST(CameraSchemes, ScanRowsMatchAddingInTurn)
{
    const std::vector<std::vector<std::string>> sets = {
        {"/d/b.MOV", "/d/a.MOV", "/d/c_2.MOV", "/d/c_1.MOV", "/d/c_1R.MOV"},
        {"/d/0042.MOV", "/d/a_7.MOV", "/d/zoo.MOV", "/d/_0005.MOV", "/d/x_-3.MOV", "/d/2024_0101_000000F.MP4"},
        {"/d/-5.MOV", "/d/a_1.MOV", "/d/b_0.MOV", "/d/9.MOV"},
    };
    for (std::vector<std::string> names : sets) {
        std::sort(names.begin(), names.end());
        ClipList one, whole;
        FolderScan scan;
        scan.ok = true;
        for (const std::string &path : names) {
            one.Add(path, 0);
            scan.clips.push_back({path, 0, false});
        }
        whole.SetScan(scan);
        EXPECT_EQ(listed(whole), listed(one)) << names.front();
    }
}

TEST(CameraSchemes, DrivesByGaps)
{
    // Three-minute clips: a new drive after more than two minutes between
    // one clip's end and the next one's start.
    const std::vector<TimedFile> files = {
        {"a", 0}, {"b", 180}, {"c", 360 + 120}, {"d", 660 + 121}, {"e", 960 + 1000}, {"f", 960 + 1000 + 60},
    };
    std::vector<int> asked;
    const auto seconds = [&](size_t i) {
        asked.push_back(static_cast<int>(i));
        return std::int64_t{180};
    };
    const struct
    {
        size_t at, first, last;
    } cases[] = {
        {0, 0, 2}, {1, 0, 2}, {2, 0, 2}, // a gap of exactly 120 s joins
        {3, 3, 3},                       // 121 s apart: alone
        {4, 4, 5}, {5, 4, 5},            // overlapping clips join
        {9, 9, 9},
    };
    for (const auto &c : cases) {
        const auto [first, last] = DriveAround(files, c.at, seconds);
        EXPECT_EQ(first, c.first) << c.at;
        EXPECT_EQ(last, c.last) << c.at;
    }
}

} // namespace
