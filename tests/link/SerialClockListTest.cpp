// The serial clock list, the selection and the start-up default, on a copy of
// the clock database file.
#include "app/AppMain.h"
#include "app/MainHooks.h"
#include "app/Screen.h"
#include "app/frmMDI.h"
#include "app/frmSplash.h"
#include "link/SerialClk.h"
#include "link/frmSerialClkCommParm.h"
#include "link/frmSerialClkSelect.h"
#include "platform/comm/commcontrol.h"
#include "platform/comm/fakecomm.h"
#include "platform/ui.h"
#include "startup/Startup.h"
#include "tests/support/fixture/TevHome.h"

#include <QStyledItemDelegate>
#include <QCoreApplication>
#include <QMdiArea>
#include <QPushButton>
#include <QSqlTableModel>
#include <QTableView>

#include <memory>

namespace {

// The box text for any refused write, whether the identifier is blank or a duplicate. It is
// compared whole, so its CRLF breaks must match exactly.
const QString kRefused = QStringLiteral(
    "An error has occurred. \r\nPlease make sure all the following conditions are true:\r\n"
    "- The Clock field is not left blank.\r\n"
    "- The data entered for any of the fields does not exceed the size of the field.\r\n"
    "- No existing record has the same Clock identifier.");

// The fixture starts with two clocks, Gate and Dock. list and select are created by the tests and
// deleted in TearDown, so a test whose screen closes itself must null its pointer.
class SerialClockList : public MainDbHome {
protected:
    void SetUp() override
    {
        MainDbHome::SetUp();
        // Gate has no phone and Dock has one; the status panel tests rely on that difference.
        addClock(QStringLiteral("Gate"), 3, 9600, QStringLiteral("o"), 7, 2, QString());
        addClock(QStringLiteral("Dock"), 1, 4800, QStringLiteral("e"), 8, 1, QStringLiteral("5551234"));
    }

    void TearDown() override
    {
        // Deleting a null pointer does nothing, so a test that creates only one screen needs no
        // cleanup.
        delete list;
        delete select;
        TevHome::TearDown();
    }

    void addClock(const QString &id, int term, int baud, const QString &parity, int data, int stop,
                  const QString &phone)
    {
        // Values go in as identifier, terminal, the fixed 1 and 2, baud, parity, data bits, stop
        // bits and phone. Column 3 is Port, so every clock added here sits on port 2.
        AppMain::state().MainDb.execute(QStringLiteral("INSERT INTO Clocks VALUES (?, ?, 1, 2, ?, ?, ?, ?, ?)"),
                                        {id, term, baud, parity, data, stop, phone});
    }

    // The number of clocks actually stored, read from the database rather than the screen's model.
    int storedClocks() const { return AppMain::state().MainDb.snapshot(QStringLiteral("SELECT * FROM Clocks")).size(); }

    // Returns the row whose column 0 holds id, or -1 when none does; the scan does not rely on the
    // model's order.
    int rowOf(QSqlTableModel *model, const QString &id) const
    {
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->data(model->index(r, 0)).toString() == id)
                return r;
        }
        return -1;
    }

    QStringList boxes() const { return tevtest::boxLines(); }

    // Asks the grid's delegate for an editor on the cell. A null editor is how a protected row
    // refuses editing; the unique_ptr frees any editor that was made.
    bool startEdit(int row, int column)
    {
        const QModelIndex index = list->Data1->index(row, column);
        const std::unique_ptr<QWidget> editor(
            list->TDBGrid1->itemDelegate()->createEditor(list->TDBGrid1->viewport(), QStyleOptionViewItem(), index));
        return editor != nullptr;
    }

    // Selects the row and makes it current, as a user's click on it would.
    void markRow(const QString &id)
    {
        const int row = rowOf(select->Data1, id);
        select->TDBGrid1->selectRow(row);
        select->TDBGrid1->setCurrentIndex(select->Data1->index(row, 0));
    }

    frmSerialClkCommParm *list = nullptr;
    frmSerialClkSelect *select = nullptr;
};

// Before a clock is selected its row is editable. Once Gate is selected, editing or deleting its
// row is refused with one box each, Dock stays editable, and both clocks stay stored.
TEST_F(SerialClockList, OnlyTheSelectedClocksRowIsProtected)
{
    list = new frmSerialClkCommParm;
    const int gate = rowOf(list->Data1, QStringLiteral("Gate"));
    const int dock = rowOf(list->Data1, QStringLiteral("Dock"));
    EXPECT_TRUE(startEdit(gate, 3));

    SerialClk::state().SelClock.ClockId = QStringLiteral("Gate");
    answerOk(2);
    EXPECT_FALSE(startEdit(gate, 3));
    EXPECT_TRUE(startEdit(dock, 3));
    list->TDBGrid1->setCurrentIndex(list->Data1->index(gate, 0));
    list->DeleteRow();
    EXPECT_EQ(boxes(), (QStringList{QStringLiteral("You cannot edit the selected clock data!"),
                                    QStringLiteral("You cannot delete the selected clock!")}));
    EXPECT_EQ(storedClocks(), 2);
}

// A new row shows the table defaults for columns 1 to 8, with parity shown by name, "Odd". With a
// blank identifier the write fails with the critical box, nothing is stored, and the row stays
// pending so it can be corrected.
TEST_F(SerialClockList, NewRowShowsTheTableDefaultsAndABlankIdentifierStoresNothing)
{
    list = new frmSerialClkCommParm;
    list->AddRow();
    const int row = list->Data1->rowCount() - 1;
    const auto *delegate = static_cast<QStyledItemDelegate *>(list->TDBGrid1->itemDelegate());
    QStringList shown;
    for (int c = 1; c < 9; ++c)
        shown << delegate->displayText(list->Data1->index(row, c).data(), QLocale());
    EXPECT_EQ(shown, (QStringList{"1", "1", "2", "9600", "Odd", "7", "2", ""}));

    answerOk();
    EXPECT_FALSE(list->WritePendingRow());
    EXPECT_EQ(boxes(), QStringList{kRefused});
    EXPECT_EQ(Platform::Ui::shown().back().style, Platform::Ui::Style::Critical);
    EXPECT_EQ(storedClocks(), 2);
    EXPECT_EQ(list->Data1->rowCount(), 3) << "the two clocks and the new-row line";
    EXPECT_TRUE(list->Data1->newRowStarted()) << "the refused clock waits on its line to be mended";
}

// A clock named "e" with phone "o" checks that letters are turned into parity names only in column
// 5. Identifier and phone show as typed, while parity "n" shows as None.
TEST_F(SerialClockList, OnlyTheParityColumnShowsParityNames)
{
    addClock(QStringLiteral("e"), 2, 9600, QStringLiteral("n"), 8, 1, QStringLiteral("o"));
    list = new frmSerialClkCommParm;
    const int row = rowOf(list->Data1, QStringLiteral("e"));
    const auto *delegate = static_cast<QStyledItemDelegate *>(list->TDBGrid1->itemDelegate());
    const auto shown = [&](int column) {
        return delegate->displayText(list->Data1->index(row, column).data(), QLocale());
    };
    EXPECT_EQ(QStringList({shown(0), shown(5), shown(8)}), QStringList({"e", "None", "o"}));
}

// "gate" in lower case is refused as a duplicate of "Gate", with the same box as a blank
// identifier.
TEST_F(SerialClockList, DuplicateIdentifierIsRefusedWithTheSameBox)
{
    list = new frmSerialClkCommParm;
    list->AddRow();
    list->Data1->setData(list->Data1->index(list->Data1->rowCount() - 1, 0), QStringLiteral("gate"));
    answerOk();
    EXPECT_FALSE(list->WritePendingRow());
    EXPECT_EQ(boxes(), QStringList{kRefused});
    EXPECT_EQ(storedClocks(), 2);
}

// Dock's port of 7 is stored once events run. The new O'Hare row is stored when the current index
// moves off it, taking the default port 2; the SQL doubles the apostrophe to match it.
TEST_F(SerialClockList, CompletedEditsAndNewRowsAreStoredAtOnce)
{
    list = new frmSerialClkCommParm;
    list->Data1->setData(list->Data1->index(rowOf(list->Data1, QStringLiteral("Dock")), 3), 7);
    QCoreApplication::processEvents();
    list->AddRow();
    list->Data1->setData(list->Data1->index(list->Data1->rowCount() - 1, 0), QStringLiteral("O'Hare"));
    list->TDBGrid1->setCurrentIndex(list->Data1->index(0, 0));
    QCoreApplication::processEvents();
    const auto rows = AppMain::state().MainDb.snapshot(
        QStringLiteral("SELECT Port FROM Clocks WHERE [Clock Identifier] IN ('Dock', 'O''Hare') ORDER BY 1"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.rows()[0].value(0).toInt(), 2);
    EXPECT_EQ(rows.rows()[1].value(0).toInt(), 7);
    EXPECT_TRUE(boxes().isEmpty());
}

// Selecting with no row marked gives a box. Selecting Dock fills the settings as
// "baud,parity,data,stop", and the panel shows its phone, which is left out for Gate. cmdSelClk1
// also stores Gate as the default clock in the registry.
TEST_F(SerialClockList, SelectTakesTheStoredSettingsAndSaveKeepsTheDefault)
{
    select = new frmSerialClkSelect;
    answerOk();
    select->cmdSelClk0->click();
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("No clock selected!")});

    markRow(QStringLiteral("Dock"));
    select->cmdSelClk0->click();
    const SerialClk::SerialClockRec &c = SerialClk::state().SelClock;
    EXPECT_EQ(c.Settings, QStringLiteral("4800,e,8,1"));
    EXPECT_EQ(frmMDI::instance()->sbrStatus->panel(StatusPanel::SerialClock),
              QStringLiteral("Clock: Dock Addr: 1 Phone: 5551234"));

    markRow(QStringLiteral("Gate"));
    select->cmdSelClk1->click();
    EXPECT_EQ(frmMDI::instance()->sbrStatus->panel(StatusPanel::SerialClock), QStringLiteral("Clock: Gate Addr: 3"));
    const auto stored = AppMain::state().MainDb.snapshot(
        QStringLiteral("SELECT RegValue FROM Registry WHERE RegKey = 'COMM PARM' AND RegField = 'DefaultClock'"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.rows()[0].value(0).toString(), QStringLiteral("Gate"));
}

// Clearing empties the selection, closes a port opened for it, resets the panel and keeps the
// stored default. The screen also closes once deferred deletes run.
TEST_F(SerialClockList, ClearLeavesNoClockClosesThePortAndKeepsTheDefault)
{
    frmMDI *w = frmMDI::instance();
    auto fake = std::make_unique<Platform::FakeCommControl>();
    Platform::FakeCommControl *comm = fake.get();
    w->setCommControl(std::move(fake));
    SerialClk::state().CommParm.DefaultClock = QStringLiteral("Gate");
    select = AppMain::OneScreen<frmSerialClkSelect>::show();
    markRow(QStringLiteral("Gate"));
    select->cmdSelClk0->click();
    ASSERT_TRUE(SerialClk::OpenSelectedClockPort(*comm));

    select->cmdClear->click();
    EXPECT_TRUE(SerialClk::state().SelClock.ClockId.isEmpty());
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_EQ(w->sbrStatus->panel(StatusPanel::SerialClock), QStringLiteral("Clock: NONE"));
    EXPECT_EQ(SerialClk::state().CommParm.DefaultClock, QStringLiteral("Gate"));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w->mdiArea->subWindowList().isEmpty()) << "no empty Select Clock window";
    // Nulled so TearDown does not delete a screen that is already gone.
    select = nullptr;   // closed and gone
}

// When opened with a clock already selected, the screen makes that clock's row current and
// selected.
TEST_F(SerialClockList, SelectionScreenMarksTheSelectedClock)
{
    SerialClk::state().SelClock.ClockId = QStringLiteral("Dock");
    select = new frmSerialClkSelect;
    EXPECT_EQ(select->TDBGrid1->currentIndex().row(), rowOf(select->Data1, QStringLiteral("Dock")));
    EXPECT_TRUE(select->TDBGrid1->selectionModel()->hasSelection());
}

// The default clock was once pasted into the query: an apostrophe broke the
// start-up, and a deleted clock stayed the default for ever.
TEST_F(SerialClockList, StartUpFindsAnApostropheDefaultAndForgetsAStaleOne)
{
    // Main runs after the database is closed, so start-up reads the stored default and the 250
    // timeout itself. The apostrophe clock is then loaded, its settings reach the port, and no box
    // is shown.
    addClock(QStringLiteral("O'Hare"), 9, 2400, QStringLiteral("n"), 8, 1, QString());
    putSetting(QStringLiteral("COMM PARM"), QStringLiteral("DefaultClock"), QStringLiteral("O'Hare"));
    putSetting(QStringLiteral("COMM PARM"), QStringLiteral("PollTimeOut"), QStringLiteral("250"));
    AppMain::state().MainDb.close();
    ASSERT_EQ(AppMain::Main(), AppMain::StartResult::Running);
    EXPECT_EQ(SerialClk::state().SelClock.Settings, QStringLiteral("2400,n,8,1"));
    EXPECT_EQ(SerialClk::state().CommParm.PollTimeOut, 250);
    EXPECT_EQ(frmMDI::existing()->sbrStatus->panel(StatusPanel::SerialClock), QStringLiteral("Clock: O'Hare Addr: 9"));
    EXPECT_EQ(frmMDI::existing()->MSComm1->Settings(), QStringLiteral("2400,n,8,1"));
    EXPECT_TRUE(boxes().isEmpty());

    // Once the default clock is deleted, loading it selects nothing and shows NONE, and reloading
    // the settings drops the stale default.
    AppMain::state().MainDb.execute(QStringLiteral("DELETE FROM Clocks WHERE [Clock Identifier] = ?"), {"O'Hare"});
    SerialClk::LoadDefaultSerialClock();
    EXPECT_TRUE(SerialClk::state().SelClock.ClockId.isEmpty());
    EXPECT_EQ(frmMDI::existing()->sbrStatus->panel(StatusPanel::SerialClock), QStringLiteral("Clock: NONE"));
    SerialClk::LoadCommSettings();
    EXPECT_TRUE(SerialClk::state().CommParm.DefaultClock.isEmpty());
}

} // namespace

namespace {

// After InstallHooks every serial link hook is set. The three screen hooks open windows under the
// main window with the listed titles, and openPort opens the selected port and shows COM with its
// settings in the port panel.
TEST_F(SerialClockList, EveryHookOfTheSerialLinkIsSetAndReachesItsScreenOrPort)
{
    MainHooks::reset();
    SerialClk::InstallHooks();
    MainHooks::SerialLink &h = MainHooks::serialLink();
    EXPECT_TRUE(h.openPort && h.closePort && h.showModemDial && h.hangUpModem && h.showSerialClockList &&
                h.showSelectSerialClock && h.openSelectedClockPort && h.downloadFileSerial && h.showBadgeScheduleCount);
    h.showSerialClockList();
    h.showSelectSerialClock();
    h.showModemDial();
    QStringList titles;
    for (QWidget *w : frmMDI::instance()->findChildren<QWidget *>()) {
        if (w->objectName().startsWith(QLatin1String("frm")))
            titles << w->windowTitle();
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Communication Parameters", "Modem Connection", "Select Clock"}));

    auto fake = std::make_unique<Platform::FakeCommControl>();
    frmMDI::instance()->setCommControl(std::move(fake));
    SerialClk::state().SelClock.Port = 2;
    SerialClk::state().SelClock.Settings = QStringLiteral("9600,o,7,2");
    h.openPort();
    EXPECT_EQ(frmMDI::instance()->sbrStatus->panel(StatusPanel::PortSettings),
              QStringLiteral("Settings: COM2,9600,o,7,2"));
    // The hooks are reset so later tests start without them.
    MainHooks::reset();
}

} // namespace
