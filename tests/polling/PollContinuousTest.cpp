// The continuous poll end to end: the poll form over the main window's comm
// control on a pseudo-terminal, the emulated clock on its far side, and
// the real-time checks of the posting module on a Sorb file.
#include "app/AppMain.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "platform/clock.h"
#include "polling/frmPollSerial.h"
#include "posting/KovraDS.h"
#include "posting/Sorb01.h"
#include "setup/frmDldFile.h"
#include "tests/polling/PollHome.h"
#include "tests/support/productdb/ProductDb.h"
#include "tests/support/serialclock/EmulatedSerialClock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

using Clock = TevTest::EmulatedSerialClock;
using Frame = Clock::Frame;
namespace LF = LinkFrame;

// Reads a whole file; a missing or unreadable file gives an empty array, the same as an empty
// file.
QByteArray Slurp(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Splices a badge and a time (0830 by default) between fixed pieces; the tests vary only those
// two.
std::string Punch(const std::string &badge, const std::string &hhmm = "0830")
{
    return "P0\x1e" + badge +
           "\x1e\x1f"
           "261207" +
           hhmm + "000";
}

QByteArray StoredLine(const std::string &text)
{
    // Frames the text for controller 1, terminal 1, drops the frame's first four bytes and appends
    // CRLF, giving the line a received record takes in the day's log.
    const std::string frame = LF::BuildDataFrame(1, 1, text);
    return QByteArray(frame.data(), qsizetype(frame.size())).mid(4) + "\r\n";
}

// The display text the tests expect after each answer.
const std::string kClear = "D00  \x1e"
                           "001\x1e";

class ContinuousPoll : public PollHome {
protected:
    void SetUp() override
    {
        PollHome::SetUp();
        // The clock's answer texts; the cases below expect the accepted, invalid, not-scheduled
        // and break texts to be shown.
        AppMain::state().ClockReplyMsgs = {"Punch Accepted!     Thanks ", "Invalid ID!", "Not Scheduled!",
                                           "Break Time! Please clock in later."};
        AppMain::settings().TargetType = QStringLiteral("Kovra-Sorb 5.0");
        // The target product's database is created in the test home and kept open as target, so
        // tests can add triggers to it and read what was posted.
        AppMain::settings().TargetDbPath = file("Sorb.mdb");
        ProductDb::create(file("Sorb.mdb"), ProductDb::Product::Sorb);
        target = Platform::Database::open(file("Sorb.mdb"));
        // Mondays: 001 08:00-17:00; 002 from 09:00; 003 with a break 08:00-09:00.
        for (const QVariantList &day : {QVariantList{"001", 2, "08:00:00", "17:00:00", {}, {}},
                                        QVariantList{"002", 2, "09:00:00", "17:00:00", {}, {}},
                                        QVariantList{"003", 2, "06:00:00", "17:00:00", "08:00:00", "09:00:00"}})
            target.execute("INSERT INTO [Schedule Days] (ScheduleNo, TheDay, StartTime, EndTime, StartTimeR, EndTimeR) "
                           "VALUES (?, ?, ?, ?, ?, ?)",
                           day);
        // e[0] serves as both ID and CardID, so QVariantList{e[0]} + e gives four values; {"1234",
        // name, "001"} becomes {"1234", "1234", name, "001"}. Badge 3000 has no schedule, and 4000
        // and 6000 have "000".
        for (const QVariantList &e :
             {QVariantList{"1234", "Ann", "001"}, QVariantList{"2002", "Bo", "002"}, QVariantList{"2003", "Cy", "003"},
              QVariantList{"3000", "Di", {}}, QVariantList{"4000", "Ed", "000"}, QVariantList{"5000", "Flo", "003"},
              QVariantList{"6000", QString::fromUtf8("Jiří"), "000"}})
            target.execute("INSERT INTO Employee (ID, CardID, FirstName, ScheduleNo, Status) VALUES (?, ?, ?, ?, 1)",
                           QVariantList{e[0]} + e);
        // Badge 5000 is also a member, which the member-punch tests rely on.
        target.execute("INSERT INTO Members (ID, CardID, FirstName, Status) VALUES ('5000', '5000', 'Flo', 1)");
        KovraDS::State &posting = KovraDS::state();
        // Each posting file is pointed at Data/<name>.txt inside the test home.
        for (auto [path, name] : {std::pair{&posting.F01Path, "F01"},
                                  {&posting.F02Path, "F02"},
                                  {&posting.F1Path, "F1"},
                                  {&posting.F2Path, "F2"},
                                  {&posting.F3Path, "F3"},
                                  {&posting.F4Path, "F4"}})
            *path = file(QStringLiteral("Data/%1.txt").arg(name));
    }
    void TearDown() override
    {
        // The form is destroyed first, then the target database is closed, both before the base
        // class tears down the home.
        form.reset();
        target.close();
        PollHome::TearDown();
    }

    Clock &useClock(int port)
    {
        // A fresh emulated clock at controller 1, terminal 1 on the given port. SelectClock then
        // makes a matching record, with 9600,n,8,1 settings, the selected serial clock.
        clock = std::make_unique<Clock>(1, 1);
        clock->useAsPort(unsigned(port));
        SerialClk::SerialClockRec c{QStringLiteral("Front"), 1, 1, {}, QStringLiteral("9600,n,8,1"), qint16(port)};
        SerialClk::SelectClock(c);
        return *clock;
    }

    // Polls until the clock has nothing left and the step after its last record has begun.
    void poll(int index, bool allClocks = false)
    {
        // A new form for each poll; the radio button picks between the selected clock and all
        // clocks.
        form = std::make_unique<frmPollSerial>();
        (allClocks ? form->optAllClk : form->optSelClk)->setChecked(true);
        QTimer done;
        QObject::connect(&done, &QTimer::timeout, [this] {
            // Searches the received kinds from the end: ack is the last Ack, and a Poll between it
            // and the end means a step after the last record has begun. Poll, Data, Ack, Poll
            // stops; Poll, Data, Ack does not yet.
            const auto kinds = clock ? clock->receivedKinds() : std::vector<Frame>{};
            const auto ack = std::find(kinds.rbegin(), kinds.rend(), Frame::Ack);
            if (!clock || (clock->pendingRecords() == 0 && ack != kinds.rend() &&
                           std::find(kinds.rbegin(), ack, Frame::Poll) != ack)) {
                // The lock is lifted before the end steps post what the poll kept.
                target.execute("DROP TRIGGER IF EXISTS Locked");
                form->cmdStopPoll->click();
            }
        });
        // Checked every 5 ms; running is started just before the Poll button so tests can time the
        // poll.
        done.start(5);
        running.start();
        form->cmdPoll[index]->click();
    }
    // The day's log, read whole; empty when the poll wrote none.
    QByteArray log() const { return Slurp(file("Data/DATA1207.log")); }
    std::vector<std::string> displayed() const
    {
        std::vector<std::string> texts;
        for (const std::string &t : clock->acceptedTexts())
            texts.push_back(t.substr(4));  // past the "\A" t GS header
        return texts;
    }

    // The end steps release the checks and close the product database.
    static bool checksEnded() { return !KovraDS::state().TargetDb.isOpen(); }

    // target is opened in SetUp and closed in TearDown; clock stays null until useClock, form
    // until poll or a test creates one.
    Platform::Database target;
    QElapsedTimer running;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<frmPollSerial> form;
};

// Every answer the clock can show, what is posted at once, and what the end
// steps post; at each acknowledgement the punch is
// already in the day's log.
TEST_F(ContinuousPoll, AcknowledgedPunchIsWrittenFirstThenCheckedAnsweredAndPosted)
{
    // The expected display text for an accepted punch, before the employee's first name.
    const std::string accepted = "D00 Punch Accepted!     Thanks  ";
    const struct {
        std::string record;
        int button;
        bool refused;  // by a trigger on Time Attendance
        std::vector<std::string> shown = {};
        bool kept, logged;
    } cases[] = {
        // clang-format off
        {.record = Punch("1234"), .button = 0, .refused = true, .shown = {accepted + "Ann\x1e", kClear}, .kept = true,
         .logged = true},
        {.record = Punch("1234", "1700"), .button = 0, .refused = false,
         .shown = {accepted + "Ann\x1e", kClear, kClear}, .kept = false, .logged = true},
        {.record = Punch("9999"), .button = 0, .refused = false, .shown = {"D00 Invalid ID!\x1e", kClear},
         .kept = false, .logged = true},
        {.record = Punch("2002"), .button = 0, .refused = false, .shown = {"D00 Not Scheduled!\x1e", kClear},
         .kept = false, .logged = true},
        {.record = Punch("2003"), .button = 0, .refused = false,
         .shown = {"D00 Break Time! Please clock in later.\x1e", kClear}, .kept = false, .logged = true},
        {.record = Punch("3000"), .button = 0, .refused = false, .shown = {"D00 Not Scheduled!\x1e", kClear},
         .kept = false, .logged = true},
        {.record = Punch("4000"), .button = 0, .refused = false, .shown = {accepted + "Ed\x1e", kClear, kClear},
         .kept = false, .logged = true},
        {.record = Punch("5000"), .button = 1, .refused = false, .shown = {accepted + "Flo\x1e", kClear, kClear},
         .kept = false, .logged = true},
        // The clock's code page has no "ř": its display shows "?", and the punch is answered and posted.
        {.record = Punch("6000"), .button = 0, .refused = false, .shown = {accepted + "Ji?\xED\x1e", kClear, kClear},
         .kept = false, .logged = true},
        {.record = "BS01P2", .button = 0, .refused = false, .kept = false, .logged = true},  // holds "P", no punch
        {.record = "BS0112", .button = 0, .refused = false, .kept = false, .logged = false},  // acknowledged only
        // clang-format on
    };
    // Turned on for every case below.
    AppMain::settings().AutoImport = true;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(i);
        const auto &c = cases[i];
        // Removed so each case's log holds only its own line.
        QFile::remove(file("Data/DATA1207.log"));
        // Port 5 + i gives each case its own port and a fresh clock.
        useClock(5 + i).queueRecord(c.record);
        std::mutex lock;
        QByteArrayList logAtAck;
        // Captures the log as it stands at each acknowledgement; the list is only filled under
        // lock.
        clock->onAcknowledgement([&] {
            const QByteArray now = log();
            std::lock_guard hold(lock);
            logAtAck << now;
        });
        // Only the first case has inserts into Time Attendance aborted. Its two boxes, the refusal
        // and the import message, are answered Ok.
        if (c.refused) {
            target.execute("CREATE TRIGGER Locked BEFORE INSERT ON [Time Attendance] BEGIN "
                           "SELECT RAISE(ABORT, 'payroll is locked'); END");
            Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
            Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
        }
        poll(c.button);
        const QByteArray line = c.logged ? StoredLine(c.record) : QByteArray();
        // Exactly one acknowledgement, with the record's line already in the log when it came, or
        // an empty log for a record that is not logged.
        EXPECT_EQ(logAtAck, QByteArrayList{line});
        EXPECT_EQ(log(), line);
        EXPECT_EQ(displayed(), c.shown);
        const auto got = clock->received();
        const auto answer = std::find_if(got.begin(), got.end(), [](const auto &r) { return r.kind == Frame::Data; });
        // The first Data frame is the answer; the frame after it must come at least 1500 ms later,
        // scaled by the fast clock, so at a divisor of 50 the gap is at least 30 ms.
        if (answer != got.end() && answer + 1 != got.end()) {
            EXPECT_GE(answer[1].at - answer->at, std::chrono::milliseconds(1500 / Platform::Clock::fastClockDivisor()))
                << "the answer is cleared before it could be read";
        }
        // The end steps must have closed the target database, and no box may have appeared without
        // a queued answer.
        EXPECT_TRUE(checksEnded());
        EXPECT_EQ(Platform::Ui::unscriptedCount(), 0);
    }
    // The refused punch posted by the end steps; the accepted ones at once.
    QStringList rows;
    // Both tables in one list, the members' table with '-' in place of a clock-out.
    for (const QSqlRecord &r : target
                                   .snapshot("SELECT EmpID, TDate, ClockIn, ClockOut FROM [Time Attendance] UNION ALL "
                                             "SELECT EmpID, TDate, ClockIn, '-' FROM [Time Attendance1]")
                                   .rows())
        rows << QStringList{r.value(0).toString(), r.value(1).toString(), r.value(2).toString(), r.value(3).toString()}
                    .join(' ');
    // Badge 1234's 08:30 punch, refused at once, was posted at its poll's end steps; the 17:00
    // punch of the next case then closed that row. Badges 4000 and 6000 were posted at once, and
    // 5000 reached the members' table. Refused badges posted nothing.
    EXPECT_EQ(rows, (QStringList{"1234 2026-12-07 08:30:00 17:00:00", "4000 2026-12-07 08:30:00 ",
                                 "6000 2026-12-07 08:30:00 ", "5000 2026-12-07 08:30:00 -"}));
    QStringList shown;
    for (const auto &b : boxes())
        shown << b.title + '|' + b.text;
    // Only the refusal, with its error number and trigger text, and the import message appear.
    EXPECT_EQ(shown, (QStringList{"Employee was NOT clocked successfully!|Error Number: 3022\npayroll is locked",
                                  "Kovra-TEV|Clock data was imported successfully!"}));
}

// A member punch whose posting failed waits apart from the employees' punches
// and reaches the members' table at the end steps, never Time Attendance.
TEST_F(ContinuousPoll, KeptMemberPunchIsPostedToTheMembersAtTheEnd)
{
    // Turned on so the kept punch is posted by the end steps.
    AppMain::settings().AutoImport = true;
    useClock(5).queueRecord(Punch("5000"));
    // The trigger refuses only the members' table; poll() drops it before pressing Stop, so the
    // end steps can post the kept punch.
    target.execute(
        "CREATE TRIGGER Locked BEFORE INSERT ON [Time Attendance1] BEGIN SELECT RAISE(ABORT, 'locked'); END");
    poll(1);
    EXPECT_EQ(displayed(), (std::vector<std::string>{"D00 Punch Accepted!     Thanks  Flo\x1e", kClear}));
    QStringList rows;
    for (const QSqlRecord &r :
         target
             .snapshot("SELECT 'E', EmpID FROM [Time Attendance] UNION ALL "
                       "SELECT 'M', EmpID || ' ' || TDate || ' ' || ClockIn FROM [Time Attendance1]")
             .rows())
        rows << r.value(0).toString() + ' ' + r.value(1).toString();
    // One member row and no employee row.
    EXPECT_EQ(rows, QStringList{"M 5000 2026-12-07 08:30:00"});
    // No Data/POLLM.txt file is left behind.
    EXPECT_FALSE(QFile::exists(file("Data/POLLM.txt")));
}

// The command-file builder reads through a connection of its own: one closed and another opened between
// two punches take neither the poll's connection and statements nor the grace its schedule check uses
// (17:05 is in only with 15 minutes; a Vesk product's builder loads the company settings).
TEST_F(ContinuousPoll, BuilderOpenedAndClosedDuringThePollLeavesEveryPunchChecked)
{
    // The Schedule table and three Employee columns are added for the builder opened under the
    // other target type.
    target.execute("CREATE TABLE Schedule (ScheduleNo TEXT, Description TEXT)");
    for (const char *column : {"DepartmentNo", "MsgNo", "SupervisorLevel"})
        target.execute(QStringLiteral("ALTER TABLE Employee ADD COLUMN %1 TEXT").arg(QLatin1String(column)));
    const auto openBuilder = [] {
        // std::exchange swaps the target type only while the builder is constructed, then the
        // original type is restored.
        const QString sorb = std::exchange(AppMain::settings().TargetType, QStringLiteral("Kovra-Vesk"));
        auto builder = std::make_unique<frmDldFile>();
        AppMain::settings().TargetType = sorb;
        return builder;
    };
    std::unique_ptr<frmDldFile> builder = openBuilder();
    useClock(5).queueRecord(Punch("1234", "0830"));
    // A second punch of the same badge at 17:05, queued behind the 08:30 one.
    clock->queueRecord(Punch("1234", "1705"));
    // Opened again between the two punches: once the first one's answer is on the display.
    QTimer between;
    bool reopened = false;
    // Runs at each pass of the event loop and replaces the builder once, after the first answer
    // has reached the display; the old builder is destroyed by that assignment.
    QObject::connect(&between, &QTimer::timeout, [&] {
        if (!reopened && !clock->acceptedTexts().empty()) {
            reopened = true;
            builder = openBuilder();
        }
    });
    between.start(0);
    poll(0);
    EXPECT_TRUE(reopened);
    const std::string accepted = "D00 Punch Accepted!     Thanks  Ann\x1e";
    // Both punches were answered as accepted, each followed by two clears.
    EXPECT_EQ(displayed(), (std::vector<std::string>{accepted, kClear, kClear, accepted, kClear, kClear}));
    // One row closed at 17:05 shows the second punch was checked with its grace and posted as the
    // clock-out.
    EXPECT_EQ(target.snapshot("SELECT * FROM [Time Attendance] WHERE ClockOut = '17:05:00'").size(), 1u);
}

TEST_F(ContinuousPoll, UnwritableLogLeavesThePunchInTheClockAndEndsThePoll)
{
    useClock(5).queueRecord(Punch("1234"));
    // Every path ending in ".log" is opened on /dev/full, so writing the log fails with ENOSPC;
    // other paths open as asked.
    Platform::setOpener([](const char *path, int flags, mode_t mode) {
        return QByteArray(path).endsWith(".log") ? ::open("/dev/full", O_WRONLY) : ::open(path, flags, mode);
    });
    // Ok for the disk-full box checked below.
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    poll(0);
    EXPECT_EQ(boxes().back().text, "Disk full: " + PollFiles::DayLogPath(Platform::Clock::today()) +
                                       " was not written (ENOSPC: No space left on device)");
    // The clock received only the Poll, no acknowledgement, and still holds its record.
    EXPECT_EQ(clock->receivedKinds(), std::vector<Frame>{Frame::Poll});
    EXPECT_EQ(clock->pendingRecords(), 1u);
    // The checks are ended and the Poll button is enabled again.
    EXPECT_TRUE(checksEnded() && form->cmdPoll[0]->isEnabled());
}

// Without its checks the poll would acknowledge punches it cannot check.
TEST_F(ContinuousPoll, WithoutTargetDatabaseOrChecksNothingIsAcknowledged)
{
    useClock(5).queueRecord(Punch("1234"));
    // The target path points at no file, so the first click cannot start the checks; its box gets
    // the Ok.
    AppMain::settings().TargetDbPath = file("Missing.mdb");
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    poll(0);
    // The target changed in the settings while the form stayed open: there are no access-control checks.
    AppMain::settings().TargetType = QStringLiteral("Kovra-Vesk");
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    // A second attempt on the same form, with its own box answered Ok.
    form->cmdPoll[0]->click();
    EXPECT_TRUE(checksEnded());
    // Neither attempt sent anything to the clock, not even a Poll.
    EXPECT_TRUE(clock->received().empty());
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_TRUE(form->cmdPoll[0]->isEnabled());
}

TEST_F(ContinuousPoll, StopGetsThroughWithNoClocksInAllClocks)
{
    SerialClk::state().CommParm.PollDelay = 30000;  // a pass of 600 ms under the fast clock
    poll(0, true);
    // Stop must not wait out the pass: under 600 ms from the Poll button.
    EXPECT_LT(running.elapsed(), 600) << "Stop waited for the end of the pass";
    EXPECT_TRUE(checksEnded() && form->cmdPoll[0]->isEnabled());
}

// Data/ClkCont.dld byte for byte; Set keeps the stored settings, Reset sends them back.
TEST_F(ContinuousPoll, ContPollFileSetsAndResetsPrompt002AndTheDisplayTimeOut)
{
    // Fixed lines around each case's middle part.
    const QByteArray head = "O00\x1e\r\nD00 Downloading...\x1e\r\n";
    const QByteArray tail = "D00 Download Complete!!\x1e"
                            "003\x1e\r\nO10\x1e\r\n";
    const struct {
        bool set;
        const char *prompt;
        QByteArray middle;
    } cases[] = {
        // clang-format off
        {true, nullptr, "LPC01002\x1e \x1e\r\nLPB0001013011\x1e\r\n"},
        {true, "Swipe", "LPC01002\x1e \x1e\r\nLPB0001013011\x1e\r\n"},
        {false, nullptr, "LPB0001063011\x1e\r\n"},
        {false, "Badge b\xc3\xbcro", "LPC01002\x1e""Badge b\xfcro\x1e\r\nLPB0001063011\x1e\r\n"},
        // clang-format on
    };
    const Platform::Database &db = AppMain::state().MainDb;
    // The stored parameters that Reset sends back as they stand.
    AppMain::state().ClkParm.ClockParameters = QStringLiteral("LPB0001063011");
    for (const auto &c : cases) {
        // Prompt 002 is cleared for each case and inserted only when the case has one.
        db.execute(QStringLiteral("DELETE FROM ClkMsg WHERE PromptNo = '002'"));
        if (c.prompt)
            db.execute(QStringLiteral("INSERT INTO ClkMsg (PromptNo, Prompt) VALUES ('002', ?)"),
                       {QString::fromUtf8(c.prompt)});
        // The written file must match byte for byte.
        EXPECT_EQ(Slurp(PollSerial::WriteContPollFile(c.set)), head + c.middle + tail) << c.set << c.prompt;
    }
    // Sent to the selected clock line by line, then deleted.
    const QString path = file("Data/ClkCont.dld");
    useClock(5);
    form = std::make_unique<frmPollSerial>();
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);  // "File downloaded successfully!"
    // The prompt row of the last case is still stored, so Reset sends that case's middle part.
    form->cmdResetContPoll->click();
    std::vector<std::string> lines;
    // std::end(cases)[-1] is the last case; each non-empty line loses its trailing '\r' to match
    // the texts the clock accepted.
    for (const QByteArray &l : (head + std::end(cases)[-1].middle + tail).split('\n'))
        if (!l.isEmpty())
            lines.push_back(l.chopped(1).toStdString());
    EXPECT_EQ(displayed(), lines);
    EXPECT_FALSE(QFile::exists(path));
    // A parameter command without its time-out is refused: nothing written or sent.
    AppMain::state().ClkParm.ClockParameters = QStringLiteral("LPB00010");
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    form->cmdSetContPoll->click();
    EXPECT_TRUE(boxes().back().text.contains("ClockParameters")) << boxes().back().text.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    // No new text reached the display.
    EXPECT_EQ(displayed().size(), lines.size());
}

} // namespace

namespace {

// A PollView that ignores every display call and keeps only the stop flag, so
// PollValidateSerialClock can run without a form.
struct QuietView : PollSerial::PollView {
    void showStatus(const QString &) override {}
    void clearTerminal() override {}
    void appendRecord(const QString &) override {}
    void showLineState(PollSerial::LineState) override {}
    bool stopRequested() const override { return stop; }
    void requestStop() override { stop = true; }
    void returnToIdle() override {}
    bool stop = false;
};

// One step over a line that fails at a chosen point: a punch is posted once
// or kept for the posting after the poll, never both, never neither.
TEST_F(ContinuousPoll, StepThatFailsKeepsAPunchOnlyWhenItWasNotPosted)
{
    const struct {
        const char *fault;
        // Fault switches for one case: whether the first write of the acknowledgement fails,
        // whether that failure means it surely was not sent, whether reading after a posting
        // throws, and whether the stamp cannot be read.
        bool ackFails = false, ackSurelyNotSent = false, clearThrowsAfterPosting = false, stampUnreadable = false;
        bool unknownCard = false, sentAgain = false;  // at the next step, acknowledged
        bool restart = false;                         // of the program, before that step
        // Expected results: rows in Time Attendance, whether the punch comes back as kept, and
        // whether a box is answered.
        int posts = 0;
        bool kept = false, box = false;
    } cases[] = {
        // clang-format off
        {.fault = "a posted punch was kept for a second posting", .clearThrowsAfterPosting = true, .posts = 1,
         .box = true},
        {.fault = "a punch the clock still holds was posted or kept", .ackFails = true, .ackSurelyNotSent = true},
        {.fault = "a punch the clock may have let go was posted unchecked", .ackFails = true, .unknownCard = true},
        {.fault = "a punch the clock may have let go was not posted, or again when sent again", .ackFails = true,
         .sentAgain = true, .posts = 1},
        {.fault = "a punch the clock may have let go was posted again when sent after a restart", .ackFails = true,
         .sentAgain = true, .restart = true, .posts = 1},
        {.fault = "an acknowledged punch with a bad stamp went nowhere", .stampUnreadable = true, .kept = true,
         .box = true},
        // clang-format on
    };
    // Counts rows in Time Attendance.
    const auto posted = [this] { return int(target.snapshot("SELECT * FROM [Time Attendance]").size()); };
    for (const auto &c : cases) {
        // An unknown badge, a punch with an unreadable stamp, or badge 1234 at 08:30.
        const std::string punch = c.unknownCard       ? Punch("9999")
                                  : c.stampUnreadable ? "P0\x1e"
                                                        "1234\x1e\x1f"
                                                        "2613070830000"  // month 13
                                                      : Punch("1234");
        const std::string frame = LF::BuildDataFrame(1, 1, punch);
        target.execute("DELETE FROM [Time Attendance]");
        // Each case starts its own checks, ended after its steps.
        ASSERT_TRUE(Sorb01::StartRealTimeChecks(false)) << c.fault;
        int reads = 0, acks = 0, answers = 0;
        const QByteArray ack = SerialClk::BuildAckMsg(1, 1);
        PollSerial::ClockLine line{[&](const QByteArray &f) {
                                       // Counts written frames holding "D00 A " as answers, and
                                       // fails the first acknowledgement write when the case asks
                                       // for it.
                                       answers += f.contains("D00 A ");
                                       return !(c.ackFails && f == ack && ++acks == 1);
                                   },
                                   [&]() -> QByteArray {
                                       // The first read returns the punch frame, and the second
                                       // too when it is sent again; later reads return a single
                                       // ACK byte, or throw once a row is posted when the case
                                       // asks for it.
                                       if (++reads == 1 || (c.sentAgain && reads == 2))
                                           return QByteArray(frame.data(), qsizetype(frame.size()));
                                       if (c.clearThrowsAfterPosting && posted() > 0)
                                           throw Platform::Error(Platform::ErrorNo::PathFileAccessError,
                                                                 QStringLiteral("Path/File access error"));
                                       return QByteArray(1, LF::ACK);
                                   },
                                   0, [&] { return c.ackSurelyNotSent; }};
        // Opened once per case and shared by both steps.
        PollFiles::DataFiles files;
        files.open();
        QuietView view;
        // An Ok answer for the one box the case expects.
        if (c.box)
            answerOk();
        QFile::remove(PollSerial::UnsureRecordsPath());  // no punch of an earlier row remembered
        // Clears the poll state left by the previous case.
        PollSerial::resetState();
        SerialClk::SerialClockRec polled;
        // The same addresses as the frame.
        polled.CtrlAddr = polled.TermAddr = 1;
        QByteArray kept = PollSerial::PollValidateSerialClock(polled, "poll", false, line, files, {"A", "B", "C", "D"},
                                                              view);
        // The step must ask to stop exactly when the acknowledgement failed.
        EXPECT_EQ(view.stop, c.ackFails) << c.fault;
        // Simulates a restart of the program between the two steps.
        if (c.restart)
            PollSerial::resetState();
        // The second step reads the copy sent again, and what it keeps is added to the first
        // step's.
        if (c.sentAgain)
            kept += PollSerial::PollValidateSerialClock(polled, "poll", false, line, files, {"A", "B", "C", "D"}, view);
        Sorb01::EndRealTimeChecks();
        EXPECT_EQ(posted(), c.posts) << c.fault;
        // A copy answered (and posted) again would have been taken for a new punch.
        EXPECT_EQ(answers, c.posts > 0 && !c.ackFails ? 1 : 0) << c.fault;
        // A kept punch comes back as its log line without the CRLF; otherwise nothing is kept.
        EXPECT_EQ(kept, c.kept ? StoredLine(punch).chopped(2) : QByteArray()) << c.fault;
        // Cleared so the next case counts its boxes from none.
        Platform::Ui::clearShown();
    }
}

} // namespace
