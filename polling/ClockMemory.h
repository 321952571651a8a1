#pragma once

#include "link/TCPIP.h"
#include "platform/files.h"
#include "polling/TCPIPRecords.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

// The TCP/IP poll's two files of its clocks in the application folder, each
// prepared, read and written here alone.
//
// buffer.log shows each clock's last record; it is made afresh as the link
// is prepared and is no part of keeping a punch.
//
// buffer.mem holds what the poll remembers of each clock beyond one run of
// the program: the punches it may still send again, the mark of its last
// punch that went at its stamp, and its pending record
// (TCPIPRecords::ClockText). It is a journal of changes that is written
// afresh, whole, at each start of the link and whenever it has grown well
// past what it holds.
namespace ClockMemory {

// ---- buffer.log ----
// A record of buffer.log for each clock number, this many bytes: a
// backslash then blanks until the clock sends one.
constexpr int kBufferRecordSize = 256;

QString BufferLogPath();
// buffer.log afresh, every clock's record empty. Errors thrown.
void InitBufferLog();
// Record n of buffer.log for a record: blank-filled or cut to kBufferRecordSize bytes.
QByteArray BufferRecord(const QByteArray &record);

// buffer.log, open for a poll loop (errors thrown). The records stored are
// written out by write(), in one write.
class BufferLog {
public:
    BufferLog();
    ~BufferLog();
    BufferLog(const BufferLog &) = delete;
    BufferLog &operator=(const BufferLog &) = delete;

    void store(qint32 n, const QByteArray &record);
    // What changed since the last write.
    void write();

private:
    int m_fd = -1;
    std::array<char, std::size_t{kBufferRecordSize} * TCPIP::kMaxClocks> m_image;
    std::size_t m_changedFrom = m_image.size();
    std::size_t m_changedTo = 0;
};

// ---- buffer.mem ----
QString MemoryPath();

// Each clock's text by its number, 1 to TCPIP::kMaxClocks.
using ClockTexts = std::function<TCPIPRecords::ClockText &(qint32 n)>;

class Journal {
public:
    // Puts what the file remembers into the clocks' texts, then writes it
    // afresh. A file that is missing, or cannot be read, remembers nothing
    // (and one that cannot be read is left as it is).
    void recall(const ClockTexts &clocks, qint64 now);
    // Writes what changed in the clocks' memory since the last save, in one
    // write. Errors thrown.
    void save(const ClockTexts &clocks);

private:
    struct Saved {
        quint64 added = 0;  // of the clock's PunchWindow
        QByteArray atStamp;
        std::optional<QByteArray> pending;
        bool cut = false;
    };
    void rewrite(const ClockTexts &clocks);

    std::array<Saved, TCPIP::kMaxClocks + 1> m_saved{};
    Platform::AppendFile m_file;  // open from the first rewrite on
    qint64 m_size = 0;            // the file's length as this journal wrote it
    qint64 m_rewriteAt = 0;
    bool m_keepOff = false;       // the file could not be read: it is not written over
};

} // namespace ClockMemory
