// Access-control batch posting: late punches re-paired into Time Attendance.
#include "app/frmProgressBar.h"
#include "posting/Labor.h"
#include "posting/SorbImport.h"
#include "posting/StoredForms.h"
#include "posting/Sorb01.h"
#include "tests/posting/PostingFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

using namespace KovraDS;

namespace {

// Drives the Sorb batch import of F01.txt against a seeded Time Attendance table and checks the
// pairs, files and message boxes it leaves behind. Each case seeds rows with store, writes punch
// lines with import, queues the box answers in advance, and then compares the table() output, the
// refused-lines file and boxTexts(). Several tests add SQLite triggers that refuse or break
// writes. These check that a refused card is passed over alone, while a failure in the second pass
// leaves the table untouched. The PostingTest tests run the same refusals through the attendance,
// labor and Sorb postings, and the last tests cover the year-end week and a posting started while
// a run yields.
struct SorbCase {
    // Streamed after every failing expectation so the report names the case.
    const char *fault;
    // Day start handed to setCompany; with 06:00, a 02:00 punch on 03-09 still closes the 22:00
    // clock-in of 03-08.
    QTime dayStart;
    QStringList stored = {};  // "badge,TDate,Week,ClockIn,DateOut,ClockOut,hrs,min" ("-" Null)
    // Joined with CRLF and ended by one more CRLF before being written.
    QStringList lines;        // Data/F01.txt
    // Rows as table() prints them: space-separated, with "-" where a column is Null.
    QStringList expected;     // SorbTest::table() afterwards
    // Number of lines expected in the refused file; above zero, it also means a second box naming
    // those lines is expected.
    int passedOver;
};

// Each case is traced through the import. In the first case, 12:00 falls inside 08:00–17:00, so
// the pair becomes 08:00–12:00 at 4 hours and 17:00 is left as an open row with 0 hours.
const SorbCase kCases[] = {
    // clang-format off
    {.fault = "a late punch inside a stored pair splits it", .dayStart = QTime(0, 0),
     .stored = {"7,2004-03-09,11,08:00:00,2004-03-09,17:00:00,9,0"}, .lines = {"7,03/09/04,12:00"},
     .expected = {"7 2004-03-09 11 08:00:00 2004-03-09 12:00:00 4 0", "7 2004-03-09 11 17:00:00 - - 0 0"},
     .passedOver = 0},
    {.fault = "later days are re-paired, other employees untouched",
     .dayStart = QTime(0, 0),
     .stored = {"7,2004-03-10,11,08:00:00,2004-03-10,12:00:00,4,0", "8,2004-03-09,11,13:00:00,2004-03-09,14:00:00,1,0"},
     .lines = {"7,03/09/04,16:00"},
     .expected = {"7 2004-03-09 11 16:00:00 - - 0 0", "7 2004-03-10 11 08:00:00 2004-03-10 12:00:00 4 0",
                  "8 2004-03-09 11 13:00:00 2004-03-09 14:00:00 1 0"},
     .passedOver = 0},
    {.fault = "an open row later than the punch is put behind it", .dayStart = QTime(0, 0),
     .stored = {"7,2004-03-09,11,17:00:00,-,-,0,0"}, .lines = {"7,03/09/04,08:00"},
     .expected = {"7 2004-03-09 11 08:00:00 2004-03-09 17:00:00 9 0"}, .passedOver = 0},
    {.fault = "put in front across midnight, day start 06:00", .dayStart = QTime(6, 0),
     .stored = {"7,2004-03-09,11,02:00:00,-,-,0,0"}, .lines = {"7,03/08/04,22:00"},
     .expected = {"7 2004-03-08 11 22:00:00 2004-03-09 02:00:00 4 0"}, .passedOver = 0},
    {.fault = "bad date, bad time and empty badge are passed over", .dayStart = QTime(0, 0),
     .lines = {"7,13/45/04,08:00", "7,03/09/04,25:00", ",03/09/04,08:00", "7,03/09/04,08:00"},
     .expected = {"7 2004-03-09 11 08:00:00 - - 0 0"}, .passedOver = 3},
    {.fault = "a badge longer than 12 characters posts", .dayStart = QTime(0, 0),
     .lines = {"12345678901234,03/09/04,08:00"}, .expected = {"12345678901234 2004-03-09 11 08:00:00 - - 0 0"},
     .passedOver = 0},
    {.fault = "a file without a valid row still succeeds", .dayStart = QTime(0, 0),
     .stored = {"7,2004-03-09,11,08:00:00,-,-,0,0"}, .lines = {",03/09/04,09:00"},
     .expected = {"7 2004-03-09 11 08:00:00 - - 0 0"}, .passedOver = 1},
    {.fault = "duplicates in the file and against the table post once", .dayStart = QTime(0, 0),
     .stored = {"7,2004-03-09,11,08:00:00,2004-03-09,12:00:00,4,0"},
     .lines = {"7,03/09/04,12:00", "7,03/09/04,12:00", "7,03/09/04,08:00", "8,03/09/04,09:00", "8,03/09/04,09:00"},
     .expected = {"7 2004-03-09 11 08:00:00 2004-03-09 12:00:00 4 0", "8 2004-03-09 11 09:00:00 - - 0 0"},
     .passedOver = 0},
    // clang-format on
};

} // namespace

// Fixture whose tests all post into the Sorb product's Time Attendance table.
class SorbTest : public PostingTest {
protected:
    void SetUp() override
    {
        PostingTest::SetUp();
        // Runs after the base setup, so each test starts on a freshly opened Sorb product.
        openProduct(ProductDb::Product::Sorb);
    }

    void TearDown() override
    {
        // Deletes the progress window a run may have created, so the next test does not find one
        // already existing.
        delete static_cast<QObject *>(frmProgressBar::existing());
        PostingTest::TearDown();
    }

    // extra is spliced in before EmpID with its own trailing ", ", as in "ID, ". The ORDER BY
    // makes the comparison independent of the order in which rows were written.
    static QStringList table(const QString &extra = QString())
    {
        return rows(QStringLiteral("SELECT %1EmpID, TDate, Week, ClockIn, DateOut, ClockOut, TotalHrs, TotalMin "
                                   "FROM [Time Attendance] ORDER BY EmpID, TDate, ClockIn")
                        .arg(extra));
    }

    static void store(const QStringList &stored)
    {
        // Each stored string is one comma-separated row in this column order, with "-" for Null.
        PostingTest::store(QStringLiteral("Time Attendance"),
                           QStringLiteral("EmpID, TDate, Week, ClockIn, DateOut, ClockOut, TotalHrs, TotalMin"),
                           stored);
    }

    bool import(const QStringList &lines)
    {
        // Lines are written as Latin-1 with a CRLF after every line, the last included.
        writeFile(QStringLiteral("Data/F01.txt"), lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        // Removed first so the file afterwards holds only this run's passed-over lines.
        QFile::remove(RefusedFilePath());
        // Clears recorded boxes so boxTexts() reflects this run alone.
        Platform::Ui::clearShown();
        Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);  // the run's closing box
        return Sorb01::ImportSorbClockData();
    }
};

TEST_F(SorbTest, LatePunchesArePairedIntoTheirPlace)
{
    for (const SorbCase &c : kCases) {
        // Each case starts from an empty table, so rows from an earlier case cannot be re-paired.
        db().execute(QStringLiteral("DELETE FROM [Time Attendance]"));
        setCompany(2, c.dayStart, 5);
        store(c.stored);
        answerOk(c.passedOver > 0 ? 1 : 0);  // the box naming the lines passed over
        EXPECT_TRUE(import(c.lines)) << c.fault;
        EXPECT_EQ(table(), c.expected) << c.fault;
        QFile kept(RefusedFilePath());
        // One newline per kept line; a missing file counts as zero lines.
        EXPECT_EQ(kept.open(QIODevice::ReadOnly) ? kept.readAll().count('\n') : 0, c.passedOver) << c.fault;
        // The closing box comes first even when a second box lists passed-over lines.
        EXPECT_EQ(boxTexts().value(0), QStringLiteral("Clock data was imported successfully!")) << c.fault;
        EXPECT_EQ(boxTexts().size(), c.passedOver > 0 ? 2 : 1) << c.fault;
        // A successful run consumes the posting file.
        EXPECT_FALSE(QFile::exists(state().F01Path)) << c.fault;
    }
}

TEST_F(SorbTest, LatePunchesGiveTheSamePairsAsPunchesPostedInTimeOrder)
{
    // Three employees over a week, six distinct punches a day; two of each day arrive late.
    QStringList all, older, late;
    // Fixed seed so the generated week is the same on every run.
    quint32 seed = 17;
    for (int emp = 1; emp <= 3; ++emp) {
        for (int day = 8; day <= 12; ++day) {
            QList<int> minutes;
            while (minutes.size() < 6) {
                // Linear congruential step on wrapping 32-bit arithmetic.
                seed = seed * 1103515245u + 12345u;
                // int(seed >> 16) is 0..65535, so m is 360..1319 minutes, from 06:00 to 21:59.
                const int m = 360 + int(seed >> 16) % 960;
                // Repeats are dropped until six distinct minutes exist, so no day carries a
                // duplicate punch.
                if (!minutes.contains(m))
                    minutes << m;
            }
            for (int i = 0; i < 6; ++i) {
                // For example, employee 1, day 8 and minute 390 give "1,03/08/04,06:30".
                const QString line = QStringLiteral("%1,03/%2/04,%3")
                                         .arg(emp)
                                         .arg(day, 2, 10, QLatin1Char('0'))
                                         .arg(QTime(0, 0).addSecs(minutes[i] * 60).toString(QStringLiteral("HH:mm")));
                // all keeps the generation order, which is not time order.
                all << line;
                (i < 2 ? late : older) << line;  // four older punches a day: the history has only closed pairs
            }
        }
    }
    import(older);
    import(late);
    // Pairs produced by posting the older punches and then the late ones.
    const QStringList afterLate = table();
    db().execute(QStringLiteral("DELETE FROM [Time Attendance]"));
    import(all);
    // Posting every punch in one run must give the same rows as the two-step posting.
    EXPECT_EQ(afterLate, table());
}

TEST_F(SorbTest, WalkStopsAtTheFirstStoredCopyAndUntouchedRowsKeepEveryColumn)
{
    // An extra column the import never writes, used to tell rewritten rows from untouched ones.
    db().execute(QStringLiteral("ALTER TABLE [Time Attendance] ADD COLUMN Note TEXT"));
    store({"7,2004-03-09,11,08:00:00,2004-03-09,12:00:00,4,0", "7,2004-03-09,11,10:00:00,2004-03-09,16:00:00,6,0",
           "7,2004-03-09,11,11:00:00,2004-03-09,18:00:00,7,0"});
    // Every seeded row now carries Note 'kept'; a row that has been deleted and re-inserted shows
    // "-".
    db().execute(QStringLiteral("UPDATE [Time Attendance] SET Note = 'kept'"));
    // 10:00 is the second row's IN: the first row is taken apart, the third (after the copy) is not.
    import({"7,03/09/04,10:00"});
    // The first row comes back under new ID 4 with no Note, but with its pair unchanged. Rows 2
    // and 3 keep their IDs and Notes, and the duplicate 10:00 adds no row.
    EXPECT_EQ(table(QStringLiteral("ID, Note, ")),
              (QStringList{"4 - 7 2004-03-09 11 08:00:00 2004-03-09 12:00:00 4 0",
                           "2 kept 7 2004-03-09 11 10:00:00 2004-03-09 16:00:00 6 0",
                           "3 kept 7 2004-03-09 11 11:00:00 2004-03-09 18:00:00 7 0"}));
}

TEST_F(SorbTest, FailureInTheSecondPassLeavesTheTableAsItWasAndKeepsTheFile)
{
    store({"7,2004-03-09,11,08:00:00,2004-03-09,17:00:00,9,0", "8,2004-03-09,11,08:00:00,-,-,0,0"});
    // abs of the smallest 64-bit integer makes SQLite raise an integer-overflow error, so every
    // insert for card 7 fails without using RAISE.
    db().execute(QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON [Time Attendance] WHEN NEW.EmpID = '7' "
                                "BEGIN SELECT abs(-9223372036854775807 - 1); END"));
    // Snapshots of the rows with their IDs and of every schema object, for comparison after the
    // failed run.
    const QStringList before = table(QStringLiteral("ID, ")),
                      objects = rows(QStringLiteral("SELECT name FROM sqlite_master"));
    // Card 8's punch would close its open row, yet the whole run reports failure.
    EXPECT_FALSE(import({"7,03/09/04,12:00", "8,03/09/04,12:00"}));
    // Same IDs and values: the rewrite of card 7's pair and the close of card 8 are both undone.
    EXPECT_EQ(table(QStringLiteral("ID, ")), before);
    EXPECT_EQ(rows(QStringLiteral("SELECT name FROM sqlite_master")), objects) << "no work table";
    // The posting file is kept after a failure, unlike after success.
    EXPECT_TRUE(QFile::exists(state().F01Path));
    // The failure box names the card whose write failed, after the "Card 7: " prefix.
    EXPECT_TRUE(boxTexts().value(0).startsWith(QStringLiteral("Clock data was NOT imported successfully!\nCard 7: ")));
    // The progress window is hidden even on the failure path.
    EXPECT_FALSE(frmProgressBar::instance()->isVisible());
}

// A locked day refuses the card's punches of that day alone, also when the
// first is refused: the card's other days and the stored pair its punches
// took apart are posted, and only the refused lines wait in POLLREF.txt.
TEST_F(SorbTest, ARefusedPunchIsPassedOverAloneAndTheCardsOtherPunchesPost)
{
    store({"1005,2004-03-16,12,08:00:00,2004-03-16,17:00:00,9,0"});
    // RAISE(ABORT) refuses inserts for card 1005 on 03-08 and 03-11 only.
    db().execute(QStringLiteral("CREATE TRIGGER locked BEFORE INSERT ON [Time Attendance] WHEN NEW.EmpID = '1005' "
                                "AND NEW.TDate IN ('2004-03-08', '2004-03-11') "
                                "BEGIN SELECT RAISE(ABORT, 'pay period locked'); END"));
    QStringList lines, refused;
    // Days 8 to 15 each get an 08:00 and a 16:00 punch; the two locked days go to refused.
    for (int day = 8; day <= 15; ++day) {
        for (const char *at : {"08:00", "16:00"})
            (day == 8 || day == 11 ? refused : lines)
                << QStringLiteral("1005,03/%1/04,%2").arg(day, 2, 10, QLatin1Char('0')).arg(QLatin1String(at));
    }
    // 12:00 splits the stored 08:00–17:00, and 19:00 closes the 17:00 left open by the split.
    lines << QStringLiteral("1005,03/16/04,12:00") << QStringLiteral("1005,03/16/04,19:00");
    answerOk();
    // Refused lines come first, so the card's first punch is one that is refused.
    EXPECT_TRUE(import(refused + lines));
    QFile kept(RefusedFilePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The kept file holds exactly the refused lines, in their file order.
    EXPECT_EQ(QString::fromLatin1(kept.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), refused);
    EXPECT_EQ(rows(QStringLiteral("SELECT TDate, ClockIn, ClockOut FROM [Time Attendance] WHERE TDate >= '2004-03-15' "
                                  "ORDER BY TDate, ClockIn")),
              (QStringList{"2004-03-15 08:00:00 16:00:00", "2004-03-16 08:00:00 12:00:00",
                           "2004-03-16 17:00:00 19:00:00"}));
    // Six unlocked days of 8 hours give 48, plus 4 for 08:00–12:00 and 2 for 17:00–19:00, which is
    // 8 rows and 54 hours.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*), sum(TotalHrs) FROM [Time Attendance]")), QStringList{"8 54"});
}

TEST_F(SorbTest, ProgressShowsForMoreThanTenRowsInBothPasses)
{
    frmProgressBar *form = frmProgressBar::instance();
    QStringList seen;  // what the window showed whenever the run let it paint
    QTimer sample;
    // Samples the three labels only while the window is visible, so the lambda records only frames
    // the run actually let paint.
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (form->isVisible())
            seen << form->lblProcess->text() + u'|' + form->lblPush->text() + u'|' + form->lblPercent->text();
    });
    // A zero-interval timer fires each time the run returns to the event loop.
    sample.start(0);
    for (const int rowsInFile : {10, 11}) {
        QStringList lines;
        for (int i = 0; i < rowsInFile; ++i)
            lines << QStringLiteral("%1,03/09/04,08:00").arg(i);
        seen.clear();
        ASSERT_TRUE(import(lines));
        EXPECT_FALSE(form->isVisible()) << "hidden at the end";
        // Labels hold the last pass's text even when ten rows never showed the window.
        EXPECT_EQ(form->lblProcess->text(), QStringLiteral("Processed: ")) << "labels set even when not shown";
        EXPECT_EQ(form->lblPush->text(), QStringLiteral("Processing data"));
        if (rowsInFile == 10) {
            EXPECT_TRUE(seen.isEmpty());
            continue;
        }
        ASSERT_FALSE(seen.isEmpty());
        // The first sample is row 1 of 11 in the import pass: 9.09% shown as "09 %".
        EXPECT_EQ(seen.first(), QStringLiteral("Imported: |Importing file|09 %"));
        EXPECT_TRUE(seen.contains(QStringLiteral("Imported: |Importing file|100 %")));
        EXPECT_TRUE(seen.contains(QStringLiteral("Processed: |Processing data|09 %")));
        EXPECT_EQ(seen.last(), QStringLiteral("Processed: |Processing data|100 %"));
    }
    // The same window is reused across runs and only hidden between them.
    EXPECT_EQ(frmProgressBar::existing(), form) << "hidden, never closed";
    // 1 of 14 is 7.14%, shown zero-padded as "07 %".
    Sorb01::UpdateProgressBar(14, 1);
    EXPECT_EQ(form->lblPercent->text(), QStringLiteral("07 %"));
    EXPECT_EQ(Sorb01::ProgressPercent(8, 1), 12) << "12.5 to the even 12";
    EXPECT_EQ(Sorb01::ProgressPercent(8, 3), 38) << "37.5 to the even 38";
}

// A write the product refuses (a locked pay period) passes its punch over,
// in the batch its card: nothing stored changes, the box names the card and
// the line is kept in POLLREF.txt.
TEST_F(PostingTest, ARefusedWriteIsPassedOverAndItsLineKept)
{
    const QString attendanceColumns = QStringLiteral(
        "EmpID, TDate, Week, ClockIn, DateOut, ClockOut, TotalHrs, TotalMin");
    const QString locked = QStringLiteral("BEGIN SELECT RAISE(ABORT, 'pay period locked'); END");
    // Wrappers give the three postings one bool() signature for the case table.
    const auto sorb = [] { return Sorb01::ImportSorbClockData(); };
    const auto attendance = [] { return PostTimeAttendance(); };
    const auto labor = [] { return PostLabor(laborMembers()[2]); };
    const struct {
        const char *fault;
        ProductDb::Product product;
        QString table, columns, stored, trigger;
        // Pointer to the State member holding the posting file path of that product.
        QString State::*file;
        QByteArray line;
        // Called once per case after the file and trigger are in place.
        std::function<bool()> post;
        QString cause;
    } cases[] = {
        // clang-format off
        {.fault = "batch insert", .product = ProductDb::Product::Sorb, .table = "Time Attendance",
         .columns = attendanceColumns, .stored = "7,2004-03-09,11,08:00:00,2004-03-09,17:00:00,9,0",
         .trigger = "BEFORE INSERT ON [Time Attendance] " + locked, .file = &State::F01Path, .line = "7,03/09/04,12:00",
         .post = sorb, .cause = "Card 7: pay period locked"},
        {.fault = "batch delete ignored", .product = ProductDb::Product::Sorb, .table = "Time Attendance",
         .columns = attendanceColumns, .stored = "7,2004-03-09,11,08:00:00,2004-03-09,17:00:00,9,0",
         .trigger = "BEFORE DELETE ON [Time Attendance] BEGIN SELECT RAISE(IGNORE); END", .file = &State::F01Path,
         .line = "7,03/09/04,12:00", .post = sorb, .cause = "Card 7: "},
        {.fault = "attendance close", .product = ProductDb::Product::Vesk, .table = "Time Attendance",
         .columns = attendanceColumns, .stored = "7,2004-03-09,11,08:00:00,-,-,0,0",
         .trigger = "BEFORE UPDATE ON [Time Attendance] " + locked, .file = &State::F01Path, .line = "7,03/09/04,12:00",
         .post = attendance, .cause = "Card 7: pay period locked"},
        {.fault = "put in front", .product = ProductDb::Product::Vesk, .table = "Time Attendance",
         .columns = attendanceColumns, .stored = "7,2004-03-09,11,13:00:00,-,-,0,0",
         .trigger = "BEFORE UPDATE ON [Time Attendance] " + locked, .file = &State::F01Path, .line = "7,03/09/04,08:00",
         .post = attendance, .cause = "Card 7: pay period locked"},
        {.fault = "labor close", .product = ProductDb::Product::Brix, .table = "Labor Track3",
         .columns = "EmpID, [Job Code], StartDate, StartTime, EndDate, EndTime, TotalHrs, TotalMin",
         .stored = "7,J1,2004-03-09,08:00:00,-,-,0,0", .trigger = "BEFORE UPDATE ON [Labor Track3] " + locked,
         .file = &State::F3Path, .line = "7,J1,03/09/04,12:00", .post = labor, .cause = "Card 7: pay period locked"},
        // clang-format on
    };
    for (const auto &c : cases) {
        // Each case reopens its product, which drops the previous case's table and trigger.
        openProduct(c.product);
        // Removed so the kept file checked below holds only this case's line.
        QFile::remove(RefusedFilePath());
        store(c.table, c.columns, {c.stored});
        db().execute(QStringLiteral("CREATE TRIGGER locked ") + c.trigger);
        // Every column of every row, taken after the trigger exists but before posting.
        const QStringList before = rows(QStringLiteral("SELECT * FROM [%1]").arg(c.table));
        // The input goes under Data/ with the file name of the product's posting path, ended by
        // CRLF.
        writeFile(QFileInfo(state().*c.file).fileName().prepend(QStringLiteral("Data/")), c.line + "\r\n");
        Platform::Ui::clearShown();
        // Two answers: the run's closing box and the box naming the passed-over line.
        answerOk(2);
        // A refusal passes the punch over; the posting still reports success.
        EXPECT_TRUE(c.post()) << c.fault;
        // The refused write leaves every stored row and column as it was.
        EXPECT_EQ(rows(QStringLiteral("SELECT * FROM [%1]").arg(c.table)), before) << c.fault;
        // The posting file is consumed even though its only line was refused.
        EXPECT_FALSE(QFile::exists(state().*c.file)) << c.fault;
        QFile kept(RefusedFilePath());
        const QByteArray key = c.product == ProductDb::Product::Brix ? "3," : "";  // a labor line's function key
        EXPECT_TRUE(kept.open(QIODevice::ReadOnly) && kept.readAll() == key + c.line + "\r\n") << c.fault;
        ASSERT_EQ(boxTexts().size(), 2) << c.fault;
        // The box's first line names the kept file; the next line gives the card and the cause.
        const QStringList box = boxTexts().back().split(QLatin1Char('\n'));
        EXPECT_EQ(box.value(0),
                  "These clock records were not posted; their lines are kept in " + RefusedFilePath() + ":")
            << c.fault;
        EXPECT_TRUE(box.value(1).startsWith(c.cause)) << c.fault;
    }
    delete static_cast<QObject *>(frmProgressBar::existing());
}

// A punch the product refuses, a line that is no punch and a stored row in
// another form are their card's alone: the others are posted, the box names
// the card, and its lines wait in POLLREF.txt, or, held back, in the posting
// file, which posts them once the row is mended and nothing twice.
TEST_F(PostingTest, ARefusalOrAnUnreadableLineIsItsCardsAlone)
{
    using enum ProductDb::Product;
    // Builds a trigger template that refuses inserts for card 7 with the given RAISE or SELECT
    // expression.
    const auto refusedBy = [](const char *raise) {
        return QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON [%1] WHEN NEW.EmpID = '7' BEGIN SELECT %2; END")
            .arg("%1", raise);
    };
    const struct {
        const char *kind;
        QString trigger = {};  // %1 the target's table
        QByteArray stamp;      // card 7's
        QString cause;
        // True when the line is not kept in the refused file but left in the posting file until
        // the stored row is mended.
        bool held = false;
    } kinds[] = {
        // clang-format off
        {.kind = "ABORT", .trigger = refusedBy("RAISE(ABORT, 'pay period locked')"), .stamp = "03/09/04,12:00",
         .cause = "pay period locked"},
        {.kind = "FAIL", .trigger = refusedBy("RAISE(FAIL, 'pay period locked')"), .stamp = "03/09/04,12:00",
         .cause = "pay period locked"},
        {.kind = "ROLLBACK", .trigger = refusedBy("RAISE(ROLLBACK, 'pay period locked')"), .stamp = "03/09/04,12:00",
         .cause = "pay period locked"},
        {.kind = "IGNORE", .trigger = refusedBy("RAISE(IGNORE)"), .stamp = "03/09/04,12:00",
         .cause = "took no row for the punch."},
        {.kind = "row in another form", .stamp = "03/09/04,12:00", .cause = "The value '8:00' of ", .held = true},
        {.kind = "hour 25", .stamp = "03/09/04,25:00", .cause = "25:00 is no time of day"},
        {.kind = "minute 61", .stamp = "03/09/04,08:61", .cause = "08:61 is no time of day"},
        {.kind = "day 32", .stamp = "03/32/04,08:00", .cause = "03/32/04 is no date"},
        {.kind = "month 13", .stamp = "13/09/04,08:00", .cause = "13/09/04 is no date"},
        // clang-format on
    };
    const QString attendance = "EmpID, TDate, Week, ClockIn, DateOut, ClockOut, TotalHrs, TotalMin";
    const struct {
        ProductDb::Product product;
        QString table, columns, badRow;  // card 7's open row, its start in another form
        QString State::*file;
        QByteArray keys;
        std::function<bool()> post;
    } targets[] = {
        // clang-format off
        {.product = Vesk, .table = "Time Attendance", .columns = attendance + ", Recalculate",
         .badRow = "7,2004-03-09,11,8:00,-,-,0,0,1", .file = &State::F01Path, .keys = "", .post = PostTimeAttendance},
        {.product = Brix, .table = "Labor Track3",
         .columns = "EmpID, [Job Code], StartDate, StartTime, EndDate, EndTime, TotalHrs, TotalMin",
         .badRow = "7,J1,2004-03-09,8:00,-,-,0,0", .file = &State::F3Path, .keys = "J1,",
         .post = [] { return PostLabor(laborMembers()[2]); }},
        {.product = Sorb, .table = "Time Attendance", .columns = attendance, .badRow = "7,2004-03-09,11,8:00,-,-,0,0",
         .file = &State::F01Path, .keys = "", .post = Sorb01::ImportSorbClockData},
        // clang-format on
    };
    // Returns "(none)" for a missing file so absence and an empty file compare differently.
    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    for (const auto &t : targets) {
        for (const auto &k : kinds) {
            SCOPED_TRACE(t.table.toStdString() + ": " + k.kind);
            openProduct(t.product);
            QFile::remove(RefusedFilePath());
            // Only the held kind seeds card 7's open row, whose start is written in another form.
            if (k.held)
                store(t.table, t.columns, {t.badRow});
            // The held and unreadable-stamp kinds add no trigger.
            if (!k.trigger.isEmpty())
                db().execute(k.trigger.arg(t.table));
            // For labor, the job code J1 sits between the card and the stamp.
            const QByteArray line = "7," + t.keys + k.stamp + "\r\n";
            const QString others =
                QStringLiteral("SELECT EmpID FROM [%1] WHERE EmpID <> '7' ORDER BY EmpID").arg(t.table);
            // Cards 5 and 9 surround card 7 so that the posting is seen to carry on past it.
            writeFile("Data/" + QFileInfo(state().*t.file).fileName(),
                      "5," + t.keys + "03/09/04,08:00\r\n" + line + "9," + t.keys + "03/09/04,08:00\r\n");
            Platform::Ui::clearShown();
            answerOk(2);  // the run's closing box, then the one naming the card
            EXPECT_TRUE(t.post());
            // Every box line is searched for one starting "Card 7: " and containing the cause
            // further on.
            const QStringList named = boxTexts().join('\n').split('\n').filter(
                QRegularExpression("^Card 7: .*" + k.cause));
            EXPECT_FALSE(named.isEmpty()) << boxTexts().join('|').toStdString();
            // Cards 5 and 9 are posted whatever happened to card 7.
            EXPECT_EQ(rows(others), (QStringList{"5", "9"}));
            // The attendance posting also writes Hours Worked for the posted cards.
            if (t.product == Vesk) {
                EXPECT_EQ(rows("SELECT EmpID FROM [Hours Worked] ORDER BY EmpID"), (QStringList{"5", "9"}));
            }
            // A refused line is kept with "3," in front for labor; a held line is not written to
            // the refused file.
            EXPECT_EQ(read(RefusedFilePath()), k.held ? QByteArray("(none)") : (t.product == Brix ? "3," : "") + line);
            // A held line is the only content left in the posting file; otherwise the file is
            // gone.
            EXPECT_EQ(read(state().*t.file), k.held ? line : QByteArray("(none)"));
            if (!k.held)
                continue;
            // Section 3 of the column list is ClockIn or StartTime; writing '08:00:00' puts the
            // open row back in the usual form.
            db().execute(QStringLiteral("UPDATE [%1] SET %2 = '08:00:00'").arg(t.table, t.columns.section(", ", 3, 3)));
            answerOk();
            EXPECT_TRUE(t.post());
            // The held 12:00 now closes 08:00 as one 4-hour row for card 7.
            EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM [%1] WHERE EmpID = '7' AND TotalHrs = 4").arg(t.table)),
                      QStringList{"1"});
            // Cards 5 and 9 are not posted a second time by the rerun.
            EXPECT_EQ(rows(others), (QStringList{"5", "9"}));
            EXPECT_FALSE(QFile::exists(state().*t.file));
        }
    }
    delete static_cast<QObject *>(frmProgressBar::existing());
}

// The clock-out before the day start on the first day of week 1 belongs to
// the last week of the year before, where its clock-in is: the night closes
// there and its hours count in that week, in each of the three postings.
TEST_F(PostingTest, TheNightShiftAtTheTurnOfTheYearClosesInItsWeek)
{
    // 1 January 2018 was a Monday, the first day of week 1; 1 January 2020 a Wednesday.
    const struct {
        QDate in;
        int week;
    } nights[] = {{QDate(2017, 12, 31), 53}, {QDate(2019, 12, 29), 52}};
    const QString columns = QStringLiteral("SELECT EmpID, TDate, Week, ClockIn, DateOut, ClockOut, TotalHrs, TotalMin "
                                           "FROM [Time Attendance]");
    for (const auto &n : nights) {
        // The clock-out lands at 05:00 on the next day, before the 06:00 day start.
        const QDate out = n.in.addDays(1);
        // The single row each posting must leave: clock-in and week of the first day, out on the
        // next day, 7 hours.
        const QString closed =
            QStringLiteral("7 %1 %2 22:00:00 %3 05:00:00 7 0").arg(DbDate(n.in)).arg(n.week).arg(DbDate(out));
        // Two lines in MM/dd/yy form: 22:00 on the first day and 05:00 on the next.
        const QByteArray file = "7," + n.in.toString(u"MM/dd/yy").toLatin1() + ",22:00\r\n7," +
                                out.toString(u"MM/dd/yy").toLatin1() + ",05:00\r\n";
        // With 38 hours in the week already, the night's 7 are 2 straight and 5 overtime.
        openProduct(ProductDb::Product::Vesk);
        setCompany(2, QTime(6, 0), 5);
        // 38 hours already booked two days earlier in the same week as the night's clock-in.
        db().execute(QStringLiteral(
                         "INSERT INTO [Hours Worked] (EmpID, TDate, Week, [Straight Hrs], [OT Hrs], [DT Hrs]) "
                         "VALUES ('7', ?, ?, 38, 0, 0)"),
                     {DbDate(n.in.addDays(-2)), n.week});
        writeFile(QStringLiteral("Data/F01.txt"), file);
        answerOk();
        EXPECT_TRUE(PostTimeAttendance());
        EXPECT_EQ(rows(columns), QStringList{closed});
        // The night's hours are counted under its clock-in date and week.
        EXPECT_EQ(hoursWorked().value(1), QStringLiteral("7 %1 %2 2 5").arg(DbDate(n.in)).arg(n.week));

        // The same file is then posted by the Sorb batch into a freshly opened Sorb product.
        openProduct(ProductDb::Product::Sorb);
        writeFile(QStringLiteral("Data/F01.txt"), file);
        answerOk();
        EXPECT_TRUE(Sorb01::ImportSorbClockData());
        EXPECT_EQ(rows(columns), QStringList{closed}) << "batch";

        // Emptied so that the single-punch path builds the row from nothing.
        db().execute(QStringLiteral("DELETE FROM [Time Attendance]"));
        ASSERT_TRUE(Sorb01::StartRealTimeChecks(false));
        setCompany(2, QTime(6, 0), 5);
        // Each punch is posted on its own: first the clock-in, then the clock-out of the next
        // morning.
        EXPECT_TRUE(Sorb01::PostSorbPunch(n.in, QTime(22, 0), QStringLiteral("7")));
        EXPECT_TRUE(Sorb01::PostSorbPunch(out, QTime(5, 0), QStringLiteral("7")));
        EXPECT_EQ(rows(columns), QStringList{closed}) << "single punches";
        Sorb01::EndRealTimeChecks();
    }
}

// The run yields inside its transaction (its window paints): a posting begun
// in there would close the database under it, so it is refused.
TEST_F(SorbTest, APostingBegunWhileTheRunYieldsIsRefused)
{
    AppMain::settings().TargetType = QStringLiteral("Kovra-Sorb 5.0");
    QByteArray log;
    for (int badge = 1; badge <= 11; ++badge)  // more than ten: the window shows
        log += "P0\x1e" + QByteArray::number(badge) +
               "\x1e\x1f"
               "040309080000\x03\r\n";
    writeFile(QStringLiteral("Data/poll.log"), log);
    // Starts true, so only a refused nested posting can make it false.
    bool second = true;
    // Fires only when the first posting returns to the event loop, which is inside its run.
    QTimer::singleShot(0, [&] { second = PostPolledData(file(QStringLiteral("Data/poll.log"))); });
    answerOk(2);  // the refusal, then the run's closing box
    // The outer posting still completes and succeeds.
    EXPECT_TRUE(PostPolledData(file(QStringLiteral("Data/poll.log"))));
    EXPECT_FALSE(second);
    EXPECT_EQ(boxTexts(), (QStringList{"Clock data cannot be imported while a clock operation is running (posting).",
                                       "Clock data was imported successfully!"}));
    // The table is read through a new connection to the product file.
    state().TargetDb = Platform::Database::open(productFile());
    // One row per badge: all eleven punches were posted by the outer run.
    EXPECT_EQ(table().size(), 11);
}
