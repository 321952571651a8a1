/*
 * Sends one command to a serial clock over a Line as one exchange: up to frameTries rounds, each a
 * run of up to selectTries selects followed by the data frame. Once the clock takes the frame and
 * a TakeAnswer is given, a poll fetches the answer and an ACK follows. readAnswer turns raw bytes
 * into a Reply by the caller's Reading, and answerTo pairs one send with one read.
 * SendCommandWithRetry is the download's fixed rules, run over a comm control only while a
 * BusyGuard holds.
 */
#include "link/SerialExchange.h"

#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "platform/ansi.h"

#include <utility>

namespace SerialClk {

namespace {

// The download's: anything but an ACK is tried again.
constexpr int kSelectTries = 4;
// Together with kSelectTries, one command costs at most 4 data frames and 16 selects before
// SendCommandWithRetry gives up.
constexpr int kFrameTries = 4;

// Silence wins over every Reading. For an answer holding both an ACK and a NAK: NakFirst gives
// NotReady, AckFirst Received, AckOnly Received, NakOnly NotReady.
Reply readAnswer(const QByteArray &answer, Reading reading)
{
    if (answer.isEmpty())
        return Reply::NotResponding;
    const bool ack = answer.contains(LinkFrame::ACK);
    const bool nak = answer.contains(LinkFrame::NAK);
    switch (reading) {
    case Reading::NakFirst: return nak ? Reply::NotReady : ack ? Reply::Received : Reply::Refused;
    case Reading::AckFirst: return ack ? Reply::Received : nak ? Reply::NotReady : Reply::Refused;
    case Reading::AckOnly: return ack ? Reply::Received : Reply::Refused;
    case Reading::NakOnly: return nak ? Reply::NotReady : Reply::Received;
    }
    // Reached only for a Reading outside the four named values.
    return Reply::Refused;
}

// One frame and the clock's answer to it.
Outcome answerTo(const Line &line, const QByteArray &frame, Reading reading, bool readAfterFailure)
{
    // Without readAfterFailure a failed send ends the exchange with an empty answer and no read.
    // With it, the send's result is ignored and the answer read decides.
    if (!line.send(frame) && !readAfterFailure)
        return {Reply::UnableToSend, {}};
    QByteArray answer = line.read();
    const Reply reply = readAnswer(answer, reading);
    return {reply, std::move(answer)};
}

} // namespace

Line PortLine(Platform::CommControl &comm)
{
    return Line{[&comm](const QByteArray &frame) { return SendToPort(comm, frame); },
                [&comm] { return ReadPortReply(comm); }};
}

Outcome SendCommand(const Line &line, int controller, int terminal, const std::function<QByteArray()> &text,
                    const ExchangeRules &rules, const TakeAnswer &take)
{
    const QByteArray select = BuildSelectMsg(controller, terminal);
    QByteArray frame;
    Outcome outcome;
    // The outcome of the last select or frame is what is returned, so a clock that never takes the
    // select reports that select's reply, such as NotResponding or NotReady.
    for (int attempt = 0; attempt < rules.frameTries; ++attempt) {
        bool selected = false;
        for (int i = 0; i < rules.selectTries && !selected; ++i) {
            outcome = answerTo(line, select, rules.select, false);
            selected = outcome.reply == Reply::Received;
        }
        if (!selected)
            return outcome;
        // The frame is built on the first accepted select and resent unchanged on later tries, so
        // text() is read once, with the fields as they stand at that moment.
        if (frame.isEmpty()) {
            QByteArray command = text();
            if (!command.endsWith(LinkFrame::RS))
                command += LinkFrame::RS;
            frame = BuildDataFrame(controller, terminal, command);
        }
        outcome = answerTo(line, frame, rules.data, rules.readAfterFailedFrame);
        if (outcome.reply == Reply::Received)
            break;
    }
    // The poll runs only after the data frame was taken and only when the caller wants the answer.
    if (outcome.reply != Reply::Received || !take)
        return outcome;
    // The poll's send result is not checked; what the read brings back decides. A refused answer
    // is kept in the outcome but gets no ACK.
    line.send(BuildPollMsg(controller, terminal));
    outcome.answer = line.read();
    if (!take(outcome.answer))
        return {Reply::NoAnswer, outcome.answer};
    line.send(BuildAckMsg(controller, terminal));
    return outcome;
}

Outcome SendCommand(const Line &line, int controller, int terminal, const QByteArray &text, const ExchangeRules &rules,
                    const TakeAnswer &take)
{
    return SendCommand(line, controller, terminal, [&text] { return text; }, rules, take);
}

// Only silence and a NAK carry a stock text; for the other replies the caller supplies its own
// text or none.
QString ReplyText(Reply reply)
{
    switch (reply) {
    case Reply::NotResponding: return kNotResponding;
    case Reply::NotReady: return kNotReady;
    case Reply::Received:
    case Reply::Refused:
    case Reply::UnableToSend:
    case Reply::NoAnswer: break;
    }
    return QString();
}

// When the guard does not hold, this returns false without touching the port. AckOnly on both
// steps means a NAK is tried again like any other non-ACK.
bool SendCommandWithRetry(Platform::CommControl &comm, const QByteArray &command, int controller, int terminal)
{
    BusyGuard guard;
    if (!guard)
        return false;
    const ExchangeRules rules{.select = Reading::AckOnly,
                              .data = Reading::AckOnly,
                              .selectTries = kSelectTries,
                              .frameTries = kFrameTries,
                              .readAfterFailedFrame = true};
    return SendCommand(PortLine(comm), controller, terminal, command, rules).reply == Reply::Received;
}

// The text goes through Platform::Ansi::encode before it becomes a frame.
bool SendCommandWithRetry(Platform::CommControl &comm, const QString &command, int controller, int terminal)
{
    return SendCommandWithRetry(comm, Platform::Ansi::encode(command), controller, terminal);
}

} // namespace SerialClk
