#pragma once

#include "platform/db.h"
#include "platform/error.h"
#include "posting/Calendar.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// The posting module: its settings, the posting files and the target product database.
namespace KovraDS {

// What a posting did not post, by the file its lines are kept in: each card
// with its cause once ("Card 7: pay period locked").
struct UnpostedReport {
    struct Kept {
        QString File;
        QStringList Names;
        Platform::Error Cause;  // the first; the box's title gives its number
    };
    std::vector<Kept> Refused;  // not posted: refused by the product, or no punch that can be read
    std::vector<Kept> Held;     // waiting in their posting file until the cause is mended
};

// The 'Application' settings (ClockInterface, TargetType, ...) live in the
// shell, AppMain::settings(), since the link and poll code read them too.
struct State {
    Platform::Database TargetDb;
    QString F01Path, F02Path, F1Path, F2Path, F3Path, F4Path;
    CompanySettingsRec Company;
    // The posting in progress: PostPolledData and the postings it calls, or a posting called alone.
    struct RunState {
        int Depth = 0;
        QString Source;      // the poll file posted
        QString PostedWhen;  // when the poll file's records are posted if this run does not post them
        // A posting file could not be left as posted: the run is undone and done again from Source.
        bool PostAgain = false;
        UnpostedReport Report;
    } Run;
    // The day the text target's daily name uses; null is the real today (tests set it).
    QDate Today;
    // Product database files checked page by page in this run (path and file id).
    QSet<QString> CheckedTargetFiles;
};

State &state();
void resetState();

// Sets the main window's hooks this module answers (Data > Import Clock Data,
// the target's close at shutdown).
void InstallHooks();

// Posts a file of poll log lines to the configured target. True when every
// punch record reached the text target or a posting file, or was passed
// over; false keeps the caller's poll file. All or nothing for the files it
// appends to (PostingJournalPath()): a run that fails, or that a death ends,
// leaves them as if it had not run. Of POLL.txt the journal goes once the
// caller has retired it (SettlePostingJournal); of another file (an import)
// when the run ends.
bool PostPolledData(const QString &pollFile);

// Data/POSTING.jnl: the files a posting appends to, with their lengths before it.
QString PostingJournalPath();
// Data/POLL.txt: the records a poll collected, which its end posts.
QString PollFilePath();
// Settles a journal on disk (Platform::AppendJournal::settle): after the
// poll file was retired, or could not be, and before a posting begins. False
// after a box saying why; the journal then stays for the next try.
bool SettlePostingJournal();

// A posting run: what the postings inside it do not post is named in one
// box when the outermost run ends; a posting called alone shows its own.
class PostingRun {
public:
    PostingRun(const QString &source, const QString &postedWhen);
    ~PostingRun();
    PostingRun(const PostingRun &) = delete;
    PostingRun &operator=(const PostingRun &) = delete;

private:
    int m_exceptions;
};

// The box of a posting run that failed: its failure text and the cause,
// and, while the run's posting file holds records, that they are kept there
// and when they will be posted (by default, when the run's poll file's are).
// When the posting file could not be left as posted, the records are the
// run's poll file's, to be posted again from it.
void ShowPostingFailure(const Platform::Error &e, const QString &failureText, const QString &postingFile,
                        const QString &postedWhen = QString());

// Where the records of a run that could not post wait, and when they will
// be posted: the files named that hold records; empty when none does.
QString KeptNote(const QStringList &files, const QString &postedWhen);
// When the records of a poll file that could not be posted are posted:
// POLL.txt's at the end of the next poll, another file's with its next import.
QString PostedWhen(const QString &pollFile);

// Names what a posting did not post in the run's box (shown at once when
// no run is open): each card once with its cause, the refused lines kept in
// keptFile, the held ones in postingFile. Nothing when all were posted.
struct Unposted;
void ShowUnposted(const Unposted &unposted, const QString &postingFile, const QString &keptFile);

// Opens the product database named by the settings; a failure is shown and
// leaves the database that was open, if any. The first open of a file in a
// run checks every page; posting reopens it after every poll, so later opens
// of the same file check only that it opens as a database. keptIn: the
// posting files whose records wait when it fails; the box says which hold
// records and when they will be posted (by default, as the run says).
bool OpenTargetDb(const QStringList &keptIn = {}, const QString &postedWhen = QString());
void CloseTargetDb();
// The same open into a connection of the caller's own (a screen that reads
// the product while a poll or a posting uses TargetDb).
bool OpenTargetFile(Platform::Database &db);

// The text target's file name for today.
QString TextTargetFile();

// ---- attendance ----
bool PostTimeAttendance();                              // Brix: F01
bool PostVeskTimeAttendance(const QString &fileName);   // Vesk: a file of the data folder

// ---- labor (one posting file each) ----
bool PostLaborTracking();
bool PostLaborTrack2();
bool PostLaborTrack3();
bool PostLaborTrack4();

} // namespace KovraDS
