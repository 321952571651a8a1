#pragma once

#include <QString>
#include <QStringList>

// Product databases as the three products keep them: every table and column
// the command-file builder reads and the postings read and write, with the
// indexes posting relies on. Text keys compare without case; posted tables
// carry ID INTEGER PRIMARY KEY.
namespace ProductDb {

enum class Product { Vesk, Brix, Sorb };

// The column of Employee that holds the employee's number: ID, EmpID for Brix.
QString EmployeeNumber(Product product);

// The statements that make a product's database.
QStringList schema(Product product);

// Makes a new database file at path (replacing one that is there).
void create(const QString &path, Product product);

} // namespace ProductDb
