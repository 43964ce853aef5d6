/*
 * Splits NMEA text into NmeaSentence fields through two state machines that call a sink once per
 * sentence. NmeaBufferSplitter treats the whole log as one stream where "$" separates sentences.
 * NmeaLineSplitter works per line, stops reading a line at "*" and can skip lines through a
 * filter. Both keep their state between Feed calls, so input may be cut anywhere. Each needs
 * Finish to emit the last sentence and reset its state.
 */
#include "telemetry/NmeaSplitter.h"

#include <cstring>

namespace telemetry {

namespace {

// Characters that end a run of field text: bit 1 in the buffer walk, bit 2 in
// the line walk.
constexpr std::array<std::uint8_t, 256> kSpecial = [] {
    std::array<std::uint8_t, 256> t{};
    t['$'] |= 1;
    // "," and "*" end fields in both walks. "$" matters only to the buffer walk, so in a line a
    // later "$" is field text. CR and LF matter only to the line walk, so the buffer walk stores
    // them in fields.
    t[','] |= 3;
    t['*'] |= 3;
    t['\r'] |= 2;
    t['\n'] |= 2;
    return t;
}();

bool IsBufferSpecial(char c)
{
    return kSpecial[static_cast<unsigned char>(c)] & 1;
}

bool IsLineSpecial(char c)
{
    return kSpecial[static_cast<unsigned char>(c)] & 2;
}

} // namespace

void NmeaBufferSplitter::Feed(std::string_view data)
{
    const char *p = data.data();
    const char *const end = p + data.size();
    while (p < end) {
        // A run of ordinary characters goes into the current field at once.
        const char *q = p;
        while (q < end && !IsBufferSpecial(*q))
            ++q;
        if (q != p) {
            // m_sentenceBytes counts every byte of the sentence, including bytes the sentence cut
            // off, so Finish judges the raw input length.
            m_sentence.AppendRun(p, static_cast<std::size_t>(q - p));
            m_sentenceBytes += static_cast<std::size_t>(q - p);
            p = q;
            if (p == end)
                break;
        }
        const char c = *p++;
        if (c == '$') {
            // A "$" with no "," or "*" since the last "$" restarts field 0 instead of emitting.
            // For example, "$$GPRMC" gives field 0 "$GPRMC".
            if (m_sawSeparator) {
                m_sink(m_sentence);
                m_sawSeparator = false;
                m_sentenceBytes = 0;
            }
            // Restart field 0 with the "$" as its first character.
            m_sentence.Clear();
            m_sentence.Append('$');
        } else {
            m_sawSeparator = true;
            m_sentence.NextField();
        }
        ++m_sentenceBytes;
    }
}

void NmeaBufferSplitter::Finish()
{
    // A sentence whose only byte is a trailing "$" counts 1 and is dropped. Any sentence of two or
    // more bytes is emitted, even with no separator.
    if (m_sentenceBytes >= 2)
        m_sink(m_sentence);
    m_sentence.Clear();
    m_sawSeparator = false;
    m_sentenceBytes = 0;
}

void NmeaLineSplitter::EndLine()
{
    // A rejected line, or a line that never reached "$", ends without output.
    if (m_state != State::BeforeDollar && !m_skipping)
        m_sink(m_sentence);
    m_state = State::BeforeDollar;
    m_skipping = false;
    m_pendingCr = false;
}

void NmeaLineSplitter::Feed(std::string_view data)
{
    const char *p = data.data();
    const char *const end = p + data.size();
    // A CR at the end of the previous piece could not be matched with a following LF until now.
    if (p < end && m_pendingCr) {
        // A CR that ended the previous piece: dropped before LF, else a character.
        m_pendingCr = false;
        if (*p != '\n' && m_state == State::InSentence)
            m_sentence.Append('\r');
    }
    while (p < end) {
        switch (m_state) {
        case State::BeforeDollar:
            while (p < end && *p != '$' && *p != '\n')
                ++p;
            if (p == end)
                return;
            // An LF before any "$" ends an empty line.
            if (*p++ == '\n') {
                EndLine();
            } else {
                m_sentence.Clear();
                m_sentence.Append('$');
                m_state = State::InSentence;
            }
            break;
        case State::InSentence: {
            const char *q = p;
            while (q < end && !IsLineSpecial(*q))
                ++q;
            if (q != p)
                m_sentence.AppendRun(p, static_cast<std::size_t>(q - p));
            p = q;
            if (p == end)
                return;
            const char c = *p++;
            if (c == '\n') {
                EndLine();
            } else if (c == '\r') {
                // A CR directly before LF is dropped, so CR LF lines end like LF lines. A lone CR
                // stays in the field.
                if (p == end)
                    m_pendingCr = true;
                else if (*p != '\n')
                    m_sentence.Append('\r');
            } else if (m_filter && m_sentence.fieldCount == 1 && !m_filter(m_sentence)) {
                m_skipping = true;
                m_state = State::AfterStar;
            } else if (c == ',') {
                m_sentence.NextField();
            } else {
                // "*" ends the sentence, so the checksum after it is never stored.
                m_state = State::AfterStar;
            }
            break;
        }
        case State::AfterStar: {
            // Nothing more of this line matters: jump to its end.
            const void *nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (!nl)
                return;
            p = static_cast<const char *>(nl) + 1;
            EndLine();
            break;
        }
        }
    }
}

void NmeaLineSplitter::Finish()
{
    // A last CR with no LF after it is kept as a character.
    if (m_pendingCr && m_state == State::InSentence)
        m_sentence.Append('\r');
    // Emits a last line that lacked a closing LF.
    EndLine();
}

void SplitBuffer(std::string_view buffer, const SentenceSink &sink)
{
    NmeaBufferSplitter splitter(sink);
    splitter.Feed(buffer);
    splitter.Finish();
}

void SplitLines(std::string_view text, const SentenceSink &sink)
{
    NmeaLineSplitter splitter(sink);
    splitter.Feed(text);
    splitter.Finish();
}

} // namespace telemetry
