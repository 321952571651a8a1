/*
 * Binds one of two builds of the TCP/IP link library with dlopen and keeps its exports in a
 * LinkApi table inside a process-wide State, together with the link settings and the selected and
 * current clock. Start-up runs StartSequence's four steps in order, and opening the link first
 * closes and unloads the build that was not chosen. Set time, send command and download each copy
 * LinkHandle into LinkHandleArg and pass a controller and terminal derived from a clock number.
 * The poll's hooks settle held records before the link closes. InstallHooks wires the main
 * window's commands to these functions.
 */
#include "link/TCPIP.h"

#include "app/AppMain.h"
#include "app/ClockOperation.h"
#include "app/MainHooks.h"
#include "app/Screen.h"
#include "app/frmMDI.h"
#include "libs/frame/LinkFrame.h"
#include "link/ClockRow.h"
#include "link/HostsFile.h"
#include "link/SerialClk.h"
#include "link/frmCancelSend.h"
#include "link/frmSelTCPIPClk.h"
#include "link/frmTCPIPClkCommParm.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTime>

#include <dlfcn.h>

#include <cmath>

namespace TCPIP {

namespace {

// The error numbers Api throws for a failed dlopen (with dlerror's text) and for a missing export.
constexpr int kErrLoadingDll = 48;
constexpr int kErrDllEntryPoint = 453;

// The clock needs this long between the cancel window and the first line.
constexpr int kDownloadLeadMs = 4000;
// The half-closed connections get this long before the program ends.
constexpr double kCloseWaitSeconds = 2.0;
// CloseTCPIPLink's wait runs events, then sleeps this long, so it does not spin.
constexpr int kCloseYieldStepMs = 10;
// A longer progress text is emptied rather than grown.
constexpr int kBufferInLimit = 512;

// Followed by the clock number or "NONE" in ShowSelectedClock.
const QString kPanelPrefix = QStringLiteral("TCP/IP Clock: ");

// Tev95 uses slot 0 and Tev32 slot 1, matching the order of State::Libraries.
int indexOf(Build build)
{
    return build == Build::Tev95 ? 0 : 1;
}

// On a missing export the handle is closed at once. Api stores a handle only after every export
// binds, so the build stays unloaded and the next call tries the load again.
template <typename F>
void bindExport(void *handle, const char *name, const QString &file, F &entry)
{
    entry = reinterpret_cast<F>(dlsym(handle, name));
    if (entry == nullptr) {
        dlclose(handle);
        throw Platform::Error(kErrDllEntryPoint, QStringLiteral("Can't find DLL entry point %1 in %2")
                                                     .arg(QString::fromLatin1(name), file));
    }
}

// The whole slot is reset, so the api pointers are nulled along with the handle. Calling this on
// an empty slot is harmless.
void unload(State::Loaded &lib)
{
    if (lib.handle != nullptr)
        dlclose(lib.handle);
    lib = State::Loaded{};
}

// Its CloseCom first, so the port is free before the library goes.
void closeAndUnload(State::Loaded &lib)
{
    // An unloaded build has no port to free.
    if (lib.handle == nullptr)
        return;
    lib.api.CloseCom();
    unload(lib);
}

// What the poll left held goes before the link it came over, not with it.
void settleHeldRecords()
{
    if (const auto &settle = pollHooks().settleHeldRecords)
        settle();
}

// nearbyint follows the current rounding mode; in the default mode halves go to even, so 2.5 gives
// 2 and 3.5 gives 4.
qint64 wholeNumberOf(double value)
{
    return static_cast<qint64>(std::nearbyint(value));
}

// The old run time's Str: a blank stands where a minus would.
QString strOf(qint32 n)
{
    // 7 gives " 7", -3 gives "-3".
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

// The operation is refused before anything else. A menu entry for the build that is not chosen
// then does nothing, silently. Any result other than TEVTCP_DONE is shown as not responding.
void setTime(Build build)
{
    // Inside a poll's step the command would go out between two of its polls.
    const ClockOperation operation(QStringLiteral("set time"));
    if (!operation)
        return ClockOperation::showRefusal(QStringLiteral("The time cannot be set"));
    State &s = state();
    if (ChosenBuild() != build)
        return;
    if (!ChooseClockIfNone())
        return;
    // The library is given the copy, and LinkHandle itself is left as InitComPort set it.
    s.LinkHandleArg = s.LinkHandle;
    const uint32_t r = Api(build).SetTimeClock(s.LinkHandleArg, WholeNumber(s.SelTCPIPClock.Controller),
                                               WholeNumber(s.SelTCPIPClock.Clock));
    Platform::Ui::msgBox(r != TEVTCP_DONE ? QStringLiteral("Terminal is not responding.")
                                          : QStringLiteral("Time is set!"));
}

// Keeps the command file that did not reach clock n as n.dld in the application folder.
void keepFailedFile(const QString &path, qint32 clockNumber)
{
    // Clock 12 is kept as AppPath followed by "12.dld".
    const QString copy = AppMain::state().AppPath + QString::number(clockNumber) + QStringLiteral(".dld");
    const QFileInfo source(path);
    const QFileInfo target(copy);
    // canonicalFilePath is empty for a missing file, so the exists check keeps two missing paths
    // from matching. A file that already is the kept copy is not copied onto itself.
    if (target.exists() && source.canonicalFilePath() == target.canonicalFilePath())
        return;
    // An open or write failure is rethrown with the clock's number in front.
    try {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            throw Platform::Error(Platform::ErrorNo::FileNotFound, QStringLiteral("File not found: ") + path);
        Platform::ReplaceFile(copy, in.readAll());
    } catch (const Platform::Error &e) {
        // Said of the clock: a walk over every clock goes on after it.
        throw Platform::Error(e.number(), QStringLiteral("Clock #") + strOf(clockNumber) +
                                              QStringLiteral(": the file it did not get cannot be kept. ") +
                                              e.description());
    }
}

} // namespace

// Created on first use and shared by every caller in the process.
State &state()
{
    static State s;
    return s;
}

PollHooks &pollHooks()
{
    static PollHooks hooks;
    return hooks;
}

// Each library is dlclosed without its CloseCom, and then every field goes back to its default.
void resetState()
{
    State &s = state();
    for (State::Loaded &lib : s.Libraries)
        unload(lib);
    s = State{};
}

QString LibraryFile(Build build)
{
    return build == Build::Tev95 ? QStringLiteral("libtevtcp95.so") : QStringLiteral("libtevtcp32.so");
}

// A loaded build returns its cached table. Otherwise the file is checked first so a missing file
// names the file, RTLD_NOW makes unresolved symbols fail here rather than at a later call, and
// RTLD_LOCAL keeps the two builds' same-named exports apart.
LinkApi &Api(Build build)
{
    State::Loaded &lib = state().Libraries[indexOf(build)];
    if (lib.handle != nullptr)
        return lib.api;
    const QString file = LibraryFile(build);
    const QString path = Platform::appFolder() + file;
    if (!QFileInfo::exists(path))
        throw Platform::Error(Platform::ErrorNo::FileNotFound, QStringLiteral("File not found: ") + file);
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw Platform::Error(kErrLoadingDll, QString::fromLocal8Bit(dlerror()));
    LinkApi api;
    bindExport(handle, "InitComPort", file, api.InitComPort);
    bindExport(handle, "SetTimeClock", file, api.SetTimeClock);
    bindExport(handle, "DownloadTimeClock", file, api.DownloadTimeClock);
    bindExport(handle, "PollTimeClock", file, api.PollTimeClock);
    bindExport(handle, "SendMsgTimeClock", file, api.SendMsgTimeClock);
    bindExport(handle, "SendAckTimeClock", file, api.SendAckTimeClock);
    bindExport(handle, "AckRequired", file, api.AckRequired);
    bindExport(handle, "UnKnownIP", file, api.UnKnownIP);
    bindExport(handle, "CloseCom", file, api.CloseCom);
    lib.handle = handle;
    lib.api = api;
    return lib.api;
}

// Only reports; unlike Api it never loads.
bool IsLoaded(Build build)
{
    return state().Libraries[indexOf(build)].handle != nullptr;
}

std::optional<Build> ChosenBuild()
{
    switch (AppMain::settings().ClockInterface) {
    case AppMain::ClockInterfaceKind::TcpIp95: return Build::Tev95;
    case AppMain::ClockInterfaceKind::TcpIp32: return Build::Tev32;
    case AppMain::ClockInterfaceKind::Serial: break;
    }
    return std::nullopt;  // serial, or a stored number that names no link
}

// Unlike ChosenBuild this always gives a build: serial falls back to Tev32.
Build TransferBuild()
{
    return AppMain::settings().ClockInterface == AppMain::ClockInterfaceKind::TcpIp95 ? Build::Tev95 : Build::Tev32;
}

// With C clocks per controller, clock 1 is terminal 1, clock C is terminal C, and clock C+1 is
// terminal 1 again.
QString TerminalOf(qint32 clockNumber)
{
    return QString::number((clockNumber - 1) % TEVLINK_CLOCKS_PER_CONTROLLER + 1);
}

QString ControllerOf(qint32 clockNumber)
{
    // Ceiling division: clocks 1 to C are controller 1 and clock C+1 is controller 2.
    return QString::number((clockNumber + TEVLINK_CLOCKS_PER_CONTROLLER - 1) / TEVLINK_CLOCKS_PER_CONTROLLER);
}

TCPIPClockRec NumberedClock(qint32 clockNumber)
{
    TCPIPClockRec clock;
    clock.ScreenID = clockNumber;
    clock.Clock = TerminalOf(clockNumber);
    clock.Controller = ControllerOf(clockNumber);
    return clock;
}

// The ScreenID text with "#" in front names the clock in every error the field reads throw. The
// terminal and controller come from the number, and each octet must lie between 0 and
// kHighestOctet.
TCPIPClockRec ClockFromRow(const QSqlRecord &row)
{
    const QString name = QStringLiteral("#") + ClockRow::Text(row, QStringLiteral("ScreenID"));
    TCPIPClockRec clock = NumberedClock(ClockRow::Number(row, QStringLiteral("ScreenID"), name));
    const auto octet = [&](const char *field) {
        return ClockRow::Number(row, QString::fromLatin1(field), name, 0, kHighestOctet);
    };
    clock.octet1 = octet("octet1");
    clock.octet2 = octet("octet2");
    clock.octet3 = octet("octet3");
    clock.octet4 = octet("octet4");
    return clock;
}

// AppMain::Val's reading, rounded by wholeNumberOf, then narrowed.
int32_t WholeNumber(const QString &text)
{
    return static_cast<int32_t>(wholeNumberOf(AppMain::Val(text)));
}

// A set but empty TEV_HOSTS counts as unset.
QString HostsPath()
{
    const QString path = qEnvironmentVariable("TEV_HOSTS");
    return path.isEmpty() ? Platform::appFolder() + QStringLiteral("hosts") : path;
}

const std::array<void (*)(), 4> &StartSequence()
{
    static const std::array<void (*)(), 4> sequence = {InitTCPIPDefaults, LoadTCPIPSettings, InitTCPIPLink,
                                                       LoadDefaultTCPIPClock};
    return sequence;
}

// The line values are set before the hosts file is ensured, so a hosts failure is shown and leaves
// them in place. The hosts file is ensured only while a TCP/IP build is chosen.
void InitTCPIPDefaults()
{
    State &s = state();
    try {
        s.LinkPort = 1;
        s.BaudRateText = QStringLiteral("9600");
        s.ParityText = QStringLiteral("1");  // the library's diagnostics on
        s.DataBitsText = QStringLiteral("7");
        s.StopBitsText = QStringLiteral("2");
        if (ChosenBuild())
            EnsureHostsFile(HostsPath(), AppMain::state().AppPath + QStringLiteral("hosts.template"));
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
    }
}

// Each value falls back to its default when absent. Each host address is stored as the number Val
// reads, written with up to 15 significant digits, not as it was typed.
void LoadTCPIPSettings()
{
    TCPIPSettingsRec &t = state().TCPIPSettings;
    const Platform::Snapshot rs = AppMain::OpenRegKey(AppMain::state().MainDb, QStringLiteral("TCPIP"));
    const auto field = [&rs](const char *name, const char *defaultValue) {
        return AppMain::GetRegValue(rs, QString::fromLatin1(name), QString::fromLatin1(defaultValue));
    };
    t.DefaultClock = field("DefaultClock", "");
    t.TCPIPAddress = AppMain::CBool(field("TCPIPAddress", "0"));
    t.TerminalID = AppMain::CBool(field("TerminalID", "0"));
    t.TCPIPACK = AppMain::CBool(field("TCPIPACK", "0"));
    for (int i = 0; i < 4; ++i) {
        const QString text = field(QStringLiteral("HostAddr%1").arg(i + 1).toLatin1().constData(), "000");
        t.HostAddr[i] = QString::number(AppMain::Val(text), 'g', 15);
    }
}

// Held records are settled before the poll's clocks restart, and the link opens only after both.
void InitTCPIPLink()
{
    settleHeldRecords();
    if (const auto &restart = pollHooks().restartClocks)
        restart();
    OpenTCPIPLink();
}

// The numeric line values are refreshed even when no TCP/IP build is chosen. Only then does the
// function return.
void OpenTCPIPLink()
{
    State &s = state();
    s.LinkPortNo = static_cast<quint32>(s.LinkPort);
    s.LinkBaudRate = static_cast<quint32>(wholeNumberOf(AppMain::Val(s.BaudRateText)));
    s.LinkParity = AppMain::CByte(AppMain::Val(s.ParityText));
    s.LinkByteSize = AppMain::CByte(AppMain::Val(s.DataBitsText));
    s.LinkStopBits = AppMain::CByte(AppMain::Val(s.StopBitsText));
    const std::optional<Build> build = ChosenBuild();
    if (!build)
        return;
    // Both builds listen on the same port: the one not chosen lets go of it first.
    for (Build other : {Build::Tev95, Build::Tev32}) {
        if (other != *build)
            closeAndUnload(s.Libraries[indexOf(other)]);
    }
    // A failed start is not reported here: the library says why on standard output.
    Api(*build).InitComPort(&s.LinkHandle, s.LinkPortNo, s.LinkBaudRate, static_cast<char>(s.LinkParity),
                            static_cast<char>(s.LinkByteSize), static_cast<char>(s.LinkStopBits));
}

// Traces: DefaultClock "5" with its row present selects clock 5 with the row's octets. A missing
// row rewrites the default as "-1" and saves it, which shows "NONE". An unreadable row shows
// "NONE" and leaves the default unchanged.
void LoadDefaultTCPIPClock()
{
    State &s = state();
    TCPIPSettingsRec &t = s.TCPIPSettings;
    if (!t.DefaultClock.isEmpty()) {
        const Platform::Snapshot rows =
            AppMain::state().MainDb.snapshot(QStringLiteral("SELECT * FROM TcpClocks WHERE ScreenID = ?"),
                                             {wholeNumberOf(AppMain::Val(t.DefaultClock))});
        if (!rows.empty()) {
            const std::optional<TCPIPClockRec> clock = ClockRow::Readable(
                [&rows] { return ClockFromRow(rows.rows().front()); });
            if (!clock) {
                // Shown; the row stays the default for when it is mended.
                s.SelTCPIPClock.ScreenID = 0;
                ShowSelectedClock();
                return;
            }
            s.SelTCPIPClock = *clock;
        } else {
            t.DefaultClock = QStringLiteral("-1");
            AppMain::SaveRegValue(QStringLiteral("TCPIP"), QStringLiteral("DefaultClock"), t.DefaultClock);
        }
    }
    // The number is taken again from DefaultClock, and the terminal and controller are derived
    // from it. The octets read from the row stay.
    s.SelTCPIPClock.ScreenID = static_cast<qint32>(wholeNumberOf(AppMain::Val(t.DefaultClock)));
    if (s.SelTCPIPClock.ScreenID > 0) {
        s.SelTCPIPClock.Clock = TerminalOf(s.SelTCPIPClock.ScreenID);
        s.SelTCPIPClock.Controller = ControllerOf(s.SelTCPIPClock.ScreenID);
    }
    ShowSelectedClock();
}

// Any ScreenID of 0 or less shows as "NONE".
void ShowSelectedClock()
{
    const qint32 n = state().SelTCPIPClock.ScreenID;
    frmMDI::instance()->sbrStatus->setPanel(StatusPanel::TcpIpClock,
                                            kPanelPrefix + (n > 0 ? QString::number(n) : QStringLiteral("NONE")));
}

bool ChooseClockIfNone()
{
    return AppMain::ChooseClockIfNone([] { return int(state().SelTCPIPClock.ScreenID); }, AskForClock);
}

// A set ChooseClock replaces the Select Clock screen, and its result is judged only through
// SelTCPIPClock.
void AskForClock()
{
    if (const std::function<void()> choose = state().ChooseClock)
        choose();
    else
        AppMain::Guard(frmSelTCPIPClk::ShowModal);
}

// The wait is divided by the fast-clock divisor, so a faster clock shortens it.
void CloseTCPIPLink()
{
    settleHeldRecords();
    if (const std::optional<Build> build = ChosenBuild())
        Api(*build).CloseCom();
    // User input stays queued: a second close must not re-enter the shutdown.
    const double until = Platform::Clock::seconds() + kCloseWaitSeconds / Platform::Clock::fastClockDivisor();
    while (Platform::Clock::seconds() < until) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        Platform::Clock::sleep(kCloseYieldStepMs);
    }
}

// Unlike CloseTCPIPLink, this frees every loaded build, unloads it and does not wait.
void ReleaseLinks()
{
    settleHeldRecords();
    for (State::Loaded &lib : state().Libraries)
        closeAndUnload(lib);
}

void SetTimeTCPIPWin95()
{
    setTime(Build::Tev95);
}

void SetTimeTCPIPWinNT()
{
    setTime(Build::Tev32);
}

// The build is checked before the clock prompt, so a serial setup is never asked for a clock. The
// controller and terminal must parse as integers: "1.5" gives NotSent here, while WholeNumber
// elsewhere would round it. A library that cannot be loaded also gives NotSent.
CommandResult SendCommand(const QByteArray &command)
{
    const std::optional<Build> build = ChosenBuild();
    if (!build)
        return CommandResult::NotAsked;
    State &s = state();
    if (!ChooseClockIfNone())
        return CommandResult::NotAsked;
    QByteArray text = command;
    if (!text.endsWith(LinkFrame::RS))
        text += LinkFrame::RS;
    try {
        const TCPIPClockRec &clock = s.SelTCPIPClock;
        bool controllerOk = false, clockOk = false;
        const int controller = clock.Controller.trimmed().toInt(&controllerOk);
        const int terminal = clock.Clock.trimmed().toInt(&clockOk);
        if (!controllerOk || !clockOk)
            return CommandResult::NotSent;
        s.LinkHandleArg = s.LinkHandle;
        return Api(*build).SendMsgTimeClock(s.LinkHandleArg, controller, terminal, text.constData()) == TEVTCP_DONE
                   ? CommandResult::Sent
                   : CommandResult::NotSent;
    } catch (const Platform::Error &) {
        return CommandResult::NotSent;
    }
}

// Steps in order: the operation guard, the cancel flag cleared, the cancel window shown while
// yielding, a 4-second lead, then one blocking library call through TransferBuild.
void DownloadFileTCPIP(const QString &path)
{
    // A download blocks the thread for the whole file: never inside another operation's yield.
    const ClockOperation operation(QStringLiteral("download"));
    if (!operation)
        return ClockOperation::showRefusal(QStringLiteral("The file cannot be downloaded"));
    State &s = state();
    const qint32 n = s.CurTCPIPClock.ScreenID;
    frmCancelSend *form = frmCancelSend::instance();
    form->SetUpForTcpIp(QStringLiteral("Downloading to Clock #") + strOf(n) + QStringLiteral("..."));
    SerialClk::state().CancelSend = false;
    {
        const ClockOperation::Yield yielding;
        form->ShowBeforeBlocking();
    }
    Platform::Clock::sleep(kDownloadLeadMs);

    uint32_t r = TEVTCP_DONE;
    try {
        s.LinkHandleArg = s.LinkHandle;
        r = Api(TransferBuild())
                .DownloadTimeClock(s.LinkHandleArg, WholeNumber(s.CurTCPIPClock.Controller),
                                   WholeNumber(s.CurTCPIPClock.Clock), QFile::encodeName(path).constData());
    } catch (const Platform::Error &e) {
        // Shown in the window and handled as a file that did not go out.
        QString text = e.description() + QLatin1Char(' ') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                       QStringLiteral("\r\n") + form->bufferin->toPlainText();
        // The new message and the older text are all dropped once the total reaches 512
        // characters, so the box then starts empty.
        if (text.size() >= kBufferInLimit)
            text.clear();
        form->bufferin->setPlainText(text);
        r = TEVTCP_NOT_SENT;
    }

    // The transfer is over: the window leaves the front before its box.
    frmCancelSend::EndDownload();
    // Only these three results count as a failed transfer, show the box and keep the file; a
    // thrown error is counted as TEVTCP_NOT_SENT.
    if (r == TEVTCP_NOT_SENT || r == TEVTCP_NOT_CONNECTED || r == TEVTCP_FILE_ERROR) {
        Platform::Ui::msgBox(QStringLiteral("Transmission Error!\r\n Clock #") + strOf(n));
        keepFailedFile(path, n);
    }
}

// Each command runs under AppMain::Guard except the modal selection, since AskForClock guards its
// own screen, and the plain read of the selected number. A download first makes the selected clock
// the current one.
void InstallHooks()
{
    MainHooks::TcpIpLink &h = MainHooks::tcpIpLink();
    const auto guarded = [](void (*fn)()) { return [fn] { AppMain::Guard(fn); }; };
    h.setTimeTcpIpWin95 = guarded(SetTimeTCPIPWin95);
    h.setTimeTcpIpWinNT = guarded(SetTimeTCPIPWinNT);
    h.closeTcpIpLink = guarded(CloseTCPIPLink);
    h.showTcpIpClockList = guarded(
        [] { AppMain::OneScreen<frmTCPIPClkCommParm>::show(AppMain::TopEdge(kFormTopTwips)); });
    h.showSelectTcpIpClock = guarded([] { AppMain::OneScreen<frmSelTCPIPClk>::show(AppMain::TopEdge(kFormTopTwips)); });
    h.selectTcpIpClockModal = AskForClock;
    h.selectedTcpIpClock = [] { return static_cast<int>(state().SelTCPIPClock.ScreenID); };
    h.downloadFileTcpIp = [](const QString &file) {
        AppMain::Guard([&file] {
            state().CurTCPIPClock = state().SelTCPIPClock;
            DownloadFileTCPIP(file);
        });
    };
}

} // namespace TCPIP
