/*
 * Drives the download-file builder form frmDldFile through its widgets and checks its trees,
 * lists, prompt grid and the command file it writes. The sources are text files or a product
 * SQLite database, and each fixture writes them itself. Builder's SetUp points the walk at a
 * FakeClockLink, whose calls list records what the form asks of the link, and pins CmdFile's
 * today; TearDown destroys the form before undoing both. ProductBuilder switches the target
 * settings to a database it creates. The two transport fixtures install the program's own link to
 * an emulated serial or TCP/IP clock, so a build answered Yes is really sent and compared line by
 * line with the file.
 */
#include "SetupFixture.h"
#include "tests/support/productdb/ProductDb.h"

#include "FakeClockLink.h"

#include "link/frmCancelSend.h"
#include "app/frmMDI.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "link/TCPIP.h"
#include "posting/KovraDS.h"
#include "platform/comm/serialcomm.h"
#include "setup/CmdFile.h"
#include "tests/support/serialclock/EmulatedSerialClock.h"
#include "setup/CmdSources.h"
#include "setup/frmDldFile.h"

#include "LinkHome.h"
#include "TcpClock.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// The builder over three text files made here.
class Builder : public SetupTest {
protected:
    // Fake link the walk uses while it is installed; tests read its calls list, set its selected
    // clock and hook into a download through duringDownload.
    FakeClockLink link;
    // Created only by open(), so a test can rewrite the sources and queue box answers before the
    // form reads them when it is constructed.
    std::unique_ptr<frmDldFile> form;

    void SetUp() override
    {
        SetupTest::SetUp();
        // Downloads go through whatever link CmdWalk holds; TearDown sets it back to null once the
        // form is gone.
        CmdWalk::SetLink(&link);
        // Pins CmdFile's today to a fixed date so built bytes can be compared exactly; TearDown
        // clears it with nullopt.
        CmdFile::SetTodayForTests(QDate(2025, 3, 12));
        // Four employees: two in D1, one in D2 and Cy with no department, giving three groups when
        // grouped. Bo's 007 and Cy's 000 exercise padding and the 000 skip, and Bo's empty message
        // gives no message.
        writeFile(QStringLiteral("emp.csv"),
                  "EmpID,FirstName,LastName,DepartmentNo,ScheduleNo,MsgNo,SupervisorLevel\r\n"
                  "1,Ann,Lee,D1,7,5,1\r\n2,Bo,Poe,D1,007,,\r\n3,Cy,Ng,,000,12,\r\n4,Di,Ro,D2,2,5,\r\n");
        // LF line endings here against CRLF in the employee file; both files load.
        writeFile(QStringLiteral("sch.csv"),
                  "ScheduleNo,Description,TheDay,StartTime,EndTime\n2,Days,2,08:00,17:00\n7,Late,3,22:00,06:00\n");
        // The message file has no header row: each line is a number and its text.
        writeFile(QStringLiteral("msg.csv"), "5,Hello\n12,See HR\n");
        // Text Files selects the three text sources, given in employee, schedule, message order;
        // SourceFileFound[0] reports the employee file.
        AppMain::settings().TargetType = QStringLiteral("Text Files");
        AppMain::settings().TextFileSettings.TextSourceFile = {file(QStringLiteral("emp.csv")),
                                                               file(QStringLiteral("sch.csv")),
                                                               file(QStringLiteral("msg.csv"))};
        // Three clock prompts for the prompt grid; row 2 is prompt 003, which later tests expect
        // first after clicking it first.
        db().execute(QStringLiteral("INSERT INTO ClkMsg (PromptName, PromptNo, Prompt) VALUES "
                                    "('a','001','One'), ('b','002','Two'), ('c','003','Three')"));
    }

    void TearDown() override
    {
        // Reverse of SetUp: the form is destroyed while the fake link and fixed date are still
        // installed.
        form.reset();
        CmdWalk::SetLink(nullptr);
        CmdFile::SetTodayForTests(std::nullopt);
        SetupTest::TearDown();
    }

    void open() { form = std::make_unique<frmDldFile>(); }

    // Top-level items are the groups of the current grouping and their children the employees; the
    // default grouping has a single group, ALL.
    QTreeWidgetItem *employee(int group, int i) { return form->TreeView1->topLevelItem(group)->child(i); }
    // Setting the check state fires the tree's change signals as a click would, so the form's tick
    // counting reacts to it.
    static void tick(QTreeWidgetItem *item, bool on = true)
    {
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    // Reads the count the form itself shows in txtTotalEmp rather than counting checked items.
    int total() { return form->txtTotalEmp->text().toInt(); }

    // Texts of the checked top-level schedule items, in tree order.
    QStringList tickedSchedules()
    {
        QStringList out;
        for (int i = 0; i < form->TreeView2->topLevelItemCount(); ++i) {
            if (form->TreeView2->topLevelItem(i)->checkState(0) == Qt::Checked)
                out << form->TreeView2->topLevelItem(i)->text(0);
        }
        return out;
    }

    QStringList selectedMessages()
    {
        QStringList out;
        for (int i = 0; i < form->lstEmpMsgs->count(); ++i) {
            if (form->lstEmpMsgs->item(i)->isSelected())
                out << form->lstEmpMsgs->item(i)->text();
        }
        return out;
    }

    // An empty array stands for no file or one that cannot be opened.
    QByteArray cmdFile()
    {
        QFile f(form->CmdFilePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Builds with every employee of this employee file ticked, over a
    // previous file that must stay; the one box shown.
    QString refusedBuildOfAll(const QByteArray &employees)
    {
        writeFile(QStringLiteral("emp.csv"), employees);
        // The bytes that must still be there after the refusal.
        writeFile(QStringLiteral("Data/TEVCMD.DLD"), "previous\r\n");
        // The Ok answers the refusal box so the click returns.
        Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
        open();
        // Ticking the ALL group ticks each employee below it.
        tick(form->TreeView1->topLevelItem(0));
        form->cmdBldFile->click();
        EXPECT_EQ(cmdFile(), QByteArray("previous\r\n"));
        EXPECT_EQ(Platform::Ui::shown().size(), 1u);
        // Avoids front() on an empty list when the size expectation above has already failed.
        return Platform::Ui::shown().empty() ? QString() : Platform::Ui::shown().front().text;
    }
};

TEST_F(Builder, LoadsTheThreeTextSourcesWithPaddedNumbers)
{
    open();
    ASSERT_EQ(form->TreeView1->topLevelItemCount(), 1);
    EXPECT_EQ(form->TreeView1->topLevelItem(0)->text(0), QStringLiteral("ALL"));
    EXPECT_EQ(employee(0, 0)->text(0), QStringLiteral("1,Ann Lee"));
    // Ann's tag is built from her row's padded fields; groups() exposes the data behind the tree.
    EXPECT_EQ(form->groups()[0].employees[0].tag, QStringLiteral("0070051"));
    ASSERT_EQ(form->TreeView2->topLevelItemCount(), 2);
    // Schedule 7 shows as 007, and message 12 as 012 in the message list, both in file order after
    // the first row.
    EXPECT_EQ(form->TreeView2->topLevelItem(1)->text(0), QStringLiteral("007 Late"));
    EXPECT_EQ(form->lstEmpMsgs->item(1)->text(), QStringLiteral("012 See HR"));
    // Under Text Files the form opens with the selected-clock option on and the first function key
    // box disabled.
    EXPECT_TRUE(form->optSelClk->isChecked());
    EXPECT_FALSE(form->chkFunc[0]->isEnabled());
    // The three ClkMsg rows inserted in SetUp.
    EXPECT_EQ(form->dtaClkMsg->rowCount(), 3);
}

// The trees lay their items out only when painted: until then a screen reader found none.
TEST_F(Builder, ScreenReadersFindEachNodeOfTheTreesWithItsTick)
{
    open();
    tick(employee(0, 0));
    // Looks only at the view's direct accessible children by name. The form is never shown, so a
    // match proves the nodes are exposed without a paint.
    const auto node = [](QTreeWidget *tree, const QString &text) -> QAccessibleInterface * {
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(tree);
        for (int i = 0; i < view->childCount(); ++i) {
            if (view->child(i)->text(QAccessible::Name) == text)
                return view->child(i);
        }
        return nullptr;
    };
    QAccessibleInterface *ann = node(form->TreeView1, QStringLiteral("1,Ann Lee"));
    ASSERT_NE(ann, nullptr);
    // The tick on Ann must reach the accessible node as a checkable, checked state.
    EXPECT_TRUE(ann->state().checkable && ann->state().checked);
    EXPECT_NE(node(form->TreeView2, QStringLiteral("007 Late")), nullptr);
}

TEST_F(Builder, GroupTickCountsOnlyNewlyTickedAndUntickLeavesTheGroup)
{
    open();
    form->cboEmpGroups->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt raises only for user choices, so the
    // signal is emitted by hand.
    emit form->cboEmpGroups->activated(1);   // No Department (3), D1 (1, 2), D2 (4)
    ASSERT_EQ(form->TreeView1->topLevelItem(1)->text(0), QStringLiteral("D1"));
    tick(employee(1, 0));
    EXPECT_EQ(total(), 1);
    // Ticking D1 ticks both its employees, but Ann was already ticked, so the total goes from 1 to
    // 2, not 3.
    tick(form->TreeView1->topLevelItem(1));
    EXPECT_EQ(total(), 2) << "the employee ticked before counts once";
    // Unticking Bo lowers the total without unticking D1.
    tick(employee(1, 1), false);
    EXPECT_EQ(total(), 1);
    EXPECT_EQ(form->TreeView1->topLevelItem(1)->checkState(0), Qt::Checked) << "ticks spread only downwards";
    tick(form->TreeView1->topLevelItem(1), false);
    EXPECT_EQ(total(), 0);
    tick(employee(0, 0));
    // Activating the same grouping again rebuilds the groups and clears Ann's tick, and the total
    // falls back to 0.
    emit form->cboEmpGroups->activated(1);
    EXPECT_EQ(total(), 0) << "regrouping drops every tick";
    EXPECT_EQ(employee(0, 0)->checkState(0), Qt::Unchecked);
}

TEST_F(Builder, DerivedSchedulesAndMessagesDedupeSkip000AndRaiseNoTicks)
{
    open();
    tick(employee(0, 0));   // schedule 007, message 005
    tick(employee(0, 1));   // schedule 007, no message
    tick(employee(0, 2));   // schedule 000, message 012
    // Hand choices the derived sets must override: schedule 002 ticked, message 005 unselected and
    // 012 selected.
    tick(form->TreeView2->topLevelItem(0));   // by hand: 002
    form->lstEmpMsgs->item(1)->setSelected(true);
    form->lstEmpMsgs->item(0)->setSelected(false);
    // With both boxes on, switching to tab 4 derives the schedules and tab 5 the messages from the
    // ticked employees.
    form->chkEmpSch->setChecked(true);
    form->chkEmpMsg->setChecked(true);
    form->SSTab1->setCurrentIndex(4);
    // Ann and Bo give 007 once, Cy's 000 gives nothing, and the hand tick on 002 is cleared.
    EXPECT_EQ(tickedSchedules(), QStringList({"007 Late"})) << "hand ticks replaced";
    form->SSTab1->setCurrentIndex(5);
    // Ann gives 005 and Cy gives 012; Bo has no message, so nothing is added for him.
    EXPECT_EQ(selectedMessages(), QStringList({"005 Hello", "012 See HR"}));
    // The ticks the form sets on schedules are not counted as employee ticks.
    EXPECT_EQ(total(), 3) << "program ticks raise no tick events";
}

TEST_F(Builder, WithoutTheBoxesTheTabSwitchKeepsHandChoices)
{
    open();
    tick(employee(0, 0));
    tick(form->TreeView2->topLevelItem(0));
    // Without chkEmpSch the tab switch derives nothing: the hand-ticked 002 stays and Ann's 007 is
    // not added.
    form->SSTab1->setCurrentIndex(4);
    EXPECT_EQ(tickedSchedules(), QStringList({"002 Days"}));
}

TEST_F(Builder, PromptGridKeepsClickOrderAndSelectAllAppendsTheRest)
{
    open();
    QItemSelectionModel *sel = form->tdbClkMsg->selectionModel();
    // Row 2 is selected before row 0, and promptSelection returns that click order, not row order.
    sel->select(form->dtaClkMsg->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(form->dtaClkMsg->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(form->promptSelection(), std::vector<int>({2, 0}));
    // Select All appends only row 1, the one not yet selected, and a second click adds nothing.
    form->cmdSelAllClkMsg->click();
    EXPECT_EQ(form->promptSelection(), std::vector<int>({2, 0, 1}));
    form->cmdSelAllClkMsg->click();
    EXPECT_EQ(form->promptSelection(), std::vector<int>({2, 0, 1})) << "each row once";
    // content() takes prompts in the same order, so the first is row 2, PromptNo 003.
    const CmdFile::Content c = form->content();
    ASSERT_EQ(c.prompts.size(), 3u);
    EXPECT_EQ(c.prompts[0].PromptNo, QStringLiteral("003"));
    form->cmdClearClkMsg->click();
    EXPECT_TRUE(form->promptSelection().empty());
}

TEST_F(Builder, BuildWritesTheTickedRecordsAndAsksAboutTheDownload)
{
    open();
    tick(employee(0, 0));
    form->chkEmpSch->setChecked(true);
    // No declines the download offered after the build.
    Platform::Ui::queueAnswer(Platform::Ui::Answer::No);
    form->cmdBldFile->click();
    // Only Ann is ticked and the schedule box is on. The file is compared byte for byte, so any
    // change in field order, padding or line endings shows here.
    const QByteArray expected = "O00\x1e\r\nD00 Downloading...\x1e\r\nLSB01250309\x1e\r\nLSC01007 0420004680\x1e\r\n"
                                "LEC01000000000001         Ann00700510000\x1e\r\n"
                                "D00 Download Complete!!\x1e"
                                "003\x1e\r\nO10\x1e\r\n";
    EXPECT_EQ(cmdFile(), expected);
    ASSERT_EQ(Platform::Ui::shown().size(), 1u);
    EXPECT_EQ(Platform::Ui::shown().back().text,
              QStringLiteral("File created successfully! Would you like to download it to the clock(s)?"));
    // Declining the offer leaves the link untouched.
    EXPECT_TRUE(link.calls.isEmpty());
}

TEST_F(Builder, AFailureAmongTheEmployeesLeavesThePreviousFileAndOffersNoDownload)
{
    // Badge X2 is not digits, so the whole build is refused and the box names only that record,
    // with its name.
    EXPECT_EQ(refusedBuildOfAll("EmpID,FirstName,LastName,DepartmentNo,ScheduleNo,MsgNo,SupervisorLevel\r\n"
                                "1,Ann,Lee,,,,\r\nX2,Bo,Poe,,,,\r\n3,Cy,Ng,,,,\r\n"),
              QStringLiteral("These records cannot be written to the command file:\n"
                             "Employee X2 (Bo Poe): the badge is not 1 to 12 digits"));
}

TEST_F(Builder, ScheduleAndMessageNumbersLongerThanThreeDigitsAreRefusedNotShifted)
{
    // The header ends with a comma, giving an empty eighth column. Ann's 0007 and 0005 are
    // accepted while Bo's 1234 and Cy's 5000 are refused, each on its own line of the one box.
    EXPECT_EQ(refusedBuildOfAll("EmpID,FirstName,LastName,DepartmentNo,ScheduleNo,MsgNo,SupervisorLevel,\r\n"
                                "1040,Ann,Lee,,0007,0005,1,\r\n1041,Bo,Poe,,1234,,\r\n1042,Cy,Ng,,,5000,\r\n"),
              QStringLiteral("These records cannot be written to the command file:\n"
                             "Employee 1041 (Bo Poe): its schedule number 1234 has more than three digits\n"
                             "Employee 1042 (Cy Ng): its message number 5000 has more than three digits"));

    // Unticking the two refused employees lets the same form build. Ann's line then carries the
    // same fields as the one built from 7 and 5 earlier, not digits shifted from 0007 and 0005.
    tick(employee(0, 1), false);
    tick(employee(0, 2), false);
    Platform::Ui::queueAnswer(Platform::Ui::Answer::No);
    form->cmdBldFile->click();
    EXPECT_TRUE(cmdFile().contains("LEC01000000001040         Ann00700510000\x1e\r\n")) << cmdFile().toStdString();
}

// The builder over a product database made here, with a table or column left out.
class ProductBuilder : public Builder {
protected:
    // Creates the database from the given statements, points the target settings at it and opens
    // the form. Earlier boxes are cleared so errorBoxes shows only those raised while loading.
    void openOver(const QStringList &sql, const QString &type = QStringLiteral("Kovra-Vesk"))
    {
        const QString path = file(QStringLiteral("product.db"));
        writeFile(QStringLiteral("product.db"), QByteArray());   // an empty file is an empty database
        {
            // Scoped so the creating handle is released before open() runs.
            const Platform::Database made = Platform::Database::open(path);
            for (const QString &statement : sql)
                made.execute(statement);
        }
        AppMain::settings().TargetType = type;
        AppMain::settings().TargetDbPath = path;
        Platform::Ui::clearShown();
        open();
    }
    // The %1 slot adds an optional Status column; without it the employee query fails with the
    // engine's message.
    const QString employees = QStringLiteral("CREATE TABLE Employee (ID TEXT, FirstName TEXT, LastName TEXT, "
                                             "DepartmentNo TEXT, ScheduleNo TEXT, MsgNo TEXT, SupervisorLevel TEXT%1)");
    const QString schedules = QStringLiteral("CREATE TABLE Schedule (ScheduleNo TEXT, Description TEXT)");
};

TEST_F(ProductBuilder, OpensWithWhatCanBeReadAndClosesTheDatabaseAtUnload)
{
    const struct {
        const char *name;
        QStringList sql;
        // Defaults to no boxes, so a case that loads cleanly can leave the field out.
        QStringList boxes = {};
        int employees, messages;
    } cases[] = {
        // clang-format off
        {.name = "Employee without Status",
         .sql = {employees.arg(QString()), QStringLiteral("INSERT INTO Employee (ID) VALUES ('1')"), schedules,
                 QStringLiteral("CREATE TABLE Message (No TEXT, Text TEXT)"),
                 QStringLiteral("INSERT INTO Message VALUES ('5','Hi')")},
         .boxes = {QStringLiteral("no such column: Status")},
         .employees = 0,
         .messages = 1},
        {.name = "no Employee", .sql = {schedules, QStringLiteral("CREATE TABLE ClkMsgs (No TEXT, Text TEXT)")},
         .boxes = {QStringLiteral("no such table: Employee")}, .employees = 0, .messages = 0},
        {.name = "neither ClkMsgs nor Message",
         .sql = {employees.arg(QStringLiteral(", Status INTEGER")),
                 QStringLiteral("INSERT INTO Employee (ID, Status) VALUES ('1', 1)"), schedules},
         .employees = 1,
         .messages = 0},
        // clang-format on
    };
    for (const auto &c : cases) {
        // One Ok for each expected box, queued before opening since the form shows them while
        // loading.
        answerOk(c.boxes.size());
        // Each case gets one schedule row, so TreeView2 has one item whatever else failed.
        openOver(c.sql + QStringList{QStringLiteral("INSERT INTO Schedule VALUES ('001','Days')")});
        // A missing column or table shows the engine's own message and leaves only that part
        // empty.
        EXPECT_EQ(errorBoxes(), c.boxes) << c.name;
        EXPECT_EQ(form->TreeView2->topLevelItemCount(), 1) << c.name;
        EXPECT_EQ(form->TreeView1->topLevelItemCount(), c.employees) << c.name;
        EXPECT_EQ(form->lstEmpMsgs->count(), c.messages) << c.name;
        // It reads through a connection of its own: the postings' and polls' one is never its to open or close.
        EXPECT_FALSE(KovraDS::state().TargetDb.isOpen()) << c.name;
        // Destroying the form must not open the shared connection either.
        form.reset();
        EXPECT_FALSE(KovraDS::state().TargetDb.isOpen()) << c.name;
    }
}

// A database the product runner makes serves every step of the builder: its
// groupings, its trees and lists, and the build.
TEST_F(ProductBuilder, TheProductRunnersDatabasesServeEveryStepWithoutAnEngineError)
{
    using ProductDb::Product;
    // The two products name the employee number column differently, so the insert takes it from
    // ProductDb::EmployeeNumber.
    for (const auto &[type, product] : {std::pair{"Kovra-Vesk", Product::Vesk}, {"Kovra-Brix", Product::Brix}}) {
        openOver(ProductDb::schema(product) +
                     QStringList{QStringLiteral(
                                     "INSERT INTO Employee (%1, FirstName, DepartmentNo, ScheduleNo, Status) "
                                     "VALUES ('1', 'Ann', 'D1', '001', 1)")
                                     .arg(ProductDb::EmployeeNumber(product)),
                                 QStringLiteral("INSERT INTO Department VALUES ('D1', 'Shop')"),
                                 QStringLiteral("INSERT INTO Schedule VALUES ('001', 'Days')"),
                                 QStringLiteral("INSERT INTO [Schedule Days] (ScheduleNo, TheDay, StartTime, EndTime) "
                                                "VALUES ('001', 2, '08:00:00', '17:00:00')"),
                                 QStringLiteral("INSERT INTO ClkMsgs VALUES ('5', 'Hi')")},
                 QString::fromLatin1(type));
        // Activates groupings 2, 1 and 0 in turn so each grouping's query runs, ending on grouping
        // 0 for the ticks below.
        for (int grouping = 2; grouping >= 0; --grouping) {
            form->cboEmpGroups->setCurrentIndex(grouping);
            emit form->cboEmpGroups->activated(grouping);
        }
        tick(employee(0, 0));
        tick(form->TreeView2->topLevelItem(0));
        form->lstEmpMsgs->item(0)->setSelected(true);
        Platform::Ui::queueAnswer(Platform::Ui::Answer::No);
        form->cmdBldFile->click();
        // No box at any step: every query matched the product's schema.
        EXPECT_EQ(errorBoxes(), QStringList()) << type;
        EXPECT_TRUE(cmdFile().contains("LSC01001")) << type;
        // Releases the form before the next product's database is written over the same path.
        form.reset();
    }
}

TEST_F(ProductBuilder, ABuildWhoseQueryFailsGivesTheDatabasesReason)
{
    // Schedule exists but Schedule Days does not, so the form opens and only the build's query
    // fails.
    openOver({employees.arg(QStringLiteral(", Status INTEGER")), schedules,
              QStringLiteral("INSERT INTO Schedule VALUES ('001','Days')")});
    writeFile(QStringLiteral("Data/TEVCMD.DLD"), "previous\r\n");
    tick(form->TreeView2->topLevelItem(0));
    answerOk();
    form->cmdBldFile->click();
    // The box carries the engine's reason after the file name, and the previous file is left as it
    // was.
    EXPECT_EQ(errorBoxes(), QStringList({"Clock commands file \"TEVCMD.DLD\" was not built successfully!\n"
                                         "no such table: Schedule Days"}));
    EXPECT_EQ(cmdFile(), QByteArray("previous\r\n"));
}

TEST_F(Builder, BuildAndSendAreDisabledWhileTheWalkDownloads)
{
    open();
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Yes);
    // Clock id the fake link reports back in its recorded download call.
    link.selected.ClockId = QStringLiteral("Front");
    bool buildEnabled = true, sendEnabled = true;
    // Runs inside the download, so it sees the buttons as they are while the walk is still
    // running.
    link.duringDownload = [&] {
        buildEnabled = form->cmdBldFile->isEnabled();
        sendEnabled = form->cmdSend->isEnabled();
        form->Build();  // refused while the walk runs: the file stays as sent
    };
    form->cmdBldFile->click();
    // Only the walk's own open and download are recorded.
    EXPECT_EQ(link.calls, QStringList({"OpenSelectedClockPort", "DownloadFileSerial 0 0 Front"}));
    EXPECT_FALSE(buildEnabled);
    EXPECT_FALSE(sendEnabled);
    // The build button is enabled again once the walk returns.
    EXPECT_TRUE(form->cmdBldFile->isEnabled());
    // Only the download offer was shown; the refused Build inside the hook raised no box.
    EXPECT_EQ(Platform::Ui::shown().size(), 1u);
}

TEST_F(Builder, AMissingColumnShowsItsBoxAndTheEmployeeSourceIsMissing)
{
    // Four columns are missing, yet the box names only DepartmentNo.
    writeFile(QStringLiteral("emp.csv"), "EmpID,FirstName,LastName\r\n1,Ann,Lee\r\n");
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    open();
    EXPECT_EQ(errorBoxes(), QStringList({"Employee.txt has no column DepartmentNo."}));
    // No groupings are offered and the employee source counts as missing, while the schedule file
    // still loads.
    EXPECT_EQ(form->cboEmpGroups->count(), 0);
    EXPECT_FALSE(form->SourceFileFound[0]);
    EXPECT_TRUE(form->SourceFileFound[1]);
}

TEST_F(Builder, KovraBrixWithoutItsDatabaseStartsWithTheKeysUntickedAndDisabled)
{
    AppMain::settings().TargetType = QStringLiteral("Kovra-Brix");
    // Nothing is ever written at this path, so the product database cannot be opened; the queued
    // Ok answers the box this raises.
    AppMain::settings().TargetDbPath = file(QStringLiteral("missing.db"));
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    open();
    for (QCheckBox *b : form->chkFunc) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(b->checkState(), Qt::Unchecked);
    }
    EXPECT_FALSE(form->productOpen());
}

// Build, then Send through the program's own link to an emulated serial
// clock on a pseudo-terminal: the clock takes the file's lines, in order.
class BuilderToSerialClock : public Builder {
protected:
    void SetUp() override
    {
        Builder::SetUp();
        // Shortens the poll timeout for the exchanges with the emulated clock.
        SerialClk::state().CommParm.PollTimeOut = 40;
        // Opens the emulated clock as port 6.
        clock.useAsPort(6);
        // A real serial comm control, so the program's writes reach the emulated clock.
        frmMDI::instance()->setCommControl(std::make_unique<Platform::SerialCommControl>());
        selectSerialClock(QStringLiteral("Front door"), 1, 3, 6);
        // Replaces the fake link installed by Builder::SetUp with the program's own, so a Yes to
        // the download offer really sends.
        CmdWalk::InstallProgramLink();
    }
    void TearDown() override
    {
        Platform::CommControl &comm = *frmMDI::instance()->MSComm1;
        // Closes the port if a send left it open.
        if (comm.PortOpen())
            comm.setPortOpen(false);
        // Removes a cancel window a send may have left; deleting a null pointer does nothing.
        delete static_cast<QWidget *>(frmCancelSend::existing());
        Builder::TearDown();
    }
    TevTest::EmulatedSerialClock clock{1, 3};
};

TEST_F(BuilderToSerialClock, TheClockTakesEveryLineOfTheBuiltFile)
{
    open();
    tick(form->TreeView1->topLevelItem(0));
    form->chkSetClockParm->setChecked(true);
    form->lstEmpMsgs->item(0)->setSelected(true);
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Yes);  // download it now
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);  // "File downloaded successfully!"
    form->cmdBldFile->click();

    std::vector<std::string> expected;
    // Splits the built file into lines and chops the CR, since the texts the clock accepted carry
    // no line ending.
    for (const QByteArray &line : cmdFile().split('\n')) {
        if (!line.isEmpty())
            expected.push_back(line.chopped(1).toStdString());  // without CR LF
    }
    ASSERT_EQ(expected.size(), 12u);
    std::vector<std::string> taken;
    // Each accepted text starts with the link frame header for clock 3; stripping it leaves the
    // file's line.
    for (const std::string &t : clock.acceptedTexts())
        taken.push_back(t.substr(LinkFrame::MessageHeader(3).size()));
    EXPECT_EQ(taken, expected);
    // The second queued answer is for this success box.
    EXPECT_EQ(Platform::Ui::shown().back().text, QStringLiteral("File downloaded successfully!"));
}

// The same through libtevtcp32.so to an emulated TCP/IP clock the link has
// taken: each line of the file arrives framed for that clock, in order.
class BuilderToTcpClock : public Builder {
protected:
    void SetUp() override
    {
        Builder::SetUp();
        // prepareTcpLink gives the port the emulated clock connects to.
        const quint16 port = prepareTcpLink();
        AppMain::settings().ClockInterface = AppMain::ClockInterfaceKind::TcpIp32;
        TCPIP::InitTCPIPLink();
        clock = std::make_unique<tevtest::TcpClock>(tevtest::clockAddress(3), port);
        std::vector<char> buffer(TCPIP::kRxBufSize + 1, ' ');
        const auto poll = [&] {
            return TCPIP::Api(TCPIP::Build::Tev32).PollTimeClock(1, 1, 3, nullptr, buffer.data());
        };
        poll();  // the first poll listens
        ASSERT_TRUE(clock->connect());
        // Polls up to 500 times, 2 ms apart, about a second in all, until the link stops reporting
        // the clock as not connected.
        for (int i = 0; i < 500 && poll() == TEVTCP_NOT_CONNECTED; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Makes clock 3 the selected TCP/IP clock for the send.
        TCPIP::state().SelTCPIPClock = {3, QStringLiteral("3"), QStringLiteral("1"), 127, 0, 0, 4};
        CmdWalk::InstallProgramLink();
    }
    void TearDown() override
    {
        delete static_cast<QWidget *>(frmCancelSend::existing());
        Builder::TearDown();
    }
    std::unique_ptr<tevtest::TcpClock> clock;
};

TEST_F(BuilderToTcpClock, TheClockReceivesEveryLineOfTheBuiltFile)
{
    open();
    tick(form->TreeView1->topLevelItem(0));
    form->chkEmpSch->setChecked(true);
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Yes);  // download it now
    form->cmdBldFile->click();

    std::vector<tevtest::PcMessage> expected;
    for (const QByteArray &line : cmdFile().split('\n')) {
        if (!line.isEmpty())
            expected.push_back({true, '#', line.chopped(1).toStdString()});  // clock 3, without CR LF
    }
    ASSERT_EQ(expected.size(), 11u);
    // Delivery is asynchronous, so it waits for all eleven before comparing.
    ASSERT_TRUE(clock->waitForMessages(expected.size()));
    EXPECT_EQ(clock->messages(), expected);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("3.dld")))) << "a failed download's copy";
}

TEST_F(BuilderToTcpClock, SendToAllGoesOnPastAClockWhoseCopyCannotBeWritten)
{
    // Clock 2 is listed first and nothing answers for it; clock 3 is the one the fixture
    // connected.
    db().execute(QStringLiteral("INSERT INTO TcpClocks (ScreenID, octet1, octet2, octet3, octet4) "
                                "VALUES (2, 127, 0, 0, 3), (3, 127, 0, 0, 4)"));
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("2.dld"))));  // a folder in the copy's place
    writeFile(QStringLiteral("Data/TEVCMD.DLD"), "O00\x1e\r\n");
    answerOk(2);  // "Transmission Error!" and the copy's box
    // Sends to every listed clock through the installed program link.
    CmdWalk::Send(CmdWalk::Link(), db(), file(QStringLiteral("Data/TEVCMD.DLD")), AppMain::ClockInterfaceKind::TcpIp32,
                  CmdWalk::Scope::All);
    // The last box belongs to clock 2: its failed file cannot be kept where a folder stands, yet
    // the walk goes on to clock 3.
    EXPECT_TRUE(boxes().back().text.startsWith(QStringLiteral("Clock # 2: the file it did not get cannot be kept.")));
    EXPECT_TRUE(clock->waitForMessages(1)) << "clock 3 gets the file";
}

}  // namespace
