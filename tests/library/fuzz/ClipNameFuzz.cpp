// libFuzzer target: arbitrary bytes as file names and paths (one a line)
// through the naming rules of a recording and the clip list that orders
// them. Any crash, sanitizer report or broken rule below fails.
#include "library/ClipList.h"
#include "library/ClipNaming.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

#define Check(ok) CheckAt((ok), __LINE__)

void CheckAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "broken rule at line %d\n", line);
        std::abort();
    }
}

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

void CheckPath(std::string_view path)
{
    using namespace library;
    const bool clip = IsClipName(path);
    const std::string log = GpsLogPathFor(path);
    Check(clip == !log.empty());
    if (clip) {
        Check(EndsWith(log, ".nmea"));
        // The log names a log file of its own folder.
        Check(!ClipPathsForLog(log).empty());
    }
    const std::string rear = RearTwinPath(path);
    if (!rear.empty()) {
        Check(IsRearClipName(rear));
        Check(FrontTwinPath(rear) == path);
        // Whether the twin shares the log depends on which files exist
        // (a name ending in "R" is a rear clip only beside its front twin).
        Check(!GpsLogPathFor(rear).empty());
    }
    const std::string front = FrontTwinPath(path);
    if (!front.empty())
        Check(IsRearClipName(path) && IsClipName(front));
    (void)SequenceNumber(FileNameOf(path));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string_view> lines;
    // Up to 64 names: a list of thousands only repeats the same rules, and
    // each insert reads every row, so it would cost most of the run.
    for (std::size_t at = 0; at <= text.size() && lines.size() < 64;) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }

    // The list against a plain copy of its rows' texts.
    library::ClipList list;
    std::vector<std::string> texts;
    for (std::string_view line : lines) {
        CheckPath(line);
        const std::string_view name = library::FileNameOf(line);
        // A time from the name's bytes, far past and future included.
        std::time_t when = 0;
        for (unsigned char c : name.substr(0, 8))
            when = when * 131 + c;
        const std::string entry = library::ClipEntryText(name, when);
        Check(entry.compare(0, name.size(), name) == 0);
        const int at = library::ClipInsertIndex(texts, name);
        Check(at >= 0 && at <= static_cast<int>(texts.size()));
        const int row = list.Add(std::string(line), when);
        Check((row >= 0) == library::IsClipName(line));
        if (row >= 0) {
            // Names with a recording time are placed by that time, so the
            // row may differ from the number rule's place.
            Check(row <= static_cast<int>(texts.size()));
            texts.insert(texts.begin() + row, entry);
        }
    }
    Check(list.Count() == static_cast<int>(texts.size()));
    for (int row = 0; row < list.Count(); ++row)
        Check(list.Rows()[static_cast<std::size_t>(row)].text == texts[static_cast<std::size_t>(row)]);
    // Rows point at their paths; removing them all empties the paths too.
    for (int row = 0; row < list.Count(); ++row)
        Check(list.PathAt(row).has_value());
    while (list.Count() > 0)
        list.Remove(static_cast<int>(size % static_cast<std::size_t>(list.Count())));
    Check(list.PathCount() == 0);
    return 0;
}
