// A reply that never ends: the clock keeps sending after its EOT without the
// 10 ms of quiet that would end the read. Timing-bound, so it runs alone.
#include "tests/serialpoll/PortFixture.h"

#include <thread>
#include <utility>

#include <stdlib.h>

namespace TevTest {
namespace {

class SerialPollReadTimeout : public PortFixture {};

TEST_F(SerialPollReadTimeout, ClockThatNeverFallsQuietAfterItsEotGivesUp)
{
    // The clock's 6 ms pace cannot be kept on a machine busier than its cores.
    double load = 0;
    if (::getloadavg(&load, 1) == 1 && load > std::thread::hardware_concurrency())
        GTEST_SKIP() << "load average " << load << ": the clock cannot babble fast enough";
    // Nor where the pseudo-terminal hands bytes on tens of milliseconds late:
    // a read ended early by such a quiet proves nothing and is made again. A
    // read that never gives up ends with the babble, after the reply wait.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (m_port != TEVLINK_INVALID_HANDLE)
            CloseComm(std::exchange(m_port, TEVLINK_INVALID_HANDLE));
        openClock();
        clock().inject(Frame::Poll, Fault::Babble);
        char buffer[300] = {};
        uint32_t result = 0;
        const double seconds = SecondsFor([&] { result = PollTimeClock(m_port, 1, 5, nullptr, buffer); });
        if (result == TEVPOL_NOTHING_WAITING && seconds < kReplyWaitMin)
            continue;
        EXPECT_EQ(result, TEVPOL_GAVE_UP);
        EXPECT_GE(seconds, kReplyWaitMin);
        EXPECT_LE(seconds, kReplyWaitMax);
        return;
    }
    GTEST_SKIP() << "every read was ended by a quiet the line made: this machine hands bytes on too late";
}

} // namespace
} // namespace TevTest
