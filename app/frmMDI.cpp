/*
 * Builds the program's main window: an MDI work area that scrolls to the focused control, menus
 * and a toolbar made from the tables below, a status bar of panels sized to their longest texts
 * with a clickable port picture, and a serial comm control whose events are reported in the status
 * bar and a box. Menu items and toolbar buttons share one map from action to command, and every
 * command runs under AppMain::Guard. Most commands call hooks from MainHooks through run(), which
 * skips a hook that is not set. The window is kept in a file-level pointer, set by the constructor
 * and cleared by the destructor. Closing the window first closes every sub-window and stops if any
 * stays visible; it then closes the ports, links, databases and help, closes the other top-level
 * windows, and quits.
 */
#include "app/frmMDI.h"

#include "app/AppMain.h"
#include "app/ClockOperation.h"
#include "app/LongOperation.h"
#include "app/MainHooks.h"
#include "app/Screen.h"
#include "app/frmAbout.h"
#include "platform/comm/serialcomm.h"
#include "platform/error.h"
#include "platform/help.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <type_traits>

namespace {

// The one main window: set by the constructor, so instance() and existing() see it even when it
// was built directly, and cleared by the destructor.
frmMDI *mainWindow = nullptr;

// How long a comm event's text stays in the Status panel before Timer2 puts back the bare prefix.
constexpr int kStatusResetMs = 2000;
// Side of the square port pictures in pixels; their holder is 4 pixels wider.
constexpr int kPortPictureSize = 20;
// The longest texts the link code writes into each status panel, in the
// order of StatusPanel (a clock name of average length in the serial
// clock's): no panel is narrower than these.
constexpr const char *kPanelSamples[StatusPanels::kPanels] = {"Status: Receive Buffer Overflow",
                                                              "Settings: COM16,19200,o,8,2",
                                                              "Clock: Receiving Door Addr: 32", "",
                                                              "TCP/IP Clock: 128"};
// Pixels added to each panel's sample width, beyond its frame and margins.
constexpr int kPanelPadding = 8;
const QString kStatusPrefix = QStringLiteral("Status: ");
const QString kCommErrorTitle = QStringLiteral("Click Cancel to close port, OK to ignore.");
const QString kPortTooltip = QStringLiteral("Toggles Port");
// Joined to AppPath as it stands, with no separator added between them.
const QString kHelpIndexCache = QStringLiteral("Kovra TEV.gid");
const QString kOldDatabaseFilter = QStringLiteral("Data Files (Clock102.mdb)|Clock102.mdb");

// Moves the area's scroll bars the least that shows `control` whole; its top
// and left edge win when it is larger than the area.
void scrollIntoView(QMdiArea *area, const QWidget *control)
{
    // Example of the shift worked out below: with a viewport spanning 0..99 across and a control
    // spanning 80..129, past is 30 and the bar moves 30, so the control ends at 50..99; for a
    // control spanning 80..229, 80 - 130 falls below 0, so the bar moves 80 and the left edge
    // lands at 0.
    QWidget *room = area->viewport();
    // The focus also moves to menus, other windows or to nothing at all; those changes leave the
    // scroll bars alone.
    if (!control || !room->isAncestorOf(control))
        return;
    const QRect seen = room->rect();
    // The control's rectangle, mapped into viewport coordinates so it compares with `seen`.
    const QRect wanted(control->mapTo(room, QPoint(0, 0)), control->size());
    // Returns how far to scroll along one axis: forward by the overhang past the far edge, unless
    // that would push the near edge out, in which case the near edge is aligned with the room's
    // near edge (a negative shift scrolls back).
    const auto shift = [](int from, int to, int roomFrom, int roomTo) {
        const int past = to > roomTo ? to - roomTo : 0;
        return from - past < roomFrom ? from - roomFrom : past;
    };
    QScrollBar *across = area->horizontalScrollBar();
    QScrollBar *down = area->verticalScrollBar();
    // QScrollBar clamps the value to its range, so a shift past the end stops at the end.
    across->setValue(across->value() + shift(wanted.left(), wanted.right(), seen.left(), seen.right()));
    down->setValue(down->value() + shift(wanted.top(), wanted.bottom(), seen.top(), seen.bottom()));
}

struct CommEventText {
    int code;
    const char *text;
};

// Sends (1) and receives (2) are not reported; codes missing here are "unknown".
constexpr CommEventText kCommEventTexts[] = {
    {3, "Change in CTS Detected"},
    {4, "Change in DSR Detected"},
    {5, "Change in CD Detected"},
    {6, "The Phone is Ringing"},
    {7, "End of File Detected"},
    {1001, "Break Received"},
    {1002, "CTS Timeout"},
    {1003, "DSR Timeout"},
    {1004, "Framing Error"},
    {1006, "Overrun Error"},
    {1007, "Carrier Detect Timeout"},
    {1008, "Receive Buffer Overflow"},
    {1009, "Parity Error"},
    {1010, "Transmit Buffer Full"},
    {1011, "Error retrieving DCB"},
};

// Empty text for sends and receives tells MSComm1_OnComm to say nothing; a code not in the table,
// such as 1005, gives "Unknown error or event".
QString commEventText(int code)
{
    if (code == Platform::CommEvSend || code == Platform::CommEvReceive)
        return QString();
    for (const CommEventText &entry : kCommEventTexts) {
        if (entry.code == code)
            return QString::fromLatin1(entry.text);
    }
    return QStringLiteral("Unknown error or event");
}

// Help and the web page open in the desktop's own viewer; without one the menu
// item would seem to do nothing.
void cannotOpen(const QString &fileOrAddress)
{
    Platform::Ui::msgBox(QStringLiteral("Could not open ") + fileOrAddress,
                         Platform::Ui::Style::OkOnly | Platform::Ui::Style::Exclamation);
}

// A hook that is not set is skipped, so its menu item does nothing. Each call has a Guard of its
// own, so an error is shown and the caller goes on.
void run(const std::function<void()> &hook)
{
    if (hook)
        AppMain::Guard(hook);
}

// Any link but the serial one takes the TCP/IP screens and commands.
bool serialInterface()
{
    // Read on every call, so a changed interface setting takes effect at the next command.
    return AppMain::settings().ClockInterface == AppMain::ClockInterfaceKind::Serial;
}

// A transparent square holding an antialiased disc of `colour` with a 1-pixel dark grey outline,
// inset 2.5 pixels on each side.
QPixmap portPicture(const QColor &colour)
{
    QPixmap picture(kPortPictureSize, kPortPictureSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2.5, 2.5, kPortPictureSize - 5, kPortPictureSize - 5));
    return picture;
}

// One menu entry. A row with menuCaption opens a new top menu; `item` is the frmMDI member that
// receives the created action.
struct MenuRow {
    const char *menu;          // top menu object name, set on its first row
    const char *menuCaption;
    QAction *frmMDI::*item;    // nullptr: a separator
    const char *name;
    const char *caption;
};

// Rows in menu order. Each menu's first row must carry its caption, because buildMenus adds every
// row to the menu opened last.
constexpr MenuRow kMenus[] = {
    {"mnuSetup", "&Setup", &frmMDI::mnuSetupAppSettings, "mnuSetupAppSettings", "&Application Settings"},
    {"mnuSetup", nullptr, nullptr, nullptr, nullptr},
    {"mnuSetup", nullptr, &frmMDI::mnuSetupClkParm, "mnuSetupClkParm", "Clock &Parameters"},
    {"mnuSetup", nullptr, &frmMDI::mnuSetupFuncKeys, "mnuSetupFuncKeys", "&Function Keys"},
    {"mnuSetup", nullptr, &frmMDI::mnuSetupStdMsgs, "mnuSetupStdMsgs", "Clock &Messages"},
    {"mnuSetup", nullptr, &frmMDI::mnuSetupPollContMsg, "mnuSetupPollContMsg", "Continuous Poll Messages"},
    {"mnuSetup", nullptr, nullptr, nullptr, nullptr},
    {"mnuSetup", nullptr, &frmMDI::mnuSetupExit, "mnuSetupExit", "E&xit"},
    {"mnuComm", "&Communication", &frmMDI::mnuCommPollParm, "mnuCommPollParm", "&Poll/Delay Parameters"},
    {"mnuComm", nullptr, nullptr, nullptr, nullptr},
    {"mnuComm", nullptr, &frmMDI::mnuCommClkCommParm, "mnuCommClkCommParm", "&Clock Communication Parameters"},
    {"mnuComm", nullptr, &frmMDI::mnuCommSelectClk, "mnuCommSelectClk", "&Select Clock"},
    {"mnuComm", nullptr, nullptr, nullptr, nullptr},
    {"mnuComm", nullptr, &frmMDI::mnuCommDialModem, "mnuCommDialModem", "&Dial Modem"},
    {"mnuComm", nullptr, &frmMDI::mnuCommHangUpModem, "mnuCommHangUpModem", "&Hang Up Modem"},
    {"mnuCmd", "Co&mmands", &frmMDI::mnuCmdCreateCmdFile, "mnuCmdCreateCmdFile", "Create C&ommand File"},
    {"mnuCmd", nullptr, &frmMDI::mnuCmdDownloadCmdFile, "mnuCmdDownloadCmdFile", "Do&wnload Command File"},
    {"mnuCmd", nullptr, nullptr, nullptr, nullptr},
    {"mnuCmd", nullptr, &frmMDI::mnuCmdGetBadgeSch, "mnuCmdGetBadgeSch", "&Get Badge/Schedule Size"},
    {"mnuCmd", nullptr, &frmMDI::mnuCmdSetTime, "mnuCmdSetTime", "S&et Time"},
    {"mnuCmd", nullptr, &frmMDI::mnuCmdSendCmd, "mnuCmdSendCmd", "Send Comm&and"},
    {"mnuData", "&Data", &frmMDI::mnuDataPollClock, "mnuDataPollClock", "Po&ll Clock"},
    {"mnuData", nullptr, &frmMDI::mnuDataImportData, "mnuDataImportData", "&Import Clock Data"},
    {"mnuData", nullptr, nullptr, nullptr, nullptr},
    {"mnuData", nullptr, &frmMDI::mnuDataImportDB, "mnuDataImportDB", "Import Database"},
    {"mnuHelp", "&Help", &frmMDI::mnuHelpContents, "mnuHelpContents", "&Contents..."},
    {"mnuHelp", nullptr, &frmMDI::mnuHelpSearch, "mnuHelpSearch", "&Search..."},
    {"mnuHelp", nullptr, nullptr, nullptr, nullptr},
    {"mnuHelp", nullptr, &frmMDI::mnuHelpKovraWeb, "mnuHelpKovraWeb", "Visit Kovra &Website"},
    {"mnuHelp", nullptr, nullptr, nullptr, nullptr},
    {"mnuHelp", nullptr, &frmMDI::mnuHelpAbout, "mnuHelpAbout", "&About Kovra-TEV..."},
};

// `key` is stored in the action's data, and Toolbar1_ButtonClick uses it to find the row again.
struct ToolbarButton {
    const char *caption;
    const char *key;
    const char *tooltip;
    QStyle::StandardPixmap picture;
    QAction *frmMDI::*runs;   // the menu item whose command the button runs
};

// Each `runs` names a menu action whose command is in m_commands, so buildMenus must have run
// before a button is clicked.
constexpr ToolbarButton kToolbar[] = {
    {"Download", "Download", "Download TEV clock commands file", QStyle::SP_ArrowDown, &frmMDI::mnuCmdDownloadCmdFile},
    {"Upload", "PollClk", "Poll clock", QStyle::SP_ArrowUp, &frmMDI::mnuDataPollClock},
    {"Select", "SelectClk", "Select TEV Clock", QStyle::SP_ComputerIcon, &frmMDI::mnuCommSelectClk},
    {"Import", "Import", "Import clock data file", QStyle::SP_DialogOpenButton, &frmMDI::mnuDataImportData},
    {"Exit", "Exit", "Exit Kovra-TEV", QStyle::SP_DialogCloseButton, &frmMDI::mnuSetupExit},
};

} // namespace

// ---- port pictures and status bar ----

void PortPicture::mousePressEvent(QMouseEvent *event)
{
    // Runs the base handler, then emits clicked() for a press of any mouse button.
    QLabel::mousePressEvent(event);
    emit clicked();
}

StatusPanels::StatusPanels(QWidget *parent) : QStatusBar(parent)
{
    // One label per StatusPanel value, in that order, kept in m_panels for panel() and setPanel().
    setSizeGripEnabled(false);
    for (int i = 0; i < kPanels; ++i) {
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("sbrStatusPanel%1").arg(i + 1));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Each panel shows its text whole; the spare one takes the room left over.
        const int frame = 2 * label->frameWidth() + 2 * label->margin() + kPanelPadding;
        // Example: the Settings panel is at least as wide as "Settings: COM16,19200,o,8,2" in the
        // label's font, plus both frame widths, both margins and the padding. The empty Spare
        // sample gives it only the frame.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString::fromLatin1(kPanelSamples[i])) + frame);
        // Stretch 1 only for Spare, so it alone grows with the window.
        addWidget(label, i == int(StatusPanel::Spare) ? 1 : 0);
        m_panels[i] = label;
    }
}

QString StatusPanels::panel(StatusPanel which) const
{
    // StatusPanel values are used directly as indices 0..kPanels-1.
    return m_panels[std::size_t(which)]->text();
}

void StatusPanels::setPanel(StatusPanel which, const QString &text)
{
    m_panels[std::size_t(which)]->setText(text);
}

// ---- the window ----

frmMDI *frmMDI::instance()
{
    // Created on first call; later calls return the same window until it is destroyed.
    if (!mainWindow)
        mainWindow = new frmMDI;
    return mainWindow;
}

frmMDI *frmMDI::existing()
{
    return mainWindow;
}

frmMDI::frmMDI()
{
    mainWindow = this;
    setObjectName(QStringLiteral("frmMDI"));
    // A close that is accepted deletes the window, and the destructor then clears mainWindow.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Platform::Ui::AppTitle);

    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    // A screen larger than the work area is scrolled to, never cut off, and
    // the control the keys reach on it is scrolled into view.
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Runs on every focus change in the application, not only inside this window.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { scrollIntoView(mdiArea, now); });
    setCentralWidget(mdiArea);

    // The comm control exists before the menus and status bar are built, and before MDIForm_Load.
    setCommControl(std::make_unique<Platform::SerialCommControl>());
    buildMenus();
    buildToolbar();
    buildStatusBar();

    // Used as a one-shot timer: MSComm1_OnComm starts it and Timer2_Timer stops it.
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kStatusResetMs);
    connect(Timer2, &QTimer::timeout, this, AppMain::Guarded([this] { Timer2_Timer(); }));

    // Runs after the menus, toolbar and status bar exist, because it sets all three.
    MDIForm_Load();
    // Without a screen, the window keeps Qt's default size and position.
    if (const QScreen *desktop = screen())
        PlaceOnDesktop(desktop->availableGeometry());
}

void frmMDI::PlaceOnDesktop(const QRect &desktop)
{
    // Example: with an opening size of 1000x700 and frame room of 40x60, a desktop of 1024x700 at
    // (0,0) is too small, so the window is maximised. On 1920x1040, x is (1920-1000)/2 = 460 and y
    // is (1040-700-60)/2 = 140. The frame height is taken off once, and no frame width is taken
    // off across.
    if (desktop.width() < kOpeningSize.width() + kFrameRoom.width() ||
        desktop.height() < kOpeningSize.height() + kFrameRoom.height()) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    // Clears a maximised state left by an earlier call, so a larger desktop gets the normal size
    // back.
    setWindowState(windowState() & ~Qt::WindowMaximized);
    resize(kOpeningSize);
    move(desktop.x() + (desktop.width() - kOpeningSize.width()) / 2,
         desktop.y() + (desktop.height() - kOpeningSize.height() - kFrameRoom.height()) / 2);
}

frmMDI::~frmMDI()
{
    // The focus still moves while the base class takes the widgets down, after the work area is gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Cleared only when it still names this window.
    if (mainWindow == this)
        mainWindow = nullptr;
}

void frmMDI::buildMenus()
{
    // Stays null until the first row with a caption, which kMenus puts first.
    QMenu *menu = nullptr;
    for (const MenuRow &row : kMenus) {
        if (row.menuCaption) {
            menu = menuBar()->addMenu(QString::fromLatin1(row.menuCaption));
            menu->setObjectName(QString::fromLatin1(row.menu));
            menu->menuAction()->setObjectName(QString::fromLatin1(row.menu));
        }
        if (!row.item) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(QString::fromLatin1(row.caption));
        action->setObjectName(QString::fromLatin1(row.name));
        // Stores the new action in the frmMDI member that the row names.
        this->*row.item = action;
    }

    const MainHooks::Setup &setup = MainHooks::setup();
    const MainHooks::SerialLink &serial = MainHooks::serialLink();
    const MainHooks::TcpIpLink &tcpIp = MainHooks::tcpIpLink();
    const MainHooks::Polling &polling = MainHooks::polling();
    // The toolbar runs the same commands, whatever the items' enabled state.
    const auto connectTo = [this](QAction *action, auto handler) {
        if constexpr (std::is_member_function_pointer_v<decltype(handler)>)
            m_commands.insert(action, [this, handler] { (this->*handler)(); });
        else
            m_commands.insert(action, handler);
        connect(action, &QAction::triggered, this, [this, action] { AppMain::Guard(m_commands.value(action)); });
    };
    connectTo(mnuSetupAppSettings, [&setup] { run(setup.showAppSettings); });
    connectTo(mnuSetupClkParm, [&setup] { run(setup.showClockParameters); });
    connectTo(mnuSetupFuncKeys, [&setup] { run(setup.showFunctionKeys); });
    connectTo(mnuSetupStdMsgs, [&setup] { run(setup.showClockMessages); });
    connectTo(mnuSetupPollContMsg, [&setup] { run(setup.showContPollMessages); });
    connectTo(mnuSetupExit, [this] { close(); });
    connectTo(mnuCommPollParm, [&serial] { run(serial.showPollProperties); });
    // The serial or TCP/IP screen is chosen at each click, from the current setting.
    connectTo(mnuCommClkCommParm,
              [&] { run(serialInterface() ? serial.showSerialClockList : tcpIp.showTcpIpClockList); });
    connectTo(mnuCommSelectClk,
              [&] { run(serialInterface() ? serial.showSelectSerialClock : tcpIp.showSelectTcpIpClock); });
    connectTo(mnuCommDialModem, [&serial] { run(serial.showModemDial); });
    // Hang-up and close are two guarded calls, so the port is closed even when the hang-up fails.
    connectTo(mnuCommHangUpModem, [&serial] {
        run(serial.hangUpModem);
        run(serial.closePort);
    });
    connectTo(mnuCmdCreateCmdFile, [&setup] { run(setup.showCreateCmdFile); });
    connectTo(mnuCmdDownloadCmdFile, &frmMDI::mnuCmdDownloadCmdFile_Click);
    connectTo(mnuCmdGetBadgeSch, [&serial] { run(serial.showBadgeScheduleCount); });
    connectTo(mnuCmdSetTime, &frmMDI::mnuCmdSetTime_Click);
    connectTo(mnuCmdSendCmd, [&serial] { run(serial.showSendCmd); });
    connectTo(mnuDataPollClock,
              [&polling] { run(serialInterface() ? polling.showPollSerial : polling.showPollTcpIp); });
    connectTo(mnuDataImportData, &frmMDI::mnuDataImportData_Click);
    connectTo(mnuDataImportDB, &frmMDI::mnuDataImportDB_Click);
    connectTo(mnuHelpContents, &frmMDI::mnuHelpContents_Click);
    connectTo(mnuHelpSearch, &frmMDI::mnuHelpSearch_Click);
    connectTo(mnuHelpKovraWeb, &frmMDI::mnuHelpKovraWeb_Click);
    // frmAbout::instance() creates the box on first use and returns the same box afterwards.
    connectTo(mnuHelpAbout, [] { frmAbout::instance()->show(); });
}

void frmMDI::buildToolbar()
{
    Toolbar1 = addToolBar(QStringLiteral("Toolbar1"));
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (const ToolbarButton &button : kToolbar) {
        QAction *action = Toolbar1->addAction(style()->standardIcon(button.picture),
                                              QString::fromLatin1(button.caption));
        action->setObjectName(QStringLiteral("Toolbar1_") + QString::fromLatin1(button.key));
        action->setData(QString::fromLatin1(button.key));
        action->setToolTip(QString::fromLatin1(button.tooltip));
        // The lambda takes no arguments, so Guarded calls it without triggered()'s checked flag.
        connect(action, &QAction::triggered, this, AppMain::Guarded([this, action] { Toolbar1_ButtonClick(action); }));
    }
}

void frmMDI::buildStatusBar()
{
    sbrStatus = new StatusPanels(this);
    sbrStatus->setObjectName(QStringLiteral("sbrStatus"));
    setStatusBar(sbrStatus);
    // The same bare prefix that Timer2_Timer puts back.
    sbrStatus->setPanel(StatusPanel::Status, kStatusPrefix);

    picPort = new QStackedWidget(this);
    picPort->setObjectName(QStringLiteral("picPort"));
    imgConnected = new PortPicture(picPort);
    imgConnected->setObjectName(QStringLiteral("imgConnected"));
    // Green for an open port; red for a closed one.
    imgConnected->setPixmap(portPicture(QColor(0x2E, 0xA0, 0x43)));
    imgNotConnected = new PortPicture(picPort);
    imgNotConnected->setObjectName(QStringLiteral("imgNotConnected"));
    imgNotConnected->setPixmap(portPicture(QColor(0xC0, 0x39, 0x2B)));
    for (PortPicture *picture : {imgConnected, imgNotConnected}) {
        picture->setToolTip(kPortTooltip);
        picPort->addWidget(picture);
        // Both pictures run TogglePort, which asks the control whether the port is open, so the
        // picture on show does not decide what happens.
        connect(picture, &PortPicture::clicked, this, AppMain::Guarded([this] { TogglePort(); }));
    }
    picPort->setFixedSize(kPortPictureSize + 4, kPortPictureSize);
    sbrStatus->addPermanentWidget(picPort);
}

void frmMDI::MDIForm_Load()
{
    // At load the port shows closed, all top menus and the toolbar are on, Function Keys needs the
    // Brix target and Poll/Delay Parameters needs the serial link.
    ShowPortState(false);
    for (QAction *menu : menuBar()->actions())
        menu->setEnabled(true);
    Toolbar1->setEnabled(true);
    mnuSetupFuncKeys->setEnabled(AppMain::settings().TargetType == AppMain::kBrixTarget);
    mnuCommPollParm->setEnabled(serialInterface());
    // Only a modem call that is up can be hung up.
    mnuCommHangUpModem->setEnabled(false);
}

void frmMDI::setCommControl(std::unique_ptr<Platform::CommControl> control)
{
    // Replaces any control set earlier. Deleting the old one also drops its OnComm connection, and
    // the new one is owned through its Qt parent.
    delete MSComm1;
    MSComm1 = control.release();
    MSComm1->setParent(this);
    MSComm1->setObjectName(QStringLiteral("MSComm1"));
    connect(MSComm1, &Platform::CommControl::OnComm, this, AppMain::Guarded([this] { MSComm1_OnComm(); }));
}

void frmMDI::DisableSerialOnlyMenus()
{
    mnuCommPollParm->setEnabled(false);
    mnuCommDialModem->setEnabled(false);
    mnuCmdGetBadgeSch->setEnabled(false);
}

void frmMDI::ShowPortState(bool open)
{
    // Only switches the picture; the port itself is not touched.
    picPort->setCurrentWidget(open ? imgConnected : imgNotConnected);
}

void frmMDI::TogglePort()
{
    const MainHooks::SerialLink &serial = MainHooks::serialLink();
    run(MSComm1->PortOpen() ? serial.closePort : serial.openPort);
}

// ---- comm events ----

void frmMDI::MSComm1_OnComm()
{
    // Example: event 1009 puts "Status: Parity Error" in the Status panel, beeps and asks
    // OK/Cancel. Send and receive events return here with nothing shown.
    const QString text = commEventText(MSComm1->CommEvent());
    if (text.isEmpty())
        return;
    sbrStatus->setPanel(StatusPanel::Status, kStatusPrefix + text);
    Platform::Ui::beep();
    // The port keeps reporting while the box waits; a flapping line would
    // otherwise stack a box per event. The open box's answer covers them all.
    if (m_commBoxOpen)
        return;
    m_commBoxOpen = true;
    const auto answer = Platform::Ui::msgBox(text, Platform::Ui::Style::OkCancel, kCommErrorTitle);
    m_commBoxOpen = false;
    // Cancel closes the port through the serial hook; OK leaves it as it is.
    if (answer == Platform::Ui::Answer::Cancel)
        run(MainHooks::serialLink().closePort);
    // Started only after the box has been answered, so the text stays kStatusResetMs after the
    // answer; starting it again restarts the count.
    Timer2->start();
}

// Puts back the bare prefix and stops, so the timer fires once per start.
void frmMDI::Timer2_Timer()
{
    sbrStatus->setPanel(StatusPanel::Status, kStatusPrefix);
    Timer2->stop();
}

// ---- commands ----

void frmMDI::mnuCmdDownloadCmdFile_Click()
{
    // Asked before the file dialog, so nobody picks a file for a download that cannot start.
    if (ClockOperation::refuseWhileRunning(QStringLiteral("The file cannot be downloaded")))
        return;
    const QString file = AppMain::BrowseOpenFile(OpenFileDlg, AppMain::AppFile(QStringLiteral("Data\\")),
                                                 QStringLiteral("TEV Clock Commands File"), 1);
    // An empty name ends the command with nothing done.
    if (file.isEmpty())
        return;
    if (!serialInterface()) {
        const MainHooks::TcpIpLink &h = MainHooks::tcpIpLink();
        // Reports 0 when no selection hook is set. When ChooseClockIfNone returns false, no clock
        // is chosen and nothing is downloaded.
        const auto selected = [&h] { return h.selectedTcpIpClock ? h.selectedTcpIpClock() : 0; };
        if (!AppMain::ChooseClockIfNone(selected, [&h] { run(h.selectTcpIpClockModal); }))
            return;
        if (h.downloadFileTcpIp)
            h.downloadFileTcpIp(file);
        return;
    }
    const MainHooks::SerialLink &h = MainHooks::serialLink();
    // The download runs only when the port for the selected clock opened. These hooks are called
    // directly, so an error reaches this command's own Guard.
    if (h.openSelectedClockPort && h.openSelectedClockPort() && h.downloadFileSerial)
        h.downloadFileSerial(file);
}

void frmMDI::mnuCmdSetTime_Click()
{
    // A stored number that names no link has no link prepared, and sets no time.
    switch (AppMain::settings().ClockInterface) {
    case AppMain::ClockInterfaceKind::Serial: run(MainHooks::serialLink().showSetTime); break;
    case AppMain::ClockInterfaceKind::TcpIp95: run(MainHooks::tcpIpLink().setTimeTcpIpWin95); break;
    case AppMain::ClockInterfaceKind::TcpIp32: run(MainHooks::tcpIpLink().setTimeTcpIpWinNT); break;
    }
}

void frmMDI::mnuDataImportData_Click()
{
    // A running poll holds the target database's statements; the import would close it under them.
    if (ClockOperation::refuseWhileRunning(QStringLiteral("Clock data cannot be imported")))
        return;
    const QString file = AppMain::BrowseOpenFile(OpenFileDlg, AppMain::state().AppPath,
                                                 QStringLiteral("Clock Data File"), 2);
    // Posting needs both a chosen file and a posting hook; without either, nothing happens.
    const auto &post = MainHooks::posting().postPolledData;
    if (!file.isEmpty() && post)
        post(file);
}

void frmMDI::mnuDataImportDB_Click()
{
    // The dialog is shown again until it gives an existing file or is cancelled.
    for (;;) {
        OpenFileDlg.DialogTitle = QStringLiteral("Find Kovra-TEV Database");
        OpenFileDlg.Filter = kOldDatabaseFilter;
        OpenFileDlg.FileName.clear();
        // With CancelError set, Cancel throws Platform::Error with DialogCancelled. That error
        // ends the command quietly; any other error is shown first.
        OpenFileDlg.CancelError = true;
        try {
            OpenFileDlg.ShowOpen(this);
        } catch (const Platform::Error &e) {
            if (e.number() != Platform::ErrorNo::DialogCancelled)
                Platform::Ui::msgBox(e.description(), Platform::Ui::Style::OkOnly);
            return;
        }
        // A name that is not an existing file gives "File not found!" and a fresh dialog.
        if (QFileInfo(OpenFileDlg.FileName).isFile()) {
            AppMain::ImportDatabase(OpenFileDlg.FileName);
            return;
        }
        Platform::Ui::msgBox(QStringLiteral("File not found!"),
                             Platform::Ui::Style::OkOnly | Platform::Ui::Style::Information);
    }
}

void frmMDI::mnuHelpContents_Click()
{
    // A stale index cache would hide newer topics from the viewer.
    const QString cache = AppMain::state().AppPath + kHelpIndexCache;
    if (QFileInfo::exists(cache)) {
        // The permissions are set first, so a read-only copy can still be removed.
        QFile::setPermissions(cache, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(cache);
    }
    if (!Platform::Help::showContents(AppMain::state().HelpFile))
        cannotOpen(QDir::toNativeSeparators(AppMain::state().HelpFile));
}

void frmMDI::mnuHelpSearch_Click()
{
    if (!Platform::Help::showSearch(AppMain::state().HelpFile))
        cannotOpen(QDir::toNativeSeparators(AppMain::state().HelpFile));
}

void frmMDI::mnuHelpKovraWeb_Click()
{
    if (!Platform::Help::openWebAddress(Platform::Help::MakerWebAddress))
        cannotOpen(Platform::Help::MakerWebAddress);
}

void frmMDI::Toolbar1_ButtonClick(QAction *button)
{
    // Runs the command of the menu action that the button's row names, through the same map as the
    // menu.
    const QString key = button->data().toString();
    for (const ToolbarButton &entry : kToolbar) {
        if (key == QLatin1String(entry.key)) {
            m_commands.value(this->*entry.runs)();
            return;
        }
    }
}

// ---- shutdown ----

void frmMDI::closeEvent(QCloseEvent *event)
{
    // When LongOperation::deferClose takes the event, nothing else is done here.
    if (LongOperation::deferClose(this, event, LongOperation::Scope::Everything))
        return;
    // The screens' own unload still uses the databases (the builder drops its
    // text tables, a poll form stops its loop): they close first. A screen
    // that refuses its close keeps the program running.
    mdiArea->closeAllSubWindows();
    // A sub-window that refused its close is still visible, so that is what stops the shutdown.
    for (QMdiSubWindow *sub : mdiArea->subWindowList()) {
        if (sub->isVisible()) {
            event->ignore();
            return;
        }
    }
    // Unload has its own Guard: a failure in it is shown and the close is still accepted.
    AppMain::Guard([this] { MDIForm_Unload(); });
    event->accept();
}

void frmMDI::MDIForm_Unload()
{
    // Order: the serial port, then the TCP/IP link for any non-serial interface, then the main and
    // target databases, then the help viewer.
    if (MSComm1->PortOpen())
        run(MainHooks::serialLink().closePort);
    // The link's close reads every clock of the clock list first.
    if (!serialInterface())
        run(MainHooks::tcpIpLink().closeTcpIpLink);
    AppMain::state().MainDb.close();
    run(MainHooks::posting().closeTargetDb);
    Platform::Help::quit(AppMain::state().HelpFile);
    // Every form is unloaded; the screens in the frame closed before all this.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible())
            window->close();
    }
    // Ends the event loop whatever windows remain.
    QApplication::quit();
}
