/*
 * Checks that errors thrown from hooks are shown in a box and the program keeps running. The hooks
 * are reached through menu items, toolbar buttons, a timer callback wrapped by AppMain::Guarded,
 * and shutdown. Each thrown error needs one queued Ok answer for its box. A screen opened through
 * AppMain::OneScreen that refuses its close must stop the shutdown before any of its steps run,
 * and a later accepted close must finish it.
 */
#include "MainWindowFixture.h"

#include "app/Screen.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolBar>

#include <stdexcept>

namespace {

using Platform::Ui::Answer;

// An error that reaches the event loop would end the program: each way Qt
// calls in shows it and the program goes on.
TEST_F(MainWindowTest, AnErrorOutOfAMenuCommandOrAToolbarButtonIsShownAndTheProgramGoesOn)
{
    recordHooks();
    frmMDI *w = load(0);
    w->show();
    MainHooks::setup().showAppSettings = [] {
        // A Platform::Error puts its number into the box title and its text into the box text.
        throw Platform::Error(Platform::ErrorNo::TableNotFound, QStringLiteral("no such table: Clocks"));
    };
    // A standard exception carries only a message, so only its text is checked.
    MainHooks::serialLink().showSelectSerialClock = [] { throw std::runtime_error("out of handles"); };
    Platform::Ui::queueAnswer(Answer::Ok);
    Platform::Ui::queueAnswer(Answer::Ok);

    w->mnuSetupAppSettings->trigger();
    QAction *select = nullptr;
    for (QAction *a : w->Toolbar1->actions()) {
        if (a->data().toString() == QLatin1String("SelectClk"))
            select = a;
    }
    ASSERT_NE(select, nullptr);
    select->trigger();
    // This item runs after the two failures, to show that commands still work.
    w->mnuSetupClkParm->trigger();

    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Kovra Error#: 3078"));
    EXPECT_EQ(shown[0].text, QStringLiteral("no such table: Clocks"));
    EXPECT_EQ(shown[1].text, QStringLiteral("out of handles"));
    EXPECT_EQ(frmMDI::existing(), w);
    EXPECT_EQ(calls, QStringList{QStringLiteral("showClockParameters")}) << "the next command still runs";
}

TEST_F(MainWindowTest, AnErrorOutOfATimerTickIsShownAndTheLoopGoesOn)
{
    frmMDI *w = load(0);
    bool later = false;
    Platform::Ui::queueAnswer(Answer::Ok);
    // Guarded wraps the throwing lambda. The error is shown and does not escape into the event
    // loop.
    QTimer::singleShot(0, w, AppMain::Guarded([] {
                           throw Platform::Error(Platform::ErrorNo::RecordLocked,
                                                 QStringLiteral("Could not update; currently locked."));
                       }));
    // This timer firing afterwards proves the loop kept running after the error.
    QTimer::singleShot(5, w, [&later] { later = true; });

    EXPECT_TRUE(spinUntil([&later] { return later; }, 2000));
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Kovra Error#: 3218"));
}

TEST_F(MainWindowTest, AnErrorWhileShuttingDownIsShownAndTheShutdownFinishes)
{
    recordHooks();
    frmMDI *w = load(2);
    w->show();
    // The port is open, so the shutdown reaches closePort even on interface 2, and it throws
    // there.
    m_comm->setPortOpen(true);
    MainHooks::serialLink().closePort = [] {
        throw Platform::Error(Platform::ErrorNo::PermissionDenied, QStringLiteral("Permission denied"));
    };
    Platform::Ui::queueAnswer(Answer::Ok);

    w->close();
    flushDeletes();

    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, QStringLiteral("Kovra Error#: 70"));
    EXPECT_EQ(frmMDI::existing(), nullptr);
    EXPECT_FALSE(AppMain::state().MainDb.isOpen());
    // The window is gone, the database is closed and the TCP/IP close still ran, so the failed
    // step did not stop the shutdown.
    EXPECT_EQ(calls, QStringList{QStringLiteral("closeTcpIpLink")}) << "the steps after the failed one still ran";
}

// A screen that asks before it goes: its refusal keeps the whole program.
class RefusingScreen : public QWidget {
public:
    RefusingScreen() { setObjectName(QStringLiteral("frmRefusing")); }
    // The test clears this flag to let the second close through.
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

TEST_F(MainWindowTest, AScreenThatRefusesItsCloseKeepsTheProgramRunning)
{
    recordHooks();
    frmMDI *w = load(1);
    w->show();
    // Opened through OneScreen, so the main window's close reaches this screen and OneScreen can
    // report it gone afterwards.
    RefusingScreen *screen = AppMain::OneScreen<RefusingScreen>::show();

    w->close();
    flushDeletes();
    ASSERT_EQ(frmMDI::existing(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(AppMain::state().MainDb.isOpen());
    // The refused close leaves the window visible and the database open, and no shutdown hook is
    // called.
    EXPECT_TRUE(calls.isEmpty()) << "no shutdown step ran";

    screen->refuse = false;
    w->close();
    flushDeletes();
    EXPECT_EQ(frmMDI::existing(), nullptr);
    EXPECT_EQ(AppMain::OneScreen<RefusingScreen>::existing(), nullptr);
    EXPECT_EQ(calls, QStringList{QStringLiteral("closeTcpIpLink")});
}

} // namespace
