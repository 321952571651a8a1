/*
 * Holds the serial port's properties and checks every change before a subclass's device hooks see
 * it. parseCommSettings turns the "baud,parity,data bits,stop bits" text into CommLineSettings,
 * refusing any bad field with InvalidPropertyValue; the constructor and setSettings both go
 * through it, so m_line always describes m_settings. setPortOpen opens the device and then applies
 * the line and DTR, and if either throws it closes again and rethrows, leaving the control closed.
 * The read, write, count and carrier methods throw PortNotOpen or return 0 or false while closed,
 * so their hooks are reached only while the port is open.
 */
#include "platform/comm/commcontrol.h"

#include "platform/error.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace Platform {

namespace {

// The rates termios names; others would need a driver-specific divisor.
constexpr std::array kBauds = {
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000,
};

// Every parse failure goes through here, so the number is always InvalidPropertyValue and the
// message quotes the whole text as the caller gave it.
[[noreturn]] void refuse(const QString &settings, const QString &why)
{
    throw Error(CommErrorNo::InvalidPropertyValue,
                QStringLiteral("Invalid property value: line settings \"%1\": %2").arg(settings, why));
}

// Checked besides toInt because toInt also takes a sign, e.g. "+9600" converts to 9600 but is
// refused here; an empty field is refused too.
bool allDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                          [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

bool isSupportedBaud(int baud)
{
    return std::find(kBauds.begin(), kBauds.end(), baud) != kBauds.end();
}

CommLineSettings parseCommSettings(const QString &settings)
{
    // Empty parts are kept, so "9600,n,8" (three fields) and "9600,n,8,1," (five) both fail the
    // count.
    const QStringList fields = settings.split(QLatin1Char(','));
    if (fields.size() != 4)
        refuse(settings, QStringLiteral("expected baud,parity,data bits,stop bits"));
    const QString baudText = fields[0].trimmed();
    // Lowercased so "E" means even parity; the message below quotes the letter as typed.
    const QString parityText = fields[1].trimmed().toLower();
    const QString dataText = fields[2].trimmed();
    const QString stopText = fields[3].trimmed();

    CommLineSettings line;
    bool ok = false;
    line.baud = baudText.toInt(&ok);
    if (!allDigits(baudText) || !ok || !isSupportedBaud(line.baud))
        refuse(settings, QStringLiteral("baud rate \"%1\" is not supported").arg(baudText));

    if (parityText == QLatin1String("n"))
        line.parity = CommLineSettings::Parity::None;
    else if (parityText == QLatin1String("o"))
        line.parity = CommLineSettings::Parity::Odd;
    else if (parityText == QLatin1String("e"))
        line.parity = CommLineSettings::Parity::Even;
    else if (parityText == QLatin1String("m"))
        line.parity = CommLineSettings::Parity::Mark;
    else if (parityText == QLatin1String("s"))
        line.parity = CommLineSettings::Parity::Space;
    else
        refuse(settings, QStringLiteral("parity \"%1\" is not one of n, o, e, m, s").arg(fields[1].trimmed()));

    line.dataBits = dataText.toInt(&ok);
    // E.g. "9600,n,9,1" converts to 9 and is refused; "9600,n,7,1" passes.
    if (!allDigits(dataText) || !ok || line.dataBits < 5 || line.dataBits > 8)
        refuse(settings, QStringLiteral("data bits \"%1\" is not 5 to 8").arg(dataText));

    // Compared as text, so "1.0" or "01" is refused rather than read as one stop bit.
    if (stopText == QLatin1String("1"))
        line.stopBits = CommLineSettings::StopBits::One;
    else if (stopText == QLatin1String("1.5"))
        line.stopBits = CommLineSettings::StopBits::OneAndHalf;
    else if (stopText == QLatin1String("2"))
        line.stopBits = CommLineSettings::StopBits::Two;
    else
        refuse(settings, QStringLiteral("stop bits \"%1\" is not 1, 1.5 or 2").arg(stopText));

    // A UART sends one and a half stop bits only with 5 data bits, and then
    // in place of two; any other pairing would put something else on the line.
    if (line.stopBits == CommLineSettings::StopBits::OneAndHalf && line.dataBits != 5)
        refuse(settings, QStringLiteral("1.5 stop bits need 5 data bits"));
    // E.g. "9600,n,5,2" is refused while "9600,n,5,1.5" is accepted.
    if (line.stopBits == CommLineSettings::StopBits::Two && line.dataBits == 5)
        refuse(settings, QStringLiteral("5 data bits take 1 or 1.5 stop bits, not 2"));
    return line;
}

CommControl::CommControl(QObject *parent) : QObject(parent)
{
    // Parses the default text so m_line and m_settings agree from the start.
    m_line = parseCommSettings(m_settings);
}

CommControl::~CommControl() = default;

void CommControl::setCommPort(int port)
{
    // The range is tested first, so an out-of-range port on an open control reports
    // InvalidPortNumber, not NotValidWhileOpen.
    if (port < 1 || port > kMaxPort)
        throw Error(CommErrorNo::InvalidPortNumber,
                    QStringLiteral("Invalid port number: %1 (ports are 1 to %2)").arg(port).arg(kMaxPort));
    if (m_open)
        throw Error(CommErrorNo::NotValidWhileOpen, QStringLiteral("Operation not valid while the port is opened"));
    m_port = port;
}

void CommControl::setSettings(const QString &settings)
{
    // Parsed and applied before anything is stored, so a parse error or a device refusal leaves
    // both m_settings and m_line as they were.
    const CommLineSettings line = parseCommSettings(settings);
    if (m_open)
        applyLine(line);
    m_settings = settings;
    m_line = line;
}

void CommControl::setPortOpen(bool open)
{
    // Closing a closed port does nothing; opening an open one throws.
    if (open == m_open) {
        if (open)
            throw Error(CommErrorNo::PortAlreadyOpen, QStringLiteral("Port already open"));
        return;
    }
    if (!open) {
        // The flag is cleared before closeDevice, so the control counts as closed even if the hook
        // throws.
        m_open = false;
        closeDevice();
        return;
    }
    openDevice();
    m_open = true;
    // A failure while applying the line or DTR closes the device again before rethrowing, so the
    // port is never left open with settings not in force.
    try {
        applyLine(m_line);
        applyDtr(m_dtr);
    } catch (...) {
        m_open = false;
        closeDevice();
        throw;
    }
}

void CommControl::setDTREnable(bool enable)
{
    // Stored even while closed; setPortOpen drives the stored level once the device opens.
    m_dtr = enable;
    if (m_open)
        applyDtr(enable);
}

void CommControl::Output(const QByteArray &data)
{
    requireOpen("Output");
    // An empty buffer never reaches the device hook.
    if (!data.isEmpty())
        writeDevice(data);
}

QByteArray CommControl::Input()
{
    requireOpen("Input");
    return readDevice();
}

int CommControl::InBufferCount()
{
    return m_open ? inCount() : 0;
}

int CommControl::OutBufferCount()
{
    return m_open ? outCount() : 0;
}

int CommControl::ClearOutBuffer()
{
    return m_open ? purgeOutput() : 0;
}

bool CommControl::CDHolding()
{
    return m_open && carrier();
}

void CommControl::raiseCommEvent(int code)
{
    // Stored before the signal so a handler reading CommEvent sees this code.
    m_commEvent = code;
    emit OnComm(code);
}

void CommControl::requireOpen(const char *what) const
{
    // The method name goes into the message, e.g. "(Output)".
    if (!m_open)
        throw Error(CommErrorNo::PortNotOpen,
                    QStringLiteral("Operation valid only when the port is open (%1)").arg(QLatin1String(what)));
}

} // namespace Platform
