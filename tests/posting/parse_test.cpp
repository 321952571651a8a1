// Poll log lines into text-target and posting lines, byte for byte.
#include "posting/KovraDS.h"
#include "posting/PostingFile.h"
#include "posting/PunchParse.h"

#include <gtest/gtest.h>

#include <array>

using namespace KovraDS;

namespace {

// One poll line, without its line end, and what each of the three kinds of output should make of
// it.
struct ParseCase {
    const char *name;
    QByteArray line;
    const char *us;       // PunchTextLine month first; nullptr: no line
    const char *eu;       // day first
    const char *posting;  // PostingLine
    bool unreadable;      // counted as passed over
};

// "\x1e" RS, "\x1f" US, "\x1d" GS, "\x03" ETX.
const ParseCase kCases[] = {
    // clang-format off
    {.name = "plain punch", .line = "P0\x1e" "1234\x1e\x1f" "040309070512\x03", .us = "0,1234,03/09/04,07:05",
     .eu = "0,1234,09/03/04,07:05", .posting = "1234,03/09/04,07:05", .unreadable = false},
    {.name = "frame header", .line = "\\A!\x1dP0\x1e" "1234\x1e\x1f" "040309070512", .us = "0,1234,03/09/04,07:05",
     .eu = "0,1234,09/03/04,07:05", .posting = "1234,03/09/04,07:05", .unreadable = false},
    {.name = "extras, empty one dropped",
     .line = "P1\x1e" "77\x1e\x1f" "0403090705120WO1\x1ePN2\x1e\x1eJC3\x1e\x03junk\x1e",
     .us = "1,77,WO1,PN2,JC3,03/09/04,07:05", .eu = "1,77,WO1,PN2,JC3,09/03/04,07:05",
     .posting = "77,WO1,PN2,JC3,03/09/04,07:05", .unreadable = false},
    {.name = "no ETX: fields to the end", .line = "P3\x1e" "77\x1e\x1f" "0403090705120JC\x1etail",
     .us = "3,77,JC,03/09/04,07:05", .eu = "3,77,JC,09/03/04,07:05", .posting = "77,JC,03/09/04,07:05",
     .unreadable = false},
    {.name = "separators before the badge", .line = "P0\x1e\x1e" "55\x1e\x1f" "040309070512",
     .us = "0,55,03/09/04,07:05", .eu = "0,55,09/03/04,07:05", .posting = ",03/09/04,07:05", .unreadable = false},
    {.name = "stamp of ten digits", .line = "P0\x1e" "1\x1e\x1f" "0403090705", .us = "0,1,03/09/04,07:05",
     .eu = "0,1,09/03/04,07:05", .posting = "1,03/09/04,07:05", .unreadable = false},
    {.name = "badge bytes copied", .line = "P0\x1e" "12\xe9\x1e\x1f" "040309070512", .us = "0,12\xe9,03/09/04,07:05",
     .eu = "0,12\xe9,09/03/04,07:05", .posting = "12\xe9,03/09/04,07:05", .unreadable = false},
    {.name = "short stamp", .line = "P0\x1e" "1234\x1e\x1f" "04030907", .us = nullptr, .eu = nullptr,
     .posting = nullptr, .unreadable = true},
    {.name = "stamp not digits", .line = "P0\x1e" "1234\x1e\x1f" "0403O90705", .us = nullptr, .eu = nullptr,
     .posting = nullptr, .unreadable = true},
    {.name = "no RS before the digit", .line = "P0 1234", .us = nullptr, .eu = nullptr, .posting = nullptr,
     .unreadable = true},
    {.name = "no RS after the badge", .line = "P0\x1e" "1234", .us = nullptr, .eu = nullptr, .posting = nullptr,
     .unreadable = true},
    {.name = "not a punch", .line = "S0\x1e" "1234\x1e\x1f" "040309070512", .us = nullptr, .eu = nullptr,
     .posting = nullptr, .unreadable = false},
    {.name = "not a punch after the header", .line = "\\A!\x1dXP0\x1e" "1\x1e\x1f" "040309070512", .us = nullptr,
     .eu = nullptr, .posting = nullptr, .unreadable = false},
    {.name = "empty line", .line = "", .us = nullptr, .eu = nullptr, .posting = nullptr, .unreadable = false},
    // clang-format on
};

} // namespace

// Every case is run through all three kinds with a CRLF appended. A case with no line gives empty
// output, and the unreadable count is the same for each kind. Lines that are not punches, and the
// empty line, give nothing yet are not counted as unreadable. The stamp 040309070512 comes out as
// 03/09/04 07:05 in the US and posting lines and 09/03/04 in the EU line, without the seconds.
TEST(PollLineParse, EachLineGivesItsTextAndPostingLinesOrIsPassedOver)
{
    for (const ParseCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const struct {
            LineKind kind;
            const char *expected;
        } kinds[] = {{LineKind::TextUS, c.us}, {LineKind::TextEU, c.eu}, {LineKind::Posting, c.posting}};
        for (const auto &k : kinds) {
            std::vector<KeptLine> unreadable;
            const QByteArray out = ConvertPollLines(c.line + "\r\n", k.kind, &unreadable);
            EXPECT_EQ(out, k.expected ? QByteArray(k.expected) + "\r\n" : QByteArray());
            EXPECT_EQ(unreadable.size(), c.unreadable ? 1u : 0u);
        }
    }
}

// The first line ends in LF alone, the second has a stamp of only four digits, and the third has
// no line end. Yet the first and third are both converted, each written with CRLF.
TEST(PollLineParse, AnUnreadableLineDoesNotStopTheLinesAfterIt)
{
    std::vector<KeptLine> unreadable;
    const QByteArray poll = "P0\x1e"
                            "1\x1e\x1f"
                            "040309070512\n"
                            "P0\x1e"
                            "2\x1e\x1f"
                            "0403\r\n"
                            "P0\x1e"
                            "3\x1e\x1f"
                            "040309080012";  // the last line has no line end
    EXPECT_EQ(ConvertPollLines(poll, LineKind::Posting, &unreadable),
              QByteArray("1,03/09/04,07:05\r\n3,03/09/04,08:00\r\n"));
    ASSERT_EQ(unreadable.size(), 1u);
    // Lines count from zero: the short stamp is on the second poll line, numbered 1.
    EXPECT_EQ(unreadable[0].Line, 1);
}

// Each labor posting file takes its key's punches written from the punch,
// whatever the text target's line holds; a key without a file is kept, not dropped.
TEST(PollLineParse, LaborLinesGoToTheirKeysFileAndAnotherKeyIsUnreadable)
{
    // The digit after P picks the file: key 0 goes to the first entry and key 2 to the third. The
    // five entries cover keys 0 to 4, so key 5 has none. The key 0 punch keeps its badge 55 even
    // though the separators before it leave the posting line's badge empty.
    std::vector<KeptLine> unreadable;
    const std::array<QByteArray, 5> files = ConvertLaborLines("P0\x1e\x1e"
                                                              "55\x1e\x1f"
                                                              "040309070512\r\n"
                                                              "P2\x1e"
                                                              "77\x1e\x1f"
                                                              "0403090705120PN2\x1eJC3\x1e\x03\r\n"
                                                              "P5\x1e"
                                                              "77\x1e\x1f"
                                                              "040309070512\r\n",
                                                              &unreadable);
    EXPECT_EQ(files, (std::array<QByteArray, 5>{"55,03/09/04,07:05\r\n", {}, "77,PN2,JC3,03/09/04,07:05\r\n", {}, {}}));
    ASSERT_EQ(unreadable.size(), 1u);
    // The key 5 punch is the third line, numbered 2, and its cause names the key.
    EXPECT_EQ(unreadable[0].Line, 2);
    EXPECT_EQ(unreadable[0].Cause.description(), QStringLiteral("function key 5 has no posting file"));
}

// A posting line needs a badge, a zero-padded month-first date that exists, and a time below 24:00
// with optional seconds; 3/9/04, 02/30 and 24:00 all fail. With keys 0 an extra field is refused,
// while with keys 3 three extras are read.
TEST(PostingLineRead, OnlyExactRowsAreRead)
{
    const struct {
        const char *line;
        int keys;
        bool read;
    } cases[] = {
        {"00123,03/09/04,08:05", 0, true}, {"00123,03/09/04,08:05:59", 0, true},
        {",03/09/04,08:05", 0, false},     {"1,NULL,08:05", 0, false},
        {"1,03/09/04,", 0, false},         {"1,3/9/04,08:05", 0, false},
        {"1,02/30/04,08:05", 0, false},    {"1,03/09/04,24:00", 0, false},
        {"1,W,03/09/04,08:05", 0, false},  {"1,W,P,J,03/09/04,08:05", 3, true},
    };
    for (const auto &c : cases) {
        PostingRow row;
        EXPECT_EQ(ParsePostingLine(QByteArrayView(c.line), c.keys, row), c.read) << c.line;
    }
    PostingRow row;
    // Seconds are accepted but dropped, so 08:05:59 is read as 08:05, and the leading zeros of the
    // badge are kept.
    ASSERT_TRUE(ParsePostingLine("00123,03/09/04,08:05:59", 0, row));
    EXPECT_EQ(row.Badge, QStringLiteral("00123"));
    EXPECT_EQ(row.Date, QDate(2004, 3, 9));
    EXPECT_EQ(row.Time, QTime(8, 5));
}

// Two records are the same punch when the badge bytes, function digit and twelve-digit stamp
// match. A frame header in front and the character after the stamp do not count, but one second
// more does, as does a separator before or inside the badge.
TEST(SamePunch, OnlyWhatThePostingReadsTellsPunchesApart)
{
    const QByteArray punch = "P0\x1e"
                             "1234\x1e\x1f"
                             "0403090705120\x03";
    const struct {
        const char *name;
        QByteArray other;
        bool same;
    } cases[] = {
        // clang-format off
        {"the clock's copy, framed", "\\A!\x1d" + punch, true},
        {"another character after the stamp, no ETX", "P0\x1e" "1234\x1e\x1f" "0403090705127", true},
        {"another second", "P0\x1e" "1234\x1e\x1f" "0403090705130\x03", false},
        {"a separator in front of the badge", "P0\x1e\x1f" "1234\x1e\x1f" "0403090705120\x03", false},
        {"US inside the badge", "P0\x1e" "12\x1f" "34\x1e\x1f" "0403090705120\x03", false},
        {"another function digit", "P1\x1e" "1234\x1e\x1f" "0403090705120\x03", false},
        {"no punch", "S0\x1e" "1234\x1e\x1f" "0403090705120\x03", false},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SamePunch(punch, c.other), c.same);
    }
    // A record with no stamp is unreadable, so it is never the same punch as anything, not even an
    // identical copy.
    EXPECT_FALSE(SamePunch("P0\x1e"
                           "1234",
                           "P0\x1e"
                           "1234"));  // unreadable twice is no punch
}
