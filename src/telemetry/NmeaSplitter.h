// Splitting of GPS log text into sentences and fields.
//
// A sentence is held in 22 fieldText of 19 characters, as the camera's logs never
// need more. Input that does not fit is cut, never overrun:
//   - a field longer than 19 characters keeps its first 19 characters
//     (`fieldTruncated` is set);
//   - fields after the 22nd are dropped, the first 22 are kept and the
//     sentence is still used (`fieldsDropped` is set).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace telemetry {

struct NmeaSentence
{
    static constexpr int kMaxFields = 22;
    static constexpr int kMaxFieldChars = 19;

    // Not named "slots": Qt defines that word as a macro.
    std::array<std::array<char, kMaxFieldChars + 1>, kMaxFields> fieldText{};
    std::array<std::uint8_t, kMaxFields> lengths{};
    int fieldCount = 1; // fields seen so far, at most kMaxFields
    bool fieldTruncated = false;
    bool fieldsDropped = false;

    // Field i, empty when the sentence has no such field.
    std::string_view Field(int i) const
    {
        if (i < 0 || i >= fieldCount)
            return {};
        return std::string_view(fieldText[i].data(), lengths[i]);
    }
    // Character i of field 0, '\0' past its end.
    char IdChar(int i) const { return i < lengths[0] ? fieldText[0][i] : '\0'; }

    bool IsRmc() const { return IdChar(3) == 'R' && IdChar(4) == 'M' && IdChar(5) == 'C'; }
    bool IsGga() const { return IdChar(3) == 'G' && IdChar(4) == 'G' && IdChar(5) == 'A'; }
    bool IsGSensor() const { return IdChar(1) == 'G' && IdChar(2) == 'S' && IdChar(3) == 'E'; }

    void Clear()
    {
        lengths[0] = 0;
        fieldCount = 1;
        fieldTruncated = false;
        fieldsDropped = false;
    }
    void Append(char c)
    {
        if (fieldsDropped)
            return;
        const int f = fieldCount - 1;
        if (lengths[f] >= kMaxFieldChars) {
            fieldTruncated = true;
            return;
        }
        fieldText[f][lengths[f]++] = c;
        fieldText[f][lengths[f]] = '\0';
    }
    void AppendRun(const char *text, std::size_t n)
    {
        if (fieldsDropped)
            return;
        const int f = fieldCount - 1;
        const std::size_t room = static_cast<std::size_t>(kMaxFieldChars - lengths[f]);
        if (n > room) {
            fieldTruncated = true;
            n = room;
        }
        std::memcpy(fieldText[f].data() + lengths[f], text, n);
        lengths[f] = static_cast<std::uint8_t>(lengths[f] + n);
        fieldText[f][lengths[f]] = '\0';
    }
    void NextField()
    {
        if (fieldCount >= kMaxFields) {
            fieldsDropped = true;
            return;
        }
        lengths[fieldCount] = 0;
        ++fieldCount;
    }
};

using SentenceSink = std::function<void(const NmeaSentence &)>;
// Decides from field 0 alone whether a sentence is worth splitting further.
using SentenceFilter = bool (*)(const NmeaSentence &);

// The whole-buffer walk used for the current clip's log. "$" ends the current
// sentence once a separator was seen in it (and starts the next one), else it
// restarts field 0; "," and "*" end a field; everything else, line ends
// included, belongs to the current field. Feed the buffer in any pieces.
class NmeaBufferSplitter
{
public:
    explicit NmeaBufferSplitter(SentenceSink sink) : m_sink(std::move(sink)) {}
    void Feed(std::string_view data);
    // Ends the last sentence; a sentence that began on the buffer's last byte
    // is not a sentence.
    void Finish();

private:
    SentenceSink m_sink;
    NmeaSentence m_sentence;
    bool m_sawSeparator = false;
    std::size_t m_sentenceBytes = 0;
};

// The line-by-line walk used for route logs: characters before the first "$"
// of a line are skipped, fields end at ",", the sentence ends at "*" or at the
// end of the line (LF or CR LF). Lines without "$" give no sentence.
class NmeaLineSplitter
{
public:
    // With a filter, lines whose field 0 it rejects are skipped without
    // splitting them and never reach the sink.
    explicit NmeaLineSplitter(SentenceSink sink, SentenceFilter filter = nullptr)
        : m_sink(std::move(sink)), m_filter(filter)
    {
    }
    void Feed(std::string_view data);
    void Finish();

private:
    enum class State { BeforeDollar, InSentence, AfterStar };
    void EndLine();

    SentenceSink m_sink;
    SentenceFilter m_filter;
    NmeaSentence m_sentence;
    State m_state = State::BeforeDollar;
    bool m_skipping = false; // rejected by the filter: nothing to emit at the line end
    bool m_pendingCr = false;
};

// Whole-buffer and line-by-line walks over a complete text.
void SplitBuffer(std::string_view buffer, const SentenceSink &sink);
void SplitLines(std::string_view text, const SentenceSink &sink);

} // namespace telemetry
