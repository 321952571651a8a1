/*
 * Sets the date and time of the selected serial clock, reads them back, and sets its
 * daylight-saving date, each through a button that sends one command. Each send takes a
 * SerialClk::BusyGuard named "set time", opens the selected clock's port when state says it is
 * closed, and hands SendCommand the clock's controller and terminal address with a command
 * builder. The two settings go through setAndShow; the read passes a callback that parses the
 * answer with ClockTimeText into the clock-time box. The response box is cleared before each send,
 * then holds the success text, ReplyText of any other reply, or stays empty after a read that got
 * its answer.
 */
#include "link/frmSetTime.h"

#include "app/AppMain.h"
#include "app/LongOperation.h"
#include "app/MainHooks.h"
#include "app/Screen.h"
#include "app/frmMDI.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "link/SerialExchange.h"
#include "platform/error.h"
#include "platform/ui.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <functional>

namespace {

// Top edge, in twips, given to AppMain::TopEdge when the hook shows this screen.
constexpr int kTopTwips = 100;
// Replies shorter than this are not parsed by ClockTimeText.
constexpr int kShortestDataReply = 5;
// How a refused operation names the one running meanwhile.
const QString kOperationName = QStringLiteral("set time");

// Two digits each of year, month and day, in that order, as Latin-1 bytes.
QByteArray yymmdd(const QDate &date)
{
    return date.toString(QStringLiteral("yyMMdd")).toLatin1();
}

// The main window's comm control; every send on this screen goes through it.
Platform::CommControl &port()
{
    return *frmMDI::instance()->MSComm1;
}

// The command sent to the selected clock, its port opened first; nothing
// when the port does not open (its box said why). The select is taken only
// with an ACK and no NAK; `data` reads the answer to the command. The
// answer box starts empty.
std::optional<SerialClk::Outcome> sendToClock(QLineEdit *response, const std::function<QByteArray()> &command,
                                              SerialClk::Reading data, const SerialClk::TakeAnswer &take = {})
{
    const SerialClk::State &s = SerialClk::state();
    response->clear();
    if (!s.ClockPortOpen && !SerialClk::OpenSelectedClockPort(port()))
        return std::nullopt;
    // The addresses come from the selected clock in state, read after the port has been opened.
    return SerialClk::SendCommand(SerialClk::PortLine(port()), s.SelClock.CtrlAddr, s.SelClock.TermAddr, command,
                                  {.data = data}, take);
}

// A setting sent: an ACK sets it even beside a NAK.
void setAndShow(QLineEdit *response, const std::function<QByteArray()> &command, const QString &okText)
{
    // No outcome, meaning the port did not open, leaves the box empty; a Received reply shows
    // okText and any other reply its ReplyText.
    if (const auto done = sendToClock(response, command, SerialClk::Reading::AckFirst))
        response->setText(done->reply == SerialClk::Reply::Received ? okText : SerialClk::ReplyText(done->reply));
}

} // namespace

frmSetTime::frmSetTime()
{
    setObjectName(QStringLiteral("frmSetTime"));
    setWindowTitle(QStringLiteral("Clock Date/Time"));

    const auto group = [this](const char *name, const char *caption) {
        auto *g = new QGroupBox(QString::fromLatin1(caption), this);
        g->setObjectName(QString::fromLatin1(name));
        return g;
    };
    const auto button = [](QWidget *parent, const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    // Both date pickers use the locale's short date format, and the time picker its short time
    // format.
    const QString shortDate = QLocale().dateFormat(QLocale::ShortFormat);

    Frame1 = group("Frame1", "Set Clock Date/Time");
    lblDate = new QLabel(QStringLiteral("Date"), Frame1);
    DTPDateSet = new QDateEdit(Frame1);
    DTPDateSet->setObjectName(QStringLiteral("DTPDateSet"));
    DTPDateSet->setDisplayFormat(shortDate);
    lblDate->setBuddy(DTPDateSet);
    lblTime = new QLabel(QStringLiteral("Time"), Frame1);
    DTPTimeSet = new QTimeEdit(Frame1);
    DTPTimeSet->setObjectName(QStringLiteral("DTPTimeSet"));
    DTPTimeSet->setDisplayFormat(QLocale().timeFormat(QLocale::ShortFormat));
    lblTime->setBuddy(DTPTimeSet);
    cmdSetTime = button(Frame1, "cmdSetTime", "Set &Time");
    auto *f1 = new QGridLayout(Frame1);
    f1->addWidget(lblDate, 0, 0);
    f1->addWidget(DTPDateSet, 0, 1);
    f1->addWidget(lblTime, 1, 0);
    f1->addWidget(DTPTimeSet, 1, 1);
    f1->addWidget(cmdSetTime, 0, 2, 2, 1);

    Frame2 = group("Frame2", "Set Daylight Saving Date");
    lblDaylight = new QLabel(QStringLiteral("Date"), Frame2);
    DTPDaylightSet = new QDateEdit(Frame2);
    DTPDaylightSet->setObjectName(QStringLiteral("DTPDaylightSet"));
    DTPDaylightSet->setDisplayFormat(shortDate);
    lblDaylight->setBuddy(DTPDaylightSet);
    cmdSetDate = button(Frame2, "cmdSetDate", "Set &Date");
    auto *f2 = new QGridLayout(Frame2);
    f2->addWidget(lblDaylight, 0, 0);
    f2->addWidget(DTPDaylightSet, 0, 1);
    f2->addWidget(cmdSetDate, 0, 2);

    SSFrame2 = group("SSFrame2", "Get Clock Date/Time");
    cmdGetTime = button(SSFrame2, "cmdGetTime", "&Get Time");
    lblClockTime = new QLabel(QStringLiteral("Date       Time    "), SSFrame2);
    txtClockTime = new QLineEdit(SSFrame2);
    txtClockTime->setObjectName(QStringLiteral("txtClockTime"));
    txtClockTime->setReadOnly(true);
    lblClockTime->setBuddy(txtClockTime);
    auto *f3 = new QGridLayout(SSFrame2);
    f3->addWidget(lblClockTime, 0, 0);
    f3->addWidget(txtClockTime, 1, 0);
    f3->addWidget(cmdGetTime, 1, 1);

    SSFrame1 = group("SSFrame1", "Terminal Response");
    txtResponse = new QLineEdit(SSFrame1);
    txtResponse->setObjectName(QStringLiteral("txtResponse"));
    txtResponse->setReadOnly(true);
    auto *f4 = new QVBoxLayout(SSFrame1);
    f4->addWidget(txtResponse);

    cmdClose = button(this, "cmdClose", "Close");
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addWidget(Frame2);
    layout->addWidget(SSFrame2);
    layout->addWidget(SSFrame1);
    layout->addLayout(bottom);

    connect(cmdSetTime, &QPushButton::clicked, this, AppMain::Guarded([this] { SetTimeSerialClk(); }));
    connect(cmdGetTime, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdGetTime_Click(); }));
    connect(cmdSetDate, &QPushButton::clicked, this, AppMain::Guarded([this] { SetDayLightSavSerialClk(); }));
    connect(cmdClose, &QPushButton::clicked, this, AppMain::Guarded([this] { AppMain::CloseScreen(this); }));
    AppMain::ScreenKeys(this, cmdClose);

    // The pickers start at the current date and time, both date pickers on today.
    const QDateTime now = QDateTime::currentDateTime();
    DTPDateSet->setDate(now.date());
    DTPDaylightSet->setDate(now.date());
    DTPTimeSet->setTime(now.time());
}

std::optional<QString> frmSetTime::ClockTimeText(const QByteArray &reply)
{
    // The length check comes before the search, so a reply under kShortestDataReply bytes gives
    // nullopt even if it holds BT01.
    if (reply.size() < kShortestDataReply)
        return std::nullopt;
    // The first BT01 in the reply is used, with the six date and six time characters directly
    // after it; mid clips at the end, so a short tail gives short fields rather than an error.
    const qsizetype p = reply.indexOf("BT01");
    if (p < 0)
        return std::nullopt;
    const QString date = QString::fromLatin1(reply.mid(p + 4, 6));
    const QString time = QString::fromLatin1(reply.mid(p + 10, 6));
    // Reorders the yyMMdd digits into MM/dd/yy.
    const QString dateText = date.mid(2, 2) + QLatin1Char('/') + date.mid(4, 2) + QLatin1Char('/') + date.left(2);
    QString timeText = time.left(2) + QLatin1Char(':') + time.mid(2, 2) + QLatin1Char(':') + time.mid(4, 2);
    // When the time does not parse, the colon-separated text is kept as it is, seconds included.
    const QTime parsed = QTime::fromString(timeText, QStringLiteral("HH:mm:ss"));
    if (parsed.isValid()) {
        // AM and PM in English whatever the locale: the clock's own convention.
        const int hour12 = parsed.hour() % 12 == 0 ? 12 : parsed.hour() % 12;
        timeText = QStringLiteral("%1:%2 %3")
                       .arg(hour12, 2, 10, QLatin1Char('0'))
                       .arg(parsed.minute(), 2, 10, QLatin1Char('0'))
                       .arg(parsed.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    }
    return dateText + QStringLiteral("   ") + timeText;
}

void frmSetTime::SetTimeSerialClk()
{
    SerialClk::BusyGuard exchange(this, kOperationName);
    if (!exchange)
        return;
    // The pickers as they stand once the clock took the select.
    setAndShow(
        txtResponse,
        [this] {
            // T00 followed by yyMMdd and HHmmss: twelve digits after the prefix.
            return "T00" + yymmdd(DTPDateSet->date()) +
                   DTPTimeSet->time().toString(QStringLiteral("HHmmss")).toLatin1();
        },
        QStringLiteral("Time is set!"));
}

void frmSetTime::SetDayLightSavSerialClk()
{
    SerialClk::BusyGuard exchange(this, kOperationName);
    if (!exchange)
        return;
    // T20 carries only the daylight-saving date, six digits after the prefix.
    setAndShow(
        txtResponse, [this] { return "T20" + yymmdd(DTPDaylightSet->date()); },
        QStringLiteral("Daylight saving date is set!"));
}

void frmSetTime::cmdGetTime_Click()
{
    // The read goes ahead only on Ok; Cancel sends nothing.
    if (Platform::Ui::msgBox(QStringLiteral("WARNING: Clock data should be polled first."),
                             Platform::Ui::Style::OkCancel) != Platform::Ui::Answer::Ok)
        return;
    GetTimeSerialClk();
}

void frmSetTime::GetTimeSerialClk()
{
    SerialClk::BusyGuard exchange(this, kOperationName);
    if (!exchange)
        return;
    try {
        // Updates the clock-time box only for an answer that parses, and returns whether it parsed
        // as the TakeAnswer result.
        const auto showTime = [this](const QByteArray &answer) {
            const std::optional<QString> shown = ClockTimeText(answer);
            if (shown)
                txtClockTime->setText(*shown);
            return shown.has_value();
        };
        // Only an ACK takes the question: a NAK to it shows nothing.
        const auto done =
            sendToClock(txtResponse, [] { return QByteArrayLiteral("T10"); }, SerialClk::Reading::AckOnly, showTime);
        // A Received reply leaves the response box as sendToClock cleared it, and any other reply
        // is named with ReplyText; no outcome means the port did not open.
        if (done && done->reply != SerialClk::Reply::Received)
            txtResponse->setText(SerialClk::ReplyText(done->reply));
    } catch (const Platform::Error &e) {
        // A Platform::Error from the exchange is shown in a box rather than passed to the caller.
        Platform::Ui::showError(e);
    }
}

void frmSetTime::closeEvent(QCloseEvent *event)
{
    // When deferClose returns true the event is left to it and not accepted here.
    if (LongOperation::deferClose(this, event))
        return;
    event->accept();
}

namespace SerialClk {

void InstallSetTimeHook()
{
    // Stores a callable in the main hooks; no screen is built until the hook is called.
    MainHooks::serialLink().showSetTime = [] { AppMain::OneScreen<frmSetTime>::show(AppMain::TopEdge(kTopTwips)); };
}

} // namespace SerialClk
