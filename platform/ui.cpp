/*
 * Shows message boxes, file dialogs and beeps through Qt or, while a script is installed, records
 * each one and answers it from queued answers instead. A HeldBoxes scope defers OK-only boxes and
 * beeps until the outermost scope ends. Then a zero-delay timer shows them in order and runs the
 * steps queued by then(). Installing or removing a script advances a round counter, and a timer
 * posted in an earlier round does nothing. errorBox beeps and shows a critical box whose title
 * ends with the number that is active at that moment.
 */
#include "platform/ui.h"

#include "platform/error.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <deque>

namespace Platform::Ui {

namespace {

// While on is set, boxes take answers from answers and dialogs take them from files, front first.
// Every box, dialog and beep is appended to shown in order, and the hook then sees the new entry.
struct Script {
    bool on = false;
    std::deque<Answer> answers;
    std::deque<FileAnswer> files;
    std::vector<Shown> shown;
    QStringList unscripted;  // "title: text" of each box that found no answer
    std::function<void(const Shown &)> onShown;

    void record(Shown entry)
    {
        shown.push_back(std::move(entry));
        if (onShown)
            onShown(shown.back());
    }
};

Script &script()
{
    static Script s;
    return s;
}

// Boxes and beeps waiting for the event being handled to return.
struct Held {
    // The number of live HeldBoxes; boxes and beeps are held only while it is above zero.
    int scopes = 0;
    std::vector<std::function<void()>> shows;
    std::vector<std::function<void()>> steps;
};

Held &held()
{
    static Held h;
    return h;
}

// A new script forgets what an earlier one left waiting.
int &heldRound()
{
    static int round = 0;
    return round;
}

int buttonsOf(int style)
{
    // The low four bits choose the button set; the icon bits are read separately by iconFor.
    return style & 0x0F;
}

// The tables are indexed by button set and give its first and second buttons. DefaultButton2 is
// tested first, so it wins if both bits are set. DefaultButton3 only matters for the two
// three-button sets: set 2 gives Ignore and set 3 gives Cancel. A set above 5 is read as 0, giving
// Ok.
Answer defaultAnswer(int style)
{
    static const Answer first[] = {Answer::Ok, Answer::Ok, Answer::Abort, Answer::Yes, Answer::Yes, Answer::Retry};
    static const Answer second[] = {Answer::Ok, Answer::Cancel, Answer::Retry, Answer::No, Answer::No, Answer::Cancel};
    const int b = buttonsOf(style) <= 5 ? buttonsOf(style) : 0;
    if (style & Style::DefaultButton2)
        return second[b];
    if ((style & Style::DefaultButton3) && b == 2)
        return Answer::Ignore;
    if ((style & Style::DefaultButton3) && b == 3)
        return Answer::Cancel;
    return first[b];
}

QMessageBox::StandardButtons buttonsFor(int style)
{
    switch (buttonsOf(style)) {
    case Style::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Style::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case Style::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Style::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Style::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

QMessageBox::Icon iconFor(int style)
{
    switch (style & 0x70) {
    case Style::Critical: return QMessageBox::Critical;
    case Style::Question: return QMessageBox::Question;
    case Style::Exclamation: return QMessageBox::Warning;
    case Style::Information: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Any button not listed, including Ok, maps to Answer::Ok.
Answer answerFor(int button)
{
    switch (button) {
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Ignore: return Answer::Ignore;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Ok;
    }
}

// A box belongs to the window the user works in, or to the program's main
// window when none of ours is active (a window just hidden gave up the
// activation): a box of its own would open behind the program.
QWidget *activeOwner(QWidget *owner)
{
    // An explicit owner wins; after it comes the active window, then the first visible main window
    // among the top-level widgets.
    if (owner)
        return owner;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(window) && window->isVisible())
            return window;
    }
    return nullptr;
}

// "Text (*.txt)|*.txt|All (*.*)|*.*" as Qt's ";;" list; the description
// already names the pattern, so the pair collapses into "Text (*.txt)".
QString qtFilter(const QString &filter)
{
    // A trailing description with no pattern after it is dropped. Semicolons between patterns
    // become spaces, the separator Qt uses. For example, "Data|*.csv;*.tsv" becomes "Data (*.csv
    // *.tsv)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString pattern = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        const qsizetype open = description.indexOf(QLatin1Char('('));
        if (open >= 0)
            description = description.left(open).trimmed();
        entries << QStringLiteral("%1 (%2)").arg(description, pattern);
    }
    return entries.join(QStringLiteral(";;"));
}

void showFileDialog(FileDialog &dialog, QWidget *owner)
{
    Script &s = script();
    QString chosen;
    bool cancelled = false;
    if (s.on) {
        s.record({QStringLiteral("open"), dialog.DialogTitle, dialog.Filter, dialog.Flags, dialog.InitDir});
        // A dialog with no queued file is logged as unscripted and treated as cancelled.
        if (s.files.empty()) {
            s.unscripted << dialog.DialogTitle + QStringLiteral(": ") + dialog.Filter;
            cancelled = true;
        } else {
            cancelled = s.files.front().cancel;
            chosen = s.files.front().fileName;
            s.files.pop_front();
        }
    } else {
        QFileDialog box(activeOwner(owner), dialog.DialogTitle, dialog.InitDir, qtFilter(dialog.Filter));
        box.setAcceptMode(QFileDialog::AcceptOpen);
        // The program tests for an existing file itself and asks before replacing.
        box.setFileMode(QFileDialog::AnyFile);
        box.setOption(QFileDialog::DontConfirmOverwrite);
        if (!dialog.FileName.isEmpty())
            box.selectFile(dialog.FileName);
        // An accepted dialog that returns no selection also counts as cancelled.
        if (box.exec() == QDialog::Accepted && !box.selectedFiles().isEmpty())
            chosen = box.selectedFiles().first();
        else
            cancelled = true;
    }
    // On cancel, FileName keeps its old value; the error is thrown only when CancelError is set.
    if (cancelled) {
        if (dialog.CancelError)
            throw Error(ErrorNo::DialogCancelled, QStringLiteral("Cancel was selected."));
        return;
    }
    dialog.FileName = chosen;
}

Answer showBox(const QString &text, int style, const QString &title)
{
    Script &s = script();
    if (s.on) {
        s.record({QStringLiteral("msgbox"), title, text, style, {}});
        // A box with no queued answer returns the same answer as its default button, as if Enter
        // had been pressed.
        if (s.answers.empty()) {
            s.unscripted << title + QStringLiteral(": ") + text;
            return defaultAnswer(style);
        }
        const Answer a = s.answers.front();
        s.answers.pop_front();
        return a;
    }
    QMessageBox box(iconFor(style), title, text, buttonsFor(style), activeOwner(nullptr));
    // A message box sizes itself to its text; a longer title would be cut.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(widthForTitle(&box, title), 0), grid->rowCount(), 0, 1, grid->columnCount());
    // DefaultButton2 makes the second entry of box.buttons() the default, if there are at least
    // two.
    if (style & Style::DefaultButton2) {
        const auto buttons = box.buttons();
        if (buttons.size() > 1)
            box.setDefaultButton(qobject_cast<QPushButton *>(buttons[1]));
    }
    return answerFor(box.exec());
}

void sound()
{
    Script &s = script();
    if (s.on) {
        s.record({QStringLiteral("beep"), {}, {}, 0, {}});
        return;
    }
    QApplication::beep();
}

// The held boxes in their order, then the steps that follow them.
void showHeld(const std::vector<std::function<void()>> &shows, const std::vector<std::function<void()>> &steps)
{
    // A menu left open would keep the keys from the box.
    for (int open = 0; open < 8 && QApplication::activePopupWidget(); ++open)
        QApplication::activePopupWidget()->close();
    for (const auto &show : shows)
        show();
    for (const auto &step : steps)
        step();
}

} // namespace

Answer msgBox(const QString &text, int style, const QString &title)
{
    Held &h = held();
    // Only OK-only boxes can be held, because every other style returns an answer the caller needs
    // now. A held box returns Ok at once, and a scripted answer is taken only when the box is
    // later shown.
    if (h.scopes == 0 || buttonsOf(style) != Style::OkOnly)
        return showBox(text, style, title);
    h.shows.push_back([text, style, title] { showBox(text, style, title); });
    return Answer::Ok;
}

// Remembers how many shows were queued when this scope began, so any() counts only those added
// since, nested scopes included.
HeldBoxes::HeldBoxes() : m_from(held().shows.size())
{
    ++held().scopes;
}

HeldBoxes::~HeldBoxes()
{
    Held &h = held();
    // Only the outermost scope releases the queue. Inner scopes just leave their boxes in it.
    if (--h.scopes > 0)
        return;
    std::vector<std::function<void()>> shows = std::move(h.shows);
    std::vector<std::function<void()>> steps = std::move(h.steps);
    // The state is cleared before the timer is posted, so new scopes start empty. If no box or
    // beep was held, the steps are dropped along with the rest.
    h = Held{};
    if (!shows.empty())
        QTimer::singleShot(0, QCoreApplication::instance(), [shows, steps, round = heldRound()] {
            if (round == heldRound())
                showHeld(shows, steps);
        });
}

bool HeldBoxes::any() const
{
    return held().shows.size() > m_from;
}

// The step runs on the same timer, after every held box and beep.
void HeldBoxes::then(std::function<void()> step)
{
    held().steps.push_back(std::move(step));
}

int widthForTitle(const QWidget *window, const QString &title)
{
    // Title bars commonly set their text in bold, beside the icon and three buttons.
    constexpr int kTitleBarControls = 150;
    QFont font = window->font();
    font.setBold(true);
    // For example, a title 200 pixels wide in bold gives a width of 350.
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarControls;
}

void beep()
{
    // A beep inside a scope is held too, so it sounds in order just before its box.
    if (held().scopes > 0)
        held().shows.push_back(sound);
    else
        sound();
}

void errorBox(const QString &text, const QString &code)
{
    beep();
    // For example, code "A" with error 53 active ends the title with "A53", and with "A0" when no
    // error is active. The title is built before msgBox may hold the box.
    msgBox(text, Style::OkOnly | Style::Critical,
           QStringLiteral("Kovra Error#: ") + code + QString::number(currentErrorNumber()));
}

void showError(const Error &e, const QString &added)
{
    // Because the title is built while e is active, a held box keeps e's number after this scope
    // has restored the previous error.
    const ActiveError active(e);
    errorBox(e.description() + added);
}

namespace {
bool hasWidgets()
{
    // Only a QApplication has an override cursor. The constructor and destructor both check this,
    // so set and restore calls stay paired.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}
} // namespace

BusyCursor::BusyCursor()
{
    if (hasWidgets())
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    if (hasWidgets())
        QApplication::restoreOverrideCursor();
}

void FileDialog::ShowOpen(QWidget *owner)
{
    showFileDialog(*this, owner);
}

void installScript()
{
    // Advancing the round makes any held-box timer posted before this call do nothing.
    ++heldRound();
    script() = Script{};
    script().on = true;
}

void removeScript()
{
    ++heldRound();
    script() = Script{};
}

void onShown(std::function<void(const Shown &)> hook)
{
    script().onShown = std::move(hook);
}

bool scripted()
{
    return script().on;
}

void queueAnswer(Answer answer)
{
    script().answers.push_back(answer);
}

void queueFile(FileAnswer answer)
{
    script().files.push_back(std::move(answer));
}

const std::vector<Shown> &shown()
{
    return script().shown;
}

void clearShown()
{
    script().shown.clear();
}

QStringList unscriptedBoxes()
{
    return script().unscripted;
}

int unscriptedCount()
{
    return int(script().unscripted.size());
}

int unusedCount()
{
    const Script &s = script();
    // Counts queued answers and files that no box or dialog has taken yet.
    return int(s.answers.size() + s.files.size());
}

} // namespace Platform::Ui
