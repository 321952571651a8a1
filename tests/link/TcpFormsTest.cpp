// The TCP/IP clock list and the clock selection, offscreen with scripted boxes.
#include "app/AppMain.h"
#include "app/MainHooks.h"
#include "app/Screen.h"
#include "app/frmMDI.h"
#include "link/TCPIP.h"
#include "link/TcpClockModel.h"
#include "link/frmSelTCPIPClk.h"
#include "link/frmTCPIPClkCommParm.h"
#include "tests/support/fixture/TevHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

using List = AppMain::OneScreen<frmTCPIPClkCommParm>;
using Pick = AppMain::OneScreen<frmSelTCPIPClk>;

// Fixture for the list and chooser forms: each test starts on an open main database whose hosts
// file is pointed to by TEV_HOSTS and holds only the loopback line, with the TCP/IP hooks
// installed so the forms can be reached through MainHooks.
class TcpForms : public MainDbHome {
protected:
    void SetUp() override
    {
        MainDbHome::SetUp();
        // The variable is set before the file is written and before the hooks go in. Every hosts
        // expectation below begins with this seeded loopback line and compares the whole file.
        qputenv("TEV_HOSTS", file(QStringLiteral("hosts")).toLocal8Bit());
        writeFile(QStringLiteral("hosts"), "127.0.0.1 localhost\r\n");
        TCPIP::InstallHooks();
    }
    void TearDown() override
    {
        // The hooks are reset first so those installed in SetUp do not reach the next test.
        MainHooks::reset();
        TevHome::TearDown();
    }

    void addClock(int n)
    {
        AppMain::state().MainDb.execute(
            QStringLiteral("INSERT INTO TcpClocks (ScreenID, octet1, octet2, octet3, octet4) VALUES (?, 10, 0, 0, ?)"),
            {n, n});
    }
    QString setting(const char *field) const
    {
        const auto rows = AppMain::state().MainDb.snapshot(
            QStringLiteral("SELECT RegValue FROM Registry WHERE RegKey = 'TCPIP' AND RegField = ?"),
            {QString::fromLatin1(field)});
        return rows.empty() ? QStringLiteral("<none>") : rows.rows().front().value(0).toString();
    }
    // ORDER BY 1 sorts on the selected ScreenID, so the list is in clock order whatever order the
    // grid wrote the rows in.
    QStringList clockNumbers() const
    {
        QStringList numbers;
        for (const auto &row :
             AppMain::state().MainDb.snapshot(QStringLiteral("SELECT ScreenID FROM TcpClocks ORDER BY 1")).rows())
            numbers << row.value(0).toString();
        return numbers;
    }
    // An unreadable or missing file reads as an empty array, which no expectation below matches.
    QByteArray hosts() const
    {
        QFile f(file(QStringLiteral("hosts")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Each string joins title, text and style with '|', as in "Kovra-TEV|Invalid host
    // address!|16". The shown list is cleared, so each call sees only the boxes raised since the
    // previous call.
    static QStringList boxes()
    {
        const QStringList texts = tevtest::boxLines(tevtest::BoxPart::TitleTextStyle);
        Platform::Ui::clearShown();
        return texts;
    }
    // Delivers pending deferred deletes, so a form closed with deleteLater is really gone before a
    // test checks that existing() returns nullptr.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Linear scan of column 0 comparing display text with the clock number. It returns -1 when the
    // clock is absent, and that gives an invalid index when passed on to index().
    static int rowOf(QTableView *grid, int clock)
    {
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString() == QString::number(clock))
                return r;
        return -1;
    }
    // The TCP/IP clock panel of the main status bar, for example "TCP/IP Clock: 33" or "TCP/IP
    // Clock: NONE".
    static QString panel5() { return frmMDI::instance()->sbrStatus->panel(StatusPanel::TcpIpClock); }
};

TEST_F(TcpForms, SaveWritesTheHostsFileEvenFromZeroBoxesThenRefusesTheAddress)
{
    // The form is opened through the link hook, not List::show, so the test also covers the hook
    // path; existing() then finds the form the hook made.
    MainHooks::tcpIpLink().showTcpIpClockList();
    frmTCPIPClkCommParm *form = List::existing();
    ASSERT_NE(form, nullptr);
    // With no stored address, the third host box shows three zeros rather than staying empty.
    EXPECT_EQ(form->hostaddress[2]->text(), QStringLiteral("000"));
    form->chkTerminalIDStamp->setChecked(true);
    // One OK is answered in advance for the single refusal box that Save raises.
    answerOk();
    form->cmdSave->click();
    EXPECT_EQ(hosts(), "127.0.0.1 localhost\r\n0.0.0.0   tevhost001\r\n");
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Kovra-TEV|Invalid host address!|16")});
    // The check box flags are stored as "True"/"False" even though the address is refused, while
    // HostAddr1 stays absent.
    EXPECT_EQ(setting("TCPIPAddress"), QStringLiteral("False"));
    EXPECT_EQ(setting("TerminalID"), QStringLiteral("True"));
    EXPECT_EQ(setting("TCPIPACK"), QStringLiteral("False"));
    EXPECT_EQ(setting("HostAddr1"), QStringLiteral("<none>"));
}

TEST_F(TcpForms, TypedOctetsAreStoredAsTypedAndShownAgain)
{
    addClock(7);
    frmTCPIPClkCommParm *form = List::show(AppMain::TopEdge(100));
    const char *typed[] = {"192", "168", "001", "020"};
    for (int i = 0; i < 4; ++i)
        form->hostaddress[i]->setText(QString::fromLatin1(typed[i]));
    form->chkEnableTCPIPACK->setChecked(true);
    form->cmdSave->click();
    // A valid address raises no box, so no answer was queued.
    EXPECT_EQ(boxes(), QStringList());
    EXPECT_EQ(hosts(), "127.0.0.1 localhost\r\n192.168.1.20   tevhost001\r\n10.0.0.7    tevterm007\r\n");
    EXPECT_EQ(setting("HostAddr3"), QStringLiteral("001"));
    EXPECT_EQ(setting("TCPIPACK"), QStringLiteral("True"));
    // Save also updates the in-memory settings, not only the registry.
    EXPECT_TRUE(TCPIP::state().TCPIPSettings.TCPIPACK);

    // Close and settle destroy the form, so the next show builds a fresh one that must read
    // everything back from storage.
    form->cmdClose->click();
    settle();
    ASSERT_EQ(List::existing(), nullptr);
    form = List::show();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form->hostaddress[i]->text(), QString::fromLatin1(typed[i]));
    EXPECT_TRUE(form->chkEnableTCPIPACK->isChecked());
    // Never ticked in this test, so it reads back unticked.
    EXPECT_FALSE(form->chkTCPIPAddressing->isChecked());
}

// A host box that is no octet would leave the link without its own address
// and every clock offline: Save refuses it before the hosts file is written.
TEST_F(TcpForms, HostBoxThatIsNoOctetIsRefusedWithTheHostsFileUnchanged)
{
    frmTCPIPClkCommParm *form = List::show();
    // Each value fails a different way: above 255, a fraction, negative, letters. The first three
    // boxes are reset to 10 each round, so only the fourth box is wrong, and each round must give
    // the same warning box (style 48).
    for (const char *typed : {"999", "1.5", "-1", "ab"}) {
        for (int i = 0; i < 3; ++i)
            form->hostaddress[i]->setText(QStringLiteral("10"));
        form->hostaddress[3]->setText(QString::fromLatin1(typed));
        answerOk();
        form->cmdSave->click();
        EXPECT_EQ(boxes(), QStringList{QStringLiteral(
                               "Kovra-TEV|An octet of the IP address must be a number from 0 to 255!|48")});
        // After each refusal the file still holds only the seeded loopback line and HostAddr4 is
        // still unstored, so nothing was half-saved.
        EXPECT_EQ(hosts(), "127.0.0.1 localhost\r\n") << typed;
        EXPECT_EQ(setting("HostAddr4"), QStringLiteral("<none>")) << typed;
    }
}

TEST_F(TcpForms, GridWritesACompletedRowAndRefusesDuplicateAndBlankClockNumbers)
{
    addClock(5);
    frmTCPIPClkCommParm *form = List::show();
    QAbstractItemModel *model = form->TDBGrid1->model();
    // The model shows the stored rows plus one blank new-row line at the end.
    ASSERT_EQ(model->rowCount(), 2) << "one clock and the blank row";

    // Making the blank line current first means the edits below land on the new-row line.
    form->TDBGrid1->setCurrentIndex(model->index(1, TcpClockModel::ScreenID));
    // Writes the number and 10 into each octet of the last row. rowCount() is read on each call
    // because a refused clock adds a line.
    const auto typeClock = [model](const QVariant &number) {
        model->setData(model->index(model->rowCount() - 1, TcpClockModel::ScreenID), number);
        for (int c = TcpClockModel::Octet1; c <= TcpClockModel::Octet4; ++c)
            model->setData(model->index(model->rowCount() - 1, c), 10);
    };
    typeClock(9);
    // Moving the current index off the row is what writes the new clock.
    form->TDBGrid1->setCurrentIndex(model->index(0, TcpClockModel::ScreenID));
    EXPECT_EQ(clockNumbers(), QStringList({"5", "9"})) << "leaving the row writes it";

    // Two boxes are expected, one for the duplicate number and one for the blank number.
    answerOk(2);
    typeClock(5);
    // writePending forces the write without leaving the row. Clock 5 already exists, so the write
    // is refused and the new row stays started.
    form->Data1->writePending();
    EXPECT_TRUE(form->Data1->newRowStarted()) << "the refused clock waits on its line";
    // The same pending line is retyped with an empty number, which gives the blank-number refusal.
    // Both refusals carry error 3022.
    typeClock(QString());
    form->Data1->writePending();
    EXPECT_EQ(boxes(), QStringList({QStringLiteral("Kovra Error#: 3022|Cannot add or change record. An existing record "
                                                   "has the same Clock#|16"),
                                    QStringLiteral("Kovra Error#: 3022|The Clock# field cannot be left blank!|16")}));
    EXPECT_EQ(clockNumbers(), QStringList({"5", "9"}));
    // Clocks 5 and 9 plus the line that still holds the refused clock.
    EXPECT_EQ(model->rowCount(), 3) << "the refused clock stays on the new-row line";

    // An address no clock can have never reaches the hosts file.
    answerOk(2);
    // On the stored row 0, 256 is above range and "1a" is not a number, so both setData calls
    // return false and each raises one box. 255 is accepted without a box, which is why two
    // answers were queued.
    EXPECT_FALSE(model->setData(model->index(0, TcpClockModel::Octet2), 256));
    EXPECT_FALSE(model->setData(model->index(0, TcpClockModel::Octet3), QStringLiteral("1a")));
    EXPECT_TRUE(model->setData(model->index(0, TcpClockModel::Octet4), 255));
    EXPECT_EQ(boxes(), QStringList(2, QStringLiteral("Kovra-TEV|An octet of the IP address must be a number "
                                                     "from 0 to 255!|48")));
}

// A key pressed and released on `to`; a printable key brings its text.
void press(QWidget *to, int key, const QString &text = QString())
{
    // sendEvent delivers synchronously, so the key's handlers have run by the time press returns.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &up);
}

// The grid's open cell editor.
QLineEdit *cellEditor(QTableView *grid)
{
    // The first visible line edit under the viewport is taken as the open editor; nullptr when
    // none is visible.
    for (QLineEdit *editor : grid->viewport()->findChildren<QLineEdit *>()) {
        if (editor->isVisible())
            return editor;
    }
    return nullptr;
}

// Types each cell into the editor the grid opens, then Tab on to the next cell.
void typeCells(QTableView *grid, const QStringList &cells)
{
    // F2 opens the editor on the current cell. Each character is sent with its upper-case key code
    // and its own text. Tab commits and moves on, and the grid must open the next cell's editor
    // for the next ASSERT to pass. A failed ASSERT returns only from this helper.
    press(grid, Qt::Key_F2);
    for (const QString &cell : cells) {
        QLineEdit *editor = cellEditor(grid);
        ASSERT_NE(editor, nullptr) << cell.toStdString();
        for (const QChar c : cell)
            press(editor, c.toUpper().unicode(), QString(c));
        press(editor, Qt::Key_Tab);
    }
}

// Six cells typed along the new row, number, description and four octets, must become exactly one
// stored clock once the row is left. A line with only a description is refused when the form
// closes.
TEST_F(TcpForms, AClockTypedAlongItsRowIsOneClockAndOneWithoutNumberIsRefusedAtClose)
{
    addClock(5);
    frmMDI::instance()->show();
    frmTCPIPClkCommParm *form = List::show();
    QTableView *grid = form->TDBGrid1;
    grid->setCurrentIndex(grid->model()->index(1, TcpClockModel::ScreenID));
    typeCells(grid, {QStringLiteral("9"), QStringLiteral("Front door"), QStringLiteral("10"), QStringLiteral("1"),
                     QStringLiteral("0"), QStringLiteral("7")});
    // While typing moves from cell to cell on the same line, no row is written and none is added.
    EXPECT_EQ(grid->model()->rowCount(), 2) << "the clock stays on its line while it is typed";
    grid->setCurrentIndex(grid->model()->index(0, TcpClockModel::ScreenID));
    const auto rows = AppMain::state().MainDb.snapshot(QStringLiteral("SELECT * FROM TcpClocks WHERE ScreenID = 9"));
    ASSERT_EQ(rows.size(), 1u);
    QStringList stored;
    // The loop takes the model's column numbers as positions in SELECT *, so the table's columns
    // must be in the model's order from ScreenID to Octet4.
    for (int c = TcpClockModel::ScreenID; c <= TcpClockModel::Octet4; ++c)
        stored << rows.rows().front().value(c).toString();
    EXPECT_EQ(stored.join(QLatin1Char('|')).toStdString(), "9|Front door|10|1|0|7");
    EXPECT_EQ(clockNumbers(), QStringList({"5", "9"}));

    // The new-row line is given a description only, with no clock number.
    grid->setCurrentIndex(grid->model()->index(grid->model()->rowCount() - 1, TcpClockModel::Description));
    typeCells(grid, {QStringLiteral("Dock")});
    answerOk();
    form->cmdClose->click();
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Kovra Error#: 3022|The Clock# field cannot be left blank!|16")});
    EXPECT_EQ(clockNumbers(), QStringList({"5", "9"}));
}

// A number cell refuses a key it cannot take as it is typed (a beep) and
// keeps what it took. A stored clock's octet left empty is refused when the
// cell is left, by Tab or by a menu's access key that takes the focus: the
// box comes once that key has been handled, never from inside it, and the
// cell is in edit again with what was typed. A new clock without its whole
// address is refused when the cursor leaves it and waits on its line.
TEST_F(TcpForms, NumberCellsRefuseKeysAsTypedAndABlankOctetAfterTheKeyThatLeftIt)
{
    addClock(5);
    frmMDI *main = frmMDI::instance();
    main->show();
    QTableView *grid = List::show()->TDBGrid1;
    // inKey is true only while the key that leaves the cell is being delivered. The callback
    // records any message box shown inside that span.
    bool inKey = false, boxInKey = false;
    Platform::Ui::onShown([&](const Platform::Ui::Shown &shown) { boxInKey |= inKey && shown.kind == "msgbox"; });
    const QString blank = QStringLiteral("Kovra Error#: 3315|Field(s) cannot be left blank!|16");
    // Trace: "3x00" keeps 30, because x and the last 0 each beep, which makes 2 beeps. "1a2b"
    // keeps 12, from the beeps for a and b. An empty octet keeps nothing and gives one beep, the
    // error box's own.
    const struct {
        int column;
        QString typed, kept;
        Qt::KeyboardModifiers leave;  // Tab, or Alt with the Communication menu's letter
        int beeps;                    // a refused key's, and the error box's
    } cells[] = {{TcpClockModel::Octet2, QStringLiteral("3x00"), QStringLiteral("30"), Qt::NoModifier, 2},
                 {TcpClockModel::Octet2, QString(), QString(), Qt::NoModifier, 1},
                 {TcpClockModel::ScreenID, QStringLiteral("1a2b"), QStringLiteral("12"), Qt::AltModifier, 2},
                 {TcpClockModel::Octet3, QString(), QString(), Qt::AltModifier, 1}};
    for (const auto &[column, typed, kept, leave, beeps] : cells) {
        QApplication::setActiveWindow(main);  // the window system gives it back once a menu is gone
        grid->setCurrentIndex(grid->model()->index(0, column));
        press(grid, Qt::Key_F2);
        QLineEdit *editor = cellEditor(grid);
        ASSERT_NE(editor, nullptr);
        // Cleared first so the typed text replaces the stored value; an empty typed leaves the
        // cell blank.
        editor->clear();
        for (const QChar c : typed)
            press(editor, c.toUpper().unicode(), QString(c));
        const bool refused = kept.isEmpty();
        // Only the blank cases raise a box needing an answer.
        answerOk(refused ? 1 : 0);
        inKey = true;
        // The leave modifier is both the switch between Tab and Alt+C and the event's modifiers.
        QKeyEvent away(QEvent::KeyPress, leave ? Qt::Key_C : Qt::Key_Tab, leave,
                       leave ? QStringLiteral("c") : QString());
        QCoreApplication::sendEvent(editor, &away);
        inKey = false;
        // Alt+C can leave the Communication menu open. Escape closes it so the next case starts
        // with no popup.
        if (QWidget *menu = QApplication::activePopupWidget())
            press(menu, Qt::Key_Escape);
        // Lets the box deferred from the leaving key appear before the counts are taken.
        QCoreApplication::processEvents();
        // shown() counts beeps as well as boxes, so the difference is the beeps. It is read before
        // boxes() clears the list on the next line.
        EXPECT_EQ(Platform::Ui::shown().size() - tevtest::boxes().size(), size_t(beeps)) << typed.toStdString();
        EXPECT_EQ(boxes(), refused ? QStringList{blank} : QStringList()) << typed.toStdString();
        EXPECT_FALSE(boxInKey) << "a box opened inside the key that left " << typed.toStdString();
        if (refused) {
            // Escape then drops the edit without storing. That is why octet2 still holds the 30
            // from the first case in the query further down.
            ASSERT_NE(cellEditor(grid), nullptr) << "the refused cell is not in edit";
            EXPECT_EQ(cellEditor(grid)->text(), kept);
            press(cellEditor(grid), Qt::Key_Escape);
        } else {
            EXPECT_EQ(grid->model()->index(0, column).data().toString(), kept);
        }
    }
    // New clock 9 with only two octets. Leaving its row must raise the same blank-field box, and
    // the clock must not be stored.
    grid->setCurrentIndex(grid->model()->index(1, TcpClockModel::ScreenID));
    typeCells(grid, {QStringLiteral("9"), QStringLiteral("Gate"), QStringLiteral("10"), QStringLiteral("1")});
    answerOk();
    grid->setCurrentIndex(grid->model()->index(0, TcpClockModel::ScreenID));
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes(), QStringList{blank});
    // Only 12 remains, because the third case renumbered stored clock 5 to 12.
    EXPECT_EQ(clockNumbers(), QStringList{"12"}) << "the stored clock's number typed, its row left";
    EXPECT_EQ(AppMain::state().MainDb.snapshot(QStringLiteral("SELECT * FROM TcpClocks WHERE octet2 = 30")).size(), 1u);
    EXPECT_EQ(grid->model()->index(1, TcpClockModel::Description).data(), QStringLiteral("Gate")) << "kept on its line";
}

// Ticked with Space like any check box; on the selected clock's row refused like any edit.
TEST_F(TcpForms, PollBoxOfAStoredClockIsTickedAndKeptUnlessTheClockIsSelected)
{
    // Clock 6 is made the selected clock, so Space ticks poll for 5 but is refused on 6 with one
    // box, and only 5 is stored with poll = 1.
    addClock(5);
    addClock(6);
    TCPIP::state().SelTCPIPClock.ScreenID = 6;
    frmTCPIPClkCommParm *form = List::show();
    answerOk();
    for (int clock : {5, 6}) {
        form->TDBGrid1->setCurrentIndex(
            form->TDBGrid1->model()->index(rowOf(form->TDBGrid1, clock), TcpClockModel::Poll));
        press(form->TDBGrid1, Qt::Key_Space, QStringLiteral(" "));
    }
    form->cmdClose->click();
    EXPECT_EQ(AppMain::state()
                  .MainDb.snapshot(QStringLiteral("SELECT group_concat(ScreenID) FROM TcpClocks WHERE poll = 1"))
                  .rows()[0]
                  .value(0)
                  .toString(),
              QStringLiteral("5"));
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Kovra-TEV|You cannot edit the selected clock data!|0")});
}

// Both an edit and a delete on the selected clock 5 are refused with a box each. Deleting clock 6
// after a Yes removes it.
TEST_F(TcpForms, SelectedClocksRowIsRefusedForEditAndDelete)
{
    addClock(5);
    addClock(6);
    TCPIP::state().SelTCPIPClock.ScreenID = 5;
    frmTCPIPClkCommParm *form = List::show();
    QTableView *grid = form->TDBGrid1;
    answerOk(2);
    const QModelIndex five = grid->model()->index(rowOf(grid, 5), TcpClockModel::Description);
    grid->setCurrentIndex(five);
    // Opening an editor is refused, so no line edit appears under the viewport.
    grid->edit(five);
    EXPECT_TRUE(grid->viewport()->findChildren<QLineEdit *>().isEmpty()) << "an editor opened on the selected clock";
    form->TDBGrid1_Delete();
    EXPECT_EQ(boxes(), QStringList({QStringLiteral("Kovra-TEV|You cannot edit the selected clock data!|0"),
                                    QStringLiteral("Kovra-TEV|You cannot delete the selected clock!|0")}));
    EXPECT_EQ(clockNumbers(), QStringList({"5", "6"}));

    grid->setCurrentIndex(grid->model()->index(rowOf(grid, 6), TcpClockModel::Description));
    // The delete confirmation (style 292) needs a Yes; with it, clock 6 is deleted.
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Yes);
    form->TDBGrid1_Delete();
    EXPECT_EQ(clockNumbers(), QStringList({"5"}));
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Kovra-TEV|Delete the clock 6?|292")});
}

// Select (cmdSelClk[1]) changes the selection and closes the form without storing anything. Clear
// resets the selection and keeps the form open. Save (cmdSelClk[0]) selects and stores the default
// clock.
TEST_F(TcpForms, SelectClosesClearStaysSaveStoresTheDefault)
{
    addClock(12);
    addClock(33);
    MainHooks::tcpIpLink().showSelectTcpIpClock();
    frmSelTCPIPClk *form = Pick::existing();
    ASSERT_NE(form, nullptr);
    answerOk();
    // Nothing is selected yet, so the warning shows and the form stays open.
    form->cmdSelClk[1]->click();
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Kovra-TEV|No clock selected!|48")});
    EXPECT_EQ(Pick::existing(), form);

    form->TDBGrid1->selectRow(rowOf(form->TDBGrid1, 33));
    form->cmdSelClk[1]->click();
    settle();
    EXPECT_EQ(Pick::existing(), nullptr);
    // A reference into the shared state, so the later checks see what Clear does.
    const TCPIP::TCPIPClockRec &sel = TCPIP::state().SelTCPIPClock;
    EXPECT_EQ(sel.ScreenID, 33);
    // Clock 33 becomes clock "1" on controller "2"; its octet4 is 33, as stored by addClock.
    EXPECT_EQ(sel.Clock, QStringLiteral("1"));
    EXPECT_EQ(sel.Controller, QStringLiteral("2"));
    EXPECT_EQ(sel.octet4, 33);
    EXPECT_EQ(panel5(), QStringLiteral("TCP/IP Clock: 33"));
    EXPECT_EQ(setting("DefaultClock"), QStringLiteral("<none>")) << "Select stores nothing";

    form = Pick::show();
    // On reopening, the current selection is already selected in the grid.
    ASSERT_EQ(form->TDBGrid1->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(form->TDBGrid1->selectionModel()->selectedRows().front().row(), rowOf(form->TDBGrid1, 33));
    form->cmdClear->click();
    EXPECT_EQ(Pick::existing(), form);
    EXPECT_EQ(sel.ScreenID, 0);
    EXPECT_EQ(panel5(), QStringLiteral("TCP/IP Clock: NONE"));

    form->TDBGrid1->selectRow(rowOf(form->TDBGrid1, 12));
    form->cmdSelClk[0]->click();
    settle();
    EXPECT_EQ(Pick::existing(), nullptr);
    EXPECT_EQ(setting("DefaultClock"), QStringLiteral("12"));
    EXPECT_EQ(TCPIP::state().TCPIPSettings.DefaultClock, QStringLiteral("12"));
    EXPECT_EQ(boxes(), QStringList());
}

// Without its table the grid has no model: the open shows why, and the
// buttons act on nothing instead of reaching a selection that is not there.
TEST_F(TcpForms, ChooserOverAnUnreadableClockTableShowsTheErrorAndItsButtonsActOnNothing)
{
    // With the table dropped, opening the chooser fails. Three answers cover the open error and
    // one "No clock selected!" for each of the two select buttons; Clear raises no box.
    AppMain::state().MainDb.execute(QStringLiteral("DROP TABLE TcpClocks"));
    answerOk(3);
    frmSelTCPIPClk *form = Pick::show();
    form->cmdSelClk[1]->click();
    form->cmdSelClk[0]->click();
    form->cmdClear->click();
    const QStringList shown = boxes();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("TcpClocks"))) << shown[0].toStdString();
    EXPECT_EQ(shown.mid(1), QStringList(2, QStringLiteral("Kovra-TEV|No clock selected!|48")));
    // Nothing reached the selection, so it stays at 0.
    EXPECT_EQ(TCPIP::state().SelTCPIPClock.ScreenID, 0);
}

} // namespace
