/*
 * Tests employee selection for the command file. It checks how a tick on a group or employee node
 * changes the tick tree, and which employees the tree chooses and how many. It also checks how the
 * chosen employees' tags tick entries in the schedule and message lists. Each case starts from its
 * own tick state or employee list, so no case depends on another.
 */
#include "SetupFixture.h"

#include "setup/CmdChoice.h"

namespace {

// Employee `number` whose tag holds these schedule and message places.
CmdFile::Employee emp(const char *number, const char *schedule, const char *message)
{
    // The tag is the schedule, the message and a final 1, so emp("1", "007", "005") carries
    // 0070051.
    return {QString::fromLatin1(number), QStringLiteral("Ann"), QStringLiteral("Lee"),
            QString::fromLatin1(schedule) + QString::fromLatin1(message) + QStringLiteral("1")};
}

// A group's tick goes down to its employees; an employee's tick never goes up
// to its group, and a ticked group is no employee.
TEST(EmployeeChoice, TicksChooseEmployeesNeverGroups)
{
    // D1 holds employees 1 and 2 and D2 holds employee 3. A Ticks value holds each group's own
    // tick and its employees' ticks. A Node of one index names a group; a Node of two indexes
    // names an employee in it.
    const std::vector<CmdSources::EmpGroup> groups{{QStringLiteral("D1"),
                                                    false,
                                                    {emp("1", "001", "000"), emp("2", "001", "000")}},
                                                   {QStringLiteral("D2"), false, {emp("3", "002", "000")}}};
    const struct {
        const char *name;
        CmdChoice::Ticks before;
        CmdChoice::Node node;
        bool on;
        QStringList chosen;
    } cases[] = {
        // clang-format off
        {"a group ticks its employees", {{false, {true, false}}, {false, {false}}}, {0}, true, {"1", "2"}},
        {"a group's untick clears them all", {{true, {true, true}}, {false, {true}}}, {0}, false, {"3"}},
        {"an employee's untick leaves the group ticked, and the group is no employee",
         {{true, {true, true}}, {false, {false}}}, {0, 1}, false, {"1"}},
        {"an employee's tick, in tree order", {{false, {false, true}}, {false, {false}}}, {1, 0}, true, {"2", "3"}},
        // clang-format on
    };
    // Tick works on a copy of each case's state. Count must match the length of Chosen, so a
    // ticked group never counts as an employee.
    for (const auto &c : cases) {
        CmdChoice::Ticks ticks = c.before;
        CmdChoice::Tick(ticks, c.node, c.on);
        QStringList numbers;
        for (const CmdFile::Employee &e : CmdChoice::Chosen(groups, ticks))
            numbers << e.number;
        EXPECT_EQ(numbers, c.chosen) << c.name;
        EXPECT_EQ(CmdChoice::Count(ticks), c.chosen.size()) << c.name;
    }
}

// Schedule 007 and message 005 are listed twice.
TEST(EmployeeChoice, EachEmployeeTicksTheFirstFreeEntryOfItsScheduleAndSelectsItsMessage)
{
    // Each entry's first field is the number the tags are matched against.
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
        // clang-format off
        {"one employee: the first entries", {emp("1", "007", "005")}, {false, true, false}, {true, false, false}},
        {"a second employee of a schedule ticks its next entry, of a message nothing more",
         {emp("1", "007", "012"), emp("2", "007", "012")}, {false, true, true}, {false, true, false}},
        {"none, a number too long and an unknown one choose nothing",
         {emp("1", "000", "000"), emp("2", "???", "???"), emp("3", "009", "099")}, {false, false, false},
         {false, false, false}},
        // clang-format on
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CmdChoice::Schedules(c.chosen, schedules), c.schedules) << c.name;
        EXPECT_EQ(CmdChoice::Messages(c.chosen, messages), c.messages) << c.name;
    }
}

} // namespace
