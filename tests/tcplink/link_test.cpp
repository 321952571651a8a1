// End to end: the built libraries, loaded as the program loads them, against
// emulated clocks on loopback.
#include "LinkFixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

using namespace tevtest;
using namespace std::chrono_literals;

namespace {

// Shared record for tests that need a clock to send something and then expect exactly those bytes
// back from a poll.
const std::string kPunch = punchRecord(1, "0000012345", "040305140709");

// Expected wire bytes of a message the library sends to a clock with a header: backslash, 'A', the
// clock number plus 0x20, then 0x1D, then the text. This adds 4 bytes to the text, so framed(7, "
// TEV REQ") is "\\A'" + 0x1D + " TEV REQ", 12 bytes, since 7 + 0x20 is the quote character 0x27.
std::string framed(int clock, const std::string &text)
{
    return std::string("\\A") + static_cast<char>(clock + 0x20) + '\x1D' + text;
}

// Binary mode keeps NULs and carriage returns intact, so tests can compare files byte for byte.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts this process's open descriptors by listing /proc/self/fd. Only "." and ".." start with a
// dot there, so every other entry is one descriptor, including the one opendir holds while
// listing.
int openDescriptors()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n - 1;  // the directory's own
}

// Captures what the library prints on standard output.
class StdoutCapture {
public:
    // Flushes stdio first so output buffered earlier does not land in the file. Then it saves the
    // real standard output with dup and points descriptor 1 at the truncated file. The descriptor
    // from open is closed because descriptor 1 now refers to the same file.
    explicit StdoutCapture(const std::string &path) : path_(path)
    {
        std::fflush(stdout);
        saved_ = dup(1);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
    }
    // Flushes again so the library's buffered printf output reaches the file before descriptor 1
    // is restored. This closes the saved descriptor, so call it exactly once for each capture.
    std::string finish()
    {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        return readFile(path_);
    }

private:
    std::string path_;
    // Duplicate of the original standard output, held from construction until finish.
    int saved_;
};

using TcpLinkStart = LinkTest;
using TcpLinkPoll = LinkTest;
using TcpLinkAck = LinkTest;
using TcpLinkSend = LinkTest;
using TcpLinkDownload = LinkTest;
using TcpLinkLifecycle = LinkTest;

// Before any clock has connected, a poll reports NOT_CONNECTED and writes one byte, a NUL, into
// the buffer.
TEST_F(TcpLinkStart, NeverConnectedClockIsNotConnectedWithNulFirst)
{
    start(lib32());
    Poll p = poll(lib32(), 1, 1);
    EXPECT_EQ(p.status, TEVTCP_NOT_CONNECTED);
    EXPECT_EQ(buffer_[0], '\0');
    EXPECT_EQ(p.written, 1u);
}

// Only the status is checked: even the most negative controller number just gets NOT_CONNECTED.
TEST_F(TcpLinkStart, LowestControllerNumberIsNotConnectedWithoutOverflow)
{
    start(lib32());
    EXPECT_EQ(poll(lib32(), INT32_MIN, 1).status, TEVTCP_NOT_CONNECTED);
}

// A connected clock with no data gives NOTHING_WAITING, and the buffer starts with EOT (0x04).
TEST_F(TcpLinkStart, ConnectedClockWithNothingWaitingGivesEot)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    Poll p = poll(lib32(), 1, 1);
    EXPECT_EQ(p.status, TEVTCP_NOTHING_WAITING);
    EXPECT_EQ(buffer_[0], '\x04');
}

TEST_F(TcpLinkStart, NullHandlePointerIsNotDereferenced)
{
    EXPECT_EQ(lib32().InitComPort(nullptr, 1, 9600, 0, 7, 2), 0u);
}

// The hosts file has no entry for the host alias, so the start fails with ENOENT. The printed
// error code 2 is ENOENT's value on Linux. A poll afterwards still answers NOT_CONNECTED rather
// than failing.
TEST_F(TcpLinkStart, HostAliasMissingFromHostsFileFailsWithEnoent)
{
    writeHosts("127.0.0.1 localhost\n");
    StdoutCapture capture(dir_ + "/stdout.txt");
    intptr_t h = 0;
    EXPECT_EQ(lib32().InitComPort(&h, 1, 9600, 1, 7, 2), static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(capture.finish(), "\nNetwork started up with version = 1.1\n"
                                "\nCan't find local IP address,WSAgetLastError() = 2\n");
    EXPECT_EQ(poll(lib32(), 1, 1).status, TEVTCP_NOT_CONNECTED);
}

TEST_F(TcpLinkStart, WithoutPortVariableOrServiceTheLinkListensOn2500)
{
    // Expecting port 2500 only holds when neither the environment variable nor a services entry
    // gives a port, so the test skips if the services database names one.
    servent *service = getservbyname(HostAlias, "tcp");
    if (service != nullptr)
        GTEST_SKIP() << "the services database names a port for " << HostAlias;
    TcpClock probe(clockAddress(1), 2500);
    // A probe that connects within 50 ms means something already listens on 2500.
    if (probe.connect(50ms))
        GTEST_SKIP() << "port 2500 is busy";
    unsetenv("TEV_TCP_PORT");
    StdoutCapture capture(dir_ + "/stdout.txt");
    intptr_t h = 0;
    uint32_t started = lib32().InitComPort(&h, 1, 9600, 1, 7, 2);
    std::string out = capture.finish();
    // The port can be taken between the probe and the start, so EADDRINUSE also skips instead of
    // failing.
    if (started == EADDRINUSE)
        GTEST_SKIP() << "port 2500 is busy";
    ASSERT_EQ(started, 0u);
    EXPECT_EQ(out, "\nNetwork started up with version = 1.1\n\nUsing default port number = 2500\n");
    EXPECT_EQ(poll(lib32(), 1, 1).status, TEVTCP_NOT_CONNECTED);
    TcpClock clock(clockAddress(1), 2500);
    connectClock(lib32(), clock, 1);
}

TEST_F(TcpLinkStart, PortVariableWithoutANumberFailsWithEinval)
{
    // Trailing garbage, zero, a value above 65535 and a negative number are all rejected with
    // EINVAL.
    for (const char *bad : {"25x", "0", "70000", "-1"}) {
        setenv("TEV_TCP_PORT", bad, 1);
        intptr_t h = 0;
        EXPECT_EQ(lib32().InitComPort(&h, 1, 9600, 0, 7, 2), static_cast<uint32_t>(EINVAL)) << bad;
    }
}

// The port of a listening socket of this process bound to the wildcard
// address, or 0 when there is none.
uint16_t wildcardListeningPort()
{
    // Scans descriptors 0 to 1023 only. getsockopt fails on closed descriptors and non-sockets, so
    // those are skipped. A listener counts only if it is IPv4 and bound to INADDR_ANY.
    for (int fd = 0; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
            continue;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 && local.sin_family == AF_INET &&
            local.sin_addr.s_addr == htonl(INADDR_ANY))
            return ntohs(local.sin_port);
    }
    return 0;
}

TEST_F(TcpLinkStart, FailedRestartBeforeTheFirstPollNeverListensOnEveryAddress)
{
    intptr_t h = 0;
    // The first start succeeds. The second start, after the hosts file loses the host alias, fails
    // with ENOENT, which leaves the link in a half-restarted state.
    ASSERT_EQ(lib32().InitComPort(&h, 1, 9600, 0, 7, 2), 0u);
    writeHosts("127.0.0.2 tevterm001\n");
    ASSERT_EQ(lib32().InitComPort(&h, 1, 9600, 0, 7, 2), static_cast<uint32_t>(ENOENT));

    // Should the poll block in an accept, a caller releases it so the test
    // fails instead of hanging.
    std::atomic<bool> returned{false};
    // Waits up to 2 s (200 rounds of 10 ms). If the poll still has not returned and a wildcard
    // listener exists, the watchdog connects to it to unblock an accept.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !returned; ++i)
            std::this_thread::sleep_for(10ms);
        if (uint16_t port = wildcardListeningPort(); !returned && port != 0) {
            TcpClock caller("127.0.0.1", port);
            caller.connect(1s);
        }
    });
    uint32_t status = poll(lib32(), 1, 1).status;
    // Set before joining so the watchdog stops waiting as soon as the poll is back.
    returned = true;
    watchdog.join();
    EXPECT_EQ(status, TEVTCP_NOT_CONNECTED);
    // No listener on every address may be left behind by the failed restart or by the poll.
    EXPECT_EQ(wildcardListeningPort(), 0);
}

TEST_F(TcpLinkStart, ListenerBindsOnlyTheHostAliasAddress)
{
    writeHosts("127.0.0.5 tevhost001\n127.0.0.2 tevterm001\n");
    start(lib32());
    TcpClock wrongAddress(clockAddress(1), port_, "127.0.0.1");
    EXPECT_FALSE(wrongAddress.connect(200ms));
    TcpClock clock(clockAddress(1), port_, "127.0.0.5");
    connectClock(lib32(), clock, 1);
}

TEST_F(TcpLinkPoll, PunchComesBackWithEtxAndNulAndNothingBeyond)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    ASSERT_TRUE(clock.send(kPunch));
    Poll p = pollWhile(lib32(), 1, 1, TEVTCP_NOTHING_WAITING);
    EXPECT_EQ(p.status, TEVTCP_DATA_RECEIVED);
    EXPECT_EQ(p.data, kPunch);
    // The two bytes beyond the record are the ETX and NUL named by the test.
    EXPECT_EQ(p.written, kPunch.size() + 2);
}

TEST_F(TcpLinkPoll, EveryByteValueIncludingNulComesBackUnchanged)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    std::string garbage;
    for (int i = 0; i < 256; ++i)
        garbage += static_cast<char>(i);
    // Giving the length, 8, keeps the embedded NULs that the C string literal would otherwise end
    // at. The tail puts NUL and ETX (0x03) in the data, so the data must not be cut at either.
    garbage += std::string("\0\0\x03\0tail", 8);
    ASSERT_TRUE(clock.send(garbage));
    EXPECT_EQ(collect(lib32(), 1, garbage.size()), garbage);
}

TEST_F(TcpLinkPoll, BurstOf20000BytesArrivesWholeAndNoCallWritesPast1502)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    std::string burst;
    for (int i = 0; i < 20000; ++i)
        burst += static_cast<char>('A' + i % 26);
    // The burst is sent on its own thread, with a 10 s limit, because the link reads only when
    // polled. Sending from this thread could block before the polls drain the socket.
    std::thread sender([&] { clock.send(burst, 10s); });
    std::string got;
    std::size_t mostWritten = 0;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls until all 20000 bytes are gathered or 10 s pass. It tracks the largest single write so
    // that no call is seen to exceed 1502 bytes.
    while (got.size() < burst.size() && std::chrono::steady_clock::now() < deadline) {
        Poll p = poll(lib32(), 1, 1);
        mostWritten = std::max(mostWritten, p.written);
        if (p.status == TEVTCP_DATA_RECEIVED)
            got += p.data;
        else
            ASSERT_EQ(p.status, TEVTCP_NOTHING_WAITING);
    }
    sender.join();
    EXPECT_EQ(got, burst);
    EXPECT_LE(mostWritten, 1502u);
}

TEST_F(TcpLinkPoll, DisconnectGivesNotConnectedAndTheReconnectionIsAccepted)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    clock.disconnect();
    // pollWhile skips NOTHING_WAITING results until something else comes. The next plain poll
    // still answers NOT_CONNECTED because the entry remains without a connection.
    EXPECT_EQ(pollWhile(lib32(), 1, 1, TEVTCP_NOTHING_WAITING).status, TEVTCP_NOT_CONNECTED);
    EXPECT_EQ(poll(lib32(), 1, 1).status, TEVTCP_NOT_CONNECTED);
    // After reconnecting, connectClock is needed again before the clock's data can be collected.
    ASSERT_TRUE(clock.reconnect());
    connectClock(lib32(), clock, 1);
    ASSERT_TRUE(clock.send(kPunch));
    EXPECT_EQ(collect(lib32(), 1, kPunch.size()), kPunch);
}

TEST_F(TcpLinkPoll, ResetClockMidStreamGivesNotConnected)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    ASSERT_TRUE(clock.send(std::string(3000, 'x')));
    clock.reset();
    // Part of the 3000 bytes may come out first as data, or the reset may discard them. The loop
    // drains any number of data results, including none, before the final status.
    Poll p = pollWhile(lib32(), 1, 1, TEVTCP_NOTHING_WAITING);
    while (p.status == TEVTCP_DATA_RECEIVED)
        p = pollWhile(lib32(), 1, 1, TEVTCP_NOTHING_WAITING);
    EXPECT_EQ(p.status, TEVTCP_NOT_CONNECTED);
}

TEST_F(TcpLinkPoll, UnknownAddressIsRefusedWith6AndTheClocksDataWaits)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    ASSERT_TRUE(clock.send(kPunch));
    TcpClock stranger("127.0.0.200", port_);
    ASSERT_TRUE(stranger.connect());
    // The poll is for clock 1 and its punch is waiting, yet the stranger is reported first, with
    // nothing written to the buffer.
    Poll refused = pollWhile(lib32(), 1, 1, TEVTCP_NOTHING_WAITING);
    ASSERT_EQ(refused.status, TEVTCP_UNKNOWN_CALLER);
    EXPECT_EQ(refused.written, 0u);
    char address[16];
    // Prefilling with 'x' lets the string comparison prove that UnKnownIP wrote a terminated
    // address, which also returns the same unknown-caller code.
    std::memset(address, 'x', sizeof address);
    EXPECT_EQ(lib32().UnKnownIP(address), TEVTCP_UNKNOWN_CALLER);
    EXPECT_STREQ(address, "127.0.0.200");
    EXPECT_EQ(collect(lib32(), 1, kPunch.size()), kPunch);
    // The stranger's connection is not kept, and clock 1's punch was still delivered afterwards.
    EXPECT_FALSE(stranger.pump(1s));
}

TEST_F(TcpLinkPoll, FullTableRefusesANewAddressButReplacesAKnownOne)
{
    std::string hosts = "127.0.0.1 tevhost001\n";
    // Names 129 terminals, one more than the 128 clocks that fill the table below, so the 129th is
    // named in the hosts file but finds no free entry.
    for (int n = 1; n <= 129; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "tevterm%03d", n);
        hosts += clockAddress(n) + " " + name + "\n";
    }
    writeHosts(hosts);
    start(lib32());
    std::vector<std::unique_ptr<TcpClock>> clocks;
    for (int n = 1; n <= 128; ++n) {
        clocks.push_back(std::make_unique<TcpClock>(clockAddress(n), port_));
        connectClock(lib32(), *clocks.back(), n);
    }
    TcpClock extra(clockAddress(129), port_);
    ASSERT_TRUE(extra.connect());
    // Even with a valid name, the 129th clock is refused as unknown caller because the table is
    // full.
    EXPECT_EQ(pollWhile(lib32(), 1, 1, TEVTCP_NOTHING_WAITING).status, TEVTCP_UNKNOWN_CALLER);
    char address[16];
    lib32().UnKnownIP(address);
    EXPECT_EQ(std::string(address), clockAddress(129));

    // Clock 5 comes back while its old connection is still in the table: that one's end, then the new one.
    TcpClock again(clockAddress(5), port_);
    ASSERT_TRUE(again.connect());
    EXPECT_EQ(pollWhile(lib32(), 1, 5, TEVTCP_NOTHING_WAITING, 300ms).status, TEVTCP_NOT_CONNECTED);
    // The replaced connection of clock 5 has been ended by the link.
    EXPECT_FALSE(clocks[4]->pump(1s));
    ASSERT_TRUE(again.send(kPunch));
    EXPECT_EQ(collect(lib32(), 5, kPunch.size()), kPunch);
}

TEST_F(TcpLinkPoll, HostNameLongerThanTheEntryIsCutToNineteenCharacters)
{
    // 29 characters long, so only its first 19, "tevterm001.clocks.e", fit in the entry. This is
    // no clock's name, so the poll for clock 1 stays NOT_CONNECTED.
    const std::string longName = "tevterm001.clocks.example.com";
    writeHosts("127.0.0.1 tevhost001\n" + clockAddress(1) + " " + longName + "\n");
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    ASSERT_TRUE(clock.connect());
    EXPECT_EQ(pollWhile(lib32(), 1, 1, TEVTCP_NOT_CONNECTED, 300ms).status, TEVTCP_NOT_CONNECTED);  // not a clock name
    cl_list *entry = lib32().GetClientList(longName.substr(0, 19).c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->ClNameStr, 19), longName.substr(0, 19));
    EXPECT_EQ(entry->ClNameStr[19], '\0');
    EXPECT_EQ(entry->ClIpAddress, htonl(0x7F000002));
}

TEST_F(TcpLinkPoll, PollFileIsTruncatedAndKeepsBytesAfterANul)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    std::string file = dir_ + "/poll.txt";
    // 5000 bytes is far more than the poll writes, so any stale tail would show if the file were
    // not truncated.
    std::ofstream(file) << std::string(5000, 'o');
    const std::string data("AB\0CD", 5);
    ASSERT_TRUE(clock.send(data));
    uint32_t status = pollWithFile(file.c_str(), buffer_.data());
    EXPECT_EQ(status, TEVTCP_DATA_RECEIVED);
    // The file receives the data, including its NUL, followed by a carriage return. The buffer
    // receives the data followed by ETX and NUL.
    EXPECT_EQ(readFile(file), data + "\r");
    EXPECT_EQ(std::string(buffer_.data(), 7), data + std::string("\x03\0", 2));
}

TEST_F(TcpLinkPoll, UnwritablePollFileIsAFileError)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    ASSERT_TRUE(clock.send(kPunch));
    std::string file = dir_ + "/no-such-folder/poll.txt";
    uint32_t status = pollWithFile(file.c_str(), nullptr);
    EXPECT_EQ(status, TEVTCP_FILE_ERROR);
}

TEST_F(TcpLinkPoll, PollWithNeitherBufferNorFileLeavesTheDataWaiting)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    // With neither buffer nor file and nothing waiting, the answer is NOTHING_WAITING. With data
    // waiting, the answer is FILE_ERROR and the data stays for the next poll.
    EXPECT_EQ(lib32().PollTimeClock(1, 1, 1, nullptr, nullptr), TEVTCP_NOTHING_WAITING);
    ASSERT_TRUE(clock.send(kPunch));
    uint32_t status = pollWithFile(nullptr, nullptr);
    EXPECT_EQ(status, TEVTCP_FILE_ERROR);
    EXPECT_EQ(collect(lib32(), 1, kPunch.size()), kPunch);
}

TEST_F(TcpLinkAck, AcknowledgementTextsOnTheWire)
{
    start(lib32());
    TcpClock clock(clockAddress(7), port_);
    connectClock(lib32(), clock, 7);

    EXPECT_EQ(lib32().SendAckTimeClock(1, 1, 7), TEVTCP_NOT_SENT);  // not in acknowledgement mode
    // Turning acknowledgement mode on sends " TEV REQ", and turning it off sends " TEV NOT". ACK
    // and NAK are sent only while the mode is on.
    EXPECT_EQ(lib32().AckRequired(1, 1, 7, 1), 1u);
    EXPECT_EQ(lib32().SendAckTimeClock(1, 1, 7), TEVTCP_DONE);
    EXPECT_EQ(lib32().SendNakTimeClock(1, 1, 7), TEVTCP_DONE);
    EXPECT_EQ(lib32().AckRequired(1, 1, 7, 0), 1u);
    EXPECT_EQ(lib32().SendAckTimeClock(1, 1, 7), TEVTCP_NOT_SENT);
    EXPECT_EQ(lib32().SendNakTimeClock(1, 1, 7), TEVTCP_NOT_SENT);

    // The four messages arrive in the order they were sent, each framed for clock 7 with the
    // character 0x27.
    ASSERT_TRUE(clock.waitForMessages(4));
    EXPECT_EQ(clock.stream(),
              framed(7, " TEV REQ") + framed(7, " TEV ACK") + framed(7, " TEV NAK") + framed(7, " TEV NOT"));
    EXPECT_FALSE(clock.ackMode());

    // A clock not in the table.
    EXPECT_EQ(lib32().SendAckTimeClock(1, 1, 9), TEVTCP_DONE);
    EXPECT_EQ(lib32().SendNakTimeClock(1, 1, 9), TEVTCP_DONE);
    EXPECT_EQ(lib32().AckRequired(1, 1, 9, 1), 0u);
}

TEST_F(TcpLinkAck, ReconnectedClockIsAskedAgainNotThePolledOne)
{
    start(lib32());
    TcpClock one(clockAddress(1), port_), two(clockAddress(2), port_);
    connectClock(lib32(), one, 1);
    connectClock(lib32(), two, 2);
    ASSERT_EQ(lib32().AckRequired(1, 1, 2, 1), 1u);
    ASSERT_TRUE(two.waitForMessages(1));
    ASSERT_TRUE(two.ackMode());

    two.reset();
    ASSERT_TRUE(two.reconnect());
    EXPECT_FALSE(two.ackMode());
    // accepts the reconnection
    EXPECT_EQ(pollWhile(lib32(), 1, 1, TEVTCP_NOTHING_WAITING, 300ms).status, TEVTCP_NOTHING_WAITING);

    ASSERT_TRUE(two.waitForMessages(1));
    EXPECT_EQ(two.stream(), framed(2, " TEV REQ"));
    EXPECT_TRUE(two.ackMode());
    EXPECT_FALSE(one.pump(100ms) && !one.stream().empty());
    EXPECT_TRUE(one.stream().empty());
    // Until the new connection is polled, an acknowledgement is for a record of the old one.
    EXPECT_EQ(lib32().SendAckTimeClock(1, 1, 2), TEVTCP_NOT_SENT);
    // The first poll for clock 2 reports the old connection's end and the second sees the new one.
    // Only then does an ACK go out.
    EXPECT_EQ(poll(lib32(), 1, 2).status, TEVTCP_NOT_CONNECTED);
    EXPECT_EQ(poll(lib32(), 1, 2).status, TEVTCP_NOTHING_WAITING);
    EXPECT_EQ(lib32().SendAckTimeClock(1, 1, 2), TEVTCP_DONE);
}

TEST_F(TcpLinkAck, ClockInAFreedEntryDoesNotInheritAnotherClocksMode)
{
    start(lib32());
    TcpClock one(clockAddress(1), port_), two(clockAddress(2), port_);
    connectClock(lib32(), one, 1);
    ASSERT_EQ(lib32().AckRequired(1, 1, 1, 1), 1u);
    one.disconnect();
    ASSERT_EQ(pollWhile(lib32(), 1, 1, TEVTCP_NOTHING_WAITING).status, TEVTCP_NOT_CONNECTED);

    connectClock(lib32(), two, 2);
    // The freed entry does not carry clock 1's mode, so clock 2 is not in acknowledgement mode.
    EXPECT_EQ(lib32().SendAckTimeClock(1, 1, 2), TEVTCP_NOT_SENT);

    // The first clock still finds its mode when it comes back.
    ASSERT_TRUE(one.connect());
    // Clock 1 is asked again on its return, so its mode outlived the freed entry.
    connectClock(lib32(), one, 1);
    ASSERT_TRUE(one.waitForMessages(1));
    EXPECT_EQ(one.stream(), framed(1, " TEV REQ"));
    EXPECT_EQ(lib32().SendAckTimeClock(1, 1, 1), TEVTCP_DONE);
}

TEST_F(TcpLinkSend, SetTimeSendsTheLocalDateAndTime)
{
    start(lib32());
    TcpClock clock(clockAddress(33), port_);
    connectClock(lib32(), clock, 33);
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(lib32().SetTimeClock(1, 2, 1), TEVTCP_DONE);
    ASSERT_TRUE(clock.waitForMessages(1));
    std::vector<PcMessage> m = clock.messages();
    ASSERT_EQ(m.size(), 1u);
    // '!' is 1 + 0x20, the character framed puts in for clock number 1.
    EXPECT_EQ(m[0].clockChar, '!');
    ASSERT_EQ(m[0].text.size(), 15u);
    ASSERT_EQ(m[0].text.substr(0, 3), "T00");
    std::tm sent{};
    ASSERT_NE(strptime(m[0].text.c_str() + 3, "%y%m%d%H%M%S", &sent), nullptr);
    // tm_isdst of -1 lets mktime decide daylight saving, so the sent local time compares correctly
    // with time().
    sent.tm_isdst = -1;
    EXPECT_LE(std::abs(std::difftime(std::mktime(&sent), before)), 5.0);
}

TEST_F(TcpLinkSend, OverlongMessageIsRefusedAndNothingIsSent)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    const std::string longest(749, 'm');
    // 750 characters and a null text are both refused, while 749 is the longest accepted. Only the
    // 749-character message, 753 bytes framed, reaches the clock.
    EXPECT_EQ(lib32().SendMsgTimeClock(1, 1, 1, (longest + "m").c_str()), TEVTCP_NOT_SENT);
    EXPECT_EQ(lib32().SendMsgTimeClock(1, 1, 1, nullptr), TEVTCP_NOT_SENT);
    EXPECT_EQ(lib32().SendMsgTimeClock(1, 1, 1, longest.c_str()), TEVTCP_DONE);
    ASSERT_TRUE(clock.waitForMessages(1));
    EXPECT_EQ(clock.stream(), framed(1, longest));
}

TEST_F(TcpLinkSend, RawModeSendsWithoutHeader)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    // Adding 128 to the clock number (129 sends to clock 1) sends the text as-is, with no header.
    EXPECT_EQ(lib32().SendMsgTimeClock(1, 1, 128 + 1, "RAW\x1E"), TEVTCP_DONE);
    clock.pump(300ms);
    EXPECT_EQ(clock.stream(), "RAW\x1E");
}

TEST_F(TcpLinkSend, UnknownClockIsNotSent)
{
    start(lib32());
    EXPECT_EQ(lib32().SendMsgTimeClock(1, 1, 5, "X"), TEVTCP_NOT_SENT);
    EXPECT_EQ(lib32().SetTimeClock(1, 1, 5), TEVTCP_NOT_SENT);
}

TEST_F(TcpLinkSend, SendToAResetClockFailsWithoutKillingTheProcess)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    clock.reset();
    // Gives the reset time to arrive. The first write after a reset can still be accepted locally,
    // so up to five sends are allowed before NOT_SENT is required, and the process must survive.
    std::this_thread::sleep_for(50ms);
    uint32_t result = TEVTCP_DONE;
    for (int i = 0; i < 5 && result == TEVTCP_DONE; ++i)
        result = lib32().SendMsgTimeClock(1, 1, 1, "after reset");
    EXPECT_EQ(result, TEVTCP_NOT_SENT);
    EXPECT_EQ(pollWhile(lib32(), 1, 1, TEVTCP_NOTHING_WAITING).status, TEVTCP_NOT_CONNECTED);
}

TEST_F(TcpLinkSend, FailedSendNeverLeavesHalfAMessageOnALiveConnection)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    // A small receive buffer, on a clock that never reads, makes sends fail after a bounded number
    // of messages (at most 2000 tries).
    clock.setReceiveBuffer(2048);
    connectClock(lib32(), clock, 1);
    const std::string text(749, 'q');
    uint32_t result = TEVTCP_DONE;
    int sent = 0;
    while (result == TEVTCP_DONE && sent < 2000) {
        result = lib32().SendMsgTimeClock(1, 1, 1, text.c_str());
        sent += result == TEVTCP_DONE;
    }
    ASSERT_EQ(result, TEVTCP_NOT_SENT) << "the clock never stopped taking data";

    Poll after = poll(lib32(), 1, 1);
    // Both outcomes are accepted: the link dropping the connection, or keeping it with whole
    // messages only.
    if (after.status == TEVTCP_NOT_CONNECTED) {
        // The link dropped a connection holding half a message: a clean start.
        ASSERT_TRUE(clock.reconnect());
        connectClock(lib32(), clock, 1);
        EXPECT_EQ(lib32().SendMsgTimeClock(1, 1, 1, "fresh"), TEVTCP_DONE);
        ASSERT_TRUE(clock.waitForMessages(1));
        EXPECT_EQ(clock.stream(), framed(1, "fresh"));
    } else {
        // The stream holds whole messages only (a message refused after it
        // went out whole, while the clock did not read, is there too).
        EXPECT_EQ(after.status, TEVTCP_NOTHING_WAITING);
        // Each message is 749 + 4 = 753 bytes. With sent = 10, for example, the stream must hold
        // at least 7530 bytes, or 8283 if the refused message went out whole, and always a
        // multiple of 753.
        const std::size_t whole = text.size() + 4;
        while (clock.pump(200ms) && clock.stream().size() < (sent + 1) * whole) {
        }
        EXPECT_EQ(clock.stream().size() % whole, 0u);
        EXPECT_GE(clock.stream().size(), sent * whole);
        for (const PcMessage &m : clock.messages())
            EXPECT_EQ(m.text, text);
    }
}

TEST_F(TcpLinkDownload, LinesArriveInOrderPacedByLength)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    const std::string l51(51, 'L');
    std::string file = dir_ + "/TEVCMD.DLD";
    // Three lines split at CRLF; the last one has no CRLF and is still sent.
    std::ofstream(file, std::ios::binary) << "A\x1E\r\n" << l51 << "\r\nlast\x1E";
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lib32().DownloadTimeClock(1, 1, 128 + 1, file.c_str()), TEVTCP_DONE);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 280ms);  // 100 ms after the short line, 200 ms after the long one
    ASSERT_TRUE(clock.waitForMessages(3));
    // Even with 128 added to the clock number, each downloaded line arrives framed for clock 1.
    EXPECT_EQ(clock.stream(), framed(1, "A\x1E") + framed(1, l51) + framed(1, "last\x1E"));
}

TEST_F(TcpLinkDownload, FileErrorsAndAnOverlongLineStopTheDownload)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    EXPECT_EQ(lib32().DownloadTimeClock(1, 1, 1, (dir_ + "/missing.dld").c_str()), TEVTCP_FILE_ERROR);
    EXPECT_EQ(lib32().DownloadTimeClock(1, 1, 1, nullptr), TEVTCP_FILE_ERROR);
    int before = openDescriptors();
    EXPECT_EQ(lib32().DownloadTimeClock(1, 1, 1, dir_.c_str()), TEVTCP_FILE_ERROR);  // a folder cannot be read
    EXPECT_EQ(openDescriptors(), before);  // the failed read still closed it

    std::string file = dir_ + "/long.dld";
    // The 750-character line is one past the send limit. "A" goes out, the download stops at the
    // long line, and "B" is never sent.
    std::ofstream(file, std::ios::binary) << "A\r\n" << std::string(750, 'x') << "\r\nB\r\n";
    EXPECT_EQ(lib32().DownloadTimeClock(1, 1, 1, file.c_str()), TEVTCP_NOT_SENT);
    clock.pump(300ms);
    EXPECT_EQ(clock.stream(), framed(1, "A"));

    std::string empty = dir_ + "/empty.dld";
    std::ofstream(empty).flush();
    // An empty file sends nothing and still reports DONE.
    EXPECT_EQ(lib32().DownloadTimeClock(1, 1, 1, empty.c_str()), TEVTCP_DONE);
    EXPECT_EQ(lib32().DownloadTimeClock(1, 1, 2, file.c_str()), TEVTCP_NOT_SENT);  // not connected
}

TEST_F(TcpLinkLifecycle, CloseComHalfClosesAndANewStartUsesTheSamePort)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    // CloseCom returns 1 and the clock sees the link's side closed. Calling it a second time also
    // returns 1.
    EXPECT_EQ(lib32().CloseCom(), 1u);
    clock.pump(1s);
    EXPECT_TRUE(clock.peerClosed());
    EXPECT_EQ(lib32().CloseCom(), 1u);

    // Restarts on the same port_ as before.
    start(lib32());
    // The old entry still carries the name but no connection.
    EXPECT_EQ(poll(lib32(), 1, 1).status, TEVTCP_NOT_CONNECTED);
    EXPECT_EQ(lib32().SendMsgTimeClock(1, 1, 1, "X"), TEVTCP_NOT_SENT);
    ASSERT_TRUE(clock.reconnect());
    connectClock(lib32(), clock, 1);
    ASSERT_TRUE(clock.send(kPunch));
    EXPECT_EQ(collect(lib32(), 1, kPunch.size()), kPunch);
}

TEST_F(TcpLinkLifecycle, TenStartCyclesLeakNoDescriptor)
{
    // Counted before any start, so the only descriptor expected afterwards is the final listener,
    // and unload returns the count to this value.
    int before = openDescriptors();
    for (int cycle = 0; cycle < 10; ++cycle) {
        start(lib32());
        TcpClock clock(clockAddress(1), port_);
        connectClock(lib32(), clock, 1);
        lib32().CloseCom();
    }
    intptr_t h = 0;
    ASSERT_EQ(lib32().InitComPort(&h, 1, 9600, 0, 7, 2), 0u);
    EXPECT_EQ(openDescriptors(), before + 1);  // the new listening socket only
    lib32().unload();
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(TcpLinkLifecycle, DescriptorZeroIsUntouchedBeforeTheStart)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int savedStdin = dup(0);
    // Standard input becomes one end of a socket pair with a byte waiting. This shows whether any
    // call made before a start reads, writes or closes descriptor 0.
    ASSERT_EQ(dup2(pair[0], 0), 0);
    ASSERT_EQ(write(pair[1], "x", 1), 1);

    std::string file = dir_ + "/cmd.dld";
    std::ofstream(file) << "A\r\n";
    // Before a start: a poll answers NOT_CONNECTED, sends and downloads are NOT_SENT, an ACK
    // reports DONE, AckRequired returns 0, no table entry is found, and CloseCom returns 1.
    EXPECT_EQ(lib32().PollTimeClock(1, 1, 1, nullptr, buffer_.data()), TEVTCP_NOT_CONNECTED);
    EXPECT_EQ(lib32().SendMsgTimeClock(1, 1, 1, "X"), TEVTCP_NOT_SENT);
    EXPECT_EQ(lib32().SendAckTimeClock(1, 1, 1), TEVTCP_DONE);
    EXPECT_EQ(lib32().AckRequired(1, 1, 1, 1), 0u);
    EXPECT_EQ(lib32().DownloadTimeClock(1, 1, 1, file.c_str()), TEVTCP_NOT_SENT);
    EXPECT_EQ(lib32().GetClientList("tevterm001"), nullptr);
    EXPECT_EQ(lib32().CloseCom(), 1u);

    // Descriptor 0 is still open, its byte is unread, and nothing was written back through it.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    char got = 0;
    EXPECT_EQ(recv(0, &got, 1, MSG_DONTWAIT), 1);
    EXPECT_EQ(got, 'x');
    EXPECT_EQ(recv(pair[1], &got, 1, MSG_DONTWAIT), -1);  // nothing was sent through it
    dup2(savedStdin, 0);
    close(savedStdin);
    close(pair[0]);
    close(pair[1]);
}

TEST_F(TcpLinkLifecycle, TwoBuildsSideBySideKeepSeparateState)
{
    start(lib32());
    uint16_t otherPort = freeLoopbackPort();
    // The variable is set only before the second start, so the two builds listen on different
    // ports.
    setenv("TEV_TCP_PORT", std::to_string(otherPort).c_str(), 1);
    start(lib95());

    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    EXPECT_NE(lib32().GetClientList("tevterm001"), nullptr);
    EXPECT_EQ(lib95().GetClientList("tevterm001"), nullptr);
    EXPECT_EQ(poll(lib95(), 1, 1).status, TEVTCP_NOT_CONNECTED);
    EXPECT_EQ(lib95().AckRequired(1, 1, 1, 1), 0u);
    EXPECT_EQ(lib95().CloseCom(), 1u);

    ASSERT_TRUE(clock.send(kPunch));
    EXPECT_EQ(collect(lib32(), 1, kPunch.size()), kPunch);
    // lib95's AckRequired returned 0 and did not touch lib32, whose clock is still not in
    // acknowledgement mode.
    EXPECT_EQ(lib32().SendAckTimeClock(1, 1, 1), TEVTCP_NOT_SENT);
}

TEST_F(TcpLinkLifecycle, ClockTableEntryAndFormatterExports)
{
    start(lib32());
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    cl_list *entry = lib32().GetClientList("tevterm001");
    ASSERT_NE(entry, nullptr);
    EXPECT_GE(entry->ClSocket, 0);
    EXPECT_EQ(entry->ClIpAddress, htonl(0x7F000002));
    EXPECT_EQ(lib32().GetClientList(nullptr), nullptr);
    EXPECT_EQ(lib32().GetClientList("tevterm002"), nullptr);

    char text[8] = "xxxxxxx";
    // With third argument 10 and fourth argument 3, the value 7 is written as three zero-padded
    // digits, "007". With third argument 0 the text is left empty. The buffer is prefilled so a
    // missing terminator would show.
    lib32().ltoafixed(7, text, 10, 3);
    EXPECT_STREQ(text, "007");
    lib32().ltoafixed(7, text, 0, 3);
    EXPECT_STREQ(text, "");
}

TEST_F(TcpLinkLifecycle, DiagnosticsAreTheExactTextsOnStandardOutput)
{
    // Capture starts before the start so the start message is included. The expected output
    // covers, in order, the connect, the disconnect with its socket close, and the stranger's
    // refusal.
    StdoutCapture capture(dir_ + "/stdout.txt");
    start(lib32(), true);
    TcpClock clock(clockAddress(1), port_);
    connectClock(lib32(), clock, 1);
    clock.disconnect();
    pollWhile(lib32(), 1, 1, TEVTCP_NOTHING_WAITING);
    TcpClock stranger("127.0.0.200", port_);
    stranger.connect();
    pollWhile(lib32(), 1, 1, TEVTCP_NOT_CONNECTED);
    std::string out = capture.finish();
    EXPECT_EQ(out, "\nNetwork started up with version = 1.1\n"
                   "\nConnection request from IP address = 127.0.0.2\n"
                   "\nConnection complete with terminal\n"
                   "\nConnection lost while receiving from = tevterm001\n"
                   "Closing socket connection complete\n"
                   "\nConnection request from IP address = 127.0.0.200\n"
                   "\nConnection request failed unknow IP address = 127.0.0.200\n"
                   "\nConnection request denied\n");
}

}  // namespace
