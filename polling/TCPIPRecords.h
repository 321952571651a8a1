#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// What a TCP/IP poll step does with the bytes a clock sent: cuts them into
// records, judges which are complete, and builds the lines and the poll
// buffer file's records. No file, socket or widget here.
namespace TCPIPRecords {

// A record still growing past this goes as it stands, so a clock that never
// sends an end mark cannot make the program hold without bound.
constexpr int kMaxHeldBytes = 4096;
// A held record no rule can judge goes out once its clock has been quiet
// this long: the clock has nothing more to add to it.
constexpr int kHeldQuietMs = 500;
// The terminal box keeps at most this much text; past it, it starts afresh.
constexpr int kTermTextMax = 2048;

// The bytes the clock sent: those before the ETX and NUL the library puts
// after them, found from the end of the blank-filled buffer, so that a
// clock's own ETX or NUL stays data. Empty when the buffer holds no such end.
QByteArray ReceivedBytes(const char *rxBuf, int size);

// How lines are stamped (the 'TCPIP' settings and the current clock).
struct LineOptions {
    bool TerminalID = false;
    bool TCPIPAddress = false;
    int controller = 0;
    int terminal = 0;
    std::array<long, 4> octets{};
};

// The line written for a record, without its CR LF. Bytes are never converted.
QByteArray LogLine(const QByteArray &record, const LineOptions &options);

// Characters 6 to 18 of the record read "TEV KEEPALIVE".
bool IsKeepAlive(const QByteArray &record);

// What the layout of a record says of it without what follows.
enum class Shape {
    Complete,   // ends with its own ETX, is a keep-alive, or is a plain punch
                // with the one character after its stamp
    AtStamp,    // a plain punch that ends exactly at its stamp: complete, but
                // its further character may still come
    Beginning,  // the keep-alive text so far, or a punch cut inside its layout
                // (header, badge, before or in its stamp, a function key's punch
                // before its ETX): only its clock's next text ends it
    Unjudged,   // anything else without an end mark: it ends when its clock stops adding to it
};
Shape Judge(const QByteArray &record);

// A clock's acknowledgement mode, as the poll has asked for it.
enum class AckMode {
    Off,  // the clock sends nothing again
    On,   // the clock sends again whatever the PC has not acknowledged
};

enum class PieceKind {
    Record,
    KeepAlive,
    Continuation,  // text in front of a backslash that ends nothing held: its
                   // line has a backslash put in front
    Fragment,      // stored only, so buffer.log still shows it
    SentAgain,     // a clock's copy of a punch on disk (the commit finds it)
};

// What the commit does with a piece of each kind.
struct PieceFate {
    bool logged;  // its line goes to the day's log and POLL.txt
    bool shown;   // its line goes to the terminal
    bool stored;  // it is its clock's record in buffer.log
    bool acknowledged;
};
constexpr PieceFate FateOf(PieceKind kind)
{
    switch (kind) {
    case PieceKind::Record: return {.logged = true, .shown = true, .stored = true, .acknowledged = true};
    case PieceKind::KeepAlive: return {.logged = false, .shown = true, .stored = true, .acknowledged = true};
    case PieceKind::Continuation: return {.logged = true, .shown = true, .stored = false, .acknowledged = false};
    case PieceKind::Fragment: return {.logged = false, .shown = false, .stored = true, .acknowledged = false};
    case PieceKind::SentAgain: return {.logged = false, .shown = true, .stored = true, .acknowledged = true};
    }
    return {};
}

struct Piece {
    PieceKind kind = PieceKind::Record;
    QByteArray text;  // a Continuation's without the backslash its line gets
    bool atStamp = false;  // a plain punch whose line ends at its stamp: its further character had not come
    bool operator==(const Piece &) const = default;
};

// How a cut ends with what a clock sent.
enum class TextEnd {
    Open,   // its connection is live: more may come
    Quiet,  // the clock has been quiet a while: a record no rule can judge goes too
    Final,  // nothing more comes on its connection: it went, or the link closes
            // (Exit, quit, the link prepared again) after the clock was read out
};

// A clock's punches on disk in the last day, and at least its last
// kRecentPunches whatever their age: the punches it may still send again.
class PunchWindow {
public:
    struct Entry {
        QByteArray identity;
        qint64 at = 0;  // seconds since the epoch when it went on disk
    };
    bool contains(const QByteArray &identity) const;
    // Adds a punch that went on disk at `at`, and lets go of those past both limits then.
    void add(const QByteArray &identity, qint64 at);
    void expire(qint64 now);
    // Oldest first.
    const std::deque<Entry> &entries() const { return m_order; }
    // How many punches were ever added: the last (added() - n) entries are
    // those added since a count of n.
    quint64 added() const { return m_added; }

private:
    std::deque<Entry> m_order;
    // How many entries have each hash of an identity: a look-up that finds
    // none needs no compare, one that finds some compares the identities.
    QHash<size_t, int> m_count;
    quint64 m_added = 0;
};
constexpr qsizetype kRecentPunches = 256;
constexpr qint64 kRecentSeconds = 24 * 60 * 60;

// What the TCP/IP poll keeps of one clock's text between its steps and its
// loops: the cut below and the commit keep it. Pending, RecentPunches and
// AtStamp are the clock's memory, which outlives the program.
struct ClockText {
    // What the clock sent that is not committed: its unfinished record, or
    // text that waits for the clock's next backslash. Unacknowledged.
    std::optional<QByteArray> Held;
    // Records a failed write gave back, in order, unacknowledged: they go
    // before anything the clock sends next, and nothing joins them.
    QByteArrayList Kept;
    // A record whose end only the clock's next record past its keep-alives
    // can tell: a punch not complete by its layout that the clock's next
    // backslash ended, or (PendingCut) any record the end of its connection cut.
    std::optional<QByteArray> Pending;
    bool PendingCut = false;
    // The clock's last record went on disk without its end mark, which may
    // still come in front of its next backslash.
    QByteArray OpenRecord;
    PunchWindow RecentPunches;
    // The identity of its last punch on disk when that went at its stamp,
    // before its further character had come.
    QByteArray AtStamp;
};

// The one rule every step, Stop, loss, close of the link and restart keep.
// In both modes:
// - A record complete by its layout goes in the step that receives it; a
//   plain punch that ends exactly at its stamp waits for its further
//   character, its clock's next backslash or quiet, so that its line is the
//   record as the clock sent it.
// - A beginning waits for its clock's next text, a keep-alive's beginning at
//   the end of the text too: a keep-alive is never logged, whole or in part.
// - A record no rule can judge goes when its clock falls quiet.
// - A record the clock's next backslash ended is whole as the clock sent it,
//   but for a punch not complete by its layout (below).
// - Text in front of the first backslash is the rest of the clock's last
//   record: what that record's layout still allowed as its end (the
//   character after a stamp, one ETX) is no line; anything else is a line.
// - A connection ends at a loss, at a new connection from the clock's
//   address, and when the link closes after its clocks were read until
//   quiet; Stop is no end: what is held stays with its clock.
// - Records a failed write gave back go first, as they were cut, and nothing
//   the clock sends later joins them.
// - Which punch is a copy of one on disk the commit decides, in order, by
//   the posting's reading of a punch.
// In acknowledgement mode the clock sends again whatever is not acknowledged:
// - a punch not complete by its layout that the next backslash ended, and
//   what the end of a connection cut, are only stored;
// - a punch is a copy when it equals one of the clock's recent punches.
// Out of it the clock sends again only what the end of a connection cut:
// - a plain punch without its ETX waits for it, as one at its stamp does;
// - a punch not complete by its layout that the next backslash ended is
//   pending: written as it stands when the clock's next record past its
//   keep-alives is another, when the clock falls quiet or when the
//   connection ends, and replaced by that record when that is a longer copy
//   of it (the clock began it again);
// - the record the end of a connection cut (nothing came after it; a
//   keep-alive's beginning is only stored) becomes the pending record, kept
//   across Exit and restart: the first record past keep-alives of the
//   clock's next connection is written in its place when it is a copy of
//   it, longer or equal; anything else, or that connection falling quiet
//   first, writes the pending record as it stands first;
// - a punch is a copy only when it repeats the clock's last punch and that
//   went at its stamp, before its further character had come.
// `clock` keeps the clock's text between receives; the pieces come in the
// order they must be committed. `received` may be empty: only what is held.
std::vector<Piece> CutReceive(ClockText &clock, const QByteArray &received, TextEnd end = TextEnd::Open,
                              AckMode mode = AckMode::Off);

// Where committed pieces go: the lines of a commit, all at once, to the
// day's log and POLL.txt (flushed to the operating system); then the clocks'
// memory; then each piece in order to the terminal, buffer.log, and last its
// acknowledgement, so nothing acknowledged is missing on disk. `key` is the
// piece's clock.
struct CommitTargets {
    std::function<void(const QByteArrayList &lines)> write;
    std::function<void(const QByteArray &line)> show;
    std::function<void(int key, const QByteArray &bufferRecord)> store;
    std::function<void(int key)> acknowledge;
    std::function<void()> remember;  // after write; may be empty
};

// The pieces cut from receives of one or more clocks, committed together,
// so that a pass over many clocks writes each file once.
class Batch {
public:
    // Cuts a receive of clock `key` (see CutReceive) and keeps its pieces
    // with their lines. `clock` must stay where it is until the batch is
    // committed or given back.
    void add(int key, ClockText &clock, const QByteArray &received, const LineOptions &options,
             TextEnd end = TextEnd::Open, AckMode mode = AckMode::Off);
    bool empty() const { return m_entries.empty(); }
    // Commits every piece kept and empties the batch; `now` (seconds since
    // the epoch) is when its punches went on disk. At an error nothing more
    // is acknowledged: each piece still to be acknowledged whose line is not
    // on disk goes back to its clock's kept records, in order, and the error
    // goes on.
    void commit(const CommitTargets &to, qint64 now = QDateTime::currentSecsSinceEpoch());
    // Gives every piece back to its clock, uncommitted.
    void giveBack() { giveBackFrom(0, false); }

private:
    struct Entry {
        int key;
        ClockText *clock;
        Piece piece;
        QByteArray line;
        AckMode mode;
    };
    void giveBackFrom(std::size_t first, bool linesOnDisk);

    std::vector<Entry> m_entries;
};

// Appends a shown line to the terminal text; past the limit the text is
// emptied, the new line with it.
void AppendTermText(QString &termText, const QByteArray &line);

} // namespace TCPIPRecords
