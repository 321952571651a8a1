/*
 * Imports an older clock database into the main one through AppMain::ImportDatabase. The tests
 * check row counts, skipped duplicate keys, defaults for missing columns, the error box, and that
 * no source stays attached. makeSource copies the new-database template into a folder and adds one
 * row each to Registry, ClkMsg and TcpClocks and two to Clocks. Some tests then alter that source
 * before importing it. Each import ends in one box, answered by the single Ok queued before it.
 */
#include "app/AppMain.h"
#include "platform/ui.h"
#include "tests/support/fixture/TevHome.h"

#include <QDir>
#include <QFile>

namespace {

using Platform::Ui::Answer;

class Import : public MainDbHome {
protected:
    // An older clock database with rows of its own in every table.
    QString makeSource(const QString &folder, bool withTcpClocks = true)
    {
        QDir().mkpath(file(folder));
        const QString path = file(folder + QStringLiteral("/Clock102.mdb"));
        QFile::copy(QStringLiteral(TEV_NEW_CLOCK_DB), path);
        // The copy is made writable by its owner so that the inserts below can change it, whatever
        // mode the template file has.
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        Platform::Database src = Platform::Database::open(path);
        src.execute(QStringLiteral("INSERT INTO Registry VALUES ('Application', 'Clock', '2')"));
        src.execute(QStringLiteral("INSERT INTO Clocks (\"Clock Identifier\", PhoneNo) VALUES ('Front door', '')"));
        src.execute(QStringLiteral("INSERT INTO Clocks (\"Clock Identifier\", PhoneNo) VALUES ('Dock', '555')"));
        src.execute(QStringLiteral("INSERT INTO ClkMsg VALUES ('Welcome', '002', 'Hello')"));
        src.execute(QStringLiteral("INSERT INTO TcpClocks (ScreenID, Description, octet1, octet2, octet3, octet4) "
                                   "VALUES (7, 'Gate', 10, 0, 0, 7)"));
        // Dropping TcpClocks after its insert leaves a source that lacks that table, for the
        // missing-table test.
        if (!withTcpClocks)
            src.execute(QStringLiteral("DROP TABLE TcpClocks"));
        return path;
    }

    std::size_t count(const QString &table) const
    {
        // The table name is quoted because some names, such as "Function Keys", contain blanks.
        return AppMain::state().MainDb.snapshot(QStringLiteral("SELECT * FROM \"%1\"").arg(table)).size();
    }
};

TEST_F(Import, NewRowsAreAddedAndKeysAlreadyThereSkipped)
{
    // The main database already holds the source's 'Front door' under another case. The import
    // must treat it as the same key and skip it, so only 'Dock' is added and PhoneNo stays 'mine'.
    AppMain::state().MainDb.execute(
        QStringLiteral("INSERT INTO Clocks (\"Clock Identifier\", PhoneNo) VALUES ('front DOOR', 'mine')"));
    const QString source = makeSource(QStringLiteral("old"));

    Platform::Ui::queueAnswer(Answer::Ok);

    AppMain::ImportDatabase(source);

    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("Database was imported successfully."));
    EXPECT_EQ(boxes()[0].style, 64);
    EXPECT_EQ(count(QStringLiteral("Clocks")), 2u);
    const auto front = AppMain::state().MainDb.snapshot(
        QStringLiteral("SELECT PhoneNo FROM Clocks WHERE \"Clock Identifier\" = 'Front Door'"));
    EXPECT_EQ(front.rows().front().value(0).toString(), QStringLiteral("mine"));
    EXPECT_EQ(count(QStringLiteral("Registry")), 1u);
    EXPECT_EQ(count(QStringLiteral("ClkMsg")), 1u);
    EXPECT_EQ(count(QStringLiteral("TcpClocks")), 1u);
    // The template's shipped rows are already in the main database and must be skipped, not added
    // a second time.
    EXPECT_EQ(count(QStringLiteral("Function Keys")), 8u);  // the same shipped rows, not doubled
}

TEST_F(Import, OlderTablesMissingAColumnGetItsDefaultAndExtraColumnsStayBehind)
{
    const QString source = makeSource(QStringLiteral("old"));
    {
        // The source loses PhoneNo from Clocks and poll from TcpClocks, and gains an extra ClkMsg
        // column. The import must fill in the main table's defaults and leave the extra column
        // behind.
        Platform::Database src = Platform::Database::open(source);
        src.execute(QStringLiteral("ALTER TABLE Clocks DROP COLUMN PhoneNo"));
        src.execute(QStringLiteral("ALTER TABLE TcpClocks DROP COLUMN poll"));
        src.execute(QStringLiteral("ALTER TABLE ClkMsg ADD COLUMN Retired TEXT DEFAULT 'gone'"));
    }
    Platform::Ui::queueAnswer(Answer::Ok);

    AppMain::ImportDatabase(source);

    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("Database was imported successfully."));
    const auto clocks = AppMain::state().MainDb.snapshot(
        QStringLiteral("SELECT \"Clock Identifier\", PhoneNo, \"Baud Rate\" FROM Clocks ORDER BY 1"));
    ASSERT_EQ(clocks.size(), 2u);
    for (const auto &row : clocks.rows()) {
        EXPECT_EQ(row.value(1).toString(), QString()) << "a dial would ring the column's name";
        EXPECT_EQ(row.value(2).toInt(), 9600);
    }
    EXPECT_EQ(clocks.rows()[0].value(0).toString(), QStringLiteral("Dock"));
    const auto tcp = AppMain::state().MainDb.snapshot(
        QStringLiteral("SELECT Description, octet4, poll FROM TcpClocks"));
    ASSERT_EQ(tcp.size(), 1u);
    EXPECT_EQ(tcp.rows()[0].value(0).toString(), QStringLiteral("Gate"));
    EXPECT_EQ(tcp.rows()[0].value(1).toInt(), 7);
    EXPECT_EQ(tcp.rows()[0].value(2).toInt(), 0);
    const auto msg = AppMain::state().MainDb.snapshot(
        QStringLiteral("SELECT PromptName, PromptNo, Prompt FROM ClkMsg"));
    ASSERT_EQ(msg.size(), 1u);
    EXPECT_EQ(msg.rows()[0].value(2).toString(), QStringLiteral("Hello"));
}

TEST_F(Import, SecondImportOfTheSameFileChangesNothing)
{
    const QString source = makeSource(QStringLiteral("old"));
    Platform::Ui::queueAnswer(Answer::Ok);
    AppMain::ImportDatabase(source);
    const auto before = AppMain::state().MainDb.snapshot(QStringLiteral("SELECT * FROM Clocks")).size();

    Platform::Ui::queueAnswer(Answer::Ok);

    // Every key is already present after the first import, so this second run must leave the
    // counts as they were.
    AppMain::ImportDatabase(source);

    EXPECT_EQ(AppMain::state().MainDb.snapshot(QStringLiteral("SELECT * FROM Clocks")).size(), before);
    EXPECT_EQ(count(QStringLiteral("Registry")), 1u);
    EXPECT_EQ(count(QStringLiteral("Function Keys Mappings")), 4u);
}

TEST_F(Import, MissingTableStopsWithTheErrorAndKeepsTheTablesBefore)
{
    const QString source = makeSource(QStringLiteral("old"), false);

    Platform::Ui::queueAnswer(Answer::Ok);

    AppMain::ImportDatabase(source);

    // The import stops at the missing TcpClocks with an error box naming it. The Clocks and ClkMsg
    // rows imported before that point stay in place.
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(boxes()[0].title.startsWith(QStringLiteral("Kovra Error#: ")));
    EXPECT_TRUE(boxes()[0].text.contains(QStringLiteral("TcpClocks")));
    EXPECT_EQ(count(QStringLiteral("Clocks")), 2u);
    EXPECT_EQ(count(QStringLiteral("ClkMsg")), 1u);
    // Nothing stays attached to the main database.
    const Platform::Snapshot attached = AppMain::state().MainDb.snapshot(QStringLiteral("PRAGMA database_list"));
    for (const auto &row : attached.rows())
        EXPECT_NE(row.value(1).toString(), QStringLiteral("src"));
}

TEST_F(Import, PathWithApostropheAndBlanksIsImported)
{
    // The apostrophe and the blanks in the folder name must still let the source path open.
    const QString source = makeSource(QStringLiteral("O'Brien's old clocks"));

    Platform::Ui::queueAnswer(Answer::Ok);

    AppMain::ImportDatabase(source);

    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, QStringLiteral("Database was imported successfully."));
    EXPECT_EQ(count(QStringLiteral("Clocks")), 2u);
}

TEST_F(Import, MissingOrDamagedSourceShowsTheErrorAndCreatesNothing)
{
    Platform::Ui::queueAnswer(Answer::Ok);
    // Trying a missing source shows error 3024 and must not create the file as a side effect.
    AppMain::ImportDatabase(file(QStringLiteral("nowhere/Clock102.mdb")));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, QStringLiteral("Kovra Error#: 3024"));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("nowhere/Clock102.mdb"))));

    // A file of 2048 identical bytes is not a database, so the import shows error 3049 instead.
    writeFile(QStringLiteral("Clock102.mdb"), QByteArray(2048, 'z'));
    Platform::Ui::queueAnswer(Answer::Ok);
    AppMain::ImportDatabase(file(QStringLiteral("Clock102.mdb")));
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].title, QStringLiteral("Kovra Error#: 3049"));
}

} // namespace
