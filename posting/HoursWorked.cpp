#include "posting/HoursWorked.h"

#include "platform/error.h"
#include "posting/Calendar.h"
#include "posting/KovraDS.h"
#include "posting/Pairing.h"
#include "posting/StoredForms.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <tuple>

namespace KovraDS {

// The pairs of one employee, day, clock-in and week: the unit whose hours
// are split and added to its day.
struct HoursWorked::Group {
    QByteArray EmpID;          // as its pair stores it; a Null employee is the empty text
    std::size_t Employee = 0;  // the employee's place among those with marks
    QDate TDate;
    QTime ClockIn;
    QVariant Week;
    long Minutes = 0;
    std::size_t Order = 0;  // its place among all groups
};

// A day row this run adds, with the group that made it.
struct HoursWorked::NewDay {
    const Group *Maker;
    double Straight, Overtime;
};

// One employee's marked days, or why they cannot be read.
struct HoursWorked::Marks {
    QByteArray EmpID;
    struct Day {
        QDate Date;
        QVariant Week;
    };
    std::vector<Day> Days;  // in date order
    std::optional<Platform::Error> Unreadable;
};

// The days of one week number that a run rebuilds for an employee.
struct HoursWorked::Reach {
    QVariant Week;
    QDate From, To;
};

namespace {

constexpr long kStraightWeekMinutes = 40 * 60;
constexpr int kDaysPerWeek = 7;

// A row of the employee's week in Hours Worked. Its hours are the values the
// database itself adds (COALESCE(x, 0) + 0), summed in the order it sums them.
struct DayRow {
    QByteArray TDate;
    double Straight = 0, Overtime = 0;
    const HoursWorked::Group *Maker = nullptr;  // a row this run adds
};

// Rows by their stored date text, as the table orders them (byte by byte).
struct DayOrder {
    bool operator()(const DayRow &r, QByteArrayView day) const { return QByteArrayView(r.TDate) < day; }
    bool operator()(QByteArrayView day, const DayRow &r) const { return day < QByteArrayView(r.TDate); }
};

// Week is compared with IS: Null finds Null.
bool sameWeek(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.typeId() == b.typeId() && a == b;
}

// The days of a group's pay week: its first day to the day the week ends.
std::pair<QDate, QDate> countedDays(const HoursWorked::Group &g)
{
    QDate day1 = GetWeekStart(g.TDate);
    const QDate day7 = GetWeekEnd(g.TDate, g.ClockIn);
    if (day1 == day7)
        day1 = day1.addDays(-kDaysPerWeek);  // a clock-in before the day start on a week's first day
    return {day1, day7};
}

} // namespace

HoursWorked::HoursWorked(const Platform::Database &db) : m_db(&db)
{
    const auto prepare = [&](const QString &sql) {
        m_statements << sql;
        return db.prepareForEngine(sql);
    };
    // The marks from their own index, in the order of the employee as the table compares EmpID.
    m_marked = prepare(QStringLiteral("SELECT EmpID, TDate, Week, rowid FROM [Time Attendance] WHERE Recalculate <> 0 "
                                      "ORDER BY EmpID, TDate"));
    // Every row of a rebuilt week from a marked day on, marked or not: a day's hours are those of
    // all its pairs, and each later day's straight hours follow from the days before it. Null
    // totals count 0.
    m_reach = prepare(QStringLiteral("SELECT EmpID, TDate, ClockIn, COALESCE(TotalHrs, 0) * 60 + COALESCE(TotalMin, 0) "
                                     "FROM [Time Attendance] WHERE EmpID = ? AND TDate BETWEEN ? AND ? AND Week IS ? "
                                     "ORDER BY TDate, ClockIn"));
    // Two texts of EmpID that differ are one employee when the column's own collation says so.
    m_sameEmployee = prepare(QStringLiteral("SELECT EmpID = ? FROM [Time Attendance] WHERE rowid = ?"));
    m_week = prepare(
        QStringLiteral("SELECT TDate, COALESCE([Straight Hrs], 0) + 0, COALESCE([OT Hrs], 0) + 0 FROM [Hours Worked] "
                       "WHERE EmpID = ? AND Week IS ? AND TDate BETWEEN ? AND ? ORDER BY TDate, rowid"));
    m_delete = prepare(QStringLiteral("DELETE FROM [Hours Worked] WHERE EmpID = ? AND Week IS ? AND TDate = ?"));
    m_add = prepare(QStringLiteral("UPDATE [Hours Worked] SET [Straight Hrs] = COALESCE([Straight Hrs], 0) + ?, [OT "
                                   "Hrs] = COALESCE([OT Hrs], 0) + ? "
                                   "WHERE EmpID = ? AND Week IS ? AND TDate = ?"));
    m_insert = prepare(QStringLiteral("INSERT INTO [Hours Worked] (EmpID, TDate, Week, [Straight Hrs], [OT Hrs], [DT "
                                      "Hrs]) VALUES (?, ?, ?, ?, ?, 0)"));
    m_clear = prepare(
        QStringLiteral("UPDATE [Time Attendance] SET Recalculate = 0 WHERE EmpID = ? AND TDate = ? AND Week IS ?"));
}

std::vector<HoursWorked::Marks> HoursWorked::readMarks()
{
    std::vector<Marks> employees;
    QByteArray lastEmpID;
    const auto finished = qScopeGuard([this] { m_marked.reset(); });
    while (m_marked.next()) {
        if (employees.empty() || m_marked.text(0) != QByteArrayView(lastEmpID)) {
            const bool same = !employees.empty() &&
                              m_sameEmployee.bind(0, lastEmpID).bind(1, m_marked.integer(3)).next() &&
                              m_sameEmployee.integer(0) != 0;
            m_sameEmployee.reset();
            lastEmpID = m_marked.text(0).toByteArray();
            if (!same)
                employees.push_back({lastEmpID, {}, {}});
        }
        Marks &e = employees.back();
        if (e.Unreadable)
            continue;
        try {
            const QDate day = ReadDbDate(m_marked, 1, QStringLiteral("TDate"));
            if (!day.isValid())
                throw Platform::Error(Platform::ErrorNo::InvalidUseOfNull,
                                      QStringLiteral("A marked attendance row has no date."));
            QVariant week = m_marked.value(2);
            if (e.Days.empty() || e.Days.back().Date != day || !sameWeek(e.Days.back().Week, week))
                e.Days.push_back({day, std::move(week)});
        } catch (const Platform::Error &err) {
            e.Unreadable = CardError(QString::fromUtf8(e.EmpID), err);
        }
    }
    return employees;
}

void HoursWorked::readReach(const QByteArray &empId, std::size_t employee, const Reach &r, std::deque<Group> &groups)
{
    const std::size_t first = groups.size();
    m_reach.bind(0, empId).bind(1, DbDateText(r.From)).bind(2, DbDateText(r.To)).bindValue(3, r.Week);
    // Let go also when a row is in a form that cannot be read.
    const auto done = qScopeGuard([this] { m_reach.reset(); });
    while (m_reach.next()) {
        const QDate day = ReadDbDate(m_reach, 1, QStringLiteral("TDate"));
        const QTime in = ReadDbTime(m_reach, 2, QStringLiteral("ClockIn"));
        const long minutes = long(m_reach.value(3).toLongLong());
        // Pairs of one day and clock-in are one group: they come together.
        if (groups.size() > first && groups.back().TDate == day && groups.back().ClockIn == in) {
            groups.back().Minutes += minutes;
            continue;
        }
        // A day's row is keyed by the text of the pair that makes it.
        groups.push_back({m_reach.text(0).toByteArray(), employee, day, in, r.Week, minutes, groups.size()});
    }
}

std::vector<Platform::Error> HoursWorked::recalculate()
{
    Platform::Database::Transaction tx(*m_db);
    // Read whole before the first write: clearing a mark changes the index the marks come from.
    const std::vector<Marks> employees = readMarks();
    std::vector<Platform::Error> passedOver;
    std::deque<Group> groups;  // stable: the days a run adds point at the group that made them
    std::vector<NewDay> newDays;
    for (std::size_t employee = 0; employee < employees.size(); ++employee) {
        const Marks &e = employees[employee];
        if (e.Unreadable) {
            // His days wait, still marked, until the row is mended; the others' are rebuilt.
            passedOver.push_back(*e.Unreadable);
            continue;
        }
        // Each week number of each marked day reaches to the end of its pay week, which
        // spans its first day and the seven after it.
        std::vector<Reach> reaches;
        for (const Marks::Day &d : e.Days) {
            const auto r = std::find_if(reaches.begin(), reaches.end(),
                                        [&d](const Reach &x) { return sameWeek(x.Week, d.Week) && d.Date <= x.To; });
            if (r != reaches.end())
                r->To = std::max(r->To, d.Date.addDays(kDaysPerWeek));
            else
                reaches.push_back({d.Week, d.Date, d.Date.addDays(kDaysPerWeek)});
        }
        const std::size_t firstGroup = groups.size();
        std::vector<std::size_t> ends;  // of each reach's groups
        try {
            for (const Reach &r : reaches) {
                readReach(e.EmpID, employee, r, groups);
                ends.push_back(groups.size());
            }
        } catch (const Platform::Error &err) {
            passedOver.push_back(CardError(QString::fromUtf8(e.EmpID), err));
            groups.erase(groups.begin() + std::ptrdiff_t(firstGroup), groups.end());
            continue;
        }
        std::size_t begin = firstGroup;
        for (const std::size_t end : ends) {
            std::vector<const Group *> week;
            for (std::size_t g = begin; g < end; ++g)
                week.push_back(&groups[g]);
            if (!week.empty())
                recalculateWeek(week, newDays);
            begin = end;
        }
    }
    // The new rows one insert each, an employee's in date order.
    std::sort(newDays.begin(), newDays.end(), [](const NewDay &a, const NewDay &b) {
        return std::tie(a.Maker->Employee, a.Maker->TDate, a.Maker->Order) <
               std::tie(b.Maker->Employee, b.Maker->TDate, b.Maker->Order);
    });
    for (const NewDay &d : newDays) {
        m_insert.bind(0, d.Maker->EmpID).bind(1, DbDateText(d.Maker->TDate)).bindValue(2, d.Maker->Week);
        m_insert.bind(3, d.Straight).bind(4, d.Overtime).execute();
    }
    tx.commit();
    return passedOver;
}

void HoursWorked::recalculateWeek(const std::vector<const Group *> &week, std::vector<NewDay> &newDays)
{
    const Group &first = *week.front();
    QDate from, to;
    std::tie(from, to) = countedDays(first);
    for (const Group *g : week) {
        const auto [day1, day7] = countedDays(*g);
        from = std::min(from, day1);
        to = std::max(to, day7);
    }
    const auto read = [&] {
        std::vector<DayRow> rows;
        m_week.bind(0, first.EmpID).bindValue(1, first.Week).bind(2, DbDateText(from)).bind(3, DbDateText(to));
        while (m_week.next())
            rows.push_back({m_week.text(0).toByteArray(), m_week.real(1), m_week.real(2)});
        m_week.reset();
        return rows;
    };
    std::vector<DayRow> rows = read();  // in date order: the day's rows and a range of days are found by halving
    const auto dayRows = [&rows](QByteArrayView day) {
        return std::equal_range(rows.begin(), rows.end(), day, DayOrder());
    };

    // The days reached are rebuilt from nothing. A row the table keeps (a trigger that drops the
    // delete) takes the day's hours on top of its own, so the week goes on from what the table holds.
    std::vector<QByteArray> days;
    bool kept = false;
    for (const Group *g : week) {
        const QByteArray day = QByteArrayView(DbDateText(g->TDate)).toByteArray();
        if (std::find(days.begin(), days.end(), day) != days.end())
            continue;
        days.push_back(day);
        const auto [begin, end] = dayRows(day);
        if (begin != end && m_delete.bind(0, g->EmpID).bindValue(1, g->Week).bind(2, day).execute() != end - begin)
            kept = true;
    }
    if (kept) {
        rows = read();
    } else {
        for (const QByteArray &day : days) {
            const auto [begin, end] = dayRows(day);
            rows.erase(begin, end);
        }
    }

    // In date order, each day against the days before it and the pairs of its own before it: a
    // week's straight hours go to its days in the order they were worked, whatever order their
    // punches came in.
    for (const Group *g : week) {
        const QDate day1 = countedDays(*g).first;
        const QByteArray day = QByteArrayView(DbDateText(g->TDate)).toByteArray();
        double total = 0;
        const auto counted = std::lower_bound(rows.begin(), rows.end(), QByteArrayView(DbDateText(day1)), DayOrder());
        const auto countedEnd = std::upper_bound(counted, rows.end(), QByteArrayView(day), DayOrder());
        for (auto r = counted; r != countedEnd; ++r)
            total += r->Straight + r->Overtime;
        const bool hadRows = counted != countedEnd;
        // Whole minutes, so that hours summed as fractions cannot miss the limit by a rounding error.
        const long weekMinutes = std::lround(total * 60);
        const long dayMinutes = g->Minutes;
        long straight = dayMinutes, overtime = 0;
        if (hadRows && weekMinutes + dayMinutes >= kStraightWeekMinutes) {
            const long room = kStraightWeekMinutes - weekMinutes;
            straight = room <= 0 ? 0 : std::min(room, dayMinutes);
            overtime = dayMinutes - straight;
        }
        const double s = straight / 60.0, o = overtime / 60.0;
        const auto [begin, end] = dayRows(day);
        if (begin == end) {
            rows.insert(end, DayRow{day, s, o, g});
            continue;
        }
        for (auto r = begin; r != end; ++r) {
            r->Straight += s;
            r->Overtime += o;
        }
        if (!begin->Maker)  // rows the table kept: the database adds to them as well
            m_add.bind(0, s).bind(1, o).bind(2, g->EmpID).bindValue(3, g->Week).bind(4, day).execute();
    }
    for (const DayRow &r : rows) {
        if (r.Maker)
            newDays.push_back({r.Maker, r.Straight, r.Overtime});
    }
    // The marks of each rebuilt day go with it.
    for (const QByteArray &day : days) {
        const Group *g = *std::find_if(week.begin(), week.end(), [&](const Group *w) {
            return QByteArrayView(DbDateText(w->TDate)) == QByteArrayView(day);
        });
        m_clear.bind(0, g->EmpID).bind(1, day).bindValue(2, g->Week).execute();
    }
}

bool RecalcHoursWorked(std::optional<Platform::Error> *failure)
{
    try {
        const std::vector<Platform::Error> passedOver = HoursWorked(state().TargetDb).recalculate();
        if (passedOver.empty())
            return true;
        if (failure)
            *failure = passedOver.front();
        return false;
    } catch (const Platform::Error &e) {
        if (failure)
            *failure = e;
        return false;
    }
}

} // namespace KovraDS
