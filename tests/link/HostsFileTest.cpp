// The hosts file the link library reads: its rewrite byte for byte, and how
// it reaches the disk.
#include "app/AppMain.h"
#include "link/HostsFile.h"
#include "platform/error.h"
#include "platform/files.h"
#include "tests/support/fixture/TevHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Rows = std::vector<TCPIP::HostsClockRow>;
using Boxes = std::array<QString, 4>;

// The boxes hold text as typed; "010" is read as the number 10, so the host line drops the leading
// zero.
const Boxes kHome = {"192", "168", "1", "010"};
const QByteArray kHostLine = "192.168.1.10   tevhost001\r\n";

// Lines containing lowercase tevhost or tevterm are dropped, even inside comments or longer words
// such as tevhostess, while capitalised ones stay. Every line end becomes CR LF, blank lines are
// kept, and the host line and one line per clock follow. Clock numbers are padded to three digits
// (7 becomes 007, 1000 stays). Boxes are read as numbers, so "x" and "" give 0 and " 7" gives 7.
TEST(HostsRewrite, KeepsOtherLinesDropsProgramLinesEndsEveryLineInCrLf)
{
    struct Case {
        const char *what;
        QByteArray old;
        Boxes boxes;
        Rows rows = {};
        QByteArray expected;
    };
    const Case cases[] = {
        // clang-format off
        {.what = "localhost and a comment kept first", .old = "127.0.0.1 localhost\r\n# mine\r\n", .boxes = kHome,
         .rows = {{7, {192, 168, 1, 57}}},
         .expected = "127.0.0.1 localhost\r\n# mine\r\n" + kHostLine + "192.168.1.57    tevterm007\r\n"},
        {.what = "program lines and comments naming them dropped, capitals kept",
         .old =
             "10.0.0.1   tevhost001\r\n# tevterm list\r\n10.0.0.2    tevterm002\r\n10.0.0.3 TEVTERM003\r\n#TEVHOST\r\n"
             "x tevhostess\r\n",
         .boxes = kHome,
         .expected = "10.0.0.3 TEVTERM003\r\n#TEVHOST\r\n" + kHostLine},
        {.what = "no rows", .old = "", .boxes = kHome, .expected = kHostLine},
        {.what = "clocks 7, 128, 1000", .old = "", .boxes = kHome,
         .rows = {{7, {10, 0, 0, 7}}, {128, {10, 0, 0, 8}}, {1000, {0, 0, 0, 0}}},
         .expected = kHostLine + "10.0.0.7    tevterm007\r\n10.0.0.8    tevterm128\r\n0.0.0.0    tevterm1000\r\n"},
        {.what = "all-zero boxes", .old = "", .boxes = {"000", "000", "000", "000"},
         .expected = "0.0.0.0   tevhost001\r\n"},
        {.what = "box without a number", .old = "", .boxes = {"x", " 7", "", "1"},
         .expected = "0.7.0.1   tevhost001\r\n"},
        {.what = "LF only", .old = "127.0.0.1 localhost\n1.2.3.4 tevhost001\n::1 ip6\n", .boxes = kHome,
         .expected = "127.0.0.1 localhost\r\n::1 ip6\r\n" + kHostLine},
        {.what = "CR only", .old = "a\r1.2.3.4 tevterm001\rb\r", .boxes = kHome, .expected = "a\r\nb\r\n" + kHostLine},
        {.what = "no final line end", .old = "a\r\nb", .boxes = kHome, .expected = "a\r\nb\r\n" + kHostLine},
        {.what = "blank lines kept", .old = "a\r\n\r\n\nb\r\n", .boxes = kHome,
         .expected = "a\r\n\r\n\r\nb\r\n" + kHostLine},
        // clang-format on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray once = TCPIP::RewriteHosts(c.old, c.boxes, c.rows);
        EXPECT_EQ(once, c.expected);
        // Rewriting the result again must give the same bytes, so repeated saves do not pile up
        // lines.
        EXPECT_EQ(TCPIP::RewriteHosts(once, c.boxes, c.rows), once) << "a second save changed the file";
    }
}

// Root passes every permission check: drop that for a scope so a read-only
// folder refuses the write as it does for a user.
class WithoutOverride {
public:
    WithoutOverride() { set(false); }
    ~WithoutOverride() { set(true); }

private:
    // Reads the process's capabilities and clears, or restores, the effective bit of each listed
    // capability; cap / 32 picks the 32-bit word and cap % 32 the bit. Restoring sets a bit only
    // where it is permitted. If capget fails, nothing changes.
    static void set(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0)
            return;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            const unsigned bit = 1u << (cap % 32);
            if (on)
                data[cap / 32].effective |= data[cap / 32].permitted & bit;
            else
                data[cap / 32].effective &= ~bit;
        }
        syscall(SYS_capset, &header, data);
    }
};

class HostsOnDisk : public MainDbHome {
protected:
    void SetUp() override
    {
        MainDbHome::SetUp();
        AppMain::state().MainDb.execute(
            QStringLiteral("INSERT INTO TcpClocks (ScreenID, octet1, octet2, octet3, octet4) VALUES (3, 10, 0, 0, 3)"));
        QDir(home()).mkpath(QStringLiteral("etc"));
        hosts = file(QStringLiteral("etc/hosts"));
    }
    void write()
    {
        TCPIP::WriteHostsFile(AppMain::state().MainDb, hosts, file(QStringLiteral("hosts.template")), kHome);
    }
    QByteArray read(const QString &path) const
    {
        QFile f(path);
        // A missing file reads as "<missing>", so a comparison shows it as absent rather than as
        // empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList entries(const QString &folder) const
    {
        // Used to prove that only hosts remains in the folder, with no working copy left beside
        // it.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }

    QString hosts;
    const QByteArray clockLine = "10.0.0.3    tevterm003\r\n";
};

// With no hosts file the template supplies the old lines, converted to CR LF in the output. The
// template itself stays LF only and untouched.
TEST_F(HostsOnDisk, MissingHostsFileStartsFromTheTemplateWhichStaysAsItWas)
{
    writeFile(QStringLiteral("hosts.template"), "127.0.0.1\tlocalhost\n");
    write();
    EXPECT_EQ(read(hosts), "127.0.0.1\tlocalhost\r\n" + kHostLine + clockLine);
    EXPECT_EQ(read(file(QStringLiteral("hosts.template"))), "127.0.0.1\tlocalhost\n");
    EXPECT_FALSE(QFile::exists(QStringLiteral("hosts.tev"))) << "a working copy was left in the current folder";
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("hosts.tev"))));
}

TEST_F(HostsOnDisk, UnwritableFolderGivesTheErrorAndLeavesTheOldBytes)
{
    writeFile(QStringLiteral("etc/hosts"), "127.0.0.1 localhost\r\n10.9.9.9 tevterm001\r\n");
    // The folder becomes read and search only; WithoutOverride makes root obey that as well, so
    // the new file cannot be created.
    QFile::setPermissions(file(QStringLiteral("etc")), QFile::ReadOwner | QFile::ExeOwner);
    {
        WithoutOverride asUser;
        EXPECT_THROW(write(), Platform::Error);
    }
    // Write permission is restored before reading, so the checks see the folder as it was left.
    QFile::setPermissions(file(QStringLiteral("etc")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(read(hosts), "127.0.0.1 localhost\r\n10.9.9.9 tevterm001\r\n");
    EXPECT_EQ(entries(file(QStringLiteral("etc"))), QStringList{QStringLiteral("hosts")});
}

// A disk that fills up inside the new file: the box says why, the old file
// stays byte for byte and nothing is left beside it.
TEST_F(HostsOnDisk, AFullDiskLeavesTheOldBytes)
{
    const QByteArray old = "127.0.0.1 localhost\r\n10.9.9.9 tevterm001\r\n";
    writeFile(QStringLiteral("etc/hosts"), old);
    // Each call writes at most 30 bytes and fails with ENOSPC once the file offset reaches 30. The
    // new contents are longer than 30 bytes, so the disk runs out part way through.
    Platform::setWriter([](int fd, const void *bytes, size_t count) -> ssize_t {
        return ::lseek(fd, 0, SEEK_CUR) >= 30 ? (errno = ENOSPC, -1) : ::write(fd, bytes, std::min<size_t>(count, 30));
    });
    // Puts the real writer back on every exit from the test, so later tests write normally.
    const auto restore = qScopeGuard([] { Platform::setWriter(nullptr); });
    try {
        write();
        ADD_FAILURE() << "written on a full disk";
    } catch (const Platform::Error &e) {
        EXPECT_EQ(e.description(), "Disk full: " + hosts + " was not written (ENOSPC: No space left on device)");
    }
    EXPECT_EQ(read(hosts), old);
    EXPECT_EQ(entries(file(QStringLiteral("etc"))), QStringList{QStringLiteral("hosts")});
}

TEST_F(HostsOnDisk, FailureBeforeTheWriteLeavesTheOldBytes)
{
    writeFile(QStringLiteral("etc/hosts"), "127.0.0.1 localhost\r\n10.9.9.9 tevterm001\r\n");
    // Without the clock table, reading the clocks fails before anything touches the disk.
    AppMain::state().MainDb.execute(QStringLiteral("DROP TABLE TcpClocks"));
    EXPECT_THROW(write(), Platform::Error);
    EXPECT_EQ(read(hosts), "127.0.0.1 localhost\r\n10.9.9.9 tevterm001\r\n");
}

TEST_F(HostsOnDisk, SymbolicLinkStaysALinkAndItsTargetKeepsItsMode)
{
    writeFile(QStringLiteral("etc/hosts"), "127.0.0.1 localhost\r\n");
    QFile::setPermissions(hosts, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QString link = file(QStringLiteral("hosts"));
    ASSERT_TRUE(QFile::link(hosts, link));
    TCPIP::WriteHostsFile(AppMain::state().MainDb, link, file(QStringLiteral("hosts.template")), kHome);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read(hosts), "127.0.0.1 localhost\r\n" + kHostLine + clockLine);
    // The mask 0x7077 compares the owner, group and other bits and skips the Qt user bits, which
    // Qt fills in from the current user.
    EXPECT_EQ(QFileInfo(hosts).permissions() & 0x7077,
              QFileDevice::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup) & 0x7077);
    EXPECT_EQ(entries(file(QStringLiteral("etc"))), QStringList{QStringLiteral("hosts")});
}

} // namespace
