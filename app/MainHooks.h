#pragma once

#include <QString>

#include <functional>

// What the main window's menu, toolbar, port picture and shutdown reach in
// the modules above it, one small interface for each module. The module
// connects its own at start-up; an empty entry does nothing. Tests replace
// them to see which command reaches what.
namespace MainHooks {

// startup/ and setup/: the Setup menu's screens and the command-file builder.
struct Setup {
    std::function<void()> showAppSettings;          // frmAppSettings
    std::function<void()> showClockParameters;      // frmStpClkParm
    std::function<void()> showFunctionKeys;         // frmFuncKeyStp
    std::function<void()> showClockMessages;        // frmStdClkMsg
    std::function<void()> showContPollMessages;     // frmContPollMsg
    std::function<void()> showCreateCmdFile;        // frmDldFile
};

// link/, the serial link: its screens (Send Command serves either link),
// the port and the exchanges of the menu's commands.
struct SerialLink {
    std::function<void()> showPollProperties;       // frmClockPollProp
    std::function<void()> showSerialClockList;      // frmSerialClkCommParm
    std::function<void()> showSelectSerialClock;    // frmSerialClkSelect
    std::function<void()> showModemDial;            // frmModemDial
    std::function<void()> showSetTime;              // frmSetTime
    std::function<void()> showSendCmd;              // frmSendCmd
    std::function<void()> hangUpModem;              // SerialClk::HangUpModem(MSComm1)
    std::function<void()> showBadgeScheduleCount;   // SerialClk::ShowBadgeScheduleCount
    // Download Command File.
    std::function<bool()> openSelectedClockPort;    // SerialClk::OpenSelectedClockPort
    std::function<void(const QString &)> downloadFileSerial;  // SerialClk::DownloadFileSerial
    // The port picture, the comm-error box, Hang Up and the shutdown.
    std::function<void()> openPort;                 // SerialClk::OpenPort with SelClock
    std::function<void()> closePort;                // SerialClk::ClosePort(MSComm1, sbrStatus)
};

// link/, the TCP/IP link: its screens and the menu's commands.
struct TcpIpLink {
    std::function<void()> showTcpIpClockList;       // frmTCPIPClkCommParm
    std::function<void()> showSelectTcpIpClock;     // frmSelTCPIPClk
    std::function<void()> setTimeTcpIpWin95;        // TCPIP::SetTimeTCPIPWin95
    std::function<void()> setTimeTcpIpWinNT;        // TCPIP::SetTimeTCPIPWinNT
    // Download Command File.
    std::function<int()> selectedTcpIpClock;        // SelTCPIPClock's number, below 1 when none
    std::function<void()> selectTcpIpClockModal;    // TCPIP::AskForClock
    // Copies SelTCPIPClock into CurTCPIPClock and calls TCPIP::DownloadFileTCPIP.
    std::function<void(const QString &)> downloadFileTcpIp;
    std::function<void()> closeTcpIpLink;           // TCPIP::CloseTCPIPLink, at shutdown
};

// polling/: Poll Clock.
struct Polling {
    std::function<void()> showPollTcpIp;            // frmPollTCPIP
    std::function<void()> showPollSerial;           // frmPollSerial
};

// posting/: Import Clock Data and the target's close at shutdown.
struct Posting {
    std::function<bool(const QString &)> postPolledData;  // KovraDS::PostPolledData
    std::function<void()> closeTargetDb;            // KovraDS::CloseTargetDb when it is open
};

Setup &setup();
SerialLink &serialLink();
TcpIpLink &tcpIpLink();
Polling &polling();
Posting &posting();
// Empties every entry of every interface.
void reset();

} // namespace MainHooks
