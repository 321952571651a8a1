// The set time, send command and poll timing screens: serial exchanges over a
// pseudo-terminal with the emulated clock on its far side, settings on the
// application folder's database.
#include "app/AppMain.h"
#include "app/MainHooks.h"
#include "app/Screen.h"
#include "app/frmMDI.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "link/TCPIP.h"
#include "link/frmClockPollProp.h"
#include "link/frmSendCmd.h"
#include "link/frmSetTime.h"
#include "platform/comm/serialcomm.h"
#include "platform/ui.h"
#include "polling/frmPollSerial.h"
#include "polling/frmPollTCPIP.h"
#include "startup/frmAppSettings.h"
#include "tests/support/fixture/TevHome.h"
#include "tests/support/serialclock/EmulatedSerialClock.h"

#include "LinkHome.h"
#include "TcpClock.h"

#include <QAction>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLocale>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>

#include <functional>
#include <thread>

namespace {

using Clock = TevTest::EmulatedSerialClock;
using Frame = Clock::Frame;
namespace LF = LinkFrame;
using Answer = Platform::Ui::Answer;

// kPort is the serial port the emulated clock answers on; kController and kTerminal are the
// address pair every frame in these tests carries, so expected acks and data frames are built from
// the same two numbers.
constexpr int kPort = 6;
constexpr int kController = 1;
constexpr int kTerminal = 2;

// The acknowledgement the screens expect from the clock, built by the link library for this
// address pair, so the tests follow its framing instead of repeating it.
std::string ackOf()
{
    return LF::ExpectedClockAck(kController, kTerminal);
}
// A negative acknowledgement in the same envelope as the ack: SOH, the two address characters, NAK
// and EOT. It is injected where a screen must treat anything but a plain ack as a refusal.
std::string nakOf()
{
    return {LF::SOH, LF::AddressChar(kController), LF::AddressChar(kTerminal), LF::NAK, LF::EOT};
}
// A data reply of the clock, framed as it sends one.
std::string dataReply(const std::string &text)
{
    return LF::BuildDataFrame(kController, kTerminal, text);
}

// The fixture puts the emulated clock on kPort, selects it as the serial clock "Gate" and gives
// the main window a serial comm control. Each screen then reaches the clock through the same path
// the application uses.
class LinkScreens : public MainDbHome {
protected:
    void SetUp() override
    {
        MainDbHome::SetUp();
        // A short poll timeout keeps the tests that wait on a reply that never comes quick; the
        // poll timing test later reads this value back as "0040".
        SerialClk::state().CommParm.PollTimeOut = 40;
        clock.useAsPort(kPort);
        selectSerialClock(QStringLiteral("Gate"), kController, kTerminal, kPort);
        // The screens write through the main window's comm control, so a serial one is installed
        // for each test after the clock is selected.
        frmMDI::instance()->setCommControl(std::make_unique<Platform::SerialCommControl>());
    }

    void TearDown() override
    {
        // A screen may leave the port open after its exchange; closing it before the base
        // tear-down lets the next test start from a closed port.
        if (frmMDI::existing() && frmMDI::existing()->MSComm1->PortOpen())
            frmMDI::existing()->MSComm1->setPortOpen(false);
        TevHome::TearDown();
    }

    // These are the texts the clock accepted, with the message header for kTerminal cut off, so
    // comparisons see only the command and its trailing RS. For example, a set time exchange
    // yields "T00261207140509" + RS.
    std::vector<std::string> taken() const
    {
        std::vector<std::string> texts;
        for (const std::string &t : clock.acceptedTexts())
            texts.push_back(t.substr(LF::MessageHeader(kTerminal).size()));
        return texts;
    }
    // True once any poll frame reached the clock in this test; it proves whether a screen went as
    // far as polling.
    bool polled() const
    {
        const auto k = clock.receivedKinds();
        return std::find(k.begin(), k.end(), Frame::Poll) != k.end();
    }
    // The same scan for an ack frame. ackArrives waits on it, because the ack may still be in
    // flight when a click returns.
    bool acked() const
    {
        const auto k = clock.receivedKinds();
        return std::find(k.begin(), k.end(), Frame::Ack) != k.end();
    }
    // The acknowledgement is the screen's last write: the clock's thread may
    // still be reading it when the click returns.
    bool ackArrives() const
    {
        // The three-second bound makes a screen that never acks fail the test instead of hanging
        // it; the 5 ms sleeps keep the waiting cheap.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!acked() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return acked();
    }

    // The emulated clock answers at the same addresses the expected frames are built with; taken,
    // polled and acked all read its record of the exchange.
    Clock clock{kController, kTerminal};
    // RS as a one-character string, so expected texts can be written as "command" + RS.
    const std::string RS{LF::RS};
};

// The locale is switched only while the form is built, so its pickers take a US format whose short
// time has no seconds. The sent text still carries 09 seconds: "T00" then yy mm dd hh mm ss from
// the pickers. The daylight button sends "T20" with the date alone.
TEST_F(LinkScreens, SetTimeSendsThePickersNotTheClockOfTheClick)
{
    // A locale whose short time shows no seconds still sends them.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    frmSetTime form;
    // The C locale is restored right after construction, so later tests are unaffected while the
    // form keeps the format it was built with.
    QLocale::setDefault(QLocale::c());
    form.DTPDateSet->setDate(QDate(2026, 12, 7));
    form.DTPTimeSet->setTime(QTime(14, 5, 9));
    form.cmdSetTime->click();
    form.DTPDaylightSet->setDate(QDate(2027, 3, 31));
    form.cmdSetDate->click();
    EXPECT_EQ(taken(), (std::vector<std::string>{"T00261207140509" + RS, "T20270331" + RS}));
    EXPECT_EQ(form.txtResponse->text(), QStringLiteral("Daylight saving date is set!"));
}

// A select answered with a NAK, even when an ack follows it, shows kNotReady. An answer with
// neither shows nothing. In both cases no text reaches the clock.
TEST_F(LinkScreens, SetTimeStopsAtASelectThatIsNotAPlainAck)
{
    frmSetTime form;
    clock.injectReply(Frame::Select, nakOf() + ackOf());
    form.cmdSetTime->click();
    EXPECT_EQ(form.txtResponse->text(), SerialClk::kNotReady);
    clock.injectReply(Frame::Select, "?");
    form.cmdSetTime->click();
    EXPECT_TRUE(form.txtResponse->text().isEmpty());
    EXPECT_TRUE(taken().empty());
}

// Only a BT01 data reply is shown and acknowledged. After a BS01 reply the earlier time stays on
// screen, and exactly three more frames arrive with the poll last, so no ack follows the unwanted
// reply.
TEST_F(LinkScreens, GetTimeShowsAndAcknowledgesOnlyABt01Reply)
{
    frmSetTime form;
    clock.injectReply(Frame::Poll, dataReply("BT01261207140509"));
    // The get time button asks a question before polling; Ok lets it go on, and Cancel stops it,
    // as the next test shows.
    Platform::Ui::queueAnswer(Answer::Ok);
    form.cmdGetTime->click();
    // 14:05 shows as 02:05 PM after a month/day/two-digit-year date and three spaces; the seconds
    // are dropped.
    EXPECT_EQ(form.txtClockTime->text(), QStringLiteral("12/07/26   02:05 PM"));
    EXPECT_TRUE(ackArrives());

    clock.injectReply(Frame::Poll, dataReply("BS01120045"));
    Platform::Ui::queueAnswer(Answer::Ok);
    const auto before = clock.receivedKinds().size();
    form.cmdGetTime->click();
    EXPECT_EQ(form.txtClockTime->text(), QStringLiteral("12/07/26   02:05 PM"));
    EXPECT_EQ(clock.receivedKinds().back(), Frame::Poll);
    EXPECT_EQ(clock.receivedKinds().size(), before + 3);
}

// Cancel on the question sends nothing at all. When the data frame is answered with a NAK, the
// screen stops before polling and leaves the response empty.
TEST_F(LinkScreens, GetTimeRefusedOrCancelledSendsNoPoll)
{
    frmSetTime form;
    Platform::Ui::queueAnswer(Answer::Cancel);
    form.cmdGetTime->click();
    EXPECT_TRUE(clock.received().empty());
    clock.injectReply(Frame::Data, nakOf());
    Platform::Ui::queueAnswer(Answer::Ok);
    form.cmdGetTime->click();
    EXPECT_FALSE(polled());
    EXPECT_TRUE(form.txtResponse->text().isEmpty());
}

// A character before BT01 does not stop it from being found. Hour 0 becomes 12 AM and hour 12
// stays 12 PM. Hour 25 and minute 61 are out of range, so those digits are shown as they came,
// with the seconds. A reply that is too short, or is not BT01, gives no value.
TEST(ClockTimeText, TwelveHourClockInEnglishAndDigitsAsTheyCame)
{
    const struct {
        const char *reply;
        const char *shown;
    } rows[] = {
        {"xBT01261207140509", "12/07/26   02:05 PM"},
        {"BT01270101000500", "01/01/27   12:05 AM"},
        {"BT01270101120000", "01/01/27   12:00 PM"},
        {"BT01270101256100", "01/01/27   25:61:00"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(frmSetTime::ClockTimeText(row.reply).value_or(QStringLiteral("-")), QString::fromLatin1(row.shown))
            << row.reply;
    EXPECT_FALSE(frmSetTime::ClockTimeText("BT0").has_value());
    EXPECT_FALSE(frmSetTime::ClockTimeText("BS01120045").has_value());
}

// S01 is treated as a data command: the screen polls, shows the whole framed reply and acks. The
// lower-case t10 is sent without a poll and shows a fixed receipt text, so only one poll is ever
// counted.
TEST_F(LinkScreens, SendCommandPollsOnlyForDataCommandsAndShowsTheWholeReply)
{
    frmSendCmd form;
    const std::string reply = dataReply("BS01120045");
    clock.injectReply(Frame::Poll, reply);
    form.txtCmd->setText(QStringLiteral("S01"));
    // cmdRS appends the RS separator to the command box, which is why the clock takes "S01" + RS.
    form.cmdRS->click();
    form.cmdSend->click();
    // The box keeps the line end as a paragraph break.
    EXPECT_EQ(form.txtResponse->toPlainText(), QString::fromLatin1(reply.c_str()) + QLatin1Char('\n'));
    EXPECT_TRUE(ackArrives());
    EXPECT_EQ(taken(), std::vector<std::string>{"S01" + RS});

    form.txtCmd->setText(QStringLiteral("t10"));
    form.cmdSend->click();
    EXPECT_EQ(form.txtResponse->toPlainText(), QStringLiteral("Terminal received command."));
    const auto kinds = clock.receivedKinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Frame::Poll), 1);
}

// A select answered with neither ack nor NAK does not stop the send, and X1 shows whatever its
// data frame got back. For T10, a poll answered with text that is not a framed reply gives
// kNotResponding and no ack.
TEST_F(LinkScreens, SendCommandRepliesWithoutAckOrBackslash)
{
    frmSendCmd form;
    form.txtCmd->setText(QStringLiteral("X1"));
    clock.injectReply(Frame::Select, "?");     // no ACK, no NAK: still goes on
    clock.injectReply(Frame::Data, "odd");
    form.cmdSend->click();
    EXPECT_EQ(form.txtResponse->toPlainText(), QStringLiteral("odd"));

    form.txtCmd->setText(QStringLiteral("T10"));
    clock.injectReply(Frame::Poll, "no record");
    form.cmdSend->click();
    EXPECT_EQ(form.txtResponse->toPlainText(), SerialClk::kNotResponding);
    EXPECT_FALSE(acked());
}

// A character the link cannot carry stops the send before any frame goes out: a beep and a box
// naming the character, here U+0416. On the TCP/IP route the refusal is the same, adding two more
// shown entries.
TEST_F(LinkScreens, SendCommandRefusesACharacterTheClockCannotCarry)
{
    frmSendCmd form;
    form.txtCmd->setText(QStringLiteral("D00 \u0416"));
    Platform::Ui::queueAnswer(Answer::Ok);
    Platform::Ui::queueAnswer(Answer::Ok);
    form.cmdSend->click();
    EXPECT_TRUE(clock.received().empty());
    ASSERT_EQ(Platform::Ui::shown().size(), 2u);  // the beep and the box
    EXPECT_TRUE(Platform::Ui::shown().back().text.contains(QChar(0x416)));

    AppMain::settings().ClockInterface = AppMain::ClockInterfaceKind::TcpIp32;        // the same on the TCP/IP route
    form.cmdSend->click();
    EXPECT_EQ(Platform::Ui::shown().size(), 4u);
}

// The rows trace the insertion. In "abcd" at start 1 with length 2, "bc" is replaced by '#',
// giving "a#d" with the caret at 2, just past the inserted character. An empty text, or a
// selection of the whole text, yields "#" with the caret at 1.
TEST(PrintChar, ReplacesTheSelectionAndPutsTheCaretAfterIt)
{
    const struct {
        const char *text;
        int start, length;
        const char *result;
        int caret;
    } rows[] = {
        // clang-format off
        {.text = "", .start = 0, .length = 0, .result = "#", .caret = 1},
        {.text = "ab", .start = 2, .length = 0, .result = "ab#", .caret = 3},
        {.text = "abcd", .start = 1, .length = 2, .result = "a#d", .caret = 2},
        {.text = "abcd", .start = 0, .length = 4, .result = "#", .caret = 1},
        // clang-format on
    };
    for (const auto &row : rows) {
        const auto edit = frmSendCmd::PrintChar(QString::fromLatin1(row.text), row.start, row.length, QLatin1Char('#'));
        EXPECT_EQ(edit.text, QString::fromLatin1(row.result)) << row.text;
        EXPECT_EQ(edit.caret, row.caret) << row.text;
    }
}

// The TcpIp95 route is chosen with a TCP/IP clock selected, so the failure shown in the box comes
// from that route rather than from having no clock.
TEST_F(LinkScreens, SendCommandOverTcpIpWithoutALibraryIsReported)
{
    AppMain::settings().ClockInterface = AppMain::ClockInterfaceKind::TcpIp95;
    TCPIP::state().SelTCPIPClock.ScreenID = 3;
    TCPIP::state().SelTCPIPClock.Controller = QStringLiteral("1");
    TCPIP::state().SelTCPIPClock.Clock = QStringLiteral("3");
    frmSendCmd form;
    form.txtCmd->setText(QStringLiteral("D00 Hi"));
    form.cmdSend->click();
    EXPECT_EQ(form.txtResponse->toPlainText(), QStringLiteral("Unable to send command!"));
}

TEST_F(LinkScreens, SendCommandOverTcpIpReachesTheClockAndLeavesTheBoxAlone)
{
    // The TCP link is prepared and started before the emulated TCP clock connects on the returned
    // port.
    const quint16 port = prepareTcpLink();
    AppMain::settings().ClockInterface = AppMain::ClockInterfaceKind::TcpIp32;
    TCPIP::InitTCPIPLink();
    tevtest::TcpClock tcpClock(tevtest::clockAddress(3), port);
    std::vector<char> buffer(TCPIP::kRxBufSize + 1, ' ');
    // A poll through the Tev32 build reports TEVTCP_NOT_CONNECTED until the clock's connection is
    // registered. It is retried every 2 ms, up to 500 times, so the send below finds the clock
    // connected.
    const auto poll = [&] { return TCPIP::Api(TCPIP::Build::Tev32).PollTimeClock(1, 1, 3, nullptr, buffer.data()); };
    poll();
    ASSERT_TRUE(tcpClock.connect());
    for (int i = 0; i < 500 && poll() == TEVTCP_NOT_CONNECTED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The selected TCP/IP clock is set to screen 3, the one tcpClock connected as, so the command
    // is addressed to it.
    TCPIP::state().SelTCPIPClock = {3, QStringLiteral("3"), QStringLiteral("1"), 127, 0, 0, 4};

    frmSendCmd form;
    form.txtResponse->setPlainText(QStringLiteral("earlier"));
    form.txtCmd->setText(QStringLiteral("D00 Hi"));
    form.cmdSend->click();
    ASSERT_TRUE(tcpClock.waitForMessages(1));
    EXPECT_EQ(tcpClock.messages().back().text, "D00 Hi" + RS);
    // On this route the screen leaves the response box as it was.
    EXPECT_EQ(form.txtResponse->toPlainText(), QStringLiteral("earlier"));
}

// Send Command is triggered twice, yet four windows result, one per screen, and the repeated
// screen becomes the active one. The hooks are reset afterwards so later tests start without them.
TEST_F(LinkScreens, MenuItemsOpenEachScreenOnceInTheMainWindow)
{
    SerialClk::InstallPollPropertiesHook();
    SerialClk::InstallSetTimeHook();
    SerialClk::InstallSendCmdHook();
    AppMain::InstallAppSettingsHook();
    frmMDI *mdi = frmMDI::instance();
    for (QAction *item :
         {mdi->mnuCommPollParm, mdi->mnuCmdSetTime, mdi->mnuCmdSendCmd, mdi->mnuSetupAppSettings, mdi->mnuCmdSendCmd})
        item->trigger();
    QStringList titles;
    for (QMdiSubWindow *sub : mdi->mdiArea->subWindowList())
        titles << sub->windowTitle();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Application Settings"), QStringLiteral("Clock Date/Time"),
                                   QStringLiteral("Poll / Delay Properties"), QStringLiteral("Send Command")}));
    EXPECT_EQ(mdi->mdiArea->activeSubWindow()->windowTitle(), QStringLiteral("Send Command"));
    MainHooks::reset();
}

// The form shows the stored delay and the fixture's timeout, padded to four digits, and a speed of
// 5. Saving with no changes writes no registry rows. Changing only the timeout to 0800 adds one
// row holding 800. Closing with unsaved edits, answered Yes, stores speed 10 from index 9 and a
// blank delay as 0.
TEST_F(LinkScreens, PollTimingStoresOnlyWhatChanged)
{
    const QStringList before = registryRows();
    auto *form = AppMain::OneScreen<frmClockPollProp>::show();
    EXPECT_EQ(form->mskPollingDelay->text(), QStringLiteral("0400"));
    EXPECT_EQ(form->mskPollingTimeOut->text(), QStringLiteral("0040"));
    EXPECT_EQ(form->cboMachineSpeed->currentText(), QStringLiteral("5"));
    form->cmdSave->click();
    EXPECT_EQ(registryRows(), before);

    form->mskPollingTimeOut->setText(QStringLiteral("0800"));
    form->cmdSave->click();
    EXPECT_EQ(registryRows(), QStringList(before) << QStringLiteral("COMM PARM/PollTimeOut=800"));

    form->cboMachineSpeed->setCurrentIndex(9);
    form->mskPollingDelay->setText(QString());
    Platform::Ui::queueAnswer(Answer::Yes);
    form->cmdClose->click();
    EXPECT_EQ(SerialClk::state().CommParm.MachineSpeed, 10);
    EXPECT_EQ(SerialClk::state().CommParm.PollDelay, 0);
    // Deferred deletes are flushed so the closed screen is destroyed and OneScreen no longer
    // reports it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(AppMain::OneScreen<frmClockPollProp>::existing(), nullptr);
}

// A stored speed of 60 is not among the combo's items, so no item is selected. Closing must not
// take that as an edit: no question, no registry write, and the stored 60 stays.
TEST_F(LinkScreens, PollTimingWithAStoredSpeedOffTheListAsksNothing)
{
    SerialClk::state().CommParm.MachineSpeed = 60;
    auto *form = AppMain::OneScreen<frmClockPollProp>::show();
    EXPECT_EQ(form->cboMachineSpeed->currentIndex(), -1);
    const QStringList before = registryRows();
    form->cmdClose->click();   // no question scripted: none may be asked
    EXPECT_EQ(registryRows(), before);
    EXPECT_EQ(SerialClk::state().CommParm.MachineSpeed, 60);
}

// The clock-operation guard with real operations: a TCP/IP poll through the
// built library, serial operations with the emulated clock. Inside each, the
// callers that would pull its link away are refused with a box, and the
// operation goes on to its end.
TEST_F(LinkScreens, CallersThatWouldPullTheLinkAreRefusedAndTheOperationGoesOn)
{
    // prepareTcpLink readies TCP for the first holder. The command file holds the two D00 lines
    // the download holder expects the clock to take.
    prepareTcpLink();
    writeFile(QStringLiteral("Data/TEVCMD.DLD"), "D00 One\x1e\r\nD00 Two\x1e\r\n");
    Platform::CommControl &comm = *frmMDI::instance()->MSComm1;
    // What the clock took from the first `from` on.
    const auto since = [this](std::size_t from) {
        const std::vector<std::string> all = taken();
        return std::vector<std::string>(all.begin() + std::ptrdiff_t(from), all.end());
    };
    AppMain::state().MainDb.execute(
        QStringLiteral("INSERT INTO TcpClocks (ScreenID, octet1, octet2, octet3, octet4) VALUES (1, 127, 0, 0, 2)"));
    // Each holder runs a real clock operation while a zero-delay timer fires five callers that
    // would disturb the link. run returns true only if the operation still reached its expected
    // end.
    const struct {
        const char *name;
        AppMain::ClockInterfaceKind clockInterface;
        Frame late;  // the clock answers it late, so the operation waits and yields
        int extraBoxes;
        std::function<bool(std::size_t taken)> run;  // true when it went on to its end
    } holders[] = {
        // clang-format off
        {.name = "TCP/IP poll",
         .clockInterface = AppMain::ClockInterfaceKind::TcpIp32,
         .late = Frame::Other,
         .extraBoxes = 0,
         .run =
             [](std::size_t) {
                 TCPIP::InitTCPIPLink();
                 frmPollTCPIP form;
                 form.optAllClk->setChecked(true);
                 QTimer::singleShot(50, &form, [&form] { form.cmdStopPoll->click(); });
                 form.cmdPoll->click();
                 // The poll counts as finished when the Tev32 library is loaded and the poll
                 // button is enabled again after the timed stop.
                 return TCPIP::IsLoaded(TCPIP::Build::Tev32) && form.cmdPoll->isEnabled();
             }},
        {.name = "serial poll",
         .clockInterface = AppMain::ClockInterfaceKind::Serial,
         .late = Frame::Poll,
         .extraBoxes = 0,
         .run =
             [&, this](std::size_t) {
                 // Two records are queued for the serial poll; it reached its end when the clock
                 // has none left.
                 clock.queueRecord("P0\x1e"
                                   "1234\x1e\x1f"
                                   "2612070830000");
                 clock.queueRecord("P0\x1e"
                                   "5678\x1e\x1f"
                                   "2612070831000");
                 frmPollSerial form;
                 form.optpoll[1]->setChecked(true);
                 form.cmdPoll[0]->click();
                 return clock.pendingRecords() == 0;
             }},
        {.name = "download",
         .clockInterface = AppMain::ClockInterfaceKind::Serial,
         .late = Frame::Select,
         .extraBoxes = 1,
         .run =
             [&, this](std::size_t n) {
                 SerialClk::OpenSelectedClockPort(comm);
                 SerialClk::DownloadFileSerial(comm, file(QStringLiteral("Data/TEVCMD.DLD")), 1, 2,
                                               QStringLiteral("Gate"));
                 // The download sends each file line as its own text, so both lines must arrive
                 // after n, in order.
                 return since(n) == std::vector<std::string>{"D00 One\x1e", "D00 Two\x1e"};
             }},
        {.name = "set time",
         .clockInterface = AppMain::ClockInterfaceKind::Serial,
         .late = Frame::Select,
         .extraBoxes = 0,
         .run =
             [&](std::size_t n) {
                 frmSetTime form;
                 form.cmdSetTime->click();
                 // A single text starting with T00 shows set time completed its one write despite
                 // the refusals.
                 return since(n).size() == 1 && since(n)[0].starts_with("T00");
             }},
        {.name = "send command",
         .clockInterface = AppMain::ClockInterfaceKind::Serial,
         .late = Frame::Select,
         .extraBoxes = 0,
         .run =
             [&](std::size_t n) {
                 frmSendCmd form;
                 form.txtCmd->setText(QStringLiteral("D00 Hi"));
                 form.cmdSend->click();
                 return since(n) == std::vector<std::string>{"D00 Hi\x1e"};
             }},
        {.name = "serial exchange",
         .clockInterface = AppMain::ClockInterfaceKind::Serial,
         .late = Frame::Select,
         .extraBoxes = 0,
         .run =
             [&](std::size_t) {
                 SerialClk::OpenSelectedClockPort(comm);
                 return SerialClk::SendCommandWithRetry(comm, QStringLiteral("T20270331"), 1, 2);
             }},
        // clang-format on
    };
    // For each holder, the route is set and five Ok answers are queued, plus the holder's extra
    // boxes. The clock answers the holder's key frame 30 ms late, so the operation waits and the
    // event loop runs the timer.
    for (const auto &holder : holders) {
        SCOPED_TRACE(holder.name);
        AppMain::settings().ClockInterface = holder.clockInterface;
        frmAppSettings settings;
        const QStringList rowsBefore = registryRows();
        answerOk(5 + holder.extraBoxes);
        clock.injectLate(holder.late, std::chrono::milliseconds(30));
        // This runs inside the operation's wait. The settings screen tries to save a route, then
        // the TCP/IP download, the download menu, the TCP/IP set time and the import menu each
        // run, and every one must be refused.
        QTimer::singleShot(0, [&settings, holder] {
            settings.optAppClock[holder.clockInterface == AppMain::ClockInterfaceKind::Serial ? 1 : 0]->click();
            settings.cmdSave->click();
            TCPIP::DownloadFileTCPIP(QStringLiteral("Data/TEVCMD.DLD"));
            frmMDI::instance()->mnuCmdDownloadCmdFile->trigger();  // refused before its file dialog
            TCPIP::SetTimeTCPIPWinNT();
            frmMDI::instance()->mnuDataImportData->trigger();
        });
        EXPECT_TRUE(holder.run(clock.acceptedTexts().size()));
        const QString running = QStringLiteral(" while a clock operation is running (%1).").arg(holder.name);
        const QStringList refusals = {
            QStringLiteral("The settings are not saved: the clock interface cannot change") + running,
            QStringLiteral("The file cannot be downloaded") + running,
            QStringLiteral("The file cannot be downloaded") + running,
            QStringLiteral("The time cannot be set") + running,
            QStringLiteral("Clock data cannot be imported") + running,
        };
        QStringList shown;
        for (const auto &box : boxes())
            shown << box.text;
        // Only the first five boxes are compared, in order; any later box, such as the download's
        // own, is not checked here.
        EXPECT_EQ(shown.mid(0, 5).join(QLatin1Char('\n')).toStdString(),
                  refusals.join(QLatin1Char('\n')).toStdString());
        // An unchanged route and unchanged registry rows show the settings save was refused, not
        // merely reported.
        EXPECT_EQ(AppMain::settings().ClockInterface, holder.clockInterface);
        EXPECT_EQ(registryRows(), rowsBefore);
        // Shown boxes, the port and the open flag are reset so the next holder starts from a
        // closed port.
        Platform::Ui::clearShown();
        if (comm.PortOpen())
            comm.setPortOpen(false);
        SerialClk::state().ClockPortOpen = false;
    }
}

} // namespace
