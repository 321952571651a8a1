// Every screen as a payroll office first meets it in the main window: whole,
// nothing cut off, the keys reaching it.
#include "MainWindowFixture.h"

#include "app/Screen.h"
#include "link/TCPIP.h"
#include "link/frmSelTCPIPClk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>

#include <memory>

namespace {

// One row per screen: the clock interface to set first, the object name of the menu action to
// trigger, and the object name the opened form must have. The number is cast to
// AppMain::ClockInterfaceKind, so the rows with 2 reach other forms through the same three menu
// items as rows with 0.
struct ScreenRow {
    quint8 clockInterface;
    const char *menuItem;
    const char *form;
};

const ScreenRow kScreens[] = {
    {0, "mnuSetupAppSettings", "frmAppSettings"},
    {0, "mnuSetupClkParm", "frmStpClkParm"},
    {0, "mnuSetupFuncKeys", "frmFuncKeyStp"},
    {0, "mnuSetupStdMsgs", "frmStdClkMsg"},
    {0, "mnuSetupPollContMsg", "frmContPollMsg"},
    {0, "mnuCommPollParm", "frmClockPollProp"},
    {0, "mnuCommClkCommParm", "frmSerialClkCommParm"},
    {0, "mnuCommSelectClk", "frmSerialClkSelect"},
    {0, "mnuCommDialModem", "frmModemDial"},
    {0, "mnuCmdCreateCmdFile", "frmDldFile"},
    {0, "mnuCmdSetTime", "frmSetTime"},
    {0, "mnuCmdSendCmd", "frmSendCmd"},
    {0, "mnuDataPollClock", "frmPollSerial"},
    {2, "mnuCommClkCommParm", "frmTCPIPClkCommParm"},
    {2, "mnuCommSelectClk", "frmSelTCPIPClk"},
    {2, "mnuDataPollClock", "frmPollTCPIP"},
};

// The part of `w` the user sees, in the work area's coordinates.
QRect seen(const QWidget *w, const QWidget *area)
{
    // Maps the widget's origin into the area's coordinates and keeps its full size, so no clipping
    // by parents is applied: a control pushed past an edge still counts as outside the area.
    return QRect(w->mapTo(area, QPoint(0, 0)), w->size());
}

// What of the screen lies outside the work area or is cut by its grid, one line each.
QStringList cutOff(QWidget *form, const QWidget *area)
{
    // Each entry is one human-readable line, so the failure message lists every cut control or
    // column at once rather than stopping at the first.
    QStringList cut;
    const QRect room = area->rect();
    // Only visible buttons are checked, so a button on a tab page not shown is skipped; the caller
    // turns the pages for that reason. A button with no text is named by its objectName.
    for (const QAbstractButton *b : form->findChildren<QAbstractButton *>()) {
        if (b->isVisible() && !room.contains(seen(b, area)))
            cut << QStringLiteral("button ") + (b->text().isEmpty() ? b->objectName() : b->text());
    }
    for (const QTableView *grid : form->findChildren<QTableView *>()) {
        if (!grid->isVisible())
            continue;
        const QHeaderView *columns = grid->horizontalHeader();
        // Hidden sections are skipped. Each remaining section's rectangle is built in the header
        // viewport's coordinates, since sectionViewportPosition already includes horizontal
        // scrolling.
        for (int c = 0; c < columns->count(); ++c) {
            if (columns->isSectionHidden(c))
                continue;
            const QRect cell(columns->sectionViewportPosition(c), 0, columns->sectionSize(c), columns->height());
            const QRect shown(columns->viewport()->mapTo(area, cell.topLeft()), cell.size());
            // Cut if the column leaves the work area or lies past the header viewport itself; with
            // a 400-pixel viewport, a column at 350 with width 100 spans 350 to 449 and is
            // reported.
            if (!room.contains(shown) || !columns->viewport()->rect().contains(cell))
                cut << QStringLiteral("%1 column %2").arg(grid->objectName()).arg(c);
        }
    }
    return cut;
}

// Each screen in kScreens is opened through its menu action on a 1280×1024 desktop, checked page
// by page for cut controls and columns, checked for focus, then closed with Escape.
TEST_F(MainWindowTest, EveryScreenOpensWholeWithTheFocusOnAControlAndEscapeClosesIt)
{
    AppMain::InstallHooks();
    frmMDI *w = load(0);
    w->PlaceOnDesktop(QRect(0, 0, 1280, 1024));
    w->show();
    // The window must open at frmMDI::kOpeningSize, so every screen is judged against the same
    // work area.
    ASSERT_EQ(w->size(), frmMDI::kOpeningSize);
    QWidget *area = w->mdiArea->viewport();
    for (const ScreenRow &row : kScreens) {
        SCOPED_TRACE(row.form);
        // Set before the trigger so the menu handler picks the form for this row's interface.
        AppMain::settings().ClockInterface = AppMain::ClockInterfaceKind(row.clockInterface);
        QAction *item = w->findChild<QAction *>(QString::fromLatin1(row.menuItem));
        // QAction::trigger does nothing on a disabled action, so the item is enabled first
        // whatever state the window left it in.
        item->setEnabled(true);
        item->trigger();
        // The opened form is taken as the active sub-window; a null here means the menu item
        // opened nothing in the MDI area.
        QMdiSubWindow *sub = w->mdiArea->activeSubWindow();
        ASSERT_NE(sub, nullptr);
        QWidget *form = sub->widget();
        ASSERT_EQ(form->objectName(), QString::fromLatin1(row.form));
        // The sub-window's frame, not only the form, must fit inside the work area's viewport.
        EXPECT_TRUE(area->rect().contains(sub->geometry())) << "the screen is larger than the work area";
        QStringList cut;
        const auto tabs = form->findChildren<QTabWidget *>();
        // Runs once when the form has no tab widget, otherwise once per page of the first tab
        // widget found, making each page current so its buttons become visible to cutOff.
        for (int page = 0; page < (tabs.isEmpty() ? 1 : tabs.front()->count()); ++page) {
            if (!tabs.isEmpty())
                tabs.front()->setCurrentIndex(page);
            cut << cutOff(form, area);
        }
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral(", ")).toStdString();
        ASSERT_NE(form->focusWidget(), nullptr) << "no control has the focus";
        // The focus widget must lie inside the form, not elsewhere in the main window.
        EXPECT_TRUE(form->isAncestorOf(form->focusWidget()));
        // Escape is its Close, with the same checks first: a changed poll delay is asked about.
        const bool asks = row.form == std::string("frmClockPollProp");
        if (asks) {
            // Editing the delay makes Close ask; the queued No is the answer that lets the close
            // go on, as the empty sub-window list below checks.
            form->findChild<QLineEdit *>(QStringLiteral("mskPollingDelay"))->setText(QStringLiteral("0500"));
            Platform::Ui::queueAnswer(Platform::Ui::Answer::No);
        }
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent to the focused control, so Escape travels as a key press from inside the form.
        QCoreApplication::sendEvent(form->focusWidget(), &escape);
        flushDeletes();
        EXPECT_TRUE(w->mdiArea->subWindowList().isEmpty()) << "Escape left it open";
        // Exactly one box for the poll-properties screen, none for any other.
        EXPECT_EQ(boxes().size(), asks ? 1u : 0u);
        // Clears the shown boxes so the next row's count starts at zero.
        Platform::Ui::clearShown();
    }
}

// On an 800×600 desktop, giving the build button focus by Tab must scroll it wholly into the work
// area's viewport.
TEST_F(MainWindowTest, OnASmallDesktopTabScrollsTheBuildersBuildButtonIntoView)
{
    AppMain::InstallHooks();
    frmMDI *w = load(0);
    w->PlaceOnDesktop(QRect(0, 0, 800, 600));
    w->show();
    QApplication::setActiveWindow(w);   // the focus moves, and is told, only in the active window
    w->mnuCmdCreateCmdFile->trigger();
    auto *build = w->mdiArea->activeSubWindow()->widget()->findChild<QAbstractButton *>(QStringLiteral("cmdBldFile"));
    build->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(w->mdiArea->viewport()->rect().contains(seen(build, w->mdiArea->viewport())));
}

// The chooser built directly and placed with PlaceOnScreen must match the size of the same form
// opened from the menu, and its centre must sit within one pixel of its screen's horizontal
// centre.
TEST_F(MainWindowTest, TheModalClockSelectionOpensAsFromTheMenuCentredAcross)
{
    AppMain::InstallHooks();
    frmMDI *w = load(2);
    w->show();
    w->mnuCommSelectClk->trigger();
    // Owned here because it is created with no parent.
    const std::unique_ptr<frmSelTCPIPClk> modal(new frmSelTCPIPClk);
    AppMain::PlaceOnScreen(modal.get(), AppMain::TopEdge(TCPIP::kFormTopTwips));
    EXPECT_EQ(modal->size(), w->mdiArea->activeSubWindow()->widget()->size());
    EXPECT_NEAR(modal->geometry().center().x(), modal->screen()->geometry().center().x(), 1);
}

TEST_F(MainWindowTest, StatusPanelsShowTheLinkTextsWholeOnASmallDesktop)
{
    frmMDI *w = load(0);
    w->PlaceOnDesktop(QRect(0, 0, 800, 600));
    w->show();
    w->sbrStatus->setPanel(StatusPanel::PortSettings, QStringLiteral("Settings: COM16,19200,o,8,2"));
    w->sbrStatus->setPanel(StatusPanel::SerialClock, QStringLiteral("Clock: Front Door Addr: 32"));
    w->sbrStatus->setPanel(StatusPanel::TcpIpClock, QStringLiteral("TCP/IP Clock: 128"));
    // Lets pending layout run so the panel labels have their final widths before they are
    // measured.
    QCoreApplication::processEvents();
    // Each of panels 2, 3 and 5 must be at least as wide as its text's horizontal advance in its
    // own font.
    for (int panel : {2, 3, 5}) {
        const auto *label = w->sbrStatus->findChild<QLabel *>(QStringLiteral("sbrStatusPanel%1").arg(panel));
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text())) << panel;
    }
}

} // namespace
