#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <vector>

// The posting files: poll log lines converted into text-target lines or
// posting lines, and posting lines read back for the database postings.
namespace KovraDS {

enum class LineKind { TextUS, TextEU, Posting };

struct KeptLine;

// The converted lines (each ended by CR LF) of a poll log's bytes. A punch
// record that cannot be read is passed over and added to *unreadable when given (its line among SplitLines(pollBytes)).
QByteArray ConvertPollLines(QByteArrayView pollBytes, LineKind kind, std::vector<KeptLine> *unreadable = nullptr);

// The labor target's posting lines of a poll log's bytes, written from each
// punch with month-first dates, by function key: [0] the plain punches for
// F01.txt, [1] to [4] those of keys 1 to 4 for F1.txt to F4.txt. A record of
// another key has no posting file: it is unreadable, as above.
std::array<QByteArray, 5> ConvertLaborLines(QByteArrayView pollBytes, std::vector<KeptLine> *unreadable);

// Append the converted lines of sourceFile to destFile, and keep its
// unreadable records (AppendConverted). False after a source that cannot be
// read or a file that cannot be written, which has been reported (nothing
// of the source is left in destFile then).
bool ConvertLogToTextUS(const QString &sourceFile, const QString &destFile);
bool ConvertLogToTextEU(const QString &sourceFile, const QString &destFile);
bool ConvertPunchLog(const QString &sourceFile, const QString &destFile);

// Files as the postings read them; failures are Platform::Error (53
// missing, 70 not readable). They append through Platform::AppendBytes.
QByteArray ReadWholeFile(const QString &path);
qint64 FileLength(const QString &path);  // 0 for a missing file

struct PostingRow {
    QString Badge;  // as the clock sent it ("00123" stays)
    QStringList Keys;  // the fields between badge and date (labor key values)
    QDate Date;
    QTime Time;  // whole minutes
    int Line = -1;  // its line in the posting file; -1 for a punch taken from the table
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
    QList<QByteArrayView> Lines;  // every line of Bytes, without its end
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
    std::vector<KeptLine> Held;  // their card waits until a row of it is mended: kept for the next run
};

// The kept lines, in file order, each once (a line the same as one before
// it too) and ended by CR LF, each after `prefix`.
QByteArray KeptBytes(const QList<QByteArrayView> &lines, const std::vector<KeptLine> &kept, QByteArrayView prefix = {});

// Appends the lines (each ended by CR LF) that the file does not hold yet,
// as one write: a kept line is there once however often it is kept.
void KeepLines(const QString &path, QByteArrayView lines);

// Converted lines appended to their files as one (Platform::AppendTogether),
// together with the poll log lines whose punch cannot be read, kept in
// POLLREF.txt as they stand (those it does not hold yet); these are then
// named in the posting's box.
void AppendConverted(QList<QPair<QString, QByteArray>> shares, QByteArrayView pollBytes,
                     const std::vector<KeptLine> &unreadable);

// The end of a posting run whose work is committed: the refused lines kept
// in POLLREF.txt (after `keyPrefix`, the labor file's function key), then
// the posting file left holding only the held lines (written whole in its
// place), or retired when none is held. A failure leaves the posting file
// whole, marks the posting of the poll file to be done again from it
// (state().Run), and reaches the caller.
void KeepUnposted(const QString &path, const PostingRows &file, const Unposted &unposted,
                  QByteArrayView keyPrefix = {});

// Posting order: badge without case, the keys (as the database compares
// them, without case), date, time, then the order the rows came in.
void SortPostingRows(std::vector<PostingRow> &rows);

}  // namespace KovraDS
