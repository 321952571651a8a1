#include "link/ClockListGrid.h"

#include "app/Screen.h"
#include "link/ClockListModel.h"
#include "platform/ui.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <memory>

namespace ClockListGrid {

namespace {

// The record selector: the row becomes current and selected whole, unless
// leaving the row before it was refused.
void selectRow(QTableView *grid, int row)
{
    const int column = qMax(0, grid->currentIndex().column());
    grid->setCurrentIndex(grid->model()->index(row, column));
    const QModelIndex current = grid->currentIndex();
    if (current.row() == row)
        grid->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// A Tab that moved the cursor has the view open an editor where it went, once
// the move is over; when the list has put the cursor back elsewhere, that
// editor would take what is typed into another row.
void closeStrayEditor(QTableView *grid, const QModelIndex &movedTo)
{
    QTimer::singleShot(0, grid, [grid, cell = QPersistentModelIndex(movedTo)] {
        QWidget *editor = cell.isValid() && cell != grid->currentIndex() ? grid->indexWidget(cell) : nullptr;
        if (editor)
            emit grid->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    });
}

class SelectorKeys : public QObject {
public:
    SelectorKeys(QTableView *grid, std::function<void(int)> deleteRow)
        : QObject(grid), m_grid(grid), m_deleteRow(std::move(deleteRow))
    {
        grid->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object != m_grid || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const QModelIndex current = m_grid->currentIndex();
        if (!current.isValid())
            return false;
        if (key->key() == Qt::Key_Space && mods == Qt::ShiftModifier) {
            AppMain::Guard([&] { selectRow(m_grid, current.row()); });
            return true;
        }
        if (key->key() != Qt::Key_Delete || mods != Qt::NoModifier)
            return false;
        if (m_grid->selectionModel()->isRowSelected(current.row(), QModelIndex())) {
            AppMain::Guard([&] { m_deleteRow(current.row()); });
            return true;
        }
        // A cell's Delete belongs to the cell: its editor opens and takes the key.
        m_grid->edit(current);
        if (QWidget *editor = m_grid->indexWidget(current)) {
            QKeyEvent again(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QCoreApplication::sendEvent(editor->focusProxy() ? editor->focusProxy() : editor, &again);
        }
        return true;
    }

private:
    QTableView *m_grid;
    std::function<void(int)> m_deleteRow;
};

} // namespace

void WriteOnLeavingRow(QTableView *grid, ClockListModel *model, const std::function<bool()> &write)
{
    // The cursor the list puts back itself writes nothing.
    auto placing = std::make_shared<bool>(false);
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, grid,
                     AppMain::Guarded(
                         [grid, model, write, placing](const QModelIndex &current, const QModelIndex &previous) {
                             const bool nextRow = model->tabsPastNewRow(current, previous);
                             if (*placing || (current.row() == previous.row() && !nextRow))
                                 return;
                             int column = current.column();
                             Platform::Ui::HeldBoxes held;
                             const bool written = write();
                             // After its box the keys are on the grid, its cursor on the refused row.
                             if (held.any())
                                 held.then([grid = QPointer<QTableView>(grid)] {
                                     if (grid)
                                         grid->setFocus();
                                 });
                             int row = qMin(current.row(), model->rowCount() - 1);
                             if (nextRow || (!written && model->newRowStarted())) {
                                 row = model->rowCount() - 1;
                                 column = written ? 0 : previous.column();
                             }
                             if (row >= 0 && (!grid->currentIndex().isValid() || row != grid->currentIndex().row())) {
                                 *placing = true;
                                 grid->setCurrentIndex(model->index(row, column));
                                 *placing = false;
                             }
                             if (grid->currentIndex().row() != current.row())
                                 closeStrayEditor(grid, current);
                         }));
}

void DeleteBySelector(QTableView *grid, const std::function<void(int row)> &deleteRow)
{
    // One cell or one whole row at a time, so Delete never means more than it shows.
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    QObject::connect(grid->verticalHeader(), &QHeaderView::sectionPressed, grid,
                     AppMain::Guarded([grid](int row) { selectRow(grid, row); }));
    new SelectorKeys(grid, deleteRow);
}

bool ConfirmDelete(const QString &clock)
{
    const int style = Platform::Ui::Style::YesNo | Platform::Ui::Style::Question | Platform::Ui::Style::DefaultButton2;
    return Platform::Ui::msgBox(QStringLiteral("Delete the clock %1?").arg(clock), style) == Platform::Ui::Answer::Yes;
}

}  // namespace ClockListGrid
