#include "polling/TCPIPRecords.h"

#include "libs/frame/LinkFrame.h"
#include "platform/ansi.h"
#include "polling/ClockMemory.h"
#include "posting/PunchParse.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace TCPIPRecords {

namespace {

constexpr char Blank = ' ';
constexpr char NUL = '\0';
constexpr char KeepAliveText[] = "TEV KEEPALIVE";
constexpr int kKeepAliveAt = 5;  // the sixth character, counting the backslash as the first
// The terminal stamp replaces the record's third character.
constexpr int kStampAt = 2;
// Where a record's header (LinkFrame::MessageHeader) has its kind and its GS.
constexpr int kHeaderLetterAt = 1;
constexpr int kHeaderEndAt = 3;
constexpr int kStampLength = 12;  // YYMMDDhhmmss
constexpr char kPlainPunch = '0';   // the function digit of a punch without fields
using LinkFrame::ETX;
using LinkFrame::GS;
using LinkFrame::HeaderKind;
using LinkFrame::HeaderLead;
using LinkFrame::kHeaderSize;
using LinkFrame::RS;
using LinkFrame::SOH;
using LinkFrame::STX;
using LinkFrame::US;
constexpr char kAddressGap[] = "   ";
constexpr int kBlankBlock = 64;

bool IsKeepAliveText(QByteArrayView record)
{
    return record.sliced(std::min<qsizetype>(record.size(), kKeepAliveAt)).startsWith(KeepAliveText);
}

} // namespace

QByteArray ReceivedBytes(const char *rxBuf, int size)
{
    int end = size;
    // The buffer's own NUL after its kRxBufSize characters, then the blanks the
    // library did not reach, most of them a block at a time.
    if (end > 0 && rxBuf[end - 1] == NUL)
        --end;
    static const QByteArray blanks(kBlankBlock, Blank);
    while (end >= kBlankBlock && std::memcmp(rxBuf + end - kBlankBlock, blanks.constData(), kBlankBlock) == 0)
        end -= kBlankBlock;
    while (end > 0 && rxBuf[end - 1] == Blank)
        --end;
    if (end < 2 || rxBuf[end - 1] != NUL || rxBuf[end - 2] != ETX)
        return {};
    return QByteArray(rxBuf, end - 2);
}

QByteArray LogLine(const QByteArray &record, const LineOptions &options)
{
    if (options.TCPIPAddress) {
        QByteArray line;
        for (std::size_t i = 0; i < options.octets.size(); ++i) {
            if (i > 0)
                line += '.';
            line += QByteArray::number(static_cast<qlonglong>(options.octets[i]));
        }
        return line + kAddressGap + record;
    }
    // A record too short to carry the stamp goes unstamped rather than cut.
    if (!options.TerminalID || record.size() <= kStampAt)
        return record;
    const char terminal = LinkFrame::AddressChar(options.terminal);
    QByteArray line;
    line += SOH;
    line += LinkFrame::AddressChar(options.controller);
    line += terminal;
    line += STX;
    line += record.left(kStampAt);
    line += terminal;
    line += record.mid(kStampAt + 1);
    return line;
}

bool IsKeepAlive(const QByteArray &record)
{
    return IsKeepAliveText(record);
}

namespace {

// The keep-alive text so far: the header, then " TEV KEEPALIVE".
bool IsKeepAliveStart(QByteArrayView record)
{
    static constexpr QByteArrayView kBody(" TEV KEEPALIVE");
    return record.size() <= kHeaderSize + kBody.size() &&
           (record.size() <= kHeaderLetterAt || record[kHeaderLetterAt] == HeaderKind) &&
           (record.size() <= kHeaderEndAt || record[kHeaderEndAt] == GS) &&
           kBody.startsWith(record.sliced(std::min<qsizetype>(record.size(), kHeaderSize)));
}

// How far a record follows the punch layout the posting reads: the header,
// "P", the function digit before the first RS, the badge ended by RS, the
// stamp after the first US, one character, the fields each ended by RS, ETX.
struct PunchLayout {
    enum Stage {
        NoPunch,      // another record
        BeforeStamp,  // cut before its stamp is whole
        NoStamp,      // what stands after its US is no stamp
        Stamped,
    } stage = NoPunch;
    bool plain = false;         // function digit 0: no fields
    qsizetype stampEnd = -1;    // Stamped: the index after the stamp
};

PunchLayout LayoutOf(QByteArrayView r)
{
    PunchLayout p;
    if (r.size() <= kHeaderSize || r[kHeaderLetterAt] != HeaderKind || r[kHeaderEndAt] != GS ||
        r[kHeaderSize] != LinkFrame::PollChar)
        return p;
    p.stage = PunchLayout::BeforeStamp;
    const qsizetype functionEnd = r.indexOf(RS, kHeaderSize + 1);
    if (functionEnd < 0 || r.indexOf(RS, functionEnd + 1) < 0)
        return p;
    p.plain = r[functionEnd - 1] == kPlainPunch;
    const qsizetype us = r.indexOf(US, functionEnd + 1);
    if (us < 0)
        return p;
    const QByteArrayView stamp = r.sliced(us + 1).first(std::min<qsizetype>(r.size() - us - 1, kStampLength));
    if (!std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; }))
        p.stage = PunchLayout::NoStamp;
    else if (stamp.size() == kStampLength)
        p.stage = PunchLayout::Stamped;
    p.stampEnd = us + 1 + kStampLength;
    return p;
}

// How much of the start of `rest` is the end a record that went without its
// end mark could still have had coming: its ETX, or after a plain punch's
// stamp the one character and ETX.
qsizetype EndLength(const QByteArray &open, QByteArrayView rest)
{
    if (open.isEmpty() || open.endsWith(ETX) || rest.isEmpty())
        return 0;
    if (rest.front() == ETX)
        return 1;
    const PunchLayout p = LayoutOf(open);
    if (p.stage != PunchLayout::Stamped || !p.plain || open.size() != p.stampEnd)
        return 0;
    return rest.size() >= 2 && rest[1] == ETX ? 2 : 1;
}

// A keep-alive or its beginning: nothing a punch before it is decided by.
bool IsKeepAliveRecord(QByteArrayView record)
{
    return IsKeepAliveText(record) || IsKeepAliveStart(record);
}

// A record its clock's next backslash ended; nothing when the record after
// it decides (a punch not complete by its layout, out of acknowledgement mode).
std::optional<Piece> EndedPiece(const QByteArray &record, AckMode mode)
{
    if (IsKeepAliveText(record))
        return Piece{PieceKind::KeepAlive, record};
    if (IsKeepAliveStart(record))
        return Piece{PieceKind::Fragment, record};
    const Shape shape = Judge(record);
    if (shape != Shape::Beginning)
        return Piece{PieceKind::Record, record, shape == Shape::AtStamp};
    if (mode == AckMode::On)
        return Piece{PieceKind::Fragment, record};
    return std::nullopt;
}

// The clock's last record so far; nothing while it waits for more, or (at
// the end of its connection) for the clock's next connection.
std::optional<Piece> LastPiece(const QByteArray &record, TextEnd end, AckMode mode)
{
    if (IsKeepAliveText(record))
        return Piece{PieceKind::KeepAlive, record};
    const Shape shape = Judge(record);
    // Out of acknowledgement mode nothing sends a punch again once it is on
    // disk: one whose ETX may still come waits for it, as one at its stamp does.
    const bool mayGrow = shape == Shape::AtStamp ||
                         (shape == Shape::Complete && mode == AckMode::Off && !record.endsWith(ETX));
    if ((shape == Shape::Complete && !mayGrow) || record.size() > kMaxHeldBytes)
        return Piece{PieceKind::Record, record};
    switch (end) {
    case TextEnd::Open: break;
    case TextEnd::Quiet:
        if (mayGrow || shape == Shape::Unjudged)
            return Piece{PieceKind::Record, record, shape == Shape::AtStamp};
        break;
    case TextEnd::Final:
        if (mode == AckMode::On || IsKeepAliveStart(record))
            return Piece{PieceKind::Fragment, record};
        break;
    }
    return std::nullopt;
}

// A pending record written as it stands.
Piece PendingPiece(const QByteArray &pending)
{
    return Piece{PieceKind::Record, pending, Judge(pending) == Shape::AtStamp};
}

// A record a failed write gave back, as it was cut.
Piece KeptPiece(const QByteArray &kept)
{
    if (!kept.startsWith(HeaderLead))
        return Piece{PieceKind::Continuation, kept};
    if (IsKeepAlive(kept))
        return Piece{PieceKind::KeepAlive, kept};
    return PendingPiece(kept);
}

} // namespace

Shape Judge(const QByteArray &record)
{
    if (record.endsWith(ETX) || IsKeepAlive(record))
        return Shape::Complete;
    if (IsKeepAliveStart(record))
        return Shape::Beginning;
    const PunchLayout p = LayoutOf(record);
    switch (p.stage) {
    case PunchLayout::NoPunch:
    case PunchLayout::NoStamp: return Shape::Unjudged;
    case PunchLayout::BeforeStamp: return Shape::Beginning;
    case PunchLayout::Stamped: break;
    }
    // A function key's punch has its fields to come, each ended by RS, and
    // ETX after them; a plain punch is whole with its stamp.
    if (!p.plain)
        return Shape::Beginning;
    const qsizetype after = record.size() - p.stampEnd;
    if (after <= 1)
        return after == 0 ? Shape::AtStamp : Shape::Complete;
    return record.endsWith(RS) ? Shape::Unjudged : Shape::Beginning;
}

bool PunchWindow::contains(const QByteArray &identity) const
{
    if (!m_count.contains(qHash(identity)))
        return false;
    return std::any_of(m_order.rbegin(), m_order.rend(), [&](const Entry &e) { return e.identity == identity; });
}

void PunchWindow::add(const QByteArray &identity, qint64 at)
{
    m_order.push_back(Entry{identity, at});
    ++m_count[qHash(identity)];
    ++m_added;
    expire(at);
}

void PunchWindow::expire(qint64 now)
{
    while (qsizetype(m_order.size()) > kRecentPunches && m_order.front().at < now - kRecentSeconds) {
        const auto it = m_count.find(qHash(m_order.front().identity));
        if (--*it == 0)
            m_count.erase(it);
        m_order.pop_front();
    }
}

std::vector<Piece> CutReceive(ClockText &clock, const QByteArray &received, TextEnd end, AckMode mode)
{
    std::vector<Piece> pieces;
    for (const QByteArray &kept : clock.Kept)
        pieces.push_back(KeptPiece(kept));
    clock.Kept.clear();

    const QByteArray text = clock.Held ? *clock.Held + received : received;
    clock.Held.reset();
    qsizetype at = text.indexOf(HeaderLead);
    if (at != 0 && !text.isEmpty()) {
        QByteArray rest = at < 0 ? text : text.left(at);
        if (at < 0 && end == TextEnd::Open && rest.size() <= kMaxHeldBytes) {
            clock.Held = rest;
            return pieces;
        }
        // That end is now the record's: a byte after it is not.
        const qsizetype taken = EndLength(clock.OpenRecord, rest);
        clock.OpenRecord += rest.left(taken);
        rest.remove(0, taken);
        if (!rest.isEmpty()) {
            pieces.push_back(Piece{PieceKind::Continuation, rest});
            clock.OpenRecord.clear();
        }
    }
    if (at >= 0 || end == TextEnd::Final)
        clock.OpenRecord.clear();
    while (at >= 0) {
        const qsizetype next = text.indexOf(HeaderLead, at + 1);
        const QByteArray record = next < 0 ? text.mid(at) : text.mid(at, next - at);
        if (clock.Pending && !IsKeepAliveRecord(record)) {
            const QByteArray &pending = *clock.Pending;
            // A cut record comes again whole, or just as far; one the clock
            // ended comes again only longer.
            const bool copy = record.startsWith(pending) && (clock.PendingCut || record.size() > pending.size());
            if (!copy && next < 0 && pending.startsWith(record)) {
                // It may still become the copy. Cut again, it is that
                // beginning again: the pending record waits for the next connection.
                if (end == TextEnd::Final)
                    clock.PendingCut = true;
                else
                    clock.Held = record;
                break;
            }
            pieces.push_back(copy ? Piece{PieceKind::Fragment, pending} : PendingPiece(pending));
            clock.Pending.reset();
            clock.PendingCut = false;
        }
        if (next >= 0) {
            if (std::optional<Piece> piece = EndedPiece(record, mode)) {
                pieces.push_back(std::move(*piece));
            } else {
                clock.Pending = record;
                clock.PendingCut = false;
            }
            at = next;
            continue;
        }
        if (std::optional<Piece> piece = LastPiece(record, end, mode)) {
            // Its end mark may still come on this connection.
            if (piece->kind == PieceKind::Record && !record.endsWith(ETX) && end != TextEnd::Final)
                clock.OpenRecord = record;
            pieces.push_back(std::move(*piece));
        } else if (end == TextEnd::Final) {
            // Stored, so buffer.log shows it, and kept for the clock's next connection.
            pieces.push_back(Piece{PieceKind::Fragment, record});
            clock.Pending = record;
            clock.PendingCut = true;
        } else {
            clock.Held = record;
        }
        break;
    }
    // No record came to decide it: the clock fell quiet, or the connection
    // the clock ended it on went.
    if (clock.Pending && !clock.Held && (end == TextEnd::Quiet || (end == TextEnd::Final && !clock.PendingCut))) {
        pieces.push_back(PendingPiece(*clock.Pending));
        clock.Pending.reset();
        clock.PendingCut = false;
    }
    return pieces;
}

void Batch::add(int key, ClockText &clock, const QByteArray &received, const LineOptions &options, TextEnd end,
                AckMode mode)
{
    for (Piece &piece : CutReceive(clock, received, end, mode)) {
        const PieceFate fate = FateOf(piece.kind);
        QByteArray line;
        if (fate.logged || fate.shown)
            line = LogLine(piece.kind == PieceKind::Continuation ? HeaderLead + piece.text : piece.text, options);
        m_entries.push_back(Entry{key, &clock, std::move(piece), std::move(line), mode});
    }
}

void Batch::commit(const CommitTargets &to, qint64 now)
{
    // A punch the posting reads as one on disk, or as one before it here, is
    // its clock's copy: found in order, whatever the connection did.
    struct Punches {
        QByteArrayList added;
        QByteArray atStamp;
    };
    QHash<ClockText *, Punches> punches;
    QByteArrayList lines;
    for (Entry &e : m_entries) {
        if (e.piece.kind == PieceKind::Record) {
            const QByteArray identity = KovraDS::PunchIdentity(e.piece.text);
            if (!identity.isEmpty()) {
                auto it = punches.find(e.clock);
                if (it == punches.end())
                    it = punches.insert(e.clock, Punches{{}, e.clock->AtStamp});
                const bool copy = e.mode == AckMode::On
                                      ? it->added.contains(identity) || e.clock->RecentPunches.contains(identity)
                                      : identity == it->atStamp;
                if (copy)
                    e.piece.kind = PieceKind::SentAgain;
                else
                    it->added.push_back(identity);
                it->atStamp = !copy && e.piece.atStamp ? identity : QByteArray();
            }
        }
        if (FateOf(e.piece.kind).logged)
            lines.push_back(e.line);
    }
    std::size_t i = 0;
    bool written = false;
    try {
        if (!lines.isEmpty())
            to.write(lines);
        written = true;
        for (auto it = punches.cbegin(); it != punches.cend(); ++it) {
            for (const QByteArray &identity : it->added)
                it.key()->RecentPunches.add(identity, now);
            it.key()->AtStamp = it->atStamp;
        }
        if (to.remember)
            to.remember();
        for (; i < m_entries.size(); ++i) {
            const Entry &e = m_entries[i];
            const PieceFate fate = FateOf(e.piece.kind);
            if (fate.shown)
                to.show(e.line);
            if (fate.stored)
                to.store(e.key, ClockMemory::BufferRecord(e.piece.text));
            if (fate.acknowledged)
                to.acknowledge(e.key);
        }
    } catch (...) {
        // Nothing of them is acknowledged: what is not on disk comes again at its clock's next step, in order.
        giveBackFrom(i, written);
        throw;
    }
    m_entries.clear();
}

void Batch::giveBackFrom(std::size_t first, bool linesOnDisk)
{
    // From the back, so each clock's pieces end up in their order in front of what it kept.
    for (std::size_t i = m_entries.size(); i-- > first;) {
        Entry &e = m_entries[i];
        const PieceFate fate = FateOf(e.piece.kind);
        const bool onDisk = linesOnDisk && fate.logged;
        // A piece with no line (a fragment) is missed only by buffer.log.
        if (!onDisk && fate.shown)
            e.clock->Kept.prepend(std::move(e.piece.text));
    }
    m_entries.clear();
}

void AppendTermText(QString &termText, const QByteArray &line)
{
    termText += Platform::Ansi::decode(line);
    termText += QStringLiteral("\r\n");
    if (termText.size() > kTermTextMax)
        termText.clear();
}

} // namespace TCPIPRecords
