// Throughput and latency of the TCP/IP link with 128 emulated clocks, each
// holding a backlog of punches that it sends one at a time, the next only
// after the PC acknowledged the last. Also the CPU cost of one poll call
// while all 128 clocks are connected and idle.
//
// Usage: tcplink_bench [records per clock]   (TEV_APP_DIR: folder of libtevtcp32.so)
#include "LinkHome.h"
#include "TcpClock.h"

#include <tevlink.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tevtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClocks = 128;
// The idle polls rotate over the clocks, about 156 per clock.
constexpr int kIdlePolls = 20000;

// Entry points taken from the loaded library by name. Their types come from the declarations in
// tevlink.h, so each call is type-checked.
struct Link {
    decltype(&::InitComPort) InitComPort;
    decltype(&::PollTimeClock) PollTimeClock;
    decltype(&::SendAckTimeClock) SendAckTimeClock;
    decltype(&::AckRequired) AckRequired;
    decltype(&::CloseCom) CloseCom;
};

// The bench exits at once on a missing export, so no null function pointer is called later.
template <typename F>
void bindOrDie(void *h, const char *name, F &f)
{
    f = reinterpret_cast<F>(dlsym(h, name));
    if (f == nullptr) {
        std::fprintf(stderr, "missing export %s\n", name);
        std::exit(1);
    }
}

// This counts only the calling thread's CPU time, which excludes the clock thread.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Sorts the vector in place and truncates the index. For example, 128,000 values at p = 0.99 give
// index 126,719.
double percentile(std::vector<double> &v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char **argv)
{
    // A non-numeric argument makes atoi return 0.
    const int perClock = argc > 1 ? std::atoi(argv[1]) : 1000;

    // mkdtemp overwrites the XXXXXX in the array, so the array then holds the folder actually
    // created.
    char pattern[] = "/tmp/tevtcp-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    std::string dir = pattern;
    {
        // The scope closes the stream, flushing the file before the library is loaded. Clock n is
        // tevterm and n in three digits, at 127.0.0.(n+1).
        std::ofstream hosts(dir + "/hosts");
        hosts << "127.0.0.1   tevhost001\r\n";
        for (int n = 1; n <= kClocks; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "tevterm%03d", n);
            hosts << "127.0.0." << n + 1 << "    " << name << "\r\n";
        }
    }
    // Both variables are set before the library is loaded and initialised.
    uint16_t port = freeLoopbackPort();
    setenv("TEV_HOSTS", (dir + "/hosts").c_str(), 1);
    setenv("TEV_TCP_PORT", std::to_string(port).c_str(), 1);

    const char *appDir = std::getenv("TEV_APP_DIR");
    std::string path = std::string(appDir ? appDir : TEV_APP_DIR_DEFAULT) + "/libtevtcp32.so";
    // RTLD_NOW resolves every symbol at load, so an unresolvable library fails here.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    Link link{};
    bindOrDie(h, "InitComPort", link.InitComPort);
    bindOrDie(h, "PollTimeClock", link.PollTimeClock);
    bindOrDie(h, "SendAckTimeClock", link.SendAckTimeClock);
    bindOrDie(h, "AckRequired", link.AckRequired);
    bindOrDie(h, "CloseCom", link.CloseCom);

    intptr_t handle = 0;
    if (link.InitComPort(&handle, 1, 9600, 0, 7, 2) != 0) {
        std::fprintf(stderr, "InitComPort failed\n");
        return 1;
    }
    std::vector<char> buffer(1551);
    link.PollTimeClock(1, 1, 1, nullptr, buffer.data());  // starts listening

    std::vector<std::unique_ptr<TcpClock>> clocks;
    for (int n = 1; n <= kClocks; ++n) {
        clocks.push_back(std::make_unique<TcpClock>("127.0.0." + std::to_string(n + 1), port));
        if (!clocks.back()->connect()) {
            std::fprintf(stderr, "clock %d cannot connect\n", n);
            return 1;
        }
        // Spins with no timeout until the link stops reporting the clock as not connected. The
        // next clock connects only after that.
        while (link.PollTimeClock(1, controllerOf(n), terminalOf(n), nullptr, buffer.data()) == TEVTCP_NOT_CONNECTED) {
        }
    }
    // Acknowledgement mode is turned on for every clock before any record is sent.
    for (int n = 1; n <= kClocks; ++n)
        link.AckRequired(1, controllerOf(n), terminalOf(n), 1);

    // One poll call with every clock connected and idle.
    double cpu0 = cpuSeconds();
    auto wall0 = Clock::now();
    for (int i = 0; i < kIdlePolls; ++i) {
        int n = i % kClocks + 1;
        link.PollTimeClock(1, controllerOf(n), terminalOf(n), nullptr, buffer.data());
    }
    // The totals are divided by the number of calls and converted to microseconds per call.
    double idleCpuUs = (cpuSeconds() - cpu0) / kIdlePolls * 1e6;
    double idleWallUs = std::chrono::duration<double, std::micro>(Clock::now() - wall0).count() / kIdlePolls;

    // The clocks' side: send a record, wait for its acknowledgement, send the next.
    std::vector<double> latencies;
    std::atomic<bool> clocksDone{false};
    // latencies is written only on this thread and is read only after join. clocksDone lets the
    // loop below stop if this thread finishes first.
    std::thread clockSide([&] {
        latencies = sendAckPaced(clocks, perClock, [](int i, int k) {
            return punchRecord(terminalOf(i + 1), std::to_string(100000 + k), "240102153000");
        });
        clocksDone = true;
    });

    // The PC's side: poll every clock in turn, acknowledge every record.
    const long total = static_cast<long>(kClocks) * perClock;
    long records = 0;
    auto start = Clock::now();
    // If the clock thread finishes with records still uncollected, the loop stops after the
    // current sweep and the shortfall shows in the report.
    while (records < total && !clocksDone) {
        for (int n = 1; n <= kClocks; ++n) {
            if (link.PollTimeClock(1, controllerOf(n), terminalOf(n), nullptr, buffer.data()) != TEVTCP_DATA_RECEIVED)
                continue;
            // Scans the reply up to its ETX. Each backslash starts one record's header, and every
            // record is acknowledged at once so its clock can send the next.
            for (const char *p = buffer.data(); *p != '\x03'; ++p) {
                if (*p == '\\') {
                    ++records;
                    link.SendAckTimeClock(1, controllerOf(n), terminalOf(n));
                }
            }
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    clockSide.join();

    std::printf("clocks                          %d\n", kClocks);
    std::printf("records collected               %ld of %ld\n", records, total);
    std::printf("elapsed                         %.2f s\n", seconds);
    std::printf("records per second              %.0f\n", static_cast<double>(records) / seconds);
    if (!latencies.empty()) {
        std::printf("send to acknowledgement median  %.3f ms\n", percentile(latencies, 0.5));
        std::printf("send to acknowledgement p99     %.3f ms\n", percentile(latencies, 0.99));
    }
    std::printf("idle poll, 128 clocks connected %.2f us CPU per call (%.2f us wall)\n", idleCpuUs, idleWallUs);

    link.CloseCom();
    dlclose(h);
    std::filesystem::remove_all(dir);
    // The exit status is 0 only when every expected record was collected.
    return records == total ? 0 : 1;
}
