/*
 * Drives the main window's handling of comm-port events through the fake comm control and the
 * scripted boxes. Each test raises an event code with raiseEvent, then checks the status panel,
 * the recorded beep and OK/Cancel box, the port state and its picture, and Timer2, which later
 * resets the panel. Answers are queued before the event is raised, because the box is shown while
 * raiseEvent runs. The last test removes the script so that a real modal box runs its own event
 * loop, and reinstalls the script before its checks.
 */
#include "MainWindowFixture.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QStackedWidget>

namespace {

// One event code and the text the window should report for it. A nullptr text means the window
// shows nothing and leaves the panel as it was.
struct EventCase {
    int code;
    const char *text;   // nullptr: not reported
};

// Only the first two codes are unreported. The last three lie outside the listed codes and expect
// the same generic text that 1005 carries.
const EventCase kEvents[] = {
    {1, nullptr},
    {2, nullptr},
    {3, "Change in CTS Detected"},
    {4, "Change in DSR Detected"},
    {5, "Change in CD Detected"},
    {6, "The Phone is Ringing"},
    {7, "End of File Detected"},
    {1001, "Break Received"},
    {1002, "CTS Timeout"},
    {1003, "DSR Timeout"},
    {1004, "Framing Error"},
    {1005, "Unknown error or event"},
    {1006, "Overrun Error"},
    {1007, "Carrier Detect Timeout"},
    {1008, "Receive Buffer Overflow"},
    {1009, "Parity Error"},
    {1010, "Transmit Buffer Full"},
    {1011, "Error retrieving DCB"},
    {0, "Unknown error or event"},
    {8, "Unknown error or event"},
    {1012, "Unknown error or event"},
};

// Every reported box must carry this title.
const QString kTitle = QStringLiteral("Click Cancel to close port, OK to ignore.");

TEST_F(MainWindowTest, EveryCommEventButSendAndReceiveIsShownInPanelAndBox)
{
    frmMDI *w = load(0);
    for (const EventCase &c : kEvents) {
        SCOPED_TRACE(c.code);
        // Each case starts from a known state: nothing recorded, Timer2 stopped so that isActive
        // reflects only this event, and a preset panel text so an unreported event can be shown to
        // leave it untouched.
        Platform::Ui::clearShown();
        w->Timer2->stop();
        w->sbrStatus->setPanel(StatusPanel::Status, QStringLiteral("Status: Port is Open"));
        // Only reported events open a box, so only they get an answer. An unused queued answer
        // would be consumed by the next case's box.
        if (c.text)
            Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
        m_comm->raiseEvent(c.code);
        const auto &shown = Platform::Ui::shown();
        if (!c.text) {
            EXPECT_EQ(w->sbrStatus->panel(StatusPanel::Status), QStringLiteral("Status: Port is Open"));
            EXPECT_TRUE(shown.empty());
            EXPECT_FALSE(w->Timer2->isActive());
            continue;
        }
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(w->sbrStatus->panel(StatusPanel::Status), QStringLiteral("Status: ") + text);
        // This is an ASSERT because shown[1] is indexed below. The beep must come before the box.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].kind, QStringLiteral("beep"));
        EXPECT_EQ(shown[1].kind, QStringLiteral("msgbox"));
        EXPECT_EQ(shown[1].text, text);
        EXPECT_EQ(shown[1].title, kTitle);
        EXPECT_EQ(shown[1].style, Platform::Ui::Style::OkCancel);
        // The armed timer is what later returns the panel to its bare prefix.
        EXPECT_TRUE(w->Timer2->isActive());
    }
}

TEST_F(MainWindowTest, CancelInTheCommErrorBoxClosesThePortAndOkLeavesItOpen)
{
    frmMDI *w = load(0);
    // The port is opened and its picture shown, so OK can be seen to leave both alone and Cancel
    // has something to close.
    m_comm->setPortOpen(true);
    w->ShowPortState(true);

    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    m_comm->raiseEvent(Platform::CommErFrame);
    EXPECT_TRUE(m_comm->PortOpen());
    EXPECT_EQ(w->picPort->currentWidget(), w->imgConnected);

    Platform::Ui::queueAnswer(Platform::Ui::Answer::Cancel);
    m_comm->raiseEvent(Platform::CommErRxParity);
    EXPECT_FALSE(m_comm->PortOpen());
    // Cancel closes the port exactly once, and the panel reset stays armed.
    EXPECT_EQ(m_comm->closes(), 1);
    EXPECT_EQ(w->picPort->currentWidget(), w->imgNotConnected);
    EXPECT_TRUE(w->Timer2->isActive());
}

TEST_F(MainWindowTest, StatusPanelReturnsToPrefixTwoSecondsAfterAReportedEvent)
{
    frmMDI *w = load(0);
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    m_comm->raiseEvent(Platform::CommEvCd);
    ASSERT_EQ(w->sbrStatus->panel(StatusPanel::Status), QStringLiteral("Status: Change in CD Detected"));
    // Still shown well before the two seconds are up.
    spinUntil([] { return false; }, 1000);
    EXPECT_EQ(w->sbrStatus->panel(StatusPanel::Status), QStringLiteral("Status: Change in CD Detected"));
    // Timer2's interval is 2000 ms, so a 3000 ms limit allows for the reset plus some slack.
    EXPECT_TRUE(
        spinUntil([w] { return w->sbrStatus->panel(StatusPanel::Status) == QStringLiteral("Status: "); }, 3000));
    EXPECT_FALSE(w->Timer2->isActive()) << "the reset runs once";
}

TEST_F(MainWindowTest, PortPicturesToggleThePort)
{
    frmMDI *w = load(0);
    // The fixture's openPort and closePort hooks switch the fake port and the pictures, so each
    // click flips both.
    emit w->imgNotConnected->clicked();
    EXPECT_TRUE(m_comm->PortOpen());
    EXPECT_EQ(w->picPort->currentWidget(), w->imgConnected);
    emit w->imgConnected->clicked();
    EXPECT_FALSE(m_comm->PortOpen());
    EXPECT_EQ(w->picPort->currentWidget(), w->imgNotConnected);
}

TEST_F(MainWindowTest, PortThatCannotOpenLeavesNotConnectedPictureWithoutCrash)
{
    frmMDI *w = load(0);
    // The fake's next open fails with this number and text. The window must catch the failure and
    // still show the port as closed.
    m_comm->failNextOpen(8002, QStringLiteral("Invalid Port Number"));
    w->TogglePort();
    EXPECT_FALSE(m_comm->PortOpen());
    EXPECT_EQ(w->picPort->currentWidget(), w->imgNotConnected);
}

} // namespace

namespace {

// Real boxes here: only a real modal box runs the event loop in which the port reports again.
TEST_F(MainWindowTest, EventsWhileTheCommBoxWaitsUpdateThePanelWithoutStackingBoxes)
{
    frmMDI *w = load(0);
    // With the script removed, the box is a real modal dialog, and raiseEvent blocks inside its
    // event loop.
    Platform::Ui::removeScript();
    int boxesClosed = 0;
    bool reportedAgain = false;
    // The closer polls every 100 ms for the active modal box. On its first find it raises a second
    // event instead of closing the box. On its next find it closes the box.
    QTimer closer;
    closer.setInterval(100);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (!reportedAgain) {
            // The line reports again while the box waits (from the box's own event loop).
            reportedAgain = true;
            // Posted with a zero delay and m_comm as context, so the second event runs inside the
            // box's loop rather than inside this slot.
            QTimer::singleShot(0, m_comm, [this] { m_comm->raiseEvent(Platform::CommErOverrun); });
            return;
        }
        ++boxesClosed;
        box->done(QMessageBox::Ok);
    });
    closer.start();
    m_comm->raiseEvent(Platform::CommErFrame);
    closer.stop();
    Platform::Ui::installScript();
    // A single closed box means the second event only updated the panel and did not stack a second
    // box.
    EXPECT_EQ(boxesClosed, 1);
    EXPECT_EQ(w->sbrStatus->panel(StatusPanel::Status), QStringLiteral("Status: Overrun Error"));
    EXPECT_TRUE(w->Timer2->isActive());
}

} // namespace
