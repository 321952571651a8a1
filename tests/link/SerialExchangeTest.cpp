// The serial link end to end: the real comm control on a pseudo-terminal,
// the emulated clock on its far side.
#include "app/AppMain.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "link/SerialExchange.h"
#include "link/TCPIP.h"
#include "link/frmCancelSend.h"
#include "platform/comm/serialcomm.h"
#include "platform/ui.h"
#include "tests/support/fixture/TevHome.h"
#include "tests/support/serialclock/EmulatedSerialClock.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <optional>
#include <thread>

namespace {

using Clock = TevTest::EmulatedSerialClock;
using Frame = Clock::Frame;
namespace LF = LinkFrame;
using namespace std::chrono_literals;

constexpr int kPort = 5;
// A short poll timeout keeps the silent cases quick; LateAnswerOfOneCallIsNotTakenByTheNext
// derives its delay from it: 4 × 40 + 60 = 220 ms.
constexpr int kPollTimeOutMs = 40;
// The emulated clock and every send use the same controller and terminal addresses, so frames
// built by the link match what the clock expects.
constexpr int kController = 1;
constexpr int kTerminal = 3;

// Each test gets a new emulated clock on a pseudo-terminal and the real comm control, with one
// clock record selected that points at that port.
class SerialExchange : public TevHome {
protected:
    void SetUp() override
    {
        TevHome::SetUp();
        // Every wait for an answer in these tests lasts this long, whether it comes from
        // SendCommand, SendCommandWithRetry or a download.
        SerialClk::state().CommParm.PollTimeOut = kPollTimeOutMs;
        // The clock takes the port before the clock record is selected, so opening the selected
        // clock's port reaches the emulator.
        clock.useAsPort(kPort);
        // The name "Front door" appears again in the cancel window's label in
        // EachDownloadSetsUpTheCancelWindowAndClearsItAwayBeforeItsBox.
        selectSerialClock(QStringLiteral("Front door"), kController, kTerminal, kPort);
    }

    void TearDown() override
    {
        // A port left open by a test is closed here rather than left to the comm control's
        // destruction.
        if (comm.PortOpen())
            comm.setPortOpen(false);
        // Deleting a null pointer does nothing, so tests that never opened the cancel window pass
        // here too; the next test then gets a fresh window from frmCancelSend::instance().
        delete static_cast<QWidget *>(frmCancelSend::existing());
        TevHome::TearDown();
    }

    // Opens the selected clock's port on first use, then sends with retries; the tests that count
    // four selects or four data frames measure the retry count of this call.
    bool send(const std::string &command)
    {
        if (!comm.PortOpen()) {
            // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
            // functions returning void.
            EXPECT_TRUE(SerialClk::OpenSelectedClockPort(comm));
        }
        return SerialClk::SendCommandWithRetry(comm, QByteArray::fromStdString(command), kController, kTerminal);
    }

    // What the clock took, each as it stands after the "\A" t GS header.
    std::vector<std::string> taken() const
    {
        std::vector<std::string> texts;
        for (const std::string &t : clock.acceptedTexts())
            texts.push_back(t.substr(LF::MessageHeader(kTerminal).size()));
        return texts;
    }

    // Expands run-length pairs into a flat list: {{Select, 1}, {Data, 1}} gives [Select, Data] and
    // {{Select, 8}} gives eight Selects.
    std::vector<Frame> kinds(std::initializer_list<std::pair<Frame, int>> runs) const
    {
        std::vector<Frame> all;
        for (const auto &[kind, times] : runs)
            all.insert(all.end(), std::size_t(times), kind);
        return all;
    }

    QStringList boxes() const { return tevtest::boxLines(); }

    // Every download ends with CancelSend set and the cancel window hidden, whether it succeeded,
    // failed or was cancelled; each caller gets both checks.
    void download(const QByteArray &content)
    {
        writeFile(QStringLiteral("Data/cmd.dld"), content);
        ASSERT_TRUE(SerialClk::OpenSelectedClockPort(comm));
        SerialClk::DownloadFileSerial(comm, file(QStringLiteral("Data/cmd.dld")), kController, kTerminal,
                                      QStringLiteral("Front door"));
        EXPECT_TRUE(SerialClk::state().CancelSend);
        EXPECT_FALSE(frmCancelSend::instance()->isVisible());
    }

    // Declared before comm, so the clock is constructed first and destroyed after the comm
    // control.
    Clock clock{kController, kTerminal};
    Platform::SerialCommControl comm;
    const std::string RS{LF::RS};
};

// Each screen reads the clock's answers by its own rules; a row names what
// went wrong when its answer was taken for another.
TEST_F(SerialExchange, EachAnswerToACommandGivesItsOwnOutcome)
{
    using SerialClk::Reading;
    using SerialClk::Reply;
    // A NAK in the same framing as the clock's answers, with both addresses, so it is read as a
    // refusal rather than noise.
    const std::string nak{LF::SOH, LF::AddressChar(kController), LF::AddressChar(kTerminal), LF::NAK, LF::EOT};
    const std::string ack = LF::ExpectedClockAck(kController, kTerminal);
    const Frame S = Frame::Select, D = Frame::Data, P = Frame::Poll, A = Frame::Ack;
    // Each row is one SendCommand call: the answer the clock gives to the frame kind at, the
    // reading rules, the expected reply and the frame kinds the clock should see.
    const struct {
        const char *fault;
        Frame at = Frame::Select;
        std::optional<std::string> answer = std::nullopt;  // unset: the clock's own; "": none at all
        SerialClk::ExchangeRules rules = {};
        const char *record = nullptr;       // the clock's answer to the poll for a BS01 reply
        Reply reply;
        std::vector<Frame> frames;
    } rows[] = {
        // clang-format off
        {.fault = "a command the clock took was not taken", .reply = Reply::Received, .frames = {S, D}},
        {.fault = "a silent select let the frame go", .answer = "", .reply = Reply::NotResponding, .frames = {S}},
        {.fault = "a silent frame was taken", .at = D, .answer = "", .reply = Reply::NotResponding, .frames = {S, D}},
        {.fault = "a select refused with a NAK let the frame go", .answer = nak, .reply = Reply::NotReady,
         .frames = {S}},
        {.fault = "a frame refused with a NAK was taken", .at = D, .answer = nak, .reply = Reply::NotReady,
         .frames = {S, D}},
        {.fault = "a select answered without an ACK let the frame go", .answer = "?", .reply = Reply::Refused,
         .frames = {S}},
        {.fault = "a frame answered without an ACK was taken", .at = D, .answer = "?", .reply = Reply::Refused,
         .frames = {S, D}},
        {.fault = "a select answered without a NAK stopped where only a NAK stops", .answer = "?",
         .rules = {.select = Reading::NakOnly}, .reply = Reply::Received, .frames = {S, D}},
        {.fault = "a NAK beside an ACK was taken where the NAK comes first", .at = D, .answer = nak + ack,
         .reply = Reply::NotReady, .frames = {S, D}},
        {.fault = "an ACK beside a NAK was refused where the ACK comes first", .at = D, .answer = nak + ack,
         .rules = {.data = Reading::AckFirst}, .reply = Reply::Received, .frames = {S, D}},
        {.fault = "a NAK was not ready where only an ACK counts", .at = D, .answer = nak,
         .rules = {.data = Reading::AckOnly}, .reply = Reply::Refused, .frames = {S, D}},
        {.fault = "the answer asked for was not acknowledged", .record = "BS01120045", .reply = Reply::Received,
         .frames = {S, D, P, A}},
        {.fault = "an answer not asked for was acknowledged", .record = "BT01261207140509", .reply = Reply::NoAnswer,
         .frames = {S, D, P}},
        // clang-format on
    };
    // One port serves every row in turn, so frame counts are taken relative to what earlier rows
    // already sent.
    ASSERT_TRUE(SerialClk::OpenSelectedClockPort(comm));
    for (const auto &row : rows) {
        // An empty answer means silence, a set answer replaces the clock's reply, and an unset one
        // leaves the clock answering normally.
        if (row.answer && row.answer->empty())
            clock.inject(row.at, Clock::Fault::Silence);
        else if (row.answer)
            clock.injectReply(row.at, *row.answer);
        // Left empty, no poll is made; with a record queued, only an answer containing "BS01" is
        // taken, so the BT01 row polls without acknowledging.
        SerialClk::TakeAnswer take;
        if (row.record) {
            clock.queueRecord(row.record);
            take = [](const QByteArray &answer) { return answer.contains("BS01"); };
        }
        const std::size_t before = clock.receivedKinds().size();
        // SendCommand makes no retries, so each faulty answer shows up as a single select, with or
        // without one data frame.
        const SerialClk::Outcome done = SerialClk::SendCommand(SerialClk::PortLine(comm), kController, kTerminal, "S01",
                                                               row.rules, take);
        EXPECT_EQ(done.reply, row.reply) << row.fault;
        // The clock records frames on its side of the pseudo-terminal, so the host's final Ack may
        // arrive after SendCommand returns; wait before comparing.
        ASSERT_TRUE(clock.waitForFrames(before + row.frames.size())) << row.fault;
        const std::vector<Frame> kinds = clock.receivedKinds();
        EXPECT_EQ(std::vector<Frame>(kinds.begin() + qsizetype(before), kinds.end()), row.frames) << row.fault;
    }
    // Of the two queued records, the BS01 one was polled and acknowledged; the BT01 one was polled
    // but not acknowledged, so it remains.
    EXPECT_EQ(clock.pendingRecords(), 1u) << "the answer not asked for stays in the clock";
}

TEST_F(SerialExchange, SilentClockCostsFourSelectsAndNoDataFrame)
{
    // Four silent selects cover every try, so no try ever reaches the data frame.
    clock.inject(Frame::Select, Clock::Fault::Silence, 4);
    EXPECT_FALSE(send("T10"));
    EXPECT_EQ(clock.receivedKinds(), kinds({{Frame::Select, 4}}));
}

TEST_F(SerialExchange, FrameNakedEveryTimeFailsAfterFourSelectsAndFourFrames)
{
    // Each NAKed data frame sends the next try back to a fresh select, giving Select, Data four
    // times over.
    clock.inject(Frame::Data, Clock::Fault::Nak, 4);
    EXPECT_FALSE(send("T10"));
    std::vector<Frame> expected;
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), {Frame::Select, Frame::Data});
    EXPECT_EQ(clock.receivedKinds(), expected);
}

TEST_F(SerialExchange, NakFollowedByAckInOneAnswerIsAccepted)
{
    const std::string nak{LF::SOH, LF::AddressChar(kController), LF::AddressChar(kTerminal), LF::NAK, LF::EOT};
    // The same NAK-then-ACK answer gives NotReady from SendCommand with default rules, yet the
    // retrying send accepts it at the first data frame.
    clock.injectReply(Frame::Data, nak + LF::ExpectedClockAck(kController, kTerminal));
    EXPECT_TRUE(send("T10"));
    EXPECT_EQ(clock.receivedKinds(), kinds({{Frame::Select, 1}, {Frame::Data, 1}}));
}

TEST_F(SerialExchange, RecordSeparatorIsAddedOnlyWhenMissing)
{
    EXPECT_TRUE(send("T10"));
    EXPECT_TRUE(send("T10" + RS));
    // An empty command still goes out as RS alone.
    EXPECT_TRUE(send(""));
    EXPECT_EQ(taken(), (std::vector<std::string>{"T10" + RS, "T10" + RS, RS}));
}

// A reply that trickles in must be read whole: its tail taken as the next
// frame's answer once counted a refused line as accepted.
TEST_F(SerialExchange, RepliesSplitIntoSingleBytesAreReadWhole)
{
    // The clock writes each reply one byte at a time.
    clock.splitWrites(true);
    clock.inject(Frame::Data, Clock::Fault::Nak, 4);
    EXPECT_FALSE(send("T10"));
    EXPECT_TRUE(taken().empty());
    // Four selects and four data frames: 8 in all, with none of the refused lines taken.
    EXPECT_EQ(clock.receivedKinds().size(), 8u);
}

TEST_F(SerialExchange, LateAnswerOfOneCallIsNotTakenByTheNext)
{
    const auto late = std::chrono::milliseconds(4 * kPollTimeOutMs) + 60ms;
    // The first three selects get no answer and the next is answered only after late, once the
    // first send has given up.
    clock.inject(Frame::Select, Clock::Fault::Silence, 3);
    clock.injectLate(Frame::Select, late);
    EXPECT_FALSE(send("T10"));
    // All four selects must have reached the clock before the sleep starts, or the late answer
    // might fall inside the next call.
    ASSERT_TRUE(clock.waitForFrames(4));
    std::this_thread::sleep_for(late);   // the acknowledgement now waits in the port

    // All four selects of the second call are NAKed, so the waiting acknowledgement is the only
    // thing that could make it succeed; no data frame may follow.
    clock.inject(Frame::Select, Clock::Fault::Nak, 4);
    EXPECT_FALSE(send("T10"));
    EXPECT_EQ(clock.receivedKinds(), kinds({{Frame::Select, 8}}));
}

TEST_F(SerialExchange, DownloadSendsEveryKindOfLineInOrder)
{
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    // Traced by the expectation: each line loses its CR or LF; the empty line inside "\r\r\n" goes
    // out as RS alone; the RS-only line gains no second RS; and the final "O10" without a line end
    // is still sent.
    download("O00\r\nLPC01001\nD00 Hi\r\r\n" + QByteArray(1, LF::RS) + "\r\nO10");
    EXPECT_EQ(taken(), (std::vector<std::string>{"O00" + RS, "LPC01001" + RS, "D00 Hi" + RS, RS, RS, "O10" + RS}));
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("File downloaded successfully!")});
    const QProgressBar *bar = frmCancelSend::instance()->ProgressBar1;
    // The maximum is the file size in bytes: 5 + 9 + 9 + 1 + 2 + 3 = 29.
    EXPECT_EQ(bar->maximum(), 29);
    EXPECT_LE(bar->value(), bar->maximum());
}

TEST_F(SerialExchange, DownloadRefusedAtLineThreeKeepsTheFirstTwoAndSendsNoClose)
{
    // The data frames of the first two lines go through; the third line's data frame is NAKed on
    // all four tries.
    clock.inject(Frame::Data, Clock::Fault::Nak, 4, 2);
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    download("L1\r\nL2\r\nL3\r\nL4\r\n");
    // Neither the lines after the refusal nor the closing O10 are sent.
    EXPECT_EQ(taken(), (std::vector<std::string>{"L1" + RS, "L2" + RS}));
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Terminal is not responding.")});
    EXPECT_EQ(Platform::Ui::shown().back().style, Platform::Ui::Style::Information);
}

TEST_F(SerialExchange, CancelDuringALineLetsItFinishThenClosesTheClock)
{
    // The clock holds back each data frame's answer for 80 ms, long enough for the cancel to
    // arrive mid-line.
    clock.injectLate(Frame::Data, 80ms);
    // Pressed 20 ms after the download's first yield, just before L1, while the clock holds back its answer.
    QObject::connect(
        frmCancelSend::instance()->ProgressBar1, &QProgressBar::valueChanged, qApp,
        [] {
            // The zero-delay timer runs once the download processes events after its first
            // progress step; 20 ms later the click lands while L1's answer is still held back.
            QTimer::singleShot(0,
                               [] { QTimer::singleShot(20, [] { frmCancelSend::instance()->cmdCancel->click(); }); });
        },
        Qt::SingleShotConnection);
    download("L1\r\nL2\r\nL3\r\n");
    // L1 completes, L2 and L3 are skipped, and the close command O10 is sent; a cancelled download
    // shows no box.
    EXPECT_EQ(taken(), (std::vector<std::string>{"L1" + RS, "O10" + RS}));
    EXPECT_TRUE(boxes().isEmpty());
}

// A result box opening behind the cancel window made the program look hung;
// a serial download after a TCP/IP one could not be cancelled.
TEST_F(SerialExchange, EachDownloadSetsUpTheCancelWindowAndClearsItAwayBeforeItsBox)
{
    installDefaultDatabase();
    openMainDb();
    AppMain::settings().ClockInterface =
        AppMain::ClockInterfaceKind::TcpIp32;   // no link library here: the TCP/IP download fails at once
    writeFile(QStringLiteral("Data/cmd.dld"), "L1\r\nL2\r\n");
    QStringList windowAtBox;
    // Records the first line of each box, together with whether the cancel window was visible when
    // that box opened.
    Platform::Ui::onShown([&windowAtBox](const Platform::Ui::Shown &shown) {
        if (tevtest::isBox(shown))
            windowAtBox << shown.text.section(QLatin1Char('\r'), 0, 0) + (frmCancelSend::instance()->isVisible()
                                                                              ? QStringLiteral(": window shown")
                                                                              : QStringLiteral(": window gone"));
    });
    TCPIP::state().CurTCPIPClock = {7, QStringLiteral("7"), QStringLiteral("1")};
    // Two Ok answers: one for the TCP/IP error box and one for the serial success box.
    answerOk(2);
    TCPIP::DownloadFileTCPIP(file(QStringLiteral("Data/cmd.dld")));

    QStringList during;   // the window as the serial download starts its progress
    // SingleShotConnection captures only the first progress change, i.e. the window as the serial
    // download starts.
    QObject::connect(
        frmCancelSend::instance()->ProgressBar1, &QProgressBar::valueChanged, qApp,
        [&during] {
            const frmCancelSend *f = frmCancelSend::instance();
            during << f->windowTitle() << f->Label1->text();
            for (const QWidget *w :
                 std::initializer_list<const QWidget *>{f->Label1, f->ProgressBar1, f->cmdCancel, f->bufferin})
                during << (w->isVisibleTo(f) ? QStringLiteral("shown") : QStringLiteral("hidden"));
        },
        Qt::SingleShotConnection);
    download("L1\r\nL2\r\n");
    EXPECT_EQ(during.join(QLatin1Char('|')).toStdString(),
              "Cancel Send/Receive |Downloading configuration file to clock: Front door ...|shown|shown|shown|hidden");
    EXPECT_EQ(windowAtBox.join(QLatin1Char('|')).toStdString(),
              "Transmission Error!: window gone|File downloaded successfully!: window gone");
}

TEST_F(SerialExchange, CancelReachesADownloadToAClockThatAnswersAtOnce)
{
    writeFile(QStringLiteral("Data/cmd.dld"), "L1\r\nL2\r\nL3\r\n");
    ASSERT_TRUE(SerialClk::OpenSelectedClockPort(comm));
    // The click is queued before the download starts and is handled at its first event processing,
    // before L1 is sent.
    QTimer::singleShot(0, [] { frmCancelSend::instance()->cmdCancel->click(); });
    SerialClk::DownloadFileSerial(comm, file(QStringLiteral("Data/cmd.dld")), kController, kTerminal, "x");
    // Only the close command goes out.
    EXPECT_EQ(taken(), (std::vector<std::string>{"O10" + RS})) << "the Cancel waiting before the first line";
}

TEST_F(SerialExchange, EmptyFileIsADownloadThatSucceeds)
{
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    download(QByteArray());
    // An empty file sends nothing at all, not even the close command, and still reports success.
    EXPECT_TRUE(clock.received().empty());
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("File downloaded successfully!")});
}

TEST_F(SerialExchange, MissingFileIsReportedAndTheDownloadEndsTidily)
{
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    ASSERT_TRUE(SerialClk::OpenSelectedClockPort(comm));
    SerialClk::DownloadFileSerial(comm, file(QStringLiteral("Data/none.dld")), kController, kTerminal, "x");
    EXPECT_TRUE(SerialClk::state().CancelSend);
    EXPECT_FALSE(frmCancelSend::instance()->isVisible());
    // The missing file produces exactly two UI entries, and the error box titled with number 53 is
    // the last.
    ASSERT_EQ(Platform::Ui::shown().size(), 2u);   // beep and box
    EXPECT_EQ(Platform::Ui::shown().back().title, QStringLiteral("Kovra Error#: 53"));
}

TEST_F(SerialExchange, BadgeCountShowsBothNumbersThenAcknowledges)
{
    // ShowBadgeScheduleCount opens the port itself; "BS01120045" splits after "BS01" into 120
    // badges and 045 schedules, shown as written.
    clock.queueRecord("BS01120045");
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    SerialClk::ShowBadgeScheduleCount(comm);
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("No of Badges = 120\r\nNo of Schedules = 045")});
    // The host's final Ack reaches the clock asynchronously, so wait for all four frames.
    ASSERT_TRUE(clock.waitForFrames(4));
    EXPECT_EQ(clock.receivedKinds(), (std::vector<Frame>{Frame::Select, Frame::Data, Frame::Poll, Frame::Ack}));
    EXPECT_EQ(taken(), std::vector<std::string>{"S01" + RS});
    EXPECT_EQ(clock.pendingRecords(), 0u);
}

TEST_F(SerialExchange, BadgeCountWithoutItsAnswerIsNeitherShownNorAcknowledged)
{
    // A BT01 record is not the count's answer, so it is neither shown nor acknowledged and stays
    // queued.
    clock.queueRecord("BT01261207140509");
    SerialClk::ShowBadgeScheduleCount(comm);
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(clock.receivedKinds(), (std::vector<Frame>{Frame::Select, Frame::Data, Frame::Poll}));
    EXPECT_EQ(clock.pendingRecords(), 1u);
}

// A second command from another event while one waits would interleave two
// exchanges on one line.
TEST_F(SerialExchange, ExchangeBegunWhileAnotherWaitsIsIgnored)
{
    // The held-back answer keeps the outer exchange waiting when the 20 ms timer fires inside its
    // event processing.
    clock.injectLate(Frame::Data, 80ms);
    // Starts true, so the check below proves the inner call ran and returned false.
    bool inner = true;
    QTimer::singleShot(20,
                       [&] { inner = SerialClk::SendCommandWithRetry(comm, QByteArray("X"), kController, kTerminal); });
    EXPECT_TRUE(send("T10"));
    EXPECT_FALSE(inner);
    // Only the outer command reached the clock; the inner one was never sent.
    EXPECT_EQ(taken(), std::vector<std::string>{"T10" + RS});
}

} // namespace
