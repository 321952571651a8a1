#pragma once

#include <QString>

#include <functional>

class ClockListModel;
class QTableView;

// What a grid with a new-row line does as its cursor and keys move, the same
// on every list that has one.
namespace ClockListGrid {

// Writes the list's changes through `write` (false when refused, after its
// box) as the cursor leaves their row. The cursor stays on the cell the user
// moved to, though the list is read again; Tab past the last cell of a row
// typed on the new-row line waits there for the next; a new row refused waits
// there to be mended. A refusal's box comes once the key or click that left
// the row has been handled, and the keys are then on the grid.
void WriteOnLeavingRow(QTableView *grid, ClockListModel *model, const std::function<bool()> &write);

// Delete on a row selected through its record selector (the row header, or
// Shift+Space) is `deleteRow` of that row; in a cell, Delete edits the cell.
void DeleteBySelector(QTableView *grid, const std::function<void(int row)> &deleteRow);

// The question before a clock is deleted: true for Yes.
bool ConfirmDelete(const QString &clock);

} // namespace ClockListGrid
