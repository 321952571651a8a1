/*
 * Edits the TCP/IP clock list and the link's own settings on two tabs: a grid over TcpClockModel
 * with four host-address octet boxes, and three check boxes for log stamps and acknowledgement.
 * Form_Load fills the boxes from TCPIP::state() and opens the model; a completed row is written
 * when the cursor leaves it, after a deletion and on close. Save writes any pending row and checks
 * each octet, and a bad octet stops it before the hosts file is written. After that each step runs
 * under its own guard, so a failure in one does not stop the next. The row of the selected clock,
 * matched by its ScreenID, cannot be deleted.
 */
#include "link/frmTCPIPClkCommParm.h"

#include "app/AppMain.h"
#include "app/Screen.h"
#include "link/ClockListDelegate.h"
#include "link/ClockListGrid.h"
#include "link/HostsFile.h"
#include "link/TCPIP.h"
#include "link/TcpClockModel.h"
#include "platform/error.h"
#include "platform/ui.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A row not yet stored is no clock: the selected clock's number typed there
// is a duplicate for the table to refuse when the row is left.
bool isSelectedClockRow(const QAbstractItemModel *model, int row)
{
    // A selected ScreenID below 1 counts as no clock selected.
    const qint32 selected = TCPIP::state().SelTCPIPClock.ScreenID;
    // A model that is not a ClockListModel has no selected row.
    const auto *clocks = qobject_cast<const ClockListModel *>(model);
    if (selected < 1 || !clocks || clocks->isBlankRow(row))
        return false;
    const QVariant cell = model->index(row, TcpClockModel::ScreenID).data();
    // Compared as text, so a cell holding 7 matches a selected ScreenID of 7; a null cell never
    // matches.
    return !cell.isNull() && cell.toString() == QString::number(selected);
}

class TcpClockDelegate : public ClockListDelegate {
public:
    // The parent must be the QTableView, since the test casts it and reads its model on each call;
    // the model is looked up then because it is set after the delegate is built.
    explicit TcpClockDelegate(QObject *parent)
        : ClockListDelegate(
              [parent](int row) { return isSelectedClockRow(static_cast<QTableView *>(parent)->model(), row); }, parent)
    {
    }

protected:
    QWidget *cellEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() == TcpClockModel::Poll)
            return nullptr;  // its check box is all there is to it
        if (index.column() == TcpClockModel::Description)
            return QStyledItemDelegate::createEditor(parent, option, index);
        // A plain box for the numbers: it fits the narrow octet columns, and Tab moves on from it.
        auto *line = new QLineEdit(parent);
        line->setFrame(false);
        // takeKeys is given this column's TcpClockModel::mayHold test for the text typed into the
        // box.
        takeKeys(line,
                 [column = index.column()](const QString &typed) { return TcpClockModel::mayHold(column, typed); });
        return line;
    }
};

// Each flag as the settings keep it after a save.
QString flagText(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

frmTCPIPClkCommParm::frmTCPIPClkCommParm()
{
    setObjectName(QStringLiteral("frmTCPIPClkCommParm"));
    setWindowTitle(QStringLiteral("TCP/IP Clocks"));

    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));

    // The tab pages have no parent until addTab reparents them into SSTab1.
    auto *clocks = new QWidget;
    TDBGrid1 = new QTableView(clocks);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    TDBGrid1->setItemDelegate(new TcpClockDelegate(TDBGrid1));
    Label1 = new QLabel(QStringLiteral("Host Address"), clocks);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto *address = new QHBoxLayout;
    address->addWidget(Label1);
    // Four octet boxes, each limited to three characters and showing 000 until Form_Load fills
    // them.
    for (int i = 0; i < 4; ++i) {
        hostaddress[i] = new QLineEdit(QStringLiteral("000"), clocks);
        hostaddress[i]->setObjectName(QStringLiteral("hostaddress%1").arg(i));
        // The tooltip counts octets from 1, the object names from 0.
        hostaddress[i]->setToolTip(QStringLiteral("Host Address Octet %1").arg(i + 1));
        hostaddress[i]->setAccessibleName(hostaddress[i]->toolTip());
        hostaddress[i]->setMaxLength(3);
        hostaddress[i]->setFixedWidth(48);
        address->addWidget(hostaddress[i]);
    }
    address->addStretch();
    auto *clocksLayout = new QVBoxLayout(clocks);
    clocksLayout->addWidget(TDBGrid1);
    clocksLayout->addLayout(address);
    SSTab1->addTab(clocks, QStringLiteral("Clocks"));
    // The screen opens with the keys in the grid, not on the tab bar before it.
    SSTab1->setFocusProxy(TDBGrid1);

    auto *options = new QWidget;
    Frame1 = new QGroupBox(options);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    const auto check = [this](const char *name, const char *caption, const char *tip) {
        auto *box = new QCheckBox(QString::fromLatin1(caption), Frame1);
        box->setObjectName(QString::fromLatin1(name));
        box->setToolTip(QString::fromLatin1(tip));
        return box;
    };
    chkTCPIPAddressing = check("chkTCPIPAddressing", "TCP/IP ADDRESSING", "Enable IP Address Stamp In Log File");
    chkTerminalIDStamp = check("chkTerminalIDStamp", "TERMINAL ID STAMP", "Enable Terminal ID Stamp In Log File");
    chkEnableTCPIPACK = check("chkEnableTCPIPACK", "ENABLE TCP/IP ACK", "Enable Debug Tracking File");
    auto *frameLayout = new QVBoxLayout(Frame1);
    for (QCheckBox *box : {chkTCPIPAddressing, chkTerminalIDStamp, chkEnableTCPIPACK})
        frameLayout->addWidget(box);
    auto *optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(Frame1);
    optionsLayout->addStretch();
    SSTab1->addTab(options, QStringLiteral("TCP/IP Options"));

    const auto button = [this](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    cmdSave = button("cmdSave", "Save");
    cmdRefresh = button("cmdRefresh", "Refresh");
    cmdClose = button("cmdClose", "Close");
    AppMain::GridScreenKeys(this, TDBGrid1, cmdClose);
    connect(cmdSave, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdSave_Click(); }));
    connect(cmdRefresh, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdRefresh_Click(); }));
    connect(cmdClose, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdClose_Click(); }));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {cmdSave, cmdRefresh, cmdClose})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SSTab1);
    layout->addLayout(buttons);
    resize(620, 380);

    // A delete from the row selector calls TDBGrid1_Delete, ignoring the row it is given in favour
    // of the current index.
    ClockListGrid::DeleteBySelector(TDBGrid1, [this](int) { TDBGrid1_Delete(); });

    // Form_Load runs under AppMain::Guard, so a failure is reported and the screen still opens;
    // the host boxes and flags are filled before the model is opened, so they show even then.
    AppMain::Guard([this] { Form_Load(); });
}

void frmTCPIPClkCommParm::Form_Load()
{
    const TCPIP::TCPIPSettingsRec &t = TCPIP::state().TCPIPSettings;
    for (int i = 0; i < 4; ++i)
        hostaddress[i]->setText(QStringLiteral("%1").arg(qint64(AppMain::Val(t.HostAddr[i])), 3, 10, QLatin1Char('0')));
    chkTCPIPAddressing->setChecked(t.TCPIPAddress);
    chkTerminalIDStamp->setChecked(t.TerminalID);
    chkEnableTCPIPACK->setChecked(t.TCPIPACK);

    Data1 = new TcpClockModel(AppMain::state().MainDb, true, this);
    // The model's error becomes a Platform::Error so the constructor's guard reports it; the grid
    // then has no model set.
    if (Data1->lastError().isValid())
        throw Platform::databaseError(Data1->lastError());
    TDBGrid1->setModel(Data1);
    TDBGrid1->horizontalHeader()->setStretchLastSection(true);
    AppMain::ShowAllColumns(TDBGrid1, TcpClockModel::kWidestOctet);
    TDBGrid1->setMinimumHeight(200);
    // The description grows with what is typed into it.
    TDBGrid1->horizontalHeader()->setSectionResizeMode(TcpClockModel::Description, QHeaderView::ResizeToContents);
    // A completed row is written as soon as the user leaves it.
    ClockListGrid::WriteOnLeavingRow(TDBGrid1, Data1, [this] { return Data1->writePending(); });
}

void frmTCPIPClkCommParm::closeEvent(QCloseEvent *event)
{
    // A clock typed and not yet written is written, or refused with its box, never dropped unseen.
    if (Data1)
        AppMain::Guard([this] { Data1->writePending(); });
    event->accept();
}

void frmTCPIPClkCommParm::TDBGrid1_Delete()
{
    // Works on the current cell, not the selection.
    const QModelIndex current = TDBGrid1->currentIndex();
    if (!current.isValid())
        return;
    // A blank new row is dropped before the selected-clock test, which never counts such a row
    // anyway.
    if (Data1->isBlankRow(current.row())) {
        Data1->discardNewRow();
        return;
    }
    if (isSelectedClockRow(Data1, current.row())) {
        Platform::Ui::msgBox(QStringLiteral("You cannot delete the selected clock!"));
        return;
    }
    // The question names the row's ScreenID.
    if (!ClockListGrid::ConfirmDelete(current.siblingAtColumn(TcpClockModel::ScreenID).data().toString()))
        return;
    Data1->removeRow(current.row());
    // The removal is submitted at once through writePending.
    Data1->writePending();
}

void frmTCPIPClkCommParm::cmdSave_Click()
{
    // Each step is shown on failure and the next still runs.
    const auto step = [](const std::function<void()> &fn) { AppMain::Guard(fn); };
    // The pending row is written before anything else, even when a bad octet later stops the save.
    step([this] { Data1->writePending(); });
    // Checked before the hosts file is written: a box that is no octet would
    // leave the link without its own address, every clock offline.
    for (QLineEdit *box : hostaddress) {
        // The first bad box is reported, the Clocks tab brought forward and the box focused with
        // its text selected; nothing after the row write is saved.
        if (!TCPIP::IsOctet(box->text())) {
            TCPIP::RefuseOctet();
            SSTab1->setCurrentIndex(0);
            box->setFocus();
            box->selectAll();
            return;
        }
    }
    step([this] { Hostfile(); });
    TCPIP::TCPIPSettingsRec &t = TCPIP::state().TCPIPSettings;
    // Ties each check box to its field in the settings and its setting name, so one loop saves all
    // three alike.
    struct Flag {
        QCheckBox *box;
        bool *value;
        const char *setting;
    };
    const Flag flags[] = {
        {chkTCPIPAddressing, &t.TCPIPAddress, "TCPIPAddress"},
        {chkTerminalIDStamp, &t.TerminalID, "TerminalID"},
        {chkEnableTCPIPACK, &t.TCPIPACK, "TCPIPACK"},
    };
    for (const Flag &flag : flags) {
        // The flag is captured by reference; step runs the lambda before the loop moves on.
        step([&flag] {
            *flag.value = flag.box->isChecked();
            // Saved as "True" or "False" through flagText.
            AppMain::SaveRegValue(QStringLiteral("TCPIP"), QString::fromLatin1(flag.setting), flagText(*flag.value));
        });
    }
    step([this, &t] {
        // The octets are summed as numbers, so only all four reading as zero is refused; a single
        // 1 in any box passes.
        double sum = 0;
        for (QLineEdit *box : hostaddress)
            sum += AppMain::Val(box->text());
        // On refusal the host address in state and in the settings is left as it was.
        if (sum == 0) {
            Platform::Ui::msgBox(QStringLiteral("Invalid host address!"),
                                 Platform::Ui::Style::OkOnly | Platform::Ui::Style::Critical);
            return;
        }
        for (int i = 0; i < 4; ++i) {
            // Saved as typed, under HostAddr1 to HostAddr4.
            t.HostAddr[i] = hostaddress[i]->text();
            AppMain::SaveRegValue(QStringLiteral("TCPIP"), QStringLiteral("HostAddr%1").arg(i + 1), t.HostAddr[i]);
        }
    });
}

void frmTCPIPClkCommParm::Hostfile()
{
    // The raw box texts go to WriteHostsFile with the main database, the hosts path and
    // hosts.template under the application path.
    std::array<QString, 4> boxes;
    for (int i = 0; i < 4; ++i)
        boxes[i] = hostaddress[i]->text();
    TCPIP::WriteHostsFile(AppMain::state().MainDb, TCPIP::HostsPath(),
                          AppMain::state().AppPath + QStringLiteral("hosts.template"), boxes);
}

void frmTCPIPClkCommParm::cmdRefresh_Click()
{
    // Reloads the model without writing a pending row first.
    Data1->select();
}

void frmTCPIPClkCommParm::cmdClose_Click()
{
    AppMain::CloseScreen(this);
}
