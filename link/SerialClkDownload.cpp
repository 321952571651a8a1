// The command-file download to one serial clock, the terminal text boxes and
// the badge and schedule count query.
#include "link/SerialClk.h"
#include "link/SerialClkDetail.h"

#include "app/AppMain.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialExchange.h"
#include "link/frmCancelSend.h"
#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/comm/commcontrol.h"
#include "platform/error.h"
#include "platform/ui.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTextCursor>

#include <algorithm>

namespace SerialClk {

namespace {

// Once the box's text, counted with CR LF line ends, is longer than 16000 characters, its first
// 4096 characters are dropped before the new text goes on; for example, 16100 characters leave
// 12004.
constexpr int kTerminalTextLimit = 16000;
constexpr int kTerminalTextDrop = 4096;
constexpr char kBackspace = 8;
// Each count in the answer is three characters: the six after "BS01" give the badge count first,
// then the schedule count.
constexpr qsizetype kBadgeDigits = 3;
const QString kCloseCommand = QStringLiteral("O10");
const QByteArray kCountCommand = QByteArrayLiteral("S01");
const QByteArray kCountAnswer = QByteArrayLiteral("BS01");
const QString kUnableToSend = QStringLiteral("Unable to send command!");

// A command file's lines: each ends at CR LF, LF or CR; text after the last
// line end is a line of its own.
QList<QByteArray> splitLines(const QByteArray &content)
{
    // The loop cuts a line at each CR or LF. For example, "A\r\nB\rC" gives "A", "B", "C", and
    // "A\n\nB" keeps its empty middle line, which the download sends as a command like any other.
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines << content.mid(start, i - start);
        // A CR directly followed by LF is one line end, so CR LF leaves no empty line between.
        if (c == '\r' && i + 1 < content.size() && content.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // A trailing line end adds no empty line; only text left after it does.
    if (start < content.size())
        lines << content.mid(start);
    return lines;
}

QByteArray readCommandFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that exists but will not open is reported as permission denied; any other failure
        // to open is reported as file not found.
        const int number = QFileInfo::exists(path) ? Platform::ErrorNo::PermissionDenied
                                                   : Platform::ErrorNo::FileNotFound;
        throw Platform::Error(number, QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    }
    const QByteArray content = file.readAll();
    // A read error throws before any line is sent, so no part of a file that failed to read is
    // downloaded.
    if (file.error() != QFileDevice::NoError)
        throw Platform::Error(Platform::ErrorNo::BadFileNameOrNumber,
                              QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return content;
}

void informationBox(const QString &text)
{
    Platform::Ui::msgBox(text, Platform::Ui::Style::OkOnly | Platform::Ui::Style::Information);
}

} // namespace

void DownloadFileSerial(Platform::CommControl &comm, const QString &path, int controller, int terminal,
                        const QString &clockName)
{
    // A refused guard returns before the dialog is set up or shown.
    BusyGuard guard(nullptr, QStringLiteral("download"));
    if (!guard)
        return;
    State &s = state();
    // The QPointer turns null if the dialog is destroyed during the waits; the progress update
    // checks it for that reason.
    QPointer<frmCancelSend> dialog = frmCancelSend::instance();
    // However it ends, the download leaves the flag set and the window hidden.
    struct End {
        ~End() { frmCancelSend::EndDownload(); }
    } end;

    try {
        dialog->SetUpForSerial(QStringLiteral("Downloading configuration file to clock: ") + clockName +
                               QStringLiteral(" ..."));
        const QByteArray content = readCommandFile(path);
        // The maximum is at least 1, so an empty file still gives the bar a valid range. Progress
        // adds only the lines' lengths, without their line ends, and is clamped to this maximum.
        const int maximum = int(std::max<qsizetype>(1, content.size()));
        dialog->ProgressBar1->setMinimum(1);
        dialog->ProgressBar1->setMaximum(maximum);
        dialog->ProgressBar1->setVisible(true);
        dialog->ProgressBar1->setValue(1);
        dialog->show();
        s.CancelSend = false;

        // Closing the window the download serves counts as Cancel.
        const auto cancelled = [&] { return s.CancelSend || guard.stopRequested(); };
        qsizetype progress = 1;
        bool stopped = false;
        for (const QByteArray &line : splitLines(content)) {
            // A clock that answers at once leaves the exchange no wait to yield
            // in: the window would neither paint nor hear Cancel until the end.
            WaitForEvents(Platform::Clock::seconds(), 0);
            // This records whether the stop was seen before a line went out, so the close command
            // follows.
            if ((stopped = cancelled()))
                break;
            // A line the clock never takes ends the download at once; no close command is sent.
            if (!SendCommandWithRetry(comm, line, controller, terminal)) {
                frmCancelSend::EndDownload();
                informationBox(kNotResponding);
                return;
            }
            progress += line.size();
            if (dialog)
                dialog->ProgressBar1->setValue(int(std::min<qsizetype>(progress, maximum)));
        }
        // A Cancel that arrives during the last line's exchange also counts. Then O10 is sent, its
        // result goes unchecked, and no success box appears.
        if (stopped || cancelled()) {
            SendCommandWithRetry(comm, kCloseCommand, controller, terminal);
        } else {
            frmCancelSend::EndDownload();
            Platform::Ui::msgBox(QStringLiteral("File downloaded successfully!"));
        }
    } catch (const Platform::Error &e) {
        frmCancelSend::EndDownload();
        Platform::Ui::showError(e);
    }
}

void AppendTerminalText(QPlainTextEdit *box, const QString &text)
{
    // Counted as the box's own text, each line end two characters.
    QString shown = box->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (shown.size() > kTerminalTextLimit)
        shown = shown.mid(kTerminalTextDrop);
    qsizetype start = shown.size();
    QString added = text;
    // A backspace inside the new text removes itself and the character before it, so "ab\bc" adds
    // "ac". Several leading backspaces still take back only one character of the box, because
    // start is set from shown's size each time.
    for (qsizetype at = added.indexOf(QChar(kBackspace)); at >= 0; at = added.indexOf(QChar(kBackspace))) {
        if (at == 0) {
            // A leading backspace takes back the box's last character.
            if (!shown.isEmpty())
                start = shown.size() - 1;
            added.remove(0, 1);
        } else {
            added.remove(at - 1, 2);
        }
    }
    // The whole text is set again with the added line and a line end. Moving the cursor to the end
    // keeps the newest line in view.
    box->setPlainText(shown.left(start) + added + QStringLiteral("\r\n"));
    box->moveCursor(QTextCursor::End);
}

void ShowBadgeScheduleCount(Platform::CommControl &comm)
{
    BusyGuard guard;
    if (!guard)
        return;
    const State &s = state();
    // The port is opened only when it is not already marked open. A failure ends the query here
    // without a box of its own.
    if (!s.ClockPortOpen && !OpenSelectedClockPort(comm))
        return;
    const auto showCounts = [](const QByteArray &answer) {
        // The marker is looked for anywhere in the answer. For example, "...BS01012003" shows 012
        // badges and 003 schedules. When fewer than six characters follow, the counts are shown as
        // short as they came.
        const qsizetype at = answer.indexOf(kCountAnswer);
        if (at < 0)
            return false;
        const QString counts = Platform::Ansi::decode(answer.mid(at + kCountAnswer.size(), 2 * kBadgeDigits));
        informationBox(QStringLiteral("No of Badges = ") + counts.left(kBadgeDigits) + QStringLiteral("\r\n") +
                       QStringLiteral("No of Schedules = ") + counts.mid(kBadgeDigits, kBadgeDigits));
        return true;
    };
    const Reply reply =
        SendCommand(PortLine(comm), s.SelClock.CtrlAddr, s.SelClock.TermAddr, kCountCommand, {}, showCounts).reply;
    // Only UnableToSend has its own box. Any other reply is shown as ReplyText's words, unless
    // they are empty.
    if (reply == Reply::UnableToSend)
        informationBox(kUnableToSend);
    else if (const QString text = ReplyText(reply); !text.isEmpty())
        Platform::Ui::msgBox(text);
}

} // namespace SerialClk
