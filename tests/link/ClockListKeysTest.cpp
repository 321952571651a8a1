// The clock lists and choosers by keyboard alone, in real windows offscreen.
#include "app/AppMain.h"
#include "app/Screen.h"
#include "app/frmMDI.h"
#include "link/ClockListModel.h"
#include "link/SerialClk.h"
#include "link/TCPIP.h"
#include "link/frmSelTCPIPClk.h"
#include "link/frmSerialClkCommParm.h"
#include "link/frmSerialClkSelect.h"
#include "link/frmTCPIPClkCommParm.h"
#include "setup/frmStdClkMsg.h"
#include "tests/support/fixture/TevHome.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

namespace {

void press(QWidget *to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(to, &down);
}

class ClockListKeys : public MainDbHome {
protected:
    void SetUp() override
    {
        MainDbHome::SetUp();
        AppMain::state().MainDb.execute(
            QStringLiteral("INSERT INTO Clocks ([Clock Identifier]) VALUES ('Gate'), ('Dock')"));
        AppMain::state().MainDb.execute(
            QStringLiteral("INSERT INTO TcpClocks (ScreenID, octet1, octet2, octet3, octet4) "
                           "VALUES (5, 10, 0, 0, 5), (6, 10, 0, 0, 6)"));
        frmMDI::instance()->show();
    }
};

TEST_F(ClockListKeys, CtrlTabLeavesTheGridEscapeClosesAndEnterChooses)
{
    const struct {
        std::function<QWidget *()> open;
        const char *after, *before;     // what Ctrl+Tab and Ctrl+Shift+Tab reach
        std::function<bool()> chosen;   // Enter on the second row chose it; empty: no chooser
    } screens[] = {
        {[] { return AppMain::OneScreen<frmSerialClkCommParm>::show(); }, "cmdRefresh", "cmdClose", {}},
        {[] { return AppMain::OneScreen<frmSerialClkSelect>::show(); }, "cmdSelClk0", "cmdClose",
         [] { return SerialClk::state().SelClock.ClockId == QLatin1String("Dock"); }},
        {[] { return AppMain::OneScreen<frmTCPIPClkCommParm>::show(); }, "hostaddress0", "qt_tabwidget_tabbar", {}},
        {[] { return AppMain::OneScreen<frmSelTCPIPClk>::show(); }, "cmdSelClk0", "cmdCancel",
         [] { return TCPIP::state().SelTCPIPClock.ScreenID == 6; }},
    };
    for (const auto &s : screens) {
        QPointer<QWidget> form = s.open();
        const std::string name = form->windowTitle().toStdString();
        auto *grid = form->findChild<QTableView *>();
        EXPECT_EQ(form->focusWidget(), grid) << name << " opens with the keys elsewhere";
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(1, 0));
        press(grid, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(form->focusWidget()->objectName(), QString::fromLatin1(s.after)) << name;
        grid->setFocus();
        press(grid, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(form->focusWidget()->objectName(), QString::fromLatin1(s.before)) << name;
        if (s.chosen) {
            press(grid, Qt::Key_Return);
            EXPECT_TRUE(s.chosen()) << name;
        }
        press(grid, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isNull()) << name << " is still open";
    }
    EXPECT_TRUE(boxes().empty());
}

// Shown modal by an exchange that needs a clock: Enter takes the row, Escape
// goes back to the exchange.
TEST_F(ClockListKeys, ModalSelectClockChoosesByEnterAndLetsGoByEscape)
{
    QTimer::singleShot(0, [] {
        auto *grid = QApplication::activeModalWidget()->findChild<QTableView *>();
        grid->setCurrentIndex(grid->model()->index(0, 0));
        press(grid, Qt::Key_Return);
        press(grid, Qt::Key_Escape);
    });
    // A chooser the keys cannot close fails the test instead of holding it.
    QObject guard;
    QTimer::singleShot(2000, &guard, [] {
        ADD_FAILURE() << "the modal chooser stayed open";
        QApplication::activeModalWidget()->close();
    });
    frmSerialClkSelect::ShowModal();
    EXPECT_EQ(SerialClk::state().SelClock.ClockId, QStringLiteral("Gate"));
}

// Tab past the new clock's last cell wraps to the first row, the selected
// clock's: the clock is stored and no box refuses an edit the user did not
// begin. One the table refuses (a blank name, a name listed in another letter
// case) shows its one box and waits on the new-row line to be mended.
TEST_F(ClockListKeys, SecondSerialClockAddedWithTabIsStoredWithoutABox)
{
    AppMain::state().MainDb.execute(QStringLiteral("DELETE FROM Clocks WHERE [Clock Identifier] = 'Dock'"));
    frmSerialClkCommParm *form = AppMain::OneScreen<frmSerialClkCommParm>::show();
    for (const auto &[name, refused] : {std::pair{"", true}, {"gate", true}, {"Dock", false}}) {
        // Where the Tab wraps to, a stored clock that may be edited, or the selected one.
        SerialClk::state().SelClock.ClockId = refused ? QString() : QStringLiteral("Gate");
        form->TDBGrid1->setCurrentIndex(form->Data1->index(form->Data1->rowCount() - 1, 0));
        press(form->TDBGrid1, Qt::Key_F2);
        static_cast<QLineEdit *>(form->focusWidget())->setText(QString::fromLatin1(name));
        answerOk(refused ? 1 : 0);
        for (int cell = 0; cell < form->Data1->columnCount(); ++cell) {
            ASSERT_TRUE(form->TDBGrid1->isAncestorOf(form->focusWidget())) << "no editor in cell " << cell;
            press(form->focusWidget(), Qt::Key_Tab);
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes().size(), refused ? 1u : 0u) << name;
        Platform::Ui::clearShown();
        EXPECT_EQ(form->Data1->newRowStarted(), refused) << name;
        EXPECT_TRUE(form->Data1->isBlankRow(form->TDBGrid1->currentIndex().row()))
            << "the cursor waits for the next clock";
        EXPECT_EQ(form->focusWidget(), form->TDBGrid1) << "the keys would go into a cell of another row";
    }
    EXPECT_EQ(AppMain::state().MainDb.snapshot(QStringLiteral("SELECT * FROM Clocks")).size(), 2u);
}

// Each key to whatever has the form's focus: the grid, or the editor the first one opened.
void typeKeys(QWidget *form, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent down(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(form->focusWidget(), &down);
    }
}

// A new row refused as the cursor leaves it (a name listed in another letter
// case, the selected clock's number, a prompt number taken) shows its one box
// once the key has been handled, and the keys are on that row: Home to its
// first cell, typing replaces a cell, Tab on stores the row.
TEST_F(ClockListKeys, ARefusedNewRowIsMendedByKeyboard)
{
    AppMain::state().MainDb.execute(QStringLiteral("INSERT INTO ClkMsg VALUES ('Hello', '001', 'Hi')"));
    TCPIP::state().SelTCPIPClock.ScreenID = 5;
    const QString taken = QStringLiteral("Cannot add or change record. An existing record has the same ");
    const struct {
        std::function<QWidget *()> open;
        QStringList cells;  // typed along the new row, Tab after each; the last Tab leaves it
        QString box;
        int column;  // the cell mended after Home
        const char *retyped, *stored;
    } lists[] = {
        // clang-format off
        {[] { return AppMain::OneScreen<frmSerialClkCommParm>::show(); }, {"gate", "", "", "", "", "", "", "", ""},
         QStringLiteral("An error has occurred. "), 0, "Yard",
         "SELECT * FROM Clocks WHERE [Clock Identifier] = 'Yard' AND Port = 2"},
        {[] { return AppMain::OneScreen<frmTCPIPClkCommParm>::show(); }, {"5", "Door", "10", "0", "0", "9", ""},
         taken + QStringLiteral("Clock#"), 0, "8",
         "SELECT * FROM TcpClocks WHERE ScreenID = 8 AND Description = 'Door' AND octet4 = 9"},
        {[] { return AppMain::OneScreen<frmStdClkMsg>::show(); }, {"Bye", "001", "Later"},
         taken + QStringLiteral("Prompt#"), 1, "002",
         "SELECT * FROM ClkMsg WHERE PromptName = 'Bye' AND PromptNo = '002' AND Prompt = 'Later'"},
        // clang-format on
    };
    for (const auto &list : lists) {
        QWidget *form = list.open();
        auto *grid = form->findChild<QTableView *>();
        const int newRow = grid->model()->rowCount() - 1;
        const auto tabOn = [&](const QStringList &cells) {
            for (const QString &cell : cells) {
                typeKeys(form, cell);
                press(form->focusWidget(), Qt::Key_Tab);
                QCoreApplication::processEvents();
            }
        };
        grid->setCurrentIndex(grid->model()->index(newRow, 0));
        press(grid, Qt::Key_F2);
        answerOk();
        tabOn(list.cells);
        const auto shown = boxes();
        ASSERT_EQ(shown.size(), 1u) << form->windowTitle().toStdString();
        EXPECT_TRUE(shown[0].text.startsWith(list.box)) << shown[0].text.toStdString();
        Platform::Ui::clearShown();
        EXPECT_EQ(grid->currentIndex().row(), newRow);
        ASSERT_EQ(form->focusWidget(), grid) << "the keys are not on the list";

        press(grid, Qt::Key_Home);
        for (int c = 0; c < list.column; ++c)
            press(grid, Qt::Key_Tab);
        typeKeys(form, QString::fromLatin1(list.retyped));
        tabOn(QStringList(list.cells.size() - list.column, QString()));
        EXPECT_TRUE(boxes().empty()) << list.retyped;
        EXPECT_EQ(AppMain::state().MainDb.snapshot(QString::fromLatin1(list.stored)).size(), 1u) << list.stored;
    }
}

// Delete in a cell edits the cell; the clock goes only from its row selected
// through the record selector, after a question that names it.
TEST_F(ClockListKeys, DeleteInACellEditsItAndASelectedRowAsksFirst)
{
    const struct {
        std::function<QWidget *()> open;
        const char *table, *question;
    } lists[] = {
        {[] { return AppMain::OneScreen<frmSerialClkCommParm>::show(); }, "Clocks", "Delete the clock Dock?"},
        {[] { return AppMain::OneScreen<frmTCPIPClkCommParm>::show(); }, "TcpClocks", "Delete the clock 6?"},
    };
    for (const auto &list : lists) {
        const QString table = QString::fromLatin1(list.table);
        const auto clocks = [&] {
            return AppMain::state().MainDb.snapshot(QStringLiteral("SELECT * FROM ") + table).size();
        };
        QWidget *form = list.open();
        auto *grid = form->findChild<QTableView *>();
        grid->setCurrentIndex(grid->model()->index(1, 0));
        press(grid, Qt::Key_Delete);
        auto *editor = qobject_cast<QLineEdit *>(form->focusWidget());
        ASSERT_TRUE(editor && grid->isAncestorOf(editor)) << list.table << ": no cell in edit";
        EXPECT_EQ(editor->text(), QString());
        press(editor, Qt::Key_Escape);
        EXPECT_EQ(clocks(), 2u) << list.table;

        press(grid, Qt::Key_Space, Qt::ShiftModifier);
        Platform::Ui::queueAnswer(Platform::Ui::Answer::No);
        Platform::Ui::queueAnswer(Platform::Ui::Answer::Yes);
        press(grid, Qt::Key_Delete);
        EXPECT_EQ(clocks(), 2u) << list.table;
        press(grid, Qt::Key_Delete);
        EXPECT_EQ(clocks(), 1u) << list.table;
        const auto shown = boxes();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown.back().text, QString::fromLatin1(list.question));
        Platform::Ui::clearShown();
    }
}

} // namespace
