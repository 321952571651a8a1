#pragma once

#include "link/TCPIP.h"
#include "platform/files.h"
#include "polling/TCPIPRecords.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// What the TCP/IP poll remembers of each clock beyond one run of the program:
// the punches it may still send again, the mark of its last punch that went
// at its stamp, and its pending record (TCPIPRecords::ClockText). It is kept
// in buffer.mem beside buffer.log, a journal of changes that is written
// afresh, whole, at each start of the link and whenever it has grown well
// past what it holds.
namespace ClockMemory {

// buffer.mem in the application folder.
QString Path();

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
