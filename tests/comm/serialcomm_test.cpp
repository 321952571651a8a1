// The real comm control over a pseudo-terminal: the test plays the far end on
// the master side.
#include "platform/comm/serialcomm.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace CommErrorNo = Platform::CommErrorNo;

// The control maps port number 7 to the device named by TEV_COM7, so SetUp points that variable at
// the pseudo-terminal's slave and each test opens the control by number only.
constexpr int kPort = 7;
constexpr const char *kPortVariable = "TEV_COM7";
// Upper bound for every polling loop below, so a byte that never arrives fails an expectation
// instead of hanging the run.
constexpr int kDeadlineMs = 3000;

// Returns 256 bytes holding 0 through 255 in order; char(i) above 127 stores the same bit pattern,
// so high bytes keep their values.
QByteArray everyByteValue()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    return all;
}

// Each test gets a fresh pseudo-terminal whose master the fixture keeps, nonblocking, so reads and
// writes on the far end never block the event loop the control needs.
class PseudoTerminalPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[256] = {};
        int slave = -1;
        // openpty writes the slave's path into name, which becomes the value of the port variable
        // below.
        ASSERT_EQ(::openpty(&m_master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);   // the control opens it by name, as it would a real port
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // The variable has to name the slave before the control opens the port, because the
        // control resolves the device from it at open time.
        qputenv(kPortVariable, name);
        m_comm.setCommPort(kPort);
    }

    // Closes the control before dropping the variable and the master, so the next test's control
    // starts with the device released.
    void TearDown() override
    {
        if (m_comm.PortOpen())
            m_comm.setPortOpen(false);
        qunsetenv(kPortVariable);
        ::close(m_master);
    }

    // The line as the far end sees it (a master reports its slave's termios).
    termios farEnd() const
    {
        termios tio{};
        EXPECT_EQ(::tcgetattr(m_master, &tio), 0);
        return tio;
    }

    void writeFarEnd(const QByteArray &data)
    {
        // The master is nonblocking, so a short or refused write returns at once; the assertion
        // demands that the whole block went in one call.
        ASSERT_EQ(::write(m_master, data.constData(), size_t(data.size())), data.size());
    }

    // What reaches the far end, letting the control's queued writes go out.
    QByteArray readFarEnd(qsizetype expected)
    {
        // Alternates one event-loop pass, which lets the control's queued writes reach the driver,
        // with a 10 ms poll of the master, until expected bytes arrive or the deadline passes. The
        // result may be short, so a comparison shows exactly what is missing.
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < expected && clock.elapsed() < kDeadlineMs) {
            QCoreApplication::processEvents();
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                char buffer[4096];
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0)
                    got.append(buffer, n);
            }
        }
        return got;
    }

    // Lets the event loop run until the control counts this much input.
    bool waitForInput(int count)
    {
        // True only if the control's count reached count before the deadline; the final check is
        // repeated so a count reached on the last pass still succeeds.
        QElapsedTimer clock;
        clock.start();
        while (m_comm.InBufferCount() < count && clock.elapsed() < kDeadlineMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return m_comm.InBufferCount() >= count;
    }

    // Settings go in before the port opens, so the line is configured from the string (speed,
    // parity letter, data bits, stop bits) at open time.
    void open(const char *settings)
    {
        m_comm.setSettings(QString::fromLatin1(settings));
        m_comm.setPortOpen(true);
    }

    int m_master = -1;
    Platform::SerialCommControl m_comm;
};

// The expected result of one settings string: a Bxxx speed constant, a CSn size, and the mix of
// PARENB, PARODD and CMSPAR the parity letter should request.
struct LineCase {
    const char *settings;
    speed_t speed;
    tcflag_t dataBits;
    tcflag_t parityFlags;
    bool twoStopBits;
};

// The cases show parity letters accepted in either case, mark as PARENB|PARODD|CMSPAR, space as
// PARENB|CMSPAR, and 1.5 stop bits setting CSTOPB just as 2 does.
TEST_F(PseudoTerminalPort, OpenSetsSpeedStopBitsDataBitsAndParityInRawMode)
{
    const LineCase cases[] = {
        // clang-format off
        {.settings = "9600,o,7,2", .speed = B9600, .dataBits = CS7, .parityFlags = PARENB | PARODD,
         .twoStopBits = true},
        {.settings = "19200,n,8,1", .speed = B19200, .dataBits = CS8, .parityFlags = 0, .twoStopBits = false},
        {.settings = "4800,E,8,1", .speed = B4800, .dataBits = CS8, .parityFlags = PARENB, .twoStopBits = false},
        {.settings = "1200,m,7,1", .speed = B1200, .dataBits = CS7, .parityFlags = PARENB | PARODD | CMSPAR,
         .twoStopBits = false},
        {.settings = "2400,S,7,2", .speed = B2400, .dataBits = CS7, .parityFlags = PARENB | CMSPAR,
         .twoStopBits = true},
        {.settings = "300,n,5,1.5", .speed = B300, .dataBits = CS5, .parityFlags = 0, .twoStopBits = true},
        {.settings = "115200,o,6,1", .speed = B115200, .dataBits = CS6, .parityFlags = PARENB | PARODD,
         .twoStopBits = false},
        // clang-format on
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.settings);
        open(c.settings);
        const termios seen = farEnd();
        EXPECT_EQ(::cfgetospeed(&seen), c.speed);
        EXPECT_EQ(::cfgetispeed(&seen), c.speed);
        EXPECT_EQ((seen.c_cflag & CSTOPB) != 0, c.twoStopBits);
        // Raw mode: no line editing, echo, signal keys, output processing, CR/LF translation, bit
        // stripping or software flow control, with the receiver enabled and modem lines ignored.
        EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(seen.c_oflag & OPOST, 0u);
        EXPECT_EQ(seen.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
        EXPECT_EQ(seen.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        // The pseudo-terminal forces 8 bits without parity; what was asked is checked instead.
        const termios &asked = m_comm.requestedTermios();
        EXPECT_EQ(asked.c_cflag & CSIZE, c.dataBits);
        EXPECT_EQ(asked.c_cflag & (PARENB | PARODD | CMSPAR), c.parityFlags);
        // Hardware flow control must stay off for every case.
        EXPECT_EQ(asked.c_cflag & CRTSCTS, 0u);
        // Each case closes the port so the next one opens it afresh from its own string.
        m_comm.setPortOpen(false);
    }
}

// A new settings string on an open port takes effect without a reopen: speed 19200, one stop bit
// and no parity requested.
TEST_F(PseudoTerminalPort, SettingsChangedWhileOpenReachTheLineAtOnce)
{
    open("9600,o,7,2");
    m_comm.setSettings(QStringLiteral("19200,n,8,1"));
    const termios seen = farEnd();
    EXPECT_EQ(::cfgetospeed(&seen), speed_t(B19200));
    EXPECT_EQ(seen.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(m_comm.requestedTermios().c_cflag & PARENB, 0u);
}

// Sends 512 bytes, every value twice, with odd parity and 7 data bits requested; the
// pseudo-terminal still carries all 8 bits.
TEST_F(PseudoTerminalPort, OutputArrivesByteForByteAndTheOutBufferDrains)
{
    open("9600,o,7,2");
    // Twice every value: control characters, CR/LF and 8-bit bytes untouched.
    const QByteArray sent = everyByteValue() + everyByteValue();
    m_comm.Output(sent);
    EXPECT_EQ(readFarEnd(sent.size()), sent);

    // The out-buffer count can lag behind the bytes the far end already read, so the loop keeps
    // the event loop running until it reaches zero or the deadline passes.
    QElapsedTimer clock;
    clock.start();
    while (m_comm.OutBufferCount() != 0 && clock.elapsed() < kDeadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(m_comm.OutBufferCount(), 0);
}

// Input hands back everything and empties the buffer, so a second call returns nothing.
TEST_F(PseudoTerminalPort, InputReturnsEveryByteValueUnchanged)
{
    open("9600,n,8,1");
    const QByteArray sent = everyByteValue();
    writeFarEnd(sent);
    ASSERT_TRUE(waitForInput(int(sent.size())));
    EXPECT_EQ(m_comm.Input(), sent);
    EXPECT_EQ(m_comm.InBufferCount(), 0);
    EXPECT_TRUE(m_comm.Input().isEmpty());
}

// Six bytes reach the control's own buffer first; seven more stay in the driver with no read event
// yet. The count must include both, 6 + 7 = 13, and Input must return them in arrival order.
TEST_F(PseudoTerminalPort, InputTakesWhatIsBufferedAndWhatTheDriverStillHolds)
{
    open("9600,o,7,2");
    writeFarEnd("\x06"
                "first");
    ASSERT_TRUE(waitForInput(6));
    for (int i = 0; i < 5; ++i)   // let the port read it into its own buffer
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    writeFarEnd("-second");
    ::usleep(50 * 1000);          // in the driver now; no event has run for it
    EXPECT_EQ(m_comm.InBufferCount(), 13);
    EXPECT_EQ(m_comm.Input(), QByteArray("\x06"
                                         "first-second"));
    EXPECT_EQ(m_comm.InBufferCount(), 0);
}

// Output on a closed port throws PortNotOpen; opening again and writing shows that closing
// released the device.
TEST_F(PseudoTerminalPort, ClosedPortRefusesOutputAndCanBeOpenedAgain)
{
    open("9600,o,7,2");
    m_comm.setPortOpen(false);
    EXPECT_FALSE(m_comm.PortOpen());
    try {
        m_comm.Output("x");
        ADD_FAILURE() << "Output on a closed port was accepted";
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.number(), CommErrorNo::PortNotOpen);
    }
    m_comm.setPortOpen(true);   // the device and its lock were let go
    m_comm.Output("again");
    EXPECT_EQ(readFarEnd(5), QByteArray("again"));
}

// A second control on the same port number is refused with PortAlreadyOpen and stays closed, while
// the first keeps the line.
TEST_F(PseudoTerminalPort, PortHeldByAnotherControlIsRefused)
{
    open("9600,o,7,2");
    Platform::SerialCommControl second;
    second.setCommPort(kPort);
    try {
        second.setPortOpen(true);
        ADD_FAILURE() << "a port already in use was opened twice";
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.number(), CommErrorNo::PortAlreadyOpen);
    }
    EXPECT_FALSE(second.PortOpen());
    m_comm.Output("still mine");
    EXPECT_EQ(readFarEnd(10), QByteArray("still mine"));
}

// Runs the event loop for three watch intervals plus 50 ms, so the control's watcher gets at least
// three ticks. DTR changes the pseudo-terminal refuses must raise no error, and incoming traffic
// must raise no OnComm event.
TEST_F(PseudoTerminalPort, PseudoTerminalRaisesNoEventsAndRefusedModemIoctlsAreNoError)
{
    int raised = 0;
    QObject::connect(&m_comm, &Platform::CommControl::OnComm, [&](int) { ++raised; });
    open("9600,o,7,2");
    m_comm.setDTREnable(false);
    m_comm.setDTREnable(true);
    EXPECT_FALSE(m_comm.CDHolding());
    writeFarEnd("traffic");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3 * Platform::SerialCommControl::kWatchIntervalMs + 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(m_comm.CommEvent(), 0);
    EXPECT_EQ(m_comm.Input(), QByteArray("traffic"));
}

// The path lies inside a fresh temporary folder, so it cannot exist. QSerialPort is asked to open
// the same path first, so the control's message can be checked to contain the serial layer's own
// wording and the path.
TEST(SerialCommDevice, MissingDeviceGivesTheSerialLayersError)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray missing = folder.filePath(QStringLiteral("no-such-tty")).toLocal8Bit();
    QSerialPort probe;
    probe.setPortName(QString::fromLocal8Bit(missing));
    ASSERT_FALSE(probe.open(QIODevice::ReadWrite));
    const QString reported = probe.errorString();

    qputenv("TEV_COM5", missing);
    Platform::SerialCommControl comm;
    comm.setCommPort(5);
    try {
        comm.setPortOpen(true);
        ADD_FAILURE() << "a missing device was opened";
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.number(), CommErrorNo::InvalidPortNumber);
        EXPECT_TRUE(e.description().contains(reported)) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QString::fromLocal8Bit(missing))) << e.description().toStdString();
    }
    EXPECT_FALSE(comm.PortOpen());
    qunsetenv("TEV_COM5");
}

// With TEV_COMn unset the device is /dev/ttyS(n-1), for example 3 to /dev/ttyS2 and 13 to
// /dev/ttyS12; once set, the variable's value is used as is.
TEST(SerialCommDevice, PortNumberNamesTevComVariableElseTtyS)
{
    qunsetenv("TEV_COM3");
    EXPECT_EQ(Platform::SerialCommControl::deviceForPort(3), QStringLiteral("/dev/ttyS2"));
    EXPECT_EQ(Platform::SerialCommControl::deviceForPort(1), QStringLiteral("/dev/ttyS0"));
    qputenv("TEV_COM3", "/tmp/elsewhere/tty");
    EXPECT_EQ(Platform::SerialCommControl::deviceForPort(3), QStringLiteral("/tmp/elsewhere/tty"));
    EXPECT_EQ(Platform::SerialCommControl::deviceForPort(13), QStringLiteral("/dev/ttyS12"));
    qunsetenv("TEV_COM3");
}

} // namespace
