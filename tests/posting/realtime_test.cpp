// The checks and single-punch postings of a continuous poll on the access-control product.
#include "posting/Sorb01.h"
#include "tests/posting/PostingFixture.h"

using namespace KovraDS;

// Each test opens the access-control product's database and starts the checks itself, after
// storing any rows that must be there before the start.
class RealTimeTest : public PostingTest {
protected:
    void SetUp() override
    {
        PostingTest::SetUp();
        openProduct(ProductDb::Product::Sorb);
    }

    // Starts the checks; the product's defaults then hold (grace 15, day start 00:00).
    void start(bool members = false) { ASSERT_TRUE(Sorb01::StartRealTimeChecks(members)); }

    // Rows in ID order, with the pair's dates, times and total hours and minutes; unlike the
    // pairing tests there is no Recalculate column.
    static QStringList table()
    {
        return rows(QStringLiteral("SELECT EmpID, TDate, Week, ClockIn, DateOut, ClockOut, TotalHrs, TotalMin "
                                   "FROM [Time Attendance] ORDER BY ID"));
    }
};

// By these cases, CheckSchedule returns 0 for a time inside the day's window, 1 for one outside it
// or with no usable row, and 2 for one inside a break.
TEST_F(RealTimeTest, ScheduleWindowsGraceBreaksAndNightShifts)
{
    struct Case {
        const char *fault;
        int dayStart;          // hour
        QStringList days;      // "TheDay,Start,End,BreakStart,BreakEnd,Break2Start,Break2End", "-" Null
        const char *scheduleNo;
        QStringList punches;   // "yyyy-MM-dd hh:mm=result"; 2004-03-09 is a Tuesday (3)
    };
    // Tuesday 08:00 to 17:00 with breaks 12:00-12:30 and 15:00-15:10. With grace 15 the window
    // runs from 07:45 to 17:15, both ends included.
    const QString day = QStringLiteral("3,08:00,17:00,12:00,12:30,15:00,15:10");
    const Case cases[] = {
        // clang-format off
        {.fault = "grace widens both ends, inclusive", .dayStart = 0, .days = {day}, .scheduleNo = "001",
         .punches = {"2004-03-09 07:45=0", "2004-03-09 07:44=1", "2004-03-09 17:15=0", "2004-03-09 17:16=1"}},
        {.fault = "breaks are inclusive, both of them", .dayStart = 0, .days = {day}, .scheduleNo = "001",
         .punches = {"2004-03-09 12:00=2", "2004-03-09 12:30=2", "2004-03-09 12:31=0", "2004-03-09 15:05=2"}},
        {.fault = "no break without its start; never one without its end", .dayStart = 0,
         .days = {"3,08:00,17:00,-,12:30,12:00,-"}, .scheduleNo = "001", .punches = {"2004-03-09 12:15=0"}},
        {.fault = "midnight start: no row today is not scheduled, a night row admits nothing", .dayStart = 0,
         .days = {"2,22:00,06:00,-,-,-,-", "3,22:00,06:00,-,-,-,-"}, .scheduleNo = "001",
         .punches = {"2004-03-09 23:00=1", "2004-03-09 05:00=1", "2004-03-10 00:05=1"}},
        {.fault = "day start 06:00: the clock-out of yesterday's night row", .dayStart = 6,
         .days = {"2,22:00,06:00,-,-,-,-"}, .scheduleNo = "001",
         .punches = {"2004-03-09 06:15=0", "2004-03-09 06:16=1", "2004-03-09 00:05=0", "2004-03-10 00:05=1"}},
        {.fault = "day start 06:00: Sunday looks at Saturday", .dayStart = 6, .days = {"7,22:00,06:00,-,-,-,-"},
         .scheduleNo = "001", .punches = {"2004-03-07 03:00=0"}},
        {.fault = "day start 06:00: today's night row from its start, yesterday's up to its end",
         .dayStart = 6,
         .days = {"2,22:00,06:00,-,-,-,-", "3,22:00,06:00,-,-,-,-"},
         .scheduleNo = "001",
         .punches = {"2004-03-09 21:45=0", "2004-03-09 23:59=0", "2004-03-09 05:00=0", "2004-03-09 21:44=1",
                     "2004-03-09 06:16=1"}},
        {.fault = "day start 06:00: a day row is a day row; yesterday's day row is none", .dayStart = 6,
         .days = {day, "4,08:00,17:00,-,-,-,-"}, .scheduleNo = "001",
         .punches = {"2004-03-09 07:44=1", "2004-03-09 12:10=2", "2004-03-10 07:00=1", "2004-03-11 03:00=1"}},
        {.fault = "bounds across midnight", .dayStart = 0, .days = {"3,00:05,23:50,-,-,-,-"}, .scheduleNo = "001",
         .punches = {"2004-03-09 00:00=0", "2004-03-09 23:59=0"}},
        {.fault = "Null window times count as no row", .dayStart = 6,
         .days = {"3,-,17:00,-,-,-,-", "3,08:00,,-,-,-,-", "2,22:00,06:00,-,-,-,-"}, .scheduleNo = "001",
         .punches = {"2004-03-09 00:05=0", "2004-03-09 09:00=1"}},
        {.fault = "a schedule number that is not three characters is not scheduled", .dayStart = 0, .days = {day},
         .scheduleNo = "", .punches = {"2004-03-09 09:00=1"}},
        {.fault = "... nor one of two", .dayStart = 0, .days = {day}, .scheduleNo = "01",
         .punches = {"2004-03-09 09:00=1"}},
        // clang-format on
    };
    // Each case rewrites the schedule rows and resets grace and day start, so no case sees the
    // settings of the one before it.
    start();
    for (const Case &c : cases) {
        db().execute(QStringLiteral("DELETE FROM [Schedule Days]"));
        for (QString row : c.days) {
            // Appends seconds to every hh:mm, so 08:00 is stored as 08:00:00; '-' and an empty
            // field have no digits and pass unchanged.
            row.replace(QRegularExpression(QStringLiteral("(\\d\\d:\\d\\d)")), QStringLiteral("\\1:00"));
            // All rows go under schedule 001, and the case's scheduleNo is only what CheckSchedule
            // is asked for, so '' and '01' find nothing.
            store(QStringLiteral("Schedule Days"),
                  QStringLiteral(
                      "ScheduleNo, TheDay, StartTime, EndTime, StartTimeR, EndTimeR, StartTimeR2, EndTimeR2"),
                  {QStringLiteral("001,") + row});
        }
        company().GracePeriod = 15;
        SetDayStartTime(QTime(c.dayStart, 0));
        for (const QString &punch : c.punches) {
            // The first sixteen characters give the punch's date and time, and the last character
            // gives the expected result.
            const QDateTime at = QDateTime::fromString(punch.left(16), QStringLiteral("yyyy-MM-dd HH:mm"));
            EXPECT_EQ(Sorb01::CheckSchedule(QString::fromLatin1(c.scheduleNo), at.date(), at.time()),
                      punch.right(1).toInt())
                << c.fault << ": " << punch.toStdString();
        }
    }
}

// Monday to Wednesday nights run 22:00-06:00 with the day starting at 06:00. Each 05:55 punch is
// inside the night row of the day before and closes that night's 22:00 row, giving 7 hours 55
// minutes twice.
TEST_F(RealTimeTest, EachMorningOfARunOfNightsClocksOut)
{
    start();
    SetDayStartTime(QTime(6, 0));
    for (int day = 2; day <= 4; ++day)  // Monday to Wednesday, 22:00 to 06:00
        store(QStringLiteral("Schedule Days"), QStringLiteral("ScheduleNo, TheDay, StartTime, EndTime"),
              {QStringLiteral("001,%1,22:00:00,06:00:00").arg(day)});
    for (const QString punch : {"2004-03-08 22:00", "2004-03-09 05:55", "2004-03-09 22:00", "2004-03-10 05:55"}) {
        const QDateTime at = QDateTime::fromString(punch, QStringLiteral("yyyy-MM-dd HH:mm"));
        EXPECT_EQ(Sorb01::CheckSchedule(QStringLiteral("001"), at.date(), at.time()), Sorb01::kInSchedule)
            << punch.toStdString();
        EXPECT_TRUE(Sorb01::PostSorbPunch(at.date(), at.time(), QStringLiteral("7")));
    }
    EXPECT_EQ(table(), (QStringList{"7 2004-03-08 11 22:00:00 2004-03-09 05:55:00 7 55",
                                    "7 2004-03-09 11 22:00:00 2004-03-10 05:55:00 7 55"}));
}

// Card 77 is on four rows: the Status 0 row is passed over, and Anna's row, the first active one,
// wins over Bert's. The result joins schedule number and first name, 002Anna. Row 5 has an empty
// card, which the empty badge still does not match.
TEST_F(RealTimeTest, CardsOfActiveHoldersFirstRowWins)
{
    store(QStringLiteral("Employee"), QStringLiteral("ID, FirstName, ScheduleNo, Status, CardID"),
          {"1,Old,001,0,77", "2,Anna,002,1,77", "3,Bert,003,-1,77", "4,-,-,1,88", "5,Empty,001,1,"});
    store(QStringLiteral("Members"), QStringLiteral("ID, FirstName, Status, CardID"), {"9,Mia,1,77"});
    start();
    EXPECT_EQ(Sorb01::ValidateEmployeeCard(QStringLiteral("77")), QStringLiteral("002Anna")) << "inactive row skipped";
    EXPECT_EQ(Sorb01::ValidateEmployeeCard(QStringLiteral("99")), QStringLiteral("Not Valid"));
    EXPECT_EQ(Sorb01::ValidateEmployeeCard(QString()), QStringLiteral("Not Valid")) << "an empty badge matches no card";
    // LookUpCard with false reads the employee rows, and a Null schedule and name come back as
    // empty strings.
    const std::optional<CardHolder> nulls = Sorb01::LookUpCard(QStringLiteral("88"), false);
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->ScheduleNo + u'|' + nulls->FirstName, QStringLiteral("|")) << "a Null name is no schedule number";
    // Started for employees, the member lookup throws; after start(true) the Members table answers
    // for the same card.
    EXPECT_THROW(Sorb01::ValidateMemberCard(QStringLiteral("77")), Platform::Error) << "never the other mode's query";
    start(true);
    EXPECT_EQ(Sorb01::ValidateMemberCard(QStringLiteral("77")), QStringLiteral("Mia"));
}

// Each case empties the table, sets the day start and stores its rows with '-' for Null. It then
// posts one punch for badge 7 and compares the whole table.
TEST_F(RealTimeTest, SinglePunchesPairAsTheBatchDoes)
{
    struct Case {
        const char *fault;
        int dayStart;
        QStringList stored = {};  // "EmpID,TDate,Week,ClockIn,DateOut,ClockOut,hrs,min"
        const char *punch;        // "yyyy-MM-dd hh:mm"
        QStringList expected;     // table()
    };
    // A closed 08:00-12:00 row on Tuesday. A punch at either end of it is already stored and
    // changes nothing, while posting still reports success.
    const QString closed = QStringLiteral("7,2004-03-09,11,08:00:00,2004-03-09,12:00:00,4,0");
    // With day start 06:00, 05:30 on Tuesday is still Monday's work day and closes its 22:00 row
    // with 7 hours 30 minutes, while 07:00 is past the start and opens a row of its own. Of open
    // rows 10:00 and 08:00, 11:00 closes 08:00 with 3 hours.
    const Case cases[] = {
        // clang-format off
        {.fault = "the IN of a stored row is there already", .dayStart = 0, .stored = {closed},
         .punch = "2004-03-09 08:00", .expected = {"7 2004-03-09 11 08:00:00 2004-03-09 12:00:00 4 0"}},
        {.fault = "the OUT of a stored row is there already", .dayStart = 0, .stored = {closed},
         .punch = "2004-03-09 12:00", .expected = {"7 2004-03-09 11 08:00:00 2004-03-09 12:00:00 4 0"}},
        {.fault = "a first punch opens a row", .dayStart = 0, .punch = "2004-03-09 08:00",
         .expected = {"7 2004-03-09 11 08:00:00 - - 0 0"}},
        {.fault = "day start 06:00: Tuesday 05:30 closes Monday 22:00", .dayStart = 6,
         .stored = {"7,2004-03-08,11,22:00:00,-,-,0,0"}, .punch = "2004-03-09 05:30",
         .expected = {"7 2004-03-08 11 22:00:00 2004-03-09 05:30:00 7 30"}},
        {.fault = "day start 06:00: Tuesday 07:00 is another work day", .dayStart = 6,
         .stored = {"7,2004-03-08,11,22:00:00,-,-,0,0"}, .punch = "2004-03-09 07:00",
         .expected = {"7 2004-03-08 11 22:00:00 - - 0 0", "7 2004-03-09 11 07:00:00 - - 0 0"}},
        {.fault = "midnight day start pairs only within the date", .dayStart = 0,
         .stored = {"7,2004-03-08,11,22:00:00,-,-,0,0"}, .punch = "2004-03-09 05:30",
         .expected = {"7 2004-03-08 11 22:00:00 - - 0 0", "7 2004-03-09 11 05:30:00 - - 0 0"}},
        {.fault = "an earlier punch goes in front", .dayStart = 0, .stored = {"7,2004-03-09,11,10:00:00,-,-,0,0"},
         .punch = "2004-03-09 09:00", .expected = {"7 2004-03-09 11 09:00:00 2004-03-09 10:00:00 1 0"}},
        {.fault = "the earliest of two open rows is paired", .dayStart = 0,
         .stored = {"7,2004-03-09,11,10:00:00,-,-,0,0", "7,2004-03-09,11,08:00:00,-,-,0,0"},
         .punch = "2004-03-09 11:00",
         .expected = {"7 2004-03-09 11 10:00:00 - - 0 0", "7 2004-03-09 11 08:00:00 2004-03-09 11:00:00 3 0"}},
        // clang-format on
    };
    start();
    for (const Case &c : cases) {
        db().execute(QStringLiteral("DELETE FROM [Time Attendance]"));
        SetDayStartTime(QTime(c.dayStart, 0));
        store(QStringLiteral("Time Attendance"),
              QStringLiteral("EmpID, TDate, Week, ClockIn, DateOut, ClockOut, TotalHrs, TotalMin"), c.stored);
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(c.punch), QStringLiteral("yyyy-MM-dd HH:mm"));
        EXPECT_TRUE(Sorb01::PostSorbPunch(at.date(), at.time(), QStringLiteral("7"))) << c.fault;
        EXPECT_EQ(table(), c.expected) << c.fault;
    }
    // No case shows a message box, the already-stored punches included.
    EXPECT_TRUE(boxTexts().isEmpty());
}

TEST_F(RealTimeTest, RefusedOrIgnoredPunchIsFalseAndShown)
{
    start();
    // One trigger aborts the insert for card 7 with its own message; the other silently drops the
    // insert for card 8.
    db().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON [Time Attendance] WHEN NEW.EmpID = '7' "
                                "BEGIN SELECT RAISE(ABORT, 'card 7 refused'); END"));
    db().execute(QStringLiteral("CREATE TRIGGER ignore BEFORE INSERT ON [Time Attendance] WHEN NEW.EmpID = '8' "
                                "BEGIN SELECT RAISE(IGNORE); END"));
    const QDate day(2004, 3, 9);
    // One Ok is queued for each of the two boxes the failed punches show.
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    EXPECT_FALSE(Sorb01::PostSorbPunch(day, QTime(8, 0), QStringLiteral("7")));
    EXPECT_FALSE(Sorb01::PostSorbPunch(day, QTime(8, 0), QStringLiteral("8"))) << "an insert that added nothing";
    ASSERT_EQ(boxes().size(), 2u);
    for (const Platform::Ui::Shown &box : boxes()) {
        EXPECT_EQ(box.title, QStringLiteral("Employee was NOT clocked successfully!"));
        EXPECT_EQ(box.style, Platform::Ui::Style::Critical);
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Error Number: 3"))) << box.text.toStdString();
    }
    // The first box carries the trigger's message on its own line after the error number.
    EXPECT_TRUE(boxes().front().text.contains(QStringLiteral("\ncard 7 refused")));
    EXPECT_TRUE(table().isEmpty());
    // A failed punch leaves no transaction open, so the next punch, for card 9, still posts.
    EXPECT_FALSE(db().inTransaction()) << "the punch's transaction is over";
    EXPECT_TRUE(Sorb01::PostSorbPunch(day, QTime(8, 0), QStringLiteral("9"))) << "the poll goes on";
}

TEST_F(RealTimeTest, MemberPunchesAreAddedEveryTimeAndFailSilently)
{
    // Member punches go to Time Attendance1 with no pairing or duplicate check, and every failure
    // is returned as false with no box.
    start(true);
    const QDate day(2004, 3, 9);
    EXPECT_TRUE(Sorb01::PostMemberPunch(day, QTime(8, 0), QStringLiteral("5")));
    EXPECT_TRUE(Sorb01::PostMemberPunch(day, QTime(8, 0), QStringLiteral("5"))) << "no duplicate test";
    db().execute(QStringLiteral("CREATE TRIGGER ignore BEFORE INSERT ON [Time Attendance1] WHEN NEW.EmpID = '6' "
                                "BEGIN SELECT RAISE(IGNORE); END"));
    EXPECT_FALSE(Sorb01::PostMemberPunch(day, QTime(8, 0), QStringLiteral("6"))) << "an insert that added nothing";
    // Dropping the table makes the insert itself fail, which is also only a false.
    db().execute(QStringLiteral("DROP TABLE [Time Attendance1]"));
    EXPECT_FALSE(Sorb01::PostMemberPunch(day, QTime(8, 0), QStringLiteral("5")));
    EXPECT_TRUE(boxTexts().isEmpty());
}

TEST_F(RealTimeTest, MissingColumnOrDatabaseStopsTheStart)
{
    // The employee start reads Schedule Days including EndTimeR2, so dropping the column fails
    // that start with one box and leaves the target database closed. The member start does not
    // read the schedule and succeeds.
    db().execute(QStringLiteral("ALTER TABLE [Schedule Days] DROP COLUMN EndTimeR2"));
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    EXPECT_FALSE(Sorb01::StartRealTimeChecks(false));
    EXPECT_FALSE(state().TargetDb.isOpen());
    EXPECT_TRUE(Sorb01::StartRealTimeChecks(true)) << "members never read the schedule";
    // With the target path on a file that does not exist, even the member start fails. The last
    // box names the missing file, and the first box, from the missing column, carries the error
    // number in its title.
    AppMain::settings().TargetDbPath = file(QStringLiteral("none.db"));
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    EXPECT_FALSE(Sorb01::StartRealTimeChecks(true));
    EXPECT_EQ(boxTexts().last(), QStringLiteral("Database file is not found!"));
    EXPECT_EQ(boxes().front().title, QStringLiteral("Kovra Error#: 3265"));
}

TEST_F(RealTimeTest, PolledRecordsGiveTheirPunch)
{
    // ReadPolledPunch takes a framed record and gives its badge, date and time, or nothing when
    // the record is not a readable punch.
    const auto read = [](const char *record) {
        const std::optional<PolledPunch> p = Sorb01::ReadPolledPunch(QByteArray(record));
        return p ? p->Badge + u' ' + p->Date.toString(Qt::ISODate) + u' ' + p->Time.toString(QStringLiteral("HH:mm"))
                 : QStringLiteral("none");
    };
    // Extra separators before the badge are skipped, and 040309070533 gives 2004-03-09 07:05 with
    // the seconds dropped.
    EXPECT_EQ(read("\\A!\x1dP00\x1e\x1e"
                   "1234\x1e\x1f"
                   "0403090705331\x03"),
              QStringLiteral("1234 2004-03-09 07:05"));
    EXPECT_EQ(read("\\A!\x1dP01\x1e"
                   "1234\x1e\x1f"
                   "040309070533"
                   "1W17\x1e\x03"),
              QStringLiteral("1234 2004-03-09 07:05"))
        << "a function-key punch by its badge, date and time";
    // Only the letter right after the header counts: an S with a later P gives none.
    EXPECT_EQ(read("\\A!\x1dS00P\x1e"
                   "1234\x1e\x1f"
                   "0403090705331\x03"),
              QStringLiteral("none"))
        << "P, but no punch";
    // The date and time are checked as real values: 02/30 and hour 25 both give none.
    EXPECT_EQ(read("\\A!\x1dP00\x1e"
                   "1234\x1e\x1f"
                   "0402300705331\x03"),
              QStringLiteral("none"))
        << "30 February";
    EXPECT_EQ(read("\\A!\x1dP00\x1e"
                   "1234\x1e\x1f"
                   "0403092505331\x03"),
              QStringLiteral("none"))
        << "hour 25";
}
