/*
 * Helpers of the TCP/IP link library that map controller and terminal to clock numbers and back,
 * turn clock numbers into hosts-file names and back, and build data frames and the set-time text.
 * runDownload sends a file line by line through the read, send and pause calls the caller
 * supplies. A clock argument of 128 or more leaves the data header out.
 */
#include "linkcore.h"

#include <tevlink.h>

#include <cstdio>

namespace tevlink {

// Writes exactly digits digits, most significant first and zero padded, then a NUL: 7 in radix 10
// with 3 digits gives "007".
void formatFixed(uint32_t val, char *out, int radix, int digits)
{
    if (out == nullptr)
        return;
    if (radix < 1 || digits <= 0) {
        *out = '\0';
        return;
    }
    uint64_t remaining = val;
    for (int k = digits - 1; k >= 0; --k) {
        // radix^k beyond the value's range means a leading zero digit.
        uint64_t power = 1;
        bool beyond = false;
        for (int i = 0; i < k && !beyond; ++i) {
            power *= static_cast<uint64_t>(radix);
            beyond = power > UINT32_MAX;
        }
        uint64_t digit = beyond ? 0 : remaining / power;
        if (!beyond)
            remaining %= power;
        *out++ = static_cast<char>('0' + digit);
    }
    *out = '\0';
}

int64_t clockNumber(int controller, int clock)
{
    // Controller 2, clock 5 gives 32 + 5 = 37; the 64-bit sum cannot overflow for any int
    // controller.
    return (static_cast<int64_t>(controller) - 1) * TEVLINK_CLOCKS_PER_CONTROLLER + clock;
}

ClockTarget clockTarget(int controller, int clock)
{
    bool raw = clock >= TEVLINK_RAW_CLOCK_BASE;
    int headerClock = raw ? clock - TEVLINK_RAW_CLOCK_BASE : clock;
    return {headerClock, clockNumber(controller, headerClock), raw};
}

ClockTarget framedTarget(int64_t number)
{
    // For numbers from 1 this reverses clockNumber: 37 gives terminal (36 mod 32) + 1 = 5.
    return {static_cast<int>((number - 1) % TEVLINK_CLOCKS_PER_CONTROLLER + 1), number, false};
}

std::string clockName(int64_t number)
{
    char digits[16];
    formatFixed(static_cast<uint32_t>(number), digits, 10, kNameDigits);
    return std::string(TerminalAliasPrefix) + digits;
}

int clockNumberOfName(std::string_view name)
{
    std::string_view prefix(TerminalAliasPrefix);
    // Anything but the exact, case-sensitive prefix followed by kNameDigits decimal digits gives
    // 0.
    if (name.size() != prefix.size() + kNameDigits || name.substr(0, prefix.size()) != prefix)
        return 0;
    int n = 0;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool buildFrame(std::string &out, const ClockTarget &target, std::string_view text)
{
    // The buffer is cleared first, so a refused text leaves out empty; the limit counts the text,
    // not the header.
    out.clear();
    if (text.size() > kMaxFrameText)
        return false;
    if (!target.raw)
        out += LinkFrame::MessageHeader(target.headerClock);
    out.append(text);
    return true;
}

std::string timeCommand(const std::tm &when)
{
    // Two digits for every century, not only 1900-2099.
    int year = ((when.tm_year % 100) + 100) % 100;
    char text[32];
    std::snprintf(text, sizeof text, "T00%.2d%.2d%.2d%.2d%.2d%.2d", year, when.tm_mon + 1, when.tm_mday, when.tm_hour,
                  when.tm_min, when.tm_sec);
    return text;
}

uint32_t runDownload(const DownloadIo &io)
{
    std::string line;
    char block[kDownloadBlock];
    for (;;) {
        long got = io.read(block, sizeof block);
        if (got < 0)
            return TEVTCP_FILE_ERROR;
        if (got == 0)
            break;
        for (long i = 0; i < got; ++i) {
            char c = block[i];
            // CR ends a line, so CR LF and a lone CR both end lines; an empty line between two CRs
            // is still sent.
            if (c == LF)
                continue;
            if (c != CR) {
                // Lines sent before the overlong one stay sent.
                if (line.size() == kMaxMessageText)
                    return TEVTCP_NOT_SENT;
                line += c;
                continue;
            }
            if (uint32_t r = io.send(line); r != TEVTCP_DONE)
                return r;
            io.pause(line.size() > kLongLineChars ? kDownloadPauseLongMs : kDownloadPauseShortMs);
            line.clear();
        }
    }
    // A last line with no CR is sent without a pause after it.
    if (!line.empty())
        return io.send(line);
    return TEVTCP_DONE;
}

}  // namespace tevlink
