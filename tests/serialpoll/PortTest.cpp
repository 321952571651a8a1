// Opening and closing the port, and calls on a port that is not open.
#include "tests/serialpoll/PortFixture.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>

namespace TevTest {
namespace {

class SerialPollPort : public PortFixture {
protected:
    // Asks the terminal through TIOCGEXCL whether exclusive mode is set on the clock's side; a
    // failed ioctl also counts as false.
    bool exclusive()
    {
        int on = 0;
        return ioctl(clock().slaveFd(), TIOCGEXCL, &on) == 0 && on != 0;
    }
};

TEST_F(SerialPollPort, OpenedPortIsExclusiveUntilClosed)
{
    openClock();
    EXPECT_TRUE(exclusive());
    EXPECT_EQ(CloseComm(m_port), 0u);
    // m_port is reset once the port is closed, so it no longer names the closed descriptor.
    m_port = TEVLINK_INVALID_HANDLE;
    EXPECT_FALSE(exclusive());
}

TEST_F(SerialPollPort, ComNumbersOutsideOneToFourAreRefusedWithoutOpening)
{
    // The clock is built without openClock, so nothing opens the port. useAsPort points each COM
    // number at it, so a refusal cannot come from a missing device; 0xFFFFFFFF also covers
    // wrap-around.
    m_clock = std::make_unique<EmulatedSerialClock>(1, 5);
    for (const unsigned comport : {0u, 5u, 255u, 0xFFFFFFFFu}) {
        m_clock->useAsPort(comport);
        // Preset to 1234 so the test sees InitComPort overwrite it with the invalid handle.
        intptr_t handle = 1234;
        EXPECT_EQ(InitComPort(&handle, comport, 9600, 0, 8, 0), static_cast<uint32_t>(EINVAL)) << comport;
        EXPECT_EQ(handle, TEVLINK_INVALID_HANDLE) << comport;
        EXPECT_FALSE(exclusive()) << comport;
    }
}

TEST_F(SerialPollPort, NullHandlePointerIsRefusedWithoutOpening)
{
    m_clock = std::make_unique<EmulatedSerialClock>(1, 5);
    m_clock->useAsPort(1);
    EXPECT_EQ(InitComPort(nullptr, 1, 9600, 0, 8, 0), static_cast<uint32_t>(EINVAL));
    EXPECT_FALSE(exclusive());
}

TEST_F(SerialPollPort, MissingDeviceGivesErrnoAndInvalidHandle)
{
    // TEV_COM2 names the device for COM2; a path that does not exist gives ENOENT.
    setenv("TEV_COM2", path("no-such-tty").c_str(), 1);
    intptr_t handle = 1234;
    EXPECT_EQ(InitComPort(&handle, 2, 9600, 0, 8, 0), static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(handle, TEVLINK_INVALID_HANDLE);
}

TEST_F(SerialPollPort, DeviceThatIsNotATerminalIsRefused)
{
    const std::string file = path("plain");
    writeFile(file, "x");
    // A regular file opens but is not a terminal, so ENOTTY is returned.
    setenv("TEV_COM3", file.c_str(), 1);
    intptr_t handle = 1234;
    EXPECT_EQ(InitComPort(&handle, 3, 9600, 0, 8, 0), static_cast<uint32_t>(ENOTTY));
    EXPECT_EQ(handle, TEVLINK_INVALID_HANDLE);
}

// One line setting InitComPort must refuse, with a label printed on failure.
struct RefusedSetting {
    const char *name;
    uint32_t baudrate;
    char parity;
    char bytesize;
    char stopbits;
};

// The port stays open and with the caller, as after any failed setting.
TEST_F(SerialPollPort, SettingsWithoutALinuxFormAreInvalid)
{
    m_clock = std::make_unique<EmulatedSerialClock>(1, 5);
    m_clock->useAsPort(4);
    const RefusedSetting cases[] = {
        // clang-format off
        {.name = "one and a half stop bits", .baudrate = 9600, .parity = 0, .bytesize = 8, .stopbits = 1},
        {.name = "three stop bits", .baudrate = 9600, .parity = 0, .bytesize = 8, .stopbits = 3},
        {.name = "unknown speed", .baudrate = 14400, .parity = 0, .bytesize = 8, .stopbits = 0},
        {.name = "zero speed", .baudrate = 0, .parity = 0, .bytesize = 8, .stopbits = 0},
        {.name = "parity 5", .baudrate = 9600, .parity = 5, .bytesize = 8, .stopbits = 0},
        {.name = "negative parity", .baudrate = 9600, .parity = -1, .bytesize = 8, .stopbits = 0},
        {.name = "4 data bits", .baudrate = 9600, .parity = 0, .bytesize = 4, .stopbits = 0},
        {.name = "9 data bits", .baudrate = 9600, .parity = 0, .bytesize = 9, .stopbits = 0},
        // clang-format on
    };
    for (const RefusedSetting &c : cases) {
        // Starts invalid; after EINVAL a real handle comes back and the test must close it itself.
        intptr_t handle = TEVLINK_INVALID_HANDLE;
        EXPECT_EQ(InitComPort(&handle, 4, c.baudrate, c.parity, c.bytesize, c.stopbits), static_cast<uint32_t>(EINVAL))
            << c.name;
        EXPECT_NE(handle, TEVLINK_INVALID_HANDLE) << c.name;
        EXPECT_EQ(CloseComm(handle), 0u);
    }
}

// A pseudo-terminal keeps speed, stop bits and the parity kind; it forces
// 8 data bits and no parity enable (those go through the settings seam).
TEST_F(SerialPollPort, LineSettingsReachThePort)
{
    m_clock = std::make_unique<EmulatedSerialClock>(1, 5);
    m_clock->useAsPort(1);
    // Parity 3 should appear as PARODD with CMSPAR, stop bits 2 as CSTOPB, and 19200 on both input
    // and output speed.
    ASSERT_EQ(InitComPort(&m_port, 1, 19200, 3, 7, 2), 0u);
    termios seen{};
    ASSERT_EQ(tcgetattr(m_clock->slaveFd(), &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B19200));
    EXPECT_EQ(cfgetispeed(&seen), static_cast<speed_t>(B19200));
    EXPECT_TRUE(seen.c_cflag & CSTOPB);
    EXPECT_TRUE(seen.c_cflag & PARODD);
    EXPECT_TRUE(seen.c_cflag & CMSPAR);
    EXPECT_TRUE(seen.c_cflag & CLOCAL);
    EXPECT_TRUE(seen.c_cflag & CREAD);
    // Raw: EOT, ETX and NAK must arrive as bytes.
    EXPECT_FALSE(seen.c_lflag & (ICANON | ISIG | IEXTEN | ECHO));
    EXPECT_FALSE(seen.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
    EXPECT_FALSE(seen.c_oflag & OPOST);
}

TEST_F(SerialPollPort, EveryCallOnTheInvalidHandleIsUnsent)
{
    const intptr_t bad = TEVLINK_INVALID_HANDLE;
    // Non-empty so the test can see PollTimeClock clear it even when nothing is sent.
    char buffer[16] = "untouched";
    const std::string file = path("cmd.dld");
    // A real download file, so DownloadTimeClock's refusal comes from the handle, not from the
    // file.
    writeFile(file, "T10\r\n");
    EXPECT_EQ(SetTimeClock(bad, 1, 5), TEVPOL_NOT_SENT);
    EXPECT_EQ(SendMsgTimeClock(bad, 1, 5, "HELLO"), TEVPOL_NOT_SENT);
    EXPECT_EQ(DownloadTimeClock(bad, 1, 5, file.c_str()), TEVPOL_NOT_SENT);
    EXPECT_EQ(PollTimeClock(bad, 1, 5, nullptr, buffer), TEVPOL_NOT_SENT);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(SendAckTimeClock(bad, 1, 5), TEVPOL_NOT_SENT);
    EXPECT_EQ(SendNakTimeClock(bad, 1, 5), TEVPOL_NOT_SENT);
    EXPECT_EQ(CloseComm(bad), 0u);
}

} // namespace
} // namespace TevTest
