/*
 * Runs the exit child program as a separate process and checks that it ends normally, with the
 * expected exit code and a line of text in its output. The start-up failures covered are a missing
 * database, a folder in the database's place, a corrupt one and a locked one; the other paths are
 * the two ways out of a running program. The argument list gives the child its mode and the
 * answers for its boxes, in the order they will be asked. The child's merged output, including the
 * boxes it printed, is searched for the expected text.
 */
#include "platform/db.h"
#include "tests/support/fixture/TevHome.h"

#include <QDir>
#include <QProcess>

#include <functional>

namespace {

// The whole program, start to end, in a child process: a crash while Qt's
// globals go (a database connection closed after them) or a leak report
// shows in its exit status.
class ExitPaths : public TevHome {
protected:
    // The defaults describe a crash with no exit code, so a child that never reports back reads as
    // a failure rather than a pass.
    struct Outcome {
        bool finished = false;
        QProcess::ExitStatus status = QProcess::CrashExit;
        int code = -1;
        QString output;
    };

    Outcome run(const QStringList &arguments) const
    {
        QProcess child;
        child.setProgram(QStringLiteral(TEV_EXIT_CHILD));
        child.setArguments(arguments);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start();
        Outcome outcome;
        // A program left running without a window is the fault itself.
        outcome.finished = child.waitForFinished(60000);
        // A child killed after the 60-second wait reports CrashExit, so expectClean then fails on
        // the status as well as on `finished`.
        if (!outcome.finished) {
            child.kill();
            child.waitForFinished();
        }
        outcome.status = child.exitStatus();
        outcome.code = child.exitCode();
        outcome.output = QString::fromLocal8Bit(child.readAll());
        return outcome;
    }

    // Each check prints the child's whole output on failure, since the boxes it showed are the
    // only record of which path it took.
    void expectClean(const Outcome &outcome, int code, const QString &shows, const char *path) const
    {
        EXPECT_TRUE(outcome.finished) << path << ": still running";
        EXPECT_EQ(outcome.status, QProcess::NormalExit) << path << ":\n" << outcome.output.toStdString();
        EXPECT_EQ(outcome.code, code) << path << ":\n" << outcome.output.toStdString();
        EXPECT_TRUE(outcome.output.contains(shows)) << path << ":\n" << outcome.output.toStdString();
    }
};

TEST_F(ExitPaths, StartUpThatEndsEarlyExitsCleanly)
{
    struct Case {
        const char *path;
        std::function<void()> prepare;
        QStringList arguments;
        QString shows;
    };
    // The cases run in order in one home folder and build on each other. The third removes the
    // folder made by the second and writes 4096 identical bytes as the database. The fourth
    // prepares nothing and reuses that corrupt file, answering Yes to the repair question and then
    // Ok to two boxes.
    const Case cases[] = {
        {"missing database",
         [] {},
         {QStringLiteral("start"), QStringLiteral("Ok")},
         QStringLiteral("Kovra Error#: 3024")},
        {"folder in its place",
         [this] { QDir(home()).mkdir(QStringLiteral("Clock103.mdb")); },
         {QStringLiteral("start"), QStringLiteral("Ok")},
         QStringLiteral("Kovra Error#: 3051")},
        {"corrupt, repair refused",
         [this] {
             QDir(home()).rmdir(QStringLiteral("Clock103.mdb"));
             writeFile(QStringLiteral("Clock103.mdb"), QByteArray(4096, '\x11'));
         },
         {QStringLiteral("start"), QStringLiteral("No")},
         QStringLiteral("Do you want to repair it?")},
        {"corrupt, repair failed",
         [] {},
         {QStringLiteral("start"), QStringLiteral("Yes"), QStringLiteral("Ok"), QStringLiteral("Ok")},
         QStringLiteral("Repair database operation failed.")},
    };
    for (const Case &c : cases) {
        c.prepare();
        // Every start-up that ends early is expected to leave with exit code 1.
        expectClean(run(c.arguments), 1, c.shows, c.path);
    }
}

TEST_F(ExitPaths, LockedDatabaseEndsCleanlyAndStaysLocked)
{
    installDefaultDatabase();
    // A second connection holds an exclusive transaction for the whole child run, so the child
    // meets a locked database. It is rolled back only after the child has gone.
    Platform::Database other = Platform::Database::open(file(QStringLiteral("Clock103.mdb")));
    other.execute(QStringLiteral("BEGIN EXCLUSIVE"));
    expectClean(run({QStringLiteral("start"), QStringLiteral("Ok")}), 1, QStringLiteral("Kovra Error#: 3218"),
                "locked");
    other.execute(QStringLiteral("ROLLBACK"));
}

TEST_F(ExitPaths, EveryWayOutOfARunningProgramExitsCleanly)
{
    installDefaultDatabase();
    // Both ways out should end with code 0, and only after the child printed "main window shown",
    // so the exit really came from a running main window.
    expectClean(run({QStringLiteral("exit")}), 0, QStringLiteral("main window shown"), "Setup > Exit");
    expectClean(run({QStringLiteral("close-splash")}), 0, QStringLiteral("main window shown"),
                "splash closed before its tick");
}

} // namespace
