/*
 * Supplies CmdWalk with its clock link. ProgramLink forwards each ClockLink call to one of two
 * places: the serial module, using the main window's comm control and the WalkPorts taken from it,
 * or the TCP/IP module's state and calls. InstallProgramLink registers a single function-local
 * static instance through SetLink, so the pointer it passes stays valid for the rest of the
 * program.
 */
#include "setup/CmdWalk.h"

#include "link/SerialClk.h"
#include "link/TCPIP.h"
#include "platform/error.h"

// The program's clock link: the serial module with the main window's comm
// control and status bar, and the TCP/IP module.
namespace CmdWalk {

namespace {

class ProgramLink : public ClockLink {
public:
    bool OpenSelectedClockPort() override { return SerialClk::OpenSelectedClockPort(SerialClk::MainComm()); }
    SerialClock SelClock() override { return SerialClk::state().SelClock; }
    bool OpenPort(int port, const QString &settings) override { return m_ports.open(port, settings); }
    void ClosePort() override { m_ports.close(); }
    void DialModem(const QString &phone) override { m_ports.dial(phone); }
    void HangUpModem() override { m_ports.hangUp(); }
    bool ModemConnected() override { return m_ports.modemConnected(); }
    void DownloadFileSerial(const QString &path, int controller, int terminal, const QString &name) override
    {
        SerialClk::DownloadFileSerial(SerialClk::MainComm(), path, controller, terminal, name);
    }
    TcpClock SelTCPIPClock() override { return TCPIP::state().SelTCPIPClock; }
    void SelectTCPIPClockModal() override { TCPIP::AskForClock(); }
    void DownloadFileTCPIP(const QString &path, const TcpClock &c) override
    {
        // DownloadFileTCPIP is given only the path, so the chosen clock is stored in the module's
        // CurTCPIPClock before the call.
        TCPIP::state().CurTCPIPClock = c;
        TCPIP::DownloadFileTCPIP(path);
    }
    // Only sets the serial module's CancelSend flag; nothing here waits for a send to stop.
    void CancelSend() override { SerialClk::state().CancelSend = true; }

private:
    // Taken once, when the link is built; every port, modem and dial call here goes through this
    // one object.
    const SerialClk::WalkPorts m_ports = SerialClk::MainWindowPorts();
};

} // namespace

void InstallProgramLink()
{
    // Built on the first call and kept until the program ends, so SetLink holds a pointer that
    // never dangles; a second call registers the same object again.
    static ProgramLink link;
    SetLink(&link);
}

} // namespace CmdWalk
