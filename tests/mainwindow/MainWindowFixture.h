#pragma once

#include "app/AppMain.h"
#include "app/MainHooks.h"
#include "app/frmAbout.h"
#include "app/frmMDI.h"
#include "app/frmProgressBar.h"
#include "app/frmSplash.h"
#include "link/SerialClk.h"
#include "link/frmCancelSend.h"
#include "platform/clock.h"
#include "platform/comm/fakecomm.h"
#include "platform/error.h"
#include "platform/help.h"
#include "platform/ui.h"
#include "posting/KovraDS.h"
#include "startup/Startup.h"
#include "tests/support/fixture/TevHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// One application folder per test: its own database copy, settings folder and
// scripted boxes, with the main window's hooks recording what they reach and
// its port switched as the serial link would, without its status bar.
class MainWindowTest : public MainDbHome {
protected:
    void SetUp() override
    {
        MainDbHome::SetUp();
        qputenv("TEV_HOSTS", file(QStringLiteral("hosts")).toLocal8Bit());
        MainHooks::reset();
        MainHooks::serialLink().openPort = [] { switchPort(true); };
        MainHooks::serialLink().closePort = [] { switchPort(false); };
        Platform::Help::installScript();
        AppMain::state().HelpFile = AppMain::state().AppPath + QStringLiteral("Kovra TEV.html");
    }

    void TearDown() override
    {
        destroy(frmMDI::existing());
        destroy(frmSplash::existing());
        destroy(frmCancelSend::existing());
        destroy(frmAbout::existing());
        destroy(frmProgressBar::existing());
        flushDeletes();
        Platform::Help::removeScript();
        MainHooks::reset();
        TevHome::TearDown();
    }

    // Forms are destroyed only through their close; tests that skip the close delete them as widgets.
    static void destroy(QWidget *form) { delete form; }

    // The control and the port pictures only.
    static void switchPort(bool open)
    {
        frmMDI *w = frmMDI::existing();
        if (!w)
            return;
        try {
            if (w->MSComm1->PortOpen() != open)
                w->MSComm1->setPortOpen(open);
        } catch (const Platform::Error &) {
            // A port that cannot be switched stays as it is: the picture shows it.
        }
        w->ShowPortState(w->MSComm1->PortOpen());
    }

    // An empty file in the application folder; returns its full name.
    QString touch(const QString &name) const
    {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        return f.fileName();
    }

    // The main window as the load leaves it, with a fake port.
    frmMDI *load(quint8 clockInterface, const QString &targetType = QStringLiteral("Text Files"))
    {
        AppMain::settings().ClockInterface = AppMain::ClockInterfaceKind(clockInterface);
        AppMain::settings().TargetType = targetType;
        frmMDI *w = frmMDI::instance();
        auto fake = std::make_unique<Platform::FakeCommControl>();
        m_comm = fake.get();
        w->setCommControl(std::move(fake));
        return w;
    }

    // Every hook records its name (and its file, for those that take one).
    void recordHooks()
    {
        MainHooks::Setup &setup = MainHooks::setup();
        MainHooks::SerialLink &serial = MainHooks::serialLink();
        MainHooks::TcpIpLink &tcpIp = MainHooks::tcpIpLink();
        const auto rec = [this](const char *name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        const auto recFile = [this](const char *name) {
            return [this, name](const QString &f) { calls << QString::fromLatin1(name) + QLatin1Char(':') + f; };
        };
        setup.showAppSettings = rec("showAppSettings");
        setup.showClockParameters = rec("showClockParameters");
        setup.showFunctionKeys = rec("showFunctionKeys");
        setup.showClockMessages = rec("showClockMessages");
        setup.showContPollMessages = rec("showContPollMessages");
        serial.showPollProperties = rec("showPollProperties");
        tcpIp.showTcpIpClockList = rec("showTcpIpClockList");
        serial.showSerialClockList = rec("showSerialClockList");
        tcpIp.showSelectTcpIpClock = rec("showSelectTcpIpClock");
        serial.showSelectSerialClock = rec("showSelectSerialClock");
        serial.showModemDial = rec("showModemDial");
        serial.hangUpModem = rec("hangUpModem");
        setup.showCreateCmdFile = rec("showCreateCmdFile");
        serial.showBadgeScheduleCount = rec("showBadgeScheduleCount");
        serial.showSetTime = rec("showSetTime");
        tcpIp.setTimeTcpIpWin95 = rec("setTimeTcpIpWin95");
        tcpIp.setTimeTcpIpWinNT = rec("setTimeTcpIpWinNT");
        serial.showSendCmd = rec("showSendCmd");
        MainHooks::polling().showPollTcpIp = rec("showPollTcpIp");
        MainHooks::polling().showPollSerial = rec("showPollSerial");
        MainHooks::posting().postPolledData = [this](const QString &f) {
            calls << QStringLiteral("postPolledData:") + f;
            return true;
        };
        tcpIp.selectTcpIpClockModal = rec("selectTcpIpClockModal");
        tcpIp.downloadFileTcpIp = recFile("downloadFileTcpIp");
        serial.downloadFileSerial = recFile("downloadFileSerial");
        tcpIp.closeTcpIpLink = rec("closeTcpIpLink");
    }

    static void flushDeletes()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static bool spinUntil(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return done();
    }

    QStringList calls;
    Platform::FakeCommControl *m_comm = nullptr;
};
