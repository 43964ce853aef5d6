// Sentence splitting and the text <-> number rules of the telemetry columns.
#include "telemetry/GpsTelemetry.h"
#include "telemetry/NmeaSplitter.h"
#include "telemetry/TextConv.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace telemetry;

namespace {

// One reported sentence, kept as plain strings and flags so that whole runs can be compared with
// one EXPECT_EQ through the defaulted ==.
struct Split
{
    std::vector<std::string> fields;
    bool truncated = false;
    bool dropped = false;
    bool operator==(const Split &) const = default;
};

// Calls a one-shot splitter on the whole text. Each sentence passed to the sink is copied into a
// Split in the order reported, so the result keeps that order.
std::vector<Split> Collect(void (*split)(std::string_view, const SentenceSink &), std::string_view text)
{
    std::vector<Split> out;
    split(text, [&](const NmeaSentence &s) {
        Split one;
        for (int i = 0; i < s.fieldCount; ++i)
            one.fields.emplace_back(s.Field(i));
        one.truncated = s.fieldTruncated;
        one.dropped = s.fieldsDropped;
        out.push_back(one);
    });
    return out;
}

using Fields = std::vector<std::string>;

} // namespace

TEST(NmeaSplitter, BufferWalk)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::vector<Split> expected;
    };
    // Worked limit: "$A" plus fields 1 to 21 makes 22 fields. Fields 22 to 24 are dropped and only
    // fieldsDropped is set, yet "$B" right after still splits whole. A field of more than 19
    // characters keeps its first 19 and sets fieldTruncated.
    const std::vector<Case> cases = {
        {"checksum and line end stay in the last field",
         "$GPRMC,1,A*6A\r\n$GPGGA,x",
         {{Fields{"$GPRMC", "1", "A", "6A\r\n"}}, {Fields{"$GPGGA", "x"}}}},
        {"text before the first $ is dropped", "junk\r\n$GSE,1", {{Fields{"$GSE", "1"}}}},
        {"$ without a separator restarts field 0", "$AB$GSE,1", {{Fields{"$GSE", "1"}}}},
        {"text with a separator before $ is a sentence of its own",
         "a,b$GSE,1",
         {{Fields{"a", "b"}}, {Fields{"$GSE", "1"}}}},
        {"empty fields", "$X,,*", {{Fields{"$X", "", "", ""}}}},
        {"a $ on the last byte starts no sentence", "$GSE,1$", {{Fields{"$GSE", "1"}}}},
        {"two bytes still make a sentence", "$GSE,1$G", {{Fields{"$GSE", "1"}}, {Fields{"$G"}}}},
        {"one byte is nothing", "x", {}},
        {"empty buffer", "", {}},
        {"field of 19 characters fits", "$A,1234567890123456789", {{Fields{"$A", "1234567890123456789"}}}},
        {"longer field keeps 19 characters",
         "$A,1234567890123456789XYZ,b",
         {{Fields{"$A", "1234567890123456789", "b"}, true, false}}},
        {"fields after the 22nd are dropped, the next sentence is intact",
         "$A,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24$B,1",
         {{Fields{"$A", "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
                  "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21"},
           false, true},
          {Fields{"$B", "1"}}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Collect(SplitBuffer, c.text), c.expected) << c.name;
}

// Records in the same way as Collect, but through a streaming splitter. It is fed the text in two
// pieces cut at cut, and Finish is called last so that a sentence still open at the end of the
// input is reported too.
template <class Splitter> std::vector<Split> CollectInTwoPieces(std::string_view text, size_t cut)
{
    std::vector<Split> out;
    Splitter splitter([&](const NmeaSentence &s) {
        Split one;
        for (int i = 0; i < s.fieldCount; ++i)
            one.fields.emplace_back(s.Field(i));
        one.truncated = s.fieldTruncated;
        one.dropped = s.fieldsDropped;
        out.push_back(one);
    });
    splitter.Feed(text.substr(0, cut));
    splitter.Feed(text.substr(cut));
    splitter.Finish();
    return out;
}

TEST(NmeaSplitter, WalksDoNotDependOnHowTheTextIsCut)
{
    // The text is chosen to cross every state at a cut: a leading "xx," that the buffer walk
    // reports as its own sentence, a lone CR inside a field, a 23-character field, junk between
    // lines, and a trailing "$" with no line end.
    const std::string text =
        "xx,$GPRMC,123519,A,3514.5000,S*6A\r\n$GSE,1,-2,3*00\r\n$A,b\rc,12345678901234567890123\r\n"
        "junk\r\n$GPGGA,1,2\r$";
    const auto buffer = Collect(SplitBuffer, text);
    const auto lines = Collect(SplitLines, text);
    // The line walk gives four sentences. The lone CR stays in "b\rc", and because the last line
    // has no LF, "\r$" stays in its final field.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].fields, (Fields{"$A", "b\rc", "1234567890123456789"}));
    EXPECT_EQ(lines[3].fields, (Fields{"$GPGGA", "1", "2\r$"}));
    // Cuts run from 0 to the full size inclusive, so an empty first or last piece is tried too.
    // Every cut must match the one-shot walk, which means a half-read field, its truncation and
    // the dropped-field state must all carry over between Feed calls.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(CollectInTwoPieces<NmeaBufferSplitter>(text, cut), buffer) << "cut at " << cut;
        EXPECT_EQ(CollectInTwoPieces<NmeaLineSplitter>(text, cut), lines) << "cut at " << cut;
    }
}

// Unlike the buffer walk, the line walk ends a sentence at '*' or at the line end, drops CR LF,
// and treats a later '$' in the same line as an ordinary character.
TEST(NmeaSplitter, LineWalk)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::vector<Split> expected;
    };
    const std::vector<Case> cases = {
        {"skips text before $ and stops at *", "junk$GPRMC,1,A*6A\r\n", {{Fields{"$GPRMC", "1", "A"}}}},
        {"CR LF is not part of a field",
         "$GPRMC,1,A\r\n$B,2\n",
         {{Fields{"$GPRMC", "1", "A"}}, {Fields{"$B", "2"}}}},
        {"lines without $ give nothing", "no sentence here\r\n\r\n$B,2", {{Fields{"$B", "2"}}}},
        {"a second $ in a line is an ordinary character", "$A,x$y*1\n", {{Fields{"$A", "x$y"}}}},
        {"lone CR stays in the field", "$A,x\ry\n", {{Fields{"$A", "x\ry"}}}},
        {"long field is cut",
         "$A,1234567890123456789XYZ\n",
         {{Fields{"$A", "1234567890123456789"}, true, false}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Collect(SplitLines, c.text), c.expected) << c.name;
}

// Leading whitespace, CR and LF included, is skipped, and the sign must touch the digits ("- 5"
// reads 0). Values past the int range clamp to INT_MAX or INT_MIN.
TEST(TextConv, AtoiAndAtofReadLeadingNumbersOnly)
{
    const std::vector<std::pair<const char *, int>> ints = {
        {"", 0},
        {"abc", 0},
        {" -12x", -12},
        {"+7", 7},
        {"00012", 12},
        {"-0001", -1},
        {"12.9", 12},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"\r\n5", 5},
        {"- 5", 0},
    };
    for (auto [text, value] : ints)
        EXPECT_EQ(Atoi(text), value) << '"' << text << '"';

    // "inf", "nan" and hex read 0, as does an out-of-range exponent (1e999). An exponent with no
    // digits ("1e", "2e+x") is ignored and the mantissa is kept.
    const std::vector<std::pair<const char *, double>> reals = {
        {"", 0.0},       {"x1", 0.0},    {"1.5e3", 1500.0},  {"5.", 5.0},  {".5", 0.5},
        {"-.25", -0.25}, {"1e", 1.0},    {"2e+x", 2.0},      {"inf", 0.0}, {"nan", 0.0},
        {"0x10", 0.0},   {"1e999", 0.0}, {"45.3\r\n", 45.3},
    };
    for (auto [text, value] : reals)
        EXPECT_EQ(Atof(text), value) << '"' << text << '"';
}

TEST(TextConv, ColumnTextsAndConversions)
{
    EXPECT_EQ(FormatFixed6(NmeaDegrees("3514.5000", true)), "-35.241667");
    // 13901.0000 is 139 degrees plus 1 minute: 139 + 1/60 = 139.016667.
    EXPECT_EQ(FormatFixed6(NmeaDegrees("13901.0000", false)), "139.016667");
    EXPECT_EQ(FormatFixed6(NmeaDegrees("13901.0000", true)), "-139.016667");
    // 10 knots × 1.852 = 18.52 km/h, truncated to 18; 0.2 knots is 0.37 km/h and gives 0.
    EXPECT_EQ(FormatFixed6(KnotsToWholeKmh(10.0)), "18.000000"); // 18.52 truncated
    EXPECT_EQ(FormatFixed6(KnotsToWholeKmh(0.2)), "0.000000");
    // Truncation toward zero never prints a negative zero.
    EXPECT_EQ(FormatFixed6(TruncWhole(-0.4)), "0.000000");
    EXPECT_EQ(FormatFixed6(TruncWhole(-7.9)), "-7.000000");
    EXPECT_EQ(FormatFixed6(45.3), "45.300000");
    EXPECT_EQ(FormatInt(-1234), "-1234");
    // 12:35:19 gives 45319 seconds; the ".000" fraction adds nothing.
    EXPECT_EQ(NmeaTimeOfDay("123519.000"), 12 * 3600 + 35 * 60 + 19);
}

TEST(TextConv, AtofMatchesTheFullConversion)
{
    // Random decimal texts of the shapes a log holds, against strtod in the C locale.
    std::srand(7);
    for (int n = 0; n < 20000; ++n) {
        std::string t = (std::rand() % 4 == 0) ? "-" : "";
        const int intDigits = std::rand() % 12, fracDigits = std::rand() % 12;
        for (int d = 0; d < intDigits; ++d)
            t += static_cast<char>('0' + std::rand() % 10);
        if (fracDigits > 0 || std::rand() % 2)
            t += '.';
        for (int d = 0; d < fracDigits; ++d)
            t += static_cast<char>('0' + std::rand() % 10);
        if (std::rand() % 8 == 0)
            t += "e" + std::to_string(std::rand() % 40 - 20);
        // A text without any digit, such as "-" or ".", is expected to read as 0.
        const double expected = (intDigits + fracDigits) ? std::strtod(t.c_str(), nullptr) : 0.0;
        // Exact equality: Atof must round to the same double as strtod. ASSERT stops at the first
        // mismatch instead of reporting thousands.
        ASSERT_EQ(Atof(t), expected) << t;
    }
}
