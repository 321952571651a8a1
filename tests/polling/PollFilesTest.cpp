/*
 * These tests cover the layer that writes clock poll records to disk. Records are appended byte
 * for byte, each ending in CRLF, to both the day's log and POLL.txt under the Data folder.
 * DataFiles opens both files together, and its writes either reach both files whole or leave
 * neither with a partial record. Open and write failures become Platform::Error values carrying a
 * numbered code mapped from errno. FinishPollFile then decides whether POLL.txt is posted and
 * deleted, kept for a later posting, or discarded. Platform::setOpener and Clock::setToday let the
 * tests inject failing opens and fix the date.
 */
#include "polling/PollFiles.h"

#include "app/AppMain.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tests/support/fixture/TevHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

using PollFiles::Finish;

// Returns "<missing>" when the file cannot be opened, so an absent file never compares equal to
// any content, not even to an empty file.
QByteArray slurp(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Has the same signature as ::open but fails every call with EACCES, so the refusal does not
// depend on the process's privileges or the file's mode bits.
int refuseOpen(const char *, int, mode_t)
{
    errno = EACCES;
    return -1;
}

class PollFilesTest : public TevHome {
protected:
    void SetUp() override
    {
        TevHome::SetUp();
        // Pointing AppPath at the fixture's home makes DayLogPath and PollFilePath resolve to the
        // same files that file("Data/...") names.
        AppMain::state().AppPath = home();
    }
    void TearDown() override
    {
        // The opener is reset before the base teardown, so a failing opener installed by a test
        // cannot affect removing the home folder or any later test.
        Platform::setOpener(nullptr);
        TevHome::TearDown();
    }
};

TEST_F(PollFilesTest, DayLogIsNamedByMonthThenDayOfTheGivenDate)
{
    // The year is dropped and month and day are zero-padded, so 7 December gives DATA1207 and 1
    // January gives DATA0101.
    EXPECT_EQ(PollFiles::DayLogPath(QDate(2026, 12, 7)), file("Data/DATA1207.log"));
    EXPECT_EQ(PollFiles::DayLogPath(QDate(2027, 1, 1)), file("Data/DATA0101.log"));
    EXPECT_EQ(PollFiles::PollFilePath(), file("Data/POLL.txt"));
}

// Control characters, the check characters and bytes above 127 pass as
// they came from the clock: a text conversion would corrupt the audit trail.
TEST_F(PollFilesTest, LineIsWrittenByteForByteWithCrLf)
{
    const QByteArray line("\\A!\x1dP1234\x1e\x1f"
                          "261207083000\xe9\x03\x36:\x04",
                          26);
    PollFiles::AppendFile f;
    f.open(file("Data/x.log"));
    f.writeLine(line);
    // An empty line still gets its CRLF, so the two writes leave the line followed by "\r\n\r\n".
    f.writeLine(QByteArray());
    EXPECT_EQ(slurp(file("Data/x.log")), line + "\r\n\r\n");
}

TEST_F(PollFilesTest, RecordsOfAPollAcrossMidnightStayInItsStartingDay)
{
    Platform::Clock::setToday(QDate(2026, 12, 7));
    PollFiles::DataFiles files;
    files.open();
    // The day's log path is fixed when open() runs, so moving the clock past midnight afterwards
    // must not redirect the write.
    Platform::Clock::setToday(QDate(2026, 12, 8));
    files.writeRecord("\\A!\x1dP1\x03\x30\x30\x04");
    files.close();
    EXPECT_EQ(slurp(file("Data/DATA1207.log")), QByteArray("\\A!\x1dP1\x03\x30\x30\x04\r\n"));
    EXPECT_FALSE(QFile::exists(file("Data/DATA1208.log")));
    EXPECT_EQ(slurp(file("Data/POLL.txt")), slurp(file("Data/DATA1207.log")));
}

TEST_F(PollFilesTest, TwoPollsAppendToOneLogAndPollFileHoldsOnlyItsOwn)
{
    Platform::Clock::setToday(QDate(2026, 12, 7));
    for (const char *record : {"first", "second"}) {
        PollFiles::DataFiles files;
        files.open();
        files.writeRecord(record);
        files.close();
        EXPECT_EQ(slurp(files.pollPath()), QByteArray(record) + "\r\n");
        // With no auto-import and an empty poster, POLL.txt is discarded and deleted, so the next
        // poll starts it empty while the day's log keeps growing.
        EXPECT_EQ(PollFiles::FinishPollFile(files.pollPath(), false, {}), Finish::Discarded);
    }
    EXPECT_EQ(slurp(file("Data/DATA1207.log")), QByteArray("first\r\nsecond\r\n"));
}

TEST_F(PollFilesTest, OpenFailuresCarryTheirNumberAndLeaveNothingOpen)
{
    // Removing Data makes open() fail with number 76, and the check below confirms that open()
    // does not recreate the folder.
    ASSERT_TRUE(QDir(file("Data")).removeRecursively());
    PollFiles::DataFiles files;
    try {
        files.open();
        FAIL() << "opened without a data folder";
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.number(), 76);
        EXPECT_EQ(e.description(), "Path not found");
    }
    EXPECT_FALSE(QDir(file("Data")).exists()) << "the poll files must not create the folder";

    // The day's log opens, POLL.txt is refused: the log is closed again.
    QDir(home()).mkdir("Data");
    // The counter is static so the lambda needs no capture. The day's log is opened first, so the
    // second call, for POLL.txt, is the one refused with EROFS.
    static int opens;
    opens = 0;
    Platform::setOpener([](const char *path, int flags, mode_t mode) {
        if (++opens == 2) {
            errno = EROFS;
            return -1;
        }
        return ::open(path, flags, mode);
    });
    try {
        files.open();
        FAIL() << "POLL.txt opened though refused";
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.number(), 70);
        EXPECT_EQ(e.description(), "Permission denied");
    }
    EXPECT_FALSE(files.log().isOpen());
    EXPECT_FALSE(files.poll().isOpen());
}

TEST_F(PollFilesTest, ErrnoMapsToTheFileErrorNumbers)
{
    const struct {
        int err;
        int number;
        const char *text;
    } cases[] = {
        {ENOENT, 76, "Path not found"},      {ENOTDIR, 76, "Path not found"},        {EACCES, 70, "Permission denied"},
        {EPERM, 70, "Permission denied"},    {EROFS, 70, "Permission denied"},       {ENOSPC, 61, "Disk full"},
        {EIO, 75, "Path/File access error"}, {EISDIR, 75, "Path/File access error"},
    };
    for (const auto &c : cases) {
        // Several errno values share one number: ENOENT and ENOTDIR both give 76, and EACCES,
        // EPERM and EROFS all give 70.
        const Platform::Error e = Platform::FileError(c.err);
        EXPECT_EQ(e.number(), c.number) << c.err;
        EXPECT_EQ(e.description(), c.text) << c.err;
    }
}

TEST_F(PollFilesTest, WriteToAFullDiskIsAnErrorNotALostLine)
{
    // /dev/full accepts the open but fails every write with ENOSPC, which maps to 61.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    PollFiles::AppendFile f;
    f.open("/dev/full");
    try {
        f.writeLine("record");
        FAIL() << "a line the disk refused was reported written";
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.number(), 61);
    }
}

TEST_F(PollFilesTest, RecordsTheDiskTookOnlyInPartLeaveNeitherFileWithAPiece)
{
    // A file size limit stands in for a disk that fills up in the middle of a write.
    QDir(home()).mkdir("Data");
    const QByteArrayList records{"\\A!\x1dP0\x1e"
                                 "101\x1e\x1f"
                                 "0403090705000",
                                 "\\A!\x1dP0\x1e"
                                 "102\x1e\x1f"
                                 "0403090706000"};
    // The join puts one CRLF between the two records, and the +2 adds the CRLF after the last one,
    // so batch is the exact byte count writeRecords adds to each file.
    const qint64 batch = records.join("\r\n").size() + 2;
    const QString pollPath = PollFiles::PollFilePath(), logPath = PollFiles::DayLogPath(Platform::Clock::today());
    const auto size = [](const QString &path) { return QFileInfo(path).size(); };
    struct rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring it
    // makes the write fail with an error instead.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    const struct {
        const char *name;
        qint64 pollBefore;  // POLL.txt's length before: the limit falls inside its write or the log's
        qint64 limit;
    } cases[] = {
        {"the day's log fills up", 0, batch / 2},
        {"POLL.txt fills up", batch, batch + batch / 2},
    };
    // In the first case the log's limit is half a batch. In the second, POLL.txt already holds one
    // batch, so the empty log takes the whole batch and POLL.txt runs out halfway through its own
    // write.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath);
        QFile::remove(pollPath);
        if (c.pollBefore > 0)
            PollFiles::AppendLine(pollPath, QByteArray(c.pollBefore - 2, 'x'));
        PollFiles::DataFiles files;
        files.open();
        struct rlimit limited = unlimited;
        limited.rlim_cur = static_cast<rlim_t>(c.limit);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        EXPECT_THROW(files.writeRecords(records), Platform::Error);
        // The limit is lifted before the size checks, so neither the checks nor the next case's
        // setup run under it.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        // Both checks require writeRecords to roll back whatever either file took: the log returns
        // to empty and POLL.txt to its earlier length.
        EXPECT_EQ(size(logPath), 0);
        EXPECT_EQ(size(pollPath), c.pollBefore);
    }
    std::signal(SIGXFSZ, oldSignal);
}

TEST_F(PollFilesTest, RefusedOpenIsPermissionDeniedEvenForRoot)
{
    Platform::setOpener(refuseOpen);
    try {
        PollFiles::AppendLine(file("Data/x.log"), "r");
        FAIL();
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.number(), 70);
    }
}

// POLL.txt is deleted only when its records went where they belong; a
// failed posting keeps it for the next one.
TEST_F(PollFilesTest, EndStepsDeleteOnlyWhatWasPostedOrNotToBePosted)
{
    const struct {
        const char *target;
        bool autoImport;
        bool postingFails;  // the text target's folder is missing, and so is the product database
        Finish expected;
    } cases[] = {
        {"Text Files", false, false, Finish::Posted},   {"Text Files", false, true, Finish::Kept},
        {"Text Files", true, false, Finish::Posted},    {"Kovra-Vesk", true, true, Finish::Kept},
        {"Kovra-Vesk", false, true, Finish::Discarded}, {"Kovra-Brix", false, true, Finish::Discarded},
    };
    const QString posted = file("Data/out.txt");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.autoImport ? " auto" : "") + (c.postingFails ? " fails" : ""));
        AppMain::settings().TargetType = c.target;
        AppMain::settings().AutoImport = c.autoImport;
        // When posting should fail, the text file path points into a folder that does not exist.
        AppMain::settings().TextFileSettings.TextFileName = c.postingFails ? file("none/out.txt") : posted;
        AppMain::settings().TargetDbPath = file("none/Vesk.mdb");
        if (c.expected == Finish::Kept)
            answerOk();
        const QString poll = file("Data/POLL.txt");
        QFile::remove(poll);
        QFile::remove(posted);
        PollFiles::AppendLine(poll, "P0\x1e"
                                    "1234\x1e\x1f"
                                    "261207083000\x03");
        // Without a poster argument, the outcome follows the settings. A text target posts whether
        // or not auto-import is set. Other targets are discarded without auto-import even when
        // posting would fail, and are kept only when auto-import is set and posting fails.
        EXPECT_EQ(PollFiles::FinishPollFile(poll), c.expected);
        EXPECT_EQ(QFile::exists(poll), c.expected == Finish::Kept);
        // A successful posting writes one CSV line per record, with the record's 261207083000
        // shown as date 12/07/26 and time 08:30.
        EXPECT_EQ(slurp(posted), c.expected == Finish::Posted ? QByteArray("0,1234,12/07/26,08:30\r\n") : "<missing>");
    }
    // A path with no file behind it gives NoFile.
    EXPECT_EQ(PollFiles::FinishPollFile(file("Data/none.txt")), Finish::NoFile);
}

TEST_F(PollFilesTest, PollAfterAFailedPostingAppendsAndTheNextPostingTakesBoth)
{
    QByteArrayList seen;
    // Each poster records POLL.txt's contents at the moment of posting and reports the given
    // success.
    const auto poster = [&](bool ok) {
        return [&, ok](const QString &f) {
            seen << slurp(f);
            return ok;
        };
    };
    PollFiles::DataFiles files;
    files.open();
    files.writeRecord("one");
    files.close();
    EXPECT_EQ(PollFiles::FinishPollFile(files.pollPath(), true, poster(false)), Finish::Kept);
    // The failed posting kept POLL.txt, so this poll appends to it and the next posting receives
    // both records at once.
    files.open();
    files.writeRecord("two");
    files.close();
    EXPECT_EQ(PollFiles::FinishPollFile(files.pollPath(), true, poster(true)), Finish::Posted);
    EXPECT_EQ(seen, (QByteArrayList{"one\r\n", "one\r\ntwo\r\n"}));
    EXPECT_FALSE(QFile::exists(files.pollPath()));
}

} // namespace
