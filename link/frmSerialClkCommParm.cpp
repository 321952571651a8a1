/*
 * Lets the user edit the list of serial clocks in a grid over a clocks-table model. Columns with a
 * fixed set of values get drop-downs, and the clock name and phone number get free text. The
 * constructor builds the grid and buttons, opens the model through ClocksTable::open, and wires
 * Refresh, Close, the Insert and delete actions and header clicks to the methods below. Refresh,
 * sorting, adding, closing and deleting a stored row each call WritePendingRow first, so a typed
 * row is submitted or refused before the model changes under it. The delegate is handed
 * IsSelectedClock, which matches the clock held in SerialClk::state() without regard to case.
 */
#include "link/frmSerialClkCommParm.h"

#include "app/AppMain.h"
#include "app/Screen.h"
#include "link/ClockListDelegate.h"
#include "link/ClockListGrid.h"
#include "link/ClockListModel.h"
#include "link/ClocksTable.h"
#include "link/SerialClk.h"
#include "platform/db.h"
#include "platform/ui.h"

#include <tevlink.h>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlError>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

namespace {

using namespace ClocksTable;

// One header caption per ClocksTable column, in column order; the array is sized by ColumnCount,
// so an extra caption fails to compile.
const char *const kCaptions[ColumnCount] = {"Clock",  "Address",   "Controller", "Port",  "Baud Rate",
                                            "Parity", "Data Bits", "Stop Bits",  "Phone#"};

// One drop-down entry: the text the combo shows and the value written to the model as the item's
// data.
struct Choice {
    QString shown;
    QVariant stored;
};

// Every integer from `from` to `to` inclusive, each shown as its decimal text and stored as the
// int; numbers(1, 8) gives eight entries, and from greater than to gives none.
std::vector<Choice> numbers(int from, int to)
{
    std::vector<Choice> list;
    for (int n = from; n <= to; ++n)
        list.push_back({QString::number(n), n});
    return list;
}

// The listed integers in the order given, shown and stored the same way as the range form.
std::vector<Choice> numbers(std::initializer_list<int> values)
{
    std::vector<Choice> list;
    for (int n : values)
        list.push_back({QString::number(n), n});
    return list;
}

// Parity entries: the word is shown in the combo and, through setShownNames, in the grid; the
// single letter is what the table stores.
const std::vector<Choice> kParities = {{QStringLiteral("Odd"), QStringLiteral("o")},
                                       {QStringLiteral("Even"), QStringLiteral("e")},
                                       {QStringLiteral("Mark"), QStringLiteral("m")},
                                       {QStringLiteral("Space"), QStringLiteral("s")},
                                       {QStringLiteral("None"), QStringLiteral("n")}};

// The values each column's drop-down offers; empty for the free-text columns.
std::vector<Choice> choicesOf(int column)
{
    switch (column) {
    // The terminal-address range ends at TEVLINK_CLOCKS_PER_CONTROLLER from the tevlink header;
    // the other ranges are fixed here.
    case TermAddr: return numbers(1, TEVLINK_CLOCKS_PER_CONTROLLER);
    case CtrlAddr: return numbers(1, 8);
    case Port: return numbers(1, 16);
    case Baud: return numbers({1200, 2400, 4800, 9600, 19200});
    case Parity: return kParities;
    case DataBits: return numbers({7, 8});
    case StopBits: return numbers({1, 2});
    // ClockId, PhoneNo and any other column land here and get the default text editor.
    default: return {};
    }
}

// Rows a combo list shows before it scrolls: the terminal-address list shows more than the others.
constexpr int kTermAddrVisible = 8;
constexpr int kOtherVisible = 5;

// Shown by WritePendingRow whenever submitPending refuses the pending row.
const QString kRefusedRow = QStringLiteral(
    "An error has occurred. \r\n"
    "Please make sure all the following conditions are true:\r\n"
    "- The Clock field is not left blank.\r\n"
    "- The data entered for any of the fields does not exceed the size of the field.\r\n"
    "- No existing record has the same Clock identifier.");

// Drop-downs of the offered values; parity stored as its letter.
class SerialClockDelegate : public ClockListDelegate {
public:
    // The selected-clock test calls IsSelectedClock on the form through a captured pointer, so it
    // reads the selected clock at the moment it is asked, not when the delegate is built.
    explicit SerialClockDelegate(frmSerialClkCommParm *form)
        : ClockListDelegate([form](int row) { return form->IsSelectedClock(row); }, form)
    {
    }

protected:
    // Builds a combo when choicesOf lists values for the column and falls back to the default
    // editor otherwise; each item's data is the stored value, so the combo yields letters for
    // parity and ints for the numeric columns.
    QWidget *cellEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const std::vector<Choice> choices = choicesOf(index.column());
        if (choices.empty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *combo = new QComboBox(parent);
        for (const Choice &c : choices)
            combo->addItem(c.shown, c.stored);
        combo->setMaxVisibleItems(index.column() == TermAddr ? kTermAddrVisible : kOtherVisible);
        return combo;
    }

public:
    // Picks the combo item whose stored value, compared as text, equals the cell's edit value;
    // with no match the combo keeps its first item, and if several match the last one wins.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            const QString stored = index.data(Qt::EditRole).toString();
            for (int i = 0; i < combo->count(); ++i) {
                if (combo->itemData(i).toString() == stored)
                    combo->setCurrentIndex(i);
            }
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

protected:
    // Writes the current item's data rather than its text, so Parity stores "o" rather than "Odd";
    // other editors go through the base class's writing.
    void writeCell(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            model->setData(index, combo->currentData());
            return;
        }
        ClockListDelegate::writeCell(editor, model, index);
    }
};

} // namespace

// Widgets are built before the model is opened, so the screen still appears if opening fails: the
// Platform::Error is shown, Data1 stays null, and Refresh, add, delete, write and sort all return
// at once on a null Data1.
frmSerialClkCommParm::frmSerialClkCommParm()
{
    setObjectName(QStringLiteral("frmSerialClkCommParm"));
    setWindowTitle(QStringLiteral("Communication Parameters"));

    TDBGrid1 = new QTableView(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    TDBGrid1->setItemDelegate(new SerialClockDelegate(this));
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    TDBGrid1->horizontalHeader()->setSectionsClickable(true);
    // The actions added to the grid form its right-click menu; the Insert shortcut is limited to
    // the grid widget, so Insert pressed elsewhere on the screen starts no clock.
    TDBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *addRow = new QAction(QStringLiteral("Add Clock"), TDBGrid1);
    addRow->setObjectName(QStringLiteral("actAddRow"));
    addRow->setShortcut(QKeySequence(Qt::Key_Insert));
    addRow->setShortcutContext(Qt::WidgetShortcut);
    auto *deleteRow = new QAction(QStringLiteral("Delete Clock"), TDBGrid1);
    deleteRow->setObjectName(QStringLiteral("actDeleteRow"));
    TDBGrid1->addActions({addRow, deleteRow});

    cmdRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdRefresh);
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TDBGrid1);
    layout->addLayout(buttons);
    resize(720, 300);

    AppMain::GridScreenKeys(this, TDBGrid1, cmdClose);
    connect(cmdRefresh, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdRefresh_Click(); }));
    connect(cmdClose, &QPushButton::clicked, this, AppMain::Guarded([this] { AppMain::CloseScreen(this); }));
    connect(addRow, &QAction::triggered, this, AppMain::Guarded([this] { AddRow(); }));
    connect(deleteRow, &QAction::triggered, this, AppMain::Guarded([this] { DeleteRow(); }));
    // A delete from the row selector goes through the same DeleteRow as the menu action; the row
    // it is given is ignored in favour of the grid's current index.
    ClockListGrid::DeleteBySelector(TDBGrid1, [this](int) { DeleteRow(); });
    connect(TDBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            AppMain::Guarded([this](int column) { TDBGrid1_HeadClick(column); }));

    try {
        Data1 = ClocksTable::open(this, kCaptions, true);
        // Maps each stored parity letter to its word, so the grid shows "Odd" for a cell holding
        // "o" while the table keeps the letter.
        QHash<QString, QString> parityNames;
        for (const Choice &c : kParities)
            parityNames.insert(c.stored.toString(), c.shown);
        Data1->setShownNames(Parity, parityNames);
        TDBGrid1->setModel(Data1);
        AppMain::ShowAllColumns(TDBGrid1);
        // The typed columns grow with what is typed into them.
        for (int column : {int(ClockId), int(PhoneNo)})
            TDBGrid1->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        // A completed edit of a stored clock is written at once, so a clock
        // selected meanwhile is selected as it stands; a new clock when the
        // cursor leaves its line, so its cells can be filled first.
        connect(TDBGrid1->itemDelegate(), &QAbstractItemDelegate::commitData, this, [this] {
            // The write is posted through a zero-delay timer, so it runs after the delegate has
            // finished committing; a blank new row is left for WriteOnLeavingRow.
            if (!Data1->isBlankRow(TDBGrid1->currentIndex().row()))
                QTimer::singleShot(0, this, AppMain::Guarded([this] { WritePendingRow(); }));
        });
        ClockListGrid::WriteOnLeavingRow(TDBGrid1, Data1, [this] { return WritePendingRow(); });
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
    }
}

frmSerialClkCommParm::~frmSerialClkCommParm() = default;

// The row's Clock identifier as text, or an empty string when no model is open.
QString frmSerialClkCommParm::clockOfRow(int row) const
{
    return Data1 ? Data1->data(Data1->index(row, ClockId)).toString() : QString();
}

// True only for a row the model does not report as blank whose clock matches the selected one;
// with no clock selected, no row matches.
bool frmSerialClkCommParm::IsSelectedClock(int row) const
{
    const QString selected = SerialClk::state().SelClock.ClockId;
    // Identifiers are unique without regard to case.
    return !selected.isEmpty() && !Data1->isBlankRow(row) &&
           clockOfRow(row).compare(selected, Qt::CaseInsensitive) == 0;
}

void frmSerialClkCommParm::cmdRefresh_Click()
{
    if (!Data1)
        return;
    // Writes first because select reloads the table; the reload goes ahead whatever the write
    // returns, after any refusal box.
    WritePendingRow();
    Data1->select();
}

void frmSerialClkCommParm::AddRow()
{
    if (!Data1 || !WritePendingRow())
        return;
    // Taken from rowCount before startNewRow, so it points at the last row as the model stood when
    // Add was chosen.
    const QModelIndex clock = Data1->index(Data1->rowCount() - 1, ClockId);
    // Onto the line first: the cursor's move writes what is typed.
    TDBGrid1->setCurrentIndex(clock);
    Data1->startNewRow();
    // The editor opens on the Clock cell, the field that kRefusedRow says must not be left blank.
    TDBGrid1->edit(clock);
}

void frmSerialClkCommParm::DeleteRow()
{
    // The row is read before any write, so it is the row the user pointed at; it is -1 when the
    // grid has no current cell.
    const int row = TDBGrid1->currentIndex().row();
    if (!Data1 || row < 0)
        return;
    // The selected clock is refused before anything is written or asked.
    if (IsSelectedClock(row)) {
        Platform::Ui::msgBox(QStringLiteral("You cannot delete the selected clock!"));
        return;
    }
    // A blank new row was never stored, so it is dropped without a question or a write.
    if (Data1->isBlankRow(row)) {
        Data1->discardNewRow();
        return;
    }
    // The pending row is written first, and if the model refuses it nothing is deleted; the
    // question names the row's clock.
    if (!WritePendingRow() || !ClockListGrid::ConfirmDelete(clockOfRow(row)))
        return;
    // The removal is followed at once by WritePendingRow, so it goes through submitPending instead
    // of waiting for the cursor to move.
    Data1->removeRow(row);
    WritePendingRow();
}

bool frmSerialClkCommParm::WritePendingRow()
{
    QSqlError refusal;
    // True with no model or when submitPending accepts; the false result stops AddRow and
    // DeleteRow from going on.
    if (!Data1 || Data1->submitPending(refusal))
        return true;
    Platform::Ui::msgBox(kRefusedRow, Platform::Ui::Style::OkOnly | Platform::Ui::Style::Critical);
    return false;
}

void frmSerialClkCommParm::TDBGrid1_HeadClick(int column)
{
    if (!Data1)
        return;
    // Sorts ascending by the clicked column and reloads; clicking the same column again sorts
    // ascending again rather than reversing.
    WritePendingRow();
    Data1->setSort(column, Qt::AscendingOrder);
    Data1->select();
}

void frmSerialClkCommParm::closeEvent(QCloseEvent *event)
{
    // The write runs under AppMain::Guard and the close is accepted whatever the result, so a
    // refused row shows its box and the screen still closes.
    AppMain::Guard([this] { WritePendingRow(); });
    event->accept();
}
