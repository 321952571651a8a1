/*
 * Emulates a polled serial clock on the master side of a pseudo-terminal. A worker thread started
 * by the constructor reads bytes, cuts them into frames at each EOT, logs every frame, and answers
 * only frames addressed to its controller and terminal. Answers come from normalAnswer() unless a
 * scripted step for that frame kind overrides them. Queued records, scripted steps, the logs and
 * the flags are shared with the test thread under one mutex, and each logged frame notifies the
 * condition variable that waitForFrames() waits on. The destructor writes to the wake pipe so the
 * poll loop returns before the thread is joined.
 */
#include "tests/support/serialclock/EmulatedSerialClock.h"

#include "libs/frame/LinkFrame.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace TevTest {

namespace {

namespace LF = LinkFrame;

// Below the 10 ms of quiet that ends a reply at the host.
constexpr auto kSplitPause = std::chrono::milliseconds(2);
// Babble: never quiet for the host's 10 ms, and longer than its 1.5 s read
// wait, in fewer bytes than its reply buffer holds. Paced on a fixed
// schedule so a late wake-up does not add up.
constexpr auto kBabblePause = std::chrono::microseconds(6000);
// At 6 ms per byte, 260 bytes take about 1560 ms, which is past the host's 1.5 s wait.
constexpr int kBabbleBytes = 260;
// With no slave side open the master reports a hang-up continuously.
constexpr auto kHangupPause = std::chrono::milliseconds(5);
// The acknowledgement address the library expects from its wrapped terminal 32.
constexpr char kWrappedAckAddress = 0x21;

// Classifies a frame by its length, first byte and fourth byte. Five-byte frames are select, poll,
// ack or nak, and a frame of four or more bytes with STX fourth is data. Anything else, including
// short frames, is Other and is never answered.
EmulatedSerialClock::Frame KindOf(const std::string &frame)
{
    using Frame = EmulatedSerialClock::Frame;
    if (frame.size() == 5 && frame[0] == LF::ENQ && frame[3] == LF::SelectChar)
        return Frame::Select;
    if (frame.size() == 5 && frame[0] == LF::ENQ && frame[3] == LF::PollChar)
        return Frame::Poll;
    if (frame.size() == 5 && frame[0] == LF::SOH && frame[3] == LF::ACK)
        return Frame::Ack;
    if (frame.size() == 5 && frame[0] == LF::SOH && frame[3] == LF::NAK)
        return Frame::Nak;
    if (frame.size() >= 4 && frame[0] == LF::SOH && frame[3] == LF::STX)
        return Frame::Data;
    return Frame::Other;
}

} // namespace

EmulatedSerialClock::EmulatedSerialClock(int controller, int terminal) : m_controller(controller), m_terminal(terminal)
{
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    // The raw settings go to the slave side so no line processing alters the bytes, and name
    // receives the slave device path.
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_devicePath = name;
    // The wake pipe is what lets the destructor break run() out of its blocking poll.
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    // The thread starts last, once every descriptor it polls exists.
    m_thread = std::thread([this] { run(); });
}

EmulatedSerialClock::~EmulatedSerialClock()
{
    // Any byte on the pipe stops run(). The descriptors are closed only after the join, so the
    // thread never uses a closed one.
    const char stop = 0;
    (void)!write(m_wake[1], &stop, 1);
    m_thread.join();
    for (const int fd : {m_master, m_slave, m_wake[0], m_wake[1]})
        close(fd);
}

void EmulatedSerialClock::useAsPort(unsigned comport) const
{
    // Overwrites any existing value; for example, comport 2 sets TEV_COM2 to the slave path.
    setenv(("TEV_COM" + std::to_string(comport)).c_str(), m_devicePath.c_str(), 1);
}

void EmulatedSerialClock::queueRecord(const std::string &record)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back(record);
}

std::size_t EmulatedSerialClock::pendingRecords() const
{
    std::lock_guard lock(m_mutex);
    return m_records.size();
}

void EmulatedSerialClock::inject(Frame kind, Fault fault, int times, int after)
{
    std::lock_guard lock(m_mutex);
    // Steps stay in order. scriptedAnswer() uses the first step of a kind, so a later step for the
    // same kind waits until the earlier one is used up.
    m_script.push_back({kind, false, fault, {}, times, after});
}

void EmulatedSerialClock::injectReply(Frame kind, const std::string &bytes, int times, int after)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back({kind, true, Fault::Silence, bytes, times, after});
}

void EmulatedSerialClock::injectLate(Frame kind, std::chrono::milliseconds delay, int times, int after)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back({kind, false, Fault::Silence, {}, times, after, delay});
}

void EmulatedSerialClock::onAcknowledgement(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_onAck = std::move(hook);
}

void EmulatedSerialClock::holdLineAfterNextRecord()
{
    std::lock_guard lock(m_mutex);
    m_holdAfterRecord = true;
}

void EmulatedSerialClock::splitWrites(bool on)
{
    std::lock_guard lock(m_mutex);
    m_split = on;
}

std::vector<EmulatedSerialClock::Received> EmulatedSerialClock::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<EmulatedSerialClock::Frame> EmulatedSerialClock::receivedKinds() const
{
    std::vector<Frame> kinds;
    for (const Received &r : received())
        kinds.push_back(r.kind);
    return kinds;
}

std::vector<std::string> EmulatedSerialClock::acceptedTexts() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

bool EmulatedSerialClock::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

void EmulatedSerialClock::run()
{
    std::string pending;
    pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    for (;;) {
        // With a timeout of -1, this blocks until the master or the wake pipe has an event.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the wake pipe, including an error, ends the thread.
        if (fds[1].revents)
            return;
        // A wake-up without data is met with a short sleep instead of a read, so a continuous
        // hang-up does not spin the loop.
        if (!(fds[0].revents & POLLIN)) {
            std::this_thread::sleep_for(kHangupPause);
            continue;
        }
        char chunk[512];
        const ssize_t n = read(m_master, chunk, sizeof chunk);
        if (n <= 0) {
            std::this_thread::sleep_for(kHangupPause);
            continue;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        // Bytes after the last EOT stay in pending for the next read, so a frame split across
        // reads is handled once it is whole. Several frames in one read are handled in order.
        for (auto eot = pending.find(LF::EOT); eot != std::string::npos; eot = pending.find(LF::EOT)) {
            handleFrame(pending.substr(0, eot + 1));
            pending.erase(0, eot + 1);
        }
    }
}

void EmulatedSerialClock::handleFrame(const std::string &frame)
{
    const Frame kind = KindOf(frame);
    std::string answer;
    bool babble = false;
    std::function<void()> acknowledged;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back({kind, frame, std::chrono::steady_clock::now()});
        m_arrived.notify_all();

        // head is the terminal address byte; frames of two bytes or fewer get 0.
        const char head = frame.size() > 2 ? frame[2] : 0;
        // The wrapped terminal also answers to address 0, which matches normalAnswer's use of
        // kWrappedAckAddress for that address.
        const bool mine = kind != Frame::Other && frame[1] == LF::AddressChar(m_controller) &&
                          (head == LF::AddressChar(m_terminal) ||
                           (m_terminal == LF::kWrappedTerminal && head == LF::AddressChar(0)));
        if (!mine)
            return;
        // The hook is copied under the lock and called after the lock is released, so it can call
        // this object's locking methods without deadlock.
        if (kind == Frame::Ack)
            acknowledged = m_onAck;
        const std::string normal = normalAnswer(kind, frame);
        // A late answer is the normal one, only later.
        if (!scriptedAnswer(kind, normal, head, answer, babble, delay) || delay.count() > 0) {
            answer = normal;
            if (kind == Frame::Data && LF::ReplyCheckGood(frame)) {
                const auto etx = frame.find(LF::ETX);
                // The text runs from just after the four-byte header (SOH, controller, terminal,
                // STX) up to ETX.
                m_accepted.push_back(frame.substr(4, etx - 4));
            }
        }
    }
    if (acknowledged)
        acknowledged();
    // send() runs outside the lock, so a delay or babble does not block the test thread's calls.
    send(answer, babble, delay);
    std::lock_guard lock(m_mutex);
    // Only a poll that handed out a record, meaning an answer longer than a lone EOT, consumes the
    // hold flag, and it does so once.
    if (kind == Frame::Poll && answer.size() > 1 && std::exchange(m_holdAfterRecord, false))
        (void)tcflow(m_slave, TCOOFF);
}

// Called with the mutex held.
std::string EmulatedSerialClock::normalAnswer(Frame kind, const std::string &frame)
{
    const char head = frame[2];
    // When the frame's terminal address is AddressChar(0), the ack carries 0x21 instead of that
    // address.
    const char ackAddress = head == LF::AddressChar(0) ? kWrappedAckAddress : head;
    const std::string ack{LF::SOH, frame[1], ackAddress, LF::ACK, LF::EOT};
    switch (kind) {
    case Frame::Select: return ack;
    case Frame::Data: return LF::ReplyCheckGood(frame) ? ack : std::string{LF::SOH, frame[1], head, LF::NAK, LF::EOT};
    case Frame::Poll:
        // With no record queued, a poll gets a single EOT. Otherwise the front record is sent
        // again at each poll until an Ack removes it.
        if (m_records.empty())
            return std::string(1, LF::EOT);
        return LF::BuildDataFrame(m_controller, m_terminal, m_records.front());
    case Frame::Ack:
        // An ack gets no reply, and an ack with an empty queue removes nothing.
        if (!m_records.empty())
            m_records.pop_front();
        return {};
    default: return {};
    }
}

// Called with the mutex held.
bool EmulatedSerialClock::scriptedAnswer(Frame kind, const std::string &normal, char headAddress, std::string &answer,
                                         bool &babble, std::chrono::milliseconds &delay)
{
    const auto step = std::find_if(m_script.begin(), m_script.end(), [&](const Scripted &s) { return s.kind == kind; });
    if (step == m_script.end())
        return false;
    // For example, after=2 and times=1 lets two frames of the kind pass normally, changes the
    // third, and then erases the step.
    if (step->after > 0) {
        --step->after;
        return false;
    }
    // A late step keeps the normal answer here; handleFrame sets the normal answer itself whenever
    // the delay is positive.
    delay = step->delay;
    if (delay.count() > 0)
        answer = normal;
    else
        answer = step->custom ? step->bytes : applyFault(step->fault, normal, headAddress);
    // Only fault steps can babble; a custom reply never does.
    babble = !step->custom && step->fault == Fault::Babble;
    if (--step->times == 0)
        m_script.erase(step);
    return true;
}

std::string EmulatedSerialClock::applyFault(Fault fault, const std::string &answer, char headAddress) const
{
    std::string changed = answer;
    const auto etx = changed.find(LF::ETX);
    switch (fault) {
    case Fault::Silence: return {};
    case Fault::Nak: return {LF::SOH, LF::AddressChar(m_controller), headAddress, LF::NAK, LF::EOT};
    case Fault::BadCheck:
        // Flips the low bit of the character two places after ETX, and only if that character
        // exists.
        if (etx != std::string::npos && etx + 2 < changed.size())
            changed[etx + 2] ^= 1;
        return changed;
    // An answer shorter than four bytes is kept whole before the added EOT.
    case Fault::CutShort: return changed.substr(0, 4) + LF::EOT;
    case Fault::NoEtx:
        if (etx != std::string::npos)
            changed.erase(etx, 1);
        return changed;
    case Fault::NoEot:
        if (!changed.empty() && changed.back() == LF::EOT)
            changed.pop_back();
        return changed;
    case Fault::WrongAddress:
        // Acknowledges as terminal m_terminal + 1, whatever frame arrived.
        return {LF::SOH, LF::AddressChar(m_controller), LF::AddressChar(m_terminal + 1), LF::ACK, LF::EOT};
    case Fault::Babble: return changed;
    }
    return changed;
}

void EmulatedSerialClock::send(const std::string &bytes, bool babble, std::chrono::milliseconds delay)
{
    // The clock thread sleeps here, so the host's frames wait on the line until it returns.
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    bool split;
    {
        std::lock_guard lock(m_mutex);
        split = m_split;
    }
    if (split) {
        // With splitting on, each byte is a separate write followed by a 2 ms gap.
        for (const char c : bytes) {
            (void)!write(m_master, &c, 1);
            std::this_thread::sleep_for(kSplitPause);
        }
    } else {
        (void)!write(m_master, bytes.data(), bytes.size());
    }
    if (!babble)
        return;
    // On a loaded machine a wake-up a few milliseconds late would be the quiet
    // that ends the host's read: pace as a real-time thread where allowed.
    int policy = 0;
    sched_param previous{};
    pthread_getschedparam(pthread_self(), &policy, &previous);
    // The lowest FIFO priority is enough to run ahead of normal threads. If raising it is refused,
    // the babble still runs under the old policy.
    const sched_param realtime{sched_get_priority_min(SCHED_FIFO)};
    const bool raised = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime) == 0;
    // Deadlines advance from one fixed start, so a late wake-up shortens the next sleep instead of
    // pushing every later byte back.
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kBabbleBytes; ++i) {
        (void)!write(m_master, "b", 1);
        next += kBabblePause;
        std::this_thread::sleep_until(next);
    }
    // The previous policy is restored only when it was changed.
    if (raised)
        pthread_setschedparam(pthread_self(), policy, &previous);
}

} // namespace TevTest
