/*
 * A window that builds a command file from ticked setup options, selected clock prompts,
 * schedules, employee messages and employees, then sends it to clocks. load reads the captions,
 * the prompt query and the sources chosen by the CmdSources::Kind of the target type. It fills the
 * widgets and member vectors that stay index-aligned with the widget rows, and content maps the
 * ticks and selections back through those indexes into a CmdFile::Content. Build writes
 * CmdFilePath and can go straight on to Send, which walks the clocks through CmdWalk under a
 * ClockOperation while m_walking blocks another Build or Send. For the Text kind, the destructor
 * drops the Schedule and Employee tables from the main database.
 */
#include "setup/frmDldFile.h"

#include "app/AppMain.h"
#include "app/ClockOperation.h"
#include "app/LongOperation.h"
#include "app/Screen.h"
#include "platform/error.h"
#include "platform/ui.h"
#include "setup/ClkMsgs.h"
#include "setup/ClockParms.h"
#include "setup/CmdWalk.h"
#include "setup/FuncKeys.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using CmdSources::Kind;

using Platform::Ui::showError;
// The loaders report each failure as it comes, in the error box.
const CmdSources::Report kShowError = [](const Platform::Error &e) { showError(e); };

// Sets the object name and returns the same pointer, so a widget can be made and named in one
// expression.
template <class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QCheckBox *box(const char *name, const char *caption)
{
    return named(new QCheckBox(QString::fromUtf8(caption)), name);
}

QLabel *label(const char *name, const QString &caption = QString())
{
    auto *l = named(new QLabel(caption), name);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

QPushButton *button(const char *name, const char *caption)
{
    return named(new QPushButton(QString::fromLatin1(caption)), name);
}

// Only a full Checked counts; PartiallyChecked reads as not ticked.
bool ticked(const QCheckBox *b)
{
    return b->checkState() == Qt::Checked;
}

bool ticked(const QTreeWidgetItem *item)
{
    return item->checkState(0) == Qt::Checked;
}

Qt::CheckState checkState(bool on)
{
    return on ? Qt::Checked : Qt::Unchecked;
}

// One column with a hidden header, because each item carries only its text in column 0.
QTreeWidget *tree(const char *name)
{
    auto *t = named(new QTreeWidget, name);
    t->setHeaderHidden(true);
    t->setColumnCount(1);
    return t;
}

// A tree lays its items out only when first painted, and a screen reader
// finds no item before that, nor learns of them after: lay them out now.
void exposeItems(QTreeWidget *tree)
{
    tree->doItemsLayout();
}

// Checkable, never tristate by itself: a group's tick is the user's alone.
QTreeWidgetItem *node(const QString &text)
{
    auto *item = new QTreeWidgetItem(QStringList{text});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

// Rows as one selection of ranges, set at once: row by row, each change
// compares the whole selection, which grows with the square of the list.
QItemSelection rowRuns(const QAbstractItemModel *model, const std::vector<bool> &rows, int lastColumn)
{
    // Example: rows {F,T,T,F,T} give two ranges, rows 1–2 and row 4, each spanning columns 0 to
    // lastColumn.
    QItemSelection selection;
    const int count = static_cast<int>(rows.size());
    for (int row = 0; row < count; ++row) {
        if (!rows[row])
            continue;
        int last = row;
        while (last + 1 < count && rows[last + 1])
            ++last;
        selection.select(model->index(row, 0), model->index(last, lastColumn));
        // Jumps to the end of the run; the loop's ++row then lands on the false row after it, or
        // past the end.
        row = last;
    }
    return selection;
}

} // namespace

frmDldFile::frmDldFile()
{
    setObjectName(QStringLiteral("frmDldFile"));
    setWindowTitle(QStringLiteral("Create/Download Commands File"));
    // Build writes this path and every download in Send reads it.
    CmdFilePath = AppMain::AppFile(QStringLiteral("Data\\TEVCMD.DLD"));

    SSTab1 = named(new QTabWidget, "SSTab1");
    SSTab1->setUsesScrollButtons(false);   // the window opens wide enough to show every tab

    // General Setup
    auto *general = new QWidget;
    auto *gl = new QVBoxLayout(general);
    chkSetClockParm = box("chkSetClockParm", "Set Clock Parameters ");
    lblsetclockParm = label("lblsetclockParm");
    chkBadgeFilter = box("chkBadgeFilter", "Badge Filtering");
    lblBadgeFilter = label("lblBadgeFilter");
    chkSetRelay = box("chkSetRelay", "Relay Activation Time");
    lblSetRelay = label("lblSetRelay");
    chkDisplayDate = box("chkDisplayDate", "Display Date/Time");
    lblDisplayDateTime = label("lblDisplayDateTime");
    chkBadgeValidation = box("chkBadgeValidation", "Set Badge Validation");
    lblBadgeValidation = label("lblBadgeValidation");
    for (QWidget *w : std::initializer_list<QWidget *>{chkSetClockParm, lblsetclockParm, chkBadgeFilter, lblBadgeFilter,
                                                       chkSetRelay, lblSetRelay, chkDisplayDate, lblDisplayDateTime,
                                                       chkBadgeValidation, lblBadgeValidation})
        gl->addWidget(w);
    gl->addStretch();
    SSTab1->addTab(general, QStringLiteral("General Setup"));

    // Clock Message
    auto *prompts = new QWidget;
    auto *pl = new QVBoxLayout(prompts);
    tdbClkMsg = named(new QTableView, "tdbClkMsg");
    // The model is parented to the window, which deletes it. The view is read-only and selects
    // whole rows, many at a time.
    dtaClkMsg = new QSqlQueryModel(this);
    dtaClkMsg->setObjectName(QStringLiteral("dtaClkMsg"));
    tdbClkMsg->setModel(dtaClkMsg);
    tdbClkMsg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tdbClkMsg->setSelectionBehavior(QAbstractItemView::SelectRows);
    tdbClkMsg->setSelectionMode(QAbstractItemView::MultiSelection);
    tdbClkMsg->horizontalHeader()->setStretchLastSection(true);
    cmdSelAllClkMsg = button("cmdSelAllClkMsg", "&Select All");
    cmdClearClkMsg = button("cmdClearClkMsg", "&Deselect All");
    pl->addWidget(tdbClkMsg);
    auto *pb = new QHBoxLayout;
    pb->addWidget(cmdSelAllClkMsg);
    pb->addWidget(cmdClearClkMsg);
    pb->addStretch();
    pl->addLayout(pb);
    SSTab1->addTab(prompts, QStringLiteral("Clock Message"));

    // Function Keys
    auto *keys = new QWidget;
    auto *kl = new QVBoxLayout(keys);
    kl->addWidget(new QLabel(QStringLiteral("Function Keys Setup Commands")));
    chkFuncKeys = box("chkFuncKeys", "Set Function Keys");
    lblFuncKeys = label("lblFuncKeys");
    kl->addWidget(chkFuncKeys);
    kl->addWidget(lblFuncKeys);
    for (int i = 0; i < 4; ++i) {
        chkFunc[i] = named(new QCheckBox(QStringLiteral("F%1").arg(i + 1)), "");
        chkFunc[i]->setObjectName(QStringLiteral("chkFunc(%1)").arg(i));
        lblFuncDef[i] = label("", QStringLiteral("-> Not Defined"));
        lblFuncDef[i]->setObjectName(QStringLiteral("lblFuncDef(%1)").arg(i));
        auto *row = new QHBoxLayout;
        row->addWidget(chkFunc[i]);
        row->addWidget(lblFuncDef[i], 1);
        kl->addLayout(row);
    }
    kl->addStretch();
    SSTab1->addTab(keys, QStringLiteral("Function Keys"));

    // Employee Record
    auto *emps = new QWidget;
    auto *el = new QVBoxLayout(emps);
    chkEraseEmp = box("chkEraseEmp", "Erase existing employee records on the clock");
    cboEmpGroups = named(new QComboBox, "cboEmpGroups");
    TreeView1 = tree("TreeView1");
    txtTotalEmp = named(new QLineEdit(QStringLiteral("0")), "txtTotalEmp");
    txtTotalEmp->setReadOnly(true);
    chkEmpSch = box("chkEmpSch", "Download selected employee schedules");
    chkEmpMsg = box("chkEmpMsg", "Download selected employee messages");
    el->addWidget(chkEraseEmp);
    auto *er = new QHBoxLayout;
    er->addWidget(new QLabel(QStringLiteral("Select By:")));
    er->addWidget(cboEmpGroups);
    er->addStretch();
    er->addWidget(new QLabel(QStringLiteral("Total Records:")));
    er->addWidget(txtTotalEmp);
    el->addLayout(er);
    el->addWidget(TreeView1);
    el->addWidget(chkEmpSch);
    el->addWidget(chkEmpMsg);
    SSTab1->addTab(emps, QStringLiteral("Employee Record"));

    // Employee Schedule
    auto *schs = new QWidget;
    auto *sl = new QVBoxLayout(schs);
    chkEraseSch = box("chkEraseSch", "Erase existing schedule records on the clock");
    TreeView2 = tree("TreeView2");
    cmdSelectAllSch = button("cmdSelectAllSch", "&Select All");
    cmdDeselectallSch = button("cmdDeselectallSch", "&Deselect All");
    sl->addWidget(chkEraseSch);
    sl->addWidget(TreeView2);
    auto *sb = new QHBoxLayout;
    sb->addWidget(cmdSelectAllSch);
    sb->addWidget(cmdDeselectallSch);
    sb->addStretch();
    sl->addLayout(sb);
    SSTab1->addTab(schs, QStringLiteral("Employee Schedule"));

    // Employee Message
    auto *msgs = new QWidget;
    auto *ml = new QVBoxLayout(msgs);
    chkEraseEmpMsgs = box("chkEraseEmpMsgs", "Erase existing employee messages");
    lstEmpMsgs = named(new QListWidget, "lstEmpMsgs");
    lstEmpMsgs->setSelectionMode(QAbstractItemView::MultiSelection);
    cmdSelEmpMsgs = button("cmdSelEmpMsgs", "&Select All");
    cmdClearEmpMsgs = button("cmdClearEmpMsgs", "&Deselect All");
    chkMsgAck = box("chkMsgAck", "Message Acknowldegement");
    ml->addWidget(chkEraseEmpMsgs);
    ml->addWidget(lstEmpMsgs);
    auto *mb = new QHBoxLayout;
    mb->addWidget(cmdSelEmpMsgs);
    mb->addWidget(cmdClearEmpMsgs);
    mb->addStretch();
    ml->addLayout(mb);
    ml->addWidget(chkMsgAck);
    SSTab1->addTab(msgs, QStringLiteral("Employee Message"));

    // Scope and buttons
    auto *frame = named(new QGroupBox(QStringLiteral("Clock")), "Frame1");
    optSelClk = named(new QRadioButton(QStringLiteral("Selected clock")), "optSelClk");
    optAllClk = named(new QRadioButton(QStringLiteral("All clocks")), "optAllClk");
    // Selected clock is the default. With neither radio checked, Send would pass Scope::None and
    // nothing would be sent.
    optSelClk->setChecked(true);
    auto *fl = new QHBoxLayout(frame);
    fl->addWidget(optSelClk);
    fl->addWidget(optAllClk);
    cmdBldFile = button("cmdBldFile", "Build");
    cmdSend = button("cmdSend", "Send");
    cmdClose = button("cmdClose", "Close");
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(frame);
    bottom->addStretch();
    bottom->addWidget(cmdBldFile);
    bottom->addWidget(cmdSend);
    bottom->addWidget(cmdClose);
    auto *top = new QVBoxLayout(this);
    top->addWidget(SSTab1);
    top->addLayout(bottom);

    // Code that changes ticks itself blocks the tree's signals, so treeTicked runs only for the
    // user's own ticks.
    connect(TreeView1, &QTreeWidget::itemChanged, this,
            AppMain::Guarded([this](QTreeWidgetItem *i, int) { treeTicked(i); }));
    connect(cboEmpGroups, &QComboBox::activated, this, AppMain::Guarded([this](int) { regroup(); }));
    connect(SSTab1, &QTabWidget::currentChanged, this, AppMain::Guarded([this](int i) { tabShown(i); }));
    connect(cmdSelectAllSch, &QPushButton::clicked, this, AppMain::Guarded([this] { setTicked(TreeView2, true); }));
    connect(cmdDeselectallSch, &QPushButton::clicked, this, AppMain::Guarded([this] { setTicked(TreeView2, false); }));
    connect(cmdSelEmpMsgs, &QPushButton::clicked, this, AppMain::Guarded([this] { lstEmpMsgs->selectAll(); }));
    connect(cmdClearEmpMsgs, &QPushButton::clicked, this, AppMain::Guarded([this] { lstEmpMsgs->clearSelection(); }));
    connect(cmdSelAllClkMsg, &QPushButton::clicked, this, AppMain::Guarded([this] { selectAllPrompts(); }));
    connect(cmdClearClkMsg, &QPushButton::clicked, this, AppMain::Guarded([this] { clearPrompts(); }));
    // Every selection change, including those made by selectAllPrompts and clearPrompts, updates
    // m_promptOrder.
    connect(tdbClkMsg->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { promptSelectionChanged(); });
    connect(cmdBldFile, &QPushButton::clicked, this, AppMain::Guarded([this] { Build(); }));
    connect(cmdSend, &QPushButton::clicked, this, AppMain::Guarded([this] { Send(); }));
    connect(cmdClose, &QPushButton::clicked, this, AppMain::Guarded([this] { AppMain::CloseScreen(this); }));
    AppMain::ScreenKeys(this, cmdClose);

    // The busy cursor lasts through load. A load failure is shown and the window still opens with
    // whatever was read.
    const Platform::Ui::BusyCursor busy;
    try {
        load();
    } catch (const Platform::Error &e) {
        showError(e);   // the window opens with what was read, and its unload closes what was opened
    }
}

// Drops the Schedule and Employee tables only for the Text kind and only while the main database
// is open. A failure is shown instead of being thrown out of the destructor.
frmDldFile::~frmDldFile()
{
    const Platform::Database &main = AppMain::state().MainDb;
    try {
        if (m_kind == Kind::Text && main.isOpen()) {
            CmdSources::DropTextTable(main, QStringLiteral("Schedule"));
            CmdSources::DropTextTable(main, QStringLiteral("Employee"));
        }
    } catch (const Platform::Error &e) {
        showError(e);
    }
}

// The Text kind reads from tables in the main database; every other kind reads from m_product.
const Platform::Database &frmDldFile::source() const
{
    return m_kind == Kind::Text ? AppMain::state().MainDb : m_product;
}

// Whether the employees (0) or the schedules (1) were read: their text file,
// or the product database.
bool frmDldFile::sourceRead(int i) const
{
    return m_kind == Kind::Text ? SourceFileFound[i] : m_product.isOpen();
}

void frmDldFile::load()
{
    const QString type = AppMain::settings().TargetType;
    // m_kind must be set first, because source, sourceRead and loadFuncKeys all branch on it.
    m_kind = CmdSources::KindOf(type);

    const ClkSetup::SetupCaptions c = ClkSetup::SetupCommandCaptions(AppMain::state().ClkParm);
    lblsetclockParm->setText(c.lblsetclockParm);
    lblBadgeFilter->setText(c.lblBadgeFilter);
    lblBadgeValidation->setText(c.lblBadgeValidation);
    lblDisplayDateTime->setText(c.lblDisplayDateTime);
    lblSetRelay->setText(c.lblSetRelay);
    chkMsgAck->setText(c.chkMsgAck);
    lblFuncKeys->setText(c.lblFuncKeys);

    dtaClkMsg->setQuery(ClkSetup::PromptQuery(type), AppMain::state().MainDb.handle());
    if (dtaClkMsg->lastError().isValid())
        showError(Platform::databaseError(dtaClkMsg->lastError()));
    // QSqlQueryModel fetches lazily. Fetching every row makes selection row numbers valid record
    // indexes and lets the selections cover the whole table.
    while (dtaClkMsg->canFetchMore())
        dtaClkMsg->fetchMore();
    dtaClkMsg->setHeaderData(0, Qt::Horizontal, QStringLiteral("Prompt Name"));
    dtaClkMsg->setHeaderData(1, Qt::Horizontal, QStringLiteral("Prompt#"));
    dtaClkMsg->setHeaderData(2, Qt::Horizontal, QStringLiteral("Prompt"));

    // Load reports each failure through kShowError and returns what it could read. Each tree or
    // list item below is made from these vectors in order, so item i and vector entry i always
    // match.
    CmdSources::Loaded loaded = CmdSources::Load(m_kind, AppMain::state().MainDb, m_product, kShowError);
    SourceFileFound = loaded.textFound;
    m_grace = loaded.grace;
    m_schedules = std::move(loaded.schedules);
    for (const auto &item : m_schedules)
        TreeView2->addTopLevelItem(node(item.text));
    exposeItems(TreeView2);
    m_messages = std::move(loaded.messages);
    for (const auto &m : m_messages)
        new QListWidgetItem(m.shown, lstEmpMsgs);
    // The group combo is filled only when employees were read. Its indexes 0, 1 and 2 are the
    // grouping that regroup passes on.
    if (sourceRead(0)) {
        cboEmpGroups->addItems({QStringLiteral("Employee"), QStringLiteral("Department"), QStringLiteral("Schedule")});
        cboEmpGroups->setCurrentIndex(0);
        showGroups(std::move(loaded.groups));
    }
    loadFuncKeys();
}

// Only a Kovra-Brix database has function keys to set.
void frmDldFile::loadFuncKeys()
{
    // For Kind::None the keys stay as built: enabled and showing "-> Not Defined". Any other kind
    // except Brix, or Brix without an open product database, gets them unticked and disabled.
    if (m_kind == Kind::None)
        return;
    if (m_kind != Kind::Brix || !m_product.isOpen())
        return disableFuncKeys();
    try {
        // Kept in a member, so content can read each key's definition again when the file is
        // built.
        m_funcQuery = ClkSetup::FuncNumQuery(AppMain::state().MainDb);
        for (int i = 0; i < 4; ++i)
            lblFuncDef[i]->setText(ClkSetup::FuncKeyText(ClkSetup::ReadFuncKey(m_funcQuery, chkFunc[i]->text())));
    } catch (const Platform::Error &e) {
        showError(e);
    }
}

void frmDldFile::disableFuncKeys()
{
    for (int i = 0; i < 4; ++i) {
        chkFunc[i]->setCheckState(Qt::Unchecked);
        chkFunc[i]->setEnabled(false);
        lblFuncDef[i]->setEnabled(false);
    }
}

void frmDldFile::regroup()
{
    // SourceFileFound[1] tells Groups whether schedules were read for the Text kind.
    showGroups(CmdSources::Groups(source(), m_kind, cboEmpGroups->currentIndex(), SourceFileFound[1], kShowError));
}

void frmDldFile::showGroups(std::vector<CmdSources::EmpGroup> groups)
{
    // Blocks signals so that clearing and refilling the tree does not raise treeTicked for every
    // item.
    const QSignalBlocker block(TreeView1);
    TreeView1->clear();
    m_groups = std::move(groups);
    for (const auto &g : m_groups) {
        QTreeWidgetItem *group = node(g.text);
        for (const CmdFile::Employee &e : g.employees)
            group->addChild(node(QStringLiteral("%1,%2 %3").arg(e.number, e.firstName, e.lastName)));
        TreeView1->addTopLevelItem(group);
        // Expanded only after the group is in the tree, because a QTreeWidgetItem that belongs to
        // no tree ignores setExpanded.
        group->setExpanded(g.expanded);
    }
    exposeItems(TreeView1);
    txtTotalEmp->setText(QString::number(CmdChoice::Count(ticks())));
}

CmdChoice::Ticks frmDldFile::ticks() const
{
    // Mirrors the tree: one entry per group, holding the group's tick and one flag per child in
    // child order.
    CmdChoice::Ticks t(TreeView1->topLevelItemCount());
    for (int g = 0; g < TreeView1->topLevelItemCount(); ++g) {
        const QTreeWidgetItem *group = TreeView1->topLevelItem(g);
        t[g].group = ticked(group);
        for (int i = 0; i < group->childCount(); ++i)
            t[g].employees.push_back(ticked(group->child(i)));
    }
    return t;
}

std::vector<CmdFile::Employee> frmDldFile::chosenEmployees() const
{
    return CmdChoice::Chosen(m_groups, ticks());
}

void frmDldFile::treeTicked(QTreeWidgetItem *item)
{
    // The item may be a group or an employee; for a group, the employee index in at is -1.
    QTreeWidgetItem *group = item->parent() ? item->parent() : item;
    const CmdChoice::Node at{TreeView1->indexOfTopLevelItem(group), item->parent() ? group->indexOfChild(item) : -1};
    CmdChoice::Ticks t = ticks();
    // CmdChoice::Tick decides how this tick changes the group's employees. Only that group's
    // children are rewritten from the result; the group's own tick stays as the user left it.
    CmdChoice::Tick(t, at, ticked(item));
    const QSignalBlocker block(TreeView1);   // our own ticks raise nothing
    for (int i = 0; i < group->childCount(); ++i)
        group->child(i)->setCheckState(0, checkState(t[at.group].employees[i]));
    txtTotalEmp->setText(QString::number(CmdChoice::Count(t)));
}

void frmDldFile::setTicked(QTreeWidget *tree, bool on)
{
    const QSignalBlocker block(tree);
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        (*it)->setCheckState(0, checkState(on));
}

void frmDldFile::tabShown(int index)
{
    // Tabs 4 and 5 are Employee Schedule and Employee Message, in the order they were added.
    // Showing one recomputes its ticks or selection from the chosen employees, replacing any
    // manual choice, but only when the matching box is ticked.
    if (index == 4 && ticked(chkEmpSch))
        SelEmpSch();
    else if (index == 5 && ticked(chkEmpMsg))
        SelEmpMsgs();
}

void frmDldFile::SelEmpSch()
{
    // chosen is indexed like TreeView2's top-level items, since both come from m_schedules.
    const std::vector<bool> chosen = CmdChoice::Schedules(chosenEmployees(), m_schedules);
    for (int i = 0; i < TreeView2->topLevelItemCount(); ++i)
        TreeView2->topLevelItem(i)->setCheckState(0, checkState(chosen[i]));
}

void frmDldFile::SelEmpMsgs()
{
    // ClearAndSelect replaces any manual selection with the messages of the chosen employees, set
    // as whole runs of rows.
    lstEmpMsgs->selectionModel()->select(rowRuns(lstEmpMsgs->model(),
                                                 CmdChoice::Messages(chosenEmployees(), m_messages), 0),
                                         QItemSelectionModel::ClearAndSelect);
}

std::vector<bool> frmDldFile::selectedPromptRows() const
{
    std::vector<bool> selected(dtaClkMsg->rowCount(), false);
    for (const QItemSelectionRange &range : tdbClkMsg->selectionModel()->selection()) {
        // Rows beyond the model's row count are ignored.
        for (int row = range.top(); row <= range.bottom() && row < static_cast<int>(selected.size()); ++row)
            selected[row] = true;
    }
    return selected;
}

void frmDldFile::promptSelectionChanged()
{
    // The new order is built from the previous order and the rows now selected, so prompts go into
    // the file in the order the user picked them.
    m_promptOrder = CmdChoice::PromptOrder(m_promptOrder, selectedPromptRows());   // Qt's selection keeps no order
}

void frmDldFile::selectAllPrompts()
{
    while (dtaClkMsg->canFetchMore())
        dtaClkMsg->fetchMore();
    // Only unselected rows are added, so the rows already chosen keep their place in
    // m_promptOrder. Example: with five rows and row 1 selected, rest is {T,F,T,T,T}, giving runs
    // 0 and 2–4.
    std::vector<bool> rest = selectedPromptRows();
    rest.flip();
    const QItemSelection selection = rowRuns(dtaClkMsg, rest, dtaClkMsg->columnCount() - 1);
    if (!selection.isEmpty())
        tdbClkMsg->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void frmDldFile::clearPrompts()
{
    tdbClkMsg->selectionModel()->clearSelection();
    // The order is reset here directly instead of being left to the selection-change handler.
    m_promptOrder.clear();
}

CmdFile::Content frmDldFile::content()
{
    CmdFile::Content c;
    c.parm = AppMain::state().ClkParm;
    c.setClockParm = ticked(chkSetClockParm);
    c.badgeFilter = ticked(chkBadgeFilter);
    c.funcKeysParm = ticked(chkFuncKeys);
    c.setRelay = ticked(chkSetRelay);
    c.displayDate = ticked(chkDisplayDate);
    c.msgAck = ticked(chkMsgAck);
    c.badgeValidation = ticked(chkBadgeValidation);
    // Prompts follow m_promptOrder, reading PromptNo and Prompt by column name from the fetched
    // records.
    for (int row : m_promptOrder) {
        const QSqlRecord r = dtaClkMsg->record(row);
        c.prompts.push_back(
            {r.value(QStringLiteral("PromptNo")).toString(), r.value(QStringLiteral("Prompt")).toString()});
    }
    // The message selection is recomputed before it is read, so the file follows the chosen
    // employees even if the Employee Message tab was never shown.
    if (ticked(chkEmpMsg))
        SelEmpMsgs();
    c.eraseEmpMsgs = ticked(chkEraseEmpMsgs);
    for (int i = 0; i < lstEmpMsgs->count(); ++i) {
        if (lstEmpMsgs->item(i)->isSelected())
            c.messages.push_back({m_messages[i].number, m_messages[i].text});
    }
    c.eraseSch = ticked(chkEraseSch);
    c.today = CmdFile::Today();
    if (ticked(chkEmpSch))
        SelEmpSch();
    // Schedules are written only when their source was read.
    if (sourceRead(1)) {
        c.grace = m_grace;   // 0 on the text path
        std::vector<CmdSources::ScheduleItem> chosen;
        for (int i = 0; i < TreeView2->topLevelItemCount(); ++i) {
            if (ticked(TreeView2->topLevelItem(i)))
                chosen.push_back(m_schedules[i]);
        }
        c.schedules = CmdSources::ScheduleRows(source(), m_kind, chosen);
    }
    c.funcKeySection = m_kind == Kind::Brix;
    // Function keys exist only for Kind::Brix. Each ticked key is read again through m_funcQuery,
    // and all keys are skipped when that query is not valid.
    for (int i = 0; i < 4 && c.funcKeySection; ++i) {
        if (ticked(chkFunc[i]) && m_funcQuery.isValid())
            c.funcKeys.push_back({chkFunc[i]->text(), ClkSetup::ReadFuncKey(m_funcQuery, chkFunc[i]->text())});
    }
    c.eraseEmp = ticked(chkEraseEmp);
    c.employees = chosenEmployees();
    return c;
}

void frmDldFile::Build()
{
    // Ignored while a walk is running, so the file a download reads is not rewritten under it.
    if (m_walking)
        return;
    CmdFile::Content c;
    try {
        c = content();
    } catch (const Platform::Error &e) {
        // If gathering the content fails, nothing is written and the failure is reported through
        // ShowNotBuilt.
        CmdFile::ShowNotBuilt(e, e.description());   // which table or column, in the database's words
        return;
    }
    // When the file was not built, the download question is not asked.
    if (!CmdFile::Build(c, CmdFilePath))
        return;
    if (Platform::Ui::msgBox(QStringLiteral(
                                 "File created successfully! Would you like to download it to the clock(s)?"),
                             Platform::Ui::Style::YesNo) == Platform::Ui::Answer::Yes)
        Send();
}

void frmDldFile::Send()
{
    if (m_walking)
        return;
    // Begun inside another clock operation's yield, every clock of the walk would be refused in turn.
    ClockOperation operation(QStringLiteral("download"), this);
    // A refused operation only shows why; the flags and buttons are untouched.
    if (!operation)
        return ClockOperation::showRefusal(QStringLiteral("The file cannot be downloaded"));
    const CmdWalk::Scope scope = optSelClk->isChecked()   ? CmdWalk::Scope::Selected
                                 : optAllClk->isChecked() ? CmdWalk::Scope::All
                                                          : CmdWalk::Scope::None;
    // A Build during the walk would rewrite the file a download reads.
    m_walking = true;
    cmdBldFile->setEnabled(false);
    cmdSend->setEnabled(false);
    // Its destructor runs on every exit from Send, including an exception from Link or the walk,
    // so the buttons and m_walking are always restored.
    struct Restore {
        frmDldFile *f;
        ~Restore()
        {
            f->m_walking = false;
            f->cmdBldFile->setEnabled(true);
            f->cmdSend->setEnabled(true);
        }
    } restore{this};
    // The walk asks operation.stopRequested before each clock, which lets a close or cancel end it
    // between clocks.
    CmdWalk::Send(CmdWalk::Link(), AppMain::state().MainDb, CmdFilePath, AppMain::settings().ClockInterface, scope,
                  [&operation] { return operation.stopRequested(); });
}

void frmDldFile::closeEvent(QCloseEvent *event)
{
    // While a long operation runs, the close is deferred and the current send is cancelled.
    if (LongOperation::deferClose(this, event)) {
        CmdWalk::Link().CancelSend();   // the clock being sent stops; the walk ends after it
        return;
    }
    QWidget::closeEvent(event);
}
