// Every poll call answers from the sockets as they are at that call: what
// happened since an earlier call shows in the next, for the clock it
// happened to and no other, whatever clocks were asked in between.
#include "LinkFixture.h"

#include <linux/sockios.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using namespace tevtest;

namespace {

using TcpLinkReadiness = LinkTest;

constexpr int kClocks = 128;

// The PC's side of clock `name`'s connection, or -1.
int pcSocket(LinkLibrary &lib, const char *name)
{
    const cl_list *entry = lib.GetClientList(name);
    return entry != nullptr ? entry->ClSocket : -1;
}

// Until the PC's side has taken every byte the clock sent, its connection
// accepted or not, so that they are there before the next pass starts.
bool delivered(const TcpClock &clock)
{
    int unacknowledged = -1;
    for (int i = 0; i < 5000 && unacknowledged != 0; ++i) {
        if (ioctl(clock.fd(), SIOCOUTQ, &unacknowledged) != 0)
            return false;
        if (unacknowledged != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return unacknowledged == 0;
}

// Lowers the descriptor limit so that all but one are in use: an accept
// takes that one, and the hosts file cannot be opened after it.
bool oneDescriptorLeft()
{
    const int lowestFree = dup(2);
    close(lowestFree);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
    return lowestFree >= 0 && setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

class TcpLinkEveryCall : public LinkTest, public ::testing::WithParamInterface<int> {};

// Each event happens after a call for clock 1 and shows, a box's time later,
// in the next call, for clock 2.
TEST_P(TcpLinkEveryCall, EventAfterOneCallShowsInTheNextForAHigherClock)
{
    LinkLibrary &lib = GetParam() == 32 ? lib32() : lib95();
    writeHosts(testHosts() + "127.0.0.60    frontdesk\r\n");
    start(lib, true);
    TcpClock one(clockAddress(1), port_), two(clockAddress(2), port_), again(clockAddress(2), port_),
        three(clockAddress(3), port_), stranger("127.0.0.200", port_), desk("127.0.0.60", port_),
        four(clockAddress(4), port_);
    connectClock(lib, one, 1);
    const std::string first = punchRecord(2, "0000000001", "040305140709");
    const std::string second = punchRecord(2, "0000000002", "040305140800");
    rlimit descriptors{};
    getrlimit(RLIMIT_NOFILE, &descriptors);
    const auto unknownIP = [&] {
        char address[16] = "xxxxxxxxxxxxxxx";
        lib.UnKnownIP(address);
        return std::string(address);
    };
    const auto lost = [&](const std::string &printed) {
        EXPECT_LT(pcSocket(lib, "tevterm002"), 0) << "entry not freed";
        EXPECT_NE(printed.find("Connection lost while receiving from = tevterm002\n"), std::string::npos) << printed;
    };
    const auto namesFour = [&](const std::string &) { EXPECT_EQ(unknownIP(), clockAddress(4)); };
    struct Step {
        const char *event;
        std::function<bool()> act;
        uint32_t status;
        std::string data;
        std::function<void(const std::string &printed)> also = [](const std::string &) {};  // after the call
    };
    const Step steps[] = {
        // clang-format off
        {.event = "clock 2 connects and sends", .act = [&] { return two.connect() && two.send(first); },
         .status = TEVTCP_DATA_RECEIVED, .data = first},
        {.event = "it sends", .act = [&] { return two.send(second); }, .status = TEVTCP_DATA_RECEIVED, .data = second},
        {.event = "it closes", .act = [&] { two.disconnect(); return true; }, .status = TEVTCP_NOT_CONNECTED,
         .data = "", .also = lost},
        {.event = "it connects again and sends", .act = [&] { return two.reconnect() && two.send(first); },
         .status = TEVTCP_DATA_RECEIVED, .data = first},
        {.event = "it closes, connects again and sends",
         .act = [&] { two.disconnect(); return two.reconnect() && two.send(second); }, .status = TEVTCP_NOT_CONNECTED,
         .data = ""},
        {.event = "after the old connection's end, the new one's text", .act = [] { return true; },
         .status = TEVTCP_DATA_RECEIVED, .data = second},
        {.event = "it resets", .act = [&] { two.reset(); return true; }, .status = TEVTCP_NOT_CONNECTED, .data = "",
         .also = lost},
        {.event = "it connects again", .act = [&] { return two.reconnect(); }, .status = TEVTCP_NOTHING_WAITING,
         .data = ""},
        {.event = "it connects once more while that connection lives, and sends",
         .act = [&] { return again.connect() && again.send(first); },
         .status = TEVTCP_NOT_CONNECTED,
         .data = "",
         .also =
             [&](const std::string &) {
                 EXPECT_FALSE(two.pump(std::chrono::milliseconds(200))) << "the old one open";
             }},
        {.event = "after the old connection's end, the new one's text", .act = [] { return true; },
         .status = TEVTCP_DATA_RECEIVED, .data = first},
        {.event = "an unknown address connects while clock 2's data waits",
         .act = [&] { return again.send(second) && stranger.connect(); },
         .status = TEVTCP_UNKNOWN_CALLER,
         .data = "",
         .also =
             [&](const std::string &) {
                 EXPECT_EQ(buffer_[0], kUntouched);
                 EXPECT_EQ(unknownIP(), "127.0.0.200");
                 EXPECT_FALSE(stranger.pump(std::chrono::milliseconds(200)));
             }},
        {.event = "a named host that is no clock connects", .act = [&] { return desk.connect(); },
         .status = TEVTCP_DATA_RECEIVED, .data = second,
         .also = [&](const std::string &) { EXPECT_GE(pcSocket(lib, "frontdesk"), 0) << "not kept"; }},
        {.event = "clock 3 connects and no descriptor is left to read the hosts file with",
         .act = [&] { return three.connect() && oneDescriptorLeft(); },
         .status = TEVTCP_NOTHING_WAITING,
         .data = "",
         .also =
             [&](const std::string &) {
                 EXPECT_EQ(unknownIP(), "127.0.0.60") << "still the caller before";
                 EXPECT_FALSE(three.pump(std::chrono::milliseconds(200)));
                 ASSERT_TRUE(three.reconnect());
                 EXPECT_EQ(pollWhile(lib, 1, 3, TEVTCP_NOT_CONNECTED).status, TEVTCP_NOTHING_WAITING)
                     << "clock 3 connecting again";
             }},
        // A hosts file gone or refused stays so: each caller is unknown, and named.
        {.event = "the hosts file is gone and clock 4 connects",
         .act = [&] { return std::remove(hostsPath_.c_str()) == 0 && four.connect(); }, .status = TEVTCP_UNKNOWN_CALLER,
         .data = "", .also = namesFour},
        {.event = "the hosts file is refused and clock 4 connects again",
         .act =
             [&] {
                 writeHosts(testHosts());
                 const bool refused = chmod(hostsPath_.c_str(), 0) == 0;
                 setfsuid(65534);  // root reads any file; a plain user is refused by the mode alone
                 return refused && four.reconnect();
             },
         .status = TEVTCP_UNKNOWN_CALLER,
         .data = "",
         .also = namesFour},
        // clang-format on
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.event);
        EXPECT_EQ(poll(lib, 1, 1).status, TEVTCP_NOTHING_WAITING);
        testing::internal::CaptureStdout();  // before the event, which may leave no descriptor for it
        const bool acted = s.act();
        std::this_thread::sleep_for(std::chrono::milliseconds(900));  // a box the caller keeps up between the calls
        Poll p = poll(lib, 1, 2);
        setrlimit(RLIMIT_NOFILE, &descriptors);
        setfsuid(geteuid());
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(acted);
        EXPECT_EQ(p.status, s.status);
        EXPECT_EQ(p.data, s.data);
        s.also(printed);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, TcpLinkEveryCall, ::testing::Values(32, 95), ::testing::PrintToStringParamName());

TEST_F(TcpLinkReadiness, OneClockSendsAmong128IdleOnes)
{
    port_ = prepareTcpLink(dir_, kClocks);
    start(lib32());
    std::vector<std::unique_ptr<TcpClock>> clocks;
    for (int n = 1; n <= kClocks; ++n) {
        clocks.push_back(std::make_unique<TcpClock>(clockAddress(n), port_));
        connectClock(lib32(), *clocks.back(), n);
    }
    const int sender = 77;
    const std::string punch = punchRecord(terminalOf(sender), "0000000077", "040305140709");
    ASSERT_TRUE(clocks[sender - 1]->send(punch) && delivered(*clocks[sender - 1]));
    for (int pass = 1; pass <= 2; ++pass) {
        for (int n = 1; n <= kClocks; ++n) {
            Poll p = poll(lib32(), controllerOf(n), terminalOf(n));
            const bool sent = pass == 1 && n == sender;
            EXPECT_EQ(p.status, sent ? TEVTCP_DATA_RECEIVED : TEVTCP_NOTHING_WAITING)
                << "pass " << pass << " clock " << n;
            EXPECT_EQ(p.data, sent ? punch : "") << "pass " << pass << " clock " << n;
            if (!sent) {
                EXPECT_EQ(buffer_[0], '\x04') << "pass " << pass << " clock " << n;
            }
        }
    }
}

}  // namespace
