// The access-control batch posting on a large Time Attendance: 1,000 late
// punches of 100 employees into 10^4, 10^5 and 10^6 stored rows. Prints the
// open (with its check), each pass, and the whole run.
#include "platform/db.h"
#include "platform/ui.h"
#include "posting/KovraDS.h"
#include "posting/SorbImport.h"
#include "posting/Sorb01.h"
#include "posting/StoredForms.h"
#include "tests/support/productdb/ProductDb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// 100 employees with 10 punches each give 1,000 late punches at every table size.
constexpr int kEmployees = 100;
constexpr int kLatePerEmployee = 10;
// The history runs forward from this day. For 10^6 rows that is 5,000 days.
const QDate kFirstDay(1990, 1, 1);

// Two closed pairs a day per employee, day after day, until the table holds rows rows.
void fill(const Platform::Database &db, int rows)
{
    // A single transaction holds every insert up to the commit below.
    Platform::Database::Transaction tx(db);
    auto insert = db.prepare(QStringLiteral("INSERT INTO [Time Attendance] (EmpID, TDate, Week, ClockIn, DateOut, "
                                            "ClockOut, TotalHrs, TotalMin) VALUES (?, ?, 1, ?, ?, ?, 4, 0)"));
    // For example, 100,000 rows give 500 days. Two rows a day for each of the 100 employees then
    // give exactly that count when rows is a multiple of 200.
    const int days = rows / kEmployees / 2;
    for (int e = 0; e < kEmployees; ++e) {
        for (int d = 0; d < days; ++d) {
            const QString day = KovraDS::DbDate(kFirstDay.addDays(d));
            // EmpID is the bare employee number, the same number that latePunches writes first on
            // each line.
            insert.execute({QString::number(e), day, QStringLiteral("08:00:00"), day, QStringLiteral("12:00:00")});
            insert.execute({QString::number(e), day, QStringLiteral("13:00:00"), day, QStringLiteral("17:00:00")});
        }
    }
    tx.commit();
}

// Ten late punches per employee over the last five days of the history.
QByteArray latePunches(int rows)
{
    // This repeats fill's day count, so the result is the last day holding stored pairs.
    const QDate last = kFirstDay.addDays(rows / kEmployees / 2 - 1);
    QByteArray file;
    for (int e = 0; e < kEmployees; ++e) {
        for (int i = 0; i < kLatePerEmployee; ++i) {
            // i / 2 places i = 0 and 1 on the last day, 2 and 3 on the day before, and so on back
            // to 8 and 9, four days earlier.
            const QDate day = last.addDays(-(i / 2));
            // Each line reads "employee,MM/dd/yy,time" and ends in CRLF. 10:20 falls inside the
            // 08:00–12:00 pair and 15:10 inside the 13:00–17:00 pair.
            file += QStringLiteral("%1,%2,%3\r\n")
                        .arg(e)
                        .arg(day.toString(QStringLiteral("MM/dd/yy")),
                             i % 2 ? QStringLiteral("15:10") : QStringLiteral("10:20"))
                        .toLatin1();
        }
    }
    return file;
}

// This returns the time since the last start or restart and then restarts, so consecutive calls
// give lap times.
double ms(QElapsedTimer &t)
{
    const double result = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Platform::Ui::installScript();
    KovraDS::SetWorkDay(2);
    KovraDS::SetDayStartTime(QTime(0, 0));
    KovraDS::company().RoundTotal = 5;

    std::printf("%10s %10s %10s %10s %10s %8s\n", "rows", "open ms", "pass1 ms", "pass2 ms", "run ms", "posted");
    // Each size gets a new temporary folder, product file and punch file.
    for (const int rows : {10000, 100000, 1000000}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sorb.db"));
        ProductDb::create(path, ProductDb::Product::Sorb);
        fill(Platform::Database::open(path), rows);
        KovraDS::State &s = KovraDS::state();
        s.F01Path = dir.filePath(QStringLiteral("F01.txt"));
        const QByteArray punches = latePunches(rows);

        QElapsedTimer t;
        t.start();
        s.TargetDb = Platform::Database::open(path);
        const double open = ms(t);

        // The passes apart, as the run does them, then rolled back.
        double pass1 = 0, pass2 = 0;
        {
            QFile f(s.F01Path);
            f.open(QIODevice::WriteOnly);
            f.write(punches);
            f.close();
            // The timer restarts after the file is written, so pass 1 covers only reading the file
            // and taking the pairs.
            t.restart();
            Platform::Database::Transaction tx(s.TargetDb);
            const KovraDS::PostingRows file = KovraDS::ReadPostingFile(s.F01Path);
            Sorb01::LateWork work = Sorb01::TakeLatePairs(s.TargetDb, file);
            pass1 = ms(t);
            Sorb01::PairLatePunches(tx, s.TargetDb, work);
            pass2 = ms(t);
        }

        t.restart();
        // The full run starts from the same stored rows the passes saw, because the passes'
        // transaction was never committed. The punch file is still at F01Path.
        const bool posted = Sorb01::ImportSorbClockData();
        const double run = ms(t);
        std::printf("%10d %10.1f %10.1f %10.1f %10.1f %8s\n", rows, open, pass1, pass2, run, posted ? "yes" : "FAILED");
        // The database is closed before the loop body ends, which is when the temporary folder
        // holding it is deleted.
        s.TargetDb.close();
    }
    return 0;
}
