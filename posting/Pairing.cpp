/*
 * Builds and runs the SQL that pairs clock punches into start/end rows of one table, and runs
 * whole posting runs of such punches card by card. The constructor turns a PairingTable into
 * prepared statements, and post() binds them for one punch: first a duplicate check, then a search
 * for the open pair of the punch's work day, then an insert, a close or a put-in-front, and at the
 * end an optional Recalculate mark. PostRows opens the run's transaction and hands PostPunch to
 * PostEach. PostEach groups adjoining rows of one badge into cards, writes each card in its own
 * transaction, and sorts failures with a Refusal. It posts the earlier cards again when the outer
 * transaction is lost.
 */
#include "posting/Pairing.h"

#include "platform/error.h"
#include "posting/Calendar.h"
#include "posting/PostingFile.h"
#include "posting/StoredForms.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace KovraDS {

namespace {

// Turns the whole days between the two punches of a put-in-front into minutes.
constexpr int kMinutesPerDay = 1440;

QString quoted(const QString &name)
{
    return QLatin1Char('[') + name + QLatin1Char(']');
}

// Gives the WHERE part that bindKeys fills: the badge first, then the keys in KeyColumns order.
// For example, KeyColumns {"Job","Task"} gives "EmpID = ? AND [Job] = ? AND [Task] = ?".
QString keyTest(const PairingTable &t)
{
    QString sql = QStringLiteral("EmpID = ?");
    for (const QString &column : t.KeyColumns)
        sql += QStringLiteral(" AND ") + quoted(column) + QStringLiteral(" = ?");
    return sql;
}

} // namespace

Pairing::Pairing(const Platform::Database &db, PairingTable table) : m_table(std::move(table))
{
    // Each statement's SQL text is recorded in m_statements in the order it is prepared, so
    // statements() returns them in that order.
    const auto prepare = [&](const QString &sql) {
        m_statements << sql;
        return db.prepareForEngine(sql);
    };
    const PairingTable &t = m_table;
    const QString name = quoted(t.Table);
    const QString sd = quoted(t.StartDate), st = quoted(t.StartTime), ed = quoted(t.EndDate), et = quoted(t.EndTime);
    const QString keys = keyTest(t);
    // Both fragments are empty when their flag is off, so the SQL never names a Week or
    // Recalculate column that the table may lack.
    const QString week = t.Week ? QStringLiteral(" AND Week = ?") : QString();
    const QString mark = t.Recalculate ? QStringLiteral(", Recalculate = 1") : QString();

    // Two look-ups, each on its own index: one OR would search only by employee and read all of his rows.
    m_duplicate = prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 AND %3 = ? AND %4 = ?) OR "
                                         "EXISTS (SELECT 1 FROM %1 WHERE %2 AND %5 = ? AND %6 = ?)")
                              .arg(name, keys, sd, st, ed, et));
    // The open pairs of a work day: from the day start on its first date to the day start on the next.
    m_openPair = prepare(QStringLiteral("SELECT rowid, %3, %4 FROM %1 WHERE %2 AND %3 BETWEEN ? AND ? AND "
                                        "((%3 = ? AND %4 >= ?) OR (%3 = ? AND %4 < ?))%5 AND %6 IS NULL "
                                        "ORDER BY %3, %4 LIMIT 1")
                             .arg(name, keys, sd, st, week, quoted(t.OpenColumn)));
    // Placeholders in bind order: end date, end time, hours, minutes, rowid.
    m_close = prepare(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, TotalHrs = ?, TotalMin = ?%4 WHERE rowid = ?")
                          .arg(name, ed, et, mark));
    // The SET order interleaves the columns (end date, start date, end time, start time), and
    // post() binds the old start and the new punch in that same interleaved order.
    m_putInFront = prepare(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ?, %5 = ?, TotalHrs = ?, TotalMin = ?%6 "
                                          "WHERE rowid = ?")
                               .arg(name, ed, sd, et, st, mark));
    // Column and value lists are built side by side. With Week on and two keys the placeholders
    // are badge, key1, key2, date, week, time, while TotalHrs and TotalMin start at 0 and
    // Recalculate at 1.
    QString columns = QStringLiteral("EmpID");
    QString values = QStringLiteral("?");
    for (const QString &column : t.KeyColumns) {
        columns += QStringLiteral(", ") + quoted(column);
        values += QStringLiteral(", ?");
    }
    columns += QStringLiteral(", ") + sd + (t.Week ? QStringLiteral(", Week") : QString()) + QStringLiteral(", ") + st +
               QStringLiteral(", TotalHrs, TotalMin") + (t.Recalculate ? QStringLiteral(", Recalculate") : QString());
    values += (t.Week ? QStringLiteral(", ?, ?, ?") : QStringLiteral(", ?, ?")) + QStringLiteral(", 0, 0") +
              (t.Recalculate ? QStringLiteral(", 1") : QString());
    m_insert = prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(name, columns, values));
    // m_mark and m_employee are prepared only under their flags, and post() uses them only under
    // the same flags.
    if (t.Recalculate)
        m_mark = prepare(
            QStringLiteral("UPDATE %1 SET Recalculate = 1 WHERE EmpID = ? AND %2 BETWEEN ? AND ? AND Week = ?")
                .arg(name, sd));
    if (t.EmployeeGuard)
        m_employee = prepare(QStringLiteral("SELECT 1 FROM Employee WHERE ID = ? LIMIT 1"));
}

// m_duplicate holds the key test twice (once per EXISTS), so post() calls this twice on it,
// carrying the index forward.
int Pairing::bindKeys(Statement &statement, int at) const
{
    statement.bind(at++, m_badge);
    for (const QByteArray &key : m_keys)
        statement.bind(at++, key);
    return at;
}

PairingOutcome Pairing::post(const QString &empId, const QStringList &keys, const QDate &date, const QTime &time)
{
    const PairingTable &t = m_table;
    // Both are reset first, so an early return (duplicate, unknown employee, same minute) reports
    // that nothing was written.
    m_changed = 0;
    m_attempted = PairingOutcome::Unchanged;
    if (keys.size() != t.KeyColumns.size())
        throw Platform::Error(Platform::ErrorNo::InvalidProcedureCall,
                              QStringLiteral("A punch for %1 carries %2 key values.").arg(t.Table).arg(keys.size()));
    // Kept as UTF-8 members so bindKeys and the employee check bind the same bytes.
    m_badge = empId.toUtf8();
    m_keys.clear();
    for (const QString &key : keys)
        m_keys.append(key.toUtf8());
    const StoredText day = DbDateText(date), at = DbTimeText(time);

    // Indices: keys, then date and time for the start match, then keys again from i + 2, then date
    // and time for the end match.
    int i = bindKeys(m_duplicate, 0);
    m_duplicate.bind(i, day).bind(i + 1, at);
    i = bindKeys(m_duplicate, i + 2);
    m_duplicate.bind(i, day).bind(i + 1, at);
    const bool duplicate = m_duplicate.next() && m_duplicate.integer(0) != 0;
    m_duplicate.reset();
    if (duplicate)
        return PairingOutcome::Duplicate;

    const QDate weekEnd = GetWeekEnd(date, time);
    // On the week's end date the time is passed to GetWeekNumber as well; on other dates only the
    // date is passed.
    const qint64 week = date == weekEnd ? GetWeekNumber(date, time) : GetWeekNumber(date);

    // A punch before the day start belongs to the work day that began the date before.
    const QDate first = BeforeDayStart(time) ? date.addDays(-1) : date;
    // For example, with a 06:00 day start, a 03:00 punch on day D searches day D-1: pairs started
    // on D-1 at or after 06:00, or on D before 06:00.
    const StoredText from = DbDateText(first), to = DbDateText(first.addDays(1));
    const StoredText dayStart = DbTimeText(company().DayStartTime);
    i = bindKeys(m_openPair, 0);
    m_openPair.bind(i, from)
        .bind(i + 1, to)
        .bind(i + 2, from)
        .bind(i + 3, dayStart)
        .bind(i + 4, to)
        .bind(i + 5, dayStart);
    // The week takes the placeholder after the six date/time values only when the SQL holds " AND
    // Week = ?".
    if (t.Week)
        m_openPair.bind(i + 6, week);
    // No open pair means a new pair opens. When EmployeeGuard is set, that happens only for a
    // badge that Employee.ID holds.
    if (!m_openPair.next()) {
        m_openPair.reset();
        if (t.EmployeeGuard) {
            const bool known = m_employee.bind(0, m_badge).next();
            m_employee.reset();
            if (!known)
                return PairingOutcome::UnknownEmployee;
        }
        i = bindKeys(m_insert, 0);
        m_insert.bind(i++, day);
        if (t.Week)
            m_insert.bind(i++, week);
        m_insert.bind(i, at);
        // Set before execute, so attempted() still reports the write when the database throws.
        m_attempted = PairingOutcome::Opened;
        m_changed = m_insert.execute();
        return PairingOutcome::Opened;
    }
    qint64 row = 0;
    QDate inDate;
    QTime inTime;
    {
        // The pair's row is let go also when its start is in a form that cannot be read.
        const auto done = qScopeGuard([this] { m_openPair.reset(); });
        row = m_openPair.integer(0);
        inDate = ReadDbDate(m_openPair, 1, t.StartDate);
        inTime = ReadDbTime(m_openPair, 2, t.StartTime);
    }

    // The punch is compared with the pair's start. A later punch closes the pair, an earlier one
    // becomes its start, and the same minute on the same date writes nothing.
    const long days = inDate.daysTo(date);
    const int minutes = MinutesOfDay(time) - MinutesOfDay(inTime);
    QDate markFrom;
    PairingOutcome outcome;
    if (days > 0 || (days == 0 && minutes > 0)) {
        const long worked = ElapsedMinutes(inDate, inTime, date, time);
        m_attempted = PairingOutcome::Closed;
        m_close.bind(0, day)
            .bind(1, at)
            .bind(2, qint64(MinutesToHours(worked)))
            .bind(3, qint64(MinutesRemainder(worked)));
        m_changed = m_close.bind(4, row).execute();
        markFrom = inDate;
        outcome = PairingOutcome::Closed;
    } else if (days < 0 || minutes < 0) {
        // The punch becomes the start; the old start becomes the end.
        const long worked = RoundMinutes(std::labs(days) * kMinutesPerDay + MinutesOfDay(inTime) - MinutesOfDay(time));
        m_attempted = PairingOutcome::PutInFront;
        m_putInFront.bind(0, DbDateText(inDate)).bind(1, day).bind(2, DbTimeText(inTime)).bind(3, at);
        m_putInFront.bind(4, qint64(MinutesToHours(worked))).bind(5, qint64(MinutesRemainder(worked)));
        m_changed = m_putInFront.bind(6, row).execute();
        // The marking starts at the pair's new start date: the punch's date here, the old start
        // date for a close.
        markFrom = date;
        outcome = PairingOutcome::PutInFront;
    } else {
        return PairingOutcome::Unchanged;
    }
    // The marking's row count is not kept in m_changed.
    if (t.Recalculate)
        m_mark.bind(0, m_badge).bind(1, DbDateText(markFrom)).bind(2, DbDateText(weekEnd)).bind(3, week).execute();
    return outcome;
}

Platform::Error CardError(const QString &card, const Platform::Error &e)
{
    // The error number is kept, so RefusalOf sorts a CardError the same way as the error it wraps.
    return Platform::Error(e.number(), QStringLiteral("Card %1: %2").arg(card, e.description()));
}

void PostPunch(Pairing &pairing, const PostingRow &row)
{
    pairing.post(row.Badge, row.Keys, row.Date, row.Time);
    // Duplicate, UnknownEmployee and same-minute punches leave attempted() Unchanged and pass
    // without error; a write that changed zero rows, or more than one, is turned into
    // DuplicateKey.
    if (pairing.attempted() != PairingOutcome::Unchanged && pairing.rowsChanged() != 1)
        throw Platform::Error(Platform::ErrorNo::DuplicateKey,
                              pairing.table().Table + QStringLiteral(" took no row for the punch."));
}

Unposted UnpostedLines(const PostingRows &file, const std::vector<PostingRow> &rows, const PostedRun &run)
{
    Unposted unposted{file.Unreadable, {}};
    // Refused and Held entries index `rows`; a row with a negative Line has no file line and is
    // left out.
    for (const auto &[from, to] : {std::pair(&run.Refused, &unposted.Refused), std::pair(&run.Held, &unposted.Held)}) {
        for (const RefusedRow &r : *from) {
            if (const PostingRow &row = rows[r.Row]; row.Line >= 0)
                to->push_back({row.Line, row.Badge, r.Cause});
        }
    }
    return unposted;
}

Refusal RefusalOf(const Platform::Error &e, Refusal refusedBy)
{
    switch (e.number()) {
    case Platform::ErrorNo::DuplicateKey: return refusedBy;
    case Platform::ErrorNo::TypeMismatch: return Refusal::Hold;
    default: return Refusal::Fail;
    }
}

PostedRun PostRows(const Platform::Database &db, Pairing &pairing, const std::vector<PostingRow> &rows,
                   Refusal refusedBy, const std::function<void()> &beforeEach)
{
    // One transaction for the whole run; PostEach gives each card its own transaction inside it.
    Platform::Database::Transaction run(db);
    PostedRun posted;
    try {
        posted = PostEach(
            run, db, rows.size(), [&rows](std::size_t i) { return rows[i].Badge; },
            [&](std::size_t i) { PostPunch(pairing, rows[i]); },
            [refusedBy](const Platform::Error &e) { return RefusalOf(e, refusedBy); }, AfterLoss::Commit, beforeEach);
    } catch (const Platform::Error &) {
        // A lost transaction has nothing left to commit.
        if (!run.lost())
            run.commit();  // the cards before the failed one stay posted
        throw;
    }
    run.commit();
    return posted;
}

PostedRun PostEach(Platform::Database::Transaction &run, const Platform::Database &db, std::size_t count,
                   const std::function<QString(std::size_t)> &card, const std::function<void(std::size_t)> &write,
                   const std::function<Refusal(const Platform::Error &)> &refusal, AfterLoss afterLoss,
                   const std::function<void()> &beforeEach)
{
    PostedRun posted;
    // Rows once marked are skipped each time their card is written again, including after a
    // restart.
    std::vector<bool> passed(count, false);  // passed over or held: never written again
    // Keeps beforeEach to one call per row when a card is written again.
    std::size_t seen = 0;                    // the rows beforeEach has been run for
    // A card runs from b to the first row whose badge differs without case, so a badge's rows must
    // already adjoin (SortPostingRows). For example, badges A, a, B give the cards [0,2) and
    // [2,3).
    const auto cardEnd = [&](std::size_t b) {
        const QString first = card(b);
        std::size_t e = b + 1;
        while (e < count && card(e).compare(first, Qt::CaseInsensitive) == 0)
            ++e;
        return e;
    };
    // A card's work stands or goes as one, so that a card held back or refused whole is left as
    // its rows found it, and a card with a refused punch goes again without it: no savepoint per punch.
    const auto postCard = [&](std::size_t b, std::size_t e) -> std::optional<RefusedRow> {
        // commit is reached only when every unpassed row of the card was written; a refused write
        // returns before it.
        Platform::Database::Transaction cardWork(db);
        for (std::size_t i = b; i < e; ++i) {
            if (beforeEach && i >= seen) {
                beforeEach();
                seen = i + 1;
            }
            if (passed[i])
                continue;
            try {
                write(i);
            } catch (const Platform::Error &err) {
                return RefusedRow{i, err};
            }
        }
        cardWork.commit();
        return std::nullopt;
    };
    std::size_t standing = 0;  // the rows before it no loss undoes any more
    // b advances only when a card is done (posted, refused whole or held); after a Punch refusal
    // the same card runs again without that row.
    for (std::size_t b = 0; b < count;) {
        const std::size_t e = cardEnd(b);
        const std::optional<RefusedRow> failed = postCard(b, e);
        if (!failed) {
            b = e;
            continue;
        }
        const Refusal kind = refusal(failed->Cause);
        // After the outer transaction is lost, an outermost run restarts and writes again the
        // cards from `standing` up to this one. A failure in that second pass ends the run.
        if (run.lost()) {
            if (run.nested())
                throw CardError(card(failed->Row), failed->Cause);  // the caller's whole run is undone with it
            run.restart();
            for (std::size_t j = standing; j < b;) {
                const std::size_t je = cardEnd(j);
                if (const std::optional<RefusedRow> again = postCard(j, je))
                    throw CardError(card(again->Row), again->Cause);
                j = je;
            }
            // Under AfterLoss::Commit the rewritten cards are committed here, so a later loss
            // writes again only from b on.
            if (afterLoss == AfterLoss::Commit && kind != Refusal::Fail) {
                run.checkpoint();
                standing = b;
            }
        }
        switch (kind) {
        case Refusal::Fail: throw CardError(card(failed->Row), failed->Cause);
        case Refusal::Punch:  // the card goes again without it
            passed[failed->Row] = true;
            posted.Refused.push_back(*failed);
            break;
        case Refusal::Card:
            // Rows already refused alone stay in Refused once; the card's other rows are added
            // with this cause.
            for (std::size_t j = b; j < e; ++j) {
                if (!passed[j])
                    posted.Refused.push_back({j, failed->Cause});
                passed[j] = true;
            }
            b = e;
            break;
        case Refusal::Hold:
            // The card's punches wait together, those refused alone too: they are posted in order once it is mended.
            while (!posted.Refused.empty() && posted.Refused.back().Row >= b)
                posted.Refused.pop_back();
            for (std::size_t j = b; j < e; ++j) {
                posted.Held.push_back({j, failed->Cause});
                passed[j] = true;
            }
            b = e;
            break;
        }
    }
    // Entries from a Card refusal can come after lower rows. For example, row 5 refused alone and
    // then row 7 refusing the card adds 3, 4, 6 and 7 after 5.
    std::sort(posted.Refused.begin(), posted.Refused.end(),
              [](const RefusedRow &a, const RefusedRow &b) { return a.Row < b.Row; });
    return posted;
}

}  // namespace KovraDS
