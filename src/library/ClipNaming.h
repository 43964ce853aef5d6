// How cameras name the files of one recording, and how a clip becomes a list
// entry. Plain functions of text, callable from any thread; the functions
// that take a FileProbe ask it (by default the file system) whether a
// candidate file exists, and nothing else. localtime_r is the only library
// state ClipEntryText reads.
//
// The first camera's recording is STEM.MOV (front), STEMR.MOV (rear twin),
// STEM.nmea (GPS log). Other cameras mark the camera with a letter at the end
// of the stem: F front, R rear, I interior, after a digit or a separator
// ("_", "-", " ", "."), optionally behind a recording-type letter N normal,
// E event, P parking, M manual ("..._0007F", "..._NR", "..._0007PF"); front
// and rear may also sit in sibling folders ("Front"/"Rear", "F"/"R",
// "Back"), with or without the letter. A letter after another letter is part
// of a word ("GOLF.MP4"), except the first camera's rear "R" on ".MOV" and
// ".mov": "TOUR.MOV" is the rear clip of "TOU.MOV" only while that file
// exists.
//
// Endings are matched case-sensitively and only at the end of the file name,
// so "movie.MOV.bak" is no clip and "/d/clip" never matches inside
// "/d/clip2.MOV". A stem is never empty: ".MOV" alone is no clip.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace library {

// The part after the last '/' (the whole text when there is none).
std::string_view FileNameOf(std::string_view path);

// The name (or path) ends in ".MOV", ".mov", ".AVI", ".avi", ".MP4" or
// ".mp4", with a non-empty file-name stem before it.
bool IsClipName(std::string_view fileName);

enum class CameraRole { Front, Rear, Interior };
enum class RecordingType { Unmarked, Normal, Event, Parking, Manual };

// What a clip's file name says about it (no file access).
struct ClipNameInfo
{
    bool clip = false;            // IsClipName
    std::string_view stem;        // the file name without its ending
    std::string_view ending;      // ".MP4", ...
    CameraRole camera = CameraRole::Front;
    bool cameraMarked = false;    // a camera letter after a digit or separator
    bool legacyRearForm = false;  // "WORDR.MOV": rear only beside "WORD.MOV"
    RecordingType type = RecordingType::Unmarked;
    // The stem without the camera letter (and a separator right before it):
    // what the recording's files have in common. The whole stem when unmarked.
    std::string_view base;
    // The date and time the name carries (YYYY_MMDD_HHMMSS, YYYYMMDD_HHMMSS,
    // YYYYMMDD-HHMMSS or YYYYMMDDHHMMSS, not inside a longer run of digits),
    // as seconds since 1970 of that wall-clock time read as UTC: good for
    // order and gaps, not a true instant.
    std::optional<std::int64_t> recorded;
};
// The name's parts; `clip` false (and the rest empty) when it is no clip.
ClipNameInfo ParseClipName(std::string_view fileName);

// The date and time a file name carries (any ending, e.g. a ".nmea" log), as
// ClipNameInfo::recorded.
std::optional<std::int64_t> NameTime(std::string_view fileName);

// Folder names (any case) that hold one camera's clips: "front"/"f",
// "rear"/"r"/"back", "interior"/"inside"/"cabin"/"i".
std::optional<CameraRole> CameraOfFolder(std::string_view folderName);
// Folder names (any case) of event or locked recordings: "Event", "EMR",
// "RO", "Protected", "Locked", "SOS", "evt_rec", "manual_rec", ...
bool IsProtectedFolder(std::string_view folderName);

using FileProbe = std::function<bool(const std::string &path)>;
// A regular file (links followed) at path.
bool RegularFileExists(const std::string &path);

// The files of the recording a clip belongs to. `chosen` is the role of the
// clip asked about: its letter, else (for "WORDR.MOV") rear when "WORD.MOV"
// exists, else its folder's camera, else front. Members not found are empty;
// the chosen clip always fills its own role.
struct RecordingFiles
{
    CameraRole chosen = CameraRole::Front;
    std::string front, rear, interior;
};
RecordingFiles FindRecording(std::string_view clipPath, const FileProbe &exists = RegularFileExists);

// The clip the main window plays for a chosen clip (its front twin when that
// exists, else itself) and the one the rear window plays: the chosen rear or
// interior clip, else the front's rear twin, else its interior twin.
struct PlayPair
{
    std::string front;
    std::string rear; // empty: no second camera
};
PlayPair PairForPlaying(std::string_view clipPath, const FileProbe &exists = RegularFileExists);

// One path for all files of a recording (the path of its front clip, or of
// the clip itself when it has none); empty for a path that is no clip name.
std::string RecordingKey(std::string_view clipPath, const FileProbe &exists = RegularFileExists);

// The GPS log of a clip: beside the recording's front clip (the clip itself
// when it has none), its base + ".nmea"; when that does not exist but the
// front's own stem + ".nmea" does, that one. So "NAME.MOV" and "NAMER.MOV"
// share "NAME.nmea", "..._0007F.MP4" and "..._0007R.MP4" share
// "..._0007.nmea", "..._NF.MP4" and "..._NR.MP4" share "..._N.nmea". Empty
// when the path is no clip name.
std::string GpsLogPathFor(std::string_view clipPath, const FileProbe &exists = RegularFileExists);

// The front clips whose log is `logPath` ("STEM.nmea") by the first camera's
// rule: STEM with each clip ending, in the order the endings are searched.
// Empty when the path does not end in ".nmea" after a non-empty file name.
std::vector<std::string> ClipPathsForLog(std::string_view logPath);

// The first camera's text forms: "STEMR.MOV" or "STEMR.mov" with a non-empty
// STEM (a rear name when its front twin exists).
bool IsRearClipName(std::string_view fileName);
// "STEM.MOV" -> "STEMR.MOV" (same for ".mov"); empty for a rear name, for
// other endings and for non-clips.
std::string RearTwinPath(std::string_view frontPath);
// "STEMR.MOV" -> "STEM.MOV" (same for ".mov"); empty when not a rear name.
std::string FrontTwinPath(std::string_view rearPath);

// The number between the last '_' (the start when there is none) and the
// last '.', read as atoi does (leading blanks, sign, digits up to the first
// other character) and saturating at the range of long. 0 when there is no
// '.', or when the last '_' comes after the last '.'. Pass file names or
// entry texts, not paths (a '_' in a folder name would count).
long SequenceNumber(std::string_view name);

// Row at which a clip named fileName goes into a list whose rows read
// entryTexts: 0 (top) when the name has no '_' or no '.' after its first
// character; otherwise the count of rows whose SequenceNumber is <= the
// name's, so the list stays in ascending order and equal numbers keep the
// order they were added in.
int ClipInsertIndex(const std::vector<std::string> &entryTexts, std::string_view fileName);
// The same, from the rows' SequenceNumber values (kept by a list so an add
// does not reread every row's text).
int ClipInsertIndexByNumbers(const std::vector<long> &entryNumbers, std::string_view fileName);

// Where a clip goes in the list. Names that carry a date and time come after
// all others, by (time, sequence number, camera: front, rear, interior);
// the others by sequence number as ClipInsertIndex orders them.
struct ClipOrderKey
{
    bool timed = false;
    bool top = false; // untimed, no '_' or '.' after the first character: goes to the top
    std::int64_t time = 0;
    long number = 0;
    int camera = 0;
    bool operator<=(const ClipOrderKey &o) const;
    bool operator<(const ClipOrderKey &o) const;
};
// The key of a clip path (its folder gives the camera of an unmarked name).
ClipOrderKey OrderKeyOf(std::string_view clipPath);
// Row for a clip of `key` in a list whose rows have `rowKeys`: 0 for a top
// key, else the count of rows whose key is <= it.
int ClipInsertIndexByKeys(const std::vector<ClipOrderKey> &rowKeys, const ClipOrderKey &key);

// The row text: the name padded with blanks to 15 characters (UTF-8
// characters are counted, longer names get none), then
// "     %Y-%m-%d %H:%M:%S" of lastWrite in local time. A time before the
// year 1900 or one localtime cannot convert is shown as the time value 0.
std::string ClipEntryText(std::string_view fileName, std::time_t lastWrite);
// What a protected recording's row text ends in.
inline constexpr std::string_view kProtectedMark = "   [protected]";

} // namespace library
