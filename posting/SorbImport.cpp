// Access-control batch posting: the punches of Data/F01.txt merged into the
// product's Time Attendance, re-pairing the stored pairs a late punch falls into.
#include "posting/SorbImport.h"

#include "app/ClockOperation.h"
#include "app/frmProgressBar.h"
#include "platform/error.h"
#include "platform/ui.h"
#include "posting/KovraDS.h"
#include "posting/Pairing.h"
#include "posting/Sorb01.h"
#include "posting/StoredForms.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace Sorb01 {

namespace {

// The window shows only for files longer than this; short ones post too
// quickly to watch.
constexpr qint32 kRowsShownAbove = 10;

// The percentage last written, so the window is repainted only when it changes.
int lastPercent = -1;

void startPass(frmProgressBar *form, const QString &process, const QString &push)
{
    form->lblProcess->setText(process);
    form->lblPush->setText(push);
    lastPercent = -1;
}

} // namespace

int ProgressPercent(qint32 total, qint32 count)
{
    if (total <= 0)
        return 0;
    // The rounding mode in force is to nearest, halves to even.
    return int(std::nearbyint(double(count) * 100.0 / double(total)));
}

void UpdateProgressBar(qint32 total, const qint32 &count)
{
    const int percent = ProgressPercent(total, count);
    frmProgressBar *form = frmProgressBar::instance();
    form->SetPercent(percent);
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    // The run holds the window thread; let the window paint, but take no
    // input in the middle of it. What else comes through (a close from the
    // window system, a timer) begins inside this yield and so meets the
    // posting's guard: a close waits for the run, a second posting is refused.
    if (form->isVisible()) {
        ClockOperation::Yield yield;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

LaterPairs::LaterPairs(const Platform::Database &db)
    // Three indexed look-ups instead of the employee's whole history: the
    // pairs that end after the punch (a Null end is never later), and the
    // stored copies of the punch, as an IN or an OUT, where the walk stops.
    : m_find(db.prepare(
          QStringLiteral("SELECT rowid, EmpID, TDate, ClockIn, DateOut, ClockOut, "
                         "(TDate = ? AND ClockIn = ?) OR (DateOut = ? AND ClockOut = ?) FROM [Time Attendance] "
                         "WHERE EmpID = ? AND (DateOut, ClockOut) > (?, ?) "
                         "UNION SELECT rowid, EmpID, TDate, ClockIn, DateOut, ClockOut, 1 FROM [Time Attendance] "
                         "WHERE EmpID = ? AND TDate = ? AND ClockIn = ? "
                         "UNION SELECT rowid, EmpID, TDate, ClockIn, DateOut, ClockOut, 1 FROM [Time Attendance] "
                         "WHERE EmpID = ? AND DateOut = ? AND ClockOut = ?"))),
      m_delete(db.prepare(QStringLiteral("DELETE FROM [Time Attendance] WHERE rowid = ?")))
{
}

int LaterPairs::take(const KovraDS::PostingRow &punch, std::vector<KovraDS::PostingRow> &staged, QSet<qint64> &taken)
{
    using KovraDS::ReadDbDate;
    using KovraDS::ReadDbTime;
    struct Row {
        QDate in;
        QTime clockIn;
        qint64 rowid;
        bool copy;
        QString empId;
        QDate out;
        QTime clockOut;
    };
    std::vector<Row> rows;
    const QString day = KovraDS::DbDate(punch.Date), at = KovraDS::DbTime(punch.Time);
    {
        QSqlQuery &q = m_find.run({day, at, day, at, punch.Badge, day, at, punch.Badge, day, at, punch.Badge, day, at});
        const auto done = qScopeGuard([&q] { q.finish(); });  // also after a date that cannot be read
        while (q.next()) {
            // Taken for an earlier punch of the card: gone from its history.
            if (taken.contains(q.value(0).toLongLong()))
                continue;
            rows.push_back({ReadDbDate(q.value(2), QStringLiteral("TDate")),
                            ReadDbTime(q.value(3), QStringLiteral("ClockIn")), q.value(0).toLongLong(),
                            q.value(6).toInt() != 0, q.value(1).toString(),
                            ReadDbDate(q.value(4), QStringLiteral("DateOut")),
                            ReadDbTime(q.value(5), QStringLiteral("ClockOut"))});
        }
    }
    // The rows in the order the employee's history is walked: TDate, ClockIn,
    // then the order they were stored; a Null (null QDate, QTime) first.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return std::tie(a.in, a.clockIn, a.rowid) < std::tie(b.in, b.clockIn, b.rowid);
    });

    int count = 0;
    for (const Row &r : rows) {
        if (r.copy)
            break;
        // A side without a date or time cannot be posted again: it is left out.
        for (const auto &[date, time] : {std::pair(r.in, r.clockIn), std::pair(r.out, r.clockOut)}) {
            if (date.isValid() && time.isValid())
                staged.push_back({r.empId, {}, date, time});
        }
        taken.insert(r.rowid);
        ++count;
    }
    return count;
}

void LaterPairs::remove(const QSet<qint64> &taken)
{
    for (const qint64 rowid : taken) {
        // A pair the product keeps would be posted twice.
        if (m_delete.execute({rowid}) != 1)
            throw Platform::Error(Platform::ErrorNo::DuplicateKey,
                                  QStringLiteral("Time Attendance kept a pair that was to be paired again."));
    }
}

LateWork TakeLatePairs(const Platform::Database &db, const KovraDS::PostingRows &file,
                       const std::function<void()> &beforeEach)
{
    using namespace KovraDS;
    LaterPairs later(db);
    LateWork work;
    work.Unposted.Refused = file.Unreadable;
    QHash<QString, Platform::Error> held;
    for (const PostingRow &punch : file.Rows) {
        if (beforeEach)
            beforeEach();
        const QString card = punch.Badge.toCaseFolded();
        if (held.contains(card))
            continue;
        try {
            later.take(punch, work.Staged, work.Taken[card]);
        } catch (const Platform::Error &e) {
            if (RefusalOf(e, Refusal::Card) != Refusal::Hold)
                throw CardError(punch.Badge, e);
            held.insert(card, e);
        }
    }
    // A held card takes nothing apart: its stored pairs stay, its punches wait in the file.
    std::erase_if(work.Staged, [&held](const PostingRow &row) { return held.contains(row.Badge.toCaseFolded()); });
    for (const PostingRow &punch : file.Rows) {
        if (const auto h = held.constFind(punch.Badge.toCaseFolded()); h != held.cend())
            work.Unposted.Held.push_back({punch.Line, punch.Badge, *h});
        else
            work.Staged.push_back(punch);
    }
    for (const QString &card : held.keys())
        work.Taken.remove(card);
    SortPostingRows(work.Staged);
    return work;
}

KovraDS::Unposted PairLatePunches(Platform::Database::Transaction &run, const Platform::Database &db, LateWork &work,
                                  const std::function<void()> &beforeEach)
{
    using namespace KovraDS;
    LaterPairs later(db);
    PairingTable table;
    table.Table = QStringLiteral("Time Attendance");
    table.Recalculate = false;
    Pairing pairing(db, table);
    const std::vector<PostingRow> &staged = work.Staged;
    const auto sameCard = [&staged](std::size_t a, std::size_t b) {
        return staged[a].Badge.compare(staged[b].Badge, Qt::CaseInsensitive) == 0;
    };
    // Each attempt at a card is a savepoint of its own, begun again after any failed write: its
    // taken pairs come out before its first write, whichever punches are passed over by then.
    std::optional<std::size_t> lastWrite;
    bool lastFailed = false;
    // A punch of the file that the product refuses is passed over alone, as attendance does. The
    // stored pairs the card took apart are in its staged punches only: refusing one of them, or
    // keeping a pair that was to come out, passes the whole card over rather than lose them.
    bool wholeCard = false;
    const PostedRun posted = PostEach(
        run, db, staged.size(), [&staged](std::size_t i) { return staged[i].Badge; },
        [&](std::size_t i) {
            const bool opensCard = !lastWrite || lastFailed || !sameCard(i, *lastWrite);
            lastWrite = i;
            lastFailed = true;
            wholeCard = true;
            if (opensCard)
                later.remove(work.Taken.value(staged[i].Badge.toCaseFolded()));
            wholeCard = staged[i].Line < 0;
            PostPunch(pairing, staged[i]);
            lastFailed = false;
        },
        [&wholeCard](const Platform::Error &e) { return RefusalOf(e, wholeCard ? Refusal::Card : Refusal::Punch); },
        AfterLoss::Commit, beforeEach);
    Unposted unposted = UnpostedLines(PostingRows{}, staged, posted);
    for (auto [from, to] :
         {std::pair(&unposted.Refused, &work.Unposted.Refused), std::pair(&unposted.Held, &work.Unposted.Held)})
        to->insert(to->end(), from->begin(), from->end());
    return work.Unposted;
}

bool ImportSorbClockData()
{
    KovraDS::State &s = KovraDS::state();
    const Platform::Database &db = s.TargetDb;
    frmProgressBar *form = frmProgressBar::instance();
    std::optional<Platform::Error> failure;
    KovraDS::Unposted unposted;
    {
        Platform::Ui::BusyCursor busy;
        try {
            // One transaction on the live table: another writer waits for the run instead of being
            // overwritten, and a failure leaves the table as it was (but for what a refusal by
            // RAISE(ROLLBACK) had the run commit).
            Platform::Database::Transaction run(db);
            const KovraDS::PostingRows file = KovraDS::ReadPostingFile(s.F01Path);

            const qint32 total = qint32(file.Rows.size());
            if (total > kRowsShownAbove)
                form->show();
            startPass(form, QStringLiteral("Imported: "), QStringLiteral("Importing file"));
            qint32 count = 0;
            LateWork work = TakeLatePairs(db, file, [&] { UpdateProgressBar(total, ++count); });

            const qint32 stagedTotal = qint32(work.Staged.size());
            count = 0;
            startPass(form, QStringLiteral("Processed: "), QStringLiteral("Processing data"));
            unposted = PairLatePunches(run, db, work, [&] { UpdateProgressBar(stagedTotal, ++count); });
            form->hide();
            run.commit();
            KovraDS::KeepUnposted(s.F01Path, file, unposted);
        } catch (const Platform::Error &e) {
            failure = e;
        }
    }
    if (failure) {
        form->hide();
        KovraDS::ShowPostingFailure(*failure, QStringLiteral("Clock data was NOT imported successfully!"), s.F01Path);
        return false;
    }
    Platform::Ui::msgBox(QStringLiteral("Clock data was imported successfully!"), Platform::Ui::Style::Information);
    KovraDS::ShowUnposted(unposted, s.F01Path, KovraDS::RefusedFilePath());
    return true;
}

} // namespace Sorb01
