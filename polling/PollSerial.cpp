#include "polling/PollSerial.h"

#include "app/AppMain.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/ui.h"
#include "posting/PunchParse.h"

#include <map>
#include <string_view>
#include <tuple>

namespace PollSerial {

namespace {

namespace LF = LinkFrame;

// Polls that get no record before the clock counts as empty or silent.
constexpr int kPollTries = 3;
// The clock needs a moment after its record before it takes the acknowledgement.
constexpr int kAckPauseMs = 10;
// SOH, controller, terminal, STX come before the record's "\".
constexpr int kFrameHeadLength = 4;
// ETX is followed by the two check characters and EOT.
constexpr int kFrameTailLength = 3;
Platform::Error CannotTakeApart()
{
    return Platform::Error(Platform::ErrorNo::InvalidProcedureCall,
                           QStringLiteral("Invalid procedure call or argument"));
}

QByteArray Bytes(const std::string &frame)
{
    return QByteArray(frame.data(), qsizetype(frame.size()));
}

// A clock as the line reaches it: clocks on other ports or numbers may share its addresses.
using ClockPlace = std::tuple<int, QString, int, int>;

ClockPlace PlaceOf(const SerialClk::SerialClockRec &clock)
{
    return {clock.Port, clock.PhoneNo, clock.CtrlAddr, clock.TermAddr};
}

// The module's state: the records whose acknowledgement may have left, by clock.
struct State {
    std::map<ClockPlace, QByteArray> Unsure;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

void RememberUnsureRecord(const SerialClk::SerialClockRec &clock, const QByteArray &line)
{
    state().Unsure[PlaceOf(clock)] = line;
}

bool IsCopyOfUnsureRecord(const SerialClk::SerialClockRec &clock, const QByteArray &line)
{
    const auto unsure = state().Unsure.find(PlaceOf(clock));
    if (unsure == state().Unsure.end())
        return false;
    const bool copy = KovraDS::SamePunch(unsure->second, line);
    state().Unsure.erase(unsure);
    return copy;
}

void resetState()
{
    state() = State{};
}

QString DisplayText(const QByteArray &frame)
{
    if (!frame.contains(LF::PollChar))
        return Platform::Ansi::decode(frame);
    try {
        return ParsePunchRecord(frame);
    } catch (const Platform::Error &e) {
        // Shown, and the record is kept and acknowledged all the same: it is on disk.
        Platform::Ui::showError(e);
        return QString();
    }
}

QString ParsePunchRecord(QByteArrayView reply)
{
    // The posting's own reading, so the poll shows what the posting will take.
    KovraDS::PunchRecord punch;
    const KovraDS::PollLine kind = KovraDS::ParsePollLine(reply, true, punch);
    if (kind == KovraDS::PollLine::Unreadable)
        throw CannotTakeApart();
    return kind == KovraDS::PollLine::Punch ? Platform::Ansi::decode(KovraDS::PostingLine(punch)) : QString();
}

std::optional<QByteArray> RecordFrame(const QByteArray &reply, int controller, int terminal)
{
    const char head[] = {LF::SOH, LF::AddressChar(controller), LF::AddressChar(terminal), LF::STX, LF::HeaderLead};
    const qsizetype start = reply.indexOf(QByteArrayView(head, sizeof head));
    if (start < 0)
        return std::nullopt;
    const qsizetype etx = reply.indexOf(LF::ETX, start);
    if (etx < 0 || etx + kFrameTailLength >= reply.size() || reply[etx + kFrameTailLength] != LF::EOT)
        return std::nullopt;
    QByteArray frame = reply.mid(start, etx + kFrameTailLength + 1 - start);
    if (!LF::ReplyCheckGood(std::string_view(frame.constData(), size_t(frame.size()))))
        return std::nullopt;
    return frame;
}

QByteArray RecordLine(const QByteArray &frame)
{
    return frame.mid(kFrameHeadLength);
}

void PollSerialClock(const SerialClk::SerialClockRec &clock, const ClockLine &line, PollFiles::DataFiles &files,
                     PollView &view)
{
    const QByteArray poll = Bytes(LF::BuildPollMsg(clock.CtrlAddr, clock.TermAddr));
    const QByteArray ack = Bytes(LF::BuildAckMsg(clock.CtrlAddr, clock.TermAddr));
    do {
        std::optional<QByteArray> frame;
        for (int tries = 0; tries < kPollTries && !frame; ++tries) {
            line.send(poll);
            Platform::Clock::sleep(line.pollDelayMs);
            frame = RecordFrame(line.read(), clock.CtrlAddr, clock.TermAddr);
        }
        if (!frame) {
            view.showLineState(LineState::Idle);
            return;
        }
        const QByteArray record = RecordLine(*frame);
        // Its first writing stays in POLL.txt: a second would post it twice.
        const bool copy = IsCopyOfUnsureRecord(clock, record);
        if (!copy) {
            // On disk before the clock is told it may delete the record.
            try {
                files.writeRecord(record);
            } catch (const Platform::Error &e) {
                Platform::Ui::showError(e);
                view.requestStop();
                return;
            }
        }
        view.appendRecord(DisplayText(*frame));
        Platform::Clock::sleep(kAckPauseMs);
        if (!line.send(ack)) {
            // A clock that did not get it keeps the record and sends it again: posted from here too, it
            // would post twice. One that may have got it may have let it go: POLL.txt keeps it, and its
            // copy, should it come, is known for one.
            const bool notSent = line.notSent && line.notSent();
            if (copy || !notSent)
                RememberUnsureRecord(clock, record);
            if (!copy && notSent) {
                try {
                    files.withdrawLastRecord();
                } catch (const Platform::Error &e) {
                    Platform::Ui::showError(e);
                }
            }
            view.requestStop();
            return;
        }
        view.showLineState(LineState::Delivered);
    } while (!view.stopRequested());
}

QString WalkCaption(const QString &prefix, const SerialClk::SerialClockRec &clock)
{
    QString caption = prefix + clock.ClockId + QStringLiteral(" Address: ") + QString::number(clock.TermAddr);
    if (!clock.PhoneNo.isEmpty())
        caption += QStringLiteral(" Phone: ") + clock.PhoneNo;
    return caption;
}

void WalkClockRows(const Platform::Database &db, const PortOps &ops, PollView &view)
{
    SerialClk::WalkClocks(
        db, ops, [&view] { return view.stopRequested(); }, ops.drain,
        [&view](const SerialClk::SerialClockRec &clock) {
            view.showStatus(WalkCaption(QStringLiteral("Polling Clock# "), clock));
        });
}

} // namespace PollSerial
