// The TCP/IP poll end to end: the built link libraries in a temporary
// application folder, emulated clocks on loopback addresses, the day's log
// and POLL.txt on disk.
#include "app/AppMain.h"
#include "link/TCPIP.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "polling/PollFiles.h"
#include "polling/TCPIPPoll.h"
#include "polling/TCPIPRecords.h"
#include "polling/frmPollTCPIP.h"
#include "posting/KovraDS.h"
#include "posting/PunchParse.h"
#include "startup/Startup.h"
#include "tests/support/fixture/TevHome.h"

#include "LinkHome.h"
#include "TcpClock.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>

namespace {

using TCPIP::Build;
using tevtest::TcpClock;
using Clock = std::chrono::steady_clock;

QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// The library calls the tests watch, wrapped in the build's table.
struct Spy {
    static inline decltype(&::PollTimeClock) poll = nullptr;
    static inline decltype(&::SendAckTimeClock) ack = nullptr;
    static inline decltype(&::AckRequired) mode = nullptr;
    static inline std::function<void(int n)> beforePoll;
    static inline std::function<uint32_t(int n, char *buffer)> answer;  // in the library's place when set
    static inline std::function<void()> beforeAck;
    static inline std::vector<int> polled;
    static inline uint32_t status = 0;  // of the last poll
    static inline std::vector<std::pair<int, int>> modeRequests;  // clock, on
    static inline int refuseModes = 0;  // requests that fail before the library sends them
};

uint32_t spyPoll(intptr_t h, int32_t c, int32_t t, const char *file, char *buffer)
{
    const int n = tevtest::clockNumber(c, t);
    if (Spy::beforePoll)
        Spy::beforePoll(n);
    Spy::polled.push_back(n);
    return Spy::status = Spy::answer ? Spy::answer(n, buffer) : Spy::poll(h, c, t, file, buffer);
}

uint32_t spyAck(intptr_t h, int32_t c, int32_t t)
{
    if (Spy::beforeAck)
        Spy::beforeAck();
    return Spy::ack(h, c, t);
}

uint32_t spyMode(intptr_t h, int32_t c, int32_t t, int32_t on)
{
    Spy::modeRequests.emplace_back(tevtest::clockNumber(c, t), on);
    return Spy::refuseModes-- > 0 ? 0 : Spy::mode(h, c, t, on);
}

struct Display : TCPIPPoll::PollDisplay {
    QString terminal, status;
    bool connected = false;
    void showTerminal(const QString &text) override { terminal = text; }
    void showStatus(const QString &text) override { status = text; }
    void showConnected(bool c) override { connected = c; }
};

class TcpPoll : public MainDbHome {
protected:
    TcpPoll() : MainDbHome(Db::Closed) {}

    void SetUp() override
    {
        MainDbHome::SetUp();
        port_ = prepareTcpLink();
        Spy::beforePoll = nullptr;
        Spy::answer = nullptr;
        Spy::beforeAck = nullptr;
        Spy::polled.clear();
        Spy::modeRequests.clear();
        Spy::refuseModes = 0;
    }
    void TearDown() override
    {
        session_.reset();
        Platform::setOpener(nullptr);
        TevHome::TearDown();
    }

    void start(Build build = Build::Tev32, bool ack = true)
    {
        build_ = build;
        putSetting(QStringLiteral("Application"), QStringLiteral("Clock"),
                   build == Build::Tev95 ? QStringLiteral("1") : QStringLiteral("2"));
        putSetting(QStringLiteral("TCPIP"), QStringLiteral("TCPIPACK"),
                   ack ? QStringLiteral("1") : QStringLiteral("0"));
        launch();
    }
    // TEV starts, its library calls wrapped.
    void launch()
    {
        ASSERT_EQ(AppMain::Main(), AppMain::StartResult::Running);
        TCPIP::LinkApi &api = TCPIP::Api(build_);
        Spy::poll = std::exchange(api.PollTimeClock, spyPoll);
        Spy::ack = std::exchange(api.SendAckTimeClock, spyAck);
        Spy::mode = std::exchange(api.AckRequired, spyMode);
        rawPoll(kUnused);  // starts listening
    }
    void addClocks(std::initializer_list<int> numbers)
    {
        for (int n : numbers)
            AppMain::state().MainDb.execute(
                QStringLiteral(
                    "INSERT INTO TcpClocks (ScreenID, octet1, octet2, octet3, octet4) VALUES (?, 127, 0, 0, ?)"),
                {n, n + 1});
    }
    // A poll of a clock number nobody uses takes the waiting connections.
    void rawPoll(int n)
    {
        std::vector<char> buffer(TCPIP::kRxBufSize + 1, ' ');
        Spy::poll(1, tevtest::controllerOf(n), tevtest::terminalOf(n), nullptr, buffer.data());
    }
    std::unique_ptr<TcpClock> connect(int n)
    {
        auto clock = std::make_unique<TcpClock>(tevtest::clockAddress(n), port_);
        EXPECT_TRUE(clock->connect());
        rawPoll(kUnused);
        return clock;
    }
    static TCPIP::TCPIPClockRec clockRec(int n)
    {
        return {n, TCPIP::TerminalOf(n), TCPIP::ControllerOf(n), 127, 0, 0, n + 1};
    }

    TCPIPPoll::Session &session()
    {
        if (!session_)
            session_ = std::make_unique<TCPIPPoll::Session>(build_, display_, TCPIPPoll::StopSignal{&stop_});
        return *session_;
    }
    // Steps clock n until `done` or three seconds; the last status.
    uint32_t stepUntil(int n, const std::function<bool(uint32_t)> &done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        uint32_t status;
        do
            status = session().step(clockRec(n));
        while (!done(status) && Clock::now() < deadline);
        return status;
    }
    bool bring(int n, int acks)
    {
        return stepUntil(n, [&](uint32_t) { return acks_ >= acks; }) != TEVTCP_NOT_CONNECTED && acks_ >= acks;
    }

    QByteArray dayLog() const { return read(PollFiles::DayLogPath(Platform::Clock::today())); }
    QByteArray pollFile() const { return read(PollFiles::PollFilePath()); }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The OK of each box the case expects.
    static void answerBoxes(int n)
    {
        while (n-- > 0)
            Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    }
    static QStringList boxes() { return tevtest::boxLines(tevtest::BoxPart::TitleText); }
    // Counts acknowledgements; at each, both files must hold every line up to
    // that record's (and may hold the later ones written with it).
    void checkFilesAtEachAck(const std::vector<QByteArray> &linesBefore)
    {
        Spy::beforeAck = [this, linesBefore] {
            ASSERT_LT(acks_, static_cast<int>(linesBefore.size()));
            const QByteArray log = dayLog();
            EXPECT_TRUE(log.startsWith(logged_ + linesBefore[acks_]) && (logged_ + linesBefore.back()).startsWith(log))
                << "acknowledgement " << acks_;
            EXPECT_EQ(pollFile(), dayLog());
            ++acks_;
        };
    }

    static constexpr int kUnused = 40;
    quint16 port_ = 0;
    Build build_ = Build::Tev32;
    bool stop_ = false;
    Display display_;
    std::unique_ptr<TCPIPPoll::Session> session_;
    int acks_ = 0;
    QByteArray logged_;  // what the day's log held before the case
};

const QByteArray kP1 = bytes(tevtest::punchRecord(1, "1234", "040309070500", 2, {"A", "", "B"}));
const QByteArray kKeepAlive = bytes(tevtest::keepAliveRecord(1));
const QByteArray kNonPunch = "\\A!\x1D"
                             "BS01120045";
const QByteArray kP2 = bytes(tevtest::punchRecord(1,
                                                  "\xE9\xFF"
                                                  "77",
                                                  "040309070600"));
const QByteArray kStream = kP1 + kKeepAlive + kNonPunch + kP2;
// The log after each of the four acknowledgements of kStream.
const std::vector<QByteArray> kLinesAtAck = {kP1 + "\r\n", kP1 + "\r\n", kP1 + "\r\n" + kNonPunch + "\r\n",
                                             kP1 + "\r\n" + kNonPunch + "\r\n" + kP2 + "\r\n"};
const QByteArray kStreamLines = kLinesAtAck.back();
// Cut after the one character after its stamp, the plain punch kP2 is whole
// already: it is logged as it stands, and its ETX is no line.
std::vector<QByteArray> kP2WithoutEtx(std::vector<QByteArray> lines)
{
    lines.back().replace(kP2, kP2.chopped(1));
    return lines;
}
// The punches of a stream or its lines with badges of their own: a clock's
// repeat of a recent punch is its copy.
QByteArray numbered(QByteArray text, int k)
{
    const QByteArray two = QByteArray::number(k % 100).rightJustified(2, '0');
    return text.replace("1234", "12" + two)
        .replace("\xE9\xFF"
                 "77",
                 "\xE9\xFF" + two);
}

TEST_F(TcpPoll, StreamCutAtEveryOffsetLogsEachRecordOnceBeforeItsAcknowledgement)
{
    start();
    auto clock = connect(1);
    ASSERT_EQ(stepUntil(1, [](uint32_t s) { return s == TEVTCP_NOTHING_WAITING; }), TEVTCP_NOTHING_WAITING);
    ASSERT_TRUE(clock->waitForMessages(1));  // the program's REQ
    ASSERT_TRUE(clock->ackMode());
    for (int cut = 1; cut < kStream.size(); ++cut) {
        SCOPED_TRACE(cut);
        acks_ = 0;
        logged_ = dayLog();
        auto lines = cut == kStream.size() - 1 ? kP2WithoutEtx(kLinesAtAck) : kLinesAtAck;
        for (QByteArray &l : lines)
            l = numbered(l, cut);
        checkFilesAtEachAck(lines);
        const QByteArray stream = numbered(kStream, cut);
        ASSERT_TRUE(clock->send(stream.left(cut).toStdString()));
        stepUntil(1, [](uint32_t s) { return s == TEVTCP_DATA_RECEIVED; });
        ASSERT_TRUE(clock->send(stream.mid(cut).toStdString()));
        ASSERT_TRUE(bring(1, 4));
        EXPECT_EQ(dayLog(), logged_ + lines.back());
    }
    EXPECT_TRUE(clock->waitForMessages(1 + 4 * (kStream.size() - 1), std::chrono::seconds(10)));
    EXPECT_EQ(clock->messages().size(), 1 + 4u * (kStream.size() - 1));
}

TEST_F(TcpPoll, ByteAtATimeAndOneLongSendEachGiveEveryRecordOnce)
{
    start(Build::Tev95);
    auto clock = connect(1);
    stepUntil(1, [](uint32_t s) { return s == TEVTCP_NOTHING_WAITING; });
    checkFilesAtEachAck(kP2WithoutEtx(kLinesAtAck));
    for (char b : kStream) {
        ASSERT_TRUE(clock->send(std::string(1, b)));
        stepUntil(1, [](uint32_t s) { return s == TEVTCP_DATA_RECEIVED; });
    }
    ASSERT_TRUE(bring(1, 4));

    // Over 1,500 bytes in one send: the library takes them in several receives.
    acks_ = 0;
    logged_ = dayLog();
    QByteArray many, lines;
    std::vector<QByteArray> linesAtAck;
    for (int i = 0; many.size() <= 1600; ++i) {
        const QByteArray p = bytes(tevtest::punchRecord(1, std::to_string(1000 + i), "040309070500"));
        many += p;
        lines += p + "\r\n";
        linesAtAck.push_back(lines);
    }
    checkFilesAtEachAck(linesAtAck);
    ASSERT_TRUE(clock->send(many.toStdString()));
    ASSERT_TRUE(bring(1, static_cast<int>(linesAtAck.size())));
    EXPECT_EQ(dayLog(), logged_ + lines);
}

TEST_F(TcpPoll, ClockLostMidRecordSendsItAgainAndItIsLoggedOnce)
{
    start();
    auto clock = connect(1);
    answerBoxes(2);
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        // A punch of its own each time: the one before the loss would be taken for its copy.
        const QByteArray punch = reset ? kP2 : kP1;
        stepUntil(1, [](uint32_t s) { return s == TEVTCP_NOTHING_WAITING; });
        ASSERT_TRUE(clock->send(punch.left(10).toStdString()));
        stepUntil(1, [](uint32_t s) { return s == TEVTCP_DATA_RECEIVED; });
        reset ? clock->reset() : clock->disconnect();
        ASSERT_EQ(stepUntil(1, [](uint32_t s) { return s == TEVTCP_NOT_CONNECTED; }), TEVTCP_NOT_CONNECTED);
        ASSERT_TRUE(clock->reconnect());
        ASSERT_EQ(stepUntil(1, [](uint32_t s) { return s == TEVTCP_NOTHING_WAITING; }), TEVTCP_NOTHING_WAITING);
        ASSERT_TRUE(clock->waitForMessages(1));
        ASSERT_TRUE(clock->ackMode());
        acks_ = 0;
        logged_ = dayLog();
        checkFilesAtEachAck({punch + "\r\n"});
        ASSERT_TRUE(clock->send(punch.toStdString()));
        ASSERT_TRUE(bring(1, 1));
        EXPECT_EQ(dayLog(), logged_ + punch + "\r\n");
    }
    EXPECT_EQ(boxes(), QStringList(2, QStringLiteral("Kovra-TEV|Clock # 1 offline")));
}

// Clocks that end their punches without ETX, out of acknowledgement mode,
// each losing its connection in the middle of a punch and sending it whole
// once back (1 and 2 at once, 3 after the poll saw it go): every punch once
// in the day's log and POLL.txt, no fragment line. Stop is no loss: clock 1's
// record without an end mark and clock 2's cut punch stay with their clocks.
TEST_F(TcpPoll, PunchesWithoutEtxAcrossLostConnectionsAreLoggedOnceAndNoFragment)
{
    start(Build::Tev32, false);
    addClocks({1, 2, 3});
    std::vector<std::unique_ptr<TcpClock>> clocks;
    for (int n : {1, 2, 3})
        clocks.push_back(connect(n));
    const auto punch = [](int n, int k) {
        return bytes(tevtest::punchRecord(n, std::to_string(100 * n + k), "040309070500")).chopped(1);
    };
    const int cutAt[] = {0, 3, 9, 20};  // clock n's second punch cut in its header, badge, stamp
    const QByteArray leftAtEnd[] = {{}, kNonPunch, punch(2, 4).left(10), kKeepAlive};
    int phase[4] = {}, after[4] = {}, polls = 0;
    answerBoxes(3);  // each clock offline: 1 and 2 as their new connections replace the old
    Spy::beforePoll = [&](int n) {
        TcpClock &clock = *clocks[n - 1];
        stop_ = stop_ || ++polls > 5000;
        switch (phase[n]) {
        case 0:
            ASSERT_TRUE(clock.send((punch(n, 1) + punch(n, 2).left(cutAt[n])).toStdString()));
            phase[n] = 1;
            break;
        case 1:
            n == 1 ? clock.reset() : clock.disconnect();
            phase[n] = 2;
            if (n == 3)
                break;
            [[fallthrough]];
        case 2:
            if (n == 3 && TCPIPPoll::state().PollClocks[3].Seen != TCPIPPoll::ClockSeen::Offline)
                break;
            ASSERT_TRUE(clock.reconnect());
            ASSERT_TRUE(clock.send((punch(n, 2) + punch(n, 3) + leftAtEnd[n]).toStdString()));
            phase[n] = 3;
            break;
        default: ++after[n]; stop_ = stop_ || std::min({after[1], after[2], after[3]}) >= 3;
        }
    };
    TCPIPPoll::RunLoop(TCPIPPoll::Shape::AllClocks, build_, display_, TCPIPPoll::StopSignal{&stop_});

    QByteArrayList expected;
    for (int n : {1, 2, 3})
        expected << punch(n, 1) << punch(n, 2) << punch(n, 3);
    QByteArrayList logged = dayLog().split('\n');
    logged.removeLast();
    for (QByteArray &line : logged)
        line.chop(1);
    std::sort(expected.begin(), expected.end());
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(pollFile(), dayLog());
    EXPECT_EQ(TCPIPPoll::state().PollClocks[1].Text.Held, kNonPunch);
    EXPECT_EQ(TCPIPPoll::state().PollClocks[2].Text.Held, leftAtEnd[2]);
}

TEST_F(TcpPoll, APunchSentAgainAfterItsConnectionWentIsOnDiskOnce)
{
    // A clock in acknowledgement mode whose connection goes just after a punch
    // cannot tell whether the acknowledgement reached it, and sends it again.
    start();
    addClocks({1});
    auto clock = connect(1);
    const QByteArray first = bytes(tevtest::punchRecord(1, "101", "040309070500"));
    const QByteArray second = bytes(tevtest::punchRecord(1, "102", "040309070600"));
    Spy::beforeAck = [this] { ++acks_; };
    ASSERT_TRUE(clock->send(first.toStdString()));
    ASSERT_TRUE(bring(1, 1));
    clock->disconnect();
    answerBoxes(1);  // clock 1 offline
    ASSERT_EQ(stepUntil(1, [](uint32_t s) { return s == TEVTCP_NOT_CONNECTED; }), TEVTCP_NOT_CONNECTED);
    ASSERT_TRUE(clock->reconnect());
    ASSERT_TRUE(clock->send((first + second).toStdString()));
    ASSERT_TRUE(bring(1, 3)) << "the copy is acknowledged too, so the clock lets it go";
    session_.reset();
    EXPECT_EQ(dayLog().count(first), 1);
    EXPECT_EQ(dayLog().count(second), 1);
    EXPECT_EQ(pollFile(), dayLog());
}

TEST_F(TcpPoll, HeldRecordWithoutEndMarkIsCommittedOnceAfterHalfASecondOfQuiet)
{
    start();
    auto clock = connect(1);
    stepUntil(1, [](uint32_t s) { return s == TEVTCP_NOTHING_WAITING; });
    logged_ = dayLog();
    checkFilesAtEachAck({kNonPunch + "\r\n"});
    ASSERT_TRUE(clock->send(kNonPunch.toStdString()));
    stepUntil(1, [](uint32_t s) { return s == TEVTCP_DATA_RECEIVED; });
    const auto received = Clock::now();
    session().step(clockRec(1));
    EXPECT_EQ(acks_, 0) << "committed before the clock fell quiet";
    ASSERT_TRUE(bring(1, 1));
    EXPECT_GE(Clock::now() - received, std::chrono::milliseconds(450));
    EXPECT_EQ(dayLog(), logged_ + kNonPunch + "\r\n");
}

// Clocks 5, 37 and 70 (terminals 5, 5 and 6 of controllers 1, 2 and 3) each
// send a punch, committed together in the all-clocks pass; the first request
// for acknowledgement mode fails and is made again. Each clock hears its own
// acknowledgement and no other.
TEST_F(TcpPoll, EachAcknowledgementReachesTheClockWhoseRecordWasWritten)
{
    port_ = prepareTcpLink(TCPIP::kMaxClocks);
    start();
    addClocks({5, 37, 70});
    std::vector<std::unique_ptr<TcpClock>> clocks;
    for (int n : {5, 37, 70}) {
        clocks.push_back(connect(n));
        ASSERT_TRUE(clocks.back()->send(tevtest::punchRecord(1, std::to_string(n), "261209125158")));
    }
    Spy::refuseModes = 1;
    Spy::beforeAck = [this] { ++acks_; };
    int polls = 0;
    Spy::beforePoll = [&](int) { stop_ = acks_ >= 3 || ++polls > 5000; };
    TCPIPPoll::RunLoop(TCPIPPoll::Shape::AllClocks, build_, display_, TCPIPPoll::StopSignal{&stop_});
    for (const auto &clock : clocks) {
        clock->waitForMessages(2);
        std::vector<std::string> heard;
        for (const tevtest::PcMessage &m : clock->messages())
            heard.push_back(m.text);
        EXPECT_EQ(heard, (std::vector<std::string>{" TEV REQ", " TEV ACK"}));
    }
    EXPECT_EQ(Spy::modeRequests, (std::vector<std::pair<int, int>>{{5, 1}, {5, 1}, {37, 1}, {70, 1}}));
}

// Loops through RunLoop, steered from inside the wrapped poll call.
class TcpPollLoop : public TcpPoll, public ::testing::WithParamInterface<bool> {
protected:
    void run(TCPIPPoll::Shape shape) { TCPIPPoll::RunLoop(shape, build_, display_, TCPIPPoll::StopSignal{&stop_}); }
    int lines() const { return static_cast<int>(dayLog().count("\r\n")); }
    // Each "Clock # n offline" box answered, however many come.
    static void answerOfflineBoxes()
    {
        Platform::Ui::onShown([](const Platform::Ui::Shown &box) {
            if (box.text.endsWith(QLatin1String(" offline")))
                Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
        });
    }
};

TEST_P(TcpPollLoop, AllClocksCollectedInTheFirstRoundWithOneRequestPerConnection)
{
    const bool ack = GetParam();
    start(Build::Tev32, ack);
    addClocks({1, 2, 3, 4});
    auto c1 = connect(1), c3 = connect(3), c4 = connect(4);
    const QByteArray three = bytes(tevtest::punchRecord(1, "1", "040309070500") +
                                   tevtest::punchRecord(1, "2", "040309070500") +
                                   tevtest::punchRecord(1, "3", "040309070500"));
    ASSERT_TRUE(c1->send(three.toStdString()));
    ASSERT_TRUE(c4->send(tevtest::punchRecord(4, "4", "040309070500")));
    answerBoxes(1);
    int round = 0, linesAfterFirstRound = -1, reconnectedIn = 0, last = 0;
    bool shownInLoop = false, portShownOffline = false;
    Spy::beforePoll = [&](int n) {
        const bool newRound = n == 1 && last != 1;
        last = n;
        // Clocks 1 and 4 stay connected from the first round on, whatever 2 and 3 do.
        if (round >= 2 && !display_.connected)
            portShownOffline = true;
        if (!newRound)
            return;
        ++round;
        if (round == 2) {
            linesAfterFirstRound = lines();
            c3->disconnect();
        }
        if (!reconnectedIn && !boxes().isEmpty()) {
            ASSERT_TRUE(c3->reconnect());
            reconnectedIn = round;
        }
        // The terminal shows the records while the loop runs, not only at its end.
        shownInLoop = !display_.terminal.isEmpty();
        if ((reconnectedIn && round >= reconnectedIn + 2 && shownInLoop) || round > 1000)
            stop_ = true;
    };
    run(TCPIPPoll::Shape::AllClocks);
    EXPECT_EQ(linesAfterFirstRound, 4);
    EXPECT_TRUE(shownInLoop);
    EXPECT_FALSE(portShownOffline);
    EXPECT_EQ(boxes(), QStringList(QStringLiteral("Kovra-TEV|Clock # 3 offline")));
    const std::vector<std::pair<int, int>> requests = {{1, ack}, {3, ack}, {4, ack}, {3, ack}};
    EXPECT_EQ(Spy::modeRequests, requests);
}

// What follows a punch cut short, in the table below.
enum class Then { MoreBytes, Quiet, StopThenPoll, NextRecord, Loss, Reconnection, Resend, FailedWriteThenResend };

QByteArray punchOf(int badge, int function = 0, const std::vector<std::string> &fields = {})
{
    return bytes(tevtest::punchRecord(1, std::to_string(badge), "040309070500", function, fields));
}

// What a clock sends: a punch in each layout the posting reads.
const struct Layout {
    const char *name;
    QByteArray (*stream)(int badge);
} kLayouts[] = {
    {"Etx", [](int b) { return punchOf(b); }},
    {"EndsWithItsStamp", [](int b) { return punchOf(b).chopped(2); }},
    {"EndsOneAfterItsStamp", [](int b) { return punchOf(b).chopped(1); }},
    {"MoreBeforeItsUs", [](int b) { return punchOf(b).chopped(1).replace("\x1F", "xyz\x1F"); }},
    {"FunctionKey", [](int b) { return punchOf(b, 2, {"A", "", "B"}); }},
    {"AfterAKeepAlive", [](int b) { return kKeepAlive + punchOf(b); }},
};

// Acknowledgement mode on and off x the layouts x a cut at every byte x what
// follows the cut: each punch once in the day's log and POLL.txt, whole, and
// no other line (no beginning of a keep-alive or of a cut punch). Each clock
// of a row takes one cut, so a row waits for a quiet clock once.
TEST_P(TcpPollLoop, EveryPunchOnDiskOnceAndWholeWhateverCutItAndWhateverFollows)
{
    port_ = prepareTcpLink(TCPIP::kMaxClocks);
    start(Build::Tev32, GetParam());
    std::vector<std::unique_ptr<TcpClock>> clocks(60);  // clock kUnused + cut takes the cut
    for (int cut = 1; cut < 60; ++cut)
        clocks[cut] = connect(kUnused + cut);
    // Steps the clock until it has received the text (a failed write is the row's own).
    const auto send = [&](int cut, const QByteArray &text) {
        ASSERT_TRUE(clocks[cut]->send(text.toStdString()));
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        do {
            try {
                session().step(clockRec(kUnused + cut));
            } catch (const Platform::Error &) {
            }
        } while (Spy::status != TEVTCP_DATA_RECEIVED && Clock::now() < deadline);
        EXPECT_EQ(Spy::status, TEVTCP_DATA_RECEIVED) << cut;
    };
    const auto failWrites = [this](bool fail) {
        session_.reset();
        Platform::setOpener(!fail ? Platform::Opener{} : [](const char *path, int flags, mode_t mode) {
            return QByteArray(path).endsWith("POLL.txt") ? ::open("/dev/full", O_WRONLY) : ::open(path, flags, mode);
        });
    };
    int row = 0;
    for (const Layout &layout : kLayouts) {
        for (const Then then : {Then::MoreBytes, Then::Quiet, Then::StopThenPoll, Then::NextRecord, Then::Loss,
                                Then::Reconnection, Then::Resend, Then::FailedWriteThenResend}) {
            SCOPED_TRACE(std::string(layout.name) + " then " + std::to_string(static_cast<int>(then)));
            const QByteArray before = dayLog();
            ++row;
            const auto streamOf = [&](int cut) { return layout.stream(10000 + 100 * row + cut); };
            const auto nextOf = [&](int cut) { return punchOf(90000 + 100 * row + cut); };
            const auto cuts = streamOf(1).size();
            // Where all the posting reads of the stream's punch has come: a plain
            // punch's stamp, a function key's last field.
            const auto postedOf = [](const QByteArray &stream) {
                const qsizetype at = stream.lastIndexOf('\\');
                return at + (stream[at + 6] == '0' ? stream.indexOf('\x1F', at) - at + 13 : stream.size() - at - 1);
            };
            const auto eachCut = [&](const std::function<void(int cut, const QByteArray &stream)> &f) {
                for (int cut = 1; cut < cuts; ++cut)
                    f(cut, streamOf(cut));
            };
            failWrites(then == Then::FailedWriteThenResend);
            eachCut([&](int cut, const QByteArray &stream) { send(cut, stream.left(cut)); });
            if (then == Then::Quiet) {  // one wait for all the row's clocks
                std::this_thread::sleep_for(std::chrono::milliseconds(TCPIPRecords::kHeldQuietMs + 50));
                eachCut([&](int cut, const QByteArray &) { session().step(clockRec(kUnused + cut)); });
            } else if (then == Then::StopThenPoll) {  // each clock's loop stopped after its first step
                session_.reset();
                Spy::beforePoll = [this](int) { stop_ = true; };
                eachCut([&](int cut, const QByteArray &) {
                    TCPIP::state().CurTCPIPClock = clockRec(kUnused + cut);
                    TCPIPPoll::RunLoop(TCPIPPoll::Shape::SelectedClock, build_, display_,
                                       TCPIPPoll::StopSignal{&stop_});
                });
                Spy::beforePoll = nullptr;
            }
            answerBoxes(then == Then::Loss || then == Then::Reconnection ? static_cast<int>(cuts) - 1 : 0);
            eachCut([&](int cut, const QByteArray &stream) {
                switch (then) {
                case Then::NextRecord: return send(cut, stream.mid(cut) + nextOf(cut));
                case Then::Loss:
                    clocks[cut]->disconnect();
                    ASSERT_EQ(stepUntil(kUnused + cut, [](uint32_t s) { return s == TEVTCP_NOT_CONNECTED; }),
                              TEVTCP_NOT_CONNECTED);
                    ASSERT_TRUE(clocks[cut]->connect());
                    return send(cut, stream);  // in either mode a clock sends again what a loss cut
                case Then::Reconnection: {  // the old connection still open when the new one comes
                    auto fresh = std::make_unique<TcpClock>(tevtest::clockAddress(kUnused + cut), port_);
                    const auto old = std::exchange(clocks[cut], std::move(fresh));
                    ASSERT_TRUE(clocks[cut]->connect());
                    return send(cut, stream);  // in either mode a clock sends again what a loss cut
                }
                default: return send(cut, stream.mid(cut));
                }
            });
            if (then == Then::FailedWriteThenResend)
                failWrites(false);
            if ((then == Then::Resend || then == Then::FailedWriteThenResend) && GetParam())
                eachCut(send);
            // Each clock's next text, a keep-alive, ends what it sent before.
            eachCut([&](int cut, const QByteArray &) { send(cut, kKeepAlive); });
            QByteArrayList left = dayLog().mid(before.size()).split('\n');
            left.removeLast();
            eachCut([&](int cut, const QByteArray &stream) {
                SCOPED_TRACE(cut);
                const qsizetype at = stream.lastIndexOf('\\');
                const QByteArray punch = stream.mid(at);
                EXPECT_EQ(left.removeIf([&](const QByteArray &l) {
                    return punch.startsWith(l.chopped(1)) && at + l.size() > postedOf(stream);
                }),
                          1);
                EXPECT_EQ(left.removeAll(nextOf(cut) + '\r'), then == Then::NextRecord ? 1 : 0);
                const TCPIPRecords::ClockText &text = TCPIPPoll::state().PollClocks[kUnused + cut].Text;
                EXPECT_TRUE(!text.Held && !text.Pending && text.Kept.isEmpty());
            });
            EXPECT_TRUE(left.isEmpty()) << left.join('\n').toStdString();
            EXPECT_EQ(pollFile(), dayLog());
        }
    }
}

// What a clock does in a row of the table below, each a step of the poll
// but Wait (the bytes wait in the socket), Reboot (a new connection from its
// address, stepped through the old one's end), FailWrites (POLL.txt's disk
// full until WritesAgain, which steps once more), EndLoop (the poll's end
// steps), Close (the link closes: Exit, quit, a new link), Restart (TEV ends and starts again; NextDay: after
// midnight; ExitWhileSending: while the clock sends its bytes over 100 ms)
// and the pass's ends. An act with an offset is clock n + offset's.
// clang-format off
enum ActKind { Send, Wait, Quiet, Loss, Reboot, FailWrites, WritesAgain, EndLoop, Close, Restart, NextDay,
               ExitWhileSending, BeginPass, EndPass };
// clang-format on
struct Act {
    ActKind kind;
    QByteArray bytes = {};
    int offset = 0;
};
const QByteArray kFn = punchOf(202, 2, {"A", "", "B"}), kCut = punchOf(707).chopped(1);
const qsizetype kAfterField = kFn.indexOf("A\x1E") + 2;
// Two badges with a US inside, the same but for the character after the stamp that follows it.
const QByteArray kUsIn0 = bytes(tevtest::punchRecord(1,
                                                     "1\x1F"
                                                     "040309070500"
                                                     "0"
                                                     "2",
                                                     "040309070500"));
const QByteArray kUsIn7 = bytes(tevtest::punchRecord(1,
                                                     "1\x1F"
                                                     "040309070500"
                                                     "7"
                                                     "2",
                                                     "040309070500"));
const QByteArray kGarbled = bytes(tevtest::punchRecord(1, "241", "0403090705O0")).chopped(1);
// Punches from badge `from` on, each its own.
QByteArray punches(int from, int count)
{
    QByteArray out;
    for (int b = from; b < from + count; ++b)
        out += punchOf(b);
    return out;
}
std::vector<QByteArray> linesOf(const QByteArray &records)
{
    std::vector<QByteArray> out;
    for (const QByteArray &r : records.split('\\'))
        if (!r.isEmpty())
            out.push_back('\\' + r);
    return out;
}
const struct FaultRow {
    const char *name;
    std::vector<Act> acts;
    std::vector<QByteArray> on = {};                  // the lines on disk after it, acknowledgement mode on
    std::optional<std::vector<QByteArray>> off = {};  // and off, when they differ
    int acks = -1;                                    // the acknowledgements sent, when checked
    int heard = -1;                                   // those its last connection heard (mode on), when checked
} kFaultRows[] = {
    // clang-format off
    {.name = "ResendAfterARestart", .acts = {{Send, punchOf(601)}, {Restart}, {Send, punchOf(601)}},
     .on = {punchOf(601)}, .off = {{punchOf(601), punchOf(601)}}},
    {.name = "RebootMidPunchThenAKeepAliveCutInTwo",
     .acts = {{Send, punchOf(101).left(20)},
              {Reboot},
              {Send, kKeepAlive.left(6)},
              {Send, kKeepAlive.mid(6) + punchOf(101)}},
     .on = {punchOf(101)}},
    {.name = "FunctionKeyCutAfterAFieldThenQuiet",
     .acts = {{Send, kFn.left(kAfterField)}, {Quiet}, {Send, kFn.mid(kAfterField)}}, .on = {kFn}},
    {.name = "ExitWhileAClockSends",
     .acts = {{Send, punchOf(301) + punchOf(302).left(20)}, {Wait, punchOf(302).mid(20) + punchOf(303)}, {Close}},
     .on = {punchOf(301), punchOf(302), punchOf(303)}},
    {.name = "GivenBackByAFailedWriteWrittenAtClose", .acts = {{FailWrites}, {Send, punchOf(111)}, {Close}},
     .on = {punchOf(111)}},
    {.name = "DoubleSwipe", .acts = {{Send, punchOf(401)}, {Send, punchOf(401)}}, .on = {punchOf(401)},
     .off = {{punchOf(401), punchOf(401)}}},
    {.name = "TwoUnacknowledgedSentAgain",
     .acts = {{Send, punchOf(501) + punchOf(502)}, {Reboot}, {Send, punchOf(501) + punchOf(502)}},
     .on = {punchOf(501), punchOf(502)}, .off = {{punchOf(501), punchOf(502), punchOf(501), punchOf(502)}}},
    {.name = "CutBetweenItsStampAndItsCharacter", .acts = {{Send, kCut.chopped(1)}, {Send, kCut.right(1)}},
     .on = {kCut}},
    {.name = "CutByALoss", .acts = {{Send, punchOf(121).left(20)}, {Loss}, {Send, punchOf(121)}}, .on = {punchOf(121)}},
    {.name = "SecondEtxAfterAQuietEnd", .acts = {{Send, kCut}, {Send, "\x03"}, {Quiet}, {Send, "\x03"}, {Quiet}},
     .on = {kCut, "\\\x03"}, .off = {{kCut + "\x03", "\\\x03"}}},
    {.name = "UsInsideTheBadge", .acts = {{Send, kUsIn0}, {Send, kUsIn7}}, .on = {kUsIn0, kUsIn7}},
    {.name = "KeepAliveBehindAHalfPunchGoesInItsStep", .acts = {{Send, punchOf(131).left(20) + kKeepAlive}},
     .off = {{punchOf(131).left(20)}}, .acks = 1},
    {.name = "AcknowledgementAfterAReconnectInTheSamePass",
     .acts = {{BeginPass}, {Send, punchOf(141)}, {Reboot}, {EndPass}, {Send, punchOf(141) + punchOf(142)}},
     .on = {punchOf(141), punchOf(142)}, .off = {{punchOf(141), punchOf(141), punchOf(142)}}, .heard = 2},
    {.name = "ReconnectWhileStoppedWithMoreThanOneReceiveWaiting",
     .acts = {{Wait, punches(1500, 60)}, {Reboot}, {Send, punchOf(1560)}}, .on = linesOf(punches(1500, 61))},
    {.name = "ExitWithAnUnpolledClockAndMoreThanOneReceiveWaiting", .acts = {{Wait, punches(1600, 60)}, {Restart}},
     .on = linesOf(punches(1600, 60))},
    {.name = "ExitWhileDataIsOnItsWay", .acts = {{Send, punchOf(1700)}, {ExitWhileSending, punches(1701, 40)}},
     .on = linesOf(punches(1700, 41))},
    {.name = "CutByALossThenAnotherRecord", .acts = {{Send, punchOf(181).left(20)}, {Loss}, {Send, punchOf(182)}},
     .on = {punchOf(182)}, .off = {{punchOf(181).left(20), punchOf(182)}}},
    {.name = "CutAtExitThenItsResend", .acts = {{Send, punchOf(191).left(20)}, {Restart}, {Send, punchOf(191)}},
     .on = {punchOf(191)}},
    {.name = "CutAtExitThenAnotherRecord", .acts = {{Send, punchOf(192).left(20)}, {Restart}, {Send, punchOf(193)}},
     .on = {punchOf(193)}, .off = {{punchOf(192).left(20), punchOf(193)}}},
    {.name = "FunctionKeyWithoutEtxEndedByAKeepAliveThenALoss", .acts = {{Send, kFn.chopped(1) + kKeepAlive}, {Loss}},
     .off = {{kFn.chopped(1)}}},
    {.name = "LossExactlyAtAStamp", .acts = {{Send, punchOf(201).chopped(2)}, {Loss}, {Send, punchOf(201)}},
     .on = {punchOf(201)}},
    {.name = "ExitExactlyAtAStamp", .acts = {{Send, punchOf(202).chopped(2)}, {Restart}, {Send, punchOf(202)}},
     .on = {punchOf(202)}},
    {.name = "RestartAfterMidnight", .acts = {{Send, punchOf(211)}, {NextDay}, {Send, punchOf(211)}},
     .on = {punchOf(211)}, .off = {{punchOf(211), punchOf(211)}}},
    {.name = "ClocksSharingATerminalNumber",
     .acts = {{Send, punchOf(2200)}, {Send, punches(2201, 40), 64}, {Restart}, {Send, punchOf(2200)}},
     .on = linesOf(punches(2200, 41)), .off = linesOf(punches(2200, 41) + punchOf(2200))},
    {.name = "FortyUnacknowledgedSentAgain", .acts = {{Send, punches(2300, 40)}, {Restart}, {Send, punches(2300, 40)}},
     .on = linesOf(punches(2300, 40)), .off = linesOf(punches(2300, 40).repeated(2))},
    {.name = "FailedWriteOfAnAtStampPunchRetriedOnALiveConnection",
     .acts = {{FailWrites}, {Send, punchOf(231).chopped(2)}, {Quiet}, {WritesAgain}, {Loss}, {Send, punchOf(231)}},
     .on = {punchOf(231).chopped(2)}},
    {.name = "GarbledStampLeftToFallQuiet", .acts = {{Send, kGarbled}, {Quiet}}, .on = {kGarbled}, .acks = 1},
    {.name = "DataByteBeforeASecondEtx", .acts = {{Send, kCut}, {Send, "\x03"}, {Send, "7\x03"}},
     .on = {kCut, "\\7\x03"}, .off = {{kCut + "\x03", "\\7\x03"}}},
    {.name = "CopyAfterARecordThatWasNotACopy", .acts = {{Send, punchOf(261) + punchOf(262) + punchOf(261)}},
     .on = {punchOf(261), punchOf(262)}, .off = {{punchOf(261), punchOf(262), punchOf(261)}}},
    {.name = "ExitFindingNothingLeavesNoPollFile", .acts = {{Send, kKeepAlive}, {EndLoop}, {Close}}},
    {.name = "SomethingStillHeldAtExit", .acts = {{Send, kNonPunch}, {Restart}, {Send, punchOf(271)}},
     .on = {punchOf(271)}, .off = {{kNonPunch, punchOf(271)}}},
    // clang-format on
};

// Clock n plays row n of the table (clock n + 64, of the same terminal, its
// acts with an offset), then loses its connection; each row leaves its
// punches on disk (the day's logs, POLL.txt, then the text target) once and
// whole. Every clock is a row of TcpClocks, so each close reads them all.
TEST_P(TcpPollLoop, EachFaultsRowLeavesItsPunchesOnDiskOnce)
{
    port_ = prepareTcpLink(TCPIP::kMaxClocks);
    start(Build::Tev32, GetParam());
    const int rows = static_cast<int>(std::size(kFaultRows));
    for (int n = 1; n <= rows; ++n)
        addClocks({n, n + 64});
    Spy::beforeAck = [this] { ++acks_; };
    answerOfflineBoxes();
    int n = 0;
    for (const FaultRow &row : kFaultRows) {
        SCOPED_TRACE(row.name);
        const QDate day = Platform::Clock::today();
        const QByteArray logged = dayLog();
        std::unique_ptr<TcpClock> clocks[2] = {connect(++n)};
        // Steps clock n (or n + offset) until the status; a failed write is the row's own.
        const auto stepTo = [&](uint32_t status, int offset = 0) {
            try {
                stepUntil(n + offset, [status](uint32_t s) { return s == status; });
            } catch (const Platform::Error &) {
            }
        };
        const auto restart = [&](bool nextDay, std::thread *sending = nullptr) {
            session_.reset();
            TCPIP::CloseTCPIPLink();
            if (sending)
                sending->join();
            AppMain::ReleaseModuleState();
            if (nextDay)
                Platform::Clock::setToday(day.addDays(1));
            launch();
            for (auto &c : clocks)
                ASSERT_TRUE(!c || c->reconnect());
            rawPoll(kUnused);
        };
        acks_ = 0;
        for (const Act &act : row.acts) {
            std::unique_ptr<TcpClock> &clock = clocks[act.offset != 0];
            if (!clock)
                clock = connect(n + act.offset);
            switch (act.kind) {
            case Send:
                ASSERT_TRUE(clock->send(act.bytes.toStdString()));
                stepTo(TEVTCP_DATA_RECEIVED, act.offset);
                break;
            case Wait: ASSERT_TRUE(clock->send(act.bytes.toStdString())); break;
            case Quiet:
                std::this_thread::sleep_for(std::chrono::milliseconds(TCPIPRecords::kHeldQuietMs + 50));
                stepTo(TEVTCP_NOTHING_WAITING);
                break;
            case Loss:
                clock->disconnect();
                stepTo(TEVTCP_NOT_CONNECTED);
                ASSERT_TRUE(clock->reconnect());
                break;
            case Reboot: {
                const auto old = std::exchange(clock, std::make_unique<TcpClock>(tevtest::clockAddress(n), port_));
                ASSERT_TRUE(clock->connect());
                rawPoll(kUnused);  // a poll of another clock takes the new connection
                stepTo(TEVTCP_NOT_CONNECTED);
                break;
            }
            case FailWrites:
            case WritesAgain:
                session_.reset();
                Platform::setOpener(
                    act.kind == WritesAgain ? Platform::Opener{} : [](const char *path, int flags, mode_t mode) {
                        return QByteArray(path).endsWith("POLL.txt") ? ::open("/dev/full", O_WRONLY)
                                                                     : ::open(path, flags, mode);
                    });
                if (act.kind == WritesAgain)
                    stepTo(TEVTCP_NOTHING_WAITING);
                break;
            case EndLoop:
                session_.reset();
                PollFiles::FinishPollFile(PollFiles::PollFilePath());
                break;
            case Close: {
                session_.reset();
                Platform::setOpener(nullptr);  // the disk has room again
                const bool had = QFile::exists(PollFiles::PollFilePath());
                TCPIPPoll::SettleHeldRecords();
                EXPECT_TRUE(had || !QFile::exists(PollFiles::PollFilePath()) || !pollFile().isEmpty());
                break;
            }
            case Restart:
            case NextDay: restart(act.kind == NextDay); break;
            case ExitWhileSending: {
                std::thread sending([&] {
                    for (const QByteArray &record : linesOf(act.bytes)) {
                        EXPECT_TRUE(clock->send(record.toStdString()));
                        std::this_thread::sleep_for(std::chrono::microseconds(2500));
                    }
                });
                restart(false, &sending);
                break;
            }
            case BeginPass: session().beginPass(); break;
            case EndPass: session().endPass(); break;
            }
        }
        EXPECT_TRUE(row.acks < 0 || acks_ == row.acks) << acks_;
        if (row.heard >= 0 && GetParam()) {
            clocks[0]->pump(std::chrono::milliseconds(200));
            const auto &heard = clocks[0]->messages();
            EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [](const auto &m) { return m.text == " TEV ACK"; }),
                      row.heard);
        }
        if (TCPIPPoll::state().PollClocks[n].Text.Held || TCPIPPoll::state().PollClocks[n].Text.Pending) {
            std::this_thread::sleep_for(std::chrono::milliseconds(TCPIPRecords::kHeldQuietMs + 50));
            stepTo(TEVTCP_NOTHING_WAITING);
        }
        clocks[0]->disconnect();
        stepTo(TEVTCP_NOT_CONNECTED);
        session_.reset();
        QByteArray lines;
        const QString textTarget = KovraDS::TextTargetFile();
        qsizetype posted = read(textTarget).count('\n');
        bool passedOver = false;  // a line the posting cannot read: its box
        for (const QByteArray &line : GetParam() || !row.off ? row.on : *row.off) {
            lines += line + "\r\n";
            KovraDS::PunchRecord punch;
            const KovraDS::PollLine read = KovraDS::ParsePollLine(line, true, punch);
            posted += read == KovraDS::PollLine::Punch;
            passedOver = passedOver || read == KovraDS::PollLine::Unreadable;
        }
        const QByteArray logs = read(PollFiles::DayLogPath(day)).mid(logged.size()) +
                                (Platform::Clock::today() != day ? dayLog() : QByteArray());
        EXPECT_EQ(logs, lines);
        EXPECT_EQ(pollFile(), lines);
        answerBoxes(passedOver);
        PollFiles::FinishPollFile(PollFiles::PollFilePath());
        EXPECT_EQ(read(textTarget).count('\n'), posted);
        Platform::Clock::setToday(QDate());
    }
}

// A clock as the poll meets it, for the randomized run below: on each
// connection it waits for the PC's mode request, then sends its records one
// after another, some cut by a loss or a reboot (a new connection, the old
// one left open); it keeps each until it is done with it (acknowledged in
// acknowledgement mode, sent whole out of it) and sends again, whole, what
// is not done on its next connection.
class ModelClock {
public:
    ModelClock(int n, quint16 port, const std::vector<QByteArray> &records)
        : n_(n), port_(port), todo_(records.begin(), records.end())
    {
    }
    bool surplusAck = false;  // an acknowledgement nothing sent was waiting for
    bool done() const { return todo_.empty(); }
    void act(std::mt19937 &rng, bool upsets)
    {
        if (!link_)
            return reconnect();
        read();
        if (!link_ || !mode_)
            return;
        const unsigned roll = rng() % 100;
        if (upsets && roll < 2) {
            roll == 0 ? link_->reset() : link_->disconnect();
            link_.reset();
        } else if (upsets && roll < 4) {
            abandoned_.push_back(std::move(link_));
            reconnect();
        } else if (roll < 10 && rest_.isEmpty()) {
            send(kKeepAlive, false);
        } else if (!rest_.isEmpty() || (started_ < todo_.size() && (!*mode_ || inFlight_.size() < 4))) {
            if (rest_.isEmpty()) {
                rest_ = todo_[started_++];
                if (*mode_)
                    inFlight_.push_back(true);
            }
            const qsizetype part = rng() % 3 == 0 ? 1 + rng() % rest_.size() : rest_.size();
            if (send(rest_.left(part), true) && (rest_ = rest_.mid(part)).isEmpty() && !*mode_) {
                todo_.pop_front();
                started_ = 0;
            }
        }
    }

private:
    bool send(const QByteArray &bytes, bool record)
    {
        if (!link_->send(bytes.toStdString())) {
            link_.reset();
            return false;
        }
        if (!record && *mode_)
            inFlight_.push_back(false);
        return true;
    }
    void reconnect()
    {
        link_ = std::make_unique<TcpClock>(tevtest::clockAddress(n_), port_);
        if (!link_->connect(std::chrono::milliseconds(20)))
            link_.reset();
        heard_ = started_ = 0;
        rest_.clear();
        inFlight_.clear();
        mode_.reset();
    }
    void read()
    {
        if (!link_->pump(std::chrono::milliseconds(0)))
            return link_.reset();
        const std::vector<tevtest::PcMessage> messages = link_->messages();
        for (; heard_ < messages.size() && messages[heard_].text.size() >= 8; ++heard_) {
            const std::string &text = messages[heard_].text;
            if (text == " TEV REQ" || text == " TEV NOT")
                mode_ = text == " TEV REQ";
            if (text != " TEV ACK")
                continue;
            if (!mode_ || !*mode_ || inFlight_.empty()) {
                surplusAck = true;
                continue;
            }
            if (inFlight_.front()) {
                todo_.pop_front();
                --started_;
            }
            inFlight_.pop_front();
        }
    }

    int n_;
    quint16 port_;
    std::unique_ptr<TcpClock> link_;
    std::vector<std::unique_ptr<TcpClock>> abandoned_;
    std::deque<QByteArray> todo_;  // not done, oldest first; the first started_ started on this connection
    std::size_t started_ = 0;
    QByteArray rest_;               // what of the last started is still to send
    std::deque<bool> inFlight_;     // unacknowledged on this connection, in order: a record (or a keep-alive)
    std::optional<bool> mode_;      // as the PC asked on this connection
    std::size_t heard_ = 0;
};

// 16 clocks, 40 punches each, for a few seconds: losses, reboots, Stop and
// Poll with clocks acting while stopped, and Exits while they stream; then
// every clock finishes. Every record is on disk once and whole, and no
// clock hears an acknowledgement its records were not waiting for.
TEST_P(TcpPollLoop, RandomLossesRebootsStopsAndExitsLeaveEveryRecordOnDiskOnce)
{
    constexpr int kClocks = 16, kRecords = 40;
    start(Build::Tev32, GetParam());
    std::mt19937 rng(GetParam() ? 4301 : 4302);
    std::vector<std::unique_ptr<ModelClock>> clocks;
    for (int n = 1; n <= kClocks; ++n) {
        addClocks({n});
        clocks.push_back(std::make_unique<ModelClock>(n, port_, linesOf(punches(n * 1000, kRecords))));
    }
    answerOfflineBoxes();
    bool upsets = true;
    const auto actAt = [&] { clocks[rng() % kClocks]->act(rng, upsets); };
    Spy::beforePoll = [&](int) {
        actAt();
        stop_ = stop_ || rng() % 4000 == 0;
    };
    for (const auto until = Clock::now() + std::chrono::seconds(3); Clock::now() < until;) {
        run(TCPIPPoll::Shape::AllClocks);
        stop_ = false;
        if (rng() % 2 == 0) {
            for (int i = 0; i < 40; ++i)
                actAt();
        } else {
            TCPIP::CloseTCPIPLink();
            AppMain::ReleaseModuleState();
            launch();
        }
    }
    upsets = false;
    const auto until = Clock::now() + std::chrono::seconds(20);
    Spy::beforePoll = [&](int) {
        actAt();
        stop_ = Clock::now() > until || std::all_of(clocks.begin(), clocks.end(), [](auto &c) { return c->done(); });
    };
    run(TCPIPPoll::Shape::AllClocks);
    TCPIP::CloseTCPIPLink();

    std::map<QByteArray, int> lines;
    for (QByteArray &line : dayLog().split('\n'))
        if (!line.isEmpty())
            ++lines[line.chopped(1)];
    for (int n = 1; n <= kClocks; ++n) {
        EXPECT_TRUE(clocks[n - 1]->done());
        EXPECT_FALSE(clocks[n - 1]->surplusAck);
        for (const QByteArray &record : linesOf(punches(n * 1000, kRecords))) {
            // In acknowledgement mode a punch without its ETX goes at once: the clock sends it again if cut.
            const QByteArray cut = GetParam() ? record.chopped(1) : record;
            EXPECT_EQ(lines[record] + (cut != record ? lines[cut] : 0), 1) << record.toStdString();
            lines.erase(record);
            lines.erase(cut);
        }
    }
    for (const auto &[line, count] : lines)
        ADD_FAILURE() << "a line that is no record: " << line.toStdString();
    EXPECT_EQ(pollFile(), dayLog());
}

INSTANTIATE_TEST_SUITE_P(AckMode, TcpPollLoop, ::testing::Values(true, false));

class TcpPollBuild : public TcpPoll, public ::testing::WithParamInterface<Build> {};

TEST_P(TcpPollBuild, StopDuringTheFirstClockOfAllClocks)
{
    const Build build = GetParam();
    start(build);
    addClocks({1, 2, 3});
    Spy::beforePoll = [this](int) { stop_ = true; };
    TCPIPPoll::RunLoop(TCPIPPoll::Shape::AllClocks, build, display_, TCPIPPoll::StopSignal{&stop_});
    // tevtcp95 ends at once; tevtcp32 gives each later clock of the round one step.
    const std::vector<int> polled = build == Build::Tev95 ? std::vector<int>{1} : std::vector<int>{1, 2, 3};
    EXPECT_EQ(Spy::polled, polled);
}

INSTANTIATE_TEST_SUITE_P(Builds, TcpPollBuild, ::testing::Values(Build::Tev95, Build::Tev32));

TEST_F(TcpPoll, EmptyTableEndsAtOnceAndABusyClockGivesWayAfterEightSteps)
{
    start();
    TCPIPPoll::RunLoop(TCPIPPoll::Shape::AllClocks, build_, display_, TCPIPPoll::StopSignal{&stop_});
    EXPECT_TRUE(Spy::polled.empty());

    addClocks({1, 2});
    auto c1 = connect(1);
    stepUntil(1, [](uint32_t s) { return s == TEVTCP_NOTHING_WAITING; });
    // Clock 1 has new punches at every one of its steps, clock 2 is never
    // connected. A receive as long as the library makes one keeps clock 1's
    // turn going, up to eight steps (stood in for: a socket cannot be made to
    // hold that much); one punch empties its socket and ends the turn.
    int sent = 0;
    const auto punch = [&] { return tevtest::punchRecord(1, std::to_string(100000 + ++sent), "040309070500"); };
    const std::size_t perBlock = TEVTCP_RECEIVE_MAX / punch().size();
    ASSERT_EQ(perBlock * punch().size(), TEVTCP_RECEIVE_MAX);
    for (const bool full : {true, false}) {
        Spy::polled.clear();
        stop_ = false;
        logged_ = dayLog();
        Spy::beforePoll = [&](int n) {
            stop_ = stop_ || n != 1;
            if (n == 1 && !full) {
                ASSERT_TRUE(c1->send(punch()));
            }
        };
        Spy::answer = nullptr;
        if (full) {
            Spy::answer = [&](int n, char *buffer) -> uint32_t {
                if (n != 1)
                    return TEVTCP_NOT_CONNECTED;
                std::string block;
                for (std::size_t i = 0; i < perBlock; ++i)
                    block += punch();
                block += '\x03';  // the library's end, then the NUL of c_str()
                std::memcpy(buffer, block.c_str(), block.size() + 1);
                return TEVTCP_DATA_RECEIVED;
            };
        }
        TCPIPPoll::RunLoop(TCPIPPoll::Shape::AllClocks, build_, display_, TCPIPPoll::StopSignal{&stop_});
        std::vector<int> polled(full ? 8 : 1, 1);
        polled.push_back(2);
        EXPECT_EQ(Spy::polled, polled);
        EXPECT_EQ(static_cast<std::size_t>(dayLog().mid(logged_.size()).count("\r\n")), full ? 8 * perBlock : 1);
    }
}

TEST_F(TcpPoll, UnknownCallerShowsItsAddressAndEndsTheLoop)
{
    start();
    addClocks({1});
    TcpClock stranger("127.0.0.99", port_);
    ASSERT_TRUE(stranger.connect());
    answerBoxes(1);
    TCPIPPoll::RunLoop(TCPIPPoll::Shape::AllClocks, build_, display_, TCPIPPoll::StopSignal{&stop_});
    EXPECT_EQ(boxes(), QStringList(QStringLiteral("Kovra Error#: 0|Unknown IP Address 127.0.0.99")));
}

TEST_F(TcpPoll, FilesThatCannotOpenAreShownAndNothingIsPolled)
{
    start();
    addClocks({1});
    answerBoxes(2);
    QDir(file(QStringLiteral("Data"))).removeRecursively();
    TCPIPPoll::RunLoop(TCPIPPoll::Shape::AllClocks, build_, display_, TCPIPPoll::StopSignal{&stop_});
    QDir(home()).mkpath(QStringLiteral("Data"));
    Platform::setOpener([](const char *path, int flags, mode_t mode) {
        if (QByteArray(path).endsWith(".log")) {
            errno = EACCES;
            return -1;
        }
        return ::open(path, flags, mode);
    });
    TCPIPPoll::RunLoop(TCPIPPoll::Shape::AllClocks, build_, display_, TCPIPPoll::StopSignal{&stop_});
    EXPECT_EQ(boxes(), (QStringList{QStringLiteral("Kovra Error#: 76|Path not found"),
                                    QStringLiteral("Kovra-TEV|Unable To Access Data Log File")}));
    EXPECT_TRUE(Spy::polled.empty());
}

TEST_F(TcpPoll, ClockNumbersOutsideTheRangeAreRefusedOnce)
{
    start();
    addClocks({0, 1, 129});
    answerBoxes(3);
    int polls = 0;
    Spy::beforePoll = [&](int) { stop_ = ++polls > 5; };
    TCPIPPoll::RunLoop(TCPIPPoll::Shape::AllClocks, build_, display_, TCPIPPoll::StopSignal{&stop_});
    EXPECT_EQ(Spy::polled, std::vector<int>(6, 1));
    TCPIP::state().CurTCPIPClock = {129, QStringLiteral("1"), QStringLiteral("5")};
    EXPECT_FALSE(TCPIPPoll::RunLoop(TCPIPPoll::Shape::SelectedClock, build_, display_, TCPIPPoll::StopSignal{&stop_}));
    EXPECT_EQ(boxes(), (QStringList{QStringLiteral("Kovra Error#: 0|Invalid clock number 0"),
                                    QStringLiteral("Kovra Error#: 0|Invalid clock number 129"),
                                    QStringLiteral("Kovra Error#: 0|Invalid clock number 129")}));
}

TEST_F(TcpPoll, FormPollsTheSelectedClockThirtySevenAsControllerTwoTerminalFive)
{
    start();
    TCPIP::state().SelTCPIPClock = clockRec(37);
    frmPollTCPIP form;
    QString status;
    Spy::beforePoll = [&](int) {
        status = form.lblPollStatus->text();
        form.cmdStopPoll_Click();
    };
    form.cmdPoll_Click();
    EXPECT_EQ(Spy::polled, std::vector<int>{37});
    EXPECT_EQ(status, QStringLiteral("Polling Clock#  37"));
    EXPECT_EQ(TCPIP::state().CurTCPIPClock.Controller, QStringLiteral("2"));
    EXPECT_EQ(TCPIP::state().CurTCPIPClock.Clock, QStringLiteral("5"));
}

// A box held open on clock 1 (its offline box) while clock 2's punch gets
// its tail and clock 3 loses its connection: the next calls, for clocks 2
// and 3, bring the tail and the loss, so clock 2's punch is logged whole and
// clock 3's, sent again once it is back, is not logged a second time.
TEST_F(TcpPoll, WhatComesWhileABoxIsOpenShowsInTheSameRound)
{
    start();
    addClocks({1, 2, 3});
    auto c1 = connect(1), c2 = connect(2), c3 = connect(3);
    const QByteArray p2 = punchOf(202), p3 = punchOf(303);
    ASSERT_TRUE(c2->send(p2.left(12).toStdString()) && c3->send(p3.toStdString()));
    answerBoxes(2);
    bool boxClosed = false, back = false;
    int polls = 0, after = 0;
    Platform::Ui::onShown([&](const Platform::Ui::Shown &box) {
        if (box.text == QLatin1String("Clock # 1 offline")) {
            EXPECT_TRUE(c2->send(p2.mid(12).toStdString()));
            c3->disconnect();
            std::this_thread::sleep_for(std::chrono::seconds(1));  // as long as a user takes
            boxClosed = true;
        }
    });
    Spy::beforePoll = [&](int n) {
        if (n == 1 && ++polls == 2)
            c1->disconnect();
        if (n == 1 && boxClosed && !back)
            back = c3->reconnect() && c3->send(p3.toStdString());
        stop_ = stop_ || (back && ++after > 9) || polls > 1000;
    };
    TCPIPPoll::RunLoop(TCPIPPoll::Shape::AllClocks, build_, display_, TCPIPPoll::StopSignal{&stop_});
    Platform::Ui::onShown(nullptr);
    EXPECT_TRUE(back);
    EXPECT_EQ(dayLog(), p3 + "\r\n" + p2 + "\r\n");
    EXPECT_EQ(pollFile(), dayLog());
    EXPECT_EQ(boxes(), (QStringList{QStringLiteral("Kovra-TEV|Clock # 1 offline"),
                                    QStringLiteral("Kovra-TEV|Clock # 3 offline")}));
}

}  // namespace
