/*
 * Unit tests for the serial poll's parts, run without a real port. ParsePunchRecord is checked for
 * the display form it gives and for the punches it refuses, and RecordFrame for keeping only a
 * whole, checked frame from the polled controller and terminal. WalkClockRows is checked for the
 * order in which it opens, dials, drains, hangs up and closes, using recorded PortOps.
 * PollSerialClock is checked as a drain over a scripted ClockLine. RecordingView stands in for the
 * form and keeps statuses, terminal lines, line states and a stop flag that a drain callback can
 * set.
 */
#include "polling/PollSerial.h"

#include "app/AppMain.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "tests/support/fixture/TevHome.h"

#include <QFile>
#include <QStringList>

#include <deque>
#include <utility>

#include <fcntl.h>

#include <gtest/gtest.h>

namespace {

namespace LF = LinkFrame;

// Copies the built frame with an explicit size, so its control bytes survive. The default
// addresses 1/1 are those of ClockDrain's clock.
QByteArray Frame(const std::string &text, int controller = 1, int terminal = 1)
{
    const std::string f = LF::BuildDataFrame(controller, terminal, text);
    return QByteArray(f.data(), qsizetype(f.size()));
}

const std::string kPunch = "P0\x1e"
                           "1234\x1e\x1f"
                           "2612070830000";

// Each case is framed first, so the parser sees a whole reply. An empty display means the text is
// not taken for a punch.
TEST(ParsePunchRecord, DisplayFormOfEachRecordKind)
{
    const struct {
        std::string text;
        const char *display;
    } cases[] = {
        // clang-format off
        {kPunch, "1234,12/07/26,08:30"},
        {kPunch + "A\x1e\x1e""B\x1e", "1234,A,B,12/07/26,08:30"},        // empty field dropped
        {kPunch + "A\x1e""tail", "1234,A,12/07/26,08:30"},                 // no RS after "tail": no field
        {"P0\x1e\x1f\x1e\x1d""77\x1e\x1f""2701010000000", "77,01/01/27,00:00"},  // separators before the badge
        {"BS01120045", ""},                                                 // not a punch
        {"XP\x1e""1\x1e\x1f""2612070830000", ""},                          // a P, but not first
        {"P0\x1e""1234\x1e\x1f""2612070830", "1234,12/07/26,08:30"},      // no seconds: the posting posts it
        // clang-format on
    };
    for (const auto &c : cases)
        EXPECT_EQ(PollSerial::ParsePunchRecord(Frame(c.text)), c.display) << c.text;
}

// Each reply must throw Platform::Error number 5. FAIL is reached only if ParsePunchRecord returns
// normally.
TEST(ParsePunchRecord, PunchThePostingCannotReadIsAnError)
{
    for (const QByteArray &reply : {QByteArray("\\A!\x1dP0\x1e"
                                               "1234\x03"),  // no RS after badge
                                    Frame("P0\x1e"
                                          "1234\x1e\x1f"
                                          "26120708x0000")}) {  // the posting passes it over
        try {
            PollSerial::ParsePunchRecord(reply);
            FAIL() << reply.toStdString();
        } catch (const Platform::Error &e) {
            EXPECT_EQ(e.number(), 5);
        }
    }
}

// Only a whole, checked frame of the polled clock is a record: anything
// less, stored and acknowledged, would let the clock delete a punch the
// PC holds only in part.
TEST(RecordFrame, OnlyAWholeCheckedFrameOfThePolledClockIsARecord)
{
    // The "cut before EOT" case is good.chopped(1), so the last byte is EOT. Flipping the low bit
    // of the byte before it damages the check and leaves the frame's end in place.
    const QByteArray good = Frame(kPunch, 2, 5);
    QByteArray badCheck = good;
    badCheck[badCheck.size() - 2] = char(badCheck[badCheck.size() - 2] ^ 1);
    QByteArray noEtx = good;
    // indexOf finds the first ETX, and only that byte is removed.
    noEtx.remove(noEtx.indexOf(LF::ETX), 1);
    // value_or turns "no record" into an empty array, so it compares equal to an empty expected
    // frame.
    const struct {
        const char *name;
        QByteArray reply;
        QByteArray frame;  // empty: no record
    } cases[] = {
        {"whole", good, good},
        {"babble after EOT", good + "bbbb", good},
        {"noise before", QByteArray("\x04\x04") + good, good},
        {"EOT alone", QByteArray(1, LF::EOT), {}},
        {"cut short", good.left(4) + LF::EOT, {}},
        {"cut before EOT", good.chopped(1), {}},
        {"cut after ETX", good.left(good.indexOf(LF::ETX) + 2), {}},
        {"bad check", badCheck, {}},
        {"no ETX", noEtx, {}},
        {"other terminal", Frame(kPunch, 2, 6), {}},
        {"other controller", Frame(kPunch, 3, 5), {}},
    };
    for (const auto &c : cases) {
        const auto frame = PollSerial::RecordFrame(c.reply, 2, 5);
        EXPECT_EQ(frame.value_or(QByteArray()), c.frame) << c.name;
    }
    // A record line is the frame without its first four bytes, so it starts at the backslash.
    EXPECT_EQ(PollSerial::RecordLine(good), good.mid(4));
    EXPECT_TRUE(PollSerial::RecordLine(good).startsWith('\\'));
}

// requestStop sets the flag that stopRequested reports, so the recorder's drain can stop a walk
// partway. returnToIdle does nothing here.
class RecordingView : public PollSerial::PollView {
public:
    void showStatus(const QString &caption) override { statuses << caption; }
    void clearTerminal() override { terminal.clear(); }
    void appendRecord(const QString &text) override { terminal << text; }
    void showLineState(PollSerial::LineState state) override { states.push_back(state); }
    bool stopRequested() const override { return stop; }
    void requestStop() override { stop = true; }
    void returnToIdle() override {}

    QStringList statuses, terminal;
    std::vector<PollSerial::LineState> states;
    bool stop = false;
};

class ClockRowWalk : public MainDbHome {
protected:
    void SetUp() override
    {
        MainDbHome::SetUp();
        // The table is emptied so that a walk covers only the rows each test adds.
        db().execute(QStringLiteral("DELETE FROM Clocks"));
    }
    const Platform::Database &db() { return AppMain::state().MainDb; }
    void addClock(const QString &id, int terminal, int port, const QVariant &phone)
    {
        db().execute(QStringLiteral("INSERT INTO Clocks (\"Clock Identifier\", \"Term Address\", \"Port\", "
                                    "PhoneNo) VALUES (?, ?, ?, ?)"),
                     {id, terminal, port, phone});
    }

    // Records each operation; a dial brings the call up, a hang-up ends it.
    PollSerial::PortOps recorder()
    {
        // Opening fails only on failingPort. Dial and hang-up set and clear connected, which
        // modemConnected reports. A drain of stopAfterTerminal asks the view to stop.
        PollSerial::PortOps ops;
        ops.open = [this](int port, const QString &settings) {
            calls << QStringLiteral("open %1 %2").arg(port).arg(settings);
            return port != failingPort;
        };
        ops.dial = [this](const QString &phone) {
            calls << "dial " + phone;
            connected = true;
        };
        ops.hangUp = [this] {
            calls << "hangup";
            connected = false;
        };
        ops.close = [this] { calls << "close"; };
        ops.modemConnected = [this] { return connected; };
        ops.drain = [this](const SerialClk::SerialClockRec &clock) {
            calls << QStringLiteral("drain %1/%2").arg(clock.CtrlAddr).arg(clock.TermAddr);
            if (clock.TermAddr == stopAfterTerminal)
                view.requestStop();
        };
        return ops;
    }

    QStringList calls;
    bool connected = false;
    int failingPort = -1;
    int stopAfterTerminal = -1;
    RecordingView view;
};

// Trace: D2 on port 2 is opened and drained. D1's open on port 1 fails, so it has no drain. Port 3
// is opened and dialled for A1, then opened again for A2 without a second dial, since the line is
// still connected, then hung up and closed. Port 4 gets its own dial for B1. Every open uses
// 9600,o,7,2. D1 still adds a status, since A2's caption is at index 3.
TEST_F(ClockRowWalk, DirectClocksFirstEachNumberDialledOnceHungUpBeforeTheNext)
{
    addClock("B1", 5, 4, "555-0199");
    addClock("A1", 3, 3, "555-0100");
    addClock("D1", 1, 1, "");
    addClock("A2", 4, 3, "555-0100");
    addClock("D2", 2, 2, QVariant());
    failingPort = 1;
    PollSerial::WalkClockRows(db(), recorder(), view);
    EXPECT_EQ(calls, (QStringList{"open 2 9600,o,7,2", "drain 1/2", "open 1 9600,o,7,2", "open 3 9600,o,7,2",
                                  "dial 555-0100", "drain 1/3", "open 3 9600,o,7,2", "drain 1/4", "hangup", "close",
                                  "open 4 9600,o,7,2", "dial 555-0199", "drain 1/5", "hangup", "close"}));
    EXPECT_EQ(view.statuses.value(3), "Polling Clock# A2 Address: 4 Phone: 555-0100");
    EXPECT_EQ(view.statuses.value(0), "Polling Clock# D2 Address: 2");
}

TEST_F(ClockRowWalk, StopBetweenRowsStillHangsUp)
{
    // A1 and A2 share a port and a number, so the stop raised after A1's drain comes in mid-call.
    addClock("A1", 3, 3, "555-0100");
    addClock("A2", 4, 3, "555-0100");
    addClock("B1", 5, 4, "555-0199");
    stopAfterTerminal = 3;
    PollSerial::WalkClockRows(db(), recorder(), view);
    // The walk ends before A2, and the call is still hung up and its port closed.
    EXPECT_EQ(calls, (QStringList{"open 3 9600,o,7,2", "dial 555-0100", "drain 1/3", "hangup", "close"}));
}

// The drain over a scripted line: replies in order, "" once they run out.
class ClockDrain : public TevHome {
protected:
    void SetUp() override
    {
        TevHome::SetUp();
        AppMain::state().AppPath = home();
        // Fixing the date makes the day's log DATA1207.log.
        Platform::Clock::setToday(QDate(2026, 12, 7));
        clock.CtrlAddr = clock.TermAddr = 1;
        line.send = [this](const QByteArray &frame) {
            sent << frame;
            // At each acknowledgement it saves the combined size of both files, to show what was
            // on disk before that frame went out.
            if (frame == ack)
                onDiskAtAck << QFile(file("Data/DATA1207.log")).size() + QFile(file("Data/POLL.txt")).size();
            return true;
        };
        line.read = [this] {
            // An empty reply stands for a read that got nothing, which counts as a failed try.
            if (replies.empty())
                return QByteArray();
            const QByteArray r = replies.front();
            replies.pop_front();
            return r;
        };
    }
    void TearDown() override
    {
        // Resets the opener so a failing open set by one test does not reach the next.
        Platform::setOpener(nullptr);
        TevHome::TearDown();
    }
    void drain()
    {
        // The data files are open only around a single PollSerialClock call.
        files.open();
        PollSerial::PollSerialClock(clock, line, files, view);
        files.close();
    }
    QByteArray log() const
    {
        QFile f(file("Data/DATA1207.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // These are the exact poll and acknowledgement frames sent to clock 1/1. Comparing sent frames
    // relies on them.
    const QByteArray poll = QByteArray("\x05!!P\x04");
    const QByteArray ack = QByteArray("\x01!!\x06\x04");
    SerialClk::SerialClockRec clock;
    PollSerial::ClockLine line;
    std::deque<QByteArray> replies;
    QByteArrayList sent;
    QList<qint64> onDiskAtAck;
    PollFiles::DataFiles files;
    RecordingView view;
};

// There are three records, then a lone EOT. Both files hold the same lines, so at the nth
// acknowledgement their total size is twice the first n lines. After the third acknowledgement,
// the EOT reply and two empty reads are the three failed tries. The non-punch record is shown as
// its raw text.
TEST_F(ClockDrain, EachRecordIsOnDiskBeforeItsAcknowledgementAndThreeEmptyTriesEndTheDrain)
{
    const QByteArray records[] = {Frame(kPunch),
                                  Frame(kPunch + "A\x1e\x1e"
                                                 "B\x1e"),
                                  Frame("BS01120045")};
    for (const QByteArray &r : records)
        replies.push_back(r);
    replies.push_back(QByteArray(1, LF::EOT));
    drain();
    QByteArray expected;
    QList<qint64> sizes;
    for (const QByteArray &r : records) {
        expected += PollSerial::RecordLine(r) + "\r\n";
        sizes << 2 * expected.size();
    }
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(onDiskAtAck, sizes) << "a record acknowledged before both files held it";
    EXPECT_EQ(sent, (QByteArrayList{poll, ack, poll, ack, poll, ack, poll, poll, poll}));
    EXPECT_EQ(view.terminal,
              (QStringList{"1234,12/07/26,08:30", "1234,A,B,12/07/26,08:30", QString::fromLatin1(records[2])}));
    using S = PollSerial::LineState;
    EXPECT_EQ(view.states, (std::vector<S>{S::Delivered, S::Delivered, S::Delivered, S::Idle}));
}

// Two damaged replies cost two polls. After the whole record is acknowledged, three more polls end
// the drain, so the tries count from zero again after a record.
TEST_F(ClockDrain, DamagedReplyIsAFailedTryAndTheWholeRecordIsTakenOnce)
{
    replies = {Frame(kPunch).left(4) + LF::EOT, Frame(kPunch).chopped(1), Frame(kPunch)};
    drain();
    EXPECT_EQ(log(), PollSerial::RecordLine(Frame(kPunch)) + "\r\n");
    EXPECT_EQ(sent, (QByteArrayList{poll, poll, poll, ack, poll, poll, poll}));
}

TEST_F(ClockDrain, RecordThatCannotBeWrittenIsNeverAcknowledgedAndStopsThePoll)
{
    // POLL.txt opens onto /dev/full, so writing the record fails with ENOSPC.
    Platform::setOpener([](const char *path, int flags, mode_t mode) {
        return QByteArray(path).endsWith("POLL.txt") ? ::open("/dev/full", O_WRONLY) : ::open(path, flags, mode);
    });
    replies = {Frame(kPunch), Frame(kPunch)};
    answerOk();
    drain();
    EXPECT_EQ(sent, QByteArrayList{poll});
    EXPECT_TRUE(view.stop);
    // The UI shows the beep and one box, error 61, and no acknowledgement follows the first poll.
    ASSERT_EQ(Platform::Ui::shown().size(), 2u);  // the beep and one box
    EXPECT_EQ(Platform::Ui::shown().back().title, "Kovra Error#: 61");
}

// The clock keeps a record whose acknowledgement did not go out and sends
// it again at the next poll: posted from both, it would post twice.
TEST_F(ClockDrain, RecordWhoseAcknowledgementIsRefusedIsInPollFileOnceAfterItsResend)
{
    const auto plainSend = line.send;
    const auto twoRounds = [&] {
        // std::exchange lets this refuse only the first acknowledgement. Round one's ack fails and
        // round two's, for the resent punch, goes out.
        line.send = [this, plainSend, refuse = true](const QByteArray &frame) mutable {
            return !(frame == ack && std::exchange(refuse, false)) && plainSend(frame);
        };
        for (int round = 0; round < 2; ++round) {
            replies = {Frame(kPunch)};
            view.stop = false;
            drain();
        }
    };
    // With notSent answering true, POLL.txt ends with one copy while the log keeps both receipts.
    line.notSent = [] { return true; };
    twoRounds();
    QFile pollFile(file("Data/POLL.txt"));
    ASSERT_TRUE(pollFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(pollFile.readAll(), PollSerial::RecordLine(Frame(kPunch)) + "\r\n");
    EXPECT_EQ(log(), (PollSerial::RecordLine(Frame(kPunch)) + "\r\n").repeated(2)) << "every record received";

    // A POLL.txt that cannot give the record back keeps it: the copy is written nowhere.
    Platform::setOpener([](const char *path, int flags, mode_t mode) {
        return QByteArray(path).endsWith("POLL.txt") ? ::open("/dev/null", O_WRONLY) : ::open(path, flags, mode);
    });
    answerOk();
    twoRounds();
    EXPECT_EQ(log(), (PollSerial::RecordLine(Frame(kPunch)) + "\r\n").repeated(3));
}

// A clock that may have got the acknowledgement may have let the record go:
// POLL.txt keeps it. Should the clock send it again at its next poll, in this
// run or after a restart on another day, that copy is acknowledged and written
// nowhere; the same punch from a clock of equal addresses on another port is
// that clock's own. Any byte in a field is remembered.
TEST_F(ClockDrain, RecordWhoseAcknowledgementMayHaveLeftStaysInPollFileAndItsResendIsNotWritten)
{
    // written counts the copies in POLL.txt after each drain. In the restart case the state is
    // reset and the day moves to 2026-12-08 between drains. Port 2 has equal addresses, so its
    // punch counts as new (2). Port 1's later resend does not (still 2). The record carries tab,
    // CR LF, '%' and byte 0xE9 in a field.
    const struct {
        bool restart;
        std::vector<qint16> ports;  // one drain each
        std::string record;
        std::vector<int> written;  // in POLL.txt after each drain
    } cases[] = {
        {.restart = false, .ports = {1, 1}, .record = kPunch, .written = {1, 1}},
        {.restart = true, .ports = {1, 2, 1}, .record = kPunch + "A\t\r\n%\xe9\x1e", .written = {1, 2, 2}},
    };
    const auto plainSend = line.send;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.restart ? "restarts, equal addresses" : "same run");
        for (const char *name : {"Data/POLL.txt", "Data/DATA1207.log", "Data/DATA1208.log"})
            QFile::remove(file(name));
        Platform::Clock::setToday(QDate(2026, 12, 7));
        line.send = [this, plainSend, refuse = true](const QByteArray &frame) mutable {
            return !(frame == ack && std::exchange(refuse, false)) && plainSend(frame);
        };
        sent.clear();
        const QByteArray stored = PollSerial::RecordLine(Frame(c.record)) + "\r\n";
        std::vector<int> written;
        for (const qint16 port : c.ports) {
            clock.Port = port;
            replies = {Frame(c.record)};
            view.stop = false;
            drain();
            // Dividing POLL.txt's size by one stored line's size gives the number of copies.
            written.push_back(int(QFile(file("Data/POLL.txt")).size() / stored.size()));
            if (c.restart) {
                PollSerial::resetState();
                Platform::Clock::setToday(QDate(2026, 12, 8));
            }
        }
        EXPECT_EQ(written, c.written);
        // log() reads DATA1207.log only, so in the restart case it sees just the first drain's
        // line. In the same-run case it shows that the resend was not logged.
        EXPECT_EQ(log(), stored);
        // Only the first drain's acknowledgement is refused, so every later drain sends one.
        EXPECT_EQ(sent.count(ack), qsizetype(c.ports.size()) - 1) << "the copy is acknowledged";
        EXPECT_FALSE(QFile::exists(PollSerial::UnsureRecordsPath())) << "the copy's clock still remembered";
    }
}

TEST_F(ClockDrain, PunchTheDisplayCannotTakeApartIsStillStoredAndAcknowledged)
{
    // There is no separator after the badge, so the display parse raises error 5. The terminal
    // gets an empty line and the box shows that error, yet the record is stored and acknowledged
    // once.
    replies = {Frame("P0\x1e"
                     "1234")};
    answerOk();
    drain();
    EXPECT_EQ(log(), PollSerial::RecordLine(Frame("P0\x1e"
                                                  "1234")) +
                         "\r\n");
    EXPECT_EQ(sent.count(ack), 1);
    EXPECT_EQ(view.terminal, QStringList{QString()});
    EXPECT_EQ(Platform::Ui::shown().back().text, "Invalid procedure call or argument");
}

} // namespace
