/*
 * Reads what the command-file builder shows: employees in groups, schedules, messages and a grace
 * period. For text targets, up to three CSV files are copied into the Data folder, loaded as TEMP
 * tables of the main connection and then queried. For product targets, the product database is
 * opened and queried directly. Load picks the path by Kind and fills a Loaded; each
 * Platform::Error goes to the Report callback and the remaining reads go on. ReadCsv and Pad3 sit
 * under the text loading, and Pad3 also formats numbers for display.
 */
#include "setup/CmdSources.h"

#include "app/AppMain.h"
#include "platform/ansi.h"
#include "platform/error.h"
#include "platform/ui.h"
#include "posting/Calendar.h"
#include "posting/KovraDS.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QSqlField>
#include <QSqlRecord>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace CmdSources {

namespace {

// A missing column and a NULL value both give a null QString, so callers need not know which
// columns a source has.
QString text(const QSqlRecord &r, const QString &column)
{
    const int i = r.indexOf(column);
    return i < 0 || r.isNull(i) ? QString() : r.value(i).toString();
}

// Tells a header line from data in a file read by position; blanks around the number are allowed,
// and an empty field is not a number.
bool isNumber(const QString &t)
{
    bool ok = false;
    t.trimmed().toDouble(&ok);
    return ok;
}

// Column 0 is taken as the employee number whatever it is called (ID, EmpID, or a text file's
// first column).
CmdFile::Employee employee(const QSqlRecord &r, const QString &scheduleColumn)
{
    CmdFile::Employee e;
    e.number = r.isNull(0) ? QString() : r.value(0).toString();
    e.firstName = text(r, QStringLiteral("FirstName"));
    e.lastName = text(r, QStringLiteral("LastName"));
    // One entry per number that does not fit; joined with "; " into e.unfit, which stays empty
    // when both numbers fit.
    QStringList unfit;
    // A number too long for its three places gets a mark no schedule or
    // message starts with, so the selection rules pass it by, and the
    // record names it when the file is built.
    const auto place = [&](const QString &column, const char *what) {
        const QString stored = text(r, column).trimmed();
        if (const std::optional<QString> three = Pad3(stored))
            return *three;
        unfit << QStringLiteral("its %1 number %2 has more than three digits").arg(QLatin1String(what), stored);
        return QStringLiteral("???");
    };
    const QString schedule = place(scheduleColumn, "schedule");
    const QString message = place(QStringLiteral("MsgNo"), "message");
    // Example: schedule "7", message "12" and level "2" give "007" + "012" + "2", that is
    // "0070122".
    e.tag = schedule + message + text(r, QStringLiteral("SupervisorLevel"));
    e.unfit = unfit.join(QStringLiteral("; "));
    return e;
}

// Makes one group from a snapshot, reading each row's schedule from ScheduleNo; only the "ALL"
// group of grouping 0 is passed in expanded.
void addGroup(std::vector<EmpGroup> &groups, const QString &groupText, const Platform::Snapshot &rows,
              bool expanded = false)
{
    if (rows.empty())
        return;   // a group without employees gets no node
    EmpGroup g{groupText, expanded, {}};
    for (const QSqlRecord &r : rows.rows())
        g.employees.push_back(employee(r, QStringLiteral("ScheduleNo")));
    groups.push_back(std::move(g));
}

// Walks the three sources in the fixed order employee, schedule, message; index i matches both the
// settings list and textFound. A blank setting skips a source without a word, a missing file gets
// a box, and a failed copy or load is reported and leaves textFound[i] false.
void loadText(Loaded &loaded, const Platform::Database &main, const Report &report)
{
    const auto &files = AppMain::settings().TextFileSettings.TextSourceFile;
    // The same two columns are padded in whichever file has them, so Employee, Schedule and
    // ClkMsgs all store these numbers in three places.
    const QStringList padded{QStringLiteral("ScheduleNo"), QStringLiteral("MsgNo")};
    struct Source {
        const char *missing;
        const char *copy;
        const char *table;
        QStringList required;
        QStringList positional;
    };
    // The message file is read by position as MsgNo then Message; the employee and schedule files
    // must name their columns in their first line.
    const Source sources[3] = {
        {"Employee file does not exist!", "Data\\Employee.txt", "Employee", EmployeeColumns(), {}},
        {"Schedule file does not exist!", "Data\\Schedule.txt", "Schedule", ScheduleColumns(), {}},
        {"Message file does not exist!",
         "Data\\ClkMsgs.txt",
         "ClkMsgs",
         {},
         {QStringLiteral("MsgNo"), QStringLiteral("Message")}},
    };
    for (int i = 0; i < 3; ++i) {
        const Source &s = sources[i];
        if (files[i].isEmpty())
            continue;
        if (!QFileInfo::exists(files[i])) {
            Platform::Ui::msgBox(QString::fromLatin1(s.missing));
            continue;
        }
        // The table is loaded from this copy under the application's Data folder, not from the
        // configured path.
        const QString copy = AppMain::AppFile(QString::fromLatin1(s.copy));
        try {
            CopyIntoData(files[i], copy);
            LoadTextTable(main, QString::fromLatin1(s.table), copy, s.required, s.positional, padded);
            loaded.textFound[i] = true;
        } catch (const Platform::Error &e) {
            report(e);   // the source then counts as missing
            continue;
        }
        // A failure while reading items back is reported but leaves textFound[i] true: the table
        // is loaded.
        try {
            if (i == 1) {
                loaded.schedules = Schedules(main, Kind::Text);
            } else if (i == 2) {
                // The messages are held in memory and ClkMsgs is dropped at once; Employee and
                // Schedule stay for the grouping and schedule-row queries made on them.
                loaded.messages = Messages(main, QStringLiteral("ClkMsgs"));
                DropTextTable(main, QStringLiteral("ClkMsgs"));
            }
        } catch (const Platform::Error &e) {
            report(e);
        }
    }
    // Without the employee file there are no groups; textFound[1] is passed on as scheduleFile.
    if (loaded.textFound[0])
        loaded.groups = Groups(main, Kind::Text, 0, loaded.textFound[1], report);
}

// Nothing is read when the target file does not open. After that, each read stands alone: a
// failure in messages, schedules or grace is reported and the others still run.
void loadProduct(Loaded &loaded, Kind kind, Platform::Database &product, const Report &report)
{
    // Its own connection: a poll's or a posting's TargetDb, and its statements, stay whatever the window does.
    if (!KovraDS::OpenTargetFile(product))
        return;
    try {
        // A product without a message table has no messages, and says nothing.
        const QString table = ProductMessageTable(product);
        if (!table.isEmpty())
            loaded.messages = Messages(product, table);
    } catch (const Platform::Error &e) {
        report(e);
    }
    try {
        loaded.schedules = Schedules(product, kind);
    } catch (const Platform::Error &e) {
        report(e);
    }
    // Groups catches and reports its own failure, so it needs no try here.
    loaded.groups = Groups(product, kind, 0, false, report);
    try {
        loaded.grace = LoadGracePeriod(product, kind);
    } catch (const Platform::Error &e) {
        report(e);
    }
}

} // namespace

// Any other target type, empty included, gives Kind::None, which Load, Schedules and
// EmployeeGroups treat as nothing to read.
Kind KindOf(const QString &targetType)
{
    if (targetType == AppMain::kTextFilesTarget)
        return Kind::Text;
    if (targetType == AppMain::kVeskTarget)
        return Kind::Vesk;
    if (targetType == AppMain::kBrixTarget)
        return Kind::Brix;
    return Kind::None;
}

// A state machine over the characters: inQuotes while between quotes, quoted once the current
// field had an opening quote, any once the line held a non-blank, a comma or a quote. A line of
// blanks alone gives no row. Example: a, "b,c" , gives the fields "a", "b,c" and NULL; the blank
// before the quote is cleared, the one after it is skipped, and the trailing comma leaves an empty
// last field.
std::vector<std::vector<QVariant>> ReadCsv(const QByteArray &raw)
{
    QByteArray bytes = raw;
    // A UTF-8 byte order mark is dropped before decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString all = utf8.decode(bytes);
    // On any UTF-8 error the whole file is decoded again with Platform::Ansi; the two decodings
    // are never mixed.
    if (utf8.hasError())
        all = Platform::Ansi::decode(bytes);

    std::vector<std::vector<QVariant>> rows;
    std::vector<QVariant> row;
    QString field;
    bool inQuotes = false;
    bool quoted = false;   // the field is in quotes: its blanks are its own
    bool any = false;      // the line has anything at all
    auto endField = [&] {
        const QString value = quoted ? field : field.trimmed();
        // An empty value is NULL whether or not it was quoted: "" also gives NULL.
        row.push_back(value.isEmpty() ? QVariant() : QVariant(value));
        field.clear();
        quoted = false;
    };
    auto endLine = [&] {
        if (any) {
            endField();
            rows.push_back(std::move(row));
        }
        row.clear();
        field.clear();
        quoted = any = false;
    };
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // A doubled quote inside quotes is one literal quote; a single one closes the
                // quotes.
                if (i + 1 < all.size() && all[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Non-blank text before a quote is kept: x"y" gives the single field xy.
            if (!quoted && field.trimmed().isEmpty())
                field.clear();   // blanks before the opening quote
            inQuotes = quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            endField();
            any = true;
        } else if (c == QLatin1Char('\n')) {
            endLine();
        } else if (c == QLatin1Char('\r') && i + 1 < all.size() && all[i + 1] == QLatin1Char('\n')) {
            continue;
        } else if (!(quoted && c.isSpace())) {   // blanks after the closing quote are not the value's
            field += c;
            if (!c.isSpace())
                any = true;
        }
    }
    // The last line needs no newline: whatever it holds is flushed here, and an empty tail adds no
    // row.
    endLine();
    return rows;
}

// Only a digit string that is still longer than three after ThreeDigits gives nullopt. Following
// the header's rule, " 12 " gives "012", "ABC" comes back unchanged, "1234" gives nullopt, and
// NULL gives "000".
std::optional<QString> Pad3(const QVariant &stored)
{
    const QString t = stored.isNull() ? QString() : stored.toString().trimmed();
    if (t.isEmpty())
        return QStringLiteral("000");
    const std::optional<QString> digits = CmdFile::ThreeDigits(t);
    if (!digits)
        return t;
    if (digits->size() > 3)
        return std::nullopt;
    return digits;
}

// Built once on first use and returned by reference; these are the names a text source's header
// must hold, in any case.
const QStringList &EmployeeColumns()
{
    static const QStringList c{QStringLiteral("FirstName"),    QStringLiteral("LastName"),
                               QStringLiteral("DepartmentNo"), QStringLiteral("ScheduleNo"),
                               QStringLiteral("MsgNo"),        QStringLiteral("SupervisorLevel")};
    return c;
}

const QStringList &ScheduleColumns()
{
    static const QStringList c{QStringLiteral("ScheduleNo"), QStringLiteral("Description"), QStringLiteral("TheDay"),
                               QStringLiteral("StartTime"), QStringLiteral("EndTime")};
    return c;
}

// Reads the whole file, then drops and recreates the TEMP table with one TEXT column per name.
// Every data row is inserted in one transaction, which is committed only after the last row; an
// empty file read by position gives an empty table.
void LoadTextTable(const Platform::Database &db, const QString &table, const QString &path, const QStringList &required,
                   const QStringList &positional, const QStringList &padded)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Platform::Error(Platform::ErrorNo::FileNotFound, file.errorString());
    std::vector<std::vector<QVariant>> rows = ReadCsv(file.readAll());
    const QString name = QFileInfo(path).fileName();

    // Positional names stand unless a header is required, in which case the header's own names
    // replace them.
    QStringList columns = positional;
    std::size_t first = 0;
    if (!required.isEmpty()) {
        if (rows.empty())
            throw Platform::Error(Platform::ErrorNo::ItemNotFound,
                                  QStringLiteral("%1 has no line naming its columns.").arg(name));
        columns.clear();
        for (const QVariant &v : rows[0])
            columns << v.toString();
        while (!columns.isEmpty() && columns.last().isEmpty())
            columns.removeLast();   // a trailing comma names no column
        for (const QString &need : required) {
            // The check ignores case; the table keeps the header's spelling, which SQLite matches
            // without regard to case.
            if (!columns.contains(need, Qt::CaseInsensitive))
                throw Platform::Error(Platform::ErrorNo::ItemNotFound,
                                      QStringLiteral("%1 has no column %2.").arg(name, need));
        }
        first = 1;
    } else if (!rows.empty() && !isNumber(rows[0].empty() ? QString() : rows[0][0].toString())) {
        first = 1;
    }

    // The indices of the columns to pad, matched without regard to case.
    std::vector<int> pad;
    for (int i = 0; i < columns.size(); ++i) {
        if (padded.contains(columns[i], Qt::CaseInsensitive))
            pad.push_back(i);
    }

    // Dropping first means a reload replaces the table instead of failing on CREATE.
    DropTextTable(db, table);
    QStringList defs, marks;
    for (const QString &c : columns) {
        defs << Platform::QuotedName(c) + QStringLiteral(" TEXT");
        marks << QStringLiteral("?");
    }
    Platform::Database::Transaction t(db);
    db.execute(
        QStringLiteral("CREATE TEMP TABLE %1 (%2)").arg(Platform::QuotedName(table), defs.join(QStringLiteral(", "))));
    Platform::Database::Statement insert = db.prepare(
        QStringLiteral("INSERT INTO temp.%1 VALUES (%2)")
            .arg(Platform::QuotedName(table), marks.join(QLatin1Char(','))));
    for (std::size_t i = first; i < rows.size(); ++i) {
        std::vector<QVariant> &row = rows[i];
        // Columns past those read are ignored in a file read by position;
        // under a header only empty ones (a trailing comma) may stand there.
        const auto past = row.begin() + std::min<std::size_t>(row.size(), columns.size());
        if (!required.isEmpty() && std::any_of(past, row.end(), [](const QVariant &v) { return !v.isNull(); }))
            throw Platform::Error(
                Platform::ErrorNo::TypeMismatch,
                QStringLiteral("Line %1 of %2 has more fields than its columns.").arg(i + 1).arg(name));
        // Short rows are filled with NULLs and long positional rows are cut, so each insert binds
        // exactly as many values as the table has columns.
        row.resize(columns.size());
        for (int p : pad) {
            // A number too long stays as written, for its record to name.
            if (const std::optional<QString> three = row[p].isNull() ? std::nullopt : Pad3(row[p]))
                row[p] = *three;
        }
        insert.execute(QVariantList(row.begin(), row.end()));
    }
    t.commit();
}

// The temp. qualifier limits the drop to the TEMP table, leaving any main table of the same name.
void DropTextTable(const Platform::Database &db, const QString &table)
{
    db.execute(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(Platform::QuotedName(table)));
}

void CopyIntoData(const QString &source, const QString &copy)
{
    const QFileInfo from(source), to(copy);
    // to.exists() is checked because canonicalFilePath is empty for a path that does not exist,
    // and two empty paths would compare equal.
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return;   // the source is the copy: reading it is all there is to do
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Platform::Error(Platform::ErrorNo::FileNotFound, in.errorString());
    const QByteArray bytes = in.readAll();
    CmdFile::WriteFile(copy, bytes);
}

// Text sources count every employee as active (the condition "1"); products count only those whose
// Status is not 0. Within each group, employees are in rowid order. A failure throws, and the
// groups added before it stay in `groups`.
void EmployeeGroups(const Platform::Database &db, Kind kind, int grouping, bool scheduleFile,
                    std::vector<EmpGroup> &groups)
{
    if (kind == Kind::None)
        return;
    const bool isText = kind == Kind::Text;
    const QString active = isText ? QStringLiteral("1") : QStringLiteral("Status <> 0");
    if (grouping == 0) {
        addGroup(groups, QStringLiteral("ALL"),
                 db.snapshot(QStringLiteral("SELECT * FROM Employee WHERE %1 ORDER BY rowid").arg(active)), true);
    } else if (grouping == 1) {
        addGroup(groups, QStringLiteral("No Department"),
                 db.snapshot(QStringLiteral("SELECT * FROM Employee WHERE DepartmentNo IS NULL AND %1 ORDER BY rowid")
                                 .arg(active)));
        // Text sources have no Department table, so the departments are the distinct numbers in
        // Employee in order of first appearance, shown bare. Products list their Department table,
        // shown as number and description; a department with no active employee gets no node.
        const Platform::Snapshot deps =
            isText ? db.snapshot(QStringLiteral("SELECT DepartmentNo FROM Employee WHERE DepartmentNo IS NOT NULL "
                                                "GROUP BY DepartmentNo ORDER BY MIN(rowid)"))
                   : db.snapshot(QStringLiteral("SELECT DepartmentNo, Description FROM Department ORDER BY rowid"));
        Platform::Database::Statement members = db.prepare(
            QStringLiteral("SELECT * FROM Employee WHERE DepartmentNo = ? AND %1 ORDER BY rowid").arg(active));
        for (const QSqlRecord &d : deps.rows()) {
            const QString number = text(d, QStringLiteral("DepartmentNo"));
            addGroup(groups, isText ? number : number + QLatin1Char(' ') + text(d, QStringLiteral("Description")),
                     members.snapshot({number}));
        }
    } else if (grouping == 2 && !isText) {
        // For products, one joined query is sorted by schedule number, and a new group starts
        // whenever the label changes; NULL schedules sort first in SQLite, so "No Schedule" comes
        // first.
        const QString id = kind == Kind::Vesk ? QStringLiteral("ID") : QStringLiteral("EmpID");
        const Platform::Snapshot rows = db.snapshot(
            QStringLiteral(
                "SELECT %1, FirstName, LastName, Employee.ScheduleNo AS ScheduleNum, MsgNo, SupervisorLevel, "
                "Description FROM Employee LEFT JOIN Schedule ON Employee.ScheduleNo = Schedule.ScheduleNo "
                "WHERE Status <> 0 ORDER BY Employee.ScheduleNo, Employee.rowid")
                .arg(id));
        QString previous;
        bool started = false;
        for (const QSqlRecord &r : rows.rows()) {
            const bool none = r.isNull(QStringLiteral("ScheduleNum"));
            const QVariant stored = r.value(QStringLiteral("ScheduleNum"));
            // A number too long for Pad3 is shown as stored.
            const QString group = none ? QStringLiteral("No Schedule")
                                       : Pad3(stored).value_or(stored.toString()) + QLatin1Char(' ') +
                                             text(r, QStringLiteral("Description"));
            if (!started || group != previous) {
                groups.push_back({group, false, {}});
                previous = group;
                started = true;
            }
            groups.back().employees.push_back(employee(r, QStringLiteral("ScheduleNum")));
        }
    } else if (grouping == 2) {
        // Text schedule grouping: NULL and "000" (a stored "0" or "000" after padding) both go to
        // "No Schedule". With the schedule file, the groups follow its numbers, so an employee
        // whose number is not in it appears in no group.
        addGroup(groups, QStringLiteral("No Schedule"),
                 db.snapshot(QStringLiteral("SELECT * FROM Employee WHERE ScheduleNo IS NULL OR ScheduleNo = '000' "
                                            "ORDER BY rowid")));
        const Platform::Snapshot schs =
            scheduleFile
                ? db.snapshot(QStringLiteral("SELECT ScheduleNo, Description FROM Schedule GROUP BY ScheduleNo, "
                                             "Description ORDER BY MIN(rowid)"))
                : db.snapshot(QStringLiteral("SELECT ScheduleNo FROM Employee WHERE ScheduleNo IS NOT NULL AND "
                                             "ScheduleNo <> '000' GROUP BY ScheduleNo ORDER BY MIN(rowid)"));
        Platform::Database::Statement members = db.prepare(
            QStringLiteral("SELECT * FROM Employee WHERE ScheduleNo = ? ORDER BY rowid"));
        for (const QSqlRecord &s : schs.rows()) {
            const QString number = text(s, QStringLiteral("ScheduleNo"));
            if (number.isEmpty() || number == QLatin1String("000"))
                continue;   // already under "No Schedule"
            addGroup(groups, scheduleFile ? number + QLatin1Char(' ') + text(s, QStringLiteral("Description")) : number,
                     members.snapshot({number}));
        }
    }
}

// Whatever EmployeeGroups added before a failure is returned after the report.
std::vector<EmpGroup> Groups(const Platform::Database &db, Kind kind, int grouping, bool scheduleFile,
                             const Report &report)
{
    std::vector<EmpGroup> groups;
    try {
        EmployeeGroups(db, kind, grouping, scheduleFile, groups);
    } catch (const Platform::Error &e) {
        report(e);
    }
    return groups;
}

// Kind::None returns an empty Loaded; `product` is touched only for product kinds.
Loaded Load(Kind kind, const Platform::Database &main, Platform::Database &product, const Report &report)
{
    Loaded loaded;
    if (kind == Kind::Text)
        loadText(loaded, main, report);
    else if (kind != Kind::None)
        loadProduct(loaded, kind, product, report);
    return loaded;
}

// A text schedule file has one row per day, so rows are grouped to one per number and sorted by
// number; a product lists its Schedule table in rowid order. Example: "7" with "Day shift" gives
// the shown value "007" and the text "007 Day shift".
std::vector<ScheduleItem> Schedules(const Platform::Database &db, Kind kind)
{
    std::vector<ScheduleItem> items;
    if (kind == Kind::None)
        return items;
    const Platform::Snapshot rows =
        kind == Kind::Text
            ? db.snapshot(QStringLiteral("SELECT ScheduleNo, Description FROM Schedule WHERE ScheduleNo IS NOT NULL "
                                         "GROUP BY ScheduleNo ORDER BY ScheduleNo"))
            : db.snapshot(QStringLiteral("SELECT ScheduleNo, Description FROM Schedule ORDER BY rowid"));
    for (const QSqlRecord &r : rows.rows()) {
        ScheduleItem s;
        s.number = text(r, QStringLiteral("ScheduleNo"));
        s.shown = Pad3(s.number).value_or(s.number);
        s.text = s.shown + QLatin1Char(' ') + text(r, QStringLiteral("Description"));
        items.push_back(s);
    }
    return items;
}

// Day rows are keyed by the stored number in a hash, then handed out in the items' order, with
// s.number set to the shown form.
std::vector<CmdFile::Schedule> ScheduleRows(const Platform::Database &db, Kind kind,
                                            const std::vector<ScheduleItem> &items)
{
    std::vector<CmdFile::Schedule> result;
    if (items.empty())
        return result;
    // Every day row in one query (one per schedule reads the table once
    // each), in TheDay order, put under its schedule's stored number.
    const Platform::Snapshot rows =
        kind == Kind::Text
            ? db.snapshot(QStringLiteral("SELECT ScheduleNo AS Sch, ScheduleNo AS DayOf, TheDay, StartTime, EndTime "
                                         "FROM Schedule WHERE ScheduleNo IS NOT NULL "
                                         "ORDER BY CAST(TheDay AS INTEGER), rowid"))
            : db.snapshot(QStringLiteral("SELECT Schedule.ScheduleNo AS Sch, [Schedule Days].ScheduleNo AS DayOf, "
                                         "TheDay, StartTime, EndTime FROM Schedule LEFT JOIN [Schedule Days] ON "
                                         "Schedule.ScheduleNo = [Schedule Days].ScheduleNo "
                                         "ORDER BY CAST(TheDay AS INTEGER), [Schedule Days].rowid"));
    QHash<QString, std::vector<CmdFile::ScheduleDay>> days;
    for (const QSqlRecord &r : rows.rows()) {
        if (r.isNull(QStringLiteral("Sch")))
            continue;   // a schedule without a number is no schedule
        // The entry is made before the DayOf check, so a schedule with no days is still found,
        // with no days.
        std::vector<CmdFile::ScheduleDay> &of = days[text(r, QStringLiteral("Sch"))];
        // For text sources, DayOf is the same column as Sch, so this only skips for products.
        if (r.isNull(QStringLiteral("DayOf")))
            continue;   // the join's empty row: a schedule without days
        of.push_back({r.value(QStringLiteral("TheDay")), r.value(QStringLiteral("StartTime")),
                      r.value(QStringLiteral("EndTime"))});
    }
    for (const ScheduleItem &item : items) {
        CmdFile::Schedule s;
        s.number = item.shown;
        // Looked up by the stored number, the same value the query's Sch gives.
        const auto found = days.constFind(item.number);
        s.found = found != days.cend();
        if (s.found)
            s.days = *found;
        result.push_back(std::move(s));
    }
    return result;
}

// ClkMsgs is tried before Message; the name is matched without regard to case, and a view counts
// as a table.
QString ProductMessageTable(const Platform::Database &db)
{
    for (const QString &table : {QStringLiteral("ClkMsgs"), QStringLiteral("Message")}) {
        if (!db.snapshot(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
                                        "AND name = ? COLLATE NOCASE"),
                         {table})
                 .empty())
            return table;
    }
    return QString();
}

// Reads by position whatever the columns are called: column 0 is the number and column 1 the text;
// a one-column table gives an empty text.
std::vector<MessageItem> Messages(const Platform::Database &db, const QString &table)
{
    std::vector<MessageItem> items;
    const Platform::Snapshot rows = db.snapshot(
        QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(Platform::QuotedName(table)));
    for (const QSqlRecord &r : rows.rows()) {
        MessageItem m;
        m.number = r.isNull(0) ? QString() : r.value(0).toString();
        m.text = r.count() > 1 && !r.isNull(1) ? r.value(1).toString() : QString();
        m.shown = CmdFile::ThreeDigits(m.number).value_or(m.number) + QLatin1Char(' ') + m.text;
        items.push_back(m);
    }
    return items;
}

int LoadGracePeriod(const Platform::Database &db, Kind kind)
{
    // A continuous poll checks schedules and pairs punches by the settings it loaded: they stay.
    KovraDS::CompanySettingsRec &company = KovraDS::company();
    const KovraDS::CompanySettingsRec kept = company;
    if (kind == Kind::Brix)
        KovraDS::LoadTargetCompanySettings(db);
    else if (kind == Kind::Vesk)
        KovraDS::LoadVeskCompanySettings();
    else
        return 0;
    // std::exchange puts the kept copy back and hands out the loaded settings, so only their
    // GracePeriod leaves this function.
    return std::exchange(company, kept).GracePeriod;
}

} // namespace CmdSources
