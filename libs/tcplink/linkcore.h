// The socket-free part of the TCP/IP clock link: names, frames, the time
// command and the pacing of a command-file download. Kept apart so it can be
// tested without sockets, a clock or a wall clock.
#pragma once

#include <tevlink.h>

#include "libs/frame/LinkFrame.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace tevlink {

constexpr char CR = 0x0D;
constexpr char LF = 0x0A;

constexpr int kTableSize = 128;
constexpr int kNameDigits = 3;

constexpr std::size_t kFrameSize = 1500;  // header, text and NUL
constexpr std::size_t kMaxFrameText = kFrameSize - LinkFrame::kHeaderSize - 1;
constexpr std::size_t kMessageSize = 750;  // message and download-line buffers, NUL included
constexpr std::size_t kMaxMessageText = kMessageSize - 1;
constexpr std::size_t kReceiveArea = TEVTCP_RECEIVE_MAX + 2;  // data, then ETX (or CR) and NUL

constexpr std::size_t kDownloadBlock = 750;
constexpr std::size_t kLongLineChars = 50;
constexpr int kDownloadPauseShortMs = 100;
constexpr int kDownloadPauseLongMs = 200;  // longer lines take the clock longer to store

// Writes exactly `digits` digits of `val` in `radix` and a NUL. Digit values
// above 9 continue after '9'. A radix of 0 or less has no powers to divide
// by: only the NUL.
void formatFixed(uint32_t val, char *out, int radix, int digits);

// Clock n of the link: the clock-th of the controller's clocks.
int64_t clockNumber(int controller, int clock);

// The clock a call addresses: its number (a clock argument from
// TEVLINK_RAW_CLOCK_BASE on names the clock that many lower) and whether the
// text goes out without header.
struct ClockTarget {
    int headerClock;  // the clock argument as sent in the header
    int64_t number;
    bool raw;
};
ClockTarget clockTarget(int controller, int clock);
// Clock n addressed with the header.
ClockTarget framedTarget(int64_t number);

// The table name of clock n: the terminal prefix and n in three digits.
std::string clockName(int64_t number);

// Clock n named by `name`, or 0 when `name` is not a clock name.
int clockNumberOfName(std::string_view name);

// Header and text, or the text alone in raw mode. False (and `out` empty)
// when the text does not fit the frame.
bool buildFrame(std::string &out, const ClockTarget &target, std::string_view text);

// "T00" followed by YYMMDDhhmmss of `when`.
std::string timeCommand(const std::tm &when);

// Sends the lines of a command file: CR ends a line, LF is skipped, each
// sent line is followed by a pause that grows with its length. Stops at the
// first line that is not sent or is longer than a message may be.
struct DownloadIo {
    std::function<long(char *, std::size_t)> read;  // bytes read, 0 at the end, -1 on error
    std::function<uint32_t(const std::string &)> send;  // TEVTCP_DONE when sent
    std::function<void(int ms)> pause;
};
uint32_t runDownload(const DownloadIo &io);

}  // namespace tevlink
