// The TCP/IP link layer end to end: the built libraries loaded from the
// application folder, emulated clocks on loopback addresses.
#include "app/AppMain.h"
#include "app/MainHooks.h"
#include "app/frmMDI.h"
#include "link/SerialClk.h"
#include "link/TCPIP.h"
#include "link/frmCancelSend.h"
#include "platform/clock.h"
#include "startup/Startup.h"
#include "tests/support/fixture/TevHome.h"

#include "LinkHome.h"
#include "TcpClock.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <chrono>
#include <thread>

namespace {

using TCPIP::Build;
using tevtest::TcpClock;

// Fixture with the main database left closed: tests either run the whole start-up through start()
// or call openMainDb themselves.
class TcpLink : public MainDbHome {
protected:
    TcpLink() : MainDbHome(Db::Closed) {}

    void TearDown() override
    {
        // A cancel window left from a download is deleted so the next test does not find it.
        // Deleting a null pointer does nothing when no window was opened.
        delete static_cast<QObject *>(frmCancelSend::existing());
        MainHooks::reset();
        TevHome::TearDown();
    }

    // The Clock setting picks the interface start-up uses: 2 loads the 32-bit library, and 0 and 3
    // load none. A failed ASSERT returns only from this helper.
    void start(const char *clock)
    {
        putSetting(QStringLiteral("Application"), QStringLiteral("Clock"), QString::fromLatin1(clock));
        ASSERT_EQ(AppMain::Main(), AppMain::StartResult::Running);
    }
    // The database file is opened directly because the main database may not be open yet. Clock n
    // gets 127.0.0.(n+1), so addClock(12) has octet4 13, as checked in the settings test.
    void addClock(int n)
    {
        Platform::Database db = Platform::Database::open(file(QStringLiteral("Clock103.mdb")));
        db.execute(QStringLiteral("INSERT INTO TcpClocks (ScreenID, octet1, octet2, octet3, octet4) "
                                  "VALUES (?, 127, 0, 0, ?)"),
                   {n, n + 1});
    }

    // One poll of clock n through the chosen build, into a space-filled buffer one byte longer
    // than kRxBufSize.
    uint32_t poll(Build build, int n)
    {
        std::vector<char> buffer(TCPIP::kRxBufSize + 1, ' ');
        return TCPIP::Api(build).PollTimeClock(1, tevtest::controllerOf(n), tevtest::terminalOf(n), nullptr,
                                               buffer.data());
    }
    // The first poll listens; then the clock connects and is polled until taken.
    uint32_t accept(Build build, TcpClock &clock, int n)
    {
        // The first poll is what makes the library listen, so it must come before connect. 99 is
        // returned when connect fails, and the caller's expected status does not match it. After
        // that, polling repeats every 2 ms for up to 3 seconds while the clock is still not
        // connected.
        poll(build, n);
        if (!clock.connect())
            return 99;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        uint32_t status = poll(build, n);
        while (status == TEVTCP_NOT_CONNECTED && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            status = poll(build, n);
        }
        return status;
    }

    // Title and text only, without the style. The shown list is not cleared here, so boxes build
    // up across a test until clearShown is called.
    static QStringList boxes() { return tevtest::boxLines(tevtest::BoxPart::TitleText); }
    static QString panel5() { return frmMDI::instance()->sbrStatus->panel(StatusPanel::TcpIpClock); }
};

const QString kAppTitle = QStringLiteral("Kovra-TEV|");

// Clock 2 loads only the 32-bit build, and a clock connecting on loopback is taken with nothing
// waiting. buffer.log is 128 × 256 = 32768 bytes.
TEST_F(TcpLink, StartUpWithClockTwoStartsTheLinkAndAClockIsTaken)
{
    const quint16 port = prepareTcpLink();
    start("2");
    EXPECT_TRUE(TCPIP::IsLoaded(Build::Tev32));
    EXPECT_FALSE(TCPIP::IsLoaded(Build::Tev95));
    TcpClock clock(tevtest::clockAddress(3), port);
    EXPECT_EQ(accept(Build::Tev32, clock, 3), TEVTCP_NOTHING_WAITING);
    EXPECT_EQ(boxes(), QStringList());
    EXPECT_EQ(panel5(), QStringLiteral("TCP/IP Clock: NONE"));
    EXPECT_EQ(QFileInfo(file(QStringLiteral("buffer.log"))).size(), 128 * 256);
}

// With default clock 5 connected, set time sends one framed message of T00 and twelve digits. Once
// the clock is gone, both clock 5 and clock 6 give the not-responding box, so three OKs are
// queued.
TEST_F(TcpLink, SetTimeSendsTheTimeOrSaysTheClockIsNotResponding)
{
    const quint16 port = prepareTcpLink();
    addClock(5);
    putSetting(QStringLiteral("TCPIP"), QStringLiteral("DefaultClock"), QStringLiteral("5"));
    start("2");
    ASSERT_EQ(panel5(), QStringLiteral("TCP/IP Clock: 5"));
    TcpClock clock(tevtest::clockAddress(5), port);
    ASSERT_EQ(accept(Build::Tev32, clock, 5), TEVTCP_NOTHING_WAITING);

    answerOk(3);
    MainHooks::tcpIpLink().setTimeTcpIpWinNT();
    ASSERT_TRUE(clock.waitForMessages(1));
    ASSERT_EQ(clock.messages().size(), 1u);
    EXPECT_TRUE(clock.messages()[0].framed);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^T00\\d{12}$"))
                    .match(QString::fromStdString(clock.messages()[0].text))
                    .hasMatch())
        << clock.messages()[0].text;

    // Gone without a poll to notice: its entry and socket are still in the table.
    clock.disconnect();
    MainHooks::tcpIpLink().setTimeTcpIpWinNT();
    TCPIP::state().SelTCPIPClock = {6, QStringLiteral("6"), QStringLiteral("1")};
    MainHooks::tcpIpLink().setTimeTcpIpWinNT();
    const QString notResponding = kAppTitle + QStringLiteral("Terminal is not responding.");
    EXPECT_EQ(boxes(), QStringList({kAppTitle + QStringLiteral("Time is set!"), notResponding, notResponding}));
}

TEST_F(TcpLink, SetTimeWithoutAClockAsksOnceAndStopsQuietly)
{
    prepareTcpLink();
    start("2");
    int asked = 0;
    // Replaced with a counter so the test sees the chooser asked for exactly once, without any
    // form opening.
    TCPIP::state().ChooseClock = [&asked] { ++asked; };
    MainHooks::tcpIpLink().setTimeTcpIpWinNT();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(boxes(), QStringList());
}

TEST_F(TcpLink, DownloadToADisconnectedClockKeepsTheFileAsItsCopyAndTheCopyItself)
{
    prepareTcpLink();
    start("2");
    // Commands separated by \x1e and CRLF, compared byte for byte with the copy.
    const QByteArray commands("O00\x1e\r\nD00 Hello\x1e\r\nO10\x1e\r\n");
    // A file name is passed in the file system's encoding, not as Windows-1252 text.
    const QString path = file(QStringLiteral("Data/caf\u00e9.dld"));
    writeFile(QStringLiteral("Data/caf\u00e9.dld"), commands);
    // Statics, because only a lambda without captures converts to the function pointer the API
    // table holds. The wrapper records the name and then calls the real function.
    static std::string passedName;
    static decltype(&::DownloadTimeClock) real;
    real = TCPIP::Api(Build::Tev32).DownloadTimeClock;
    TCPIP::Api(Build::Tev32).DownloadTimeClock = [](intptr_t h, int32_t c, int32_t t, const char *f) {
        passedName = f;
        return real(h, c, t, f);
    };
    TCPIP::state().CurTCPIPClock = {7, QStringLiteral("7"), QStringLiteral("1")};
    // The home folder's file list before the download, to show that only 7.dld is added.
    const QStringList before = QDir(home()).entryList(QDir::Files);

    answerOk(2);
    // Clock 7 is not connected, so the send fails. The file is still copied to 7.dld in the home
    // folder, and CancelSend is set with the window hidden.
    TCPIP::DownloadFileTCPIP(path);
    EXPECT_EQ(passedName, QFile::encodeName(path).toStdString());
    const QString failed = kAppTitle + QStringLiteral("Transmission Error!\r\n Clock # 7");
    EXPECT_EQ(boxes(), QStringList({failed}));
    QFile copy(file(QStringLiteral("7.dld")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), commands);
    copy.close();
    EXPECT_TRUE(SerialClk::state().CancelSend);
    EXPECT_FALSE(frmCancelSend::existing()->isVisible());
    EXPECT_EQ(frmCancelSend::existing()->windowTitle(), QStringLiteral("Command File Download"));

    Platform::Ui::clearShown();
    // Downloading the copy itself must fail the same way and leave its bytes unchanged, with no
    // extra file beside it.
    TCPIP::DownloadFileTCPIP(file(QStringLiteral("7.dld")));
    EXPECT_EQ(boxes(), QStringList({failed}));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), commands);
    QStringList after = QDir(home()).entryList(QDir::Files);
    QStringList expected = before + QStringList{QStringLiteral("7.dld")};
    after.sort();
    expected.sort();
    EXPECT_EQ(after, expected) << "no file left beside";
}

TEST_F(TcpLink, LibraryErrorInADownloadIsShownInTheWindowAndHandledAsNotSent)
{
    // The database is opened without start-up, so no library was loaded and the download's own
    // load attempt fails.
    openMainDb();
    AppMain::settings().ClockInterface = AppMain::ClockInterfaceKind::TcpIp32;
    writeFile(QStringLiteral("Data/a.dld"), "O00\r\n");
    TCPIP::state().CurTCPIPClock = {7, QStringLiteral("7"), QStringLiteral("1")};

    answerOk();
    TCPIP::DownloadFileTCPIP(file(QStringLiteral("Data/a.dld")));
    const QString text = frmCancelSend::existing()->bufferin->toPlainText();
    // The load error is written into the window's text ahead of the downloading line.
    EXPECT_TRUE(text.startsWith(QStringLiteral("File not found: libtevtcp32.so "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nDownloading to Clock # 7..."))) << text.toStdString();
    EXPECT_EQ(boxes(), QStringList({kAppTitle + QStringLiteral("Transmission Error!\r\n Clock # 7")}));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("7.dld"))));
    EXPECT_TRUE(SerialClk::state().CancelSend) << "the window would keep coming back";
    EXPECT_FALSE(frmCancelSend::existing()->isVisible());
}

TEST_F(TcpLink, SwitchingBuildsHandsThePortToTheNewBuild)
{
    // Only one build may hold the port. Switching unloads the old build before the new one
    // listens, and the old build's client connection ends.
    const quint16 port = prepareTcpLink();
    start("2");
    TcpClock first(tevtest::clockAddress(1), port);
    ASSERT_EQ(accept(Build::Tev32, first, 1), TEVTCP_NOTHING_WAITING);

    AppMain::settings().ClockInterface = AppMain::ClockInterfaceKind::TcpIp95;
    TCPIP::InitTCPIPLink();
    EXPECT_FALSE(TCPIP::IsLoaded(Build::Tev32)) << "both builds would hold the port";
    // pump returning false within 500 ms is read as the connection having ended, as with
    // peerClosed in the close test.
    EXPECT_FALSE(first.pump(std::chrono::milliseconds(500))) << "the old build's connection stays open";
    TcpClock second(tevtest::clockAddress(2), port);
    EXPECT_EQ(accept(Build::Tev95, second, 2), TEVTCP_NOTHING_WAITING);

    AppMain::settings().ClockInterface = AppMain::ClockInterfaceKind::TcpIp32;
    TCPIP::InitTCPIPLink();
    EXPECT_FALSE(TCPIP::IsLoaded(Build::Tev95));
    TcpClock third(tevtest::clockAddress(3), port);
    EXPECT_EQ(accept(Build::Tev32, third, 3), TEVTCP_NOTHING_WAITING);

    // Releasing unloads the remaining build and ends the last clock's connection too.
    TCPIP::ReleaseLinks();
    EXPECT_FALSE(TCPIP::IsLoaded(Build::Tev32));
    EXPECT_FALSE(third.pump(std::chrono::milliseconds(500)));
}

TEST_F(TcpLink, MissingLibraryIsShownAndStartUpGoesOn)
{
    // The hosts file is built from the template even though the library then fails to load.
    writeFile(QStringLiteral("hosts.template"), "127.0.0.1 localhost\r\n");
    qputenv("TEV_HOSTS", file(QStringLiteral("hosts")).toLocal8Bit());
    answerOk();
    start("2");
    EXPECT_EQ(boxes(), QStringList({QStringLiteral("Kovra Error#: 53|File not found: libtevtcp32.so")}));
    EXPECT_EQ(panel5(), QStringLiteral("TCP/IP Clock: NONE")) << "the step after the failed one ran";
    QFile hosts(file(QStringLiteral("hosts")));
    ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
    EXPECT_EQ(hosts.readAll(), QByteArray("127.0.0.1 localhost\r\n"));
}

TEST_F(TcpLink, BrokenLibrariesGiveTheirOwnErrors)
{
    // Each case leaves a different library file: none, a text file, or a link to the polling
    // library, which loads but lacks AckRequired. Each gives its own error number, and for garbage
    // only a non-empty text is required.
    struct Case {
        const char *what;
        int number;
        QString text;
    };
    const Case cases[] = {
        {"missing", 53, QStringLiteral("File not found: libtevtcp32.so")},
        {"garbage", 48, QString()},
        {"serial", 453, QStringLiteral("Can't find DLL entry point AckRequired in libtevtcp32.so")},
    };
    AppMain::settings().ClockInterface = AppMain::ClockInterfaceKind::TcpIp32;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString lib = file(QStringLiteral("libtevtcp32.so"));
        // The previous case's file is removed so each case starts from its own library file.
        QFile::remove(lib);
        if (QByteArray(c.what) == "garbage")
            writeFile(QStringLiteral("libtevtcp32.so"), "not a library");
        if (QByteArray(c.what) == "serial")
            QFile::link(QStringLiteral(TEV_APP_DIR_DEFAULT "/libtevpol32.so"), lib);
        try {
            TCPIP::OpenTCPIPLink();
            ADD_FAILURE() << "no error";
        } catch (const Platform::Error &e) {
            EXPECT_EQ(e.number(), c.number);
            if (!c.text.isEmpty())
                EXPECT_EQ(e.description(), c.text);
            else
                EXPECT_FALSE(e.description().isEmpty());
        }
        EXPECT_FALSE(TCPIP::IsLoaded(Build::Tev32));
    }
}

// For clock settings 0 and 3, open, close and set time must load neither build and raise no box.
TEST_F(TcpLink, ClockZeroAndThreeLoadNoLibrary)
{
    prepareTcpLink();
    for (const char *clock : {"0", "3"}) {
        SCOPED_TRACE(clock);
        // The Application settings are cleared before each start so only this case's clock value
        // is stored.
        Platform::Database::open(file(QStringLiteral("Clock103.mdb")))
            .execute(QStringLiteral("DELETE FROM Registry WHERE RegKey = 'Application'"));
        start(clock);
        TCPIP::OpenTCPIPLink();
        TCPIP::CloseTCPIPLink();
        TCPIP::SetTimeTCPIPWinNT();
        EXPECT_FALSE(TCPIP::IsLoaded(Build::Tev32));
        EXPECT_FALSE(TCPIP::IsLoaded(Build::Tev95));
    }
    EXPECT_EQ(boxes(), QStringList());
}

// Closing ends the clock's stream and waits two seconds on the scaled clock, so at least
// 2/fastClockDivisor seconds and under one real second must pass.
TEST_F(TcpLink, CloseEndsTheClocksStreamAndWaitsTwoFastSeconds)
{
    const quint16 port = prepareTcpLink();
    start("2");
    TcpClock clock(tevtest::clockAddress(1), port);
    ASSERT_EQ(accept(Build::Tev32, clock, 1), TEVTCP_NOTHING_WAITING);
    const double began = Platform::Clock::seconds();
    MainHooks::tcpIpLink().closeTcpIpLink();
    const double took = Platform::Clock::seconds() - began;
    EXPECT_GE(took, 2.0 / Platform::Clock::fastClockDivisor());
    EXPECT_LT(took, 1.0);
    EXPECT_FALSE(clock.pump(std::chrono::milliseconds(500)));
    EXPECT_TRUE(clock.peerClosed());
}

// Start-up's reading of the 'TCPIP' settings and the default clock.
TEST_F(TcpLink, SettingsAndDefaultClockAreReadAsStored)
{
    struct Case {
        const char *defaultClock;
        qint32 screenId;
        const char *terminal, *controller, *panel, *stored;
    };
    // Trace: 12 is clock "12" on controller "1", 33 is clock "1" on controller "2". 40 is no
    // stored clock, so the selection becomes -1, the panel shows NONE and "-1" is written back. An
    // empty value stores nothing.
    const Case cases[] = {
        // clang-format off
        {.defaultClock = "", .screenId = 0, .terminal = "", .controller = "", .panel = "NONE", .stored = nullptr},
        {.defaultClock = "12", .screenId = 12, .terminal = "12", .controller = "1", .panel = "12", .stored = "12"},
        {.defaultClock = "33", .screenId = 33, .terminal = "1", .controller = "2", .panel = "33", .stored = "33"},
        {.defaultClock = "40", .screenId = -1, .terminal = "", .controller = "", .panel = "NONE", .stored = "-1"},
        // clang-format on
    };
    addClock(12);
    addClock(33);
    openMainDb();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.defaultClock);
        // Each case starts from a reset state so the previous selection does not carry over.
        TCPIP::resetState();
        AppMain::state().MainDb.execute(QStringLiteral("DELETE FROM Registry WHERE RegKey = 'TCPIP'"));
        if (*c.defaultClock)
            AppMain::SaveRegValue(QStringLiteral("TCPIP"), QStringLiteral("DefaultClock"),
                                  QString::fromLatin1(c.defaultClock));
        TCPIP::LoadTCPIPSettings();
        TCPIP::LoadDefaultTCPIPClock();
        const TCPIP::TCPIPClockRec &sel = TCPIP::state().SelTCPIPClock;
        EXPECT_EQ(sel.ScreenID, c.screenId);
        EXPECT_EQ(sel.Clock, QString::fromLatin1(c.terminal));
        EXPECT_EQ(sel.Controller, QString::fromLatin1(c.controller));
        if (c.screenId > 0) {
            EXPECT_EQ(sel.octet4, c.screenId + 1);
        }
        EXPECT_EQ(panel5(), QStringLiteral("TCP/IP Clock: ") + QString::fromLatin1(c.panel));
        const auto rows = AppMain::state().MainDb.snapshot(
            QStringLiteral("SELECT RegValue FROM Registry WHERE RegKey = 'TCPIP' AND RegField = 'DefaultClock'"));
        EXPECT_EQ(rows.empty() ? QString() : rows.rows().front().value(0).toString(),
                  c.stored ? QString::fromLatin1(c.stored) : QString());
    }

    // "True" and "1" read as true, "false" and "0" as false. HostAddr2 to HostAddr4 have no rows
    // and read as "0".
    const std::pair<const char *, bool> flags[] = {{"True", true}, {"false", false}, {"1", true}, {"0", false}};
    for (const auto &[text, value] : flags) {
        SCOPED_TRACE(text);
        AppMain::state().MainDb.execute(QStringLiteral("DELETE FROM Registry WHERE RegKey = 'TCPIP'"));
        for (const char *name : {"TCPIPAddress", "TerminalID", "TCPIPACK"})
            AppMain::SaveRegValue(QStringLiteral("TCPIP"), QString::fromLatin1(name), QString::fromLatin1(text));
        AppMain::SaveRegValue(QStringLiteral("TCPIP"), QStringLiteral("HostAddr1"), QStringLiteral("192"));
        TCPIP::LoadTCPIPSettings();
        const TCPIP::TCPIPSettingsRec &t = TCPIP::state().TCPIPSettings;
        EXPECT_EQ(t.TCPIPAddress, value);
        EXPECT_EQ(t.TerminalID, value);
        EXPECT_EQ(t.TCPIPACK, value);
        EXPECT_EQ(t.HostAddr, (std::array<QString, 4>{"192", "0", "0", "0"}));
    }
}

// An unreadable flag shows error 13, and start-up goes on to load the library and update the
// panel.
TEST_F(TcpLink, UnreadableFlagIsShownAndStartUpGoesOn)
{
    prepareTcpLink();
    putSetting(QStringLiteral("TCPIP"), QStringLiteral("TCPIPACK"), QStringLiteral("x"));
    answerOk();
    start("2");
    EXPECT_EQ(boxes(), QStringList({QStringLiteral("Kovra Error#: 13|Type mismatch")}));
    EXPECT_TRUE(TCPIP::IsLoaded(Build::Tev32)) << "the link starts after the failed step";
    EXPECT_EQ(panel5(), QStringLiteral("TCP/IP Clock: NONE"));
}

} // namespace
