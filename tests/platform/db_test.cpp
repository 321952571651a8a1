/*
 * Exercises Platform::Database over SQLite files, along with Platform::ActiveError. The
 * DatabaseFiles fixture gives each test a fresh temporary folder. Its makeDatabase writes an empty
 * file, opens it and creates table t with a case-insensitive unique key. Its errorOpening turns a
 * failed open into its error number, or 0. The tests map failures at open to error numbers. They
 * also cover bound values and key collation, transaction and savepoint scopes, lock and folder
 * errors, and a prepared statement outliving its database. A last test checks that the current
 * error's scopes nest.
 */
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/error.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <type_traits>
#include <unistd.h>
#include <utility>

namespace {

// `for (auto &r : db.snapshot(...).rows())` must not walk the rows of a temporary gone at the loop's start.
static_assert(!std::is_reference_v<decltype(std::declval<Platform::Snapshot>().rows())>);

class DatabaseFiles : public ::testing::Test {
protected:
    // Names resolve inside m_dir, which QTemporaryDir removes with the fixture.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QString makeDatabase(const QString &name)
    {
        const QString file = path(name);
        QFile(file).open(QIODevice::WriteOnly);  // an empty file is an empty database
        Platform::Database db = Platform::Database::open(file);
        db.execute(QStringLiteral("CREATE TABLE t (k TEXT COLLATE NOCASE UNIQUE, v TEXT)"));
        return file;
    }

    // Returns 0 when the open succeeds, the opened database being dropped at once; only
    // Platform::Error is caught, so any other exception still fails the test.
    int errorOpening(const QString &file)
    {
        try {
            Platform::Database::open(file);
        } catch (const Platform::Error &e) {
            return e.number();
        }
        return 0;
    }

    QTemporaryDir m_dir;
};

TEST_F(DatabaseFiles, MissingFileIs3024AndIsNotCreated)
{
    // The failed attempt must not leave a file behind, and an empty path is reported as missing
    // too.
    EXPECT_EQ(errorOpening(path(QStringLiteral("none.mdb"))), Platform::ErrorNo::DatabaseMissing);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("none.mdb"))));
    EXPECT_EQ(errorOpening(QString()), Platform::ErrorNo::DatabaseMissing);
}

TEST_F(DatabaseFiles, FileThatIsNoDatabaseIs3049AtTheOpen)
{
    QFile text(path(QStringLiteral("text.mdb")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // 3000 bytes of text carry no database header; the size check after the open shows the failed
    // open left the file untouched.
    text.write(QByteArray(3000, 'T'));
    text.close();
    EXPECT_EQ(errorOpening(path(QStringLiteral("text.mdb"))), Platform::ErrorNo::DatabaseCorrupt);
    EXPECT_EQ(QFile(path(QStringLiteral("text.mdb"))).size(), 3000);
}

TEST_F(DatabaseFiles, DamagedPageIs3049AtTheOpen)
{
    const QString file = makeDatabase(QStringLiteral("d.mdb"));
    {
        // Scoped so this connection closes before the raw bytes of the file are overwritten.
        Platform::Database db = Platform::Database::open(file);
        // 300 rows of 50-character values give the table enough pages for the damaged one to
        // matter.
        for (int i = 0; i < 300; ++i)
            db.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {QString::number(i), QString(50, 'v')});
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(4096);  // the whole of page 2, the table's root
    f.write(QByteArray(4096, '\xFF'));
    f.close();
    // The damage must be found by the open itself, not by a later query.
    EXPECT_EQ(errorOpening(file), Platform::ErrorNo::DatabaseCorrupt);
}

TEST_F(DatabaseFiles, PathsWithApostrophesBlanksAndUriCharactersOpen)
{
    // The folder name holds an apostrophe, blanks, '#', '?' and "%20". The check at the end shows
    // nothing was created at the path cut short at '?'.
    QDir(m_dir.path()).mkpath(QStringLiteral("O'Hara #1 ?x%20"));
    const QString file = makeDatabase(QStringLiteral("O'Hara #1 ?x%20/Clock103.mdb"));
    EXPECT_EQ(errorOpening(file), 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("O'Hara #1 "))));
}

TEST_F(DatabaseFiles, BoundValuesAreStoredAsTheyAreAndKeysIgnoreCase)
{
    Platform::Database db = Platform::Database::open(makeDatabase(QStringLiteral("b.mdb")));
    // Bound as a parameter, this text must be stored exactly as given, with no statement run from
    // it.
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
    db.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {QStringLiteral("Key"), hostile});
    // An empty QString is stored as an empty value, not NULL, while QVariant() is stored as NULL;
    // the two IS NULL queries below tell them apart.
    db.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {QStringLiteral("empty"), QString()});
    db.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {QStringLiteral("null"), QVariant()});

    // "KEY" finds the row stored as "Key" because the column collates with NOCASE.
    const auto rows = db.snapshot(QStringLiteral("SELECT v FROM t WHERE k = ?"), {QStringLiteral("KEY")});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.rows()[0].value(0).toString(), hostile);
    const auto empty = db.snapshot(QStringLiteral("SELECT v IS NULL, v FROM t WHERE k = 'empty'"));
    EXPECT_EQ(empty.rows()[0].value(0).toInt(), 0);
    const auto null = db.snapshot(QStringLiteral("SELECT v IS NULL FROM t WHERE k = 'null'"));
    EXPECT_EQ(null.rows()[0].value(0).toInt(), 1);

    try {
        // "kEy" equals "Key" under NOCASE, so the UNIQUE key refuses it with DuplicateKey.
        db.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {QStringLiteral("kEy"), QStringLiteral("again")});
        FAIL() << "a duplicate key was stored";
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.number(), Platform::ErrorNo::DuplicateKey);
    }
    try {
        db.snapshot(QStringLiteral("SELECT * FROM missing"));
        FAIL();
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.number(), Platform::ErrorNo::TableNotFound);
    }
}

TEST_F(DatabaseFiles, TransactionLeftWithoutCommitIsRolledBack)
{
    Platform::Database db = Platform::Database::open(makeDatabase(QStringLiteral("t.mdb")));
    try {
        // The transaction is destroyed during stack unwinding without a commit, which must roll
        // back its insert.
        Platform::Database::Transaction transaction(db);
        db.execute(QStringLiteral("INSERT INTO t VALUES ('a', '1')"));
        throw Platform::Error(1, QStringLiteral("stop"));
    } catch (const Platform::Error &) {
    }
    EXPECT_TRUE(db.snapshot(QStringLiteral("SELECT * FROM t")).empty());
}

// A healthy file is offered for repair only when the engine calls it corrupt:
// a lock held elsewhere or a file that cannot be read is not damage.
TEST_F(DatabaseFiles, LockedFileIs3218AndAFolderIs3051NeitherIsCorrupt)
{
    const QString file = makeDatabase(QStringLiteral("locked.mdb"));
    Platform::Clock::setFastClock(50);  // the busy wait shortens with the test's pauses
    {
        Platform::Database other = Platform::Database::open(file);
        // This connection holds an exclusive lock, so a second open must fail with RecordLocked
        // and the exact description below, not be taken for damage.
        other.execute(QStringLiteral("BEGIN EXCLUSIVE"));
        try {
            Platform::Database::open(file);
            FAIL() << "a database held locked opened";
        } catch (const Platform::Error &e) {
            EXPECT_EQ(e.number(), Platform::ErrorNo::RecordLocked);
            EXPECT_EQ(e.description(), QStringLiteral("Could not update; currently locked."));
        }
        // Releasing the lock before the scope ends lets the later open succeed.
        other.execute(QStringLiteral("ROLLBACK"));
    }
    Platform::Clock::setFastClock(1);
    EXPECT_EQ(errorOpening(file), 0);

    // A folder named like a database fails with FileLocked, carrying the engine's "unable to open"
    // text, and not with DatabaseCorrupt.
    QDir(m_dir.path()).mkdir(QStringLiteral("folder.mdb"));
    try {
        Platform::Database::open(path(QStringLiteral("folder.mdb")));
        FAIL() << "a folder opened as a database";
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.number(), Platform::ErrorNo::FileLocked);
        EXPECT_TRUE(e.description().contains(QStringLiteral("unable to open"))) << e.description().toStdString();
    }
}

TEST_F(DatabaseFiles, SavepointRollbackUndoesOnlyItsOwnWork)
{
    Platform::Database db = Platform::Database::open(makeDatabase(QStringLiteral("s.mdb")));
    {
        Platform::Database::Transaction outer(db);
        db.execute(QStringLiteral("INSERT INTO t VALUES ('outer', '1')"));
        {
            // A transaction begun inside another reports nested(), and its rollback undoes only
            // its own insert.
            Platform::Database::Transaction inner(db);
            EXPECT_TRUE(inner.nested());
            db.execute(QStringLiteral("INSERT INTO t VALUES ('inner', '2')"));
            inner.rollback();
        }
        {
            Platform::Database::Transaction kept(db);
            db.execute(QStringLiteral("INSERT INTO t VALUES ('kept', '3')"));
            kept.commit();
        }
        {
            // Left without a commit: the scope's end undoes it.
            Platform::Database::Transaction dropped(db);
            db.execute(QStringLiteral("INSERT INTO t VALUES ('dropped', '4')"));
        }
        // Ending the nested scopes leaves the outer transaction open.
        EXPECT_TRUE(db.inTransaction());
        outer.commit();
    }
    EXPECT_FALSE(db.inTransaction());
    // Ordering by v puts 'outer' (v '1') before 'kept' (v '3'); 'inner' and 'dropped' must be
    // gone.
    const auto rows = db.snapshot(QStringLiteral("SELECT k FROM t ORDER BY v"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.rows()[0].value(0).toString(), QStringLiteral("outer"));
    EXPECT_EQ(rows.rows()[1].value(0).toString(), QStringLiteral("kept"));

    // An outer rollback takes a released savepoint's work with it.
    {
        Platform::Database::Transaction outer(db);
        Platform::Database::Transaction inner(db);
        db.execute(QStringLiteral("INSERT INTO t VALUES ('late', '5')"));
        // Committing the inner scope only releases it, so the outer rollback still undoes 'late'
        // and the count stays at 2.
        inner.commit();
        outer.rollback();
    }
    EXPECT_EQ(db.snapshot(QStringLiteral("SELECT k FROM t")).size(), 2u);

    // A trigger's RAISE(ROLLBACK) ends the outer transaction itself: a savepoint begun after it
    // would be a transaction of its own, its commit on disk while the run it belongs to is undone.
    db.execute(
        QStringLiteral("CREATE TRIGGER r BEFORE INSERT ON t WHEN NEW.k = 'x' BEGIN SELECT RAISE(ROLLBACK, 'no'); END"));
    {
        Platform::Database::Transaction outer(db);
        // The trigger's RAISE(ROLLBACK) throws and ends the outer transaction on the engine's
        // side.
        EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO t VALUES ('x', '6')")), Platform::Error);
        try {
            // The failure may come from the savepoint's creation, its insert or its commit; any
            // Platform::Error passes, and reaching the ADD_FAILURE means all three went through.
            Platform::Database::Transaction later(db);
            db.execute(QStringLiteral("INSERT INTO t VALUES ('after', '7')"));
            later.commit();
            ADD_FAILURE() << "a savepoint after the rollback committed";
        } catch (const Platform::Error &) {
        }
        // The outer transaction is already gone, so its commit must throw rather than report
        // success.
        EXPECT_THROW(outer.commit(), Platform::Error);
    }
    // Still the two rows from earlier: 'x' was refused and 'after' was not kept.
    EXPECT_EQ(db.snapshot(QStringLiteral("SELECT k FROM t")).size(), 2u);
}

// The descriptors of this process open on a file.
int openDescriptors(const QString &file)
{
    // Linux only: every entry of /proc/self/fd is resolved with readlink and compared with the
    // file's canonical path. readlink writes no terminating NUL, so n bounds the comparison; a
    // failed readlink gives n ≤ 0 and adds nothing.
    const QByteArray target = QFile::encodeName(QFileInfo(file).canonicalFilePath());
    int count = 0;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System)) {
        char link[4096];
        const ssize_t n = ::readlink(QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd).constData(), link,
                                     sizeof link);
        count += n > 0 && QByteArray(link, n) == target;
    }
    return count;
}

TEST_F(DatabaseFiles, AnEngineStatementOutlivingItsDatabaseLetsTheFileGo)
{
    const QString file = makeDatabase(QStringLiteral("e.mdb"));
    Platform::Database db = Platform::Database::open(file);
    db.execute(QStringLiteral("INSERT INTO t VALUES ('Key', 'v')"));
    // The statement is prepared here and bind returns the statement, so bind and next chain; "KEY"
    // finds "Key" through NOCASE.
    Platform::Database::EngineStatement read = db.prepareForEngine(QStringLiteral("SELECT v FROM t WHERE k = ?"));
    ASSERT_TRUE(read.bind(0, QByteArrayView("KEY")).next());
    EXPECT_EQ(read.text(0), QByteArrayView("v"));
    ASSERT_GT(openDescriptors(file), 0);
    // Closing the database must release every descriptor on the file even though the statement is
    // still alive, and the statement must then throw instead of reading.
    db.close();
    EXPECT_EQ(openDescriptors(file), 0);
    EXPECT_THROW(read.next(), Platform::Error);
}

// ActiveError scopes stack: leaving the inner one restores the outer number and description, and
// with none active the number is 0.
TEST(CurrentError, ScopesNestAndRestore)
{
    EXPECT_EQ(Platform::currentErrorNumber(), 0);
    {
        Platform::ActiveError outer(3024, QStringLiteral("outer"));
        {
            Platform::ActiveError inner(70, QStringLiteral("inner"));
            EXPECT_EQ(Platform::currentErrorNumber(), 70);
        }
        EXPECT_EQ(Platform::currentErrorNumber(), 3024);
        EXPECT_EQ(Platform::currentErrorDescription(), QStringLiteral("outer"));
    }
    EXPECT_EQ(Platform::currentErrorNumber(), 0);
}

} // namespace
