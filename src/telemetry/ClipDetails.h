// What the clip list shows about each clip beside its name: when it was
// recorded, how long it runs, whether it has GPS positions and how many
// G-sensor events it holds. The length and the telemetry take file reads
// (the container's header, the GPS log or the telemetry inside the clip), so
// a card's thousands of clips are described by ClipDetailsWorker away from
// the user-interface thread, while the list shows at once with what the names
// and the folder listing give.
//
// Threads: the text functions and ReadClipDetails run on any thread and keep
// no state. ClipDetailsWorker: the constructor, Request and the destructor run
// on the owner's thread; the worker (platform::LatestRequestWorker) reads the
// clips on its thread. Results go to `post` on that thread under the
// worker's lock, in batches, so none is posted once a newer request or the
// destructor has begun; `post` hands them to the owner's thread (a queued
// call). A request replaces the one being worked on: the rest of the old
// list is dropped, and results carry their request's generation.
#pragma once

#include "platform/LatestRequestWorker.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telemetry {

struct ClipDetails
{
    int lengthSeconds = 0; // whole seconds; 0: unknown
    bool gps = false;      // the clip's log (beside it or inside it) has a position
    int events = 0;        // G-sensor events found in that log
};

// Reads the clip's length and its log.
ClipDetails ReadClipDetails(const std::string &clipPath);

// The date and time the name carries, else the file's last write in local
// time: "12-16 23:04" for the list's column, "2026-12-16 23:04:38" in full.
enum class RecordedForm { Column, Full };
std::string RecordedText(std::string_view clipPath, std::time_t lastWrite, RecordedForm form);
// "0:12", "12:05", "1:02:05"; "-" for an unknown length.
std::string LengthText(int seconds);
// "yes" or "-".
std::string GpsText(bool gps);

struct ClipDetailsResult
{
    std::uint64_t generation = 0;
    std::string clip;
    ClipDetails details;
};

class ClipDetailsWorker
{
public:
    using Post = std::function<void(std::vector<ClipDetailsResult>)>;

    explicit ClipDetailsWorker(Post post);
    // Stops the worker and waits for it; the clip being read is not posted.
    ~ClipDetailsWorker();
    ClipDetailsWorker(const ClipDetailsWorker &) = delete;
    ClipDetailsWorker &operator=(const ClipDetailsWorker &) = delete;

    // Describes `clips` in order, replacing any earlier request.
    void Request(std::uint64_t generation, std::vector<std::string> clips);

private:
    Post m_post;
    platform::LatestRequestWorker<std::pair<std::uint64_t, std::vector<std::string>>> m_worker;
};

} // namespace telemetry
