/*
 * Records each batch of received lines in the day's log and in POLL.txt, cutting the log back when
 * POLL.txt refuses the write. Each batch is one buffer per file. The size of the batch's last line
 * is kept so withdrawLastRecord can cut it from POLL.txt alone. At the end of a poll, POLL.txt is
 * posted or dropped, then the posting journal is settled. The member file goes to its own posting.
 */
#include "polling/PollFiles.h"

#include "app/AppMain.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "posting/KovraDS.h"
#include "posting/Sorb01.h"

#include <QFileInfo>

#include <utility>

namespace PollFiles {

namespace {

// sizeof counts the terminator, so each line end adds 2 bytes.
constexpr char kLineEnd[] = "\r\n";

// The lines as the files hold them, in one buffer.
QByteArray withLineEnds(const QByteArrayList &lines)
{
    // Sized up front: lines "ab" and "cde" need (2+2)+(3+2) = 9 bytes.
    qsizetype size = 0;
    for (const QByteArray &line : lines)
        size += line.size() + qsizetype(sizeof kLineEnd - 1);
    QByteArray bytes;
    bytes.reserve(size);
    for (const QByteArray &line : lines) {
        bytes.append(line);
        bytes.append(kLineEnd);
    }
    return bytes;
}

} // namespace

QString DayLogPath(const QDate &day)
{
    return AppMain::AppFile(QStringLiteral("DATA\\DATA") + day.toString(QStringLiteral("MMdd")) +
                            QStringLiteral(".log"));
}

QString PollFilePath()
{
    return KovraDS::PollFilePath();
}

QString MemberPollFilePath()
{
    return AppMain::AppFile(QStringLiteral("DATA\\POLLM.txt"));
}

void DataFiles::open(Creation creation)
{
    close();
    // Taken once at open, so a poll past midnight keeps its starting day's log.
    m_logPath = DayLogPath(Platform::Clock::today());
    m_pollPath = PollFilePath();
    // With AtFirstLine, writeRecords opens the files when the first line comes.
    if (creation == Creation::AtOpen)
        openFiles();
}

void DataFiles::openFiles()
{
    try {
        m_log.open(m_logPath);
        m_poll.open(m_pollPath);
    } catch (...) {
        // A log that opened before POLL.txt failed is closed again.
        close();
        throw;
    }
}

void DataFiles::close()
{
    m_log.close();
    m_poll.close();
}

void DataFiles::writeRecord(QByteArrayView line)
{
    writeRecords({line.toByteArray()});
}

void DataFiles::writeRecords(const QByteArrayList &lines)
{
    // Reset first, so an empty or failed write leaves nothing to withdraw.
    m_lastRecordBytes = 0;
    if (lines.isEmpty())
        return;
    // isOpen needs both files, so one open alone is opened again.
    if (!isOpen())
        openFiles();
    const QByteArray bytes = withLineEnds(lines);
    m_log.write(bytes);
    try {
        m_poll.write(bytes);
    } catch (const Platform::Error &) {
        // The records are not acknowledged and come again: the log must not hold them twice.
        try {
            m_log.dropTail(bytes.size());
        } catch (const Platform::Error &) {
            // POLL.txt's error is the one to report.
        }
        throw;
    }
    // Only the last line counts: a 10-byte line gives 12, which is what withdrawLastRecord cuts
    // from POLL.txt.
    m_lastRecordBytes = lines.last().size() + qsizetype(sizeof kLineEnd - 1);
}

void DataFiles::withdrawLastRecord()
{
    // Zeroed by the exchange, so a second withdraw cuts nothing.
    m_poll.dropTail(std::exchange(m_lastRecordBytes, 0));
}

Finish FinishPollFile(const QString &pollFile, bool post, const Poster &poster)
{
    if (pollFile.isEmpty() || !QFileInfo::exists(pollFile))
        return Finish::NoFile;
    // An empty poster counts as a failure; the file stays whole and the journal is not settled.
    if (post && !(poster && poster(pollFile)))
        return Finish::Kept;
    try {
        Platform::RetireFile(pollFile);
    } catch (const Platform::Error &e) {
        // Left whole, the file is posted again: what its posting appended is cut back first.
        KovraDS::SettlePostingJournal();
        throw Platform::Error(e.number(),
                              e.description() +
                                  (post ? QStringLiteral(". Its records are kept in it and will be posted at the "
                                                         "end of the next poll.")
                                        : QStringLiteral(". Its records are not to be posted: delete it "
                                                         "before the next poll ends.")));
    }
    // Retired: what its posting appended stands.
    KovraDS::SettlePostingJournal();
    return post ? Finish::Posted : Finish::Discarded;
}

Finish FinishPollFile(const QString &pollFile)
{
    const AppMain::AppSettingsRec &s = AppMain::settings();
    // Posting is on for the text-files target or when AutoImport is set.
    return FinishPollFile(pollFile, s.TargetType == AppMain::kTextFilesTarget || s.AutoImport, KovraDS::PostPolledData);
}

void FinishMemberPollFile()
{
    const QString path = MemberPollFilePath();
    if (QFileInfo::exists(path))
        Sorb01::PostKeptMemberPunches(path);
}

} // namespace PollFiles
