#include "polling/TCPIPPoll.h"

#include "app/AppMain.h"
#include "app/ClockOperation.h"
#include "link/ClockRow.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/ui.h"
#include "polling/PollFiles.h"
#include "polling/TCPIPRecords.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlRecord>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace TCPIPPoll {

namespace {

// A clock's turn in the all-clocks pass ends after a step that found its
// socket empty or emptied it (a receive short of the library's most), or
// after this many full ones in a row, so one busy clock cannot starve the
// rest. Asking a clock again at once would cost a library call for what
// arrived in the microseconds since.
constexpr int kStepsPerTurn = 8;
// The terminal box is repainted at most this often: a 2 KB repaint costs
// more than a poll step.
constexpr qint64 kTerminalRefreshMs = 100;
// Steps yield to the event queue at most this often: Stop and the window
// answer within a millisecond, and a busy poll does not spend its time in
// an event queue that is almost always empty.
constexpr qint64 kYieldEveryMs = 1;
// A pass that brought nothing is followed by a wait, since the library's
// sockets cannot be waited on from here: short at first, so a clock that
// answers its acknowledgement is read at once, and twice as long after each
// further empty pass up to the longest, so an idle poll costs little.
constexpr std::chrono::microseconds kFirstRest{50};
constexpr std::chrono::microseconds kLongestRest{50000};
// Shorter rests hold the thread; longer ones wait in the event queue.
constexpr std::chrono::microseconds kShortRest{1000};

constexpr char kUnableToAccessLog[] = "Unable To Access Data Log File";

// The most the clocks are read for when the link closes: the program ends,
// or its link is prepared again, even while a clock keeps sending.
constexpr std::chrono::milliseconds kCloseReadTime{2000};
// A clock quiet this long at the close has sent what it had on its way.
constexpr qint64 kCloseQuietMs = 200;
// Between the close's rounds that brought nothing.
constexpr std::chrono::milliseconds kCloseRest{1};

TCPIPRecords::LineOptions lineOptions(const LoopClock &clock)
{
    const TCPIP::TCPIPSettingsRec &s = TCPIP::state().TCPIPSettings;
    TCPIPRecords::LineOptions o;
    o.TerminalID = s.TerminalID;
    o.TCPIPAddress = s.TCPIPAddress;
    o.controller = clock.controller;
    o.terminal = clock.terminal;
    o.octets = {clock.rec.octet1, clock.rec.octet2, clock.rec.octet3, clock.rec.octet4};
    return o;
}

// `to` is `from` already, sharing its texts: copying and comparing texts at
// every step would cost more than the step.
bool holds(const TCPIP::TCPIPClockRec &to, const TCPIP::TCPIPClockRec &from)
{
    return to.ScreenID == from.ScreenID && to.Clock.isSharedWith(from.Clock) &&
           to.Controller.isSharedWith(from.Controller) && to.octet1 == from.octet1 && to.octet2 == from.octet2 &&
           to.octet3 == from.octet3 && to.octet4 == from.octet4;
}

void invalidClock(qint32 n)
{
    Platform::Ui::errorBox(QStringLiteral("Invalid clock number ") + QString::number(n));
}

void runSelectedClock(Session &loop, TCPIP::Build build, const StopSignal &stop)
{
    loop.setClocks({TCPIP::state().CurTCPIPClock});
    const LoopClock &clock = loop.clocks().front();
    for (;;) {
        // tevtcp95 tests Stop before each step, tevtcp32 after it.
        if (build == TCPIP::Build::Tev95 && stop.isSet())
            return;
        const uint32_t status = loop.step(clock);
        if (build == TCPIP::Build::Tev32 && stop.isSet())
            return;
        loop.rest(status == TEVTCP_DATA_RECEIVED);
    }
}

// The rows of TcpClocks by ScreenID. A row that is no clock, or whose
// number is out of range, is passed over; shown when `show` says so.
std::vector<LoopClock> tableClocks(bool show)
{
    const Platform::Snapshot rows = AppMain::state().MainDb.snapshot(
        QStringLiteral("SELECT * FROM TcpClocks ORDER BY ScreenID"));
    std::vector<LoopClock> clocks;
    for (const QSqlRecord &row : rows.rows()) {
        const std::optional<TCPIP::TCPIPClockRec> clock =
            ClockRow::Readable([&row] { return TCPIP::ClockFromRow(row); }, show);
        if (!clock)
            continue;
        if (!ValidClockNumber(clock->ScreenID)) {
            if (show)
                invalidClock(clock->ScreenID);
            continue;
        }
        clocks.emplace_back(*clock);
    }
    return clocks;
}

void runAllClocks(Session &loop, TCPIP::Build build, const StopSignal &stop)
{
    loop.setClocks(tableClocks(true));
    const std::vector<LoopClock> &clocks = loop.clocks();
    if (clocks.empty())
        return;

    bool stopped = false;
    for (;;) {
        bool anyData = false;
        loop.beginPass();
        for (const LoopClock &clock : clocks) {
            loop.setCurrent(clock);
            if (stopped) {
                // tevtcp32: after Stop each later clock of the round gets one step.
                loop.step(clock);
                continue;
            }
            for (int steps = 1;; ++steps) {
                if (build == TCPIP::Build::Tev95 && stop.isSet())
                    return;
                const uint32_t status = loop.step(clock);
                anyData = anyData || status == TEVTCP_DATA_RECEIVED;
                if (build == TCPIP::Build::Tev32 && stop.isSet()) {
                    stopped = true;
                    break;
                }
                if (status != TEVTCP_DATA_RECEIVED || !loop.moreWaiting() || steps >= kStepsPerTurn)
                    break;
            }
        }
        loop.endPass();
        if (stopped || stop.isSet())
            return;
        loop.rest(anyData);
    }
}

void showLoopError(const Platform::Error &e)
{
    const Platform::ActiveError active(e);
    if (e.number() == Platform::ErrorNo::PermissionDenied)
        Platform::Ui::msgBox(QString::fromLatin1(kUnableToAccessLog));
    else
        Platform::Ui::errorBox(e.description());
}

} // namespace

LoopClock::LoopClock(const TCPIP::TCPIPClockRec &clock)
    : rec(clock), controller(TCPIP::WholeNumber(clock.Controller)), terminal(TCPIP::WholeNumber(clock.Clock))
{
}

struct Session::Files {
    PollFiles::DataFiles data;
    // Written once per commit, after its acknowledgements: the file only
    // shows each clock's last record.
    std::optional<ClockMemory::BufferLog> buffer;
};

Session::Session(TCPIP::Build build, PollDisplay &display, StopSignal stop, PollFiles::DataFiles::Creation creation)
    : m_api(TCPIP::Api(build)), m_display(display), m_stop(stop), m_files(std::make_unique<Files>())
{
    m_files->data.open(creation);
    m_files->buffer.emplace();
    TCPIP::State &s = TCPIP::state();
    s.LinkHandleArg = s.LinkPort;
    m_targets = TCPIPRecords::CommitTargets{
        [this](const QByteArrayList &lines) { m_files->data.writeRecords(lines); },
        [this](const QByteArray &line) {
            TCPIPRecords::AppendTermText(state().TermText, line);
            m_terminalDirty = true;
        },
        [this](int n, const QByteArray &record) { m_files->buffer->store(n, record); },
        [this](int n) {
            m_api.SendAckTimeClock(TCPIP::state().LinkHandleArg, m_address[n].controller, m_address[n].terminal);
        },
        [this] { remember(); },
    };
    m_restTimer.setSingleShot(true);
    m_sinceTerminal.start();
}

Session::~Session()
{
    // Left by an error: what is not committed stays held, unacknowledged.
    m_batch.giveBack();
    try {
        m_files->buffer->write();
    } catch (const Platform::Error &) {
        // The loop's own error is the one shown.
    }
    showCurrent();
    refreshTerminal();
    m_files->data.close();
}

void Session::setClocks(std::vector<LoopClock> clocks)
{
    m_current = m_shownCurrent = nullptr;
    m_clocks = std::move(clocks);
    showConnected();
}

void Session::beginPass()
{
    m_passOpen = true;
}

void Session::endPass()
{
    m_passOpen = false;
    commit();
}

void Session::commit()
{
    // The batch's commit remembers before its acknowledgements; without one,
    // a clock's pending record may still have changed.
    if (!m_batch.empty())
        m_batch.commit(m_targets, QDateTime::currentSecsSinceEpoch());
    else
        remember();
    m_files->buffer->write();
}

void Session::remember()
{
    state().Memory.save([](qint32 n) -> TCPIPRecords::ClockText & { return state().PollClocks[n].Text; });
}

void Session::beforeEvents()
{
    commit();
    showCurrent();
    if (m_terminalDirty && m_sinceTerminal.elapsed() >= kTerminalRefreshMs)
        refreshTerminal();
}

void Session::showCurrent()
{
    if (m_current == m_shownCurrent)
        return;
    m_shownCurrent = m_current;
    TCPIP::state().CurTCPIPClock = m_current->rec;
    m_display.showStatus(PollingText(m_current->rec.ScreenID));
}

void Session::yield()
{
    if (m_sinceYield.isValid() && m_sinceYield.elapsed() < kYieldEveryMs)
        return;
    beforeEvents();
    m_sinceYield.start();
    const ClockOperation::Yield yielding;
    QCoreApplication::processEvents();
}

void Session::rest(bool brought)
{
    if (brought) {
        m_rest = {};
        return;
    }
    m_rest = std::clamp(m_rest * 2, kFirstRest, kLongestRest);
    if (m_rest < kShortRest) {
        yield();
        // A wait for the clocks keeps real time, whatever clock the program runs on.
        std::this_thread::sleep_for(m_rest);
        return;
    }
    // The window is served while it lasts, and its Stop or Close ends it at once.
    beforeEvents();
    m_restTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(m_rest));
    {
        const ClockOperation::Yield yielding;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    m_restTimer.stop();
    m_sinceYield.start();
}

void Session::refreshTerminal()
{
    if (!m_terminalDirty)
        return;
    m_terminalDirty = false;
    m_sinceTerminal.restart();
    m_display.showTerminal(state().TermText);
}

void Session::showConnected()
{
    bool any = false;
    for (const LoopClock &clock : m_clocks) {
        const qint32 n = clock.rec.ScreenID;
        any = any || (ValidClockNumber(n) && state().PollClocks[n].Seen == ClockSeen::Connected);
    }
    if (m_shownConnected != static_cast<int>(any)) {
        m_shownConnected = any;
        m_display.showConnected(any);
    }
}

void Session::unknownCaller()
{
    QByteArray &badAddr = state().BadAddr;
    badAddr.fill(' ');
    m_api.UnKnownIP(badAddr.data());
    const QString address = QString::fromLatin1(badAddr.constData());  // up to the library's NUL
    beforeEvents();
    Platform::Ui::errorBox(QStringLiteral("Unknown IP Address ") + address);
    m_stop.set();
}

void Session::switchToConnected(qint32 n, int32_t c, int32_t t)
{
    TCPIP::State &s = TCPIP::state();
    State &p = state();
    p.PollClocks[n].Seen = ClockSeen::Connected;
    // A connection's quiet counts from its start: what the clock held before
    // is decided by what it sends first.
    p.PollClocks[n].LastByteAt = Platform::Clock::seconds();
    showConnected();
    // The clock's mode request belongs to its own switch to connected.
    if (s.TCPIPSettings.TCPIPACK)
        p.AckSent[n] = m_api.AckRequired(s.LinkHandleArg, c, t, 1) == 1;
    else if (m_api.AckRequired(s.LinkHandleArg, c, t, 0) == 1 && p.AckSent[n])
        p.AckSent[n] = false;
    m_sinceYield.invalidate();
    yield();
}

void Session::wentOffline(const LoopClock &loopClock)
{
    const qint32 n = loopClock.rec.ScreenID;
    State &p = state();
    ClockPollRec &clock = p.PollClocks[n];
    // Settled in the mode its text came in.
    settle(loopClock, TCPIPRecords::TextEnd::Final);
    p.AckSent[n] = false;
    if (clock.Seen != ClockSeen::Connected)
        return;
    clock.Seen = ClockSeen::Offline;
    showConnected();
    beforeEvents();
    Platform::Ui::msgBox(QStringLiteral("Clock # ") + QString::number(n) + QStringLiteral(" offline"));
}

void Session::take(const LoopClock &clock, const QByteArray &received, TCPIPRecords::TextEnd end)
{
    const qint32 n = clock.rec.ScreenID;
    m_address[n] = {clock.controller, clock.terminal};
    State &p = state();
    m_batch.add(n, p.PollClocks[n].Text, received, lineOptions(clock), end,
                p.AckSent[n] ? TCPIPRecords::AckMode::On : TCPIPRecords::AckMode::Off);
}

void Session::settle(const LoopClock &clock, TCPIPRecords::TextEnd end)
{
    TCPIPRecords::ClockText &text = state().PollClocks[clock.rec.ScreenID].Text;
    if (text.Held || !text.Kept.isEmpty() || text.Pending)
        take(clock, {}, end);
    text.OpenRecord.clear();
}

void Session::closeLink()
{
    struct Reading {
        const LoopClock *clock;
        QElapsedTimer quiet;
        bool ended = false;  // its last poll found no connection
    };
    std::vector<Reading> reading;
    for (const LoopClock &clock : m_clocks) {
        if (ValidClockNumber(clock.rec.ScreenID)) {
            reading.push_back({&clock, {}, false});
            reading.back().quiet.start();
        }
    }
    // No yield: the window's events wait for the close they belong to.
    const QDeadlineTimer until(kCloseReadTime);
    while (!reading.empty() && !until.hasExpired()) {
        bool brought = false;
        std::erase_if(reading, [&](Reading &r) {
            const uint32_t status = receive(*r.clock);
            if (status == TEVTCP_NOT_CONNECTED) {
                // A connection's end: another from the clock may follow.
                settle(*r.clock, TCPIPRecords::TextEnd::Final);
                return std::exchange(r.ended, true);
            }
            r.ended = false;
            if (status == TEVTCP_DATA_RECEIVED) {
                takeReceived(*r.clock);
                r.quiet.restart();
                brought = true;
                return false;
            }
            return r.quiet.elapsed() >= kCloseQuietMs;
        });
        // Acknowledged as they come, so a clock in acknowledgement mode sends its next.
        commit();
        if (!brought)
            std::this_thread::sleep_for(kCloseRest);
    }
    for (const LoopClock &clock : m_clocks) {
        if (ValidClockNumber(clock.rec.ScreenID))
            settle(clock, TCPIPRecords::TextEnd::Final);
    }
    commit();
}

uint32_t Session::receive(const LoopClock &clock)
{
    QByteArray &rxBuf = state().RxBuf;
    m_moreWaiting = false;
    rxBuf.fill(' ');
    return m_api.PollTimeClock(TCPIP::state().LinkHandleArg, clock.controller, clock.terminal, nullptr, rxBuf.data());
}

void Session::takeReceived(const LoopClock &clock)
{
    State &p = state();
    // RxBuf's own NUL follows its kRxBufSize characters.
    const QByteArray received = TCPIPRecords::ReceivedBytes(p.RxBuf.constData(), TCPIP::kRxBufSize + 1);
    m_moreWaiting = received.size() >= TEVTCP_RECEIVE_MAX;
    p.PollClocks[clock.rec.ScreenID].LastByteAt = Platform::Clock::seconds();
    take(clock, received, TCPIPRecords::TextEnd::Open);
}

uint32_t Session::step(const LoopClock &clock)
{
    const uint32_t status = poll(clock);
    if (!m_passOpen)
        commit();
    return status;
}

uint32_t Session::poll(const LoopClock &clock)
{
    TCPIP::State &s = TCPIP::state();
    State &p = state();
    const qint32 n = clock.rec.ScreenID;
    const int32_t c = clock.controller;
    const int32_t t = clock.terminal;
    yield();

    const uint32_t status = receive(clock);
    if (status == TEVTCP_UNKNOWN_CALLER) {
        unknownCaller();
        return status;
    }
    ClockPollRec &polled = p.PollClocks[n];
    if (!holds(polled.Clock, clock.rec))
        polled.Clock = clock.rec;
    if (status == TEVTCP_NOTHING_WAITING || status == TEVTCP_DATA_RECEIVED) {
        if (polled.Seen != ClockSeen::Connected)
            switchToConnected(n, c, t);
        if (s.TCPIPSettings.TCPIPACK && !p.AckSent[n])
            p.AckSent[n] = m_api.AckRequired(s.LinkHandleArg, c, t, 1) == 1;
    } else if (status == TEVTCP_NOT_CONNECTED) {
        wentOffline(clock);
        return status;
    }

    if (status == TEVTCP_DATA_RECEIVED) {
        takeReceived(clock);
    } else if (status == TEVTCP_NOTHING_WAITING && !polled.Text.Kept.isEmpty()) {
        // What a failed write gave back goes again.
        take(clock, {}, TCPIPRecords::TextEnd::Open);
    } else if (status == TEVTCP_NOTHING_WAITING && (polled.Text.Held || polled.Text.Pending) &&
               (Platform::Clock::seconds() - polled.LastByteAt) * 1000 >= TCPIPRecords::kHeldQuietMs) {
        take(clock, {}, TCPIPRecords::TextEnd::Quiet);
    }
    return status;
}

State &state()
{
    static State s;
    return s;
}

void resetState()
{
    state() = State{};
}

bool StopSignal::isSet() const
{
    return *StopPoll || (operation != nullptr && operation->stopRequested());
}

bool ValidClockNumber(qint32 n)
{
    return n >= 1 && n <= TCPIP::kMaxClocks;
}

QString PollingText(qint32 n)
{
    return QStringLiteral("Polling Clock#  ") + QString::number(n);
}

bool RunLoop(Shape shape, TCPIP::Build build, PollDisplay &display, StopSignal stop)
{
    TCPIP::State &s = TCPIP::state();
    if (shape == Shape::SelectedClock && !ValidClockNumber(s.CurTCPIPClock.ScreenID)) {
        invalidClock(s.CurTCPIPClock.ScreenID);
        return false;
    }
    try {
        Session loop(build, display, stop);
        if (shape == Shape::SelectedClock) {
            display.showStatus(PollingText(s.CurTCPIPClock.ScreenID));
            runSelectedClock(loop, build, stop);
        } else {
            runAllClocks(loop, build, stop);
        }
    } catch (const Platform::Error &e) {
        // The session has closed its files before the box waits.
        showLoopError(e);
    }
    return true;
}

void SettleHeldRecords()
{
    // A build that is not loaded holds no connection to read or acknowledge
    // through, and its records were settled before it went.
    std::optional<TCPIP::Build> loaded;
    for (TCPIP::Build build : {TCPIP::Build::Tev95, TCPIP::Build::Tev32}) {
        if (!loaded && TCPIP::IsLoaded(build))
            loaded = build;
    }
    if (!loaded)
        return;
    std::vector<LoopClock> clocks;
    try {
        if (AppMain::state().MainDb.isOpen())
            clocks = tableClocks(false);
    } catch (const Platform::Error &e) {
        // Shown; the clocks the poll knows are still read.
        Platform::Ui::showError(e);
    }
    try {
        std::array<bool, TCPIP::kMaxClocks + 1> listed{};
        for (const LoopClock &clock : clocks)
            listed[clock.rec.ScreenID] = true;
        for (qint32 n = 1; n <= TCPIP::kMaxClocks; ++n) {
            const ClockPollRec &clock = state().PollClocks[n];
            const TCPIPRecords::ClockText &text = clock.Text;
            if (listed[n] || !(clock.Seen == ClockSeen::Connected || text.Held || !text.Kept.isEmpty() || text.Pending))
                continue;
            clocks.emplace_back(clock.Clock.ScreenID == n ? clock.Clock : TCPIP::NumberedClock(n));
        }
        if (clocks.empty())
            return;
        struct NoDisplay : PollDisplay {
            void showTerminal(const QString &) override {}
            void showStatus(const QString &) override {}
            void showConnected(bool) override {}
        } display;
        bool stop = false;
        Session loop(*loaded, display, {&stop}, PollFiles::DataFiles::Creation::AtFirstLine);
        loop.setClocks(std::move(clocks));
        loop.closeLink();
    } catch (const Platform::Error &e) {
        showLoopError(e);
    }
}

void RestartClocks()
{
    State &p = state();
    p.AckSent.fill(false);
    p.PollClocks.fill({});
    p.Memory.recall([&p](qint32 n) -> TCPIPRecords::ClockText & { return p.PollClocks[n].Text; },
                    QDateTime::currentSecsSinceEpoch());
}

} // namespace TCPIPPoll
