/*
 * Presents a SQL table for editing, with every change cached until submitPending. It can also show
 * one extra row after the stored ones, which collects a new record. Values typed there live in
 * m_typed rather than in the table cache, so rowCount, data, setData, flags and headerData each
 * test isBlankRow and serve that line themselves. startNewRow seeds m_typed from m_defaults, which
 * the constructor fills from the table's column defaults. submitPending inserts m_typed into the
 * cache and submits everything; on refusal it reverts the cache and puts m_typed back.
 */
#include "link/ClockListModel.h"

#include "platform/db.h"

#include <QSqlError>
#include <QSqlField>

ClockListModel::ClockListModel(const Platform::Database &db, const QString &table, bool newRowLine, QObject *parent)
    : QSqlTableModel(parent, db.handle()), m_newRowLine(newRowLine)
{
    setTable(table);
    // With manual submit, setData on stored rows only changes the cache; nothing reaches the table
    // before submitAll.
    setEditStrategy(QSqlTableModel::OnManualSubmit);
    // record() called without a row gives the table's fields with empty values, which is the
    // starting point for the defaults.
    m_defaults = record();
    if (!newRowLine)
        return;
    // The table's own column defaults, so a new clock shows what storing it gives.
    const Platform::Snapshot columns = db.snapshot(
        QStringLiteral("PRAGMA table_info(%1)").arg(Platform::QuotedName(table)));
    for (const QSqlRecord &column : columns.rows()) {
        const QVariant value = column.value(QStringLiteral("dflt_value"));
        const QString name = column.value(QStringLiteral("name")).toString();
        // Columns without a default, and columns the model's record does not have, are skipped.
        if (value.isNull() || m_defaults.indexOf(name) < 0)
            continue;
        QString text = value.toString();
        // A text default comes back written as an SQL literal. The outer quotes are stripped and
        // doubled quotes are undone, so 'ab''c' becomes ab'c; other defaults stay as written.
        if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
            text = text.mid(1, text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        m_defaults.setValue(name, text);
        // Marking the field generated makes inserting the record write this default value too.
        m_defaults.setGenerated(name, true);
    }
}

int ClockListModel::rowCount(const QModelIndex &parent) const
{
    // The extra row is added at top level only. For example, 5 stored rows give 6, and row 5 is
    // the new-row line.
    return QSqlTableModel::rowCount(parent) + (m_newRowLine && !parent.isValid() ? 1 : 0);
}

QVariant ClockListModel::data(const QModelIndex &index, int role) const
{
    QVariant value;
    // On the blank line, nothing shows until something is typed; after that, m_typed's value for
    // the column shows.
    if (!isBlankRow(index.row()))
        value = QSqlTableModel::data(index, role);
    else if ((role == Qt::DisplayRole || role == Qt::EditRole) && !m_typed.isEmpty())
        value = m_typed.value(index.column());
    // Display maps a stored value to its shown name, and a value with no entry shows as itself.
    if (role == Qt::DisplayRole && m_names.contains(index.column()))
        return m_names[index.column()].value(value.toString(), value.toString());
    return value;
}

void ClockListModel::setShownNames(int column, const QHash<QString, QString> &names)
{
    m_names[column] = names;
}

bool ClockListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !isBlankRow(index.row()))
        return QSqlTableModel::setData(index, value, role);
    if (role != Qt::EditRole)
        return false;
    // The first value typed on the line starts the row from the defaults, so the other cells show
    // them.
    if (m_typed.isEmpty())
        startNewRow();
    m_typed.setValue(index.column(), value);
    m_typed.setGenerated(index.column(), true);
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags ClockListModel::flags(const QModelIndex &index) const
{
    if (isBlankRow(index.row()))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return QSqlTableModel::flags(index);
}

QVariant ClockListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical && isBlankRow(section))
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("*")) : QVariant();
    return QSqlTableModel::headerData(section, orientation, role);
}

void ClockListModel::startNewRow()
{
    // Nothing happens without the line, or while a row is already being typed, so typed values are
    // never overwritten.
    if (!m_newRowLine || !m_typed.isEmpty())
        return;
    m_typed = m_defaults;
    blankRowChanged();
}

void ClockListModel::discardNewRow()
{
    if (m_typed.isEmpty())
        return;
    m_typed = QSqlRecord();
    blankRowChanged();
}

bool ClockListModel::tabsPastNewRow(const QModelIndex &current, const QModelIndex &previous) const
{
    // Onto the same line only when it is the list's only row: otherwise the
    // user went back to its first cell (Home, a click) to mend it.
    const bool wraps = current.row() != previous.row() || QSqlTableModel::rowCount() == 0;
    // Example with 4 columns and 3 stored rows, once something was typed: leaving (3,3) for (0,0)
    // is true, while leaving (3,3) for (3,0) is true only when there are no stored rows.
    return newRowStarted() && isBlankRow(previous.row()) && previous.column() == columnCount() - 1 &&
           current.column() == 0 && wraps;
}

void ClockListModel::blankRowChanged()
{
    // The line's row number equals the stored row count.
    const int row = QSqlTableModel::rowCount();
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

bool ClockListModel::submitPending(QSqlError &refusal)
{
    // A copy is kept so that the typed row can be restored when the submit fails.
    const QSqlRecord typed = m_typed;
    if (!typed.isEmpty()) {
        m_typed = QSqlRecord();
        // Into the stored rows, ahead of the new-row line; written with the other changes.
        insertRecord(QSqlTableModel::rowCount(), typed);
    }
    // With nothing cached, the call succeeds without touching the table.
    if (!isDirty() || submitAll())
        return true;
    // The error is read before revertAll clears the cache.
    refusal = lastError();
    revertAll();
    // What was typed is not lost to a refusal: it waits on its line to be mended.
    m_typed = typed;
    blankRowChanged();
    return false;
}
