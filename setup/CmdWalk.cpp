/*
 * Sends an existing command file to the selected clock or to every clock, over serial or TCP/IP,
 * through the ClockLink interface. Send checks that the file exists, then uses tcpWalk for any
 * interface kind other than Serial and serialWalk for Serial; each walk handles Scope::Selected
 * and Scope::All and does nothing for Scope::None. One process-wide link pointer is shared by
 * SetLink and Link, so SetLink must run before Link or Link throws. A serial download error or an
 * unreadable clock table ends the walk in Send with an error box.
 */
#include "setup/CmdWalk.h"

#include "app/AppMain.h"
#include "link/ClockRow.h"
#include "link/TCPIP.h"
#include "platform/error.h"
#include "platform/ui.h"

#include <QFileInfo>
#include <QSqlRecord>

namespace CmdWalk {

namespace {

// A function-local static, so the pointer is nullptr until SetLink first assigns it. It is
// returned by reference so SetLink can write through the same slot that Link reads.
ClockLink *&current()
{
    static ClockLink *link = nullptr;
    return link;
}

using Platform::Ui::showError;

void serialWalk(ClockLink &link, const Platform::Database &db, const QString &path, Scope scope,
                const std::function<bool()> &stop)
{
    // For the selected serial clock there is one download, and only if its port opened; a false
    // from OpenSelectedClockPort skips the clock without any message from this function.
    if (scope == Scope::Selected) {
        if (link.OpenSelectedClockPort()) {
            const SerialClock c = link.SelClock();
            link.DownloadFileSerial(path, c.CtrlAddr, c.TermAddr, c.ClockId);
        }
        return;
    }
    if (scope != Scope::All)
        return;
    // WalkClocks opens, dials, hangs up and closes through these callbacks, and it calls the
    // download lambda once per clock. Every lambda captures link by reference.
    SerialClk::WalkPorts ports;
    ports.open = [&link](int port, const QString &settings) { return link.OpenPort(port, settings); };
    ports.dial = [&link](const QString &phone) { link.DialModem(phone); };
    ports.hangUp = [&link] { link.HangUpModem(); };
    ports.close = [&link] { link.ClosePort(); };
    ports.modemConnected = [&link] { return link.ModemConnected(); };
    SerialClk::WalkClocks(db, ports, stop, [&](const SerialClock &c) {
        link.DownloadFileSerial(path, c.CtrlAddr, c.TermAddr, c.ClockId);
    });
}

void tcpWalk(ClockLink &link, const Platform::Database &db, const QString &path, Scope scope,
             const std::function<bool()> &stop)
{
    if (scope == Scope::Selected) {
        // ChooseClockIfNone gets a reader of the selected clock's ScreenID and the modal picker;
        // when it returns false, nothing is sent.
        if (!AppMain::ChooseClockIfNone([&link] { return link.SelTCPIPClock().ScreenID; },
                                        [&link] { link.SelectTCPIPClockModal(); }))
            return;
        // The selected clock is read again here, so a clock picked in the modal is the one that
        // receives the file.
        link.DownloadFileTCPIP(path, link.SelTCPIPClock());
        return;
    }
    if (scope != Scope::All)
        return;
    // The clocks are sent in table order (rowid). A failure to read the table throws out to Send's
    // catch.
    const Platform::Snapshot rows = db.snapshot(QStringLiteral("SELECT * FROM TcpClocks ORDER BY rowid"));
    for (const QSqlRecord &row : rows.rows()) {
        // stop defaults to an empty function, so it is tested before it is called. It is asked
        // before each clock, so the clock in progress always finishes.
        if (stop && stop())
            break;
        // An empty result means the row could not be turned into a clock; that row is skipped and
        // the walk goes on to the next.
        const auto clock = ClockRow::Readable([&row] { return TCPIP::ClockFromRow(row); });
        if (!clock)
            continue;
        // A clock whose failed file could not be kept is said; the clocks after it still get theirs.
        try {
            link.DownloadFileTCPIP(path, *clock);
        } catch (const Platform::Error &e) {
            showError(e);
        }
    }
}

} // namespace

ClockLink &Link()
{
    // Throws InvalidProcedureCall when SetLink was never called or was last given nullptr.
    if (!current())
        throw Platform::Error(Platform::ErrorNo::InvalidProcedureCall, QStringLiteral("No clock link is installed."));
    return *current();
}

void SetLink(ClockLink *link)
{
    current() = link;
}

void Send(ClockLink &link, const Platform::Database &mainDb, const QString &path,
          AppMain::ClockInterfaceKind clockInterface, Scope scope, const std::function<bool()> &stop)
{
    // When the file is missing, the user is told to build it first and no clock is contacted.
    if (!QFileInfo::exists(path)) {
        Platform::Ui::msgBox(QStringLiteral("You need to create the Command File first."));
        return;
    }
    try {
        // Every interface kind except Serial takes the TCP/IP path.
        if (clockInterface != AppMain::ClockInterfaceKind::Serial)
            tcpWalk(link, mainDb, path, scope, stop);
        else
            serialWalk(link, mainDb, path, scope, stop);
    } catch (const Platform::Error &e) {
        // The clock table cannot be read at all; the clocks already sent keep their file.
        showError(e);
    }
}

} // namespace CmdWalk
