// How the camera names the files of one recording, and how a clip becomes a
// list entry. Plain functions of text (no file access), callable from any
// thread; localtime_r is the only library state ClipEntryText reads.
//
// A recording is  STEM.MOV (front), STEMR.MOV (rear twin), STEM.nmea (GPS log).
// Endings are matched case-sensitively and only at the end of the file name,
// so "movie.MOV.bak" is no clip and "/d/clip" never matches inside
// "/d/clip2.MOV". A stem is never empty: ".MOV" alone is no clip.
// Rear twins pair for ".MOV" and ".mov" only (the camera's own endings); an
// ".mp4" or ".avi" clip has no twin and its log is its own stem + ".nmea".
// A front clip whose stem ends in "R" (say "TOUR.MOV") reads as a rear clip:
// the names carry no other mark.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace library {

// The part after the last '/' (the whole text when there is none).
std::string_view FileNameOf(std::string_view path);

// The name (or path) ends in ".MOV", ".mov", ".AVI", ".avi", ".MP4" or
// ".mp4", with a non-empty file-name stem before it.
bool IsClipName(std::string_view fileName);

// The GPS log of a clip: the path without "R.MOV"/"R.mov" (rear clip) or
// without its clip ending, plus ".nmea". Empty when the path is no clip name.
std::string GpsLogPathFor(std::string_view clipPath);

// The front clips whose log GpsLogPathFor names `logPath` ("STEM.nmea"):
// STEM with each clip ending, in the order the endings are searched. Empty
// when the path does not end in ".nmea" after a non-empty file name.
std::vector<std::string> ClipPathsForLog(std::string_view logPath);

// "STEMR.MOV" or "STEMR.mov" with a non-empty STEM.
bool IsRearClipName(std::string_view fileName);
// "STEM.MOV" -> "STEMR.MOV" (same for ".mov"); empty for a rear clip, for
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

// The row text: the name padded with blanks to 15 characters (UTF-8
// characters are counted, longer names get none), then
// "     %Y-%m-%d %H:%M:%S" of lastWrite in local time. A time before the
// year 1900 or one localtime cannot convert is shown as the time value 0.
std::string ClipEntryText(std::string_view fileName, std::time_t lastWrite);

} // namespace library
