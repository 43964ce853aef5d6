#include "telemetry/NmeaSplitter.h"

namespace telemetry {

void NmeaSentence::Clear()
{
    lengths.fill(0);
    fieldCount = 1;
    fieldTruncated = false;
    fieldsDropped = false;
}

void NmeaSentence::Append(char c)
{
    if (fieldsDropped)
        return;
    const int f = fieldCount - 1;
    if (lengths[f] >= kMaxFieldChars) {
        fieldTruncated = true;
        return;
    }
    slots[f][lengths[f]++] = c;
    slots[f][lengths[f]] = '\0';
}

void NmeaSentence::NextField()
{
    if (fieldCount >= kMaxFields) {
        fieldsDropped = true;
        return;
    }
    lengths[fieldCount] = 0;
    ++fieldCount;
}

void NmeaBufferSplitter::Feed(std::string_view data)
{
    for (char c : data) {
        if (c == '$') {
            if (m_sawSeparator) {
                m_sink(m_sentence);
                m_sentence.Clear();
                m_sawSeparator = false;
                m_sentenceBytes = 0;
            }
            // Restart field 0 with the "$" as its first character.
            m_sentence.Clear();
            m_sentence.Append('$');
        } else if (c == ',' || c == '*') {
            m_sawSeparator = true;
            m_sentence.NextField();
        } else {
            m_sentence.Append(c);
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
    if (m_state != State::BeforeDollar)
        m_sink(m_sentence);
    m_state = State::BeforeDollar;
    m_pendingCr = false;
}

void NmeaLineSplitter::Feed(std::string_view data)
{
    for (char c : data) {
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
            if (c == ',')
                m_sentence.NextField();
            else if (c == '*')
                m_state = State::AfterStar;
            else
                m_sentence.Append(c);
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
