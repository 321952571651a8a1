// The two files every poll writes: the day's poll log, kept as the audit
// trail of every record received, and Data/POLL.txt, which collects the
// records of the current poll for posting. A line is the record's bytes as
// received plus CR LF; the lines of a record, or of all the records a poll
// commits at once, are appended with one write() per file, so they have
// reached the operating system before any of them is acknowledged to its clock.
#pragma once

#include "platform/error.h"
#include "platform/files.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QDate>
#include <QString>

#include <functional>

namespace PollFiles {

// Data/DATAmmdd.log of that day, in the application folder.
QString DayLogPath(const QDate &day);
// Data/POLL.txt in the application folder.
QString PollFilePath();
// Data/POLLM.txt: the member punches a continuous poll could not post, kept
// apart so that no employee posting ever reads them. Same line form.
QString MemberPollFilePath();

// The poll files' writer is the platform's: each append lands whole or not at all.
using Platform::AppendFile;
using Platform::AppendLine;

// The pair of one poll. The day's log takes its name from the date the
// poll starts, so a poll running past midnight stays in its starting day.
class DataFiles {
public:
    // When the two files are made.
    enum class Creation {
        AtOpen,       // at open(): a poll never runs with a file missing
        AtFirstLine,  // when a line is first written, so nothing leaves a file that holds no line
    };
    // The day's log, then POLL.txt. When either cannot be opened, what did
    // open is closed again and the error thrown.
    void open(Creation creation = Creation::AtOpen);
    // Closes what is open; harmless when nothing is.
    void close();
    bool isOpen() const { return m_log.isOpen() && m_poll.isOpen(); }

    // A record line to the day's log, then to POLL.txt.
    void writeRecord(QByteArrayView line);
    // Record lines to the day's log, then to POLL.txt, one write() per file.
    // When either write fails, none of them counts as written.
    void writeRecords(const QByteArrayList &lines);
    // Takes the last record written back out of POLL.txt, the day's log
    // keeping it: its clock did not hear the acknowledgement and sends it again.
    void withdrawLastRecord();

    // Tests read the day's log the poll wrote through this.
    QString logPath() const { return m_logPath; }
    QString pollPath() const { return m_pollPath; }
    AppendFile &log() { return m_log; }
    AppendFile &poll() { return m_poll; }

private:
    void openFiles();

    AppendFile m_log;
    AppendFile m_poll;
    QString m_logPath;
    QString m_pollPath;
    qint64 m_lastRecordBytes = 0;
};

// Hands a poll file to posting; true only when posting reports success.
using Poster = std::function<bool(const QString &pollFile)>;

// What the end of a poll did with POLL.txt.
enum class Finish {
    NoFile,     // there was none
    Posted,     // posted and deleted
    Kept,       // posting failed: kept for the next poll to append to
    Discarded,  // not posted by the settings, deleted (its lines stay in the day's log)
};

// The end steps of a poll, after the files are closed: with posting on
// (`post`), the file is deleted only when `poster` succeeds; a failed
// posting keeps it whole for the next posting. Without posting it is
// deleted. A file the folder will not let go is emptied, since a posted
// file left whole would be posted again; one that can be neither deleted
// nor emptied throws FileError, saying what the user must do.
Finish FinishPollFile(const QString &pollFile, bool post, const Poster &poster);
// The same with the 'Application' settings ("Text Files" target or
// AutoImport) and KovraDS::PostPolledData.
Finish FinishPollFile(const QString &pollFile);

// The end step for Data/POLLM.txt: while it is there it goes to the
// access-control member posting, which deletes it once posted.
void FinishMemberPollFile();

} // namespace PollFiles
