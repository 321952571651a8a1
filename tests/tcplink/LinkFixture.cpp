/*
 * Test support for the link library. LinkLibrary opens a built shared library and looks up each
 * export by name into its function pointers. LinkTest gives each test a temporary directory, hosts
 * path and port, then loads libtevtcp32.so; libtevtcp95.so is loaded only when asked for. Each
 * poll runs on a buffer filled with a marker byte, so the fixture can tell how far the library
 * wrote and take the data before the ETX and NUL. pollWhile, collect and pollWithFile repeat polls
 * against a deadline, so a test waits on the library without blocking forever.
 */
#include "LinkFixture.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tevtest {

namespace {
// Casts the dlsym result to the member's pointer type; false when the name is not exported.
template <typename F>
bool bind(void *handle, const char *name, F &f)
{
    f = reinterpret_cast<F>(dlsym(handle, name));
    return f != nullptr;
}
}  // namespace

std::string LinkLibrary::load(const std::string &path)
{
    // RTLD_NOW resolves every symbol at load, so unresolved dependencies fail here. RTLD_LOCAL
    // keeps the two builds' symbols apart when both are open.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return dlerror();
    // && stops at the first missing export, leaving the later pointers null, and the message does
    // not say which export was missing.
    bool all = bind(handle, "InitComPort", InitComPort) && bind(handle, "PollTimeClock", PollTimeClock) &&
               bind(handle, "SetTimeClock", SetTimeClock) && bind(handle, "SendMsgTimeClock", SendMsgTimeClock) &&
               bind(handle, "SendAckTimeClock", SendAckTimeClock) &&
               bind(handle, "SendNakTimeClock", SendNakTimeClock) && bind(handle, "AckRequired", AckRequired) &&
               bind(handle, "UnKnownIP", UnKnownIP) && bind(handle, "DownloadTimeClock", DownloadTimeClock) &&
               bind(handle, "CloseCom", CloseCom) && bind(handle, "GetClientList", GetClientList) &&
               bind(handle, "ltoafixed", ltoafixed);
    return all ? "" : "an export is missing from " + path;
}

void LinkLibrary::unload()
{
    if (handle != nullptr)
        dlclose(handle);
    handle = nullptr;
}

std::string appDir()
{
    return TEV_APP_DIR_DEFAULT;
}

void LinkTest::SetUp()
{
    char pattern[] = "/tmp/tevtcp-test-XXXXXX";
    // An ASSERT failure returns from SetUp, so nothing after it runs.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    hostsPath_ = dir_ + "/hosts";
    linkLibraries(dir_);
    port_ = prepareTcpLink(dir_);
    buffer_.assign(kProgramBuffer, kUntouched);
    std::string error = lib32_.load(dir_ + "/libtevtcp32.so");
    ASSERT_EQ(error, "");
}

void LinkTest::TearDown()
{
    lib32_.unload();
    lib95_.unload();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

LinkLibrary &LinkTest::lib95()
{
    // Loaded on first use only. A failed load is reported but leaves the handle null, so the next
    // call tries again.
    if (lib95_.handle == nullptr) {
        EXPECT_EQ(lib95_.load(dir_ + "/libtevtcp95.so"), "");
    }
    return lib95_;
}

void LinkTest::writeHosts(const std::string &text)
{
    std::ofstream(hostsPath_, std::ios::binary | std::ios::trunc) << text;
}

void LinkTest::start(LinkLibrary &lib, bool diagnostics)
{
    intptr_t handle = 0;
    ASSERT_EQ(lib.InitComPort(&handle, 1, 9600, diagnostics ? 1 : 0, 7, 2), 0u);
    EXPECT_EQ(poll(lib, 1, 1).status, TEVTCP_NOT_CONNECTED);
}

Poll LinkTest::poll(LinkLibrary &lib, int controller, int clock)
{
    // Refilled every call, so bytes from an earlier poll never count as written.
    std::fill(buffer_.begin(), buffer_.end(), kUntouched);
    Poll p;
    p.status = lib.PollTimeClock(1, controller, clock, nullptr, buffer_.data());
    std::size_t end = buffer_.size();
    // The last byte that differs from kUntouched marks how far the call wrote. For example, "AB",
    // ETX, NUL followed by marker bytes gives written 4 and data "AB".
    while (end > 0 && buffer_[end - 1] == kUntouched)
        --end;
    p.written = end;
    // Data, ETX, NUL: the NUL is the last byte written.
    if (p.status == TEVTCP_DATA_RECEIVED && end >= 2 && buffer_[end - 2] == '\x03' && buffer_[end - 1] == '\0')
        p.data.assign(buffer_.begin(), buffer_.begin() + static_cast<long>(end - 2));
    return p;
}

Poll LinkTest::pollWhile(LinkLibrary &lib, int controller, int clock, uint32_t whileStatus,
                         std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Poll p = poll(lib, controller, clock);
    while (p.status == whileStatus && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        p = poll(lib, controller, clock);
    }
    return p;
}

void LinkTest::connectClock(LinkLibrary &lib, TcpClock &clock, int n)
{
    // A clock that is already connected is not connected again.
    ASSERT_TRUE(clock.connected() || clock.connect());
    EXPECT_EQ(pollWhile(lib, controllerOf(n), terminalOf(n), TEVTCP_NOT_CONNECTED).status, TEVTCP_NOTHING_WAITING)
        << "clock " << n;
}

uint32_t LinkTest::pollWithFile(const char *file, char *buffer)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    uint32_t status;
    // Repeats with no pause while nothing is waiting, on lib32 with controller 1 and clock 1, for
    // up to three seconds.
    do {
        status = lib32_.PollTimeClock(1, 1, 1, file, buffer);
    } while (status == TEVTCP_NOTHING_WAITING && std::chrono::steady_clock::now() < deadline);
    return status;
}

std::string LinkTest::collect(LinkLibrary &lib, int n, std::size_t bytes, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string got;
    // Each poll's data is appended whole, so the result can be longer than `bytes`. Any status
    // other than data or nothing waiting ends the loop early.
    while (got.size() < bytes && std::chrono::steady_clock::now() < deadline) {
        Poll p = poll(lib, controllerOf(n), terminalOf(n));
        if (p.status == TEVTCP_DATA_RECEIVED)
            got += p.data;
        else if (p.status != TEVTCP_NOTHING_WAITING)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

}  // namespace tevtest
