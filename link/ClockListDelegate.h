#pragma once

#include <QStyledItemDelegate>

#include <functional>

class QLineEdit;

// The cell editors of an editable list. An edit the user begins on the
// selected clock's row is refused with its box; the cursor's own move onto
// that row (Tab or Shift+Tab from the cell before) opens no editor there and
// says nothing. A commit the model refuses (its box held until the event
// that caused it has returned) leaves the cell in edit with what was typed,
// whether it came from Tab, Enter, a click elsewhere or a menu's key.
class ClockListDelegate : public QStyledItemDelegate {
public:
    // `selectedRow` tells whether a row is the selected clock's.
    ClockListDelegate(std::function<bool(int row)> selectedRow, QObject *parent);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const final;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const final;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

protected:
    // The editor of a cell that may be edited; nullptr for none.
    virtual QWidget *cellEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // Puts the editor's value into the model; a refusal shows its box.
    virtual void writeCell(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const;
    // `line` takes a key only when `mayHold` takes the text it would leave; a key refused beeps.
    static void takeKeys(QLineEdit *line, std::function<bool(const QString &typed)> mayHold);
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    bool togglesCheck(QEvent *event, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    std::function<bool(int)> m_selectedRow;
    bool m_moving = false;            // the view moves its editor on to the next cell
    mutable bool m_refused = false;   // the last commit was refused
};
