/*
 * Reads fields of a SQL record as text or as checked whole numbers. A value that does not parse,
 * or falls outside a range, throws a Platform::Error naming the clock and the field. The ranged
 * Number builds on the plain one, which builds on Text.
 */
#include "link/ClockRow.h"

#include <QSqlRecord>
#include <QVariant>

namespace ClockRow {

QString Text(const QSqlRecord &row, const QString &field)
{
    const int i = row.indexOf(field);
    // A missing field and an SQL NULL both read as an empty string.
    return i < 0 || row.isNull(i) ? QString() : row.value(i).toString();
}

int Number(const QSqlRecord &row, const QString &field, const QString &clock)
{
    const QString text = Text(row, field);
    bool ok = false;
    // Blanks around the number are allowed, but empty text fails toInt and throws.
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw Platform::Error(Platform::ErrorNo::TypeMismatch,
                              QStringLiteral("Clock %1: its %2 \"%3\" is not a number.").arg(clock, field, text));
    return value;
}

int Number(const QSqlRecord &row, const QString &field, const QString &clock, int least, int most)
{
    const int value = Number(row, field, clock);
    // Both bounds are inclusive: with least 1 and most 3, the value 3 passes and 4 throws an
    // overflow.
    if (value < least || value > most)
        throw Platform::Error(Platform::ErrorNo::Overflow,
                              QStringLiteral("Clock %1: its %2 \"%3\" is not a number from %4 to %5.")
                                  .arg(clock, field, Text(row, field))
                                  .arg(least)
                                  .arg(most));
    return value;
}

} // namespace ClockRow
