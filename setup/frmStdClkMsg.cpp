/*
 * Shows the ClkMsg clock prompts for the configured target type in a grid, sorted by prompt
 * number. Edits to stored rows go through ClkMsgModel::setData, which checks the value and stores
 * it at once. When the database refuses a value, setData reverts the row and shows the
 * duplicate-prompt wording. A prompt typed on the blank line is inserted by writeNewRow when the
 * cursor leaves that row or the window closes, and the model then rereads the table. The delegate
 * limits typing to three digits for the prompt number and to the prompt length for its text.
 */
#include "setup/frmStdClkMsg.h"

#include "app/AppMain.h"
#include "app/Screen.h"
#include "link/ClockListDelegate.h"
#include "link/ClockListGrid.h"
#include "platform/ansi.h"
#include "platform/db.h"
#include "platform/error.h"
#include "platform/ui.h"
#include "setup/ClkMsgs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kPromptNoLength = 3;

using Platform::Ui::showError;

const QString kDuplicatePrompt = QStringLiteral("Cannot add or change record. An existing record has the same Prompt#");

// Editors that cannot take more than the column holds; a commit refused stays in edit.
class ClkMsgDelegate : public ClockListDelegate {
public:
    explicit ClkMsgDelegate(QObject *parent) : ClockListDelegate([](int) { return false; }, parent) {}

protected:
    QWidget *cellEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            if (index.column() == ClkMsgModel::PromptNo) {
                line->setMaxLength(kPromptNoLength);
                // all_of over an empty string is true, so a cleared number field is accepted while
                // typing.
                takeKeys(line, [](const QString &typed) {
                    return std::all_of(typed.cbegin(), typed.cend(),
                                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
                });
            } else if (index.column() == ClkMsgModel::Prompt) {
                AppMain::LimitTyping(line, ClkSetup::kPromptLength, ClkSetup::PromptTooLong());
            }
        }
        return editor;
    }
};

// The table's refusal in the clerk's words: its one key is the prompt number.
Platform::Error clerksWords(const Platform::Error &e)
{
    if (e.number() == Platform::ErrorNo::DuplicateKey)
        return Platform::Error(e.number(), kDuplicatePrompt);
    return e;
}

} // namespace

ClkMsgModel::ClkMsgModel(QObject *parent, const Platform::Database &db, const QString &targetType)
    : ClockListModel(db, QStringLiteral("ClkMsg"), true, parent), m_targetType(targetType)
{
    setObjectName(QStringLiteral("Data1"));
    // Checked before anything else so a table that failed to open stops construction with its
    // database error.
    if (lastError().isValid())
        throw Platform::databaseError(lastError());
    // The prompt number is unique: it names the row an edit changes.
    QSqlIndex key(QString(), QStringLiteral("PromptNo"));
    key.append(record().field(PromptNo));
    setPrimaryKey(key);
    // Each finished cell edit is submitted to the table immediately.
    setEditStrategy(OnFieldChange);
    setFilter(ClkSetup::ClockPromptFilter(targetType));
    setSort(PromptNo, Qt::AscendingOrder);
    setHeaderData(PromptName, Qt::Horizontal, QStringLiteral("Prompt Name"));
    setHeaderData(PromptNo, Qt::Horizontal, QStringLiteral("Prompt#"));
    setHeaderData(Prompt, Qt::Horizontal, QStringLiteral("Prompt"));
    readAll();
}

// Fetches every row rather than the first batch, so rowCount, and with it newRow, comes after
// every stored prompt.
void ClkMsgModel::readAll()
{
    if (!select())
        throw Platform::databaseError(lastError());
    while (canFetchMore())
        fetchMore();
}

void ClkMsgModel::check(int column, const QString &value) const
{
    // The ANSI check applies to every column; the number and length checks apply only to their own
    // columns.
    Platform::Ansi::checkTyped(value);
    if (column == PromptNo)
        ClkSetup::CheckClockPromptNo(value, m_targetType);
    if (column == Prompt && value.size() > ClkSetup::kPromptLength)
        throw Platform::Error(Platform::ErrorNo::InvalidProcedureCall, ClkSetup::PromptTooLong());
}

bool ClkMsgModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Roles other than editing are passed on without any check.
    if (!index.isValid() || role != Qt::EditRole)
        return ClockListModel::setData(index, value, role);
    try {
        check(index.column(), value.toString());
    } catch (const Platform::Error &e) {
        showError(e);
        return false;
    }
    // On the blank new-row line, a false from the base is not a refusal: that line is stored only
    // by writeNewRow.
    if (ClockListModel::setData(index, value, role) || isBlankRow(index.row()))
        return true;
    // The table refused it (a prompt number already taken): say so, show the stored row again.
    const Platform::Error e = clerksWords(Platform::databaseError(lastError()));
    revertRow(index.row());
    showError(e);
    return false;
}

bool ClkMsgModel::writeNewRow()
{
    const QSqlRecord typed = typedRow();
    if (typed.isEmpty())
        return true;
    QVariantList values;
    bool blank = true;
    // PromptName..Prompt are 0..2, so values is indexed by Column and values[PromptNo] is the
    // typed number.
    for (int c = PromptName; c <= Prompt; ++c) {
        values << typed.value(c).toString();
        blank = blank && values.last().toString().isEmpty();
    }
    if (blank) {
        discardNewRow();
        return true;
    }
    try {
        // Its number is checked as it is typed, but a line left without one never was.
        ClkSetup::CheckClockPromptNo(values[PromptNo].toString(), m_targetType);
        AppMain::state().MainDb.execute(QStringLiteral(
                                            "INSERT INTO ClkMsg (PromptName, PromptNo, Prompt) VALUES (?, ?, ?)"),
                                        values);
    } catch (const Platform::Error &e) {
        // The typed line is kept so it can be corrected; the caller learns of the refusal from
        // false.
        showError(clerksWords(e));
        return false;
    }
    // The typed line is dropped and the table reread, so the stored prompt appears in its sorted
    // place.
    discardNewRow();
    readAll();
    return true;
}

frmStdClkMsg::frmStdClkMsg()
{
    setObjectName(QStringLiteral("frmStdClkMsg"));
    setWindowTitle(QStringLiteral("Clock Messages Setup"));

    TDBGrid1 = new QTableView;
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    TDBGrid1->setItemDelegate(new ClkMsgDelegate(TDBGrid1));
    cmdClose = new QPushButton(QStringLiteral("Close"));
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    connect(cmdClose, &QPushButton::clicked, this, AppMain::Guarded([this] { AppMain::CloseScreen(this); }));
    AppMain::GridScreenKeys(this, TDBGrid1, cmdClose);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TDBGrid1);
    layout->addLayout(buttons);
    // Room for the three columns: the main window sizes a screen to what it asks for.
    TDBGrid1->setMinimumSize(560, 300);

    // If the model throws here, Data1 stays null and the grid stays empty.
    AppMain::Guard([this] {
        auto *model = new ClkMsgModel(this, AppMain::state().MainDb, AppMain::settings().TargetType);
        Data1 = model;
        TDBGrid1->setModel(model);
        TDBGrid1->horizontalHeader()->setSectionResizeMode(ClkMsgModel::Prompt, QHeaderView::Stretch);
        ClockListGrid::WriteOnLeavingRow(TDBGrid1, model, [model] { return model->writeNewRow(); });
    });
}

void frmStdClkMsg::closeEvent(QCloseEvent *event)
{
    // A prompt typed and not yet stored is stored, or refused with its box, never dropped unseen.
    if (Data1)
        AppMain::Guard([this] { Data1->writeNewRow(); });
    // The window closes whether or not writeNewRow stored the line.
    event->accept();
}
