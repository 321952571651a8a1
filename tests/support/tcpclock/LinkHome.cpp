/*
 * Maps clock numbers to loopback addresses and to controller and terminal pairs. It writes a hosts
 * file naming those clocks, then sets the link's environment variables to that file and to a free
 * port.
 */
#include "LinkHome.h"

#include "TcpClock.h"

#include <tevlink.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tevtest {

std::string clockAddress(int n)
{
    return "127.0.0." + std::to_string(n + 1);
}

int controllerOf(int n)
{
    // This is ceiling division: with C clocks per controller, clocks 1 to C belong to controller 1
    // and C+1 to 2C to controller 2. clockNumber undoes it together with terminalOf.
    return (n + TEVLINK_CLOCKS_PER_CONTROLLER - 1) / TEVLINK_CLOCKS_PER_CONTROLLER;
}

int terminalOf(int n)
{
    return (n - 1) % TEVLINK_CLOCKS_PER_CONTROLLER + 1;
}

int clockNumber(int controller, int terminal)
{
    return (controller - 1) * TEVLINK_CLOCKS_PER_CONTROLLER + terminal;
}

std::string testHosts(int clocks)
{
    std::string hosts = "# test hosts\r\n127.0.0.1\tlocalhost\r\n127.0.0.1   tevhost001\r\n";
    for (int n = 1; n <= clocks; ++n) {
        std::string number = std::to_string(n);
        // Pads to three digits, so 7 gives tevterm007 and 42 gives tevterm042. Numbers of three or
        // more digits are left as they are.
        number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
        hosts += clockAddress(n) + "    tevterm" + number + "\r\n";
    }
    return hosts;
}

void linkLibraries(const std::string &dir)
{
    namespace fs = std::filesystem;
    for (const char *name : {"libtevtcp32.so", "libtevtcp95.so"}) {
        const fs::path link = fs::path(dir) / name;
        std::error_code ignored;
        // The old link is removed first because create_symlink throws on an existing path.
        fs::remove(link, ignored);
        fs::create_symlink(fs::path(TEV_LINK_LIBRARY_DIR) / name, link);
    }
}

uint16_t prepareTcpLink(const std::string &dir, int clocks)
{
    const std::string hosts = dir + "/hosts";
    std::ofstream(hosts, std::ios::binary | std::ios::trunc) << testHosts(clocks);
    const uint16_t port = freeLoopbackPort();
    setenv("TEV_HOSTS", hosts.c_str(), 1);
    setenv("TEV_TCP_PORT", std::to_string(port).c_str(), 1);
    return port;
}

} // namespace tevtest
