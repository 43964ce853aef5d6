#include "telemetry/NmeaSplitter.h"

#include <cstring>

namespace telemetry {

void NmeaBufferSplitter::Feed(std::string_view data)
{
    const char *p = data.data();
    const char *const end = p + data.size();
    while (p < end) {
        // A run of ordinary characters goes into the current field at once.
        const char *q = p;
        while (q < end && *q != '$' && *q != ',' && *q != '*')
            ++q;
        if (q != p) {
            m_sentence.AppendRun(p, static_cast<std::size_t>(q - p));
            m_sentenceBytes += static_cast<std::size_t>(q - p);
            p = q;
            if (p == end)
                break;
        }
        const char c = *p++;
        if (c == '$') {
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
    if (m_sentenceBytes >= 2)
        m_sink(m_sentence);
    m_sentence.Clear();
    m_sawSeparator = false;
    m_sentenceBytes = 0;
}

void NmeaLineSplitter::EndLine()
{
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
    while (p < end) {
        if (m_state == State::AfterStar) {
            // Nothing more of this line matters: jump to its end.
            const void *nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (!nl)
                return;
            p = static_cast<const char *>(nl);
        }
        const char c = *p++;
        if (c == '\n') {
            EndLine();
            continue;
        }
        if (m_pendingCr) {
            // A CR not followed by LF is an ordinary character.
            m_pendingCr = false;
            if (m_state == State::InSentence)
                m_sentence.Append('\r');
        }
        if (c == '\r') {
            m_pendingCr = true;
            continue;
        }
        switch (m_state) {
        case State::BeforeDollar:
            if (c == '$') {
                m_sentence.Clear();
                m_sentence.Append('$');
                m_state = State::InSentence;
            }
            break;
        case State::InSentence:
            if (c == ',' || c == '*') {
                if (m_filter && m_sentence.fieldCount == 1 && !m_filter(m_sentence)) {
                    m_skipping = true;
                    m_state = State::AfterStar;
                    break;
                }
                if (c == ',')
                    m_sentence.NextField();
                else
                    m_state = State::AfterStar;
            } else {
                m_sentence.Append(c);
            }
            break;
        case State::AfterStar:
            break;
        }
    }
}

void NmeaLineSplitter::Finish()
{
    if (m_pendingCr && m_state == State::InSentence)
        m_sentence.Append('\r');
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
