/*
 * Checks that each menu item and toolbar button of the main window reaches the MainHooks entry
 * chosen by the clock interface given to load. recordHooks replaces the hooks with recorders that
 * append their name, and the file for file hooks, to calls. Each case therefore clears calls,
 * triggers actions and compares the list. File dialogs and boxes are answered from queueFile and
 * queueAnswer, and their titles, folders and texts are read back from shown(). The shutdown tests
 * close the window, flush deferred deletes, and check the database and the order of the steps.
 */
#include "MainWindowFixture.h"
#include "app/LongOperation.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolBar>

namespace {

using Platform::Ui::FileAnswer;

// Finds a toolbar action by the key stored in its data, or returns nullptr if none matches.
// Callers dereference the result, so the key must exist.
QAction *button(frmMDI *w, const char *key)
{
    for (QAction *a : w->Toolbar1->actions()) {
        if (a->data().toString() == QLatin1String(key))
            return a;
    }
    return nullptr;
}

TEST_F(MainWindowTest, SetTimeReachesOnlyTheLinkOfItsClockInterface)
{
    // Interface 0 reaches the serial set-time screen, and 1 and 2 reach separate TCP/IP hooks.
    // Interfaces 3 and 255 reach nothing at all.
    const std::pair<quint8, QStringList> cases[] = {
        {0, {QStringLiteral("showSetTime")}},
        {1, {QStringLiteral("setTimeTcpIpWin95")}},
        {2, {QStringLiteral("setTimeTcpIpWinNT")}},
        {3, {}},
        {255, {}},
    };
    recordHooks();
    for (const auto &[clock, expected] : cases) {
        calls.clear();
        frmMDI *w = load(clock);
        w->mnuCmdSetTime->trigger();
        EXPECT_EQ(calls, expected) << int(clock);
        // The window is deleted so the next case loads with its own interface.
        destroy(w);
    }
}

TEST_F(MainWindowTest, AnyInterfaceButSerialOpensTheTcpIpScreens)
{
    recordHooks();
    // Interface 3 takes the TCP/IP screens here, although for Set Time it reaches nothing.
    const std::pair<quint8, QStringList> cases[] = {
        {0, {"showSerialClockList", "showSelectSerialClock", "showPollSerial"}},
        {1, {"showTcpIpClockList", "showSelectTcpIpClock", "showPollTcpIp"}},
        {3, {"showTcpIpClockList", "showSelectTcpIpClock", "showPollTcpIp"}},
    };
    for (const auto &[clock, expected] : cases) {
        calls.clear();
        frmMDI *w = load(clock);
        w->mnuCommClkCommParm->trigger();
        w->mnuCommSelectClk->trigger();
        w->mnuDataPollClock->trigger();
        EXPECT_EQ(calls, expected) << int(clock);
        destroy(w);
    }
}

TEST_F(MainWindowTest, EachToolbarButtonRunsTheCommandOfItsMenuItem)
{
    recordHooks();
    const std::pair<const char *, const char *> pairs[] = {
        {"Download", "mnuCmdDownloadCmdFile"},
        {"PollClk", "mnuDataPollClock"},
        {"SelectClk", "mnuCommSelectClk"},
        {"Import", "mnuDataImportData"},
    };
    // Every pair is compared on a serial and a TCP/IP load, since the commands branch on the
    // interface.
    for (quint8 clock : {quint8(0), quint8(1)}) {
        frmMDI *w = load(clock);
        for (const auto &[key, menuItem] : pairs) {
            SCOPED_TRACE(std::string(key) + " interface " + std::to_string(clock));
            Platform::Ui::clearShown();
            calls.clear();
            // A cancelled file answer ends any command that opens a file dialog, so menu and
            // button stop at the same point.
            Platform::Ui::queueFile(FileAnswer{QString(), true});
            w->findChild<QAction *>(QString::fromLatin1(menuItem))->trigger();
            const QStringList fromMenu = calls;
            const auto menuShown = Platform::Ui::shown();
            calls.clear();
            Platform::Ui::clearShown();
            Platform::Ui::queueFile(FileAnswer{QString(), true});
            button(w, key)->trigger();
            EXPECT_EQ(calls, fromMenu);
            ASSERT_EQ(Platform::Ui::shown().size(), menuShown.size());
            for (std::size_t i = 0; i < menuShown.size(); ++i)
                EXPECT_EQ(Platform::Ui::shown()[i].title, menuShown[i].title);
            // Commands without a dialog leave their scripted cancel unused.
            Platform::Ui::removeScript();
            Platform::Ui::installScript();
        }
        destroy(w);
    }
    // The poll button polls.
    calls.clear();
    frmMDI *w = load(1);
    button(w, "PollClk")->trigger();
    EXPECT_EQ(calls, QStringList{QStringLiteral("showPollTcpIp")});
}

TEST_F(MainWindowTest, ExitButtonShutsDownLikeTheMenu)
{
    recordHooks();
    frmMDI *w = load(1);
    w->show();
    button(w, "Exit")->trigger();
    flushDeletes();
    // After the Exit button, no main window is left and the database is closed. On interface 1 the
    // TCP/IP link is the only hook reached.
    EXPECT_EQ(frmMDI::existing(), nullptr);
    EXPECT_FALSE(AppMain::state().MainDb.isOpen());
    EXPECT_EQ(calls, QStringList{QStringLiteral("closeTcpIpLink")});
}

TEST_F(MainWindowTest, ShutdownClosesPortAndDatabasesAndLeavesTcpIpAloneForSerial)
{
    recordHooks();
    frmMDI *w = load(0);
    m_comm->setPortOpen(true);
    Platform::FakeCommControl *comm = m_comm;
    bool portClosedFirst = false;
    // The replacement runs during close. It records whether the main database was still open when
    // the port closed, then switches the fake port off.
    MainHooks::serialLink().closePort = [&] {
        portClosedFirst = AppMain::state().MainDb.isOpen();
        comm->setPortOpen(false);
    };
    w->close();
    flushDeletes();
    EXPECT_TRUE(portClosedFirst);
    EXPECT_FALSE(AppMain::state().MainDb.isOpen());
    // On serial the TCP/IP close hook is never called. closePort is replaced here, so it does not
    // record into calls.
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char(',')).toStdString();
}

TEST_F(MainWindowTest, DownloadAsksForACommandFileThenBranchesOnTheInterface)
{
    recordHooks();
    const QString cmdFile = touch(QStringLiteral("Data/TEVCMD.DLD"));

    // TCP/IP, no clock selected and none chosen: the command ends without a word.
    frmMDI *w = load(1);
    // Shared by both lambdas: selectedTcpIpClock reads it, and the later selectTcpIpClockModal
    // sets it.
    int selected = 0;
    MainHooks::tcpIpLink().selectedTcpIpClock = [&] { return selected; };
    Platform::Ui::queueFile(FileAnswer{cmdFile, false});
    w->mnuCmdDownloadCmdFile->trigger();
    // No clock is selected, so the modal selection is offered. It leaves the value at 0, so no
    // download follows.
    EXPECT_EQ(calls, QStringList{QStringLiteral("selectTcpIpClockModal")});
    ASSERT_EQ(Platform::Ui::shown().size(), 1u);
    EXPECT_EQ(Platform::Ui::shown()[0].title, QStringLiteral("TEV Clock Commands File"));
    EXPECT_EQ(Platform::Ui::shown()[0].initDir, AppMain::state().AppPath + QStringLiteral("Data/"));
    EXPECT_TRUE(Platform::Ui::shown()[0].text.startsWith(QStringLiteral("Download Files (*.dld)|*.dld")));

    // A clock chosen in the selection: the file goes to the TCP/IP download.
    calls.clear();
    // The selection now picks clock 4, so the file goes on to the TCP/IP download.
    MainHooks::tcpIpLink().selectTcpIpClockModal = [&] { selected = 4; };
    Platform::Ui::queueFile(FileAnswer{cmdFile, false});
    w->mnuCmdDownloadCmdFile->trigger();
    EXPECT_EQ(calls, QStringList{QStringLiteral("downloadFileTcpIp:") + cmdFile});

    // A cancelled dialog ends the command.
    calls.clear();
    Platform::Ui::queueFile(FileAnswer{QString(), true});
    w->mnuCmdDownloadCmdFile->trigger();
    EXPECT_TRUE(calls.isEmpty());
    destroy(w);

    // Serial: the download runs only on a port that could be made ready.
    w = load(0);
    for (bool ready : {false, true}) {
        calls.clear();
        // The serial download runs only when openSelectedClockPort reports the port ready.
        MainHooks::serialLink().openSelectedClockPort = [ready] { return ready; };
        Platform::Ui::queueFile(FileAnswer{cmdFile, false});
        w->mnuCmdDownloadCmdFile->trigger();
        EXPECT_EQ(calls, ready ? QStringList{QStringLiteral("downloadFileSerial:") + cmdFile} : QStringList{});
    }
}

TEST_F(MainWindowTest, ImportClockDataHandsTheChosenFileToPosting)
{
    recordHooks();
    const QString log = touch(QStringLiteral("Data/DATA1208.log"));
    frmMDI *w = load(0);
    Platform::Ui::queueFile(FileAnswer{log, false});
    w->mnuDataImportData->trigger();
    EXPECT_EQ(calls, QStringList{QStringLiteral("postPolledData:") + log});
    EXPECT_EQ(Platform::Ui::shown()[0].title, QStringLiteral("Clock Data File"));
    // This dialog starts in the application folder, while the command-file dialog starts in its
    // Data folder.
    EXPECT_EQ(Platform::Ui::shown()[0].initDir, AppMain::state().AppPath);

    calls.clear();
    Platform::Ui::queueFile(FileAnswer{QString(), true});
    w->mnuDataImportData->trigger();
    EXPECT_TRUE(calls.isEmpty());

    // A running poll holds the target database: the import would close it under the poll.
    const LongOperation poll(w);
    // An Ok answer is queued, and the check is only that posting is never reached while the
    // operation exists.
    answerOk();
    w->mnuDataImportData->trigger();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MainWindowTest, ImportDatabaseAsksAgainForAMissingFileAndImportsAnExistingOne)
{
    const QString source = file(QStringLiteral("Clock102.mdb"));
    // The source is a copy of another database under the expected name, so a real file exists to
    // import.
    ASSERT_TRUE(QFile::copy(file(QStringLiteral("Clock103.mdb")), source));
    frmMDI *w = load(0);
    // The first answer points into a missing folder, which should give "File not found!" and a
    // second dialog. That dialog receives the real file.
    Platform::Ui::queueFile(FileAnswer{file(QStringLiteral("nowhere/Clock102.mdb")), false});
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    Platform::Ui::queueFile(FileAnswer{source, false});
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    w->mnuDataImportDB->trigger();

    const auto &shown = Platform::Ui::shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].kind, QStringLiteral("open"));
    EXPECT_EQ(shown[0].title, QStringLiteral("Find Kovra-TEV Database"));
    EXPECT_EQ(shown[0].text, QStringLiteral("Data Files (Clock102.mdb)|Clock102.mdb"));
    EXPECT_EQ(shown[1].text, QStringLiteral("File not found!"));
    EXPECT_EQ(shown[1].style, Platform::Ui::Style::Information);
    EXPECT_EQ(shown[2].kind, QStringLiteral("open"));
    EXPECT_EQ(shown[3].text, QStringLiteral("Database was imported successfully."));

    // A cancel ends the command without a message.
    Platform::Ui::clearShown();
    Platform::Ui::queueFile(FileAnswer{QString(), true});
    w->mnuDataImportDB->trigger();
    // After a cancel, the open dialog is the only thing shown.
    EXPECT_EQ(Platform::Ui::shown().size(), 1u);
}

TEST_F(MainWindowTest, HelpOpensThePresentHelpFileAndTheMakersPage)
{
    frmMDI *w = load(0);
    // Both help items find no help file, so each shows one box and needs one Ok answer.
    answerOk(2);
    w->mnuHelpContents->trigger();
    w->mnuHelpSearch->trigger();
    EXPECT_TRUE(Platform::Help::opened().isEmpty()) << "a missing help file opens nothing";
    const QString missing = QStringLiteral("Could not open ") + QDir::toNativeSeparators(AppMain::state().HelpFile);
    ASSERT_EQ(boxes().size(), 2u) << "and says so";
    EXPECT_EQ(boxes()[0].text, missing);
    EXPECT_EQ(boxes()[1].text, missing);

    touch(QStringLiteral("Kovra TEV.html"));
    const QString cache = touch(QStringLiteral("Kovra TEV.gid"));
    // The cache is made read-only, so opening help must still remove it.
    QFile::setPermissions(cache, QFile::ReadOwner);
    w->mnuHelpContents->trigger();
    EXPECT_FALSE(QFile::exists(cache)) << "the stale index cache goes first";
    w->mnuHelpSearch->trigger();
    w->mnuHelpKovraWeb->trigger();
    const QString helpUrl = QUrl::fromLocalFile(AppMain::state().HelpFile).toString();
    EXPECT_EQ(Platform::Help::opened(),
              (QStringList{helpUrl, helpUrl, QStringLiteral("http://www.example.com/kovra/")}));
}

TEST_F(MainWindowTest, HangUpHangsUpThenClosesThePort)
{
    recordHooks();
    frmMDI *w = load(0);
    m_comm->setPortOpen(true);
    // The recorder notes whether the port was still open at hang-up, which checks that hanging up
    // comes before closing.
    MainHooks::serialLink().hangUpModem = [this] { calls << (m_comm->PortOpen() ? "hangUp:open" : "hangUp:closed"); };
    // The item is enabled by hand because load leaves it disabled.
    w->mnuCommHangUpModem->setEnabled(true);
    w->mnuCommHangUpModem->trigger();
    EXPECT_EQ(calls, QStringList{QStringLiteral("hangUp:open")});
    EXPECT_FALSE(m_comm->PortOpen());
}

} // namespace

namespace {

// A screen that records its own close, as a poll form closing its files would.
class ClosingScreen : public QWidget {
public:
    // Logs into a list owned by the test, held by reference, so the list must outlive the screen.
    explicit ClosingScreen(QStringList &log) : m_log(log) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Records whether the main database is still open at the moment the screen closes.
        m_log << QStringLiteral("child closed, database %1").arg(AppMain::state().MainDb.isOpen() ? "open" : "closed");
        event->accept();
    }

private:
    QStringList &m_log;
};

TEST_F(MainWindowTest, ShutdownClosesTheScreensOpenInTheMainWindow)
{
    recordHooks();
    frmMDI *w = load(0);
    w->show();
    // The screen is opened inside the window's MDI area, so closing the main window must close it.
    w->mdiArea->addSubWindow(new ClosingScreen(calls))->show();
    w->close();
    flushDeletes();
    EXPECT_EQ(frmMDI::existing(), nullptr);
    // The single entry shows that the child closed while the database was still open.
    EXPECT_EQ(calls, QStringList{QStringLiteral("child closed, database open")})
        << "a screen's own unload still needs the clock database";
}

} // namespace
