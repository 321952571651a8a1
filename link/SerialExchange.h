// One command to a serial clock as one exchange: the select, the data frame
// and, for a command that answers with data, the poll for its answer and the
// acknowledgement. The screens, the download and the continuous poll differ
// in how they read an answer and in how often they try: each gives its rules
// and turns the outcome into its own text.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace Platform {
class CommControl;
}

namespace SerialClk {

// What became of a command, named as the screens name it.
enum class Reply {
    Received,       // the clock took it ("Terminal received command.")
    NotResponding,  // silence ("Terminal is not responding.")
    NotReady,       // a NAK ("Terminal is not ready to receive command.")
    Refused,        // an answer that takes nothing, as the rules read it
    UnableToSend,   // the port failed under a frame and has shown its box
    NoAnswer,       // taken, but the poll brought back no answer to it
};

// How an answer to the select or to the data frame is read. Silence is
// always "not responding"; an ACK or a NAK counts wherever it stands.
enum class Reading {
    NakFirst,  // a NAK: not ready, even beside an ACK; else an ACK: taken; else refused
    AckFirst,  // an ACK: taken, even beside a NAK; else a NAK: not ready; else refused
    AckOnly,   // an ACK: taken; anything else, a NAK too: refused
    NakOnly,   // a NAK: not ready; any other answer: taken
};

struct ExchangeRules {
    Reading select = Reading::NakFirst;
    Reading data = Reading::NakFirst;
    // Selects sent for one data frame before the exchange gives up.
    int selectTries = 1;
    // Data frames sent, each after a select of its own.
    int frameTries = 1;
    // A data frame the port failed under may still have reached the clock:
    // its answer is read all the same.
    bool readAfterFailedFrame = false;
};

struct Outcome {
    Reply reply = Reply::NotResponding;
    QByteArray answer;  // the answer that decided, or the one the poll brought
};

// The line an exchange goes over.
struct Line {
    // False when the port failed under the frame (its box shown).
    std::function<bool(const QByteArray &frame)> send;
    // A whole answer; "" after silence.
    std::function<QByteArray()> read;
};
// A comm control as the line: SendToPort and ReadPortReply.
Line PortLine(Platform::CommControl &comm);

// Given what the poll brought back once the clock took the command: shows
// it and returns true when it is the answer the command asked for, which is
// then acknowledged. False leaves it unacknowledged (NoAnswer).
using TakeAnswer = std::function<bool(const QByteArray &answer)>;

// Sends the command (RS added when missing) by the rules and, given `take`,
// polls for its answer. The text is asked for once the clock has taken the
// select, so a screen sends its fields as they stand then.
Outcome SendCommand(const Line &line, int controller, int terminal, const std::function<QByteArray()> &text,
                    const ExchangeRules &rules = {}, const TakeAnswer &take = {});
Outcome SendCommand(const Line &line, int controller, int terminal, const QByteArray &text,
                    const ExchangeRules &rules = {}, const TakeAnswer &take = {});

// What a screen shows for silence or a NAK; "" for any other reply.
QString ReplyText(Reply reply);

} // namespace SerialClk
