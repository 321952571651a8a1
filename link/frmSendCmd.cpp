/*
 * A terminal window that sends one typed command to the selected clock and shows the response. The
 * GS, RS and US buttons put those separator characters in at the caret, replacing any selection.
 * Send first encodes the text to the clock's code page, then uses the serial exchange or TCP/IP
 * according to the configured clock interface. The serial path shows the clock's answer or a
 * reason it failed; the TCP/IP path writes to the response box only when the command could not be
 * sent.
 */
#include "link/frmSendCmd.h"

#include "app/AppMain.h"
#include "app/LongOperation.h"
#include "app/MainHooks.h"
#include "app/Screen.h"
#include "app/frmMDI.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "link/SerialExchange.h"
#include "link/TCPIP.h"
#include "platform/ansi.h"
#include "platform/error.h"
#include "platform/ui.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kTopTwips = 100;

// Commands whose answer is fetched with a poll after the clock took them.
bool answersWithData(const QString &command)
{
    // The check is case-sensitive on the first three characters, so "S01..." and "T10" match,
    // while "s00" or a command shorter than three characters never does.
    const QString head = command.left(3);
    return head == QLatin1String("S00") || head == QLatin1String("S01") || head == QLatin1String("T10");
}

} // namespace

frmSendCmd::frmSendCmd()
{
    setObjectName(QStringLiteral("frmSendCmd"));
    setWindowTitle(QStringLiteral("Send Command"));

    Label1 = new QLabel(QStringLiteral("Enter command in the box below:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtCmd = new QLineEdit(this);
    txtCmd->setObjectName(QStringLiteral("txtCmd"));
    Label1->setBuddy(txtCmd);
    const auto button = [this](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    cmdGS = button("cmdGS", "GS");
    cmdRS = button("cmdRS", "RS");
    cmdUS = button("cmdUS", "US");
    cmdSend = button("cmdSend", "Send");
    cmdClear = button("cmdClear", "Clear");
    cmdClose = button("cmdClose", "Close");
    SSFrame1 = new QGroupBox(QStringLiteral("Terminal Response"), this);
    SSFrame1->setObjectName(QStringLiteral("SSFrame1"));
    txtResponse = new QPlainTextEdit(SSFrame1);
    txtResponse->setObjectName(QStringLiteral("txtResponse"));
    txtResponse->setReadOnly(true);
    auto *frameLayout = new QVBoxLayout(SSFrame1);
    frameLayout->addWidget(txtResponse);

    auto *separators = new QHBoxLayout;
    separators->addWidget(cmdGS);
    separators->addWidget(cmdRS);
    separators->addWidget(cmdUS);
    separators->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSend);
    buttons->addWidget(cmdClear);
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(txtCmd);
    layout->addLayout(separators);
    layout->addLayout(buttons);
    layout->addWidget(SSFrame1);
    resize(460, 320);

    connect(cmdGS, &QPushButton::clicked, this, AppMain::Guarded([this] { PrintChar(QChar(LinkFrame::GS)); }));
    connect(cmdRS, &QPushButton::clicked, this, AppMain::Guarded([this] { PrintChar(QChar(LinkFrame::RS)); }));
    connect(cmdUS, &QPushButton::clicked, this, AppMain::Guarded([this] { PrintChar(QChar(LinkFrame::US)); }));
    connect(cmdSend, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdSend_Click(); }));
    // Return in the command box sends just as the Send button does.
    connect(txtCmd, &QLineEdit::returnPressed, this, AppMain::Guarded([this] { cmdSend_Click(); }));
    connect(cmdClear, &QPushButton::clicked, this, AppMain::Guarded([this] {
                txtCmd->clear();
                txtResponse->clear();
            }));
    connect(cmdClose, &QPushButton::clicked, this, AppMain::Guarded([this] { AppMain::CloseScreen(this); }));
    AppMain::ScreenKeys(this, cmdClose);
}

// Works on text alone, clamping the selection into the string. For text "AB12" with selStart 2 and
// selLength 1, inserting GS gives "AB", GS, "2" with the caret at 3. A start past the end appends
// the character.
frmSendCmd::Edit frmSendCmd::PrintChar(const QString &text, int selStart, int selLength, QChar character)
{
    const int start = qBound(0, selStart, int(text.size()));
    const int length = qBound(0, selLength, int(text.size()) - start);
    return Edit{text.left(start) + character + text.mid(start + length), start + 1};
}

void frmSendCmd::PrintChar(QChar character)
{
    // Without a selection the length is 0, so the character goes in at the cursor.
    const int start = txtCmd->hasSelectedText() ? txtCmd->selectionStart() : txtCmd->cursorPosition();
    const int length = txtCmd->hasSelectedText() ? int(txtCmd->selectedText().size()) : 0;
    const Edit edit = PrintChar(txtCmd->text(), start, length, character);
    txtCmd->clear();
    txtCmd->setText(edit.text);
    txtCmd->setFocus();
    // The caret goes just after the inserted character, so several separators can be typed in a
    // row.
    txtCmd->setCursorPosition(edit.caret);
}

void frmSendCmd::cmdSend_Click()
{
    const QString command = txtCmd->text();
    if (command.isEmpty()) {
        Platform::Ui::msgBox(QStringLiteral("Please enter a command."));
        return;
    }
    // A character the clock's code page cannot carry is refused before anything goes out.
    QByteArray bytes;
    try {
        bytes = Platform::Ansi::encode(command);
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
        return;
    }
    // Any interface other than Serial sends through TCP/IP.
    if (AppMain::settings().ClockInterface == AppMain::ClockInterfaceKind::Serial)
        SendCommandSerial(command, bytes);
    else
        SendCommandTCPIP(bytes);
}

void frmSendCmd::SendCommandSerial(const QString &command, const QByteArray &bytes)
{
    SerialClk::BusyGuard exchange(this, QStringLiteral("send command"));
    if (!exchange)
        return;
    const SerialClk::State &s = SerialClk::state();
    Platform::CommControl &comm = *frmMDI::instance()->MSComm1;
    txtResponse->clear();
    // The port is opened only when it is not already open; if that fails, nothing is sent.
    if (!s.ClockPortOpen && !SerialClk::OpenSelectedClockPort(comm))
        return;
    SerialClk::TakeAnswer showAnswer;
    // Only these commands get a handler. It appends the decoded answer once the answer contains a
    // backslash and returns false before that.
    if (answersWithData(command)) {
        showAnswer = [this](const QByteArray &answer) {
            if (!answer.contains('\\'))
                return false;
            SerialClk::AppendTerminalText(txtResponse, Platform::Ansi::decode(answer));
            return true;
        };
    }
    // Only silence or a NAK stops the command at its select.
    const SerialClk::Outcome done = SerialClk::SendCommand(SerialClk::PortLine(comm), s.SelClock.CtrlAddr,
                                                           s.SelClock.TermAddr, bytes,
                                                           {.select = SerialClk::Reading::NakOnly}, showAnswer);
    switch (done.reply) {
    case SerialClk::Reply::Received:
        // A command with data has already shown its answer through the handler; any other command
        // gets a plain confirmation.
        if (!showAnswer)
            txtResponse->setPlainText(QStringLiteral("Terminal received command."));
        break;
    // A refusal shows the clock's own answer, decoded from its code page.
    case SerialClk::Reply::Refused: txtResponse->setPlainText(Platform::Ansi::decode(done.answer)); break;
    // No answer at all is reported with kNotResponding rather than the text from ReplyText.
    case SerialClk::Reply::NoAnswer: txtResponse->setPlainText(SerialClk::kNotResponding); break;
    case SerialClk::Reply::NotResponding:
    case SerialClk::Reply::NotReady:
    case SerialClk::Reply::UnableToSend: txtResponse->setPlainText(SerialClk::ReplyText(done.reply)); break;
    }
}

void frmSendCmd::SendCommandTCPIP(const QByteArray &bytes)
{
    // NotAsked and Sent leave the response box as it was; only NotSent writes to it.
    switch (TCPIP::SendCommand(bytes)) {
    case TCPIP::CommandResult::NotAsked:
    case TCPIP::CommandResult::Sent: break;
    case TCPIP::CommandResult::NotSent: txtResponse->setPlainText(QStringLiteral("Unable to send command!")); break;
    }
}

void frmSendCmd::closeEvent(QCloseEvent *event)
{
    if (LongOperation::deferClose(this, event))
        return;
    event->accept();
}

namespace SerialClk {

void InstallSendCmdHook()
{
    // The main window reaches this form only through the hook installed here.
    MainHooks::serialLink().showSendCmd = [] { AppMain::OneScreen<frmSendCmd>::show(AppMain::TopEdge(kTopTwips)); };
}

} // namespace SerialClk
