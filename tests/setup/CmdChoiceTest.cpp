#include "SetupFixture.h"

#include "setup/CmdChoice.h"

namespace {

using CmdChoice::Ticks;

// Employee `number` whose tag holds these schedule and message places.
CmdFile::Employee emp(const char *number, const char *schedule, const char *message)
{
    return {QString::fromLatin1(number), QStringLiteral("Ann"), QStringLiteral("Lee"),
            QString::fromLatin1(schedule) + QString::fromLatin1(message) + QStringLiteral("1")};
}

TEST(EmployeeTicks, AGroupsTickGoesDownToItsEmployeesOnly)
{
    const struct {
        const char *name;
        Ticks before;
        CmdChoice::Node node;
        bool on;
        Ticks after;
    } cases[] = {
        {"a group ticks its unticked employees",
         {{false, {true, false}}, {false, {false}}},
         {0},
         true,
         {{true, {true, true}}, {false, {false}}}},
        {"a group's untick clears them all", {{true, {true, true}}}, {0}, false, {{false, {false, false}}}},
        {"an employee's untick leaves the group ticked",
         {{true, {true, true}}},
         {0, 1},
         false,
         {{true, {true, false}}}},
        {"an employee's tick leaves the group unticked",
         {{false, {false}}, {false, {false}}},
         {1, 0},
         true,
         {{false, {false}}, {false, {true}}}},
    };
    for (const auto &c : cases) {
        Ticks ticks = c.before;
        CmdChoice::Tick(ticks, c.node, c.on);
        ASSERT_EQ(ticks.size(), c.after.size()) << c.name;
        for (std::size_t g = 0; g < ticks.size(); ++g) {
            EXPECT_EQ(ticks[g].group, c.after[g].group) << c.name;
            EXPECT_EQ(ticks[g].employees, c.after[g].employees) << c.name;
        }
    }
}

TEST(EmployeeTicks, TheTickedEmployeesAreChosenAndCountedNeverTheGroups)
{
    const std::vector<CmdSources::EmpGroup> groups{{QStringLiteral("D1"),
                                                    false,
                                                    {emp("1", "001", "000"), emp("2", "001", "000")}},
                                                   {QStringLiteral("D2"), false, {emp("3", "002", "000")}}};
    const struct {
        const char *name;
        Ticks ticks;
        QStringList chosen;
    } cases[] = {
        {"none ticked", {{false, {false, false}}, {false, {false}}}, {}},
        {"a ticked group whose employees were unticked", {{true, {false, false}}, {false, {false}}}, {}},
        {"employees of two groups, in tree order", {{false, {false, true}}, {true, {true}}}, {"2", "3"}},
    };
    for (const auto &c : cases) {
        QStringList numbers;
        for (const CmdFile::Employee &e : CmdChoice::Chosen(groups, c.ticks))
            numbers << e.number;
        EXPECT_EQ(numbers, c.chosen) << c.name;
        EXPECT_EQ(CmdChoice::Count(c.ticks), c.chosen.size()) << c.name;
    }
}

// Schedule 007 and message 005 are listed twice.
TEST(EmployeeChoice, EachEmployeeTicksTheFirstFreeEntryOfItsScheduleAndSelectsItsMessage)
{
    const std::vector<CmdSources::ScheduleItem> schedules{{"2", "002", "002 Days"},
                                                          {"7", "007", "007 Late"},
                                                          {"7", "007", "007 Late"}};
    const std::vector<CmdSources::MessageItem> messages{{"5", "Hello", "005 Hello"},
                                                        {"12", "See HR", "012 See HR"},
                                                        {"005", "Again", "005 Again"}};
    const struct {
        const char *name;
        std::vector<CmdFile::Employee> chosen;
        std::vector<bool> schedules, messages;
    } cases[] = {
        {"no employee", {}, {false, false, false}, {false, false, false}},
        {"one employee: the first entries", {emp("1", "007", "005")}, {false, true, false}, {true, false, false}},
        {"a second employee of a schedule ticks its next entry, of a message nothing more",
         {emp("1", "007", "012"), emp("2", "007", "012")},
         {false, true, true},
         {false, true, false}},
        {"none, a number too long and an unknown one choose nothing",
         {emp("1", "000", "000"), emp("2", "???", "???"), emp("3", "009", "099")},
         {false, false, false},
         {false, false, false}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CmdChoice::Schedules(c.chosen, schedules), c.schedules) << c.name;
        EXPECT_EQ(CmdChoice::Messages(c.chosen, messages), c.messages) << c.name;
    }
}

TEST(PromptChoice, RowsKeepTheOrderTheyWereChosenIn)
{
    const struct {
        const char *name;
        std::vector<int> order;
        std::vector<bool> selected;
        std::vector<int> after;
    } cases[] = {
        {"a new row goes last", {2}, {true, false, true}, {2, 0}},
        {"rows new at once come in row order", {1}, {true, true, true, true}, {1, 0, 2, 3}},
        {"an unselected row leaves", {2, 0, 1}, {true, false, true}, {2, 0}},
        {"a row past the grid leaves", {5, 0}, {true}, {0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CmdChoice::PromptOrder(c.order, c.selected), c.after) << c.name;
}

} // namespace
