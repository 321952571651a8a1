/*
 * Checks that each Setup menu item opens its screen in the main window's MDI area only once, that
 * choosing it again activates that screen, and that each screen's Close button removes it. The
 * fixture loads the clock parameters and installs the setup hooks after the main-window set-up.
 * screens() reads the form name of every subwindow, and the test counts those names for each row
 * and in total.
 */
#include "tests/mainwindow/MainWindowFixture.h"

#include "app/Screen.h"
#include "setup/ClkSetup.h"
#include "setup/frmContPollMsg.h"
#include "setup/frmFuncKeyStp.h"
#include "setup/frmStdClkMsg.h"
#include "setup/frmStpClkParm.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

namespace {

class SetupMenu : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        AppMain::LoadClockParms();
        ClkSetup::InstallHooks();
    }

    // The screens in the main window, by their form's name.
    static QStringList screens(frmMDI *w)
    {
        QStringList names;
        for (QMdiSubWindow *sub : w->mdiArea->subWindowList())
            names << sub->widget()->objectName();
        return names;
    }
};

TEST_F(SetupMenu, EachItemOpensItsScreenOnceAndItsCloseRemovesIt)
{
    frmMDI *w = load(1, QStringLiteral("Kovra-Brix"));
    const struct {
        QAction *item;
        const char *form;
        const char *caption;
    } rows[] = {
        {w->mnuSetupClkParm, "frmStpClkParm", "TEV Clock - Setup"},
        {w->mnuSetupFuncKeys, "frmFuncKeyStp", "Function Keys Setup"},
        {w->mnuSetupStdMsgs, "frmStdClkMsg", "Clock Messages Setup"},
        {w->mnuSetupPollContMsg, "frmContPollMsg", "Poll Message Setup"},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(row.item->isEnabled()) << row.form;
        row.item->trigger();
        // Moving activation away before the second trigger means the active-window check below
        // shows that the second choice brought the existing screen forward, rather than finding it
        // already active.
        w->mdiArea->activatePreviousSubWindow();
        row.item->trigger();
        EXPECT_EQ(screens(w).count(QString::fromLatin1(row.form)), 1) << row.form;
        QMdiSubWindow *active = w->mdiArea->activeSubWindow();
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->widget()->objectName(), QString::fromLatin1(row.form))
            << "the second choice did not activate it";
        EXPECT_EQ(active->windowTitle(), QString::fromLatin1(row.caption));
    }
    // Four rows give one screen each, so a duplicate opened by a second trigger would raise this
    // count.
    EXPECT_EQ(screens(w).size(), 4);

    AppMain::OneScreen<frmStpClkParm>::existing()->cmdClose->click();
    AppMain::OneScreen<frmFuncKeyStp>::existing()->cmdClose->click();
    AppMain::OneScreen<frmStdClkMsg>::existing()->cmdClose->click();
    AppMain::OneScreen<frmContPollMsg>::existing()->cmdClose->click();
    // The checks run after flushDeletes(), so screens closed by their buttons are counted only
    // once they are deleted.
    flushDeletes();
    EXPECT_TRUE(screens(w).isEmpty());
    EXPECT_EQ(AppMain::OneScreen<frmStpClkParm>::existing(), nullptr);
}

} // namespace
