// The pairing engine on a product database file: punches in, rows out.
#include "platform/error.h"
#include "posting/HoursWorked.h"
#include "posting/Pairing.h"
#include "tests/posting/PostingFixture.h"

#include <QLocale>
#include <QRegularExpression>

using namespace KovraDS;

namespace {

// Names the attendance table the pairing writes to. With the guard on, a badge missing from
// Employee may close an open row but never opens one, as the unknown-employee test shows.
PairingTable attendanceTable(bool employeeGuard = false)
{
    PairingTable t;
    t.Table = QStringLiteral("Time Attendance");
    t.EmployeeGuard = employeeGuard;
    return t;
}

} // namespace

// Each test runs on a freshly opened product database from the fixture. Tests that need a day
// start other than midnight set it with setCompany first.
class PairingTest : public PostingTest {
protected:
    void SetUp() override
    {
        PostingTest::SetUp();
        openProduct();
    }

    // Builds a new Pairing for every call, so a second post in one test prepares its statements
    // again. It returns how many punches were refused rather than posted; the tests read the table
    // itself through attendance().
    int post(const QStringList &lines, bool guard = false)
    {
        Pairing pairing(db(), attendanceTable(guard));
        return int(PostRows(db(), pairing, punches(lines), Refusal::Punch).Refused.size());
    }
};

// With the day starting at midnight, 22:00 on the 8th and 06:30 on the 9th fall on two work days,
// so each opens its own row and neither is closed. Expected rows read EmpID, TDate, Week, ClockIn,
// DateOut, ClockOut, hours, minutes and the Recalculate mark, with '-' for Null.
TEST_F(PairingTest, PairsNeverCrossMidnightWhenTheDayStartsAtMidnight)
{
    post({QStringLiteral("7,03/08/04,22:00"), QStringLiteral("7,03/09/04,06:30")});
    EXPECT_EQ(attendance(), (QStringList{QStringLiteral("7 2004-03-08 11 22:00:00 - - 0 0 1"),
                                         QStringLiteral("7 2004-03-09 11 06:30:00 - - 0 0 1")}));
}

// With the day starting at 06:00, 05:00 on the 9th still belongs to the work day of the 8th, so it
// closes the 22:00 row: 22:00 to 05:00 is 7 hours 0 minutes.
TEST_F(PairingTest, APunchBeforeTheDayStartClosesThePairOfTheDayBefore)
{
    setCompany(2, QTime(6, 0), 5);
    post({QStringLiteral("7,03/08/04,22:00"), QStringLiteral("7,03/09/04,05:00")});
    EXPECT_EQ(attendance(), QStringList{QStringLiteral("7 2004-03-08 11 22:00:00 2004-03-09 05:00:00 7 0 1")});
}

// The 05:00 punch is stored first as an open row. The 22:00 punch of the day before, posted in a
// second run, becomes its clock-in and the stored punch moves to the clock-out, giving the same
// row as posting them in order.
TEST_F(PairingTest, AnEarlierPunchPostedLaterIsPutInFront)
{
    setCompany(2, QTime(6, 0), 5);
    post({QStringLiteral("7,03/09/04,05:00")});
    post({QStringLiteral("7,03/08/04,22:00")});
    EXPECT_EQ(attendance(), QStringList{QStringLiteral("7 2004-03-08 11 22:00:00 2004-03-09 05:00:00 7 0 1")});

    // Back on a midnight day start the same holds within one date: 13:00 then 08:00 give 08:00 to
    // 13:00, 5 hours.
    setCompany(2, QTime(0, 0), 5);
    post({QStringLiteral("8,03/10/04,13:00")});
    post({QStringLiteral("8,03/10/04,08:00")});
    EXPECT_EQ(attendance().last(), QStringLiteral("8 2004-03-10 11 08:00:00 2004-03-10 13:00:00 5 0 1"));
}

// The 09:00 row is inserted before the 08:00 one, so it is the clock-in time and not the insertion
// order that picks 08:00. The 12:00 punch gives it 4 hours, and the other open row of that day
// gets its Recalculate mark as well.
TEST_F(PairingTest, OfTwoOpenPairsTheEarlierIsClosed)
{
    db().execute(QStringLiteral(
        "INSERT INTO [Time Attendance] (EmpID, TDate, Week, ClockIn, TotalHrs, TotalMin, Recalculate) "
        "VALUES ('7', '2004-03-09', 11, '09:00:00', 0, 0, 0), ('7', '2004-03-09', 11, '08:00:00', 0, 0, 0)"));
    post({QStringLiteral("7,03/09/04,12:00")});
    EXPECT_EQ(attendance(),
              (QStringList{QStringLiteral("7 2004-03-09 11 08:00:00 2004-03-09 12:00:00 4 0 1"),
                           QStringLiteral("7 2004-03-09 11 09:00:00 - - 0 0 1")}));  // marked with its day
}

// The stored row carries week 3, while the punch's date is numbered 11 in the other tests, so the
// punch opens a second row instead of closing this one.
TEST_F(PairingTest, OnlyTheOpenPairOfThePunchsWeekIsClosed)
{
    // An open pair numbered in another week is not this punch's pair.
    db().execute(
        QStringLiteral("INSERT INTO [Time Attendance] (EmpID, TDate, Week, ClockIn, TotalHrs, TotalMin, Recalculate) "
                       "VALUES ('7', '2004-03-09', 3, '08:00:00', 0, 0, 0)"));
    post({QStringLiteral("7,03/09/04,12:00")});
    EXPECT_EQ(attendance().size(), 2);
}

// Six punches give three rows only if 'a1' pairs with the 'A1' punches: 08:00-12:00 and
// 13:00-17:10, plus 07:55-16:02 for 00123.
TEST_F(PairingTest, RepostingAndSplittingAFileChangeNothing)
{
    const QStringList file = {QStringLiteral("A1,03/08/04,08:00"),    QStringLiteral("a1,03/08/04,12:00"),
                              QStringLiteral("A1,03/08/04,13:00"),    QStringLiteral("A1,03/08/04,17:10"),
                              QStringLiteral("00123,03/09/04,07:55"), QStringLiteral("00123,03/09/04,16:02")};
    post(file);
    const QStringList once = attendance();
    ASSERT_EQ(once.size(), 3);
    EXPECT_TRUE(once.first().startsWith(QStringLiteral("00123 ")));  // the badge as the clock sent it
    // Posting the same file again adds and changes no row, so every punch already stored is
    // recognised.
    post(file);
    EXPECT_EQ(attendance(), once);

    db().execute(QStringLiteral("DELETE FROM [Time Attendance]"));
    // Split after the third punch, the first run leaves 13:00 open and the second closes it with
    // 17:10, ending where the single run did.
    post(file.mid(0, 3));
    post(file.mid(3));
    EXPECT_EQ(attendance(), once);

    // A day-first locale changes nothing stored.
    db().execute(QStringLiteral("DELETE FROM [Time Attendance]"));
    // The default locale is set back right after the post, before any check, so the tests after
    // this one run on the locale they started with.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    post(file);
    QLocale::setDefault(previous);
    EXPECT_EQ(attendance(), once);

    // Every closed row must hold ISO dates and times with zero seconds, whatever the locale was
    // when it was written.
    const QRegularExpression date(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$")), time(QStringLiteral("^\\d\\d:\\d\\d:00$"));
    for (const QString &row : rows(QStringLiteral("SELECT TDate, ClockIn, DateOut, ClockOut FROM [Time Attendance] "
                                                  "WHERE ClockOut IS NOT NULL"))) {
        const QStringList v = row.split(QLatin1Char(' '));
        EXPECT_TRUE(date.match(v[0]).hasMatch() && date.match(v[2]).hasMatch()) << row.toStdString();
        EXPECT_TRUE(time.match(v[1]).hasMatch() && time.match(v[3]).hasMatch()) << row.toStdString();
    }
}

// Employee 7 is listed and opens a row. 8 is not listed and has no open row, so nothing is written
// for it. 9 is not listed either, but its 09:00 punch closes the stored 08:00 row: 1 hour.
TEST_F(PairingTest, AnUnknownEmployeeOpensNoPairButClosesOne)
{
    db().execute(QStringLiteral("INSERT INTO Employee (ID) VALUES ('7')"));
    db().execute(
        QStringLiteral("INSERT INTO [Time Attendance] (EmpID, TDate, Week, ClockIn, TotalHrs, TotalMin, Recalculate) "
                       "VALUES ('9', '2004-03-09', 11, '08:00:00', 0, 0, 0)"));
    post({QStringLiteral("7,03/09/04,08:00"), QStringLiteral("8,03/09/04,08:00"), QStringLiteral("9,03/09/04,09:00")},
         true);
    EXPECT_EQ(attendance(), (QStringList{QStringLiteral("7 2004-03-09 11 08:00:00 - - 0 0 1"),
                                         QStringLiteral("9 2004-03-09 11 08:00:00 2004-03-09 09:00:00 1 0 1")}));
}

// The trigger aborts only the insert for X, so post reports one refusal and the rows of 1 and Y
// are still written.
TEST_F(PairingTest, APunchTheDatabaseRefusesIsPassedOverAndTheRestPosted)
{
    db().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON [Time Attendance] WHEN NEW.EmpID = 'X' "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_EQ(post({QStringLiteral("1,03/09/04,08:00"), QStringLiteral("X,03/09/04,08:00"),
                    QStringLiteral("Y,03/09/04,08:00")}),
              1);
    EXPECT_EQ(attendance().size(), 2);
}

TEST_F(PairingTest, AnotherErrorKeepsThePunchesBeforeIt)
{
    // The abs of the smallest 64-bit integer makes SQLite fail with an integer overflow instead of
    // a RAISE, an error that post throws rather than counting as a refusal.
    db().execute(QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON [Time Attendance] WHEN NEW.EmpID = 'N' "
                                "BEGIN SELECT abs(-9223372036854775807 - 1); END"));
    db().execute(QStringLiteral("INSERT INTO [Time Attendance] (EmpID, TDate, Week, ClockIn) "
                                "VALUES ('M', '2004-03-09', 11, '08:00:00')"));
    EXPECT_THROW(post({QStringLiteral("A,03/09/04,08:00"), QStringLiteral("M,03/09/04,09:00"),
                       QStringLiteral("N,03/09/04,08:00"), QStringLiteral("Z,03/09/04,08:00")}),
                 Platform::Error);
    // A's new row and M's closed row stay written although the run threw on N, and Z after it is
    // never posted.
    EXPECT_EQ(rows(QStringLiteral("SELECT EmpID FROM [Time Attendance] ORDER BY EmpID")),
              (QStringList{QStringLiteral("A"), QStringLiteral("M")}));
}

TEST_F(PairingTest, AMissingColumnFailsBeforeAnythingIsWritten)
{
    // SQLite will not drop a column that an index uses, so the index goes first.
    db().execute(QStringLiteral("DROP INDEX AttendanceMarked"));
    db().execute(QStringLiteral("ALTER TABLE [Time Attendance] DROP COLUMN Recalculate"));
    try {
        // The Pairing constructor itself fails on the missing column, so the error comes before
        // any punch could be posted.
        Pairing pairing(db(), attendanceTable());
        FAIL() << "prepared without the column";
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.number(), Platform::ErrorNo::ItemNotFound);
    }
}

TEST_F(PairingTest, NoRunStatementScansTheAttendanceOrHoursTables)
{
    // The guard is on here, and together with HoursWorked the pairing must report fifteen
    // statements, so a statement added or dropped shows up in this count.
    const QStringList statements = Pairing(db(), attendanceTable(true)).statements() + HoursWorked(db()).statements();
    ASSERT_EQ(statements.size(), 15);
    for (const QString &sql : statements) {
        // One default QVariant per '?' fills every parameter, so the plan is read without real
        // values.
        QSqlQuery plan = db().query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql,
                                    QVariantList(sql.count(QLatin1Char('?'))));
        while (plan.next()) {
            // Column 3 of an EXPLAIN QUERY PLAN row is its detail text, such as a SCAN or a SEARCH
            // USING INDEX step.
            const QString step = plan.value(3).toString();
            // A SCAN of any of the three tables counts as a full scan unless it walks the
            // AttendanceMarked index.
            const bool fullScan = step.contains(QLatin1String("SCAN")) &&
                                  (step.contains(QLatin1String("Time Attendance")) ||
                                   step.contains(QLatin1String("Hours Worked")) ||
                                   step.contains(QLatin1String("Employee"))) &&
                                  !step.contains(QLatin1String("AttendanceMarked"));
            EXPECT_FALSE(fullScan) << sql.toStdString() << "\n  " << step.toStdString();
            // Searched by the employee alone, every punch would read all of his rows.
            EXPECT_FALSE(step.contains(QLatin1String("(EmpID=?)")))
                << sql.toStdString() << "\n  " << step.toStdString();
        }
    }
}
