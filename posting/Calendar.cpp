/*
 * Keeps the company's pay-calendar settings (work day, day start, grace period, rounding unit) in
 * state().Company and computes with them: the minutes of a day, rounded elapsed minutes, and the
 * start, end and number of a pay week. The settings come either from the target database's Company
 * key, where the first bad value ends the read and is shown, or from the Windows registry's Vesk
 * section, where each bad value is skipped. The week functions read WorkDay and DayStartTime, so
 * they give company results only after a load; when WorkDay is outside 1..7, weeks start on
 * Sunday.
 */
#include "posting/Calendar.h"

#include "app/AppMain.h"
#include "app/Registry.h"
#include "platform/error.h"
#include "platform/ui.h"
#include "posting/KovraDS.h"

#include <QRegularExpression>

#include <cmath>

namespace KovraDS {

namespace {

constexpr int kMinutesPerDay = 1440;
constexpr int kDaysPerWeek = 7;
constexpr int kDefaultWorkDay = 2;     // Monday
constexpr int kSunday = 1;             // the first day of the week when no loader ran
const QString kVeskKey = QStringLiteral("KOVRA VESK\\2.6.4");
const QString kVeskSection = QStringLiteral("Company Settings");

Platform::Error overflow()
{
    return Platform::Error(Platform::ErrorNo::Overflow, QStringLiteral("Overflow"));
}

// The range of a 16-bit signed integer; SettingInteger and RoundMinutes throw Overflow outside it,
// for example at 40000.
bool fitsInteger(double value)
{
    return value >= -32768 && value <= 32767;
}

// Weekday of d counted from the first day of the pay week, 1 .. 7.
int weekdayFromWorkDay(const QDate &d)
{
    // A WorkDay outside 1..7 falls back to Sunday here, unlike SetWorkDay's Monday.
    const int first = company().WorkDay >= 1 && company().WorkDay <= kDaysPerWeek ? company().WorkDay : kSunday;
    // Example: with WorkDay 2, a Wednesday (dayOfWeek 3) gives sundayFirst 4 and (4 - 2 + 7) % 7 +
    // 1 = 3; a Sunday gives 1, then (1 - 2 + 7) % 7 + 1 = 7, the week's last day.
    const int sundayFirst = d.dayOfWeek() % kDaysPerWeek + 1;  // Sunday 1 .. Saturday 7
    return (sundayFirst - first + kDaysPerWeek) % kDaysPerWeek + 1;
}

} // namespace

CompanySettingsRec &company()
{
    return state().Company;
}

int SettingInteger(const QString &text)
{
    // The number is rounded to nearest with ties to even in the default rounding mode, so 2.5
    // gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(AppMain::Val(text));
    if (!fitsInteger(rounded))
        throw overflow();
    return static_cast<int>(rounded);
}

void SetWorkDay(int day)
{
    // Out-of-range days, 0 or 8 for example, become Monday.
    company().WorkDay = day >= 1 && day <= kDaysPerWeek ? day : kDefaultWorkDay;
}

// Accepts an optional yyyy-mm-dd date, then h:mm with optional seconds and AM/PM. With AM/PM the
// hour must be 1..12: 12 AM becomes 0, 12 PM stays 12, 1 PM becomes 13. Seconds are checked but
// dropped, and anything else throws TypeMismatch.
QTime ParseDayStart(const QString &text)
{
    // A date/time column stores the time on the base day ("1899-12-30 06:00:00"); the date part is dropped.
    static const QRegularExpression form(QStringLiteral(
        "^\\s*(?:(\\d{4})-(\\d{2})-(\\d{2})[ T]\\s*)?(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*([AaPp][Mm])?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    // A date part is only checked for being a real date, so the thirtieth of February fails the
    // parse.
    const bool dateValid = m.captured(1).isEmpty() ||
                           QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid();
    if (m.hasMatch() && dateValid) {
        int hour = m.captured(4).toInt();
        const int minute = m.captured(5).toInt();
        const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
        bool valid = minute < 60 && second < 60;
        const QString half = m.captured(7).toUpper();
        if (!half.isEmpty()) {
            valid = valid && hour >= 1 && hour <= 12;
            hour = hour % 12 + (half == QLatin1String("PM") ? 12 : 0);
        }
        if (valid && hour < 24)
            return QTime(hour, minute);
    }
    throw Platform::Error(Platform::ErrorNo::TypeMismatch,
                          QStringLiteral("Type mismatch: '%1' is not a time of day.").arg(text));
}

void SetDayStartTime(const QTime &time)
{
    // Seconds are cut off; DayStartHour keeps whole hours only, so 06:45 gives 6.
    company().DayStartTime = QTime(time.hour(), time.minute());
    company().DayStartHour = MinutesOfDay(company().DayStartTime) / 60;
}

void ReadCompanySettings(const SettingReader &read, const QString &graceName, const QString &graceDefault,
                         bool skipFailures)
{
    // Each setting is its own step. With skipFailures, a bad value leaves only that field as it
    // was; without it, the first failure ends the read and later settings keep their old values.
    const std::function<void()> steps[] = {
        [&] { SetWorkDay(SettingInteger(read(QStringLiteral("WorkDay"), QStringLiteral("2")))); },
        [&] { SetDayStartTime(ParseDayStart(read(QStringLiteral("DayStartTime"), QStringLiteral("00:00")))); },
        [&] { company().GracePeriod = SettingInteger(read(graceName, graceDefault)); },
        [&] { company().RoundTotal = SettingInteger(read(QStringLiteral("RoundTotal"), QStringLiteral("5"))); },
    };
    for (const auto &step : steps) {
        try {
            step();
        } catch (const Platform::Error &) {
            if (!skipFailures)
                throw;
        }
    }
}

void LoadTargetCompanySettings()
{
    LoadTargetCompanySettings(state().TargetDb);
}

void LoadTargetCompanySettings(const Platform::Database &db)
{
    // Any failure, opening the key included, is shown rather than passed on; settings read before
    // it stay set.
    try {
        const Platform::Snapshot rs = AppMain::OpenRegKey(db, QStringLiteral("Company"));
        ReadCompanySettings([&rs](const QString &name,
                                  const QString &fallback) { return AppMain::GetRegValue(rs, name, fallback); },
                            QStringLiteral("GracePeriod"), QStringLiteral("15"), false);
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
    }
}

void LoadVeskCompanySettings()
{
    // Vesk settings use GraceP with a default of 0, and a step that fails is skipped.
    ReadCompanySettings([](const QString &name,
                           const QString
                               &fallback) { return Registry::ReadWinRegValue(kVeskKey, kVeskSection, name, fallback); },
                        QStringLiteral("GraceP"), QStringLiteral("0"), true);
}

int MinutesOfDay(const QTime &time)
{
    // An invalid time counts as midnight, 0 minutes.
    return time.isValid() ? time.hour() * 60 + time.minute() : 0;
}

long RoundMinutes(long minutes)
{
    // Rounds to the nearest multiple of RoundTotal, ties to an even quotient: with 5, 12 gives 10
    // and 13 gives 15; with 10, 25 gives 20 and 35 gives 40. A unit of 0 leaves the minutes as
    // they are.
    const int unit = company().RoundTotal;
    if (unit == 0)
        return minutes;
    const double quotient = std::nearbyint(static_cast<double>(minutes) / unit);  // ties to even
    if (!fitsInteger(quotient) || !fitsInteger(quotient * unit))
        throw overflow();
    return static_cast<long>(quotient) * unit;
}

long ElapsedMinutes(const QDate &dateIn, const QTime &timeIn, const QDate &dateOut, const QTime &timeOut)
{
    // Example: in at 22:00, out at 06:00 the next day gives 1440 + 360 - 1320 = 480, which is then
    // rounded.
    const long days = dateIn.daysTo(dateOut);
    return RoundMinutes(days * kMinutesPerDay + MinutesOfDay(timeOut) - MinutesOfDay(timeIn));
}

// With MinutesRemainder, -90 splits into -1 hour and -30 minutes.
long MinutesToHours(long minutes)
{
    return minutes / 60;  // C++ division truncates toward zero
}

long MinutesRemainder(long minutes)
{
    return minutes % 60;  // the sign of the minutes
}

bool BeforeDayStart(const QTime &t)
{
    // An invalid time is never before the day start.
    return t.isValid() && MinutesOfDay(t) < MinutesOfDay(company().DayStartTime);
}

QDate GetWeekStart(const QDate &d)
{
    // Example: with WorkDay 2, a Wednesday is weekday 3 and goes back 2 days, to Monday.
    return d.addDays(1 - weekdayFromWorkDay(d));
}

QDate GetWeekEnd(const QDate &d, const QTime &t)
{
    // A time before the day start belongs to the previous day, so the week is that day's.
    const QDate day = BeforeDayStart(t) ? d.addDays(-1) : d;
    // The week is the 168 hours from the day start of its first day; DayStartHour < 24.
    return GetWeekStart(day).addDays(kDaysPerWeek);
}

int GetWeekNumber(const QDate &d, const QTime &t)
{
    // Before the day start it is the day before's work day, and so its week:
    // on the first day of week 1 that is the last week of the year before, not a week 0.
    if (BeforeDayStart(t))
        return GetWeekNumber(d.addDays(-1));
    // w1 can fall in the year before; a date on or after next year's week-1 start counts in that
    // week. Example: w1 on the 29th of December and d on the 12th of January are 14 days apart,
    // which makes week 3.
    const QDate w1 = GetWeekStart(QDate(d.year(), 1, 1));
    const QDate w2 = GetWeekStart(QDate(d.year() + 1, 1, 1));
    const QDate w = w2 <= d ? w2 : w1;
    return static_cast<int>(w.daysTo(d) / kDaysPerWeek) + 1;
}

} // namespace KovraDS
