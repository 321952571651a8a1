/*
 * Gives posting tests a home folder that the application and the five posting files point into,
 * and a company calendar of Monday work days, a midnight day start and a rounding unit of 5. A
 * test then calls openProduct to create a product database and make it the target. Only after that
 * can db(), rows and store be used, since db() returns whatever TargetDb holds. rows and store use
 * "-" for Null in both directions. attendance and hoursWorked read in a fixed order, so their
 * results compare line by line with expected lists.
 */
#pragma once

#include "app/AppMain.h"
#include "platform/ui.h"
#include "posting/Calendar.h"
#include "posting/KovraDS.h"
#include "posting/PostingFile.h"
#include "tests/support/fixture/Printers.h"
#include "tests/support/fixture/TevHome.h"
#include "tests/support/productdb/ProductDb.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

// A product database in the test's application folder, open as the target,
// with Monday pay weeks, the day starting at midnight and 5-minute rounding.
class PostingTest : public TevHome {
protected:
    void SetUp() override
    {
        TevHome::SetUp();
        AppMain::state().AppPath = home();
        KovraDS::State &s = KovraDS::state();
        s.F01Path = file(QStringLiteral("Data/F01.txt"));
        s.F1Path = file(QStringLiteral("Data/F1.txt"));
        s.F2Path = file(QStringLiteral("Data/F2.txt"));
        s.F3Path = file(QStringLiteral("Data/F3.txt"));
        s.F4Path = file(QStringLiteral("Data/F4.txt"));
        // WorkDay 2 is Monday in the numbering 1 (Sunday) to 7 (Saturday), and 5 is the rounding
        // unit in minutes.
        setCompany(2, QTime(0, 0), 5);
    }

    // Work day and day start go through their setters, which normalise the value: an out-of-range
    // work day becomes 2, and seconds are dropped from the day start. RoundTotal is written as
    // given.
    static void setCompany(int workDay, QTime dayStart, int roundTotal)
    {
        KovraDS::SetWorkDay(workDay);
        KovraDS::SetDayStartTime(dayStart);
        KovraDS::company().RoundTotal = roundTotal;
    }

    QString productFile() const { return file(QStringLiteral("product.db")); }

    // Creates the product's tables at productFile(), records that path as the target in the
    // settings and opens it as TargetDb. The same file is recreated each time this is called.
    void openProduct(ProductDb::Product product = ProductDb::Product::Vesk)
    {
        ProductDb::create(productFile(), product);
        AppMain::settings().TargetDbPath = productFile();
        KovraDS::state().TargetDb = Platform::Database::open(productFile());
    }

    static const Platform::Database &db() { return KovraDS::state().TargetDb; }

    // Every row of a query, its values joined by blanks ("-" for Null).
    static QStringList rows(const QString &sql)
    {
        QStringList out;
        QSqlQuery q = db().query(sql);
        while (q.next()) {
            QStringList values;
            // The column count is read from the record, so it follows whatever the SELECT lists.
            for (int i = 0; i < q.record().count(); ++i)
                values << (q.value(i).isNull() ? QStringLiteral("-") : q.value(i).toString());
            out << values.join(QLatin1Char(' '));
        }
        return out;
    }

    // Stores rows straight into a table: comma-separated values of the columns, "-" for Null.
    static void store(const QString &table, const QString &columns, const QStringList &stored)
    {
        for (const QString &row : stored) {
            QVariantList values;
            for (const QString &value : row.split(QLatin1Char(',')))
                values << (value == QLatin1String("-") ? QVariant() : QVariant(value));
            // There is one placeholder per value: "7,-,3" gives "?, ?, ?", and the "-" binds as a
            // Null QVariant. No value can hold a comma, since the row is split on commas.
            const QString marks = QStringLiteral("?, ").repeated(values.size() - 1) + QStringLiteral("?");
            db().execute(QStringLiteral("INSERT INTO [%1] (%2) VALUES (%3)").arg(table, columns, marks), values);
        }
    }

    // The texts of the message boxes shown, in order.
    static QStringList boxTexts() { return tevtest::boxLines(); }

    // EmpID, TDate and ClockIn order the rows, so expected lists do not depend on insertion order.
    static QStringList attendance()
    {
        return rows(
            QStringLiteral("SELECT EmpID, TDate, Week, ClockIn, DateOut, ClockOut, TotalHrs, TotalMin, Recalculate "
                           "FROM [Time Attendance] ORDER BY EmpID, TDate, ClockIn"));
    }

    static QStringList hoursWorked()
    {
        return rows(QStringLiteral("SELECT EmpID, TDate, Week, [Straight Hrs], [OT Hrs] FROM [Hours Worked] "
                                   "ORDER BY EmpID, TDate, Week"));
    }

    // Posting lines ("badge,mm/dd/yy,hh:mm") as the file reader gives them.
    static std::vector<KovraDS::PostingRow> punches(const QStringList &lines)
    {
        std::vector<KovraDS::PostingRow> out;
        for (const QString &line : lines) {
            KovraDS::PostingRow row;
            // A line the parser refuses fails the test, but its row is still appended, so the
            // result keeps one row per line in order.
            EXPECT_TRUE(KovraDS::ParsePostingLine(line.toLatin1(), 0, row)) << line.toStdString();
            out.push_back(row);
        }
        return out;
    }
};
