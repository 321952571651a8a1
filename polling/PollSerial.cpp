#include "polling/PollSerial.h"

#include "app/AppMain.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "posting/PostingFile.h"
#include "posting/PunchParse.h"

#include <QFileInfo>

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

// A line of the unsure records' file: port, controller, terminal, phone number, record.
constexpr char kFieldGap = '\t';
constexpr int kUnsureFields = 5;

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

// The module's state: the records whose acknowledgement may have left, by
// clock, as the file holds them once it has been read.
struct State {
    bool Recalled = false;
    std::map<ClockPlace, QByteArray> Unsure;
};

State &state()
{
    static State s;
    return s;
}

// The phone number and the record are percent-encoded: a record may hold
// any byte, a line end or a tab among them.
QByteArray UnsureFileBytes()
{
    QByteArray bytes;
    for (const auto &[place, record] : state().Unsure) {
        const auto &[port, phone, controller, terminal] = place;
        bytes += QByteArray::number(port) + kFieldGap + QByteArray::number(controller) + kFieldGap +
                 QByteArray::number(terminal) + kFieldGap + phone.toUtf8().toPercentEncoding() + kFieldGap +
                 record.toPercentEncoding() + "\r\n";
    }
    return bytes;
}

// The file follows every change at once: a restart after a line failure is
// when the clock sends its copy.
void SaveUnsureRecords()
{
    const QString path = UnsureRecordsPath();
    try {
        if (state().Unsure.empty()) {
            Platform::RetireFile(path);
            return;
        }
        // In place at once: a crash halfway leaves the old file, never a part.
        Platform::ReplaceFile(path, UnsureFileBytes());
    } catch (const Platform::Error &e) {
        // The run still knows the records; only a restart would forget them.
        Platform::Ui::showError(e);
    }
}

std::map<ClockPlace, QByteArray> &Unsure()
{
    RecallUnsureRecords();
    return state().Unsure;
}

} // namespace

QString UnsureRecordsPath()
{
    return AppMain::AppFile(QStringLiteral("DATA\\SERIALACK.txt"));
}

void RecallUnsureRecords()
{
    State &s = state();
    if (s.Recalled)
        return;
    const QString path = UnsureRecordsPath();
    std::map<ClockPlace, QByteArray> unsure;
    if (QFileInfo::exists(path)) {
        const QByteArray bytes = KovraDS::ReadWholeFile(path);
        for (const QByteArrayView line : KovraDS::SplitLines(bytes)) {
            const QList<QByteArray> fields = line.toByteArray().split(kFieldGap);
            if (fields.size() != kUnsureFields)
                continue;  // not a line this module writes
            const ClockPlace place{fields[0].toInt(), QString::fromUtf8(QByteArray::fromPercentEncoding(fields[3])),
                                   fields[1].toInt(), fields[2].toInt()};
            unsure[place] = QByteArray::fromPercentEncoding(fields[4]);
        }
    }
    s.Unsure = std::move(unsure);
    s.Recalled = true;
}

void RememberUnsureRecord(const SerialClk::SerialClockRec &clock, const QByteArray &line)
{
    QByteArray &kept = Unsure()[PlaceOf(clock)];
    if (kept == line)
        return;
    kept = line;
    SaveUnsureRecords();
}

bool IsCopyOfUnsureRecord(const SerialClk::SerialClockRec &clock, const QByteArray &line)
{
    const auto unsure = Unsure().find(PlaceOf(clock));
    if (unsure == Unsure().end())
        return false;
    if (KovraDS::SamePunch(unsure->second, line))
        return true;
    // The clock sends its records in order: one that is no copy means it heard the acknowledgement.
    state().Unsure.erase(unsure);
    SaveUnsureRecords();
    return false;
}

void ForgetUnsureRecord(const SerialClk::SerialClockRec &clock)
{
    if (Unsure().erase(PlaceOf(clock)) > 0)
        SaveUnsureRecords();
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
            bool inPollFile = !copy;
            if (!copy && notSent) {
                try {
                    files.withdrawLastRecord();
                    inPollFile = false;
                } catch (const Platform::Error &e) {
                    // Still in POLL.txt: the clock's copy must not go there again.
                    Platform::Ui::showError(e);
                }
            }
            if (copy || inPollFile)
                RememberUnsureRecord(clock, record);
            view.requestStop();
            return;
        }
        if (copy)
            ForgetUnsureRecord(clock);  // the clock has let it go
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
