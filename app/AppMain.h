#pragma once

#include "platform/db.h"
#include "platform/ui.h"

#include <QString>

#include <array>
#include <functional>

class QWidget;

// The application shell's module: the state start-up sets, the settings
// store, the shared helpers, and import and repair of the clock database.
// Start-up itself knows every module and stands above them (startup/).
namespace AppMain {

// The eight clock-command strings of the 'Clock PARM' settings.
struct ClockParmRec {
    QString ClockParameters;
    QString FunctionKeys;
    QString RelayTimeOut;
    QString BadgeLen;
    QString ClockDisplay;
    QString MsgAck;
    QString BadgeValidation;
    QString BadgeFilter;
};

struct TextFileSettingsRec {
    std::array<QString, 3> TextSourceFile;  // employee, schedule and message files
    quint8 TextRecordFormat = 0;            // 0 month first, else day first
    quint8 DailyTextFile = 0;               // non-zero: one text file per day
    QString TextFileName;
};

// The targets the 'Data Source' setting names: text files, or the product
// whose database takes the punches.
inline const QString kTextFilesTarget = QStringLiteral("Text Files");
inline const QString kBrixTarget = QStringLiteral("Kovra-Brix");      // labor tracking
inline const QString kVeskTarget = QStringLiteral("Kovra-Vesk");      // time and attendance
inline const QString kSorbTarget = QStringLiteral("Kovra-Sorb 5.0");  // access control

// The clock link the 'Application' setting "Clock" chooses, stored as its
// number. A stored number that names none of these is kept as read: it
// prepares no link, and the menus take it for a TCP/IP one.
enum class ClockInterfaceKind : quint8 { Serial = 0, TcpIp95 = 1, TcpIp32 = 2 };

// The 'Application' settings, loaded at start-up and rewritten by the
// settings screen while the program runs.
struct AppSettingsRec {
    ClockInterfaceKind ClockInterface = ClockInterfaceKind::Serial;
    QString TargetType;
    QString TargetDbPath;
    bool AutoImport = false;
    TextFileSettingsRec TextFileSettings;
};

struct State {
    AppSettingsRec Settings;
    QString AppPath;   // the application folder, ending in '/'
    QString HelpFile;
    QString DbPath;
    Platform::Database MainDb;
    std::array<QString, 4> ClockReplyMsgs;
    ClockParmRec ClkParm;
};

State &state();
void resetState();
inline AppSettingsRec &settings()
{
    return state().Settings;
}

// ---- settings store ----
// The rows of one settings key, read once; fields are looked up in it.
Platform::Snapshot OpenRegKey(const Platform::Database &db, const QString &key);
QString GetRegValue(const Platform::Snapshot &rs, const QString &field, const QString &defaultValue);
void SaveRegValue(const QString &key, const QString &field, const QString &value);
void DeleteRegValue(const QString &key, const QString &field);

// ---- import and repair ----
void ImportDatabase(const QString &path);
bool RepairDatabase(const QString &path);

// ---- shared helpers ----
int FuncKeyCharToCode(const QString &text);
QString FuncKeyCodeToChar(int code);
QString FormatPunchDateUS(const QString &stamp);
QString FormatPunchDateEU(const QString &stamp);
QString GetAppPath();
void CenterForm(QWidget *form);
QString BrowseOpenFile(Platform::Ui::FileDialog &dialog, const QString &initDir, const QString &title, int kind);
QString BrowseSaveFile(Platform::Ui::FileDialog &dialog, const QString &title);
QString ExtractPath(const QString &path);

// True when a clock is selected (`selected` gives its number, below 1 when
// none is), after `choose` let the user pick one when none was.
bool ChooseClockIfNone(const std::function<int()> &selected, const std::function<void()> &choose);

// A file name of the program (backslashes, any spelling of the data folder)
// under the application folder.
QString AppFile(const QString &relativeName);

// The leading number of a text, as the settings are read ("12abc" is 12, "" is 0).
double Val(const QString &text);
// A setting read as a Boolean: "True"/"False" in any case, or a number (non-zero is True).
bool CBool(const QString &text);
// A number as a byte, rounded half to even; outside 0-255 it is an overflow error.
quint8 CByte(double value);
// A number as a 16-bit integer, rounded half to even; outside -32768..32767 it is an overflow error.
qint16 CInt(double value);

} // namespace AppMain
