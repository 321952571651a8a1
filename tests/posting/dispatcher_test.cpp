// Posting clock data to each target, as Import Clock Data and the poll ends do, also when the product or the folder refuses.
#include "app/frmMDI.h"
#include "platform/comm/fakecomm.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "polling/PollFiles.h"
#include "posting/HoursWorked.h"
#include "posting/Sorb01.h"
#include "tests/posting/PostingFixture.h"

#include <QAction>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KovraDS;
using Platform::Ui::Shown;

namespace {

QByteArray punch(const QByteArray &badge, const QByteArray &stamp)
{
    return "P0\x1e" + badge + "\x1e\x1f" + stamp + "\x03\r\n";
}

// Employees 7 and 8 on Tuesday 9 March 2004: 7 in and out, 8 in.
const QByteArray kDay = punch("7", "040309080000") + punch("7", "040309120000") + punch("8", "040309081500");

// A member punch of 9 March 2004 as a continuous poll keeps it in POLLM.txt.
QByteArray memberLine(const QByteArray &card, const QByteArray &hhmm)
{
    return "\\A!\x1dP00\x1e" + card +
           "\x1e\x1f"
           "040309" +
           hhmm + "001\x03\r\n";
}

}  // namespace

class DispatcherTest : public PostingTest {
protected:
    void SetUp() override
    {
        PostingTest::SetUp();
        installDefaultDatabase();
        openMainDb();
        InstallHooks();
    }

    void target(const QString &type, ProductDb::Product product = ProductDb::Product::Vesk)
    {
        AppMain::settings().TargetType = type;
        openProduct(product);
        db().execute(
            QStringLiteral("INSERT INTO Employee (%1) VALUES ('7'), ('8')").arg(ProductDb::EmployeeNumber(product)));
        CloseTargetDb();
    }

    QString poll(const QByteArray &bytes)
    {
        writeFile(QStringLiteral("Data/DATA0309.log"), bytes);
        return file(QStringLiteral("Data/DATA0309.log"));
    }

    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }

    static QStringList boxes() { return tevtest::boxLines(tevtest::BoxPart::TitleTextStyle); }

    static QStringList productRows(const QString &sql)
    {
        KovraDS::state().TargetDb = Platform::Database::open(AppMain::settings().TargetDbPath);
        return rows(sql);
    }
};

TEST_F(DispatcherTest, ImportClockDataPostsAttendanceAndHoursWorked)
{
    target(QStringLiteral("Kovra-Vesk"));
    frmMDI *w = frmMDI::instance();
    w->setCommControl(std::make_unique<Platform::FakeCommControl>());
    Platform::Ui::queueFile(Platform::Ui::FileAnswer{poll(kDay), false});
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    w->mnuDataImportData->trigger();

    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Kovra-TEV|Clock data was imported successfully!|64")});
    EXPECT_FALSE(QFile::exists(state().F01Path));
    EXPECT_FALSE(state().TargetDb.isOpen());
    EXPECT_EQ(productRows(
                  QStringLiteral("SELECT EmpID, ClockIn, ClockOut, TotalHrs, Recalculate FROM [Time Attendance] "
                                 "ORDER BY EmpID")),
              (QStringList{QStringLiteral("7 08:00:00 12:00:00 4 0"), QStringLiteral("8 08:15:00 - 0 0")}));
    EXPECT_EQ(hoursWorked(),
              (QStringList{QStringLiteral("7 2004-03-09 11 4 0"), QStringLiteral("8 2004-03-09 11 0 0")}));
}

TEST_F(DispatcherTest, UnreadableRecordsArePassedOverNamedAndKeptInOneBox)
{
    answerOk(2);
    target(QStringLiteral("Kovra-Vesk"));
    const QByteArray lines = punch("7", "040309080000") + punch("7", "0403") + punch("7", "04030A080000") +
                             "P0\x1e\x1e"
                             "7\x1e\x1f"
                             "040309090000\r\n" +
                             punch("7", "040309120000");
    EXPECT_TRUE(PostPolledData(poll(lines)));
    EXPECT_EQ(boxes(), (QStringList{QStringLiteral("Kovra-TEV|Clock data was imported successfully!|64"),
                                    "Kovra Error#: 13|These clock records were not posted; their lines are kept in " +
                                        RefusedFilePath() +
                                        ":\nCard 7: the stamp 0403 is cut short\nCard 7: the stamp 04030A080000 "
                                        "holds a character that is no digit\nNo card: an empty field before the "
                                        "date|16"}));
    EXPECT_EQ(read("Data/POLLREF.txt"), punch("7", "0403") + punch("7", "04030A080000") + ",03/09/04,09:00\r\n");
    EXPECT_EQ(productRows(QStringLiteral("SELECT ClockIn, ClockOut FROM [Time Attendance]")),
              QStringList{QStringLiteral("08:00:00 12:00:00")});
}

// A card held back by a row in another form keeps the punch the product
// refused with its others, to be posted in order once mended: named once, as held.
TEST_F(DispatcherTest, AHeldCardsRefusedPunchIsNamedOnceAsHeld)
{
    target(QStringLiteral("Kovra-Vesk"));
    const Platform::Database product = Platform::Database::open(productFile());
    product.execute("INSERT INTO [Time Attendance] (EmpID, TDate, Week, ClockIn, TotalHrs, TotalMin, Recalculate) "
                    "VALUES ('7', '2004-03-09', 11, '8:00', 0, 0, 0)");
    product.execute("CREATE TRIGGER refuse BEFORE INSERT ON [Time Attendance] WHEN NEW.TDate = '2004-03-08' BEGIN "
                    "SELECT RAISE(ABORT, 'pay period locked'); END");
    answerOk(2);
    EXPECT_TRUE(PostPolledData(poll(punch("7", "040308080000") + punch("7", "040309120000") + kDay.last(22))));
    EXPECT_EQ(boxes().last(), "Kovra Error#: 13|These cards' clock records are held back in " + state().F01Path +
                                  " and will be posted with the next import once the cause is mended:\nCard 7: The "
                                  "value '8:00' of ClockIn is not a stored time.|16");
    EXPECT_EQ(read("Data/F01.txt"), "7,03/08/04,08:00\r\n7,03/09/04,12:00\r\n");
    EXPECT_EQ(read("Data/POLLREF.txt"), "(missing)");
}

TEST_F(DispatcherTest, ADatabaseThatCannotBeOpenedKeepsThePostingFile)
{
    target(QStringLiteral("Kovra-Vesk"));
    AppMain::settings().TargetDbPath = file(QStringLiteral("gone.db"));
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    EXPECT_TRUE(PostPolledData(poll(kDay)));
    EXPECT_EQ(boxes(), QStringList{"Kovra Error#: 3024|Database file is not found!\nThe clock records are kept in " +
                                   state().F01Path + " and will be posted with the next import.|16"});
    EXPECT_EQ(read(QStringLiteral("Data/F01.txt")),
              QByteArray("7,03/09/04,08:00\r\n7,03/09/04,12:00\r\n8,03/09/04,08:15\r\n"));
}

TEST_F(DispatcherTest, AMissingTableFailsTheRunWithNothingWritten)
{
    target(QStringLiteral("Kovra-Vesk"));
    Platform::Database::open(productFile()).execute(QStringLiteral("DROP TABLE Employee"));
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    EXPECT_TRUE(PostPolledData(poll(kDay)));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(
        boxes()[0].startsWith(QStringLiteral("Kovra Error#: 3078|Clock data was NOT imported successfully!\n")));
    EXPECT_TRUE(boxes()[0].contains(QStringLiteral("kept in ") + state().F01Path));
    EXPECT_EQ(productRows(QStringLiteral("SELECT COUNT(*) FROM [Time Attendance]")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(read(QStringLiteral("Data/F01.txt")).count('\n'), 3);
}

TEST_F(DispatcherTest, WithoutHoursWorkedThePunchesArePostedAndTheRecalculationFails)
{
    target(QStringLiteral("Kovra-Vesk"));
    Platform::Database::open(productFile()).execute(QStringLiteral("DROP TABLE [Hours Worked]"));
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    EXPECT_TRUE(PostPolledData(poll(kDay)));
    EXPECT_EQ(boxes(),
              QStringList{
                  "Kovra Error#: 3078|Hours worked could not be recalculated.\nno such table: Hours Worked|16"});
    EXPECT_EQ(productRows(QStringLiteral("SELECT COUNT(*) FROM [Time Attendance]")), QStringList{QStringLiteral("2")});
    EXPECT_FALSE(QFile::exists(state().F01Path));
}

TEST_F(DispatcherTest, AFileThatCannotBeReadStopsThePosting)
{
    AppMain::settings().TargetType = QStringLiteral("Kovra-Sorb 5.0");
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    EXPECT_FALSE(PostPolledData(file(QStringLiteral("Data/none.log"))));
    EXPECT_EQ(boxes(),
              QStringList{QStringLiteral("Kovra-TEV|An error occurred when extracting data from clock transaction|0")});
    EXPECT_FALSE(QFile::exists(state().F01Path));
}

TEST_F(DispatcherTest, LaborPunchesAreAppendedToWhatAFailedRunLeft)
{
    target(QStringLiteral("Kovra-Brix"), ProductDb::Product::Brix);
    writeFile(QStringLiteral("Data/F1.txt"), "5,W,P,J,03/08/04,08:00\r\n");
    writeFile(QStringLiteral("Data/KovraTEV.txt"), "0,99,03/01/04,07:00\r\n");  // a text target's, not ours
    const QByteArray keyed = "P1\x1e"
                             "7\x1e\x1f"
                             "0403091000000W1\x1eP1\x1eJ1\x1e\x03\r\n";
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);  // attendance
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);  // labor
    EXPECT_TRUE(PostPolledData(poll(kDay + keyed)));
    // Both the kept punch and the new one reached the table; the file went after the posting.
    EXPECT_EQ(rows(QStringLiteral("SELECT EmpID, WorkOrderNo, StartDate FROM [Labor Tracking] ORDER BY EmpID")),
              (QStringList{QStringLiteral("5 W 2004-03-08"), QStringLiteral("7 W1 2004-03-09")}));
    EXPECT_FALSE(QFile::exists(state().F1Path));
    EXPECT_FALSE(QFile::exists(state().F01Path));
    EXPECT_EQ(read(QStringLiteral("Data/KovraTEV.txt")), QByteArray("0,99,03/01/04,07:00\r\n"));
    EXPECT_TRUE(state().TargetDb.isOpen());
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM [Time Attendance]")), QStringList{QStringLiteral("2")});
}

TEST_F(DispatcherTest, TextTargetNamesAndLines)
{
    state().Today = QDate(2026, 11, 5);
    AppMain::TextFileSettingsRec &text = AppMain::settings().TextFileSettings;
    const struct {
        const char *name;
        quint8 daily;
        QString expected;
    } cases[] = {
        {"", 0, file(QStringLiteral("Data/KovraTEV.txt"))},
        {"", 1, file(QStringLiteral("Data/KovraTEV1105.txt"))},
        {"/out/clock.data.txt", 0, QStringLiteral("/out/clock.data.txt")},
        {"/out/clock.data.txt", 1, QStringLiteral("/out/clock1105.data.txt")},
        {"/out/clock", 1, QStringLiteral("/out/clock1105")},
    };
    for (const auto &c : cases) {
        text.TextFileName = QString::fromLatin1(c.name);
        text.DailyTextFile = c.daily;
        EXPECT_EQ(TextTargetFile(), c.expected) << c.name;
    }

    AppMain::settings().TargetType = QStringLiteral("Text Files");
    text.TextFileName = file(QStringLiteral("Data/out.txt"));
    text.DailyTextFile = 0;
    const QString log = poll(punch("7", "040309080000"));
    EXPECT_TRUE(PostPolledData(log));
    text.TextRecordFormat = 1;
    EXPECT_TRUE(PostPolledData(log));
    EXPECT_EQ(read(QStringLiteral("Data/out.txt")), QByteArray("0,7,03/09/04,08:00\r\n0,7,09/03/04,08:00\r\n"));
    EXPECT_TRUE(boxes().isEmpty());
}

// Another program reads the product past the busy time-out while TEV commits: the commit is rolled back,
// the punches stay where they were, the product can use its file and the next posting posts them once.
TEST_F(DispatcherTest, AFailedCommitLocksNothingAndTheNextPostingPostsOnce)
{
    using enum ProductDb::Product;
    const QByteArray plain = punch("7", "040309080000"), keyed = "P1\x1e"
                                                                 "7\x1e\x1f"
                                                                 "0403091000000W1\x1eP1\x1eJ1\x1e\x03\r\n";
    const QString in = "SELECT group_concat(ClockIn) FROM [Time Attendance]", f01 = "kept in " + state().F01Path;
    const struct {
        const char *kind;
        ProductDb::Product product;
        QByteArray punches = {};  // none: one punch of a continuous poll
        QString kept, query, posted;
    } kinds[] = {
        // clang-format off
        {.kind = "attendance run", .product = Brix, .punches = plain, .kept = f01, .query = in, .posted = "08:00:00"},
        {.kind = "labor", .product = Brix, .punches = keyed, .kept = "kept in " + state().F1Path,
         .query = "SELECT group_concat(StartTime) FROM [Labor Tracking]", .posted = "10:00:00"},
        {.kind = "access-control batch", .product = Sorb, .punches = plain, .kept = f01, .query = in,
         .posted = "08:00:00"},
        // The punch is stored already: only its day's hours are left to write.
        {.kind = "hours worked", .product = Brix, .punches = plain, .kept = {},
         .query = "SELECT group_concat([Straight Hrs]) FROM [Hours Worked]", .posted = "4.0"},
        {.kind = "real-time punch", .product = Sorb, .kept = {}, .query = in, .posted = "08:00:00"},
        // clang-format on
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        Platform::Ui::clearShown();
        target(k.product == Sorb ? "Kovra-Sorb 5.0" : "Kovra-Brix", k.product);
        const Platform::Database reader = Platform::Database::open(productFile());
        if (QByteArray(k.kind) == "hours worked")
            reader.execute("INSERT INTO [Time Attendance] VALUES (1, '7', '2004-03-09', 11, '08:00:00', '2004-03-09', "
                           "'12:00:00', 4, 0, 1)");
        ASSERT_TRUE(!k.punches.isEmpty() || Sorb01::StartRealTimeChecks(false));
        const auto post = [&] {
            k.punches.isEmpty() ? Sorb01::PostSorbPunch(QDate(2004, 3, 9), QTime(8, 0), "7")
                                : PostPolledData(poll(k.punches));
        };
        QSqlQuery read = reader.query("SELECT * FROM sqlite_master");  // not read to its end: it holds the file
        answerOk();
        post();
        read.finish();
        const QString box = boxTexts().value(0);
        EXPECT_TRUE(box.contains("Cannot commit: database is locked") && box.contains(k.kept)) << box.toStdString();
        EXPECT_NO_THROW(reader.execute("INSERT INTO Employee (CardID) VALUES ('x')"))
            << "the product is locked out of its file";
        answerOk(k.punches.isEmpty() ? 0 : 1);
        post();
        EXPECT_EQ(reader.snapshot(k.query).rows()[0].value(0).toString(), k.posted);
    }
}

// A schedule time not in the stored form fails the check; its read is let go all the same.
TEST_F(DispatcherTest, AMalformedScheduleTimeLeavesTheProductWritable)
{
    target("Kovra-Sorb 5.0", ProductDb::Product::Sorb);
    ASSERT_TRUE(Sorb01::StartRealTimeChecks(false));
    store("Schedule Days", "ScheduleNo, TheDay, StartTime, EndTime", {"001,2,08:00,17:00", "001,3,08:00,17:00"});
    for (const int dayStart : {0, 6}) {  // Tuesday's row; before a 06:00 day start, Monday's too
        SetDayStartTime(QTime(dayStart, 0));
        EXPECT_THROW(Sorb01::CheckSchedule("001", QDate(2004, 3, 9), QTime(5, 0)), Platform::Error);
        EXPECT_NO_THROW(Platform::Database::open(productFile()).execute("INSERT INTO Employee (ID) VALUES ('x')"))
            << dayStart;
    }
}

// POLLM.txt, the text target's POLL.txt and F01.txt that cannot be deleted
// are emptied once posted: three poll ends post each punch once and keep
// each refused line once. A posting file that cannot be emptied either is
// said in a box, and the poll file waits.
TEST_F(DispatcherTest, KeptFilesThatCannotBeDeletedPostEachPunchOnce)
{
    target("Kovra-Sorb 5.0", ProductDb::Product::Sorb);
    Platform::Database::open(productFile())
        .execute("CREATE TRIGGER refuse BEFORE INSERT ON [Time Attendance] WHEN NEW.EmpID = '8' BEGIN "
                 "SELECT RAISE(ABORT, 'locked'); END");
    AppMain::settings().TextFileSettings.TextFileName = file("out.txt");  // outside the folder, which takes no new file
    const QString pollFile = PollFiles::PollFilePath(), members = PollFiles::MemberPollFilePath();
    for (const char *name : {"Data/POLL.txt", "Data/POLLM.txt", "Data/F01.txt", "Data/POLLREF.txt", "Data/POSTING.jnl"})
        writeFile(name, {});
    // The folder takes writes and refuses deletes: by its mode, and in the file layer for root, whom modes do not stop.
    const QByteArray data = QFile::encodeName(file("Data"));
    ::chmod(data.constData(), 0555);
    Platform::setRemover([](const char *) { return errno = EACCES, -1; });
    const auto restore = qScopeGuard([&] {
        ::chmod(data.constData(), 0755);
        Platform::setRemover(nullptr);
    });
    const auto endOfPoll = [&](const char *type, const QByteArray &lines) {
        AppMain::settings().TargetType = type;
        PollFiles::AppendLine(pollFile, lines.chopped(2));
        return PollFiles::FinishPollFile(pollFile, true, PostPolledData);
    };
    for (const QByteArray hhmm : {"0800", "0900", "1000"}) {
        PollFiles::AppendLine(members, memberLine("5", hhmm).chopped(2));
        EXPECT_TRUE(Sorb01::PostKeptMemberPunches(members));
        EXPECT_EQ(endOfPoll("Text Files", punch("7", "040309" + hhmm + "00")), PollFiles::Finish::Posted);
        answerOk(2);
        EXPECT_EQ(endOfPoll("Kovra-Sorb 5.0", punch("7", "040309" + hhmm + "00") + punch("8", "040309" + hhmm + "00")),
                  PollFiles::Finish::Posted);
    }
    EXPECT_EQ(read("out.txt"), QByteArray("0,7,03/09/04,08:00\r\n0,7,03/09/04,09:00\r\n0,7,03/09/04,10:00\r\n"));
    EXPECT_EQ(productRows("SELECT ClockIn FROM [Time Attendance1]"), (QStringList{"08:00:00", "09:00:00", "10:00:00"}));
    EXPECT_EQ(productRows("SELECT ClockIn, ClockOut FROM [Time Attendance]"),
              (QStringList{"08:00:00 09:00:00", "10:00:00 -"}));
    EXPECT_EQ(read("Data/POLLREF.txt"), "8,03/09/04,08:00\r\n8,03/09/04,09:00\r\n8,03/09/04,10:00\r\n");
    EXPECT_EQ(read("Data/F01.txt"), "");
    ::chmod(data.constData(), 0755);
    Platform::setRemover([](const char *path) {
        if (QByteArray(path).endsWith("F01.txt") && ::unlink(path) == 0)
            ::mkdir(path, 0755);  // a folder by then: it cannot be emptied either
        return errno = EACCES, -1;
    });
    answerOk();
    EXPECT_EQ(endOfPoll("Kovra-Sorb 5.0", punch("7", "040309110000")), PollFiles::Finish::Kept);
    EXPECT_TRUE(boxTexts().last().contains(state().F01Path + " could not be deleted or emptied: Permission denied"));
}

// Member cards refused by ABORT and by ROLLBACK, and stamps that are no date
// or no time, are passed over, named and kept apart; the others are posted
// in one transaction, and no later poll end tries them again.
TEST_F(DispatcherTest, RefusedMemberCardsAreKeptApartAndTheOthersPosted)
{
    target("Kovra-Sorb 5.0", ProductDb::Product::Sorb);
    Platform::Database::open(productFile())
        .execute("CREATE TRIGGER refuse BEFORE INSERT ON [Time Attendance1] BEGIN SELECT RAISE(ABORT, 'weekdays only') "
                 "WHERE NEW.EmpID = '77'; SELECT RAISE(ROLLBACK, 'banned') WHERE NEW.EmpID = '78'; END");
    const QByteArray noDay = QByteArray(memberLine("79", "0805")).replace("040309", "040332");
    const QByteArray kept = memberLine("5", "0800") + memberLine("77", "0801") + memberLine("6", "0802") +
                            memberLine("78", "0803") + noDay + memberLine("9", "0804") + memberLine("80", "2500");
    // After the ROLLBACK a failure that is no refusal commits nothing; a commit that fails keeps nothing apart.
    const Platform::Database reader = Platform::Database::open(productFile());
    reader.execute("CREATE TRIGGER fail BEFORE INSERT ON [Time Attendance1] WHEN NEW.EmpID = '99' BEGIN "
                   "SELECT abs(-9223372036854775807 - 1); END");
    writeFile("Data/POLLM.txt", kept + memberLine("99", "0806"));
    answerOk();
    EXPECT_FALSE(Sorb01::PostKeptMemberPunches(PollFiles::MemberPollFilePath()));
    writeFile("Data/POLLM.txt", kept);
    QSqlQuery lock = reader.query("SELECT * FROM sqlite_master");  // not read to its end: it holds the file
    answerOk();
    EXPECT_FALSE(Sorb01::PostKeptMemberPunches(PollFiles::MemberPollFilePath()));
    lock.finish();
    EXPECT_EQ(productRows("SELECT EmpID FROM [Time Attendance1]"), QStringList{});
    EXPECT_EQ(read("Data/POLLMREF.txt"), "(missing)");
    Platform::Ui::clearShown();
    answerOk();
    EXPECT_TRUE(Sorb01::PostKeptMemberPunches(PollFiles::MemberPollFilePath()));
    EXPECT_EQ(boxes(), QStringList{"Kovra Error#: 3022|These clock records were not posted; their lines are kept in " +
                                   Sorb01::RefusedMemberFilePath() +
                                   ":\nCard 77: weekdays only\nCard 78: banned\nCard 79: 040332080500 is no date and "
                                   "time\nCard 80: 040309250000 is no date and time|16"});
    EXPECT_EQ(read("Data/POLLMREF.txt"),
              memberLine("77", "0801") + memberLine("78", "0803") + noDay + memberLine("80", "2500"));
    EXPECT_EQ(productRows("SELECT EmpID FROM [Time Attendance1]"), (QStringList{"5", "6", "9"}));
    EXPECT_FALSE(QFile::exists(PollFiles::MemberPollFilePath()));
}

// A trigger's RAISE(ROLLBACK) undoes the whole transaction: a refused punch, a new pair or a close, is
// passed over, counted and kept as under ABORT; the punches before it and the other cards stay posted.
TEST_F(DispatcherTest, RollbackByATriggerIsARefusalLikeAbort)
{
    const auto post = [this](const QString &event, const QString &when, int boxes) {
        Platform::Ui::clearShown();
        target("Kovra-Vesk");
        const QString trigger = QStringLiteral("CREATE TRIGGER closed BEFORE %1 ON [Time Attendance] WHEN NEW.%2 "
                                               "BEGIN SELECT RAISE(ROLLBACK, 'payroll is closed'); END");
        Platform::Database::open(productFile()).execute(trigger.arg(event, when));
        answerOk(boxes);
        PostPolledData(poll(kDay + punch("8", "040309170000")));
        return boxTexts().join('|');
    };
    const QString kept = "These clock records were not posted; their lines are kept in " + RefusedFilePath() +
                         ":\nCard %1: payroll is closed";
    EXPECT_EQ(post("INSERT", "ClockIn = '08:15:00'", 2), "Clock data was imported successfully!|" + kept.arg(8));
    EXPECT_EQ(productRows("SELECT EmpID, ClockOut FROM [Time Attendance]"), (QStringList{"7 12:00:00", "8 -"}));
    // The hours of card 7 are refused too, since clearing its marks is an update.
    EXPECT_EQ(post("UPDATE", "EmpID = '7'", 2).toStdString(),
              ("Hours worked could not be recalculated.\npayroll is closed|" + kept.arg(7)).toStdString());
    EXPECT_EQ(productRows("SELECT EmpID, ClockOut FROM [Time Attendance] ORDER BY EmpID"),
              (QStringList{"7 -", "8 17:00:00"}));
}

// With a case-sensitive EmpID, A7 and a7 are two employees, each with his own hours.
TEST_F(DispatcherTest, BadgesThatDifferInCaseKeepTheirOwnHours)
{
    writeFile("product.db", {});
    state().TargetDb = Platform::Database::open(productFile());
    for (QString sql : ProductDb::schema(ProductDb::Product::Vesk))
        db().execute(sql.replace("EmpID TEXT COLLATE NOCASE", "EmpID TEXT"));
    store("Time Attendance", "EmpID, TDate, Week, ClockIn, TotalHrs, TotalMin, Recalculate",
          {"A7,2004-03-09,11,08:00:00,4,0,1", "a7,2004-03-09,11,09:00:00,8,0,1"});
    HoursWorked(db()).recalculate();
    EXPECT_EQ(hoursWorked(), (QStringList{"A7 2004-03-09 11 4 0", "a7 2004-03-09 11 8 0"}));
}

namespace {

// How a poll end is cut short in the test below.
enum class Cut { None, DiskFull, FileSizeLimit, Death };
Cut cut = Cut::None;
qint64 landed = 0, cutAt = 0, uncut = 0;  // bytes written so far; where the cut falls; all an uncut end writes
std::vector<std::pair<bool, qint64>> writes;  // of an uncut poll end: to the journal?, bytes

bool toJournal(int fd)
{
    char path[4096] = {};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    return n > 0 && QByteArray(path, n).endsWith("POSTING.jnl");
}

ssize_t cuttingWriter(int fd, const void *bytes, size_t count)
{
    const bool journal = toJournal(fd);
    if (cut == Cut::None)
        writes.push_back({journal, qint64(count)});
    if (cut == Cut::FileSizeLimit && !journal) {  // the limit falls on the posting's own files, the journal noted
        struct rlimit limited{};
        getrlimit(RLIMIT_FSIZE, &limited);
        limited.rlim_cur = rlim_t(cutAt);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    if (cut == Cut::Death && landed >= cutAt)
        ::raise(SIGKILL);
    if (cut == Cut::DiskFull && landed >= cutAt)
        return errno = ENOSPC, -1;
    const size_t n = cut == Cut::DiskFull || cut == Cut::Death ? std::min(count, size_t(cutAt - landed)) : count;
    const ssize_t done = ::write(fd, bytes, n);
    landed += std::max<ssize_t>(done, 0);
    if (cut == Cut::Death && landed >= cutAt)
        ::raise(SIGKILL);
    return done;
}

}  // namespace

// A disk that fills up, the file-size limit (ignored as a signal), or the
// program's death, at any byte of a poll end's writes (each byte of the
// posting files, the text target and POLLREF.txt; the first two of each of
// the journal's), or after POLL.txt is retired: no file keeps a piece of a
// line, POLL.txt waits whole, and the next poll's end posts each punch once.
TEST_F(DispatcherTest, APollEndCutShortAnywherePostsEachPunchOnceAtTheNext)
{
    using enum ProductDb::Product;
    Platform::setWriter(cuttingWriter);
    // Killed right after POLL.txt went, before the journal does.
    Platform::setRemover([](const char *path) {
        const int done = ::unlink(path);
        if (cut == Cut::Death && cutAt > uncut && QByteArray(path).endsWith("POLL.txt"))
            ::raise(SIGKILL);
        return done;
    });
    struct rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // past the limit write() fails with EFBIG
    // Every box answered: a failure after a posting's own boxes (its journal's mark) comes last.
    Platform::Ui::onShown([](const Shown &shown) {
        if (shown.kind == "msgbox")
            Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    });
    const auto restore = qScopeGuard([&] {
        cut = Cut::None;
        Platform::setWriter(nullptr);
        Platform::setRemover(nullptr);
        setrlimit(RLIMIT_FSIZE, &unlimited);
        std::signal(SIGXFSZ, oldSignal);
        Platform::Ui::onShown(nullptr);
    });
    const QString pairs = "SELECT EmpID, ClockIn, ClockOut FROM [Time Attendance]";
    const QStringList kDayPosted = {"7 08:00:00 12:00:00", "8 08:15:00 -"};
    const struct {
        const char *type;
        ProductDb::Product product;
        QByteArray punches;
        QStringList product_ = {};  // statements run on the product first
        QString query = {};  // none: the text target's lines
        QStringList posted;
        QByteArray held = "(missing)", kept = "(missing)";  // Data/F01.txt, Data/POLLREF.txt
    } targets[] = {
        // clang-format off
        {.type = "Text Files", .product = Vesk, .punches = kDay,
         .posted = {"0,7,03/09/04,08:00", "0,7,03/09/04,12:00", "0,8,03/09/04,08:15"}},
        {.type = "Kovra-Vesk", .product = Vesk, .punches = kDay, .query = pairs, .posted = kDayPosted},
        {.type = "Kovra-Sorb 5.0", .product = Sorb, .punches = kDay, .query = pairs, .posted = kDayPosted},
        {.type = "Kovra-Brix", .product = Brix,
         .punches = kDay + "P1\x1e" "7\x1e\x1f" "0403091000000W1\x1eP1\x1eJ1\x1e\x03\r\n",
         .query = pairs + " UNION ALL SELECT EmpID, StartTime, EndTime FROM [Labor Tracking]",
         .posted = kDayPosted + QStringList{"7 10:00:00 -"}},
        // Card 9 held by a row in another form (F01.txt written whole in its place), card 8 refused, a cut stamp.
        {.type = "Kovra-Vesk", .product = Vesk, .punches = kDay + punch("9", "040309100000") + punch("7", "0403"),
         .product_ = {"INSERT INTO [Time Attendance] VALUES (1, '9', '2004-03-09', 11, '8:00', NULL, NULL, 0, 0, 0)",
                      "CREATE TRIGGER refuse BEFORE INSERT ON [Time Attendance] WHEN NEW.EmpID = '8' "
                      "BEGIN SELECT RAISE(ABORT, 'pay period locked'); END"},
         .query = pairs, .posted = {"9 8:00 -", "7 08:00:00 12:00:00"}, .held = "9,03/09/04,10:00\r\n",
         .kept = punch("7", "0403") + "8,03/09/04,08:15\r\n"},
        // clang-format on
    };
    AppMain::settings().TextFileSettings.TextFileName = file("Data/out.txt");
    const QString pollFile = PollFiles::PollFilePath();
    const QStringList written = {"Data/out.txt", "Data/F01.txt", "Data/F1.txt", "Data/POLLREF.txt"};
    const auto endOfPoll = [&] { return PollFiles::FinishPollFile(pollFile, true, PostPolledData); };
    for (const auto &t : targets) {
        SCOPED_TRACE(std::string(t.type) + (t.product_.isEmpty() ? "" : ", held and refused cards"));
        const auto fresh = [&] {
            Platform::Ui::clearShown();
            target(t.type, t.product);
            for (const QString &statement : t.product_)
                Platform::Database::open(productFile()).execute(statement);
            for (const QString &name : written)
                QFile::remove(file(name));
            writeFile("Data/POLL.txt", t.punches);
            landed = 0;
        };
        const auto posted = [&] {
            return t.query.isEmpty() ? QString::fromLatin1(read("Data/out.txt")).split("\r\n", Qt::SkipEmptyParts)
                                     : productRows(t.query);
        };
        fresh();
        cut = Cut::None;
        writes.clear();
        ASSERT_EQ(endOfPoll(), PollFiles::Finish::Posted);
        EXPECT_EQ(posted(), t.posted);
        // Where to cut: each byte of the posting's files; of the journal's notes its first two; each
        // file-size limit below the largest write to a posting file.
        std::vector<qint64> points, limits;
        qint64 total = 0;
        for (const auto &[journal, size] : writes) {
            for (qint64 at = total; at < total + (journal ? std::min<qint64>(2, size) : size); ++at)
                points.push_back(at);
            for (qint64 limit = qint64(limits.size()); limit < size && !journal; ++limit)
                limits.push_back(limit);
            total += size;
        }
        uncut = total;
        for (const Cut how : {Cut::DiskFull, Cut::FileSizeLimit, Cut::Death}) {
            std::vector<qint64> at = how == Cut::FileSizeLimit ? limits : points;
            if (how == Cut::Death)
                at.insert(at.end(), {total, total + 1});  // after the journal's mark; after POLL.txt went
            for (const qint64 point : at) {
                const char *const kHow[] = {"", "ENOSPC at byte ", "EFBIG at ", "killed at "};
                SCOPED_TRACE(kHow[int(how)] + std::to_string(point));
                fresh();
                cut = how;
                cutAt = point;
                CloseTargetDb();
                if (how == Cut::Death) {
                    const pid_t child = ::fork();
                    if (child == 0) {
                        endOfPoll();
                        ::_exit(0);
                    }
                    int status = 0;
                    ASSERT_EQ(::waitpid(child, &status, 0), child);
                    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                } else {
                    const PollFiles::Finish first = endOfPoll();
                    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
                    ASSERT_EQ(first, PollFiles::Finish::Kept);
                    const QString box = boxTexts().value(boxTexts().size() - 1);
                    EXPECT_TRUE(
                        box.contains(how == Cut::DiskFull ? "(ENOSPC: " : "(EFBIG: ") &&
                        box.endsWith("kept in " + pollFile + " and will be posted at the end of the next poll."))
                        << box.toStdString();
                    for (const QString &name : written) {
                        const QByteArray bytes = read(name);
                        EXPECT_TRUE(bytes == "(missing)" || bytes.isEmpty()) << name.toStdString();
                    }
                }
                cut = Cut::None;
                const bool retired = !QFile::exists(pollFile);  // killed after it went: the poll end was done
                EXPECT_EQ(endOfPoll(), retired ? PollFiles::Finish::NoFile : PollFiles::Finish::Posted);
                EXPECT_EQ(posted(), t.posted);
                EXPECT_EQ(read("Data/F01.txt"), t.held);
                EXPECT_EQ(read("Data/POLLREF.txt"), t.kept);
                EXPECT_EQ(QFile::exists(PostingJournalPath()), retired);
            }
        }
    }
}
