// The serial clock protocol: frames, sending and receiving.
#include "link/SerialClk.h"

#include "libs/frame/LinkFrame.h"
#include "link/SerialClkDetail.h"
#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/comm/commcontrol.h"
#include "platform/error.h"
#include "platform/ui.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace SerialClk {

namespace {

// The number of PollTimeOut windows ReadPortReply waits for the first byte of a reply.
constexpr int kReadAttempts = 4;
// MachineSpeed counts the pause after each sent frame in units of this many milliseconds.
constexpr int kMachineSpeedUnitMs = 10;
// Once a reply has begun it may run on this many receive attempts' time.
constexpr int kReplyLengthAttempts = 4;
// Output that has not left this long after its bytes' time on the line is stuck.
constexpr double kDrainGraceSeconds = 2.0;
// How often a drain wait looks at the output count.
constexpr int kDrainSliceMs = 2;

// Passes the QByteArray's bytes to the string_view API of LinkFrame.
LinkFrame::Lrc lrcOf(const QByteArray &bytes)
{
    return LinkFrame::FrameLrc(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QByteArray fromStd(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

const QString kNotResponding = QStringLiteral("Terminal is not responding.");
const QString kNotReady = QStringLiteral("Terminal is not ready to receive command.");

State &state()
{
    // One protocol state shared by the whole program, created on first use; resetState replaces it
    // with a default State.
    static State s;
    return s;
}

void resetState()
{
    state() = State{};
}

// ---- frames ----

QByteArray BuildSelectMsg(int controller, int terminal)
{
    return fromStd(LinkFrame::BuildSelectMsg(controller, terminal));
}

QByteArray BuildPollMsg(int controller, int terminal)
{
    return fromStd(LinkFrame::BuildPollMsg(controller, terminal));
}

QByteArray BuildAckMsg(int controller, int terminal)
{
    return fromStd(LinkFrame::BuildAckMsg(controller, terminal));
}

QByteArray BuildDataFrame(int controller, int terminal, const QByteArray &text)
{
    return fromStd(
        LinkFrame::BuildDataFrame(controller, terminal, std::string_view(text.constData(), std::size_t(text.size()))));
}

QByteArray BuildDataFrame(int controller, int terminal, const QString &text)
{
    return BuildDataFrame(controller, terminal, Platform::Ansi::encode(text));
}

void CalcFrameLrc(const QByteArray &frame, int &l1, int &l2)
{
    const LinkFrame::Lrc lrc = lrcOf(frame);
    // Each half of the LRC becomes a character through LrcChar and is returned as an unsigned
    // value from 0 to 255.
    l1 = static_cast<unsigned char>(LinkFrame::LrcChar(lrc.high));
    l2 = static_cast<unsigned char>(LinkFrame::LrcChar(lrc.low));
}

// ---- waiting ----

void WaitForEvents(double deadline, int sliceMs)
{
    const ClockOperation::Yield yielding;
    // The remaining time is rounded up to whole milliseconds and capped at sliceMs. A deadline
    // already past gives 0, so the timer fires at once.
    const double remainingMs = std::ceil((deadline - Platform::Clock::seconds()) * 1000.0);
    const int wakeMs = int(std::clamp(remainingMs, 0.0, double(std::max(0, sliceMs))));
    // The timer only ends the wait; port input and any other event end it sooner.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(wakeMs);
    // This blocks until an event arrives, and the timer makes sure one arrives within wakeMs.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void YieldToEvents()
{
    const ClockOperation::Yield yielding;
    QCoreApplication::processEvents();
}

// ---- sending and receiving ----

double LineSeconds(const Platform::CommControl &comm, int bytes)
{
    const Platform::CommLineSettings line = comm.lineSettings();
    const int parity = line.parity == Platform::CommLineSettings::Parity::None ? 0 : 1;
    const int stop = line.stopBits == Platform::CommLineSettings::StopBits::One ? 1 : 2;
    const int bitsPerByte = 1 + line.dataBits + parity + stop;
    // A byte on the line is a start bit, the data bits, an optional parity bit and the stop bits.
    // With 8 data bits, no parity and one stop bit at 9600 baud, that is 10 bits, so 100 bytes
    // take about 0.104 s. A baud of 0 is treated as 1.
    return double(bytes) * bitsPerByte / std::max(1, line.baud);
}

void WaitForDrain(Platform::CommControl &comm, int bytes)
{
    // The limit is the bytes' time on the line plus a 2 s grace.
    const double limit = Platform::Clock::seconds() + LineSeconds(comm, bytes) + kDrainGraceSeconds;
    YieldToEvents();
    // The output count is checked about every 2 ms until it reaches zero; past the limit the wait
    // throws.
    while (comm.OutBufferCount() != 0) {
        if (Platform::Clock::seconds() > limit)
            throw Platform::Error(Platform::CommErrorNo::DeviceIoError,
                                  QStringLiteral("The output did not leave the port (COM%1): the line is held")
                                      .arg(comm.CommPort()));
        WaitForEvents(limit, kDrainSliceMs);
    }
}

bool SendToPort(Platform::CommControl &comm, const QByteArray &frame)
{
    return SendFrame(comm, frame) == Delivery::Sent;
}

Delivery SendFrame(Platform::CommControl &comm, const QByteArray &frame)
{
    bool handed = false;
    try {
        // Nothing comes unasked: what waits is the tail of an earlier reply.
        if (comm.InBufferCount() > 0)
            comm.Input();
        // handed records whether the port was open before Output, and that decides what a later
        // exception means.
        handed = comm.PortOpen();  // a closed port takes nothing
        comm.Output(frame);
        WaitForDrain(comm, int(frame.size()));
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
        // The port was closed, so the frame never went out.
        if (!handed)
            return Delivery::NotSent;
        // A frame still whole in the queue never left; one that has begun to leave may still be taken.
        if (comm.PortOpen() && comm.ClearOutBuffer() >= frame.size())
            return Delivery::NotSent;
        return Delivery::MayHaveLeft;
    }
    // After a sent frame the code pauses MachineSpeed × 10 ms; for example, 5 gives 50 ms.
    Platform::Clock::sleep(state().CommParm.MachineSpeed * kMachineSpeedUnitMs);
    return Delivery::Sent;
}

QByteArray ReadPortReply(Platform::CommControl &comm)
{
    // One attempt window is PollTimeOut milliseconds, with a negative value counted as 0,
    // converted to seconds.
    const double attempt = std::max(0, int(state().CommParm.PollTimeOut)) / 1000.0;
    YieldToEvents();
    bool arrived = false;
    // The first byte gets up to four windows; for example, a PollTimeOut of 250 allows up to 1 s.
    for (int i = 0; i < kReadAttempts && !arrived; ++i) {
        const double deadline = Platform::Clock::seconds() + attempt;
        while (!(arrived = comm.InBufferCount() > 0) && Platform::Clock::seconds() <= deadline)
            WaitForEvents(deadline);
    }
    // When no byte arrives at all, the result is an empty array.
    if (!arrived)
        return QByteArray();

    QByteArray reply = comm.Input();
    // Once a reply has begun, all of it must arrive within four more windows.
    const double latest = Platform::Clock::seconds() + kReplyLengthAttempts * attempt;
    double lastByte = Platform::Clock::seconds();
    // Reading goes on until EOT appears. It stops early when a whole window passes with no new
    // byte, or when the overall limit passes, and a reply cut short is returned as received.
    while (!reply.contains(LinkFrame::EOT)) {
        const double quietEnd = std::min(lastByte + attempt, latest);
        if (Platform::Clock::seconds() >= quietEnd)
            break;
        WaitForEvents(quietEnd);
        if (comm.InBufferCount() > 0) {
            reply += comm.Input();
            lastByte = Platform::Clock::seconds();
        }
    }
    return reply;
}

} // namespace SerialClk
