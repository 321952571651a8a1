/*
 * Tests CmdWalk::Send, which sends the command file to the clocks through a FakeClockLink that
 * records every call as a string in calls. Serial clocks come from Clocks rows and are sent on
 * interface 0; TCP clocks come from TcpClocks rows and are sent on interface 2. SetUp writes a
 * command file so a send can go ahead. The tests check the order of port opens, dials, hang-ups
 * and downloads. They also check that a row that cannot be read shows an error box while the walk
 * moves on to the next clock.
 */
#include "SetupFixture.h"

#include "FakeClockLink.h"

#include "setup/CmdWalk.h"

namespace {

class SendWalk : public SetupTest {
protected:
    FakeClockLink link;
    QString path;

    void SetUp() override
    {
        SetupTest::SetUp();
        path = file(QStringLiteral("Data/TEVCMD.DLD"));
        // The file only needs to exist; the first test removes it to see the refusal.
        writeFile(QStringLiteral("Data/TEVCMD.DLD"), QByteArray("O00\x1e\r\n"));
    }

    // Inserts a Clocks row whose other columns keep the table's defaults, which give the line
    // settings "9600,o,7,2" seen in the calls. An empty phone number means a direct clock that is
    // never dialled.
    void clock(const char *id, int port, const char *phone, int term = 1, int ctrl = 1)
    {
        db().execute(QStringLiteral("INSERT INTO Clocks ([Clock Identifier], [Term Address], [Controller Address], "
                                    "Port, PhoneNo) VALUES (?, ?, ?, ?, ?)"),
                     {QString::fromLatin1(id), term, ctrl, port, QString::fromLatin1(phone)});
    }

    // Inserts a TCP clock at address 10.0.0.o4.
    void tcp(int id, int o4)
    {
        db().execute(QStringLiteral(
                         "INSERT INTO TcpClocks (ScreenID, octet1, octet2, octet3, octet4) VALUES (?, 10, 0, 0, ?)"),
                     {id, o4});
    }

    // The stop callback is passed through to Send.
    void send(int interface, CmdWalk::Scope scope, const std::function<bool()> &stop = {})
    {
        CmdWalk::Send(link, db(), path, AppMain::ClockInterfaceKind(interface), scope, stop);
    }
};

// With no command file nothing is contacted, and exactly one message box is shown.
TEST_F(SendWalk, SendBeforeAnyBuildContactsNoClock)
{
    QFile::remove(path);
    clock("A", 1, "");
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    send(0, CmdWalk::Scope::All);
    EXPECT_TRUE(link.calls.isEmpty());
    ASSERT_EQ(Platform::Ui::shown().size(), 1u);
    EXPECT_EQ(Platform::Ui::shown().front().text, QStringLiteral("You need to create the Command File first."));
}

// The port is opened for each clock, but the shared number is dialled once and hung up after the
// last clock on it. DownloadFileSerial takes the controller and then the terminal: C, with term 3
// and ctrl 2, gives "2 3 C".
TEST_F(SendWalk, TwoClocksOnOneNumberAreDialledOnceAndHungUpOnceAfterTheLast)
{
    clock("Direct", 1, "");
    clock("B", 2, "5551234", 2, 1);
    clock("C", 2, "5551234", 3, 2);
    send(0, CmdWalk::Scope::All);
    EXPECT_EQ(link.calls,
              QStringList({"OpenPort 1 9600,o,7,2", "DownloadFileSerial 1 1 Direct", "OpenPort 2 9600,o,7,2",
                           "DialModem 5551234", "DownloadFileSerial 1 2 B", "OpenPort 2 9600,o,7,2",
                           "DownloadFileSerial 2 3 C", "HangUpModem", "ClosePort"}));
}

// A new number first hangs up and closes the call to the previous one.
TEST_F(SendWalk, ASecondNumberHangsUpTheFirstCallBeforeDialling)
{
    clock("B", 2, "5551234");
    clock("C", 3, "5559999");
    send(0, CmdWalk::Scope::All);
    EXPECT_EQ(link.calls, QStringList({"OpenPort 2 9600,o,7,2", "DialModem 5551234", "DownloadFileSerial 1 1 B",
                                       "HangUpModem", "ClosePort", "OpenPort 3 9600,o,7,2", "DialModem 5559999",
                                       "DownloadFileSerial 1 1 C", "HangUpModem", "ClosePort"}));
}

// link.modem simulates a call already up. Port 1 fails to open, so nothing is downloaded, yet the
// call is still hung up at the end.
TEST_F(SendWalk, DirectClocksOnlyNeverDialButACallUpBeforeIsHungUpAtTheEnd)
{
    clock("A", 1, "");
    link.modem = true;
    link.portsThatFail = {1};
    send(0, CmdWalk::Scope::All);
    EXPECT_EQ(link.calls, QStringList({"OpenPort 1 9600,o,7,2", "HangUpModem", "ClosePort"}));
    EXPECT_TRUE(Platform::Ui::shown().empty()) << "a port that will not open is passed over silently";
}

// B, C and D each have an unreadable field and each shows one error box, answered by the three
// queued Oks. Z on the same number as B–D is still dialled, because the skipped clocks never made
// a call.
TEST_F(SendWalk, UnreadableRowShowsItsTextAndTheWalkGoesOnToTheNextClock)
{
    clock("A", 2, "5551234");
    clock("B", 3, "5559999");
    clock("C", 3, "5559999");
    clock("D", 3, "5559999");
    db().execute(QStringLiteral("UPDATE Clocks SET [Term Address] = NULL WHERE [Clock Identifier] = 'B'"));
    db().execute(QStringLiteral("UPDATE Clocks SET [Baud Rate] = NULL WHERE [Clock Identifier] = 'C'"));
    db().execute(QStringLiteral("UPDATE Clocks SET Parity = 'x' WHERE [Clock Identifier] = 'D'"));
    clock("Z", 4, "5559999");
    answerOk(3);
    send(0, CmdWalk::Scope::All);
    EXPECT_EQ(link.calls, QStringList({"OpenPort 2 9600,o,7,2", "DialModem 5551234", "DownloadFileSerial 1 1 A",
                                       "HangUpModem", "ClosePort", "OpenPort 4 9600,o,7,2", "DialModem 5559999",
                                       "DownloadFileSerial 1 1 Z", "HangUpModem", "ClosePort"}));
    EXPECT_EQ(errorBoxes(), QStringList({"Clock C: Invalid property value: line settings \",o,7,2\": baud rate \"\" "
                                         "is not supported",
                                         "Clock B: its Term Address \"\" is not a number.",
                                         "Clock D: Invalid property value: line settings \"9600,x,7,2\": parity \"x\" "
                                         "is not one of n, o, e, m, s"}));
}

// A port that is not a number is reported like any other unreadable field, and nothing is sent.
TEST_F(SendWalk, PortThatIsNoNumberIsUnreadableToo)
{
    clock("A", 1, "");
    db().execute(QStringLiteral("UPDATE Clocks SET Port = 'COM3'"));
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    send(0, CmdWalk::Scope::All);
    EXPECT_TRUE(link.calls.isEmpty());
    EXPECT_EQ(errorBoxes(), QStringList({"Clock A: its Port \"COM3\" is not a number."}));
}

// For the selected clock, a port that will not open ends the send after OpenSelectedClockPort.
TEST_F(SendWalk, SelectedSerialClockWhosePortWillNotOpenGetsNothing)
{
    link.selected = {QStringLiteral("Front"), 5, 2, QString(), QStringLiteral("9600,o,7,2"), 1};
    link.selectedPortOpens = false;
    send(0, CmdWalk::Scope::Selected);
    EXPECT_EQ(link.calls, QStringList({"OpenSelectedClockPort"}));
    link.selectedPortOpens = true;
    link.calls.clear();
    send(0, CmdWalk::Scope::Selected);
    EXPECT_EQ(link.calls, QStringList({"OpenSelectedClockPort", "DownloadFileSerial 2 5 Front"}));
}

// The screen ID maps to terminal and controller in blocks of 32: 33 gives 1/2 and 128 gives 32/4.
TEST_F(SendWalk, TcpClockNumbersGiveTerminalAndController)
{
    for (int id : {1, 32, 33, 128})
        tcp(id, id);
    send(2, CmdWalk::Scope::All);
    EXPECT_EQ(link.calls, QStringList({"DownloadFileTCPIP 1 1/1 10.0.0.1", "DownloadFileTCPIP 32 32/1 10.0.0.32",
                                       "DownloadFileTCPIP 33 1/2 10.0.0.33", "DownloadFileTCPIP 128 32/4 10.0.0.128"}));
}

// An empty table means no call is made and no message is shown.
TEST_F(SendWalk, TcpAllWithAnEmptyTableSendsAndShowsNothing)
{
    send(1, CmdWalk::Scope::All);
    EXPECT_TRUE(link.calls.isEmpty());
    EXPECT_TRUE(Platform::Ui::shown().empty());
}

TEST_F(SendWalk, TcpSelectedAsksWhenNoneAndStopsQuietlyWhenStillNone)
{
    send(2, CmdWalk::Scope::Selected);
    EXPECT_EQ(link.calls, QStringList({"frmSelTCPIPClk"}));
    link.calls.clear();
    link.tcpChosenInModal = 33;
    send(2, CmdWalk::Scope::Selected);
    EXPECT_EQ(link.calls, QStringList({"frmSelTCPIPClk", "DownloadFileTCPIP 33 1/2 0.0.0.0"}));
}

// A null octet is reported once, and clock 3 is still sent.
TEST_F(SendWalk, UnreadableTcpRowIsShownAndTheWalkGoesOn)
{
    tcp(1, 1);
    tcp(2, 2);
    db().execute(QStringLiteral("UPDATE TcpClocks SET octet3 = NULL WHERE ScreenID = 2"));
    tcp(3, 3);
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    send(2, CmdWalk::Scope::All);
    EXPECT_EQ(link.calls, QStringList({"DownloadFileTCPIP 1 1/1 10.0.0.1", "DownloadFileTCPIP 3 3/1 10.0.0.3"}));
    EXPECT_EQ(errorBoxes(), QStringList({"Clock #2: its octet3 \"\" is not a number."}));
}

// The stop flag is set during the first download, so clock 2 is never started.
TEST_F(SendWalk, AStopRequestEndsTheWalkBeforeTheNextClock)
{
    tcp(1, 1);
    tcp(2, 2);
    bool stop = false;
    link.duringDownload = [&stop] { stop = true; };
    send(2, CmdWalk::Scope::All, [&stop] { return stop; });
    EXPECT_EQ(link.calls, QStringList({"DownloadFileTCPIP 1 1/1 10.0.0.1"}));
}

} // namespace
