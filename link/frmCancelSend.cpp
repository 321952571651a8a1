/*
 * A topmost dialog kept up while data goes to or from a clock. The serial layout shows a caption,
 * a progress bar and a Cancel button; the TCP/IP layout shows only a read-only text box. Cancel
 * and EndDownload do nothing but set SerialClk's shared CancelSend flag, which the code running
 * the exchange has to notice. Until that flag is set, the window refuses to close and comes back
 * to the front when another window of the program takes the activation. ShowBeforeBlocking is for
 * callers about to keep the event loop busy, so the window is painted first.
 */
#include "link/frmCancelSend.h"

#include "app/LongOperation.h"
#include "link/SerialClk.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// The window manager maps a new window within this; a slower one gets the text a moment later.
constexpr int kExposeWaitMs = 500;
constexpr int kExposePollMs = 5;
}

frmCancelSend::frmCancelSend() : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmCancelSend"));
    // A close that closeEvent accepts deletes the form, which is why the queued call in
    // changeEvent guards its pointer.
    setAttribute(Qt::WA_DeleteOnClose);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    bufferin = new QPlainTextEdit(this);
    bufferin->setObjectName(QStringLiteral("bufferin"));
    bufferin->setReadOnly(true);
    bufferin->hide();
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdCancel, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdCancel_Click(); }));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(bufferin);
    layout->addWidget(cmdCancel, 0, Qt::AlignHCenter);
    resize(420, 150);
    // A new form starts in the serial layout with an empty caption.
    SetUpForSerial(QString());
}

void frmCancelSend::SetUpForSerial(const QString &text)
{
    setWindowTitle(QStringLiteral("Cancel Send/Receive "));
    Label1->setText(text);
    Label1->show();
    ProgressBar1->show();
    cmdCancel->show();
    bufferin->hide();
}

void frmCancelSend::SetUpForTcpIp(const QString &text)
{
    setWindowTitle(QStringLiteral("Command File Download"));
    Label1->hide();
    ProgressBar1->hide();
    cmdCancel->hide();
    bufferin->setPlainText(text);
    bufferin->show();
}

void frmCancelSend::ShowBeforeBlocking()
{
    show();
    QElapsedTimer waited;
    waited.start();
    // Waits at most kExposeWaitMs, in steps of kExposePollMs, for the window system to expose the
    // window; user input stays queued, so a click cannot start anything while the caller is about
    // to block.
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < kExposeWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(kExposePollMs);
    }
    // One more pass after exposure so the paint it queued is handled before the caller blocks.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void frmCancelSend::EndDownload()
{
    // The flag is set before hiding, so Form_Deactivate and closeEvent no longer bring the window
    // back or refuse to close it.
    SerialClk::state().CancelSend = true;
    if (frmCancelSend *form = existing())
        form->hide();
}

void frmCancelSend::cmdCancel_Click()
{
    SerialClk::state().CancelSend = true;
}

void frmCancelSend::Form_Activate()
{
    // Topmost comes from the window flags; raising keeps it above the program's own windows.
    raise();
}

void frmCancelSend::Form_Deactivate()
{
    if (SerialClk::state().CancelSend)
        return;
    show();
    raise();
    activateWindow();
}

void frmCancelSend::closeEvent(QCloseEvent *event)
{
    AppMain::Guard([&] {
        // Closing before a cancel is a Cancel in the serial layout; in either layout the window
        // stays open.
        if (!SerialClk::state().CancelSend) {
            if (cmdCancel->isVisibleTo(this))
                cmdCancel_Click();
            event->ignore();
            return;
        }
        if (LongOperation::deferClose(this, event))
            return;
        event->accept();
    });
}

void frmCancelSend::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        Form_Activate();
        return;
    }
    // Only a window of this program taking the activation counts; another
    // program's window leaves no active window here. Queued so the activation
    // now under way finishes first.
    if (!QApplication::activeWindow())
        return;
    // The form may be deleted before the queued call runs, so the pointer is checked first.
    QPointer<frmCancelSend> self(this);
    QTimer::singleShot(0, this, AppMain::Guarded([self] {
                           if (self)
                               self->Form_Deactivate();
                       }));
}
