#pragma once

#include "platform/db.h"
#include "platform/error.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <vector>

// The one pairing engine of the database postings: a punch closes the
// employee's open pair of its work day, is put in front of it when earlier
// than its start, or opens a new pair. Attendance, labor and access-control
// postings describe their table and share the rest.
namespace KovraDS {

struct PostingRow;
struct PostingRows;
struct Unposted;

struct PairingTable {
    QString Table;                                 // "Time Attendance", "Labor Tracking", ...
    QString StartDate = QStringLiteral("TDate");
    QString StartTime = QStringLiteral("ClockIn");
    QString EndDate = QStringLiteral("DateOut");
    QString EndTime = QStringLiteral("ClockOut");
    QString OpenColumn = QStringLiteral("ClockOut");  // Null while the pair is open
    QStringList KeyColumns;        // besides EmpID, matched with the punch's keys in this order
    bool Week = true;              // Week written when a pair opens; the open pair must have the punch's week
    bool Recalculate = true;       // a changed pair marks the employee's rows up to the week's end
    bool EmployeeGuard = false;    // a new pair only for a badge that Employee.ID holds
};

enum class PairingOutcome { Duplicate, Opened, Closed, PutInFront, Unchanged, UnknownEmployee };

class Pairing {
public:
    // Prepares every statement; a missing table or column fails here
    // (3078, 3265) before anything is written.
    Pairing(const Platform::Database &db, PairingTable table);

    // One punch, in the caller's transaction. keys: one per key column.
    PairingOutcome post(const QString &empId, const QStringList &keys, const QDate &date, const QTime &time);

    // The rows the last post's insert or update changed (the marking not
    // counted): 1 for a punch that was written, 0 for one the table ignored.
    int rowsChanged() const { return m_changed; }
    // The write the last post tried (Opened, Closed, PutInFront), also when
    // the database refused it; Unchanged when it wrote nothing.
    PairingOutcome attempted() const { return m_attempted; }

    const PairingTable &table() const { return m_table; }
    // The texts of the prepared statements (their query plans are checked).
    const QStringList &statements() const { return m_statements; }

private:
    using Statement = Platform::Database::EngineStatement;
    // Binds the employee and the keys from index `at` on; the index after them.
    int bindKeys(Statement &statement, int at) const;

    PairingTable m_table;
    QStringList m_statements;
    int m_changed = 0;
    PairingOutcome m_attempted = PairingOutcome::Unchanged;
    // The punch's employee and keys as bound, set by each post.
    QByteArray m_badge;
    QByteArrayList m_keys;
    Statement m_duplicate, m_openPair, m_close, m_putInFront, m_insert, m_mark, m_employee;
};

// Posts one punch; a write the table ignored (a trigger that drops it) is
// refused (3022) as well.
void PostPunch(Pairing &pairing, const PostingRow &row);

// What a posting run does with a punch whose write fails.
enum class Refusal {
    Fail,   // the run fails, naming the card
    Punch,  // the punch alone is rolled back and passed over
    Card,   // the card's whole work of the run is rolled back and its punches passed over
    Hold,   // the card's whole work is rolled back and its punches kept for the next run
};

// A refusal by the product (a constraint or a trigger: 3022) is refusedBy; a
// stored row in another form (13) holds its card back until it is mended;
// anything else fails the run.
Refusal RefusalOf(const Platform::Error &e, Refusal refusedBy);

// A row of a run that was not posted, and why.
struct RefusedRow {
    std::size_t Row;
    Platform::Error Cause;
};

struct PostedRun {
    std::vector<RefusedRow> Refused;  // passed over, in row order
    std::vector<RefusedRow> Held;     // every row of the held cards, in row order
};

// One posting run: one transaction, each card (rows of one badge, without
// case, that come together) in a savepoint; a refused punch has its card
// posted again without it. A failure rolls back its card, keeps the cards
// before it (committed) and reaches the caller naming the card. beforeEach,
// when set, runs before each row is looked at (a progress window follows it).
PostedRun PostRows(const Platform::Database &db, Pairing &pairing, const std::vector<PostingRow> &rows,
                   Refusal refusedBy, const std::function<void()> &beforeEach = {});

// What a run does with its rows before a trigger's RAISE(ROLLBACK), which undoes them all.
enum class AfterLoss {
    Commit,     // posted again and committed: the next loss posts again only what came after
    PostAgain,  // posted again in the one transaction, which stays all or nothing
};

// The rows of a posting run, card by card, in the caller's transaction
// `run`: write(i) writes row i or throws, refusal(e) says what that means.
// A loss of the whole transaction begins an outermost `run` again with the
// rows since the last committed loss; inside another transaction it reaches
// the caller. A failure reaches the caller naming card(i); what becomes of
// `run` is the caller's.
PostedRun PostEach(Platform::Database::Transaction &run, const Platform::Database &db, std::size_t count,
                   const std::function<QString(std::size_t)> &card, const std::function<void(std::size_t)> &write,
                   const std::function<Refusal(const Platform::Error &)> &refusal, AfterLoss afterLoss,
                   const std::function<void()> &beforeEach = {});

// A run's rows that were not posted as the lines of their file, after the
// file's unreadable lines; rows taken from the table have no line of their own.
Unposted UnpostedLines(const PostingRows &file, const std::vector<PostingRow> &rows, const PostedRun &run);

// An error of a card's punch, the card named before the database's own message.
Platform::Error CardError(const QString &card, const Platform::Error &e);

} // namespace KovraDS
