/*
 * Checks the machine-level settings read, which looks up a named value under a product and section
 * in the INI file at Platform::WinReg::iniPath() and otherwise falls back to the caller's default.
 * The fixture reads only through Registry::ReadWinRegValue. It writes and inspects that same file
 * directly with QSettings, under a group path that joins product and section. The tests cover when
 * a default is written back, how empty and over-long values are treated, and which failures leave
 * a box in the platform UI recorder.
 */
#include "app/Registry.h"
#include "platform/ui.h"
#include "platform/winreg.h"
#include "tests/support/fixture/TevHome.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace {

// kProduct separates with a backslash while kGroup uses slashes; both must name the same place, or
// store() and stored() would miss what read() sees.
const QString kProduct = QStringLiteral("KOVRA VESK\\2.6.4");
const QString kSection = QStringLiteral("Company Settings");
const QString kGroup = QStringLiteral("Software/Velmor/KOVRA VESK/2.6.4/Company Settings");

class MachineSettings : public TevHome {
protected:
    QString read(const QString &name, const QString &defaultValue)
    {
        return Registry::ReadWinRegValue(kProduct, kSection, name, defaultValue);
    }
    // Each helper builds its own QSettings, and QSettings syncs to disk when destroyed, so a value
    // stored here is in the file before the next read() opens it.
    void store(const QString &name, const QString &value)
    {
        QSettings ini(Platform::WinReg::iniPath(), QSettings::IniFormat);
        ini.setValue(kGroup + QLatin1Char('/') + name, value);
    }
    QVariant stored(const QString &name)
    {
        QSettings ini(Platform::WinReg::iniPath(), QSettings::IniFormat);
        return ini.value(kGroup + QLatin1Char('/') + name);
    }
};

TEST_F(MachineSettings, MissingSectionGetsItsDefaultWrittenOnce)
{
    EXPECT_EQ(read(QStringLiteral("WorkDay"), QStringLiteral("2")), QStringLiteral("2"));
    // The default was written back because the whole section was missing.
    EXPECT_EQ(stored(QStringLiteral("WorkDay")).toString(), QStringLiteral("2"));

    // The section exists now: another value's default is returned, not written, and no box.
    EXPECT_EQ(read(QStringLiteral("GraceP"), QStringLiteral("0")), QStringLiteral("0"));
    EXPECT_FALSE(stored(QStringLiteral("GraceP")).isValid());
    EXPECT_TRUE(Platform::Ui::shown().empty());
}

TEST_F(MachineSettings, StoredValuesComeBackWholeAndEmptyGivesTheDefault)
{
    store(QStringLiteral("WorkDay"), QStringLiteral("3"));
    store(QStringLiteral("DayStartTime"), QStringLiteral("06:30"));
    store(QStringLiteral("RoundTotal"), QString());
    // 255 characters is too long for the read, so test 2 expects the default back rather than this
    // text.
    store(QStringLiteral("GraceP"), QString(255, QLatin1Char('9')));

    EXPECT_EQ(read(QStringLiteral("WorkDay"), QStringLiteral("2")), QStringLiteral("3"));
    EXPECT_EQ(read(QStringLiteral("DayStartTime"), QStringLiteral("00:00")), QStringLiteral("06:30"));
    // The stored empty string does not count as a value; the default "5" comes back.
    EXPECT_EQ(read(QStringLiteral("RoundTotal"), QStringLiteral("5")), QStringLiteral("5"));
    // Too long for the read: the default, without a box.
    EXPECT_EQ(read(QStringLiteral("GraceP"), QStringLiteral("0")), QStringLiteral("0"));
    EXPECT_TRUE(Platform::Ui::shown().empty());
}

TEST_F(MachineSettings, ReadOnlyFileStillGivesItsValues)
{
    store(QStringLiteral("WorkDay"), QStringLiteral("4"));
    // Only read bits remain. The stored value must still come through without any box.
    QFile(Platform::WinReg::iniPath()).setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

    EXPECT_EQ(read(QStringLiteral("WorkDay"), QStringLiteral("2")), QStringLiteral("4"));
    EXPECT_TRUE(Platform::Ui::shown().empty());
}

TEST_F(MachineSettings, UnreadableFileIsAccessDeniedAndGivesTheDefault)
{
    // A folder in the file's place cannot be read, whoever runs the test.
    QDir().mkpath(Platform::WinReg::iniPath());
    // Queues the Ok that the expected access-denied box takes.
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);

    EXPECT_EQ(read(QStringLiteral("WorkDay"), QStringLiteral("2")), QStringLiteral("2"));

    const std::vector<Platform::Ui::Shown> boxes = tevtest::boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Acces to Registry Denied."));
    EXPECT_EQ(boxes[0].title, QStringLiteral("Kovra Error#: 9040"));
}

TEST_F(MachineSettings, ErrorCodesWithoutAMessageShowNothing)
{
    // Codes 2 and 234 leave no box.
    Registry::ShowWinRegError(2);
    Registry::ShowWinRegError(234);
    EXPECT_TRUE(Platform::Ui::shown().empty());
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    Registry::ShowWinRegError(1009);
    // After 1009 the recorder holds two boxes, and the checked one is the second.
    ASSERT_EQ(Platform::Ui::shown().size(), 2u);
    EXPECT_EQ(Platform::Ui::shown()[1].title, QStringLiteral("Kovra Error#: 9000"));
    EXPECT_EQ(Platform::Ui::shown()[1].text, QStringLiteral("Corrupt Registry Database!"));
}

} // namespace
