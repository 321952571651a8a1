// Command-file downloads: one data frame per line, stopping at the first
// line that fails.
#include "tests/serialpoll/PortFixture.h"

#include <string>
#include <vector>

namespace TevTest {
namespace {

using namespace std::string_literals;

// Sends a command file to a clock through DownloadTimeClock and checks what an emulated clock
// accepted. The download helper writes the file and starts the download, and headed builds the
// expected texts by prefixing each line with kHeader5. The cases cover line-end handling, long and
// overlong lines, a raw clock number, empty and missing files, and stopping at the first line that
// fails.
const std::string kHeader5 = "\\A%\x1d";

class SerialPollDownload : public PortFixture {
protected:
    // Writes content to TEVCMD.DLD in the fixture's directory and returns the download's status
    // code.
    uint32_t download(const std::string &content, int32_t clockNumber = kTerminal)
    {
        const std::string file = path("TEVCMD.DLD");
        writeFile(file, content);
        return DownloadTimeClock(m_port, kController, clockNumber, file.c_str());
    }

    // Expected accepted texts for a headered clock: each line after the header.
    std::vector<std::string> headed(const std::vector<std::string> &lines)
    {
        std::vector<std::string> texts;
        for (const std::string &line : lines)
            texts.push_back(kHeader5 + line);
        return texts;
    }
};

TEST_F(SerialPollDownload, EachLineGoesOutAsOneFrameWithLineEndsDropped)
{
    openClock();
    EXPECT_EQ(download("LPB00\x1e\r\nT10\x1e\r\nO10\x1e"), TEVPOL_DONE);
    EXPECT_EQ(clock().acceptedTexts(), headed({"LPB00\x1e", "T10\x1e", "O10\x1e"}));
}

TEST_F(SerialPollDownload, LinesLongerThanOneFileChunkArriveWhole)
{
    openClock();
    const std::string a(200, 'a'), b(200, 'b');
    EXPECT_EQ(download(a + "\r\n" + b + "\r\n"), TEVPOL_DONE);
    EXPECT_EQ(clock().acceptedTexts(), headed({a, b}));
}

TEST_F(SerialPollDownload, CarriageReturnAloneEndsALineAndLoneLineFeedsVanish)
{
    openClock();
    EXPECT_EQ(download("A\rB\nC\r"), TEVPOL_DONE);
    // "\r" ends "A"; the lone "\n" is dropped, joining "B" and "C"; the final "\r" ends "BC".
    EXPECT_EQ(clock().acceptedTexts(), headed({"A", "BC"}));
}

TEST_F(SerialPollDownload, RawClockGetsEveryLineRaw)
{
    openClock();
    // Clock 128 + 5 receives the lines without the header.
    EXPECT_EQ(download("A\r\nB\r\n", 128 + 5), TEVPOL_DONE);
    EXPECT_EQ(clock().acceptedTexts(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(SerialPollDownload, EmptyFileSendsNothing)
{
    openClock();
    EXPECT_EQ(download(""), TEVPOL_DONE);
    EXPECT_TRUE(clock().received().empty());
}

TEST_F(SerialPollDownload, FirstFailingLineStopsTheDownloadWithItsCode)
{
    openClock();
    clock().inject(Frame::Data, Fault::Nak, 15, 1);
    // "one" is accepted, "two" draws the fifteen naks that give up, and "three" is never sent.
    EXPECT_EQ(download("one\r\ntwo\r\nthree\r\n"), TEVPOL_GAVE_UP);
    EXPECT_EQ(clock().acceptedTexts(), headed({"one"}));
    for (const auto &frame : clock().received())
        EXPECT_EQ(frame.bytes.find("three"), std::string::npos);
}

TEST_F(SerialPollDownload, SilentClockStopsTheDownloadAtOnce)
{
    openClock();
    clock().inject(Frame::Select, Fault::Silence);
    EXPECT_EQ(download("one\r\ntwo\r\n"), TEVPOL_NO_REPLY);
    EXPECT_EQ(clock().receivedKinds(), (std::vector<Frame>{Frame::Select}));
}

TEST_F(SerialPollDownload, OverlongLineStopsWithOneAfterTheLinesBefore)
{
    openClock();
    const std::string cases[] = {std::string(263, 'x'), std::string(274, 'x'), std::string(5000, 'x')};
    for (const std::string &line : cases) {
        // Accepted texts add up across iterations, so each iteration counts only what it added.
        const std::size_t before = clock().acceptedTexts().size();
        EXPECT_EQ(download("one\r\n" + line + "\r\nthree\r\n"), TEVPOL_GAVE_UP) << line.size();
        const auto texts = clock().acceptedTexts();
        // Only "one" is added before the overlong line stops the download.
        ASSERT_EQ(texts.size(), before + 1) << line.size();
        EXPECT_EQ(texts.back(), kHeader5 + "one");
    }
}

TEST_F(SerialPollDownload, LongestLineThatFitsIsSent)
{
    openClock();
    // 262 characters is the longest headered line accepted; 263 gives up.
    const std::string line(262, 'x');
    EXPECT_EQ(download(line + "\r\n"), TEVPOL_DONE);
    EXPECT_EQ(clock().acceptedTexts(), headed({line}));
}

TEST_F(SerialPollDownload, MissingOrUnnamedFileIsFileError)
{
    openClock();
    // A missing file, a null name and a directory each fail before anything is sent.
    EXPECT_EQ(DownloadTimeClock(m_port, 1, 5, path("absent.dld").c_str()), TEVPOL_FILE_ERROR);
    EXPECT_EQ(DownloadTimeClock(m_port, 1, 5, nullptr), TEVPOL_FILE_ERROR);
    EXPECT_EQ(DownloadTimeClock(m_port, 1, 5, m_dir.c_str()), TEVPOL_FILE_ERROR);
    EXPECT_TRUE(clock().received().empty());
}

} // namespace
} // namespace TevTest
