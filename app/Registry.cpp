/*
 * Reads a setting from the Windows registry under the program's own Software key, and writes the
 * default there the first time the key is created. Failing reads show the registry's code as a
 * numbered error box.
 */
#include "app/Registry.h"

#include "platform/ui.h"
#include "platform/winreg.h"

namespace Registry {

namespace {

// Values longer than this (with their terminating null) are not read.
constexpr int kReadBufferBytes = 255;

// code is the registry call's result, shown is the error number the box displays, and message is
// its text.
struct RegErrorText {
    long code;
    const char *shown;
    const char *message;
};

constexpr RegErrorText kRegErrors[] = {
    {1009, "900", "Corrupt Registry Database!"}, {1011, "902", "Cannot Open Key."}, {1013, "903", "Cannot Write Key."},
    {5, "904", "Acces to Registry Denied."},     {14, "905", "Out of memory."},     {87, "906", "Invalid Parameter"},
};

} // namespace

QString ReadWinRegValue(const QString &productKey, const QString &section, const QString &valueName,
                        const QString &defaultValue)
{
    // The product key splits at its first backslash into product and version. With no backslash
    // the whole text is the product and the version is empty.
    const qsizetype split = productKey.indexOf(QLatin1Char('\\'));
    const QString product = productKey.left(split);
    const QString version = split < 0 ? QString() : productKey.mid(split + 1);
    const QString keyPath = QStringLiteral("Software\\Velmor\\%1\\%2\\%3").arg(product, version, section);

    bool created = false;
    Platform::WinReg::createKey(keyPath, &created);
    // A key that has just been created holds nothing yet, so the default is stored and returned
    // without a read.
    if (created) {
        Platform::WinReg::setValue(keyPath, valueName, defaultValue);
        return defaultValue;
    }
    QString value;
    const long code = Platform::WinReg::queryValue(keyPath, valueName, &value, kReadBufferBytes);
    if (code != Platform::WinReg::Success) {
        ShowWinRegError(code);
        return defaultValue;
    }
    // An empty stored value also falls back to the default, as does a failed read once its error
    // has been shown.
    return value.isEmpty() ? defaultValue : value;
}

// A code that is not in the table shows nothing.
void ShowWinRegError(long errorCode)
{
    for (const RegErrorText &e : kRegErrors) {
        if (e.code == errorCode) {
            Platform::Ui::errorBox(QString::fromLatin1(e.message), QString::fromLatin1(e.shown));
            return;
        }
    }
}

} // namespace Registry
