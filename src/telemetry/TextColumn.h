// One telemetry column: text entries in insertion order, addressed by index.
// Runs of "0" padding are kept as counts, so padding a log up to a very long
// clip length costs no memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telemetry {

class TextColumn
{
public:
    void Clear();
    void Append(std::string text);
    // Room for n more appended texts.
    void Reserve(std::size_t n) { m_texts.reserve(m_texts.size() + n); }
    // Appends n entries "0"; nothing when n <= 0.
    void AppendZeros(std::int64_t n);

    std::int64_t Size() const { return static_cast<std::int64_t>(m_texts.size()) + m_zeroCount; }
    bool Empty() const { return Size() == 0; }
    // Entry i; an empty view when i is outside the column.
    std::string_view At(std::int64_t i) const;

    // Calls f(index, text) for every entry appended with Append, in order
    // (padding zeros are skipped).
    template <class F> void ForEachAppended(F &&f) const
    {
        std::size_t run = 0;
        std::int64_t zerosBefore = 0;
        for (std::size_t t = 0; t < m_texts.size(); ++t) {
            while (run < m_runs.size() && m_runs[run].textIndex <= static_cast<std::int64_t>(t))
                zerosBefore += m_runs[run++].count;
            f(static_cast<std::int64_t>(t) + zerosBefore, std::string_view(m_texts[t]));
        }
    }

private:
    struct ZeroRun
    {
        std::int64_t start;     // index of its first entry
        std::int64_t count;     // entries in the run
        std::int64_t textIndex; // appended texts before it
    };
    std::vector<std::string> m_texts;
    std::vector<ZeroRun> m_runs;
    std::int64_t m_zeroCount = 0;
};

} // namespace telemetry
