/*
 * Stores a column as appended texts plus a list of zero runs, each remembering where it starts in
 * the column, how long it is and how many texts were appended before it. AppendZeros adds or
 * extends runs, and At maps an index back through the last run at or before it to either "0" or a
 * text.
 */
#include "telemetry/TextColumn.h"

#include <algorithm>

namespace telemetry {

void TextColumn::Clear()
{
    m_texts.clear();
    m_runs.clear();
    m_zeroCount = 0;
}

void TextColumn::Append(std::string text)
{
    m_texts.push_back(std::move(text));
}

void TextColumn::AppendZeros(std::int64_t n)
{
    if (n <= 0)
        return;
    const std::int64_t textIndex = static_cast<std::int64_t>(m_texts.size());
    // A run that follows another with no text appended between them extends it, so runs stay
    // sorted by start and no two are adjacent.
    if (!m_runs.empty() && m_runs.back().textIndex == textIndex)
        m_runs.back().count += n;
    else
        m_runs.push_back({Size(), n, textIndex});
    m_zeroCount += n;
}

std::string_view TextColumn::At(std::int64_t i) const
{
    if (i < 0 || i >= Size())
        return {};
    // Last run starting at or before i.
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), i,
                               [](std::int64_t v, const ZeroRun &r) { return v < r.start; });
    if (it == m_runs.begin())
        return m_texts[static_cast<std::size_t>(i)];
    const ZeroRun &r = *(it - 1);
    if (i < r.start + r.count)
        return "0";
    // Entries after the run are texts, counted from the run's text index.
    return m_texts[static_cast<std::size_t>(r.textIndex + (i - r.start - r.count))];
}

} // namespace telemetry
