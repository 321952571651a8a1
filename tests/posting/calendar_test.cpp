// Pay weeks, rounding and the company settings loaders.
#include "platform/error.h"
#include "platform/ui.h"
#include "platform/winreg.h"
#include "posting/Sorb01.h"
#include "tests/posting/PostingFixture.h"

using namespace KovraDS;

using CalendarTest = PostingTest;

TEST_F(CalendarTest, RoundMinutesTiesToEvenAndUnitZeroKeepsMinutes)
{
    const struct {
        int unit;
        long in, out;
    } cases[] = {{5, 7, 5},    {5, 8, 10},   {5, 0, 0},           {5, -7, -5},      {10, 15, 20},
                 {10, 25, 20}, {10, 35, 40}, {0, 123456, 123456}, {1, 32767, 32767}};
    // Rounding goes to the nearest multiple of RoundTotal, with ties going to the even multiple.
    // With unit 10, 15 gives 20 and 25 gives 20. Negatives mirror positives (-7 gives -5), and
    // unit 0 leaves the minutes unchanged.
    for (const auto &c : cases) {
        company().RoundTotal = c.unit;
        EXPECT_EQ(RoundMinutes(c.in), c.out) << c.unit << " " << c.in;
    }
    company().RoundTotal = 5;
    EXPECT_THROW(RoundMinutes(200000), Platform::Error);
    // From 22:00 to 06:12 the next day is 492 minutes. The expected 490 shows the result is
    // rounded with the unit of 5 restored above.
    EXPECT_EQ(ElapsedMinutes(QDate(2004, 3, 9), QTime(22, 0), QDate(2004, 3, 10), QTime(6, 12)), 490);
    // -61 minutes gives -1 hour and -1 minute, so both parts truncate toward zero. 125 leaves 5
    // minutes.
    EXPECT_EQ(MinutesToHours(-61), -1);
    EXPECT_EQ(MinutesRemainder(-61), -1);
    EXPECT_EQ(MinutesRemainder(125), 5);
}

TEST_F(CalendarTest, WeekStartsOnEachWorkDayAndOnSundayBeforeAnyLoader)
{
    const QDate tuesday(2004, 3, 9);
    // 9 March 2004 is a Tuesday. Weeks starting on Wednesday through Saturday therefore begin in
    // the week before, on 3 to 6 March.
    const int expectedDay[] = {7, 8, 9, 3, 4, 5, 6};  // March 2004, WorkDay 1 (Sunday) .. 7 (Saturday)
    for (int workDay = 1; workDay <= 7; ++workDay) {
        SetWorkDay(workDay);
        EXPECT_EQ(GetWeekStart(tuesday), QDate(2004, 3, expectedDay[workDay - 1])) << workDay;
    }
    // A WorkDay of 0 acts like Sunday. An out-of-range 9 becomes 2, not the 0 that was there
    // before.
    company().WorkDay = 0;
    EXPECT_EQ(GetWeekStart(tuesday), QDate(2004, 3, 7));
    SetWorkDay(9);
    EXPECT_EQ(company().WorkDay, 2);
}

TEST_F(CalendarTest, WeekEndAndNumberFollowTheDayStart)
{
    EXPECT_EQ(GetWeekNumber(QDate(2004, 3, 9)), 11);
    EXPECT_EQ(GetWeekEnd(QDate(2004, 3, 9), QTime(8, 0)), QDate(2004, 3, 15));
    EXPECT_EQ(GetWeekNumber(QDate(2003, 12, 31)), 1);  // the week holding 1 January

    // A 06:00 day start moves the week boundary into Monday morning, so 05:00 on Monday still
    // counts in week 10.
    setCompany(2, QTime(6, 0), 5);
    const QDate monday(2004, 3, 8);
    EXPECT_EQ(GetWeekEnd(monday, QTime(5, 0)), monday);  // the week before ends that morning
    EXPECT_EQ(GetWeekNumber(monday, QTime(5, 0)), 10);
    EXPECT_EQ(GetWeekNumber(monday, QTime(6, 0)), 11);
    EXPECT_EQ(GetWeekNumber(QDate(2003, 12, 29), QTime(5, 0)), 52);  // the night of 28 December, not a week 0

    // The 40 seconds are dropped. 00:10 is then before the day start, while an invalid QTime is
    // not.
    SetDayStartTime(QTime(0, 30, 40));
    EXPECT_EQ(company().DayStartTime, QTime(0, 30));
    EXPECT_EQ(company().DayStartHour, 0);
    EXPECT_TRUE(BeforeDayStart(QTime(0, 10)));
    EXPECT_FALSE(BeforeDayStart(QTime()));
}

TEST_F(CalendarTest, DayStartTakesTheFormsProductsStore)
{
    const struct {
        const char *text;
        QTime time;
    } good[] = {{"7:30", QTime(7, 30)},
                {"07:30:45", QTime(7, 30)},
                {"7:30 PM", QTime(19, 30)},
                {"12:00 AM", QTime(0, 0)},
                {"12:15pm", QTime(12, 15)},
                {"00:00", QTime(0, 0)},
                {"1899-12-30 06:00:00", QTime(6, 0)}};
    // Both 24-hour and 12-hour forms are accepted, and seconds are dropped. 12:00 AM is midnight,
    // and a date-time stamp contributes only its time.
    for (const auto &c : good)
        EXPECT_EQ(ParseDayStart(QString::fromLatin1(c.text)), c.time) << c.text;
    // Each of these throws: hour 25, a bare hour, text, 13 with PM, an empty string, and month 13.
    for (const char *bad : {"25:00", "7", "abc", "13:00 PM", "", "1899-13-30 06:00"})
        EXPECT_THROW(ParseDayStart(QString::fromLatin1(bad)), Platform::Error) << bad;
}

TEST_F(CalendarTest, VeskSettingsComeFromTheMachineSettingsWithTheirDefaults)
{
    const QString key = QStringLiteral("Software\\Velmor\\KOVRA VESK\\2.6.4\\Company Settings");
    // With no stored values, the defaults are work day 2, midnight, grace 0 and rounding 5.
    LoadVeskCompanySettings();
    EXPECT_EQ(company().WorkDay, 2);
    EXPECT_EQ(company().DayStartTime, QTime(0, 0));
    EXPECT_EQ(company().GracePeriod, 0);
    EXPECT_EQ(company().RoundTotal, 5);

    Platform::WinReg::setValue(key, QStringLiteral("DayStartTime"), QStringLiteral("6:00 AM"));
    Platform::WinReg::setValue(key, QStringLiteral("RoundTotal"), QStringLiteral("not a number at all 99999999"));
    Platform::WinReg::setValue(key, QStringLiteral("WorkDay"), QStringLiteral("8"));
    company().RoundTotal = 15;
    // "6:00 AM" is parsed. The text rounding value replaces the 15 set just before, and work day 8
    // falls back to 2.
    LoadVeskCompanySettings();
    EXPECT_EQ(company().DayStartTime, QTime(6, 0));
    EXPECT_EQ(company().RoundTotal, 0);  // a text without a leading number is 0
    EXPECT_EQ(company().WorkDay, 2);
}

TEST_F(CalendarTest, ProductRegistryLoadersReportOrSkipABadValue)
{
    openProduct(ProductDb::Product::Brix);
    db().execute(QStringLiteral("INSERT INTO Registry VALUES ('Company', 'WorkDay', '3'), "
                                "('Company', 'DayStartTime', 'noon'), ('Company', 'RoundTotal', '10')"));
    company().GracePeriod = 7;
    // Work day 3 and rounding 10 are read, 'noon' leaves midnight, and grace becomes 15 although
    // the registry holds none. No message is shown.
    Sorb01::LoadSorbSettings();  // the bad time is skipped, the rest read
    EXPECT_EQ(company().WorkDay, 3);
    EXPECT_EQ(company().DayStartTime, QTime(0, 0));
    EXPECT_EQ(company().GracePeriod, 15);
    EXPECT_EQ(company().RoundTotal, 10);
    EXPECT_TRUE(Platform::Ui::shown().empty());

    company().RoundTotal = 5;
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    LoadTargetCompanySettings();  // stops at the bad time and says so
    ASSERT_EQ(Platform::Ui::shown().size(), 2u);  // the beep and the box
    EXPECT_EQ(Platform::Ui::shown()[1].title, QStringLiteral("Kovra Error#: 13"));
    // RoundTotal keeps 5, so the stored 10 after the bad time was not applied.
    EXPECT_EQ(company().RoundTotal, 5);
}
