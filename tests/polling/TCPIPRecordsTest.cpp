// Cutting what TCP/IP clocks send into records: each record committed once,
// when complete, in the order line, show, store, acknowledgement.
#include "link/TCPIP.h"
#include "platform/error.h"
#include "polling/ClockMemory.h"
#include "polling/TCPIPRecords.h"

#include "TcpClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TCPIPRecords;

namespace {

// One receive of one clock cut and committed at once, as a step outside a
// pass does; the clock in acknowledgement mode, so a punch complete by its
// layout goes at once, its ETX or not.
void TakeReceive(ClockText &clock, const QByteArray &received, const LineOptions &options, const CommitTargets &to,
                 TextEnd end = TextEnd::Open)
{
    // A fresh batch per call, so each commit carries only this one clock's text; the clock index 0
    // is only a tag passed back to the store and acknowledgement targets.
    Batch batch;
    batch.add(0, clock, received, options, end, AckMode::On);
    batch.commit(to);
}

// Copies by explicit size, so NULs and control bytes inside the string survive; the const char*
// constructor of QByteArray would stop at the first NUL.
QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

const QByteArray P1 = bytes(tevtest::punchRecord(1, "1234", "040309070500"));
const QByteArray P2 = bytes(tevtest::punchRecord(1, "5678", "040309070600", 2, {"A", "", "B"}));
const QByteArray K = bytes(tevtest::keepAliveRecord(1));
// The literal is split after \x1D because a hex escape goes on eating hex digits, and "B" is one;
// the same holds for "ab" and "cd" in the ETX row below.
const QByteArray NonPunch = QByteArray("\\A!\x1D"
                                       "BS01120045");
// A 270-byte field pushes the record past 256 bytes, so the row using it can show the log line
// kept whole while the stored copy is cut to its first 256 bytes.
const QByteArray Long = bytes(tevtest::punchRecord(1, "9", "040309070700", 1, {std::string(270, 'f')}));
const QByteArray Tiny = "\\A!\x03";
// 4 + 4092 = 4096 bytes: the rows using it expect text of this size to stay held, and text that
// grows past it to be committed as it stands.
const QByteArray Big = "\\A!\x1D" + QByteArray(4092, 'x');
// A plain punch as a clock sends it without ETX, and a function key's punch cut after its stamp.
const QByteArray P0 = bytes(tevtest::punchRecord(1, "4321", "040309070800")).chopped(1);
// Ends 13 bytes past the first 0x1F, so the punch breaks off just after its stamp and before its
// function-key fields.
const QByteArray P2Stamp = P2.left(P2.indexOf('\x1F') + 14);

// Concatenates n copies; n of 0 or less gives an empty array.
QByteArray times(const QByteArray &b, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += b;
    return out;
}

// Lets a row write its expected lines as a braced list of QByteArray.
std::vector<QByteArray> lines(std::initializer_list<QByteArray> l)
{
    return l;
}

// What the commits reached, in order.
struct Seen {
    std::vector<QByteArray> written;
    std::vector<QByteArray> shown;
    std::vector<QByteArray> stored;
    std::vector<std::string> order;
    int acks = 0;
    bool refuseWrite = false;
    int refuseStore = -1;  // the store that fails, counted from 0

    // Each target records what reached it and pushes its name onto order, so tests can check both
    // content and sequence.
    CommitTargets targets()
    {
        return CommitTargets{
            [this](const QByteArrayList &ls) {
                // Throws before recording anything, so a refused write leaves written and order as
                // they were.
                if (refuseWrite)
                    throw Platform::Error(70, QStringLiteral("Permission denied"));
                written.insert(written.end(), ls.begin(), ls.end());
                order.push_back("write");
            },
            [this](const QByteArray &l) {
                shown.push_back(l);
                order.push_back("show");
            },
            [this](int, const QByteArray &r) {
                // Post-decrement: with refuseStore 1 the first store sees 1 and goes through, the
                // second sees 0 and throws; the default -1 only moves further below zero and never
                // fails.
                if (refuseStore-- == 0)
                    throw Platform::Error(61, QStringLiteral("Disk full"));
                stored.push_back(r);
                order.push_back("store");
            },
            [this](int) {
                ++acks;
                order.push_back("ack");
            },
            [this] { order.push_back("remember"); },
        };
    }
};

// One scenario: the clock's starting held text, the receives fed in order, and what must have been
// written, acknowledged, held and last stored at the end.
struct Row {
    const char *name;
    // Placed into clock.Held before the first receive, as text left from an earlier one.
    std::optional<QByteArray> held = {};
    std::vector<QByteArray> receives;
    std::vector<QByteArray> lines = {};
    int acks;
    std::optional<QByteArray> heldAfter = {};
    QByteArray lastStored = {};  // empty: nothing stored
    // Copied into options.TerminalID, so written lines carry the controller and terminal stamp.
    bool terminalId = false;
    TextEnd end = TextEnd::Open;  // then: the clock quiet, or its connection gone
    // Refuses the write during the first receive only; the later receives must then deliver what
    // was kept, in order.
    bool firstWriteFails = false;
};

} // namespace

TEST(TCPIPRecords, EachRecordCommittedOnceWhenComplete)
{
    // The line expected with TerminalID on and controller and terminal both 1: the record behind
    // the stamp "\x01!!\x02", its third byte '!' as in the stamp.
    const QByteArray stampedP1 = "\x01!!\x02\\A!" + P1.mid(3);
    std::vector<Row> rows = {
        // clang-format off
        {.name = "TwoRecordsKeepTheirOwnEtx", .receives = {P1 + P2}, .lines = lines({P1, P2}), .acks = 2,
         .lastStored = P2},
        {.name = "SplitPunchWaitsForItsEtx", .receives = {P1.left(9), P1.mid(9)}, .lines = lines({P1}), .acks = 1,
         .lastStored = P1},
        {.name = "SplitAtEveryByteIsOneRecord", .receives = {P1.left(1), P1.mid(1, 1), P1.mid(2)}, .lines = lines({P1}),
         .acks = 1, .lastStored = P1},
        {.name = "ThreePieceSplitJoinsAllThree", .receives = {P2.left(5), P2.mid(5, 10), P2.mid(15)},
         .lines = lines({P2}), .acks = 1, .lastStored = P2},
        {.name = "MiddlePieceWithoutBackslashIsKept", .receives = {NonPunch.left(6), NonPunch.mid(6), P1},
         .lines = lines({NonPunch, P1}), .acks = 2, .lastStored = P1},
        {.name = "TextBeforeBackslashCompletesHeld", .held = NonPunch, .receives = {"xy" + P2},
         .lines = lines({NonPunch + "xy", P2}), .acks = 2, .lastStored = P2},
        {.name = "TextBeforeBackslashWithNothingHeld", .receives = {"xy" + P1}, .lines = lines({"\\xy", P1}), .acks = 1,
         .lastStored = P1},
        {.name = "NoBackslashNothingHeldWaitsForOne", .receives = {"xyz"}, .acks = 0, .heldAfter = "xyz"},
        {.name = "RecordWithoutEndMarkIsHeld", .receives = {NonPunch}, .acks = 0, .heldAfter = NonPunch},
        {.name = "KeepAliveShownStoredAckedNotLogged", .receives = {K}, .acks = 1, .lastStored = K},
        {.name = "SplitKeepAliveCompletesOnItsText", .receives = {K.left(12), K.mid(12)}, .acks = 1, .lastStored = K},
        {.name = "KeepAliveThenPunch", .receives = {K + P1}, .lines = lines({P1}), .acks = 2, .lastStored = P1},
        {.name = "OverHundredRecordsInOneReceive", .receives = {times(Tiny, 110)},
         .lines = std::vector<QByteArray>(110, Tiny), .acks = 110, .lastStored = Tiny},
        {.name = "EtxInsideRecordStaysData", .receives = {"\\A!\x1D" "ab\x03" "cd" + P1},
         .lines = lines({"\\A!\x1D" "ab\x03" "cd", P1}), .acks = 2, .lastStored = P1},
        {.name = "LongRecordLoggedWholeStoredCut", .receives = {Long}, .lines = lines({Long}), .acks = 1,
         .lastStored = Long.left(256)},
        {.name = "LoneBackslashIsAFragment", .receives = {"\\" + P1}, .lines = lines({stampedP1}), .acks = 1,
         .lastStored = P1, .terminalId = true},
        {.name = "HeldAtCapStaysHeld", .receives = {Big.left(1500), Big.mid(1500, 1500), Big.mid(3000)}, .acks = 0,
         .heldAfter = Big},
        {.name = "HeldPastCapCommittedAsItStands", .held = Big, .receives = {"yy"}, .lines = lines({Big + "yy"}),
         .acks = 1, .lastStored = Big + "yy"},
        {.name = "PlainPunchWithoutEtxEndingAReceive", .receives = {P0}, .lines = lines({P0}), .acks = 1,
         .lastStored = P0},
        {.name = "LoneEtxAfterItIsNoLine", .receives = {P0, "\x03" + P1}, .lines = lines({P0, P1}), .acks = 2,
         .lastStored = P1},
        {.name = "FragmentABackslashFollowsIsNeverLogged", .receives = {P0.left(12), P0}, .lines = lines({P0}),
         .acks = 1, .lastStored = P0},
        {.name = "FragmentWhenTheConnectionGoesIsOnlyStored", .receives = {P0.left(20)}, .acks = 0,
         .lastStored = P0.left(20), .end = TextEnd::Final},
        {.name = "FragmentStaysHeldWhileItsClockIsQuiet", .receives = {P0.left(20)}, .acks = 0,
         .heldAfter = P0.left(20), .end = TextEnd::Quiet},
        {.name = "NonPunchGoesWhenItsClockFallsQuiet", .receives = {NonPunch}, .lines = lines({NonPunch}), .acks = 1,
         .lastStored = NonPunch, .end = TextEnd::Quiet},
        {.name = "NonPunchWithoutEndMarkIsOnlyStoredWhenTheConnectionGoes", .receives = {NonPunch}, .acks = 0,
         .lastStored = NonPunch, .end = TextEnd::Final},
        {.name = "FunctionPunchCutAfterItsStampWaitsForItsFields", .receives = {P2Stamp, P2.mid(P2Stamp.size())},
         .lines = lines({P2}), .acks = 1, .lastStored = P2},
        {.name = "FailedWriteGivesBackTheTextBeforeTheFirstBackslashToo", .receives = {"xy" + P1, P2},
         .lines = lines({"\\xy", P1, P2}), .acks = 2, .lastStored = P2, .firstWriteFails = true},
        {.name = "FailedWriteKeepsTheRecordAndTheTailInOrder", .receives = {P1 + P2 + P0.left(9), P0.mid(9)},
         .lines = lines({P1, P2, P0}), .acks = 3, .lastStored = P0, .firstWriteFails = true},
        // clang-format on
    };
    // One row for every cut point inside P0, each expecting a single line P0, so no split of an
    // ETX-less punch gives two lines or a fragment.
    for (int cut = 1; cut < P0.size(); ++cut)
        rows.push_back({.name = "PlainPunchWithoutEtxCutAtEveryOffset",
                        .receives = {P0.left(cut), P0.mid(cut)},
                        .lines = lines({P0}),
                        .acks = 1,
                        .lastStored = P0});
    for (const Row &row : rows) {
        // The first receive's size tells apart the generated rows, which all share one name.
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.receives.front().size()));
        ClockText clock;
        clock.Held = row.held;
        Seen seen;
        LineOptions options;
        options.TerminalID = row.terminalId;
        options.controller = 1;
        options.terminal = 1;
        for (std::size_t i = 0; i < row.receives.size(); ++i) {
            seen.refuseWrite = row.firstWriteFails && i == 0;
            try {
                TakeReceive(clock, row.receives[i], options, seen.targets());
            } catch (const Platform::Error &) {
                // A throw is expected only from the receive whose write was refused; any other
                // fails the row.
                EXPECT_TRUE(seen.refuseWrite);
            }
        }
        seen.refuseWrite = false;
        // An empty receive carrying Quiet or Final, after the refusal is lifted, stands for the
        // clock falling quiet or its connection ending.
        if (row.end != TextEnd::Open)
            TakeReceive(clock, {}, options, seen.targets(), row.end);
        EXPECT_EQ(seen.written, row.lines);
        EXPECT_EQ(seen.acks, row.acks);
        EXPECT_EQ(clock.Held, row.heldAfter);
        // Every row, failed writes included, must end with nothing left kept.
        EXPECT_TRUE(clock.Kept.isEmpty());
        if (row.lastStored.isEmpty()) {
            EXPECT_TRUE(seen.stored.empty());
        } else {
            ASSERT_FALSE(seen.stored.empty());
            // The store target gets the record in ClockMemory's buffer form, so the expectation
            // passes through the same conversion.
            EXPECT_EQ(seen.stored.back(), ClockMemory::BufferRecord(row.lastStored));
        }
    }
}

TEST(TCPIPRecords, LineIsOnDiskBeforeItsAcknowledgement)
{
    ClockText clock;
    Seen seen;
    TakeReceive(clock, P1 + K, LineOptions{}, seen.targets());
    // The punch is written and remembered before it is shown, stored and acknowledged; the
    // keep-alive is never written, only shown, stored and acknowledged.
    const std::vector<std::string> order = {"write", "remember", "show", "store", "ack", "show", "store", "ack"};
    EXPECT_EQ(seen.order, order);
}

TEST(TCPIPRecords, UnwritableRecordIsNotAcknowledgedAndStaysHeld)
{
    ClockText clock;
    Seen seen;
    seen.refuseWrite = true;
    EXPECT_THROW(TakeReceive(clock, P1 + P2, LineOptions{}, seen.targets()), Platform::Error);
    EXPECT_EQ(seen.acks, 0);
    // Neither record is acknowledged; both stay kept in the order they arrived.
    EXPECT_EQ(clock.Kept, (QByteArrayList{P1, P2}));
}

// Two clocks' records written at once: a write that fails leaves all of
// them unacknowledged and held in order; a failure after it leaves alone the
// lines already on disk and keeps only what has none.
TEST(TCPIPRecords, BatchThatFailsKeepsWhatIsNotOnDiskInOrder)
{
    ClockText clock1, clock2;
    Seen seen;
    Batch batch;
    const auto add = [&](const QByteArray &r1, const QByteArray &r2) {
        batch.add(1, clock1, r1, LineOptions{}, TextEnd::Open, AckMode::On);
        batch.add(2, clock2, r2, LineOptions{}, TextEnd::Open, AckMode::On);
    };
    // Clock 1 gets two whole punches; clock 2 gets a keep-alive and the first 9 bytes of a punch.
    add(P1 + P2, K + P0.left(9));
    // A second add for clock 1 in the same batch, before any commit, appends P0 after P1 and P2.
    batch.add(1, clock1, P0, LineOptions{}, TextEnd::Open, AckMode::On);
    seen.refuseWrite = true;
    EXPECT_THROW(batch.commit(seen.targets()), Platform::Error);
    EXPECT_EQ(seen.acks, 0);
    EXPECT_EQ(clock1.Kept, (QByteArrayList{P1, P2, P0}));
    // The keep-alive is kept though it is never written, since it still waits for its store and
    // acknowledgement.
    EXPECT_EQ(clock2.Kept, QByteArrayList{K});
    // The 9-byte fragment is incomplete, so it stays held rather than kept.
    EXPECT_EQ(clock2.Held, P0.left(9));

    seen.refuseWrite = false;
    seen.refuseStore = 1;  // P2's: P0 is on disk too, the keep-alive is not
    // Empty receives for both clocks, so this commit carries only what was kept.
    add({}, {});
    EXPECT_THROW(batch.commit(seen.targets()), Platform::Error);
    EXPECT_EQ(seen.written, lines({P1, P2, P0}));
    EXPECT_EQ(seen.acks, 1);
    // P1, P2 and P0 all reached the disk in this commit, so none is kept for another write,
    // although only one was acknowledged.
    EXPECT_TRUE(clock1.Kept.isEmpty());
    EXPECT_EQ(clock2.Kept, QByteArrayList{K});
    EXPECT_EQ(clock2.Held, P0.left(9));

    // Completing clock 2's fragment writes a second P0, and the commit gives two more
    // acknowledgements than before.
    add({}, P0.mid(9));
    batch.commit(seen.targets());
    EXPECT_EQ(seen.written, lines({P1, P2, P0, P0}));
    EXPECT_EQ(seen.acks, 3);
    EXPECT_EQ(clock2.Held, std::nullopt);
}

// The window's edge: a punch stays a day, to the second, and the last
// kRecentPunches stay whatever their age.
TEST(TCPIPRecords, RecentPunchesHoldADayAndAtLeastTheLastOnes)
{
    PunchWindow window;
    const qint64 t0 = 1000000;
    // kRecentPunches + 1 entries, keys "0" upward, each one second newer than the last.
    for (qsizetype i = 0; i <= kRecentPunches; ++i)
        window.add(QByteArray::number(i), t0 + i);
    // "0" is exactly kRecentSeconds old here and must still be kept: the age limit includes its
    // last second.
    window.expire(t0 + kRecentSeconds);
    EXPECT_TRUE(window.contains("0"));
    window.expire(t0 + kRecentSeconds + 1);
    EXPECT_FALSE(window.contains("0"));
    // Every entry is now far past the age limit, yet the newest kRecentPunches, "1" upward, must
    // remain.
    window.expire(t0 + 10 * kRecentSeconds);
    EXPECT_TRUE(window.contains("1"));
    EXPECT_EQ(qsizetype(window.entries().size()), kRecentPunches);
}

TEST(TCPIPRecords, LinesStampedAsTheOptionsSay)
{
    const QByteArray r = "\\A%\x1DP00";
    LineOptions plain;
    // Both flags are set in address, only the first in terminal; both carry controller 2 and
    // terminal 5.
    LineOptions terminal{true, false, 2, 5, {}};
    LineOptions address{true, true, 2, 5, {10, 0, 0, 57}};
    EXPECT_EQ(LogLine(r, plain), r);
    // The stamp bytes come out as 0x22 and 0x25 for controller 2 and terminal 5, and the record's
    // third byte matches the terminal's.
    EXPECT_EQ(LogLine(r, terminal), QByteArray("\x01\x22\x25\x02\\A\x25\x1DP00"));
    EXPECT_EQ(LogLine(r, address), "10.0.0.57   " + r);
    // A two-byte record is written unstamped even with the stamp option on.
    EXPECT_EQ(LogLine("\\A", terminal), QByteArray("\\A"));
    // Bytes above 0x7F pass through unchanged.
    EXPECT_EQ(LogLine(QByteArray("\\A\xE9\xFF", 4), plain), QByteArray("\\A\xE9\xFF", 4));
}

TEST(TCPIPRecords, ReceivedBytesEndBeforeTheLibrarysEtxFoundFromTheEnd)
{
    struct Case {
        const char *name;
        QByteArray written;  // what the library put at the buffer's start
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"Plain", QByteArray("abc\x03\0", 5), "abc"},
        {"ClocksOwnEtxAndNulStay", QByteArray("ab\x03\0\x03\0", 6), QByteArray("ab\x03\0", 4)},
        {"TrailingBlanksOfTheClockStay", QByteArray("ab  \x03\0", 6), "ab  "},
        {"NothingWaiting", QByteArray("\x04", 1), ""},
        {"NotConnected", QByteArray("\0", 1), ""},
        {"FullReceive", QByteArray(1500, 'z') + QByteArray("\x03\0", 2), QByteArray(1500, 'z')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Blanks up to kRxBufSize and one closing NUL; each case then overwrites the start, as the
        // library's receive would.
        QByteArray buffer(TCPIP::kRxBufSize, ' ');
        buffer.append('\0');
        buffer.replace(0, c.written.size(), c.written);
        // The search runs from the end, so only the last ETX, the library's, ends the text; an
        // earlier ETX and NUL, and blanks before that last ETX, stay as data. With no ETX at all
        // the result is empty.
        EXPECT_EQ(ReceivedBytes(buffer.constData(), TCPIP::kRxBufSize + 1), c.expected);
    }
}

TEST(TCPIPRecords, TerminalTextStartsAfreshPastItsLimit)
{
    // 2040 characters plus 20 more pass the limit, so the text is cleared and nothing of the 20
    // bytes remains.
    QString text(2040, QLatin1Char('t'));
    AppendTermText(text, QByteArray(20, 'r'));
    EXPECT_TRUE(text.isEmpty());
    // Bytes are read as Latin-1 (0xE9 becomes é) and each append ends with CR LF.
    AppendTermText(text, QByteArray("\\A\xE9", 3));
    EXPECT_EQ(text, QStringLiteral("\\A\u00E9\r\n"));
}
