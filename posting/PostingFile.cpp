/*
 * Turns the clock's poll bytes into text or posting lines, reads posting files into rows, and
 * keeps lines that were not posted in side files. The converters pass each line through
 * ParsePollLine and collect unreadable ones as KeptLines, using zero-based line numbers of
 * SplitLines. AppendConverted writes the converted lines together with the new unreadable lines
 * for the refused file. ReadPostingFile parses each posting line and sorts the rows so that a
 * badge's rows adjoin, as the card grouping of posting runs needs. KeptBytes, newLines and
 * KeepUnposted turn kept line numbers back into file text without repeating lines.
 */
#include "posting/PostingFile.h"

#include "app/AppMain.h"
#include "platform/ansi.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "posting/KovraDS.h"
#include "posting/PunchParse.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace KovraDS {

namespace {

// Each converted or kept line ends with CR LF, whatever ending the source had.
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
constexpr int kFirstYear = 2000;  // two-digit years are this century's

// Converts one file into another; reports a source that cannot be read the
// way each converter does, and a destination that cannot take the lines
// with the system's cause and where the records wait.
bool convertFile(const QString &sourceFile, const QString &destFile, LineKind kind)
{
    // A source that cannot be read shows the error's own text for the US text target, and a fixed
    // message for the other kinds; nothing is written then.
    Platform::Ui::BusyCursor busy;
    QByteArray source;
    try {
        source = ReadWholeFile(sourceFile);
    } catch (const Platform::Error &e) {
        Platform::ActiveError active(e);
        if (kind == LineKind::TextUS)
            Platform::Ui::errorBox(e.description());
        else
            Platform::Ui::msgBox(QStringLiteral("An error occurred when extracting data from clock transaction"));
        return false;
    }
    std::vector<KeptLine> unreadable;
    // Unreadable lines are collected here and written to the refused file by AppendConverted, next
    // to the destination's lines.
    const QByteArray lines = ConvertPollLines(source, kind, &unreadable);
    try {
        AppendConverted({{destFile, lines}}, source, unreadable);
        return true;
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e, KeptNote({sourceFile}, PostedWhen(sourceFile)));
        return false;
    }
}

// A punch record that cannot be read: passed over, and named with its line when asked.
void passOver(int line, const PunchRecord &record, const QString &why, std::vector<KeptLine> *unreadable)
{
    // The cause is TypeMismatch; with no list given, the line is dropped with no record.
    if (unreadable)
        unreadable->push_back(
            {line, Platform::Ansi::decode(record.Badge), Platform::Error(Platform::ErrorNo::TypeMismatch, why)});
}

// Returns -1 unless both characters are digits; callers check the length first, so at + 1 is in
// range.
int twoDigits(QByteArrayView text, qsizetype at)
{
    const char a = text.at(at), b = text.at(at + 1);
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

// Takes exactly "MM/DD/YY" with month first, and a two-digit year y becomes 2000 + y. A month or
// day out of range yields an invalid QDate, which callers test with isValid.
QDate parseDate(QByteArrayView text)
{
    if (text.size() != 8 || text.at(2) != '/' || text.at(5) != '/')
        return QDate();
    const int month = twoDigits(text, 0), day = twoDigits(text, 3), year = twoDigits(text, 6);
    if (month < 0 || day < 0 || year < 0)
        return QDate();
    return QDate(kFirstYear + year, month, day);
}

// Takes "HH:MM" or "HH:MM:SS". Seconds are checked for range and then dropped, so "07:05:59"
// becomes 07:05.
QTime parseTime(QByteArrayView text)
{
    if ((text.size() != 5 && text.size() != 8) || text.at(2) != ':' || (text.size() == 8 && text.at(5) != ':'))
        return QTime();
    const int hour = twoDigits(text, 0), minute = twoDigits(text, 3);
    const int second = text.size() == 8 ? twoDigits(text, 6) : 0;
    if (hour < 0 || minute < 0 || second < 0 || !QTime::isValid(hour, minute, second))
        return QTime();
    return QTime(hour, minute);  // the seconds are dropped
}

} // namespace

QByteArray ConvertPollLines(QByteArrayView pollBytes, LineKind kind, std::vector<KeptLine> *unreadable)
{
    QByteArray out;
    PunchRecord record;
    QString why;
    const QList<QByteArrayView> lines = SplitLines(pollBytes);
    for (int n = 0; n < int(lines.size()); ++n) {
        // The second argument is true for the text kinds, and lines that are not punches (Other)
        // give no output.
        switch (ParsePollLine(lines.at(n), kind != LineKind::Posting, record, &why)) {
        case PollLine::Other: break;
        case PollLine::Unreadable: passOver(n, record, why, unreadable); break;
        case PollLine::Punch:
            out += kind == LineKind::Posting ? PostingLine(record) : PunchTextLine(record, kind == LineKind::TextEU);
            out += kLineEnd;
            break;
        }
    }
    return out;
}

// Punches go to one of five outputs by their function digit: '3' goes to out[3]. A digit outside
// '0' to '4' makes the line unreadable.
std::array<QByteArray, 5> ConvertLaborLines(QByteArrayView pollBytes, std::vector<KeptLine> *unreadable)
{
    std::array<QByteArray, 5> out;
    PunchRecord record;
    QString why;
    const QList<QByteArrayView> lines = SplitLines(pollBytes);
    for (int n = 0; n < int(lines.size()); ++n) {
        // Separators in front of the badge are skipped, as for the text target.
        switch (ParsePollLine(lines.at(n), true, record, &why)) {
        case PollLine::Other: break;
        case PollLine::Unreadable: passOver(n, record, why, unreadable); break;
        case PollLine::Punch:
            if (const int key = record.FunctionDigit - '0'; key >= 0 && key < int(out.size()))
                out[key] += PostingLine(record) + kLineEnd;
            else
                passOver(n, record,
                         QStringLiteral("function key %1 has no posting file").arg(QLatin1Char(record.FunctionDigit)),
                         unreadable);
            break;
        }
    }
    return out;
}

bool ConvertLogToTextUS(const QString &sourceFile, const QString &destFile)
{
    return convertFile(sourceFile, destFile, LineKind::TextUS);
}

bool ConvertLogToTextEU(const QString &sourceFile, const QString &destFile)
{
    return convertFile(sourceFile, destFile, LineKind::TextEU);
}

bool ConvertPunchLog(const QString &sourceFile, const QString &destFile)
{
    return convertFile(sourceFile, destFile, LineKind::Posting);
}

// A missing file throws FileNotFound; a failure to open or read throws PermissionDenied with the
// system's message.
QByteArray ReadWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        throw Platform::Error(Platform::ErrorNo::FileNotFound, QStringLiteral("File not found: ") + path);
    if (!file.open(QIODevice::ReadOnly))
        throw Platform::Error(Platform::ErrorNo::PermissionDenied,
                              QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll alone does not report a read error, so the device's error state is checked
    // afterwards.
    if (file.error() != QFileDevice::NoError)
        throw Platform::Error(Platform::ErrorNo::PermissionDenied,
                              QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

qint64 FileLength(const QString &path)
{
    // QFileInfo gives 0 for a file that does not exist.
    return QFileInfo(path).size();
}

// Fields are split at every comma: badge, keyCount keys, date, time. With two keys,
// "B,K1,K2,MM/DD/YY,HH:MM" has 5 fields. Date and Time are written before they are checked, Badge
// and Keys only on success, and Line never.
bool ParsePostingLine(QByteArrayView line, int keyCount, PostingRow &row, QString *cause)
{
    const QList<QByteArrayView> fields = [&] {
        QList<QByteArrayView> parts;
        for (qsizetype comma = line.indexOf(','); comma >= 0; comma = line.indexOf(',')) {
            parts.append(line.first(comma));
            line = line.sliced(comma + 1);
        }
        parts.append(line);
        return parts;
    }();
    const auto refuse = [cause](const QString &why) {
        if (cause)
            *cause = why;
        return false;
    };
    if (fields.size() != keyCount + 3)
        return refuse(QStringLiteral("%1 fields where a punch has %2").arg(fields.size()).arg(keyCount + 3));
    // An empty key would post under a key no punch of that work carries.
    if (std::any_of(fields.begin(), fields.begin() + keyCount + 1,
                    [](QByteArrayView field) { return field.isEmpty(); }))
        return refuse(QStringLiteral("an empty field before the date"));
    row.Date = parseDate(fields.at(keyCount + 1));
    if (!row.Date.isValid())
        return refuse(QStringLiteral("%1 is no date").arg(QString::fromLatin1(fields.at(keyCount + 1))));
    row.Time = parseTime(fields.at(keyCount + 2));
    if (!row.Time.isValid())
        return refuse(QStringLiteral("%1 is no time of day").arg(QString::fromLatin1(fields.at(keyCount + 2))));
    row.Badge = Platform::Ansi::decode(fields.front().toByteArray());
    row.Keys.clear();
    for (int i = 1; i <= keyCount; ++i)
        row.Keys.append(Platform::Ansi::decode(fields.at(i).toByteArray()));
    return true;
}

PostingRows ReadPostingFile(const QString &path, int keyCount)
{
    PostingRows result;
    // Lines are views into Bytes, so both are kept in the result.
    result.Bytes = ReadWholeFile(path);
    result.Lines = SplitLines(result.Bytes);
    PostingRow row;
    QString cause;
    for (int i = 0; i < int(result.Lines.size()); ++i) {
        const QByteArrayView line = result.Lines.at(i);
        // Empty lines are skipped and are not counted as unreadable.
        if (line.isEmpty())
            continue;
        if (ParsePostingLine(line, keyCount, row, &cause)) {
            row.Line = i;
            result.Rows.push_back(row);
        } else {
            // The card is the text before the first comma, or empty when the line has none.
            const QByteArrayView card = line.first(std::max<qsizetype>(0, line.indexOf(',')));
            result.Unreadable.push_back({i, Platform::Ansi::decode(card.toByteArray()),
                                         Platform::Error(Platform::ErrorNo::TypeMismatch, cause)});
        }
    }
    // Stable, so punches that compare equal keep their file order.
    SortPostingRows(result.Rows);
    return result;
}

QString RefusedFilePath()
{
    return AppMain::AppFile(QStringLiteral("DATA\\POLLREF.txt"));
}

// Line numbers are sorted and de-duplicated so the output follows file order. Lines with the same
// text are written once, each with `prefix` in front.
QByteArray KeptBytes(const QList<QByteArrayView> &lines, const std::vector<KeptLine> &kept, QByteArrayView prefix)
{
    std::vector<int> numbers;
    for (const KeptLine &k : kept)
        numbers.push_back(k.Line);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QByteArray bytes;
    QSet<QByteArrayView> seen;
    for (const int n : numbers) {
        if (!seen.contains(lines.at(n)))
            bytes += prefix.toByteArray() + lines.at(n).toByteArray() + kLineEnd;
        seen.insert(lines.at(n));
    }
    return bytes;
}

namespace {

// The lines (each ended by CR LF) the file does not hold yet.
QByteArray newLines(const QString &path, QByteArrayView lines)
{
    // A file that does not exist counts as empty, so every line is new.
    const QByteArray held = QFileInfo::exists(path) ? ReadWholeFile(path) : QByteArray();
    const QList<QByteArrayView> there = SplitLines(held);
    // Only lines already in the file are left out; lines repeated within `lines` are not compared
    // with each other.
    const QSet<QByteArrayView> known(there.begin(), there.end());
    QByteArray fresh;
    for (const QByteArrayView line : SplitLines(lines)) {
        if (!known.contains(line))
            fresh += line.toByteArray() + kLineEnd;
    }
    return fresh;
}

} // namespace

void KeepLines(const QString &path, QByteArrayView lines)
{
    // The file is touched only when there is something new to append.
    if (const QByteArray fresh = newLines(path, lines); !fresh.isEmpty())
        Platform::AppendBytes(path, fresh);
}

void AppendConverted(QList<QPair<QString, QByteArray>> shares, QByteArrayView pollBytes,
                     const std::vector<KeptLine> &unreadable)
{
    // The refused file's new lines join the destination's lines, so both are written by one
    // AppendTogether; the unposted list is shown only after that write succeeds.
    if (!unreadable.empty()) {
        if (const QByteArray kept = newLines(RefusedFilePath(), KeptBytes(SplitLines(pollBytes), unreadable));
            !kept.isEmpty())
            shares.append({RefusedFilePath(), kept});
    }
    Platform::AppendTogether(shares);
    if (!unreadable.empty())
        ShowUnposted(Unposted{unreadable, {}}, QString(), RefusedFilePath());
}

void KeepUnposted(const QString &path, const PostingRows &file, const Unposted &unposted, QByteArrayView keyPrefix)
{
    try {
        // Refused lines get keyPrefix in front. The posting file is retired when nothing is held,
        // and otherwise rewritten with only the held lines.
        if (!unposted.Refused.empty())
            KeepLines(RefusedFilePath(), KeptBytes(file.Lines, unposted.Refused, keyPrefix));
        // Retired as POLL.txt is: a posted file left whole would be posted again.
        if (unposted.Held.empty())
            Platform::RetireFile(path);
        else
            Platform::ReplaceFile(path, KeptBytes(file.Lines, unposted.Held));
    } catch (const Platform::Error &) {
        // Any failure while keeping lines or replacing the file sets PostAgain before the error
        // goes on.
        state().Run.PostAgain = true;
        throw;
    }
}

void SortPostingRows(std::vector<PostingRow> &rows)
{
    // Badges compare without case, as cardEnd compares them, so rows of one badge written in any
    // case adjoin. Keys compare pairwise over the shorter list, then date, then time.
    std::stable_sort(rows.begin(), rows.end(), [](const PostingRow &a, const PostingRow &b) {
        if (const int c = a.Badge.compare(b.Badge, Qt::CaseInsensitive); c != 0)
            return c < 0;
        for (qsizetype i = 0; i < std::min(a.Keys.size(), b.Keys.size()); ++i) {
            if (const int c = a.Keys.at(i).compare(b.Keys.at(i), Qt::CaseInsensitive); c != 0)
                return c < 0;
        }
        if (a.Date != b.Date)
            return a.Date < b.Date;
        return a.Time < b.Time;
    });
}

} // namespace KovraDS
