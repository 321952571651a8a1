#include "polling/PollSerial.h"

#include "app/AppMain.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "link/SerialClkDetail.h"
#include "link/SerialExchange.h"
#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/ui.h"
#include "posting/PunchParse.h"
#include "posting/Sorb01.h"
#include "setup/ClkMsgs.h"

namespace PollSerial {

namespace {

namespace LF = LinkFrame;

enum Answer { Accepted = 0, InvalidId = 1, NotScheduled = 2, BreakTime = 3 };

// An employee with this schedule number has no schedule to keep.
const QString kAnyTime = QStringLiteral("000");

// The clock needs a moment after its record before it takes the acknowledgement.
constexpr int kAckPauseMs = 10;
// The answer stays on the display this long before it is cleared.
constexpr int kAnswerShownMs = 1500;

const QString kAllClocksCaption = QStringLiteral("Polling Clock:   ");
const QString kChecksMissing = QStringLiteral(
    "The access-control checks are not available: the continuous poll was not started.");

QString DisplayCommand(const QString &answer)
{
    return QStringLiteral("D00 ") + answer + QChar(LF::RS);
}

// "D00", two blanks, RS, "001", RS: the display back to its prompt.
QString ClearDisplayCommand()
{
    return QStringLiteral("D00  ") + QChar(LF::RS) + QStringLiteral("001") + QChar(LF::RS);
}

// A punch record as the posting reads it, readable or not.
bool IsPunchRecord(const QByteArray &record)
{
    KovraDS::PunchRecord punch;
    return KovraDS::ParsePollLine(record, true, punch) != KovraDS::PollLine::Other;
}

// Opens the target and prepares every statement before the first poll, so
// nothing is acknowledged that could not be checked.
bool StartChecks(bool members)
{
    if (AppMain::settings().TargetType != AppMain::kSorbTarget) {
        Platform::Ui::errorBox(kChecksMissing);
        return false;
    }
    try {
        return Sorb01::StartRealTimeChecks(members);
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
        return false;
    }
}

void EndChecks()
{
    try {
        Sorb01::EndRealTimeChecks();
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
    }
}

// The answer to a punch; true when it is accepted.
bool CheckPunch(const PolledPunch &punch, bool members, const PollAnswers &answers, QString &answer)
{
    const std::optional<CardHolder> holder = Sorb01::LookUpCard(punch.Badge, members);
    if (!holder) {
        answer = answers[InvalidId];
        return false;
    }
    if (!members && holder->ScheduleNo != kAnyTime) {
        // A missing or malformed schedule number is no schedule: no entry.
        const int result = Sorb01::CheckSchedule(holder->ScheduleNo, punch.Date, punch.Time);
        if (result == Sorb01::kBreakTime || result == Sorb01::kNotScheduled) {
            answer = answers[result == Sorb01::kBreakTime ? BreakTime : NotScheduled];
            return false;
        }
    }
    answer = answers[Accepted] + QLatin1Char(' ') + holder->FirstName;
    return true;
}

// A record still to be posted goes to POLL.txt, a member's to POLLM.txt;
// one that cannot be written there is in the day's log, and the poll stops
// so the user sees it.
void Keep(const QByteArray &record, bool members, PollFiles::DataFiles &files, PollView &view)
{
    if (record.isEmpty())
        return;
    try {
        if (members)
            PollFiles::AppendLine(PollFiles::MemberPollFilePath(), record);
        else
            files.poll().writeLine(record);
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
        view.requestStop();
    }
}

// The pause of a pass over an empty clock list, with the window live so Stop gets through.
void IdlePass(int ms, const PollView &view)
{
    const double deadline = Platform::Clock::seconds() + ms / 1000.0 / Platform::Clock::fastClockDivisor();
    do
        SerialClk::WaitForEvents(deadline);
    while (!view.stopRequested() && Platform::Clock::seconds() < deadline);
}

} // namespace

PollAnswers LoadPollPrompts(const Platform::Database &db, const PollAnswers &defaults)
{
    PollAnswers texts = defaults;
    const auto loaded = ClkSetup::LoadPollAnswers(db, defaults);
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = loaded[i].text;
    return texts;
}

void SendClockMessage(const QString &text, int controller, int terminal, const ClockLine &line)
{
    // Only silence or a NAK stops the message at its select.
    SerialClk::SendCommand(SerialClk::Line{line.send, line.read}, controller, terminal,
                           Platform::Ansi::encodeForDisplay(text), {.select = SerialClk::Reading::NakOnly});
}

QByteArray PollValidateSerialClock(const SerialClk::SerialClockRec &clock, const QByteArray &pollMessage, bool members,
                                   const ClockLine &line, PollFiles::DataFiles &files, const PollAnswers &answers,
                                   PollView &view)
{
    const int controller = clock.CtrlAddr;
    const int terminal = clock.TermAddr;
    QByteArray record;  // each step starts without one
    try {
        if (!line.send(pollMessage)) {
            // The port refused the poll (its box was shown): polling on would show it again and again.
            view.requestStop();
            return {};
        }
        Platform::Clock::sleep(line.pollDelayMs);
        const std::optional<QByteArray> frame = RecordFrame(line.read(), controller, terminal);
        if (!frame)
            return {};
        const QByteArray recordLine = RecordLine(*frame);
        // Logged, checked and posted when it first came: only acknowledged now.
        const bool copy = IsCopyOfUnsureRecord(clock, recordLine);
        const bool punch = !copy && recordLine.contains(LF::PollChar);
        if (punch) {
            // On disk before the clock is told it may delete the punch.
            try {
                files.log().writeLine(recordLine);
            } catch (const Platform::Error &e) {
                Platform::Ui::showError(e);
                view.requestStop();
                return {};
            }
            record = recordLine;
        }
        Platform::Clock::sleep(kAckPauseMs);
        // The line failed under the acknowledgement: the poll stops, and the clock hears no answers.
        const bool lineFailed = !line.send(SerialClk::BuildAckMsg(controller, terminal));
        if (lineFailed) {
            view.requestStop();
            // A clock that did not get it keeps the punch and sends it again: checking or posting it now
            // would post it twice. One that may have got it may have let it go: it is checked and posted
            // now, and its copy, should it come, is known for one.
            const bool notSent = line.notSent && line.notSent();
            if (copy || (punch && !notSent))
                RememberUnsureRecord(clock, recordLine);
            if (notSent)
                return {};
        } else {
            if (copy)
                ForgetUnsureRecord(clock);  // the clock has let it go
            view.showLineState(LineState::Delivered);
        }
        if (copy)
            view.appendRecord(DisplayText(*frame));
        if (!punch)
            return {};

        view.appendRecord(DisplayText(*frame));
        const std::optional<PolledPunch> fields = Sorb01::ReadPolledPunch(record);
        if (!fields) {
            if (!IsPunchRecord(record))
                return {};  // holds "P" but is no punch: in the day's log, nothing to check
            // A punch whose stamp cannot be read (a clock with a reset date): the clock has let it go,
            // so it goes to POLL.txt for the posting after the poll rather than nowhere.
            throw Platform::Error(Platform::ErrorNo::TypeMismatch,
                                  QStringLiteral(
                                      "The punch's date or time cannot be read; it is kept for the posting."));
        }

        QString answer;
        const bool accepted = CheckPunch(*fields, members, answers, answer);
        if (!accepted)
            record.clear();  // the day's log is its only trace
        if (!lineFailed) {
            SendClockMessage(DisplayCommand(answer), controller, terminal, line);
            Platform::Clock::sleep(kAnswerShownMs);
            SendClockMessage(ClearDisplayCommand(), controller, terminal, line);
        }
        if (!accepted)
            return {};
        const bool posted = members ? Sorb01::PostMemberPunch(fields->Date, fields->Time, fields->Badge)
                                    : Sorb01::PostSorbPunch(fields->Date, fields->Time, fields->Badge);
        if (posted) {
            record.clear();  // posted: a failure of the second clear must not keep it for a second posting
            if (!lineFailed)
                SendClockMessage(ClearDisplayCommand(), controller, terminal, line);
        }
    } catch (const Platform::Error &e) {
        // A punch in the day's log and not posted goes to POLL.txt, for the posting after the poll.
        Platform::Ui::showError(e);
    }
    return record;
}

void PollContinous(PollView &view, PollFiles::DataFiles &files, bool allClocks, bool members,
                   const PollAnswers &answers)
{
    if (!OpenPollFiles(view, files))
        return;
    if (!StartChecks(members)) {
        EndChecks();
        EndPoll(view, files);
        return;
    }
    const ClockLine line = MainWindowLine();
    try {
        if (!allClocks) {
            if (!ReachSelectedClock(view)) {
                // Left to the user's Stop Poll, as the one-pass poll does; nothing stays open.
                EndChecks();
                files.close();
                return;
            }
            const SerialClk::SerialClockRec clock = SerialClk::state().SelClock;
            const QByteArray poll = SerialClk::BuildPollMsg(clock.CtrlAddr, clock.TermAddr);
            while (!view.stopRequested()) {
                Keep(PollValidateSerialClock(clock, poll, members, line, files, answers, view), members, files, view);
                SerialClk::YieldToEvents();
            }
        } else {
            // Read once: the walk does not go back to the clock database while it runs.
            const std::vector<SerialClk::SerialClockRec> clocks = SerialClk::ReadClockRows(AppMain::state().MainDb);
            const PortOps ops = MainWindowPorts();
            SerialClk::ClockWalk walk(ops);
            while (!view.stopRequested()) {
                if (clocks.empty())
                    IdlePass(line.pollDelayMs, view);
                for (const SerialClk::SerialClockRec &clock : clocks) {
                    try {
                        view.showStatus(WalkCaption(kAllClocksCaption, clock));
                        if (walk.reach(clock)) {
                            const QByteArray poll = SerialClk::BuildPollMsg(clock.CtrlAddr, clock.TermAddr);
                            Keep(PollValidateSerialClock(clock, poll, members, line, files, answers, view), members,
                                 files, view);
                        }
                    } catch (const Platform::Error &e) {
                        // One clock's failure is shown; the walk goes on with the next.
                        Platform::Ui::showError(e);
                    }
                    Platform::Clock::sleep(line.pollDelayMs);
                    SerialClk::YieldToEvents();
                    if (view.stopRequested())
                        break;
                }
            }
            walk.end();
        }
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
    }
    EndChecks();
    EndPoll(view, files);
}

} // namespace PollSerial
