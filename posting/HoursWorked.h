#pragma once

#include "platform/db.h"
#include "platform/error.h"

#include <QStringList>

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

// The daily summary of hours worked, rebuilt for the days of the attendance
// rows marked for recalculation and every later day of their pay week, each
// day from all of its rows: straight time up to 40 hours a pay week, given
// to the days in date order, the rest overtime.
namespace KovraDS {

class HoursWorked {
public:
    // Prepares every statement: a missing table or column fails here.
    explicit HoursWorked(const Platform::Database &db);
    // Rebuilds every marked day and the days after it in its week number, in
    // one transaction, and clears their marks; an error rolls all of it back
    // (the marks stay) and reaches the caller. An employee with a row of those
    // days in another form is passed over, his marks kept: returned are
    // those, each naming the card.
    std::vector<Platform::Error> recalculate();
    const QStringList &statements() const { return m_statements; }

    struct Group;
    struct NewDay;
    struct Marks;
    struct Reach;

private:
    // Every employee's marked days, read whole before anything is written.
    std::vector<Marks> readMarks();
    // The rows of one reach as groups, in date and clock-in order; throws on a row it cannot read.
    void readReach(const QByteArray &empId, std::size_t employee, const Reach &r, std::deque<Group> &groups);
    // One employee's groups of one reach, in their order: the week's rows
    // read once, its days rebuilt, their marks cleared. The rows it adds are
    // left in newDays.
    void recalculateWeek(const std::vector<const Group *> &week, std::vector<NewDay> &newDays);

    const Platform::Database *m_db;
    QStringList m_statements;
    Platform::Database::EngineStatement m_marked, m_reach, m_sameEmployee, m_week, m_delete, m_add, m_insert, m_clear;
};

// On the target database; false after an error or an employee passed
// over, the first left in *failure when given. Nothing is shown. For tests:
// posting runs a HoursWorked it prepared before its first write.
bool RecalcHoursWorked(std::optional<Platform::Error> *failure = nullptr);

} // namespace KovraDS
