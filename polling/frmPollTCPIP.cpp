/*
 * Builds the TCP/IP "Poll Clock Data" form and runs its poll. The Poll button runs
 * TCPIPPoll::RunLoop under a ClockOperation until StopPoll is set, and the form serves as the
 * loop's PollDisplay for the terminal text, the status line and the connection state. The Stop
 * button and closing the form both go through cmdStopPoll_Click, which sets the flag and swaps the
 * buttons back. The poll file is finished only after the operation's scope has ended, and only
 * when the loop reports that it started. InstallHooks wires the main window's command and the
 * link's poll hooks to this code.
 */
#include "polling/frmPollTCPIP.h"

#include "app/AppMain.h"
#include "app/ClockOperation.h"
#include "app/LongOperation.h"
#include "app/MainHooks.h"
#include "app/Screen.h"
#include "app/frmMDI.h"
#include "link/TCPIP.h"
#include "polling/PollFiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// The terminal turns cyan while it shows records and white again at Stop.
const QColor kTerminalShowing(0, 255, 255);
const QColor kTerminalIdle(255, 255, 255);
constexpr int kTopEdgeTwips = 200;

// Creates a button owned by parent, with the style's standard icon and the object name given.
QPushButton *button(QWidget *parent, const char *name, const QString &caption, QStyle::StandardPixmap icon)
{
    auto *b = new QPushButton(parent->style()->standardIcon(icon), caption, parent);
    b->setObjectName(QLatin1String(name));
    // The captions keep their own face, at the size of every other button.
    QFont font = b->font();
    font.setFamily(QStringLiteral("Times New Roman"));
    b->setFont(font);
    return b;
}

} // namespace

frmPollTCPIP::frmPollTCPIP()
{
    setObjectName(QStringLiteral("frmPollTCPIP"));
    setWindowTitle(QStringLiteral("Poll Clock Data"));

    Frame5 = new QGroupBox(QStringLiteral("Clock"), this);
    Frame5->setObjectName(QStringLiteral("Frame5"));
    optSelClk = new QRadioButton(QStringLiteral("Selected clock"), Frame5);
    optSelClk->setObjectName(QStringLiteral("optSelClk"));
    optAllClk = new QRadioButton(QStringLiteral("All clocks"), Frame5);
    optAllClk->setObjectName(QStringLiteral("optAllClk"));
    optSelClk->setChecked(true);
    auto *options = new QHBoxLayout(Frame5);
    options->addWidget(optSelClk);
    options->addWidget(optAllClk);
    options->addStretch();

    txtTerm = new QPlainTextEdit(this);
    txtTerm->setObjectName(QStringLiteral("txtTerm"));
    txtTerm->setReadOnly(true);
    setTerminalColour(kTerminalIdle);
    lblPollStatus = new QLabel(this);
    lblPollStatus->setObjectName(QStringLiteral("lblPollStatus"));

    cmdPoll = button(this, "cmdPoll", QStringLiteral("Poll"), QStyle::SP_MediaPlay);
    cmdStopPoll = button(this, "cmdStopPoll", QStringLiteral("Stop"), QStyle::SP_MediaStop);
    cmdClose = button(this, "cmdClose", QStringLiteral("Close"), QStyle::SP_DialogCloseButton);
    connect(cmdPoll, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdPoll_Click(); }));
    connect(cmdStopPoll, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdStopPoll_Click(); }));
    connect(cmdClose, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdClose_Click(); }));
    AppMain::ScreenKeys(this, cmdClose);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdPoll);
    buttons->addWidget(cmdStopPoll);
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Frame5);
    layout->addWidget(txtTerm, 1);
    layout->addWidget(lblPollStatus);
    layout->addLayout(buttons);

    setTabOrder(optSelClk, optAllClk);
    setTabOrder(optAllClk, txtTerm);
    setTabOrder(txtTerm, cmdPoll);
    setTabOrder(cmdPoll, cmdStopPoll);
    setTabOrder(cmdStopPoll, cmdClose);

    // Form_Load
    StopPoll = false;
    cmdPoll->setEnabled(true);
    cmdStopPoll->setEnabled(false);
    resize(520, 360);
}

// The operation lives in its own block so it is released before FinishPollFile runs; started stays
// false on every early return, so no poll file is finished when no loop ran.
void frmPollTCPIP::cmdPoll_Click()
{
    bool started = false;
    {
        // Stop enables Poll while the stopped loop still gives clocks their last step; a second loop
        // started inside it would end the poll file under the first.
        const ClockOperation operation(QStringLiteral("TCP/IP poll"), this);
        // When the operation cannot be had, nothing changes: the buttons keep their state and no
        // loop runs.
        if (!operation)
            return;
        // StopPoll is cleared so that a Stop left over from an earlier run does not end this one
        // at once.
        cmdPoll->setEnabled(false);
        cmdStopPoll->setEnabled(true);
        StopPoll = false;

        TCPIP::State &s = TCPIP::state();
        // All clocks is the default shape; only the Selected clock option narrows it.
        TCPIPPoll::Shape shape = TCPIPPoll::Shape::AllClocks;
        if (optSelClk->isChecked()) {
            // No choice: the buttons stay as they are until Stop.
            if (!TCPIP::ChooseClockIfNone())
                return;
            // The selected clock is copied into CurTCPIPClock before the loop starts with the
            // SelectedClock shape.
            s.CurTCPIPClock = s.SelTCPIPClock;
            shape = TCPIPPoll::Shape::SelectedClock;
        }
        // The loop gets the stop flag and the operation by address; both outlive it, since the
        // block ends only after it returns.
        started = TCPIPPoll::RunLoop(shape, TCPIP::TransferBuild(), *this, {&StopPoll, &operation});
    }
    if (started)
        PollFiles::FinishPollFile(PollFiles::PollFilePath());
}

// Only raises the flag: the running loop sees StopPoll and unwinds by itself, while the terminal
// turns white and the status line empties at once.
void frmPollTCPIP::cmdStopPoll_Click()
{
    setTerminalColour(kTerminalIdle);
    lblPollStatus->setText(QString());
    StopPoll = true;
    cmdPoll->setEnabled(true);
    cmdStopPoll->setEnabled(false);
}

void frmPollTCPIP::cmdClose_Click()
{
    AppMain::CloseScreen(this);
}

// deferClose can hold the close back while a long operation runs; otherwise the poll is stopped
// the same way as by Stop, and then the close is accepted.
void frmPollTCPIP::closeEvent(QCloseEvent *event)
{
    if (LongOperation::deferClose(this, event))
        return;
    cmdStopPoll_Click();
    event->accept();
}

// Replaces the whole terminal text on each call rather than appending to it, then turns it cyan.
void frmPollTCPIP::showTerminal(const QString &text)
{
    txtTerm->setPlainText(text);
    txtTerm->moveCursor(QTextCursor::End);  // the latest record in view
    setTerminalColour(kTerminalShowing);
}

void frmPollTCPIP::showStatus(const QString &text)
{
    lblPollStatus->setText(text);
}

// With no main window, the state is dropped.
void frmPollTCPIP::showConnected(bool connected)
{
    if (frmMDI *w = frmMDI::existing())
        w->ShowPortState(connected);
}

// Compares the base colour first, so a repeated call with the same colour sets no palette.
void frmPollTCPIP::setTerminalColour(const QColor &colour)
{
    QPalette p = txtTerm->palette();
    if (p.color(QPalette::Base) == colour)
        return;
    p.setColor(QPalette::Base, colour);
    txtTerm->setPalette(p);
}

namespace TCPIPPoll {

// Each hook wraps its work in AppMain::Guard; the poll form is shown through OneScreen at the top
// edge derived from kTopEdgeTwips.
void InstallHooks()
{
    TCPIP::PollHooks &link = TCPIP::pollHooks();
    link.settleHeldRecords = [] { AppMain::Guard(TCPIPPoll::SettleHeldRecords); };
    link.restartClocks = [] { AppMain::Guard(TCPIPPoll::RestartClocks); };
    MainHooks::polling().showPollTcpIp = [] {
        AppMain::Guard([] { AppMain::OneScreen<frmPollTCPIP>::show(AppMain::TopEdge(kTopEdgeTwips)); });
    };
}

} // namespace TCPIPPoll
