// Labor tracking: each function key's posting file paired into its own table.
#include "posting/Labor.h"
#include "tests/posting/PostingFixture.h"

#include <QFile>

using namespace KovraDS;

namespace {

// One posting scenario for a single function key. member is 1-based, so it picks
// laborMembers()[member - 1]. The key fields in the lines follow the member: W,P,J for 1; P,J for
// 2; J for 3; W,J for 4.
struct LaborCase {
    const char *fault;
    int member;
    QTime dayStart;
    // Rows already in the table: "badge,keys..,start date,time,end date,time,hrs,min" ("-" Null).
    QStringList stored = {};
    QStringList lines;     // the posting file
    QStringList expected;  // the table afterwards, as LaborTest::table() lists it
};

// The two day starts the cases use: midnight, and 06:00, under which early-morning punches belong
// to the day before.
const QTime kMidnight(0, 0), kSix(6, 0);

// Worked examples among the cases. 08:00 to 10:32 keeps the real end time but totals 2:30, because
// the 2:32 is rounded to 5 minutes. With a 06:00 day start, 05:59 closes the night row while 06:00
// opens a new one. Of two open rows, the one starting at 08:00 takes the 11:00 punch.
const LaborCase kCases[] = {
    // clang-format off
    {.fault = "first punch opens a row with no end", .member = 3, .dayStart = kMidnight,
     .lines = {"7,J1,03/09/04,08:00"}, .expected = {"7 J1 2004-03-09 08:00:00 - - 0 0"}},
    {.fault = "a later punch closes, rounded to 5", .member = 3, .dayStart = kMidnight,
     .lines = {"7,J1,03/09/04,10:32", "7,J1,03/09/04,08:00"},
     .expected = {"7 J1 2004-03-09 08:00:00 2004-03-09 10:32:00 2 30"}},
    {.fault = "an earlier punch becomes the start", .member = 3, .dayStart = kMidnight,
     .stored = {"7,J1,2004-03-09,13:00:00,-,-,0,0"}, .lines = {"7,J1,03/09/04,08:00"},
     .expected = {"7 J1 2004-03-09 08:00:00 2004-03-09 13:00:00 5 0"}},
    {.fault = "put in front across midnight within one work day", .member = 3, .dayStart = kSix,
     .stored = {"7,J1,2004-03-10,02:00:00,-,-,0,0"}, .lines = {"7,J1,03/09/04,22:00"},
     .expected = {"7 J1 2004-03-09 22:00:00 2004-03-10 02:00:00 4 0"}},
    {.fault = "05:59 belongs to the day before, 06:00 starts a new one",
     .member = 3,
     .dayStart = kSix,
     .stored = {"7,J1,2004-03-08,22:00:00,-,-,0,0", "8,J1,2004-03-08,22:00:00,-,-,0,0"},
     .lines = {"7,J1,03/09/04,05:59", "8,J1,03/09/04,06:00"},
     .expected = {"7 J1 2004-03-08 22:00:00 2004-03-09 05:59:00 8 0", "8 J1 2004-03-08 22:00:00 - - 0 0",
                  "8 J1 2004-03-09 06:00:00 - - 0 0"}},
    {.fault = "a punch equal to a start or an end changes nothing", .member = 3, .dayStart = kMidnight,
     .stored = {"7,J1,2004-03-09,08:00:00,2004-03-09,12:00:00,4,0"},
     .lines = {"7,J1,03/09/04,08:00", "7,J1,03/09/04,12:00"},
     .expected = {"7 J1 2004-03-09 08:00:00 2004-03-09 12:00:00 4 0"}},
    {.fault = "work orders stay apart", .member = 1, .dayStart = kMidnight,
     .lines = {"7,W1,P1,J1,03/09/04,08:00", "7,W2,P1,J1,03/09/04,09:00", "7,W1,P1,J1,03/09/04,10:00"},
     .expected = {"7 W1 P1 J1 2004-03-09 08:00:00 2004-03-09 10:00:00 2 0", "7 W2 P1 J1 2004-03-09 09:00:00 - - 0 0"}},
    {.fault = "part numbers stay apart", .member = 2, .dayStart = kMidnight,
     .lines = {"7,P1,J1,03/09/04,08:00", "7,P2,J1,03/09/04,09:00", "7,P1,J1,03/09/04,10:00"},
     .expected = {"7 P1 J1 2004-03-09 08:00:00 2004-03-09 10:00:00 2 0", "7 P2 J1 2004-03-09 09:00:00 - - 0 0"}},
    {.fault = "work orders of member 4 stay apart", .member = 4, .dayStart = kMidnight,
     .lines = {"7,W1,J1,03/09/04,08:00", "7,W2,J1,03/09/04,09:00", "7,W2,J1,03/09/04,11:00"},
     .expected = {"7 W1 J1 2004-03-09 08:00:00 - - 0 0", "7 W2 J1 2004-03-09 09:00:00 2004-03-09 11:00:00 2 0"}},
    {.fault = "of two open rows the earliest closes", .member = 3, .dayStart = kMidnight,
     .stored = {"7,J1,2004-03-09,09:00:00,-,-,0,0", "7,J1,2004-03-09,08:00:00,-,-,0,0"},
     .lines = {"7,J1,03/09/04,11:00"},
     .expected = {"7 J1 2004-03-09 08:00:00 2004-03-09 11:00:00 3 0", "7 J1 2004-03-09 09:00:00 - - 0 0"}},
    // clang-format on
};

} // namespace

class LaborTest : public PostingTest {
protected:
    void SetUp() override
    {
        PostingTest::SetUp();
        openProduct(ProductDb::Product::Brix);
    }

    // Builds the select and insert column list, with each key column bracketed in the member's own
    // order.
    static QString columns(const LaborMember &m)
    {
        QStringList keys;
        for (const QString &key : m.keyColumns)
            keys << QLatin1Char('[') + key + QLatin1Char(']');
        return QStringLiteral("EmpID, %1, StartDate, StartTime, EndDate, EndTime, TotalHrs, TotalMin")
            .arg(keys.join(u", "));
    }

    // Sorts by badge and the first key column, then by start, which is the order the expected
    // lists are written in.
    static QStringList table(const LaborMember &m)
    {
        return rows(QStringLiteral("SELECT %1 FROM [%2] ORDER BY 1, 2, StartDate, StartTime").arg(columns(m), m.table));
    }

    void post(const LaborMember &m, const QStringList &lines)
    {
        // Writes the member's posting file with CRLF after every line, including the last.
        writeFile(QStringLiteral("Data/F%1.txt").arg(m.number), lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);  // the run's closing box
        PostLabor(m);
    }
};

TEST_F(LaborTest, PunchesPairIntoStartEndRowsOfTheirKeys)
{
    for (const LaborCase &c : kCases) {
        // The table is emptied and the company day start set before each case, so every case
        // starts with only its stored rows.
        const LaborMember &m = laborMembers()[c.member - 1];
        db().execute(QStringLiteral("DELETE FROM [%1]").arg(m.table));
        setCompany(2, c.dayStart, 5);
        store(m.table, columns(m), c.stored);
        Platform::Ui::clearShown();
        post(m, c.lines);
        EXPECT_EQ(table(m), c.expected) << c.fault;
        // A clean run shows exactly one box: the member's success text, with OK only and no icon.
        ASSERT_EQ(Platform::Ui::shown().size(), 1u) << c.fault;
        EXPECT_EQ(Platform::Ui::shown()[0].text, m.successText);
        EXPECT_EQ(Platform::Ui::shown()[0].style, Platform::Ui::Style::OkOnly) << "no icon";
        // The posting file is removed once its punches are posted. m.file selects which path in
        // the state applies to this member.
        EXPECT_FALSE(QFile::exists(state().*m.file)) << c.fault;
    }
}

TEST_F(LaborTest, ShortRowAndEmptyKeyArePassedOverNotPostedUnderShiftedKeys)
{
    const LaborMember &m = laborMembers()[0];
    // The converter drops an empty field, so a punch without a part number arrives one field short.
    answerOk();  // the box naming them
    // Card 7's line lacks its part number, so it has 5 fields. Card 8 has an empty part number.
    // Both are refused rather than read with their keys shifted, and only card 9 is posted.
    post(m, {"7,W1,J1,03/09/04,08:00", "8,W1,,J1,03/09/04,08:00", "9,W1,P1,J1,03/09/04,08:00"});
    EXPECT_EQ(table(m), QStringList{QStringLiteral("9 W1 P1 J1 2004-03-09 08:00:00 - - 0 0")});
    // The second box lists the refused cards and where their lines are kept.
    EXPECT_EQ(boxTexts().value(1),
              "These clock records were not posted; their lines are kept in " + RefusedFilePath() +
                  ":\nCard 7: 5 fields where a punch has 6\nCard 8: an empty field before the date");
}

TEST_F(LaborTest, StatementFailingMidRunKeepsEarlierPunchesAndTheFileAndTheNextMemberRuns)
{
    const LaborMember &first = laborMembers()[0], &second = laborMembers()[1];
    // For badge '8' the trigger evaluates abs of the smallest 64-bit integer, which SQLite rejects
    // with an integer overflow. This makes that insert statement fail partway through the file.
    db().execute(QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON [Labor Tracking] WHEN NEW.EmpID = '8' "
                                "BEGIN SELECT abs(-9223372036854775807 - 1); END"));
    writeFile(QStringLiteral("Data/F1.txt"), "9,W1,P1,J1,03/09/04,08:00\r\n8,W1,P1,J1,03/09/04,08:00\r\n"
                                             "7,W1,P1,J1,03/09/04,08:00\r\n");
    writeFile(QStringLiteral("Data/F2.txt"), "7,P1,J1,03/09/04,08:00\r\n");
    writeFile(QStringLiteral("Data/poll.log"), "");
    // Polled data for this target goes down the labor path. The database is closed first so the
    // test can see that the run opens it.
    AppMain::settings().TargetType = QStringLiteral("Kovra-Brix");
    CloseTargetDb();
    // One OK for each member's closing box.
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    PostPolledData(file(QStringLiteral("Data/poll.log")));

    ASSERT_TRUE(state().TargetDb.isOpen()) << "the labor path leaves the database open";
    // Card 7's punch, posted before the failing statement, is kept. The second member still runs
    // and posts its own file.
    EXPECT_EQ(table(first), QStringList{QStringLiteral("7 W1 P1 J1 2004-03-09 08:00:00 - - 0 0")});
    EXPECT_EQ(table(second), QStringList{QStringLiteral("7 P1 J1 2004-03-09 08:00:00 - - 0 0")});
    // The first member's file stays for a later run, while the second member's file is removed
    // after its success.
    EXPECT_TRUE(QFile::exists(state().F1Path));
    EXPECT_FALSE(QFile::exists(state().F2Path));
    // The first box starts with the first member's failure text, and the second box carries the
    // second member's success text.
    EXPECT_EQ(boxTexts().value(0).section(QLatin1Char('\n'), 0, 0), first.failureText);
    EXPECT_EQ(boxTexts().value(1), second.successText);
}
