#pragma once

#include "platform/ui.h"

#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QMdiArea;
class QStackedWidget;
class QTimer;
class QToolBar;

namespace Platform {
class CommControl;
}

// A port picture: a click on it toggles the serial port.
class PortPicture : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// The status bar's panels, left to right.
enum class StatusPanel {
    Status,        // "Status: " and what the port or the modem did last
    PortSettings,  // the port, open or closed, and its settings
    SerialClock,   // the selected serial clock
    Spare,         // written by nothing: it takes the room left over
    TcpIpClock,    // the selected TCP/IP clock
};

class StatusPanels : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kPanels = int(StatusPanel::TcpIpClock) + 1;
    explicit StatusPanels(QWidget *parent);
    QString panel(StatusPanel which) const;
    void setPanel(StatusPanel which, const QString &text);

private:
    std::array<QLabel *, kPanels> m_panels{};
};

// The program's main window. Its unload is the program's shutdown.
class frmMDI : public QMainWindow {
    Q_OBJECT
public:
    static frmMDI *instance();   // loads the window on first use
    static frmMDI *existing();   // nullptr until loaded

    // The size the window opens at: its work area holds the largest screen
    // (the command-file builder) whole.
    static constexpr QSize kOpeningSize{1024, 768};
    // What a window manager adds around the window (title bar, borders).
    static constexpr QSize kFrameRoom{16, 48};
    // At the opening size, centred on the desktop; maximised on a desktop too
    // small for it, where the work area scrolls to what does not fit.
    void PlaceOnDesktop(const QRect &desktop);

    // Controls the other modules use by name.
    Platform::CommControl *MSComm1 = nullptr;
    StatusPanels *sbrStatus = nullptr;
    Platform::Ui::FileDialog OpenFileDlg;
    QMdiArea *mdiArea = nullptr;
    QToolBar *Toolbar1 = nullptr;
    QStackedWidget *picPort = nullptr;
    PortPicture *imgConnected = nullptr;
    PortPicture *imgNotConnected = nullptr;
    QTimer *Timer2 = nullptr;

    QAction *mnuSetupAppSettings, *mnuSetupClkParm, *mnuSetupFuncKeys, *mnuSetupStdMsgs, *mnuSetupPollContMsg,
        *mnuSetupExit;
    QAction *mnuCommPollParm, *mnuCommClkCommParm, *mnuCommSelectClk, *mnuCommDialModem, *mnuCommHangUpModem;
    QAction *mnuCmdCreateCmdFile, *mnuCmdDownloadCmdFile, *mnuCmdGetBadgeSch, *mnuCmdSetTime, *mnuCmdSendCmd;
    QAction *mnuDataPollClock, *mnuDataImportData, *mnuDataImportDB;
    QAction *mnuHelpContents, *mnuHelpSearch, *mnuHelpKovraWeb, *mnuHelpAbout;

    // Takes the control over (tests give a fake); its events come to MSComm1_OnComm.
    void setCommControl(std::unique_ptr<Platform::CommControl> control);

    // Start-up with a TCP/IP link: the items only a serial link can serve.
    void DisableSerialOnlyMenus();
    // Which port picture is in front.
    void ShowPortState(bool open);
    void TogglePort();

    void MSComm1_OnComm();
    void Timer2_Timer();

    void mnuCmdDownloadCmdFile_Click();
    void mnuCmdSetTime_Click();
    void mnuDataImportData_Click();
    void mnuDataImportDB_Click();
    void mnuHelpContents_Click();
    void mnuHelpSearch_Click();
    void mnuHelpKovraWeb_Click();
    void Toolbar1_ButtonClick(QAction *button);

    void MDIForm_Unload();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    frmMDI();
    ~frmMDI() override;
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void MDIForm_Load();

    QHash<QAction *, std::function<void()>> m_commands;
    bool m_commBoxOpen = false;
};
