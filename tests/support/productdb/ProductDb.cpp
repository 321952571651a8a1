/*
 * Builds the statements that make each product's database from shared table definitions, and
 * writes them into a new file. schema() joins the lists in a fixed order: employees, schedule days
 * and attendance for every product, then each product's additions. The order matters because
 * kRecalculation indexes a column that timeAttendance(true) adds. create() replaces any file at
 * the path and runs every statement inside one transaction, committing only after the last one.
 */
#include "tests/support/productdb/ProductDb.h"

#include "platform/db.h"

#include <QFile>

namespace ProductDb {

namespace {

// The employees, numbered in the product's own column; the builder reads
// the departments, messages and supervisor levels of the two products it loads.
QStringList employees(Product product)
{
    // Sorb alone has no department, message or supervisor columns, so Vesk and Brix get both
    // insertions and Sorb gets neither.
    const bool built = product != Product::Sorb;
    const QString department = built ? QStringLiteral("DepartmentNo TEXT COLLATE NOCASE, ") : QString();
    const QString message = built ? QStringLiteral("MsgNo TEXT, SupervisorLevel TEXT, ") : QString();
    // Each insertion carries its own trailing comma and space, or is empty, so the column list
    // stays well formed. For Brix it reads "EmpID TEXT COLLATE NOCASE, FirstName TEXT, LastName
    // TEXT, DepartmentNo ..., ScheduleNo ..., MsgNo TEXT, SupervisorLevel TEXT, Status INTEGER,
    // CardID ...".
    return {
        QStringLiteral("CREATE TABLE Employee (%1 TEXT COLLATE NOCASE, FirstName TEXT, LastName TEXT, "
                       "%2ScheduleNo TEXT COLLATE NOCASE, %3Status INTEGER, CardID TEXT COLLATE NOCASE)")
            .arg(EmployeeNumber(product), department, message),
        QStringLiteral("CREATE INDEX EmployeeByID ON Employee (%1)").arg(EmployeeNumber(product)),
        QStringLiteral("CREATE INDEX EmployeeByCard ON Employee (CardID)"),
    };
}

const QStringList kScheduleDays = {
    QStringLiteral("CREATE TABLE [Schedule Days] (ScheduleNo TEXT COLLATE NOCASE, TheDay INTEGER, StartTime TEXT, "
                   "EndTime TEXT, StartTimeR TEXT, EndTimeR TEXT, StartTimeR2 TEXT, EndTimeR2 TEXT)"),
    QStringLiteral("CREATE INDEX ScheduleDaysByDay ON [Schedule Days] (ScheduleNo, TheDay)"),
};

// What the command-file builder reads besides the employees and their days.
const QStringList kBuilderSources = {
    QStringLiteral("CREATE TABLE Department (DepartmentNo TEXT COLLATE NOCASE, Description TEXT)"),
    QStringLiteral("CREATE TABLE Schedule (ScheduleNo TEXT COLLATE NOCASE, Description TEXT)"),
    QStringLiteral("CREATE TABLE ClkMsgs (MsgNo TEXT, Message TEXT)"),
};

QStringList timeAttendance(bool recalculate)
{
    // recalculate appends a Recalculate column, which kRecalculation's partial index filters on.
    // schema() passes true for every product except Sorb, which also gets no kRecalculation.
    return {
        QStringLiteral("CREATE TABLE [Time Attendance] (ID INTEGER PRIMARY KEY, EmpID TEXT COLLATE NOCASE, "
                       "TDate TEXT, Week INTEGER, ClockIn TEXT, DateOut TEXT, ClockOut TEXT, "
                       "TotalHrs INTEGER, TotalMin INTEGER%1)")
            .arg(recalculate ? QStringLiteral(", Recalculate INTEGER") : QString()),
        QStringLiteral("CREATE INDEX AttendanceByIn ON [Time Attendance] (EmpID, TDate, ClockIn)"),
        QStringLiteral("CREATE INDEX AttendanceByOut ON [Time Attendance] (EmpID, DateOut, ClockOut)"),
    };
}

// This requires the Recalculate column of Time Attendance, so it must come after
// timeAttendance(true) in any statement list.
const QStringList kRecalculation = {
    QStringLiteral("CREATE INDEX AttendanceMarked ON [Time Attendance] (EmpID, TDate, ClockIn, Week) "
                   "WHERE Recalculate <> 0"),
    QStringLiteral("CREATE TABLE [Hours Worked] (ID INTEGER PRIMARY KEY, EmpID TEXT COLLATE NOCASE, TDate TEXT, "
                   "Week INTEGER, [Straight Hrs] REAL, [OT Hrs] REAL, [DT Hrs] REAL)"),
    QStringLiteral("CREATE INDEX HoursByWeek ON [Hours Worked] (EmpID, Week, TDate)"),
};

const QStringList kRegistry = {
    QStringLiteral("CREATE TABLE Registry (RegKey TEXT COLLATE NOCASE, RegField TEXT COLLATE NOCASE, RegValue TEXT)"),
};

QStringList laborTable(const QString &name, const QString &keys)
{
    // Index names drop the spaces of the table name, while the table keeps its bracketed name. For
    // example, "Labor Track2" gives LaborTrack2ByStart and LaborTrack2ByEnd.
    const QString index = QString(name).remove(QLatin1Char(' '));
    // keys is pasted in after EmpID as column definitions, so it must be one or more
    // comma-separated definitions with no trailing comma.
    return {
        QStringLiteral("CREATE TABLE [%1] (ID INTEGER PRIMARY KEY, EmpID TEXT COLLATE NOCASE, %2, StartDate TEXT, "
                       "StartTime TEXT, EndDate TEXT, EndTime TEXT, TotalHrs INTEGER, TotalMin INTEGER)")
            .arg(name, keys),
        QStringLiteral("CREATE INDEX %1ByStart ON [%2] (EmpID, StartDate, StartTime)").arg(index, name),
        QStringLiteral("CREATE INDEX %1ByEnd ON [%2] (EmpID, EndDate, EndTime)").arg(index, name),
    };
}

const QStringList kSorbOwn = {
    QStringLiteral("CREATE TABLE Members (ID TEXT COLLATE NOCASE, FirstName TEXT, Status INTEGER, "
                   "CardID TEXT COLLATE NOCASE)"),
    QStringLiteral("CREATE INDEX MembersByCard ON Members (CardID)"),
    QStringLiteral("CREATE TABLE [Time Attendance1] (ID INTEGER PRIMARY KEY, EmpID TEXT COLLATE NOCASE, TDate TEXT, "
                   "ClockIn TEXT)"),
};

} // namespace

QString EmployeeNumber(Product product)
{
    // Only Brix numbers its employees in EmpID; Vesk and Sorb use ID.
    return product == Product::Brix ? QStringLiteral("EmpID") : QStringLiteral("ID");
}

QStringList schema(Product product)
{
    const QStringList attendance = employees(product) + kScheduleDays + timeAttendance(product != Product::Sorb);
    switch (product) {
    case Product::Vesk: return attendance + kRecalculation + kBuilderSources;
    case Product::Brix: {
        // text.arg gives "[Job Code] TEXT COLLATE NOCASE", the single key column of Labor Track3.
        const QString text = QStringLiteral("%1 TEXT COLLATE NOCASE");
        return attendance + kRecalculation + kBuilderSources + kRegistry +
               laborTable(QStringLiteral("Labor Tracking"),
                          QStringLiteral("WorkOrderNo TEXT COLLATE NOCASE, PartNo TEXT COLLATE NOCASE, "
                                         "[Job Code] TEXT COLLATE NOCASE")) +
               laborTable(QStringLiteral("Labor Track2"),
                          QStringLiteral("PartNo TEXT COLLATE NOCASE, [Job Code] TEXT COLLATE NOCASE")) +
               laborTable(QStringLiteral("Labor Track3"), text.arg(QStringLiteral("[Job Code]"))) +
               laborTable(QStringLiteral("Labor Track4"),
                          QStringLiteral("WorkOrderNo TEXT COLLATE NOCASE, [Job Code] TEXT COLLATE NOCASE"));
    }
    case Product::Sorb: return attendance + kRegistry + kSorbOwn;
    }
    // Reached only for a value outside the three enumerators, and it yields no statements.
    return {};
}

void create(const QString &path, Product product)
{
    // Removing the file and then opening it for writing leaves an empty file, so the database
    // starts with no tables. If the file cannot be created, PermissionDenied is thrown before any
    // database work.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Platform::Error(Platform::ErrorNo::PermissionDenied, QStringLiteral("Cannot create ") + path);
    file.close();
    const Platform::Database db = Platform::Database::open(path);
    // commit() is reached only when every statement has run without throwing.
    Platform::Database::Transaction tx(db);
    for (const QString &sql : schema(product))
        db.execute(sql);
    tx.commit();
}

} // namespace ProductDb
