/*
 * Emulates a badge clock's side of the TCP link for tests. It builds punch and keep-alive records,
 * connects from a chosen local address with retries, and sends and receives over one non-blocking
 * socket. Received bytes collect in stream_ through pump, and messages() splits that whole stream
 * again at every "\A", clock character and GS header each time it is called. After each pump,
 * applyAckRequests checks only the messages it has not scanned yet, so scanned_ must be zeroed
 * whenever stream_ is cleared, as reconnect and clearReceived do. sendAckPaced drives many
 * connected clocks at once by polling their descriptors directly instead of using pump.
 */
#include "TcpClock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tevtest {
namespace {

// Record bytes as punchRecord lays them out: ETX ends a record, GS closes the header, RS ends the
// badge and each field, and US comes before the stamp.
constexpr char ETX = 0x03;
constexpr char GS = 0x1D;
constexpr char RS = 0x1E;
constexpr char US = 0x1F;
// Backslash, 'A', the clock character and GS.
constexpr std::size_t kHeaderSize = 4;
constexpr auto kRetryStep = 10ms;
// Once data has arrived, pump stops after this much silence instead of waiting out its whole
// deadline.
constexpr auto kQuiet = 30ms;
// Compared with a message's whole text after its header, so extra bytes in the same message stop a
// match.
constexpr char kAckRequest[] = " TEV REQ";
constexpr char kAckOff[] = " TEV NOT";

bool isHeaderAt(std::string_view s, std::size_t i)
{
    // The size check runs first so the indexing never reads past the end; the clock character at i
    // + 2 is not checked, so any byte there is accepted.
    return i + kHeaderSize <= s.size() && s[i] == '\\' && s[i + 1] == 'A' && s[i + 3] == GS;
}

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    // Clamped to zero once the deadline has passed, because poll treats a negative timeout as
    // waiting forever.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// Binding to port 0 lets the kernel choose a free port, and getsockname reads it back. The socket
// is then closed, so the port is only known to be free at that moment. Returns 0 if binding or the
// lookup fails.
uint16_t freeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0;
    close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

// Each message runs from a header to the next header or the end of the stream. For example, "xy"
// followed by "\A!" GS "hi" gives an unframed "xy" and then a framed message with clock '!' and
// text "hi". Two headers in a row give an empty text, and a trailing partial record becomes a
// message whose text is still growing.
std::vector<PcMessage> splitMessages(std::string_view stream)
{
    std::vector<PcMessage> out;
    std::size_t i = 0;
    while (i < stream.size()) {
        PcMessage m;
        std::size_t start = i;
        if (isHeaderAt(stream, i)) {
            m.framed = true;
            m.clockChar = stream[i + 2];
            start = i + kHeaderSize;
        }
        std::size_t end = start;
        // Only a header ends a message, so ETX and any other byte stay in the text.
        while (end < stream.size() && !isHeaderAt(stream, end))
            ++end;
        m.text = std::string(stream.substr(start, end - start));
        out.push_back(std::move(m));
        i = end;
    }
    return out;
}

namespace {
std::string recordHeader(int terminal)
{
    std::string r = "\\A";
    // Terminal 1 becomes 0x21, the character '!'.
    r += static_cast<char>(terminal + 0x20);
    r += GS;
    return r;
}
}  // namespace

std::string punchRecord(int terminal, std::string_view badge, std::string_view stamp, int function,
                        const std::vector<std::string> &fields)
{
    std::string r = recordHeader(terminal) + "P0";
    // One character, '0' + function, so only functions 0 to 9 give a digit.
    r += static_cast<char>('0' + function);
    r += RS;
    r += badge;
    r += RS;
    r += US;
    r += stamp;
    r += '0';
    for (const std::string &f : fields) {
        r += f;
        r += RS;
    }
    r += ETX;
    return r;
}

std::string keepAliveRecord(int terminal)
{
    return recordHeader(terminal) + " TEV KEEPALIVE";
}

TcpClock::TcpClock(std::string localAddress, uint16_t serverPort, std::string serverAddress)
    : localAddress_(std::move(localAddress)), serverAddress_(std::move(serverAddress)), serverPort_(serverPort)
{
}

TcpClock::~TcpClock()
{
    if (fd_ >= 0)
        close(fd_);
}

// Each try uses a fresh socket bound to localAddress_, so the PC sees the clock's own loopback
// address. The local port is left at 0 for the kernel to choose. Gives up at once if a socket
// cannot be made or bound, and otherwise retries every kRetryStep until the deadline.
bool TcpClock::connect(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, localAddress_.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(serverPort_);
    inet_pton(AF_INET, serverAddress_.c_str(), &server.sin_addr);

    while (Clock::now() < deadline) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // Set before connect, so the smaller buffer is in place from the handshake on.
        if (receiveBuffer_ > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
        if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            close(fd);
            return false;
        }
        int r = ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server);
        // A non-blocking connect reports EINPROGRESS. Writability then means the attempt finished,
        // and SO_ERROR tells whether it succeeded. If poll times out, r stays non-zero and the try
        // is closed.
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, remainingMs(deadline)) == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                r = error == 0 ? 0 : -1;
            }
        }
        if (r == 0) {
            // Each send leaves at once, as a clock's records do.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            fd_ = fd;
            peerClosed_ = false;
            // peerClosed_ and ackMode_ are cleared only here, so they describe the current
            // connection.
            ackMode_ = false;  // a new connection starts without acknowledgements
            return true;
        }
        close(fd);
        std::this_thread::sleep_for(kRetryStep);
    }
    return false;
}

// Partial sends drop what went out and loop on the rest. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE. Would-block and interrupted sends wait for writability until
// the shared deadline, and any other error returns false.
bool TcpClock::send(std::string_view bytes, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        if (fd_ < 0)
            return false;
        ssize_t r = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (r > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(r));
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0)
            return false;
    }
    return true;
}

// The first poll waits up to the full deadline. After the first block arrives, each poll waits
// only kQuiet, so pump can run past `wait`. For example, with wait 500ms and blocks at 10ms and
// 20ms, it returns about 50ms after starting. With a wait of 0, every timeout is 0, so only bytes
// that are already there are read.
bool TcpClock::pump(std::chrono::milliseconds wait)
{
    if (fd_ < 0)
        return false;
    auto deadline = Clock::now() + wait;
    bool gotAny = false;
    for (;;) {
        int timeout = gotAny && wait.count() > 0 ? static_cast<int>(kQuiet.count()) : remainingMs(deadline);
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout) <= 0)
            break;
        char block[4096];
        ssize_t r = recv(fd_, block, sizeof block, 0);
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // Zero means an orderly close, and any other error, such as a reset, is treated the same
        // way. peerClosed_ stays set until the next connect.
        if (r <= 0) {
            peerClosed_ = true;
            break;
        }
        stream_.append(block, static_cast<std::size_t>(r));
        gotAny = true;
    }
    // Runs even when nothing new arrived; the result also reports an earlier close.
    applyAckRequests();
    return !peerClosed_;
}

// Counts every message in stream_, including those received before this call, unless clearReceived
// ran. Stops early once pump reports the peer closed.
bool TcpClock::waitForMessages(std::size_t count, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (messages().size() < count && Clock::now() < deadline)
        if (!pump(std::chrono::milliseconds(remainingMs(deadline))))
            break;
    return messages().size() >= count;
}

void TcpClock::applyAckRequests()
{
    std::vector<PcMessage> all = messages();
    // scanned_ is an index into messages(), so only messages added since the last call are
    // checked, and the last request seen decides the mode.
    for (; scanned_ < all.size(); ++scanned_) {
        if (all[scanned_].text == kAckRequest)
            ackMode_ = true;
        else if (all[scanned_].text == kAckOff)
            ackMode_ = false;
    }
}

void TcpClock::disconnect()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void TcpClock::reset()
{
    if (fd_ < 0)
        return;
    // A linger of zero seconds makes close send a reset instead of an orderly end.
    linger abortive{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close(fd_);
    fd_ = -1;
}

bool TcpClock::reconnect(std::chrono::milliseconds timeout)
{
    disconnect();
    // disconnect keeps received data; reconnect drops it so the new connection's messages start at
    // index 0.
    stream_.clear();
    scanned_ = 0;
    return connect(timeout);
}

// Each clock sends record(i, 0) at once. Every " TEV ACK" found in its received bytes records a
// latency and sends record(i, k) with the count of acknowledgements so far, until perClock are
// acknowledged. Ends when all clocks finish or no clock receives anything for kQuietGiveUpMs. The
// descriptors are read once, so the clocks must already be connected.
std::vector<double> sendAckPaced(std::vector<std::unique_ptr<TcpClock>> &clocks, int perClock,
                                 const std::function<std::string(int i, int k)> &record)
{
    constexpr std::string_view kAck = " TEV ACK";
    constexpr int kQuietGiveUpMs = 5000;
    const std::size_t count = clocks.size();
    std::vector<double> latencies;
    latencies.reserve(count * static_cast<std::size_t>(perClock));
    std::vector<int> acked(count, 0);
    std::vector<Clock::time_point> sentAt(count);
    std::vector<std::string> pending(count);
    std::vector<pollfd> fds(count);
    auto sendNext = [&](std::size_t i) {
        sentAt[i] = Clock::now();
        clocks[i]->send(record(static_cast<int>(i), acked[i]));
    };
    for (std::size_t i = 0; i < count; ++i) {
        fds[i] = {clocks[i]->fd(), POLLIN, 0};
        sendNext(i);
    }
    std::size_t finished = 0;
    while (finished < count) {
        if (::poll(fds.data(), fds.size(), kQuietGiveUpMs) <= 0)
            break;
        for (std::size_t i = 0; i < count; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            char block[2048];
            ssize_t r = recv(fds[i].fd, block, sizeof block, 0);
            if (r <= 0)
                continue;
            pending[i].append(block, static_cast<std::size_t>(r));
            std::size_t at;
            // Several acknowledgements in one block each count. Bytes up to and including an
            // acknowledgement are discarded, and a partial " TEV ACK" waits in pending for the
            // rest.
            while ((at = pending[i].find(kAck)) != std::string::npos) {
                pending[i].erase(0, at + kAck.size());
                latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt[i]).count());
                if (++acked[i] == perClock)
                    ++finished;
                else
                    sendNext(i);
            }
        }
    }
    return latencies;
}

}  // namespace tevtest
