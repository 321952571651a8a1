/*
 * Rebuilds a hosts file. RewriteHosts keeps each old line that names neither the host alias stem
 * nor the terminal alias prefix, then appends a host line built from the four address boxes and
 * one line per clock. WriteHostsFile reads the current file, or the template when there is none,
 * and the TcpClocks rows before calling it, and only then replaces the file. EnsureHostsFile
 * copies the template only when the file is missing. IsOctet and RefuseOctet serve the address
 * boxes.
 */
#include "link/HostsFile.h"

#include "app/AppMain.h"
#include "link/ClockRow.h"
#include "link/TCPIP.h"
#include "platform/db.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/ui.h"

#include <tevlink.h>

#include <QFile>
#include <QFileInfo>

namespace TCPIP {

namespace {

// Every line written ends in CR LF, whatever line ends the old file used.
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
const QByteArray kHostGap(3, ' ');
const QByteArray kClockGap(4, ' ');
// Clock numbers are zero-padded to at least this many digits.
constexpr int kAliasDigits = 3;

// Every line of the file, whatever ended it: CR LF, LF or a lone CR. A last
// line without an end is a line too.
std::vector<QByteArray> splitLines(const QByteArray &bytes)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.push_back(bytes.mid(start, i - start));
        // CR LF counts as a single line end, while a lone CR or a lone LF each end a line. For
        // example, "a\r\nb\nc" gives a, b and c.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A final line end adds no empty line: "a\r\n" gives only a.
    if (start < bytes.size())
        lines.push_back(bytes.mid(start));
    return lines;
}

QByteArray aliasNumber(qint64 n)
{
    // For example, 7 gives 007, 1234 stays 1234, and -5 gives -005, with the sign outside the
    // padding.
    QByteArray digits = QByteArray::number(n < 0 ? -n : n);
    if (digits.size() < kAliasDigits)
        digits.prepend(QByteArray(kAliasDigits - digits.size(), '0'));
    return n < 0 ? '-' + digits : digits;
}

QByteArray readAll(const QString &path)
{
    QFile in(path);
    // A missing file and a file that cannot be opened throw different errors.
    if (!in.exists())
        throw Platform::Error(Platform::ErrorNo::FileNotFound, QStringLiteral("File not found: ") + path);
    if (!in.open(QIODevice::ReadOnly))
        throw Platform::Error(Platform::ErrorNo::PermissionDenied, QStringLiteral("Permission denied: ") + path +
                                                                       QStringLiteral(" (") + in.errorString() +
                                                                       QLatin1Char(')'));
    return in.readAll();
}

} // namespace

bool IsOctet(const QString &typed)
{
    bool number = false;
    const int octet = typed.trimmed().toInt(&number);
    // For example, " 12 " passes, while "1.5" and an empty text fail toInt.
    return number && octet >= 0 && octet <= kHighestOctet;
}

void RefuseOctet()
{
    Platform::Ui::msgBox(QStringLiteral("An octet of the IP address must be a number from 0 to 255!"),
                         Platform::Ui::Style::Exclamation);
}

QByteArray RewriteHosts(const QByteArray &old, const std::array<QString, 4> &boxes,
                        const std::vector<HostsClockRow> &rows)
{
    QByteArray out;
    for (const QByteArray &line : splitLines(old)) {
        // Earlier host and clock lines are dropped, so each rewrite replaces them instead of
        // adding copies.
        if (line.contains(HostAliasStem) || line.contains(TerminalAliasPrefix))
            continue;
        out += line + kLineEnd;
    }
    QByteArrayList octets;
    for (const QString &box : boxes)
        octets << QString::number(AppMain::Val(box), 'g', 15).toLatin1();
    out += octets.join('.') + kHostGap + HostAlias + kLineEnd;
    for (const HostsClockRow &row : rows) {
        QByteArrayList address;
        for (qint64 octet : row.octets)
            address << QByteArray::number(octet);
        out += address.join('.') + kClockGap + TerminalAliasPrefix + aliasNumber(row.ScreenID) + kLineEnd;
    }
    return out;
}

void EnsureHostsFile(const QString &hostsPath, const QString &templatePath)
{
    if (QFileInfo::exists(hostsPath))
        return;
    Platform::ReplaceFile(hostsPath, readAll(templatePath));
}

void WriteHostsFile(const Platform::Database &db, const QString &hostsPath, const QString &templatePath,
                    const std::array<QString, 4> &boxes)
{
    // Everything is read before anything is written: a failure leaves the old file whole.
    const QByteArray old = readAll(QFileInfo::exists(hostsPath) ? hostsPath : templatePath);
    const Platform::Snapshot table = db.snapshot(
        QStringLiteral("SELECT ScreenID, octet1, octet2, octet3, octet4 FROM TcpClocks ORDER BY ScreenID"));
    std::vector<HostsClockRow> rows;
    for (const QSqlRecord &record : table.rows()) {
        // A row that is no clock gets no line: an address made up for it would name a stranger.
        const std::optional<TCPIPClockRec> clock = ClockRow::Readable([&record] { return ClockFromRow(record); });
        // Readable reports a row that throws, and that row is left out.
        if (clock)
            rows.push_back({clock->ScreenID, {clock->octet1, clock->octet2, clock->octet3, clock->octet4}});
    }
    // The file is replaced only after every read has succeeded.
    Platform::ReplaceFile(hostsPath, RewriteHosts(old, boxes, rows));
}

} // namespace TCPIP
