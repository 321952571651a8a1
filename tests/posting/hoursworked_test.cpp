// Hours worked rebuilt from the marked attendance rows: 40 straight hours a week.
#include "posting/HoursWorked.h"
#include "posting/Pairing.h"
#include "tests/posting/PostingFixture.h"

using namespace KovraDS;

class HoursWorkedTest : public PostingTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs before the product database is opened, so each test starts from the
        // fixture's prepared state with the product tables available.
        PostingTest::SetUp();
        openProduct();
    }

    // A marked pair of week 11 (Monday 8 March 2004 on).
    static void worked(const QString &emp, int day, const QString &in, const QVariant &hours, const QVariant &minutes)
    {
        // Writes one attendance row in week 11 with Recalculate = 1, which marks it for the next
        // run. The day is zero-padded, so 9 gives "2004-03-09". An empty clock-in is stored as
        // Null, and a Null hours or minutes argument stays Null.
        db().execute(QStringLiteral("INSERT INTO [Time Attendance] (EmpID, TDate, Week, ClockIn, TotalHrs, TotalMin, "
                                    "Recalculate) VALUES (?, ?, 11, ?, ?, ?, 1)"),
                     {emp, QStringLiteral("2004-03-%1").arg(day, 2, 10, QLatin1Char('0')),
                      in.isEmpty() ? QVariant() : QVariant(in), hours, minutes});
    }

    // Writes an already posted, unmarked Hours Worked row with DT Hrs 0. A run only rebuilds the
    // days it finds marked, so this row stays as written. Its straight hours still count toward
    // the week's 40 when the later days are split.
    static void earlier(const QString &emp, int day, double straight, double overtime)
    {
        db().execute(QStringLiteral(
                         "INSERT INTO [Hours Worked] (EmpID, TDate, Week, [Straight Hrs], [OT Hrs], [DT Hrs]) "
                         "VALUES (?, ?, 11, ?, ?, 0)"),
                     {emp, QStringLiteral("2004-03-%1").arg(day, 2, 10, QLatin1Char('0')), straight, overtime});
    }
};

TEST_F(HoursWorkedTest, TheDayPastFortyHoursIsSplitIntoStraightAndOvertime)
{
    // Worked numbers for this test. A has 38 hours plus 5, so 2 hours reach 40 and 3 become
    // overtime. B is already at 40 straight hours, so all 3:30 becomes 3.5 overtime. C has 35
    // hours plus 5, which lands exactly on 40 and so has no overtime.
    earlier(QStringLiteral("A"), 8, 38, 0);  // 38 + 5
    worked(QStringLiteral("A"), 9, QStringLiteral("08:00:00"), 5, 0);
    earlier(QStringLiteral("B"), 8, 40, 2);  // 40 or more already
    worked(QStringLiteral("B"), 9, QStringLiteral("08:00:00"), 3, 30);
    earlier(QStringLiteral("C"), 8, 35, 0);  // exactly 40
    worked(QStringLiteral("C"), 9, QStringLiteral("08:00:00"), 5, 0);
    ASSERT_TRUE(RecalcHoursWorked());
    EXPECT_EQ(hoursWorked(), (QStringList{
                                 QStringLiteral("A 2004-03-08 11 38 0"),
                                 QStringLiteral("A 2004-03-09 11 2 3"),
                                 QStringLiteral("B 2004-03-08 11 40 2"),
                                 QStringLiteral("B 2004-03-09 11 0 3.5"),
                                 QStringLiteral("C 2004-03-08 11 35 0"),
                                 QStringLiteral("C 2004-03-09 11 5 0"),
                             }));
    // A successful run clears every mark it consumed.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM [Time Attendance] WHERE Recalculate <> 0")),
              QStringList{QStringLiteral("0")});
}

TEST_F(HoursWorkedTest, FortyHoursMadeOfOddMinutesHaveNoOvertime)
{
    // 7:00 + 7:00 + 7:00 + 9:05 + 9:55: summed as fractions of hours these miss 40 by a rounding error.
    worked(QStringLiteral("A"), 8, QStringLiteral("08:00:00"), 7, 0);
    worked(QStringLiteral("A"), 9, QStringLiteral("08:00:00"), 7, 0);
    worked(QStringLiteral("A"), 10, QStringLiteral("08:00:00"), 7, 0);
    worked(QStringLiteral("A"), 11, QStringLiteral("08:00:00"), 9, 5);
    worked(QStringLiteral("A"), 12, QStringLiteral("08:00:00"), 9, 55);
    // The five earlier days add up to exactly 40:00, so only this sixth day's single hour is
    // overtime. If the sum came to 39.999…, part of this hour would count as straight time and the
    // overtime would not equal 1.
    worked(QStringLiteral("A"), 13, QStringLiteral("08:00:00"), 1, 0);
    ASSERT_TRUE(RecalcHoursWorked());
    // Straight hours are rounded to 6 places in the query only so the printed sum reads 40.
    // Overtime is compared unrounded.
    EXPECT_EQ(rows(QStringLiteral("SELECT ROUND(SUM([Straight Hrs]), 6), SUM([OT Hrs]) FROM [Hours Worked]")),
              QStringList{QStringLiteral("40 1")});
}

TEST_F(HoursWorkedTest, TwoPairsOfADayMakeOneRowAndNullsCountZero)
{
    worked(QStringLiteral("A"), 9, QStringLiteral("08:00:00"), 4, 0);
    // Both pairs fall on the same day and produce one row: 4:00 plus 3:30 gives 7.5 straight
    // hours.
    worked(QStringLiteral("A"), 9, QStringLiteral("13:00:00"), 3, 30);
    // A marked row with a Null clock-in and Null totals still yields a day row, holding 0 and 0.
    worked(QStringLiteral("N"), 9, QString(), QVariant(), QVariant());  // no clock-in, no totals
    ASSERT_TRUE(RecalcHoursWorked());
    EXPECT_EQ(hoursWorked(),
              (QStringList{QStringLiteral("A 2004-03-09 11 7.5 0"), QStringLiteral("N 2004-03-09 11 0 0")}));
}

TEST_F(HoursWorkedTest, AFailureMidRunLeavesHoursWorkedAndTheMarksAsTheyWere)
{
    // A's stale 99 hours would be deleted and replaced by 8 in the same run that fails on Z.
    earlier(QStringLiteral("A"), 9, 99, 0);  // stale: would be deleted and rebuilt
    worked(QStringLiteral("A"), 9, QStringLiteral("08:00:00"), 8, 0);
    worked(QStringLiteral("Z"), 9, QStringLiteral("08:00:00"), 8, 0);
    db().execute(QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON [Hours Worked] WHEN NEW.EmpID = 'Z' "
                                "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END"));
    // The out-parameter receives the error that stopped the run.
    std::optional<Platform::Error> failure;
    EXPECT_FALSE(RecalcHoursWorked(&failure));
    ASSERT_TRUE(failure.has_value());
    // The run is all or nothing. The stale 99 is still there, and both marks survive, so a later
    // run can try again.
    EXPECT_EQ(hoursWorked(), QStringList{QStringLiteral("A 2004-03-09 11 99 0")});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM [Time Attendance] WHERE Recalculate <> 0")),
              QStringList{QStringLiteral("2")});
}

TEST_F(HoursWorkedTest, EachWeekOfABadgeInAnyCaseIsRebuiltOnItsOwnAndADayWithoutAWeekToo)
{
    // Badge "a" and badge "A" count as one employee for the week. A's 5 hours on the 10th land on
    // top of a's 38, giving 2 straight and 3 overtime. a's 4 hours on the 11th then start past 40,
    // so all 4 are overtime. Each row keeps the case it was stored with.
    earlier(QStringLiteral("a"), 8, 38, 0);
    earlier(QStringLiteral("A"), 10, 99, 0);  // stale: its day is marked again
    worked(QStringLiteral("A"), 10, QStringLiteral("08:00:00"), 5, 0);
    worked(QStringLiteral("a"), 11, QStringLiteral("08:00:00"), 4, 0);
    // The row on the 15th is in week 12, so it is totalled on its own and gives 5 straight hours.
    // N's row is stored with "-" for its week and is still rebuilt, keeping that week.
    store(QStringLiteral("Time Attendance"), QStringLiteral("EmpID,TDate,Week,ClockIn,TotalHrs,TotalMin,Recalculate"),
          {QStringLiteral("a,2004-03-15,12,08:00:00,5,0,1"), QStringLiteral("N,2004-03-09,-,08:00:00,3,0,1")});
    ASSERT_TRUE(RecalcHoursWorked());
    EXPECT_EQ(hoursWorked(), (QStringList{
                                 QStringLiteral("a 2004-03-08 11 38 0"),
                                 QStringLiteral("A 2004-03-10 11 2 3"),
                                 QStringLiteral("a 2004-03-11 11 0 4"),
                                 QStringLiteral("a 2004-03-15 12 5 0"),
                                 QStringLiteral("N 2004-03-09 - 3 0"),
                             }));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM [Time Attendance] WHERE Recalculate <> 0")),
              QStringList{QStringLiteral("0")});
}

// Run after run, a day's hours are those of all its pairs, each as the calendar counts it.
TEST_F(HoursWorkedTest, EachRunRebuildsTheDaysItTouchedFromAllTheirPairs)
{
    // Each case posts its runs in order against the same tables and checks Hours Worked after
    // every run. The fault text names the behaviour a failing run breaks.
    const struct {
        const char *fault;
        QTime dayStart;
        QStringList earlier = {};         // Hours Worked before: "badge,date,week,straight,overtime"
        std::vector<QStringList> runs;    // the posting lines of each run
        std::vector<QStringList> hours;   // Hours Worked after each run
    } cases[] = {
        // clang-format off
        {.fault = "a pair opened on a day keeps the day's closed pair", .dayStart = QTime(0, 0),
         .runs = {{"A,03/09/04,08:00", "A,03/09/04,12:00"}, {"A,03/09/04,13:00"}, {"A,03/09/04,17:00"}},
         .hours = {{"A 2004-03-09 11 4 0"}, {"A 2004-03-09 11 4 0"}, {"A 2004-03-09 11 8 0"}}},
        {.fault = "a morning pair and a night pair that ends after midnight", .dayStart = QTime(6, 0),
         .runs = {{"A,03/09/04,08:00", "A,03/09/04,12:00"}, {"A,03/09/04,22:00"}, {"A,03/10/04,05:00"}},
         .hours = {{"A 2004-03-09 11 4 0"}, {"A 2004-03-09 11 4 0"}, {"A 2004-03-09 11 11 0"}}},
        {.fault = "a Monday clock-in before the day start counts in the week before", .dayStart = QTime(6, 0),
         .earlier = {"A,2004-03-02,10,38,0"}, .runs = {{"A,03/08/04,00:30"}, {"A,03/08/04,05:30"}},
         .hours = {{"A 2004-03-02 10 38 0", "A 2004-03-08 10 0 0"}, {"A 2004-03-02 10 38 0", "A 2004-03-08 10 2 3"}}},
        {.fault = "the December day that starts week 1", .dayStart = QTime(6, 0),
         .runs = {{"A,12/30/19,22:00"}, {"A,12/31/19,05:00"}},
         .hours = {{"A 2019-12-30 1 0 0"}, {"A 2019-12-30 1 7 0"}}},
        {.fault = "a late Monday pair before the day start leaves the week after it as it was", .dayStart = QTime(6, 0),
         .runs = {{"A,03/08/04,08:00", "A,03/08/04,18:00", "A,03/09/04,08:00", "A,03/09/04,18:00", "A,03/10/04,08:00",
                   "A,03/10/04,18:00", "A,03/11/04,08:00", "A,03/11/04,18:00", "A,03/12/04,08:00", "A,03/12/04,18:00"},
                  {"A,03/08/04,04:00", "A,03/08/04,05:30"}},
         .hours = {{"A 2004-03-08 11 10 0", "A 2004-03-09 11 10 0", "A 2004-03-10 11 10 0", "A 2004-03-11 11 10 0",
                    "A 2004-03-12 11 0 10"},
                   {"A 2004-03-08 10 1.5 0", "A 2004-03-08 11 10 0", "A 2004-03-09 11 10 0", "A 2004-03-10 11 10 0",
                    "A 2004-03-11 11 10 0", "A 2004-03-12 11 0 10"}}},
        {.fault = "a late pair on the Monday of a posted week takes its straight hours before the later days",
         .dayStart = QTime(0, 0),
         .runs = {{"A,03/08/04,08:00", "A,03/08/04,18:00", "A,03/09/04,08:00", "A,03/09/04,18:00", "A,03/10/04,08:00",
                   "A,03/10/04,18:00", "A,03/11/04,08:00", "A,03/11/04,18:00", "A,03/12/04,08:00", "A,03/12/04,18:00"},
                  {"A,03/08/04,19:00"}, {"A,03/08/04,20:00"}},
         .hours = {{"A 2004-03-08 11 10 0", "A 2004-03-09 11 10 0", "A 2004-03-10 11 10 0", "A 2004-03-11 11 10 0",
                    "A 2004-03-12 11 0 10"},
                   {"A 2004-03-08 11 10 0", "A 2004-03-09 11 10 0", "A 2004-03-10 11 10 0", "A 2004-03-11 11 10 0",
                    "A 2004-03-12 11 0 10"},
                   {"A 2004-03-08 11 11 0", "A 2004-03-09 11 10 0", "A 2004-03-10 11 10 0", "A 2004-03-11 11 9 1",
                    "A 2004-03-12 11 0 10"}}},
        // clang-format on
    };
    // Each Pairing built below posts into Time Attendance.
    PairingTable table;
    table.Table = QStringLiteral("Time Attendance");
    for (const auto &c : cases) {
        // Both tables are emptied so that no case sees the rows left by the case before it.
        db().execute(QStringLiteral("DELETE FROM [Time Attendance]"));
        db().execute(QStringLiteral("DELETE FROM [Hours Worked]"));
        // Only the day start differs between cases. It decides which work day a clock-in shortly
        // after midnight belongs to: with 06:00, a 05:00 punch on the 10th closes the night pair
        // of the 9th, adding 7 hours to the morning's 4 to make 11.
        setCompany(2, c.dayStart, 5);
        store(QStringLiteral("Hours Worked"), QStringLiteral("EmpID, TDate, Week, [Straight Hrs], [OT Hrs]"),
              c.earlier);
        for (std::size_t run = 0; run < c.runs.size(); ++run) {
            // A new Pairing is built for each run, so a run sees earlier runs only through the
            // database.
            Pairing pairing(db(), table);
            PostRows(db(), pairing, punches(c.runs[run]), Refusal::Punch);
            // A successful recalculation reports nothing. In the last case, Monday's extra hour
            // makes 51 hours for the week, and straight time is taken in day order, so Thursday
            // drops from 10 straight to 9 plus 1 overtime.
            EXPECT_TRUE(HoursWorked(db()).recalculate().empty());
            // The message names the case and the run counted from 1.
            EXPECT_EQ(hoursWorked(), c.hours[run]) << c.fault << ", run " << run + 1;
        }
    }
}
