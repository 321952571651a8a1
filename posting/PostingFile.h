#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <vector>

// The posting files: poll log lines converted into text-target lines or
// posting lines, and posting lines read back for the database postings.
namespace KovraDS {

enum class LineKind { TextUS, TextEU, Posting };

// The converted lines (each ended by CR LF) of a poll log's bytes. A punch
// record that cannot be read is passed over and counted in state().PassedOver.
QByteArray ConvertPollLines(QByteArrayView pollBytes, LineKind kind);

// Append the converted lines of sourceFile to destFile. False after a source
// that cannot be read or a destination that cannot be written, which has
// been reported (nothing of the source is written then).
bool ConvertLogToTextUS(const QString &sourceFile, const QString &destFile);
bool ConvertLogToTextEU(const QString &sourceFile, const QString &destFile);
bool ConvertPunchLog(const QString &sourceFile, const QString &destFile);

// Files as the postings read them; failures are Platform::Error (53
// missing, 70 not readable). They append through Platform::AppendBytes.
QByteArray ReadWholeFile(const QString &path);
qint64 FileLength(const QString &path);  // 0 for a missing file

struct PostingRow {
    QString Badge;      // as the clock sent it ("00123" stays)
    QStringList Keys;   // the fields between badge and date (labor key values)
    QDate Date;
    QTime Time;         // whole minutes
    int Line = -1;      // its line in the posting file; -1 for a punch taken from the table
};

// A line of a posting file that a run did not post: its card and why.
struct KeptLine {
    int Line;
    QString Card;
    Platform::Error Cause;
};

struct PostingRows {
    std::vector<PostingRow> Rows;
    std::vector<KeptLine> Unreadable;  // an empty badge, a date or time that does not exist, another field count
    QByteArray Bytes;
    QList<QByteArrayView> Lines;       // every line of Bytes, without its end
};

// One posting line: badge, keyCount fields (none empty), MM/DD/YY (20yy),
// hh:mm[:ss]. False, with why in *cause when given, for any other line.
bool ParsePostingLine(QByteArrayView line, int keyCount, PostingRow &row, QString *cause = nullptr);

// A whole posting file, LF or CR LF, in posting order. Empty lines are no rows.
PostingRows ReadPostingFile(const QString &path, int keyCount = 0);

// Data/POLLREF.txt: the lines of punches a database posting passed over.
QString RefusedFilePath();

// The lines of a posting file that a run did not post.
struct Unposted {
    std::vector<KeptLine> Refused;  // refused by the product, or no punch that can be read: kept apart
    std::vector<KeptLine> Held;     // their card waits until a row of it is mended: kept for the next run
};

// The kept lines, in file order, each once and ended by CR LF.
QByteArray KeptBytes(const QList<QByteArrayView> &lines, const std::vector<KeptLine> &kept);

// The end of a posting run whose work is committed: the refused lines
// appended to POLLREF.txt as one write, then the posting file left holding
// only the held lines, or gone when none is held. A write that fails leaves
// the posting file whole, to be posted again (what is posted is then passed
// over as duplicates), and reaches the caller.
void KeepUnposted(const QString &path, const PostingRows &file, const Unposted &unposted);

// Posting order: badge without case, the keys (as the database compares
// them, without case), date, time, then the order the rows came in.
void SortPostingRows(std::vector<PostingRow> &rows);

} // namespace KovraDS
