// The serial port and the modem: settings, the selected clock, open and
// close, dial and hang up, and the status bar texts that go with them.
#include "link/SerialClk.h"

#include "app/AppMain.h"
#include "app/MainHooks.h"
#include "app/Screen.h"
#include "app/frmMDI.h"
#include "link/SerialClkDetail.h"
#include "link/frmModemDial.h"
#include "link/frmSerialClkCommParm.h"
#include "link/frmSerialClkSelect.h"
#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/comm/commcontrol.h"
#include "platform/error.h"
#include "platform/ui.h"

#include <QAction>

#include <initializer_list>

namespace SerialClk {

namespace {

// This is the settings key that LoadCommSettings reads and that LoadDefaultSerialClock writes when
// it clears a missing default clock.
const QString kCommParmKey = QStringLiteral("COMM PARM");
const QString kStatus = QStringLiteral("Status: ");
const QString kUnableToOpen = QStringLiteral("Unable to open the communication port.");
// SetCommDefaults takes this pair when the control refuses the given port or settings.
const QString kFallbackSettings = QStringLiteral("9600,o,7,2");
constexpr int kFallbackPort = 2;
// Lets the last bytes clear the UART before the port goes.
constexpr int kClosePauseMs = 200;
// Each of the two phases of the hang-up's DTR pulse lasts this long.
constexpr int kDtrPulseMs = 100;
constexpr double kModemAnswerSeconds = 1.0;
constexpr char kCR = '\r';

// The answers that end a dial without a call.
const std::initializer_list<const char *> kDialFailures = {"NO CARRIER\r\n", "BUSY\r\n", "NO DIALTONE\r\n",
                                                           "NO ANSWER\r\n", "ERROR\r\n"};

// Returns nullptr while no main window exists, so the routines given it skip their status panel
// updates.
StatusPanels *mainStatus()
{
    frmMDI *w = frmMDI::existing();
    return w ? w->sbrStatus : nullptr;
}

void showPortPicture(bool open)
{
    if (frmMDI *w = frmMDI::existing())
        w->ShowPortState(open);
}

// The modem's menu items follow whether a call is up.
void switchModemMenus(bool callUp)
{
    if (frmMDI *w = frmMDI::existing()) {
        w->mnuCommHangUpModem->setEnabled(callUp);
        w->mnuCommDialModem->setEnabled(!callUp);
    }
}

// Steps whose run-time errors must not stop the routine around them.
template <class F>
void ignoringErrors(F step)
{
    // Only Platform::Error is swallowed; any other exception still leaves the step.
    try {
        step();
    } catch (const Platform::Error &) {
    }
}

// Returns an empty array when nothing is waiting or reading throws, so callers can append it
// without checking.
QByteArray takeInput(Platform::CommControl &comm)
{
    QByteArray got;
    ignoringErrors([&] {
        if (comm.InBufferCount() > 0)
            got = comm.Input();
    });
    return got;
}

} // namespace

// ---- settings and the selected clock ----

void LoadCommSettings()
{
    CommParmRec &parm = state().CommParm;
    const Platform::Snapshot rs = AppMain::OpenRegKey(AppMain::state().MainDb, kCommParmKey);
    // Each number is read as text with its default, then converted with Val and CInt. For example,
    // a missing PollDelay gives "400", which becomes 400.
    const auto number = [&rs](const char *field, const char *fallback) {
        return AppMain::CInt(
            AppMain::Val(AppMain::GetRegValue(rs, QString::fromLatin1(field), QString::fromLatin1(fallback))));
    };
    parm.DefaultClock = AppMain::GetRegValue(rs, QStringLiteral("DefaultClock"), QString());
    parm.PollDelay = number("PollDelay", "400");
    parm.PollTimeOut = number("PollTimeOut", "400");
    parm.MachineSpeed = number("MachineSpeed", "5");
    // The default initialisation string is taken from the struct's own initialiser, so the two
    // defaults are the same.
    parm.InitStr = AppMain::GetRegValue(rs, QStringLiteral("InitStr"), CommParmRec{}.InitStr);
}

void LoadDefaultSerialClock()
{
    State &s = state();
    // This starts from the current selection. When no default clock is found, only the id is
    // cleared below, and the other fields stay as they were.
    SerialClockRec clock = s.SelClock;
    QString &defaultClock = s.CommParm.DefaultClock;
    if (!defaultClock.isEmpty()) {
        const Platform::Snapshot rows =
            AppMain::state().MainDb.snapshot(QStringLiteral("SELECT * FROM Clocks WHERE [Clock Identifier] = ?"),
                                             {defaultClock});
        if (rows.empty()) {
            // The clock was deleted: the next start-up must not look for it again.
            defaultClock.clear();
            AppMain::SaveRegValue(kCommParmKey, QStringLiteral("DefaultClock"), QString());
        } else {
            clock = ClockFromRow(rows.rows().front());
        }
    }
    // After this, the selection has an id only when a default clock was named and found in Clocks.
    clock.ClockId = defaultClock.isEmpty() ? QString() : clock.ClockId;
    SelectClock(clock);
    // Start-up assumes there is no call up.
    s.ModemConnected = false;
    frmMDI::instance()->sbrStatus->setPanel(StatusPanel::SerialClock, ClockPanelText(s.SelClock));
}

void SetCommDefaults(Platform::CommControl &comm, int port, const QString &settings)
{
    // If either the port or the settings are refused, both fall back to COM2 at 9600,o,7,2. An
    // error from the fallback itself goes to the caller.
    try {
        comm.setCommPort(port);
        comm.setSettings(settings);
    } catch (const Platform::Error &) {
        comm.setCommPort(kFallbackPort);
        comm.setSettings(kFallbackSettings);
    }
}

QString ClockPanelText(const SerialClockRec &clock)
{
    // For example, clock C1 at terminal address 3 with no phone shows as "Clock: C1 Addr: 3".
    if (clock.ClockId.isEmpty())
        return QStringLiteral("Clock: NONE");
    QString text = QStringLiteral("Clock: ") + clock.ClockId + QStringLiteral(" Addr: ") +
                   QString::number(clock.TermAddr);
    if (!clock.PhoneNo.isEmpty())
        text += QStringLiteral(" Phone: ") + clock.PhoneNo;
    return text;
}

void SelectClock(const SerialClockRec &clock)
{
    // The port is not closed here. Clearing the open flag sends the next exchange through
    // OpenSelectedClockPort, and OpenPort keeps the port as it is when its port and settings
    // already match.
    state().SelClock = clock;
    state().ClockPortOpen = false;
}

void ClearSelectedClock()
{
    state().SelClock.ClockId.clear();
    state().ClockPortOpen = false;
}

void AskForClock()
{
    // The hook is copied before it is called, so the call still runs if the hook is replaced while
    // it is in progress.
    if (const std::function<void()> choose = state().ChooseClock)
        choose();
    else
        frmSerialClkSelect::ShowModal();
}

// ---- the port ----

bool OpenSelectedClockPort(Platform::CommControl &comm)
{
    BusyGuard guard;
    if (!guard)
        return false;
    State &s = state();
    // The user is asked only when no clock is selected. The check is repeated afterwards because
    // the user may close the choice without picking one.
    if (s.SelClock.ClockId.isEmpty())
        AskForClock();
    if (s.SelClock.ClockId.isEmpty()) {
        s.ClockPortOpen = false;
        return false;
    }
    // A dial happens only after the port opens, when the clock has a phone number and no call is
    // up. The dial's result does not change the value returned: an open port counts even if the
    // dial failed.
    const bool open = OpenPort(comm, s.SelClock.Port, s.SelClock.Settings, mainStatus());
    if (!open)
        Platform::Ui::msgBox(kUnableToOpen, Platform::Ui::Style::OkOnly | Platform::Ui::Style::Information);
    else if (!s.SelClock.PhoneNo.isEmpty() && !s.ModemConnected)
        DialModem(comm, s.CommParm.InitStr, s.SelClock.PhoneNo, mainStatus());
    s.ClockPortOpen = open;
    return open;
}

bool OpenPort(Platform::CommControl &comm, int port, const QString &settings, StatusPanels *bar)
{
    // When the port and settings already match, it returns true without touching the port.
    // Otherwise the open port is closed first.
    if (comm.PortOpen()) {
        if (comm.CommPort() == port && comm.Settings() == settings)
            return true;
        // A port that will not close stays as it is: never report it reopened.
        if (!ClosePort(comm, bar))
            return false;
    }
    // Errors in setting up are swallowed, and the result is read back from the control. A port
    // that did not open therefore gives false.
    try {
        comm.setCommPort(port);
        comm.setSettings(settings);
        comm.setPortOpen(true);
        // Without a bar, the status panels and the port picture stay as they are; the walk's
        // MainWindowPorts passes none.
        if (bar) {
            bar->setPanel(StatusPanel::Status, kStatus + QStringLiteral("Port is Open"));
            bar->setPanel(StatusPanel::PortSettings,
                          QStringLiteral("Settings: COM%1,").arg(comm.CommPort()) + comm.Settings());
            showPortPicture(true);
        }
    } catch (const Platform::Error &) {
        // A port that does not exist or is in use: the result says so.
    }
    return comm.PortOpen();
}

bool ClosePort(Platform::CommControl &comm, StatusPanels *bar)
{
    // A port that is not open gives false and changes nothing.
    if (!comm.PortOpen())
        return false;
    try {
        // When queued output will not leave, the drain throws. The port then stays open and false
        // is returned.
        WaitForDrain(comm, comm.OutBufferCount());
    } catch (const Platform::Error &) {
        return false;
    }
    Platform::Clock::sleep(kClosePauseMs);
    // Errors on closing are ignored. ClockPortOpen is cleared anyway, so the next exchange reopens
    // the port.
    ignoringErrors([&] { comm.setPortOpen(false); });
    state().ClockPortOpen = false;
    if (bar) {
        bar->setPanel(StatusPanel::Status, kStatus + QStringLiteral("Port is closed"));
        bar->setPanel(StatusPanel::PortSettings, QStringLiteral("Port: COM%1,").arg(comm.CommPort()) + comm.Settings());
    }
    // The port picture changes even when no bar is given, unlike in OpenPort.
    showPortPicture(false);
    return true;
}

// ---- the modem ----

int ModemCommand(Platform::CommControl &comm, const QString &command)
{
    // The command goes out with a CR. Answers are collected for up to one second, and "OK" is
    // checked before "ERROR" in everything gathered so far.
    ignoringErrors([&] { comm.Output(Platform::Ansi::encode(command) + kCR); });
    QByteArray answer;
    const double deadline = Platform::Clock::seconds() + kModemAnswerSeconds;
    while (Platform::Clock::seconds() <= deadline) {
        // WaitForEvents returns on any event, so input is checked as it arrives rather than only
        // at the deadline.
        WaitForEvents(deadline);
        answer += takeInput(comm);
        if (answer.contains("OK\r\n"))
            return 0;
        if (answer.contains("ERROR\r\n"))
            return 1;
    }
    return 2;
}

bool DialModem(Platform::CommControl &comm, const QString &initStr, const QString &phone, StatusPanels *bar)
{
    BusyGuard guard;
    if (!guard)
        return false;
    const auto panel = [bar](const QString &text) {
        if (bar)
            bar->setPanel(StatusPanel::Status, text);
    };
    panel(kStatus + QStringLiteral("Initializing Modem..."));
    // Only an "ERROR" answer shows a box. No answer at all still goes on to dial.
    if (ModemCommand(comm, initStr) == 1)
        Platform::Ui::msgBox(QStringLiteral("An error was detected on command: ") + initStr);
    panel(kStatus + QStringLiteral("Dialing ") + phone + QStringLiteral("..."));
    ignoringErrors([&] { comm.Output(Platform::Ansi::encode(QStringLiteral("ATDT") + phone) + kCR); });

    QByteArray answer;
    bool carrier = false;
    bool ok = false;
    bool failed = false;
    // The dial waits DialWaitSeconds, 60 by default, from when ATDT was sent.
    const double deadline = Platform::Clock::seconds() + state().DialWaitSeconds;
    // A close of the dialling screen (or the main window) ends the wait too.
    while (!carrier && !ok && !failed && !guard.stopRequested() && Platform::Clock::seconds() <= deadline) {
        WaitForEvents(deadline);
        answer += takeInput(comm);
        // When reading the carrier line fails, the carrier keeps its last value.
        ignoringErrors([&] { carrier = comm.CDHolding(); });
        ok = answer.contains("OK\r\n");
        // Once a failure answer is seen, failed stays set for the rest of the loop.
        for (const char *final : kDialFailures)
            failed = failed || answer.contains(final);
    }
    const QString heard = Platform::Ansi::decode(answer);
    // With a carrier, the status shows what the modem said. An "OK" without a carrier still counts
    // as a call, but that text is not shown.
    if (carrier) {
        panel(kStatus + heard);
    } else if (!ok) {
        // No call: the menus stay as they are and the next exchange may dial again.
        if (!heard.isEmpty())
            panel(kStatus + heard);
        return false;
    }
    switchModemMenus(true);
    state().ModemConnected = true;
    return true;
}

void HangUpModem(Platform::CommControl &comm)
{
    ignoringErrors([&] { comm.Output(QByteArrayLiteral("ATH")); });
    // A DTR drop is what every modem takes as the end of a call.
    const bool dtr = comm.DTREnable();
    ignoringErrors([&] { comm.setDTREnable(true); });
    Platform::Clock::sleep(kDtrPulseMs);
    ignoringErrors([&] { comm.setDTREnable(false); });
    Platform::Clock::sleep(kDtrPulseMs);
    // The control's earlier DTR setting is restored. The menus and ModemConnected are reset
    // whether or not any output succeeded.
    ignoringErrors([&] { comm.setDTREnable(dtr); });
    switchModemMenus(false);
    state().ModemConnected = false;
}

// ---- the main window's hooks ----

Platform::CommControl &MainComm()
{
    // The control is looked up again at each call, through the main window's MSComm1.
    return *frmMDI::instance()->MSComm1;
}

WalkPorts MainWindowPorts()
{
    // The control is looked up at each call: the main window may give it a new one.
    WalkPorts ports;
    // The walk opens and closes the port without status panels and does not check the close's
    // result. Only the dial shows in the main window's status bar.
    ports.open = [](int port, const QString &settings) { return OpenPort(MainComm(), port, settings); };
    ports.dial = [](const QString &phone) { DialModem(MainComm(), state().CommParm.InitStr, phone, mainStatus()); };
    ports.hangUp = [] { HangUpModem(MainComm()); };
    ports.close = [] { ClosePort(MainComm()); };
    ports.modemConnected = [] { return state().ModemConnected; };
    return ports;
}

void InstallHooks()
{
    MainHooks::SerialLink &h = MainHooks::serialLink();
    // The port picture, the comm-error box and Hang Up would pull the port
    // from under an exchange that waits: they wait their turn instead.
    h.openPort = [] {
        BusyGuard guard;
        if (guard)
            OpenPort(MainComm(), state().SelClock.Port, state().SelClock.Settings, mainStatus());
    };
    h.closePort = [] {
        BusyGuard guard;
        if (guard)
            ClosePort(MainComm(), mainStatus());
    };
    h.hangUpModem = [] {
        BusyGuard guard;
        if (guard)
            HangUpModem(MainComm());
    };
    // No guard is taken here: OpenSelectedClockPort, the download and the badge query each take
    // their own.
    h.openSelectedClockPort = [] { return OpenSelectedClockPort(MainComm()); };
    h.downloadFileSerial = [](const QString &file) {
        const SerialClockRec &clock = state().SelClock;
        DownloadFileSerial(MainComm(), file, clock.CtrlAddr, clock.TermAddr, clock.ClockId);
    };
    h.showBadgeScheduleCount = [] { ShowBadgeScheduleCount(MainComm()); };
    h.showModemDial = [] { AppMain::OneScreen<frmModemDial>::show(AppMain::Centred); };
    h.showSerialClockList = [] { AppMain::OneScreen<frmSerialClkCommParm>::show(AppMain::TopEdge(100)); };
    h.showSelectSerialClock = [] { AppMain::OneScreen<frmSerialClkSelect>::show(AppMain::Centred); };
}

} // namespace SerialClk
