#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace Platform {
class Database;
}

// The hosts file the link library reads its names from: the PC by its host
// alias, each clock by the terminal prefix and its number.
namespace TCPIP {

struct HostsClockRow {
    qint64 ScreenID = 0;
    std::array<qint64, 4> octets{};
};

// An octet of an address as typed: a whole number from 0 to 255, blanks
// around it allowed. Anything else would give the link an address it cannot
// have, and the clocks could never reach it.
bool IsOctet(const QString &typed);
// The box that refuses a typed octet.
void RefuseOctet();

// The new content: the old lines that name neither the host stem nor the
// terminal prefix, byte for byte; the host line from the four address boxes;
// one line per clock. Every line ends in CR LF.
QByteArray RewriteHosts(const QByteArray &old, const std::array<QString, 4> &boxes,
                        const std::vector<HostsClockRow> &rows);

// At start-up: a missing hosts file is made from the template.
void EnsureHostsFile(const QString &hostsPath, const QString &templatePath);

// The rewrite after the clock list is saved, from the boxes and every row of
// TcpClocks; a row that is no clock shows its box and gets no line.
void WriteHostsFile(const Platform::Database &db, const QString &hostsPath, const QString &templatePath,
                    const std::array<QString, 4> &boxes);

} // namespace TCPIP
