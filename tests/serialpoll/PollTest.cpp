// Polls: records into the caller's buffer and the upload file, the check of
// received records, and the library's acknowledgements.
#include "tests/serialpoll/PortFixture.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace TevTest {
namespace {

using namespace std::string_literals;

// kPunch is the record text the emulated clock queues; a good poll is expected to leave kHeader5
// followed by it in the caller's buffer.
const std::string kPunch = "0001234567 2601151230";
// The clock's reply carries these bytes ahead of the punch text, and the buffer gets them too, so
// a good poll of clock 5 yields kHeader5 + record.
const std::string kHeader5 = "\\A%\x1d";
const std::string kPoll5 = "\x05!%P\x04";
const std::string kAck5 = "\x01!%\x06\x04";
const std::string kNak5 = "\x01!%\x15\x04";

class SerialPollPoll : public PortFixture {
protected:
    // Returns the raw bytes of each frame the emulated clock has received from the library, in
    // arrival order, so a test can compare the whole exchange at once.
    std::vector<std::string> sent()
    {
        std::vector<std::string> bytes;
        for (const auto &f : clock().received())
            bytes.push_back(f.bytes);
        return bytes;
    }

    // Zero-filled so any text found in it was written by the library during the test.
    char m_buffer[1551] = {};
};

// With nothing queued, the buffer gets a single byte, no upload file is created even though a path
// is given, and only the poll goes out.
TEST_F(SerialPollPoll, NothingToSendLeavesEotInBufferAndWritesNoFile)
{
    openClock();
    const std::string file = path("poll.txt");
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, file.c_str(), m_buffer), TEVPOL_NOTHING_WAITING);
    EXPECT_STREQ(m_buffer, "\x04");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(sent(), (std::vector<std::string>{kPoll5}));
}

// Without an upload file the library does not acknowledge: only the poll is sent and the clock
// still holds the record, leaving it to the caller.
TEST_F(SerialPollPoll, RecordLandsInBufferWithHeaderAndIsNotAcknowledged)
{
    openClock();
    clock().queueRecord(kPunch);
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, nullptr, m_buffer), TEVPOL_RECORD_RECEIVED);
    EXPECT_EQ(std::string(m_buffer), kHeader5 + kPunch);
    EXPECT_EQ(sent(), (std::vector<std::string>{kPoll5}));
    EXPECT_EQ(clock().pendingRecords(), 1u);
}

// The acknowledgement reaches the clock asynchronously, so the test waits for two frames (poll and
// ACK) before checking; after it, the clock has dropped the first record and the next poll returns
// "second".
TEST_F(SerialPollPoll, CallerAcknowledgesAndTheClockMovesOn)
{
    openClock();
    clock().queueRecord(kPunch);
    clock().queueRecord("second");
    ASSERT_EQ(PollTimeClock(m_port, 1, 5, nullptr, m_buffer), TEVPOL_RECORD_RECEIVED);
    EXPECT_EQ(SendAckTimeClock(m_port, 1, 5), TEVPOL_DONE);
    ASSERT_TRUE(clock().waitForFrames(2));
    EXPECT_EQ(sent().back(), kAck5);
    ASSERT_EQ(PollTimeClock(m_port, 1, 5, nullptr, m_buffer), TEVPOL_RECORD_RECEIVED);
    EXPECT_EQ(std::string(m_buffer), kHeader5 + "second");
}

TEST_F(SerialPollPoll, NakFromCallerGoesOutAsNakFrame)
{
    openClock();
    // Terminal 2 and clock 7 give a frame unlike kNak5, showing that both numbers go into the
    // frame.
    EXPECT_EQ(SendNakTimeClock(m_port, 2, 7), TEVPOL_DONE);
    ASSERT_TRUE(clock().waitForFrames(1));
    EXPECT_EQ(sent(), (std::vector<std::string>{"\x01\"'\x15\x04"}));
}

TEST_F(SerialPollPoll, PollWithoutBufferStillReportsTheRecord)
{
    openClock();
    clock().queueRecord(kPunch);
    // A null buffer is accepted; the result still reports the record.
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, nullptr, nullptr), TEVPOL_RECORD_RECEIVED);
}

// Pairs a label printed on failure with the fault injected into the clock's next poll reply.
struct BadReply {
    const char *name;
    Fault fault;
};

// Each is refused with a NAK and reported as 2; the record stays with the
// clock and the next poll gets it.
TEST_F(SerialPollPoll, DamagedRecordIsNakedAndComesAgain)
{
    openClock();
    clock().queueRecord(kPunch);
    const BadReply cases[] = {
        {"bad check", Fault::BadCheck},
        {"no ETX", Fault::NoEtx},
        {"cut short", Fault::CutShort},
    };
    // Each pass counts the frames seen so far and fills the buffer with 'z', so the test can see
    // the library empty it and can wait for exactly the poll and the NAK that follow.
    for (const BadReply &c : cases) {
        clock().inject(Frame::Poll, c.fault);
        const std::size_t before = clock().received().size();
        std::memset(m_buffer, 'z', 16);
        EXPECT_EQ(PollTimeClock(m_port, 1, 5, nullptr, m_buffer), TEVPOL_NO_REPLY) << c.name;
        EXPECT_EQ(m_buffer[0], '\0') << c.name;
        ASSERT_TRUE(clock().waitForFrames(before + 2)) << c.name;
        EXPECT_EQ(sent().back(), kNak5) << c.name;
    }
    // The record was never acknowledged, so a clean poll still gets it.
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, nullptr, m_buffer), TEVPOL_RECORD_RECEIVED);
    EXPECT_EQ(std::string(m_buffer), kHeader5 + kPunch);
}

// Exact bytes the clock sends in place of its reply.
struct RawReply {
    const char *name;
    std::string bytes;
};

// Replies whose check would read past their end or copy a negative length.
TEST_F(SerialPollPoll, RepliesTooShortForTheirTrailerAreBadChecks)
{
    openClock();
    const RawReply cases[] = {
        // clang-format off
        {"ETX then EOT", "\x01!%\x02" "0001234567\x03\x04"s},
        {"ETX and one check character", "\x01!%\x02" "0001234567\x03" "1\x04"s},
        {"seven bytes", "\x01!%\x02\x03" "0\x04"s},
        {"a NAK frame", kNak5},
        {"a lone SOH", "\x01\x04"s},
        // clang-format on
    };
    // Each reply is refused with an empty buffer; unlike the damaged records, no NAK is checked
    // here.
    for (const RawReply &c : cases) {
        clock().injectReply(Frame::Poll, c.bytes);
        EXPECT_EQ(PollTimeClock(m_port, 1, 5, nullptr, m_buffer), TEVPOL_NO_REPLY) << c.name;
        EXPECT_EQ(m_buffer[0], '\0') << c.name;
    }
}

// Nothing lies between the four-byte prefix and ETX, and the two check characters that follow are
// accepted, so the text is empty.
TEST_F(SerialPollPoll, ShortestGoodRecordGivesEmptyText)
{
    openClock();
    clock().injectReply(Frame::Poll, "\x01!%\x02\x03"
                                     "04\x04"s);
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, nullptr, m_buffer), TEVPOL_RECORD_RECEIVED);
    EXPECT_STREQ(m_buffer, "");
}

TEST_F(SerialPollPoll, SilentClockIsNoReplyAfterOneWait)
{
    openClock();
    clock().inject(Frame::Poll, Fault::Silence);
    uint32_t result = 0;
    // SecondsFor times the call; a result within one reply wait shows that a silent clock is not
    // polled again.
    const double seconds = SecondsFor([&] { result = PollTimeClock(m_port, 1, 5, nullptr, m_buffer); });
    EXPECT_EQ(result, TEVPOL_NO_REPLY);
    EXPECT_GE(seconds, kReplyWaitMin);
    EXPECT_LE(seconds, kReplyWaitMax);
}

TEST_F(SerialPollPoll, RawClockNumberPollsTheReducedClock)
{
    openClock();
    clock().queueRecord(kPunch);
    // 128 + 5 = 133, yet the frames sent equal kPoll5 and kAck5, so the 128 is dropped before the
    // frame is built.
    EXPECT_EQ(PollTimeClock(m_port, 1, 128 + 5, nullptr, m_buffer), TEVPOL_RECORD_RECEIVED);
    EXPECT_EQ(SendAckTimeClock(m_port, 1, 128 + 5), TEVPOL_DONE);
    ASSERT_TRUE(clock().waitForFrames(2));
    EXPECT_EQ(sent(), (std::vector<std::string>{kPoll5, kAck5}));
}

TEST_F(SerialPollPoll, RecordWithoutEotIsNoReply)
{
    openClock();
    clock().queueRecord(kPunch);
    clock().inject(Frame::Poll, Fault::NoEot);
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, nullptr, m_buffer), TEVPOL_NO_REPLY);
}

// The clock writes its reply in pieces; the library keeps reading until the record is whole.
TEST_F(SerialPollPoll, RecordSplitAcrossWritesIsReadWhole)
{
    openClock();
    clock().queueRecord(kPunch);
    clock().splitWrites(true);
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, nullptr, m_buffer), TEVPOL_RECORD_RECEIVED);
    EXPECT_EQ(std::string(m_buffer), kHeader5 + kPunch);
}

TEST_F(SerialPollPoll, BytesAfterTheEotAreNotPartOfTheRecord)
{
    openClock();
    // "garbage" follows the closing byte; the buffer must still hold only header and punch.
    clock().injectReply(Frame::Poll, "\x01!%\x02\\A%\x1d"
                                     "0001234567 2601151230\x03"
                                     "00\x04"
                                     "garbage"s);
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, nullptr, m_buffer), TEVPOL_RECORD_RECEIVED);
    EXPECT_EQ(std::string(m_buffer), kHeader5 + kPunch);
}

TEST_F(SerialPollPoll, OverlongReplyIsCutToTheBufferAndRefused)
{
    openClock();
    // 600 bytes of text between the prefix and ETX; the reply is refused and the buffer emptied.
    clock().injectReply(Frame::Poll, "\x01!%\x02" + std::string(600, 'x') +
                                         "\x03"
                                         "00\x04"s);
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, nullptr, m_buffer), TEVPOL_NO_REPLY);
    EXPECT_EQ(m_buffer[0], '\0');
}

TEST_F(SerialPollPoll, Terminal32IsPolledAndNakedAs40)
{
    // The emulated clock answers as terminal 1, clock 32; the cut-short reply makes a NAK follow
    // the poll, and both frames differ from those for clock 5.
    openClock(1, 32);
    clock().inject(Frame::Poll, Fault::CutShort);
    clock().queueRecord(kPunch);
    EXPECT_EQ(PollTimeClock(m_port, 1, 32, nullptr, m_buffer), TEVPOL_NO_REPLY);
    ASSERT_TRUE(clock().waitForFrames(2));
    EXPECT_EQ(sent(), (std::vector<std::string>{"\x05!@P\x04", "\x01!@\x15\x04"}));
}

TEST_F(SerialPollPoll, UploadFileGetsRecordAndTrailerAndRecordIsAcknowledged)
{
    openClock();
    clock().queueRecord(kPunch);
    const std::string file = path("poll.txt");
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, file.c_str(), m_buffer), TEVPOL_RECORD_RECEIVED);
    // The file holds the frame after its first four bytes: header, punch, ETX, two check
    // characters and the closing byte. With a file given, the library acknowledges by itself, so
    // the clock has nothing left.
    const std::string frame = "\x01!%\x02" + kHeader5 + kPunch +
                              "\x03"
                              "00\x04"s;
    EXPECT_EQ(readFile(file), frame.substr(4));
    EXPECT_EQ(std::string(m_buffer), kHeader5 + kPunch);
    ASSERT_TRUE(clock().waitForFrames(2));
    EXPECT_EQ(sent(), (std::vector<std::string>{kPoll5, kAck5}));
    EXPECT_EQ(clock().pendingRecords(), 0u);
}

TEST_F(SerialPollPoll, UploadFileIsReplacedNotOverlaid)
{
    openClock();
    clock().queueRecord("short");
    const std::string file = path("poll.txt");
    // 400 bytes are written first; afterwards the file holds 4 + 5 + 4 = 13 bytes, so it was
    // truncated, not written over in place.
    writeFile(file, std::string(400, 'o'));
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, file.c_str(), nullptr), TEVPOL_RECORD_RECEIVED);
    const std::string content = readFile(file);
    EXPECT_EQ(content.substr(0, kHeader5.size() + 5), kHeader5 + "short");
    EXPECT_EQ(content.size(), kHeader5.size() + 5 + 4);
}

TEST_F(SerialPollPoll, UnwritableUploadFileIsFileErrorAndRecordStaysUnacknowledged)
{
    openClock();
    clock().queueRecord(kPunch);
    // The directory "missing" does not exist, so the file cannot be created; the record gets no
    // ACK and stays with the clock.
    const std::string file = path("missing/poll.txt");
    EXPECT_EQ(PollTimeClock(m_port, 1, 5, file.c_str(), m_buffer), TEVPOL_FILE_ERROR);
    EXPECT_EQ(sent(), (std::vector<std::string>{kPoll5}));
    EXPECT_EQ(clock().pendingRecords(), 1u);
}

// Uses no emulated clock; each call gets a descriptor of its own.
class SerialPollWrite : public PortFixture {};

// A descriptor that cannot be written stands for a port whose writes fail.
TEST_F(SerialPollWrite, FailedWritesAreNotSent)
{
    // O_CLOEXEC keeps the descriptor out of any child process; writes to a read-only descriptor
    // fail, so every call reports TEVPOL_NOT_SENT.
    const int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    EXPECT_EQ(SendAckTimeClock(readOnly, 1, 5), TEVPOL_NOT_SENT);
    EXPECT_EQ(SendNakTimeClock(readOnly, 1, 5), TEVPOL_NOT_SENT);
    EXPECT_EQ(SendMsgTimeClock(readOnly, 1, 5, "HELLO"), TEVPOL_NOT_SENT);
    EXPECT_EQ(PollTimeClock(readOnly, 1, 5, nullptr, nullptr), TEVPOL_NOT_SENT);
    close(readOnly);
}

} // namespace
} // namespace TevTest
