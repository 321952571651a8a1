/*
 * Builds and checks the clock line's frames as byte strings. Polls, selects and the host's and
 * clock's acknowledgements are five-byte short frames from ShortFrame: a lead byte, the
 * controller's address character, the terminal's address character, a kind byte and EOT. A data
 * frame wraps its text in SOH, both addresses and STX, adds the terminal header unless the frame
 * is raw, then ETX, two LRC characters and EOT. Options.wrapTerminal32 changes only the head
 * address of terminal kWrappedTerminal and the acknowledgement expected from it. ReplyCheckGood
 * recomputes the same XOR that BuildDataFrame appends.
 */
#include "libs/frame/LinkFrame.h"

namespace LinkFrame {

namespace {

constexpr int kNibbleMask = 0x0F;
constexpr int kLrcCharBase = 0x30;
// The acknowledgement address of a wrapped terminal 32.
constexpr char kWrappedAckAddress = 0x21;

char HeadAddress(int terminal, const Options &options)
{
    // Terminal 32 goes as AddressChar(0), which is 0x20, instead of 0x40. The header inside the
    // text still uses AddressChar(terminal).
    if (options.wrapTerminal32 && terminal == kWrappedTerminal)
        return AddressChar(0);
    return AddressChar(terminal);
}

std::string ShortFrame(char lead, int controller, char terminalChar, char kind)
{
    return {lead, AddressChar(controller), terminalChar, kind, EOT};
}

} // namespace

char AddressChar(int number)
{
    return static_cast<char>(number + kAddressBias);
}

std::string BuildSelectMsg(int controller, int terminal, Options options)
{
    return ShortFrame(ENQ, controller, HeadAddress(terminal, options), SelectChar);
}

std::string BuildPollMsg(int controller, int terminal)
{
    return ShortFrame(ENQ, controller, AddressChar(terminal), PollChar);
}

std::string BuildAckMsg(int controller, int terminal)
{
    return ShortFrame(SOH, controller, AddressChar(terminal), ACK);
}

std::string BuildNakMsg(int controller, int terminal)
{
    return ShortFrame(SOH, controller, AddressChar(terminal), NAK);
}

std::string ExpectedClockAck(int controller, int terminal, Options options)
{
    const char address = options.wrapTerminal32 && terminal == kWrappedTerminal ? kWrappedAckAddress
                                                                                : AddressChar(terminal);
    return ShortFrame(SOH, controller, address, ACK);
}

std::string MessageHeader(int terminal)
{
    return {HeaderLead, HeaderKind, AddressChar(terminal), GS};
}

std::string BuildDataFrame(int controller, int terminal, std::string_view text, Options options)
{
    std::string frame{SOH, AddressChar(controller), HeadAddress(terminal, options), STX};
    if (!options.raw)
        frame += MessageHeader(terminal);
    frame += text;
    frame += ETX;
    // The XOR covers SOH through ETX inclusive, so it must be taken before the check characters
    // and EOT are appended. ReplyCheckGood checks the same span.
    const Lrc lrc = FrameLrc(frame);
    frame += LrcChar(lrc.high);
    frame += LrcChar(lrc.low);
    frame += EOT;
    return frame;
}

Lrc FrameLrc(std::string_view bytes)
{
    unsigned x = 0;
    for (const char c : bytes)
        x ^= static_cast<unsigned char>(c);
    // For example, x = 0x5A gives high 5 and low 10, which LrcChar sends as '5' and ':'.
    return {static_cast<int>(x >> 4), static_cast<int>(x & kNibbleMask)};
}

char LrcChar(int nibble)
{
    return static_cast<char>(kLrcCharBase | (nibble & kNibbleMask));
}

bool ReplyCheckGood(std::string_view reply)
{
    const auto etx = reply.find(ETX);
    // Both check characters must follow the ETX inside the reply.
    if (etx == std::string_view::npos || reply.size() - etx < 3)
        return false;
    const Lrc lrc = FrameLrc(reply.substr(0, etx + 1));
    // Only the low four bits of each received character are compared, so a character is judged by
    // its nibble alone.
    return lrc.high == (reply[etx + 1] & kNibbleMask) && lrc.low == (reply[etx + 2] & kNibbleMask);
}

} // namespace LinkFrame
