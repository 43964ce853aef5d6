// Drives of recordings whose names carry their date and time: clips follow
// each other in one drive until a gap of more than kDriveGapSeconds lies
// between one clip's end and the next one's start (a stop, parking). Plain
// functions, any thread; TimedSiblings reads one folder's names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace library {

inline constexpr std::int64_t kDriveGapSeconds = 120;

struct TimedFile
{
    std::string path;
    std::int64_t start = 0; // NameTime of its name
};

// The files beside `path` (its folder, not descending, links followed)
// whose names carry a date and time and pass `accept` (given the file name),
// sorted by that time, then by name. Empty when the folder cannot be read.
std::vector<TimedFile> TimedSiblings(const std::string &path,
                                     const std::function<bool(std::string_view name)> &accept);

// The first and last index of the drive around files[at] (files sorted by
// start); `seconds(i)` is the length of files[i] and is asked only for the
// files the walk passes. A gap of exactly kDriveGapSeconds still joins.
std::pair<size_t, size_t> DriveAround(const std::vector<TimedFile> &files, size_t at,
                                      const std::function<std::int64_t(size_t)> &seconds);

} // namespace library
