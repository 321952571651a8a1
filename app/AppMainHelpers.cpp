// The small procedures every screen calls.
#include "app/AppMain.h"

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/ui.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace AppMain {

namespace {

// Field-length codes 10-17; 16 and 17 are not the characters after '?'.
constexpr std::array<QChar, 8> kFuncKeyChars = {
    QChar(':'), QChar(';'), QChar('<'), QChar('='), QChar('>'), QChar('?'), QChar(' '), QChar('!'),
};
// Entry i of kFuncKeyChars stands for code 10 + i, so ':' is 10, '?' is 15 and '!' is 17.
constexpr int kFirstCharCode = 10;

// Chosen by BrowseOpenFile's kind 1 to 4, at index kind - 1. Each string alternates a shown label
// and its pattern, separated by '|'.
const char *const kOpenFilters[] = {
    "Download Files (*.dld)|*.dld|Log Files (*.LOG)|*.log|Data Files (*.dat)|*.dat|All Files (*.*)|*.*",
    "Log Files (*.LOG)|*.log|Text Files (*.TXT)|*.txt|Data Files (*.dat)|*.dat|All Files (*.*)|*.*",
    "Access Database (*.mdb)|*.mdb|Text Files (*.txt)|*.txt|Data Files (*.dat)|*.dat|All Files (*.*)|*.*",
    "Text Files (*.TXT)|*.txt|Access Database (*.mdb)|*.mdb|Data Files (*.dat)|*.dat|All Files (*.*)|*.*",
};
// The only filter BrowseSaveFile offers, in the same label|pattern form.
constexpr char kSaveFilter[] = "Log Files (*.LOG)|*.log|All Files (*.*)|*.*";
// Hide the read-only box, Explorer style: kept so the open dialog sees them afterwards.
constexpr int kSaveDialogFlags = 0x80004;

// The stamp is read as two-character fields: year at 0, the two date parts at 2 and 4, hour at 6
// and minute at 8. For example, "2403151430" with (2, 4) gives "03/15/24,14:30", and with (4, 2)
// gives "15/03/24,14:30".
QString formatPunchDate(const QString &stamp, int first, int second)
{
    return stamp.mid(first, 2) + QLatin1Char('/') + stamp.mid(second, 2) + QLatin1Char('/') + stamp.mid(0, 2) +
           QLatin1Char(',') + stamp.mid(6, 2) + QLatin1Char(':') + stamp.mid(8, 2);
}

// A file the dialog may hand back: a normal file; a hidden one counts as missing.
bool normalFileExists(const QString &name)
{
    // isFile rejects folders and missing paths. A hidden file is refused as well, so the user is
    // told it was not found and asked again.
    const QFileInfo info(name);
    return info.isFile() && !info.isHidden();
}

// Shows the dialog with its open action; false after a cancel, or after an
// error that has been shown.
bool showDialog(Platform::Ui::FileDialog &dialog)
{
    // Both callers set CancelError, so a cancel arrives as a DialogCancelled error. A cancel is
    // passed over silently, any other error is shown, and in both cases the caller ends with an
    // empty name.
    try {
        dialog.ShowOpen();
        return true;
    } catch (const Platform::Error &e) {
        if (e.number() != Platform::ErrorNo::DialogCancelled) {
            Platform::Ui::showError(e);
        }
        return false;
    }
}

} // namespace

// A single character from the table maps to its code, so ":" gives 10. Any other text is parsed as
// a number with its blanks trimmed and rounded half to even, so "3" is 3 and "12.5" is 12. Text
// that is not a number, or whose magnitude is over 32767, raises Type mismatch.
int FuncKeyCharToCode(const QString &text)
{
    if (text.size() == 1) {
        for (std::size_t i = 0; i < kFuncKeyChars.size(); ++i) {
            if (kFuncKeyChars[i] == text[0])
                return kFirstCharCode + static_cast<int>(i);
        }
    }
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || std::abs(value) > 32767)
        throw Platform::Error(Platform::ErrorNo::TypeMismatch, QStringLiteral("Type mismatch"));
    return static_cast<int>(std::nearbyint(value));
}

// The reverse for codes up to 17. Codes below 10 come back as their decimal digits, negative ones
// included. Codes 10 to 17 give the table's character, and anything above 17 gives an empty
// string.
QString FuncKeyCodeToChar(int code)
{
    if (code < kFirstCharCode)
        return QString::number(code);
    if (code < kFirstCharCode + static_cast<int>(kFuncKeyChars.size()))
        return QString(kFuncKeyChars[code - kFirstCharCode]);
    return QString();
}

QString FormatPunchDateUS(const QString &stamp)
{
    return formatPunchDate(stamp, 2, 4);
}

QString FormatPunchDateEU(const QString &stamp)
{
    return formatPunchDate(stamp, 4, 2);
}

QString GetAppPath()
{
    return Platform::appFolder();
}

// selected is asked again after choose rather than trusting it, so a pick the user cancels still
// gives false. An empty choose only checks twice.
bool ChooseClockIfNone(const std::function<int()> &selected, const std::function<void()> &choose)
{
    if (selected() >= 1)
        return true;
    if (choose)
        choose();
    return selected() >= 1;
}

// AppPath already ends in '/', so the localised name is appended without adding a separator.
QString AppFile(const QString &relativeName)
{
    return state().AppPath + Platform::localPath(relativeName);
}

void CenterForm(QWidget *form)
{
    // A form that is not yet on a screen falls back to the primary one, and with no screen at all
    // it stays where it is. The frame, title bar included, is centred on the full screen geometry,
    // not only the available area.
    const QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize size = form->frameGeometry().size();
    form->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

// A kind outside 1 to 4 leaves the dialog's filter as the caller set it. The loop repeats until an
// existing normal file is picked, or returns empty on a cancel or error.
QString BrowseOpenFile(Platform::Ui::FileDialog &dialog, const QString &initDir, const QString &title, int kind)
{
    dialog.DialogTitle = title;
    dialog.InitDir = initDir;
    if (kind >= 1 && kind <= 4)
        dialog.Filter = QString::fromLatin1(kOpenFilters[kind - 1]);
    for (;;) {
        dialog.CancelError = true;
        // Cleared on every pass so that a failed showing cannot hand back the name from the last
        // pass.
        dialog.FileName.clear();
        if (!showDialog(dialog))
            return QString();
        const QString name = dialog.FileName;
        if (normalFileExists(name))
            return name;
        Platform::Ui::errorBox(name + QStringLiteral(" not found!"));
    }
}

// The dialog opens in the application folder. For an existing file, No opens the dialog again. Yes
// deletes the file at once, so the returned name is free; if the delete fails, the error is shown
// and an empty name is returned.
QString BrowseSaveFile(Platform::Ui::FileDialog &dialog, const QString &title)
{
    dialog.Flags = kSaveDialogFlags;
    dialog.CancelError = true;
    dialog.DialogTitle = title;
    dialog.InitDir = state().AppPath;
    dialog.Filter = QString::fromLatin1(kSaveFilter);
    for (;;) {
        dialog.FileName.clear();
        if (!showDialog(dialog))
            return QString();
        const QString name = dialog.FileName;
        if (!QFileInfo::exists(name))
            return name;
        const auto answer = Platform::Ui::msgBox(QStringLiteral("Replace existing file - ") + name + QLatin1Char('?'),
                                                 Platform::Ui::Style::YesNo | Platform::Ui::Style::Exclamation);
        if (answer == Platform::Ui::Answer::No)
            continue;
        QFile file(name);
        if (!file.remove()) {
            Platform::ActiveError active(Platform::ErrorNo::PermissionDenied, file.errorString());
            Platform::Ui::errorBox(QStringLiteral("Permission denied: ") + file.errorString());
            return QString();
        }
        return name;
    }
}

// Keeps everything up to and including the last '\' or '/', so "C:\data\x.log" gives "C:\data\". A
// name with no separator gives an empty string.
QString ExtractPath(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (path[i] == QLatin1Char('\\') || path[i] == QLatin1Char('/'))
            return path.left(i + 1);
    }
    return QString();
}

// Worked examples: " 1 2abc" compacts to "12abc" and the scan stops at 'a', giving 12. "-.5" gives
// -0.5. "1e" keeps only "1", because no exponent digits follow. Only ASCII digits count before the
// exponent.
double Val(const QString &text)
{
    // Blanks anywhere are skipped, then a sign, digits, one point, an exponent.
    QString compact;
    for (QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            compact.append(c);
    }
    qsizetype end = 0;
    if (end < compact.size() && (compact[end] == QLatin1Char('+') || compact[end] == QLatin1Char('-')))
        ++end;
    qsizetype digits = 0;
    while (end < compact.size() && compact[end].isDigit() && compact[end].unicode() < 0x80) {
        ++end;
        ++digits;
    }
    if (end < compact.size() && compact[end] == QLatin1Char('.')) {
        ++end;
        while (end < compact.size() && compact[end].isDigit() && compact[end].unicode() < 0x80) {
            ++end;
            ++digits;
        }
    }
    // A lone sign or point, or text with no leading digit, such as "e5", is 0 rather than an
    // error.
    if (digits == 0)
        return 0;
    if (end < compact.size() && (compact[end] == QLatin1Char('e') || compact[end] == QLatin1Char('E'))) {
        qsizetype exp = end + 1;
        if (exp < compact.size() && (compact[exp] == QLatin1Char('+') || compact[exp] == QLatin1Char('-')))
            ++exp;
        if (exp < compact.size() && compact[exp].isDigit()) {
            while (exp < compact.size() && compact[exp].isDigit())
                ++exp;
            end = exp;
        }
    }
    return compact.left(end).toDouble();
}

// Case and surrounding blanks are ignored, so " true " is true. "2" is true and "0" is false. Any
// other word, and the empty string, fails to parse and raises Type mismatch.
bool CBool(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok)
        throw Platform::Error(Platform::ErrorNo::TypeMismatch, QStringLiteral("Type mismatch"));
    return value != 0;
}

// The value is rounded before the range check: 255.4 gives 255 and 2.5 gives 2, while 255.5 rounds
// to 256 and overflows. A NaN fails both comparisons, so the negated test reports it as an
// overflow.
quint8 CByte(double value)
{
    const double rounded = std::nearbyint(value);  // the default rounding is half to even
    if (!(rounded >= 0 && rounded <= 255))
        throw Platform::Error(Platform::ErrorNo::Overflow, QStringLiteral("Overflow"));
    return static_cast<quint8>(rounded);
}

// The same pattern over -32768..32767: 32767.5 rounds to the even 32768 and overflows, while
// -32768.5 rounds to -32768 and is accepted.
qint16 CInt(double value)
{
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -32768 && rounded <= 32767))
        throw Platform::Error(Platform::ErrorNo::Overflow, QStringLiteral("Overflow"));
    return static_cast<qint16>(rounded);
}

} // namespace AppMain
