#include "polling/PollSerial.h"

#include "app/AppMain.h"
#include "link/SerialClk.h"
#include "platform/comm/commcontrol.h"
#include "platform/error.h"
#include "platform/ui.h"
#include "posting/KovraDS.h"

#include <memory>

namespace PollSerial {

void EndPoll(PollView &view, PollFiles::DataFiles &files)
{
    SerialClk::state().CancelSend = true;
    files.close();
    KovraDS::CloseTargetDb();
    try {
        PollFiles::FinishPollFile(files.pollPath());
        PollFiles::FinishMemberPollFile();
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
    }
    view.returnToIdle();
}

ClockLine MainWindowLine()
{
    Platform::CommControl &comm = SerialClk::MainComm();
    const auto last = std::make_shared<SerialClk::Delivery>(SerialClk::Delivery::Sent);
    return ClockLine{[&comm, last](const QByteArray &frame) {
                         *last = SerialClk::SendFrame(comm, frame);
                         return *last == SerialClk::Delivery::Sent;
                     },
                     [&comm] { return SerialClk::ReadPortReply(comm); }, SerialClk::state().CommParm.PollDelay,
                     [last] { return *last == SerialClk::Delivery::NotSent; }};
}

PortOps MainWindowPorts()
{
    return PortOps{SerialClk::MainWindowPorts(), {}};
}

bool OpenPollFiles(PollView &view, PollFiles::DataFiles &files)
{
    // Nothing is polled unless both files are open: a record acknowledged
    // to its clock must be on disk. Nor without the clocks' unsure records,
    // whose copies would be written again.
    try {
        RecallUnsureRecords();
        files.open();
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
        view.returnToIdle();
        return false;
    }
    view.clearTerminal();
    view.showStatus(QString());
    return true;
}

bool ReachSelectedClock(PollView &view)
{
    SerialClk::State &link = SerialClk::state();
    if (!link.ClockPortOpen && !SerialClk::OpenSelectedClockPort(SerialClk::MainComm())) {
        // No clock chosen: nothing to poll and no box said so, so the form must not stay polling.
        if (link.SelClock.ClockId.isEmpty())
            view.returnToIdle();
        return false;
    }
    const SerialClk::SerialClockRec &clock = link.SelClock;
    view.showStatus(QStringLiteral("Polling Clock# ") + clock.ClockId + QStringLiteral(" Address: ") +
                    QString::number(clock.TermAddr));
    return true;
}

void PollSerialClocksOnce(PollView &view, PollFiles::DataFiles &files, bool allClocks)
{
    if (!OpenPollFiles(view, files))
        return;
    const ClockLine line = MainWindowLine();
    try {
        if (!allClocks) {
            if (!ReachSelectedClock(view)) {
                // Left to the user's Stop Poll, as before; the files are not left open.
                files.close();
                return;
            }
            // A copy: the selection may change while the poll lets events in.
            const SerialClk::SerialClockRec clock = SerialClk::state().SelClock;
            PollSerialClock(clock, line, files, view);
        } else {
            PortOps ops = MainWindowPorts();
            ops.drain = [&](const SerialClk::SerialClockRec &clock) { PollSerialClock(clock, line, files, view); };
            WalkClockRows(AppMain::state().MainDb, ops, view);
        }
    } catch (const Platform::Error &e) {
        // A failure of the clock list or the port ends the pass; what was stored still goes to posting.
        Platform::Ui::showError(e);
    }
    EndPoll(view, files);
}

} // namespace PollSerial
