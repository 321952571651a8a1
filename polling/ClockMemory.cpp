#include "polling/ClockMemory.h"

#include "app/AppMain.h"
#include "libs/frame/LinkFrame.h"
#include "platform/error.h"
#include "platform/files.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace ClockMemory {

namespace {

// What fills a record of buffer.log past its text.
constexpr char kBlank = ' ';

} // namespace

QString BufferLogPath()
{
    return AppMain::AppFile(QStringLiteral("buffer.log"));
}

void InitBufferLog()
{
    const QString path = BufferLogPath();
    QFile::remove(path);
    QByteArray record(kBufferRecordSize, kBlank);
    record[0] = LinkFrame::HeaderLead;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw Platform::Error(Platform::ErrorNo::PermissionDenied, out.errorString() + QStringLiteral(": ") + path);
    for (int n = 1; n <= TCPIP::kMaxClocks; ++n) {
        if (out.write(record) != record.size())
            throw Platform::Error(Platform::ErrorNo::PermissionDenied, out.errorString() + QStringLiteral(": ") + path);
    }
}

QByteArray BufferRecord(const QByteArray &record)
{
    QByteArray out = record.left(kBufferRecordSize);
    out.append(kBufferRecordSize - out.size(), kBlank);
    return out;
}

BufferLog::BufferLog()
{
    m_fd = ::open(QFile::encodeName(BufferLogPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw Platform::FileError(errno);
    // A write covers the records between two stored ones: they keep what they hold.
    const ssize_t got = ::pread(m_fd, m_image.data(), m_image.size(), 0);
    if (got < 0) {
        const int err = errno;
        ::close(m_fd);
        throw Platform::FileError(err);
    }
    std::fill(m_image.begin() + got, m_image.end(), kBlank);
}

BufferLog::~BufferLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void BufferLog::store(qint32 n, const QByteArray &record)
{
    const std::size_t at = static_cast<std::size_t>(n - 1) * kBufferRecordSize;
    std::memcpy(m_image.data() + at, record.constData(), std::min<std::size_t>(record.size(), kBufferRecordSize));
    m_changedFrom = std::min(m_changedFrom, at);
    m_changedTo = std::max(m_changedTo, at + kBufferRecordSize);
}

void BufferLog::write()
{
    if (m_changedFrom >= m_changedTo)
        return;
    const std::size_t size = m_changedTo - m_changedFrom;
    const ssize_t n = ::pwrite(m_fd, m_image.data() + m_changedFrom, size, static_cast<off_t>(m_changedFrom));
    if (n < 0)
        throw Platform::FileError(errno);
    if (static_cast<std::size_t>(n) != size)
        throw Platform::FileError(ENOSPC);
    m_changedFrom = m_image.size();
    m_changedTo = 0;
}

namespace {

constexpr char kMagic[] = "TEV clock memory 1\n";

// An entry: its kind, the clock number as one byte, the data's length in
// four bytes (little-endian), then the data.
enum Kind : char {
    Punch = 'P',        // eight bytes of when it went on disk, then its identity
    AtStamp = 'S',      // the identity, or nothing when no punch went at its stamp
    CutRecord = 'C',    // the pending record, cut by the end of its connection
    EndedRecord = 'E',  // the pending record, which the clock ended
    NoRecord = 'N',     // no pending record
};
constexpr qsizetype kEntryHead = 6;
constexpr qsizetype kTimeSize = 8;
// A journal is written afresh once it is this much past twice what it holds.
constexpr qint64 kRewriteSlack = 1024 * 1024;

void put(QByteArray &out, Kind kind, qint32 n, QByteArrayView data, std::optional<qint64> at = {})
{
    const qsizetype size = data.size() + (at ? kTimeSize : 0);
    const qsizetype from = out.size();
    out.resize(from + kEntryHead + size);
    char *entry = out.data() + from;
    entry[0] = kind;
    entry[1] = static_cast<char>(n);
    qToLittleEndian<quint32>(static_cast<quint32>(size), entry + 2);
    entry += kEntryHead;
    if (at) {
        qToLittleEndian<qint64>(*at, entry);
        entry += kTimeSize;
    }
    if (!data.isEmpty())
        std::memcpy(entry, data.data(), static_cast<std::size_t>(data.size()));
}

} // namespace

QString MemoryPath()
{
    return AppMain::AppFile(QStringLiteral("buffer.mem"));
}

namespace {

// Appends to `out` what of clock n's memory `saved` does not have yet, and
// notes it as saved.
template <typename S>
void noteChanges(QByteArray &out, qint32 n, const TCPIPRecords::ClockText &text, S &saved)
{
    const TCPIPRecords::PunchWindow &window = text.RecentPunches;
    const auto fresh = static_cast<std::ptrdiff_t>(
        std::min<quint64>(window.added() - saved.added, window.entries().size()));
    for (auto it = window.entries().end() - fresh; it != window.entries().end(); ++it)
        put(out, Punch, n, it->identity, it->at);
    saved.added = window.added();
    if (text.AtStamp != saved.atStamp) {
        put(out, AtStamp, n, text.AtStamp);
        saved.atStamp = text.AtStamp;
    }
    if (text.Pending != saved.pending || (text.Pending && text.PendingCut != saved.cut)) {
        put(out,
            !text.Pending     ? NoRecord
            : text.PendingCut ? CutRecord
                              : EndedRecord,
            n, text.Pending.value_or(QByteArray()));
        saved.pending = text.Pending;
        saved.cut = text.PendingCut;
    }
}

// Puts the journal's entries into the clocks' texts, up to the first that is
// not whole (a write the program did not live to finish).
void replay(QByteArrayView bytes, const ClockTexts &clocks)
{
    for (qsizetype at = 0; at + kEntryHead <= bytes.size();) {
        const char kind = bytes[at];
        const qint32 n = static_cast<unsigned char>(bytes[at + 1]);
        const qsizetype size = qFromLittleEndian<quint32>(bytes.data() + at + 2);
        if (size > bytes.size() - at - kEntryHead || n < 1 || n > TCPIP::kMaxClocks)
            return;
        QByteArrayView data = bytes.sliced(at + kEntryHead, size);
        at += kEntryHead + size;
        TCPIPRecords::ClockText &text = clocks(n);
        switch (kind) {
        case Punch:
            if (data.size() < kTimeSize)
                return;
            text.RecentPunches.add(data.sliced(kTimeSize).toByteArray(), qFromLittleEndian<qint64>(data.data()));
            break;
        case AtStamp: text.AtStamp = data.toByteArray(); break;
        case CutRecord:
        case EndedRecord:
            text.Pending = data.toByteArray();
            text.PendingCut = kind == CutRecord;
            break;
        case NoRecord:
            text.Pending.reset();
            text.PendingCut = false;
            break;
        default: return;  // a byte, not a closed set: a journal from elsewhere ends here
        }
    }
}

} // namespace

void Journal::recall(const ClockTexts &clocks, qint64 now)
{
    *this = Journal{};
    QFile file(MemoryPath());
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            m_keepOff = true;
            throw Platform::Error(Platform::ErrorNo::PermissionDenied,
                                  QStringLiteral("Permission denied: ") + MemoryPath());
        }
        const QByteArray bytes = file.readAll();
        if (bytes.startsWith(kMagic))
            replay(QByteArrayView(bytes).sliced(qsizetype(sizeof kMagic - 1)), clocks);
    }
    for (qint32 n = 1; n <= TCPIP::kMaxClocks; ++n)
        clocks(n).RecentPunches.expire(now);
    rewrite(clocks);
}

void Journal::save(const ClockTexts &clocks)
{
    if (m_keepOff)
        return;
    if (!m_file.isOpen())
        return rewrite(clocks);
    QByteArray out;
    for (qint32 n = 1; n <= TCPIP::kMaxClocks; ++n)
        noteChanges(out, n, clocks(n), m_saved[n]);
    if (out.isEmpty())
        return;
    if (m_size + out.size() > m_rewriteAt)
        return rewrite(clocks);
    try {
        m_file.write(out);
    } catch (const Platform::Error &) {
        // What it did not take is noted as saved: the next save writes it all afresh.
        m_file.close();
        throw;
    }
    m_size += out.size();
}

void Journal::rewrite(const ClockTexts &clocks)
{
    QByteArray out(kMagic);
    std::array<Saved, TCPIP::kMaxClocks + 1> saved{};
    for (qint32 n = 1; n <= TCPIP::kMaxClocks; ++n)
        noteChanges(out, n, clocks(n), saved[n]);
    m_file.close();
    Platform::ReplaceFile(MemoryPath(), out);
    m_file.open(MemoryPath());
    m_saved = std::move(saved);
    m_size = out.size();
    m_rewriteAt = 2 * m_size + kRewriteSlack;
}

} // namespace ClockMemory
