/*
 * A Qt form for polling clocks over a serial link: it builds its controls, enables the member,
 * continuous and set-up buttons only for the access-control target, and runs a poll through
 * runPoll while holding the serial line's busy guard. During a poll, PollSerial calls back into
 * the form through showStatus, appendRecord, showLineState, stopRequested, requestStop and
 * returnToIdle. The StopPoll flag and m_poll are the state those calls share. m_poll points at
 * runPoll's local guard only while that poll runs. The constructor must build the controls before
 * Form_Load sets their enabled state.
 */
#include "polling/frmPollSerial.h"

#include "app/AppMain.h"
#include "app/LongOperation.h"
#include "app/MainHooks.h"
#include "app/Screen.h"
#include "link/SerialClk.h"
#include "platform/ui.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Terminal background between deliveries; showLineState switches to kDeliveredColour while the
// line state is Delivered.
const QColor kIdleColour(255, 255, 255);
const QColor kDeliveredColour(0, 255, 255);
// The form opens this far from the top of the main window.
constexpr int kTopEdgeTwips = 200;
constexpr int kTerminalMinWidth = 420;
constexpr int kTerminalMinHeight = 180;

// Each control gets an object name so it can be found by name. The parent widget owns it.
QRadioButton *Option(const QString &name, const QString &caption, QWidget *parent)
{
    auto *option = new QRadioButton(caption, parent);
    option->setObjectName(name);
    return option;
}

QPushButton *Button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

// Form_Load enables and checks controls, so the controls must already exist when it runs.
frmPollSerial::frmPollSerial()
{
    setObjectName(QStringLiteral("frmPollSerial"));
    setWindowTitle(QStringLiteral("Poll Clock Data"));
    buildControls();
    Form_Load();
}

frmPollSerial::~frmPollSerial() = default;

void frmPollSerial::buildControls()
{
    Frame1 = new QGroupBox(QStringLiteral("Polling Options"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // Index 1 is Automatic and index 0 is Continuous. cmdPoll_Click tests only optpoll[0] to
    // choose the poll.
    optpoll[1] = Option(QStringLiteral("optpoll1"), QStringLiteral("Automatic"), Frame1);
    optpoll[0] = Option(QStringLiteral("optpoll0"), QStringLiteral("Continuous"), Frame1);
    optpoll[1]->setChecked(true);
    auto *modes = new QVBoxLayout(Frame1);
    modes->addWidget(optpoll[1]);
    modes->addWidget(optpoll[0]);

    Frame5 = new QGroupBox(QStringLiteral("Clock"), this);
    Frame5->setObjectName(QStringLiteral("Frame5"));
    optAllClk = Option(QStringLiteral("optAllClk"), QStringLiteral("All clocks"), Frame5);
    optSelClk = Option(QStringLiteral("optSelClk"), QStringLiteral("Selected clock"), Frame5);
    optSelClk->setChecked(true);
    auto *clocks = new QVBoxLayout(Frame5);
    clocks->addWidget(optAllClk);
    clocks->addWidget(optSelClk);

    txtTerm = new QPlainTextEdit(this);
    txtTerm->setObjectName(QStringLiteral("txtTerm"));
    txtTerm->setReadOnly(true);
    txtTerm->setMinimumSize(kTerminalMinWidth, kTerminalMinHeight);
    txtTerm->setAutoFillBackground(true);
    QPalette palette = txtTerm->palette();
    palette.setColor(QPalette::Base, kIdleColour);
    txtTerm->setPalette(palette);

    lblPollStatus = new QLabel(this);
    lblPollStatus->setObjectName(QStringLiteral("lblPollStatus"));

    cmdPoll[0] = Button(QStringLiteral("cmdPoll0"), QStringLiteral("Poll Employee Data"), this);
    cmdPoll[1] = Button(QStringLiteral("cmdPoll1"), QStringLiteral("Poll Member Data"), this);
    cmdStopPoll = Button(QStringLiteral("cmdStopPoll"), QStringLiteral("Stop Poll"), this);
    cmdSetContPoll = Button(QStringLiteral("cmdSetContPoll"), QStringLiteral("Set Continuous Poll"), this);
    cmdResetContPoll = Button(QStringLiteral("cmdResetContPoll"), QStringLiteral("Reset Continuous Poll"), this);
    cmdClose = Button(QStringLiteral("cmdClose"), QStringLiteral("Close"), this);

    auto *options = new QHBoxLayout;
    options->addWidget(Frame1);
    options->addWidget(Frame5);
    auto *buttons = new QGridLayout;
    buttons->addWidget(cmdPoll[0], 0, 0);
    buttons->addWidget(cmdPoll[1], 0, 1);
    buttons->addWidget(cmdStopPoll, 0, 2);
    buttons->addWidget(cmdSetContPoll, 1, 0);
    buttons->addWidget(cmdResetContPoll, 1, 1);
    buttons->addWidget(cmdClose, 1, 2);
    auto *form = new QVBoxLayout(this);
    form->addLayout(options);
    form->addWidget(txtTerm, 1);
    form->addWidget(lblPollStatus);
    form->addLayout(buttons);

    // The order the controls are listed in: modes, clocks, terminal, buttons.
    const QWidget *order[] = {optpoll[1], optpoll[0],  optAllClk,      optSelClk,        txtTerm, cmdPoll[0],
                              cmdPoll[1], cmdStopPoll, cmdSetContPoll, cmdResetContPoll, cmdClose};
    // Chains each widget to the one before it. The 11 widgets take 10 setTabOrder calls.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(const_cast<QWidget *>(order[i - 1]), const_cast<QWidget *>(order[i]));

    // The button's index goes to cmdPoll_Click. PollContinous turns it into a flag: 0 is the
    // employee poll and 1 is the member poll.
    for (int index : {0, 1})
        connect(cmdPoll[index], &QPushButton::clicked, this, AppMain::Guarded([this, index] { cmdPoll_Click(index); }));
    connect(cmdStopPoll, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdStopPoll_Click(); }));
    connect(cmdSetContPoll, &QPushButton::clicked, this, AppMain::Guarded([this] { SetContPoll(); }));
    connect(cmdResetContPoll, &QPushButton::clicked, this, AppMain::Guarded([this] { ResetContPoll(); }));
    connect(cmdClose, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdClose_Click(); }));
    AppMain::ScreenKeys(this, cmdClose);
}

bool frmPollSerial::sorbTarget() const
{
    return AppMain::settings().TargetType == AppMain::kSorbTarget;
}

void frmPollSerial::Form_Load()
{
    StopPoll = false;
    cmdPoll[0]->setEnabled(true);
    // Continuous and member polling, and their set-up, serve the access-control target only.
    if (!sorbTarget()) {
        cmdPoll[1]->setEnabled(false);
        optpoll[0]->setEnabled(false);
        cmdSetContPoll->setEnabled(false);
        cmdResetContPoll->setEnabled(false);
    } else {
        // On the access-control target, continuous polling is the default mode.
        optpoll[0]->setChecked(true);
    }
    cmdStopPoll->setEnabled(false);
    LoadPollPrompts();
}

// Continuous mode passes the employee or member choice. A single poll only needs to know whether
// all clocks or just the selected one are polled.
void frmPollSerial::cmdPoll_Click(int index)
{
    if (optpoll[0]->isChecked())
        runPoll([this, index] { PollContinous(index); });
    else
        runPoll([this] { PollSerial::PollSerialClocksOnce(*this, m_files, optAllClk->isChecked()); });
}

// If the busy guard is not obtained, the function returns before any button changes. The buttons
// are set back by cmdStopPoll_Click (through returnToIdle or Stop), not here.
void frmPollSerial::runPoll(const std::function<void()> &poll)
{
    SerialClk::BusyGuard guard(this, QStringLiteral("serial poll"));
    if (!guard)
        return;
    cmdPoll[0]->setEnabled(false);
    if (sorbTarget()) {
        cmdPoll[1]->setEnabled(false);
        cmdSetContPoll->setEnabled(false);
        cmdResetContPoll->setEnabled(false);
    }
    cmdStopPoll->setEnabled(true);
    // Clearing the flag keeps an earlier Stop from ending this poll at once.
    StopPoll = false;
    // m_poll holds the address of the local guard. Release's destructor nulls it on every exit
    // from this scope, including an exception from poll, so stopRequested never reads a guard that
    // is gone.
    m_poll = &guard;
    struct Release {
        SerialClk::BusyGuard *&poll;
        ~Release() { poll = nullptr; }
    } release{m_poll};
    poll();
}

void frmPollSerial::PollContinous(int index)
{
    PollSerial::PollContinous(*this, m_files, optAllClk->isChecked(), index != 0, PollAnswers);
}

void frmPollSerial::LoadPollPrompts()
{
    try {
        // When loading fails, the error is shown and PollAnswers keeps its earlier value.
        PollAnswers = PollSerial::LoadPollPrompts(AppMain::state().MainDb, AppMain::state().ClockReplyMsgs);
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
    }
}

void frmPollSerial::SetContPoll()
{
    // true sends the set request and ResetContPoll sends false. Both apply to all clocks or only
    // the selected one.
    PollSerial::SendContPollFile(true, optAllClk->isChecked());
}

void frmPollSerial::ResetContPoll()
{
    PollSerial::SendContPollFile(false, optAllClk->isChecked());
}

// Shared by the Stop button, returnToIdle and closeEvent. It raises StopPoll for a running poll
// and restores the idle button state for the current target.
void frmPollSerial::cmdStopPoll_Click()
{
    setTerminalColour(kIdleColour);
    lblPollStatus->setText(QString());
    StopPoll = true;
    cmdPoll[0]->setEnabled(true);
    if (sorbTarget()) {
        cmdPoll[1]->setEnabled(true);
        cmdSetContPoll->setEnabled(true);
        cmdResetContPoll->setEnabled(true);
    }
    cmdStopPoll->setEnabled(false);
}

void frmPollSerial::cmdClose_Click()
{
    AppMain::CloseScreen(this);
}

void frmPollSerial::CloseDataFiles()
{
    m_files.close();
}

void frmPollSerial::closeEvent(QCloseEvent *event)
{
    // A running poll stops first and goes through its end steps; the form closes after it.
    if (LongOperation::deferClose(this, event)) {
        StopPoll = true;
        return;
    }
    // The idle state is restored before the data files are closed.
    cmdStopPoll_Click();
    CloseDataFiles();
    event->accept();
}

void frmPollSerial::setTerminalColour(const QColor &colour)
{
    // Returning early when the colour already matches avoids resetting the palette for every shown
    // record.
    if (txtTerm->palette().color(QPalette::Base) == colour)
        return;
    QPalette palette = txtTerm->palette();
    palette.setColor(QPalette::Base, colour);
    txtTerm->setPalette(palette);
}

void frmPollSerial::showStatus(const QString &caption)
{
    lblPollStatus->setText(caption);
}

void frmPollSerial::clearTerminal()
{
    txtTerm->clear();
}

void frmPollSerial::appendRecord(const QString &text)
{
    SerialClk::AppendTerminalText(txtTerm, text);
}

void frmPollSerial::showLineState(PollSerial::LineState state)
{
    setTerminalColour(state == PollSerial::LineState::Delivered ? kDeliveredColour : kIdleColour);
}

bool frmPollSerial::stopRequested() const
{
    // A stop can come from the form's flag or from the guard itself. m_poll is null outside
    // runPoll, so only the flag counts there.
    return StopPoll || (m_poll && m_poll->stopRequested());
}

void frmPollSerial::requestStop()
{
    StopPoll = true;
}

void frmPollSerial::returnToIdle()
{
    cmdStopPoll_Click();
}

namespace PollSerial {

void InstallHooks()
{
    // The hook opens a single instance of the form, placed kTopEdgeTwips below the top of the main
    // window.
    MainHooks::polling().showPollSerial = [] {
        AppMain::OneScreen<frmPollSerial>::show(AppMain::TopEdge(kTopEdgeTwips));
    };
}

} // namespace PollSerial
