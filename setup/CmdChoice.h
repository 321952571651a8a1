#pragma once

#include "setup/CmdFile.h"
#include "setup/CmdSources.h"

#include <vector>

// What the builder's user chooses: the ticks of the employee tree, and the
// schedules, messages and prompts they lead to. No widgets here: the window
// reads its ticks into these values and shows what comes back.
namespace CmdChoice {

// The employee tree's ticks in tree order: each group's own and its employees'.
struct GroupTicks {
    bool group = false;
    std::vector<bool> employees;
};
using Ticks = std::vector<GroupTicks>;

// A node of the employee tree: a group, or one of its employees.
struct Node {
    int group = 0;
    int employee = -1;   // -1: the group itself
};

// Ticking or unticking a group does the same to every employee in it; an
// employee's tick changes nothing else, not even its group's.
void Tick(Ticks &ticks, Node node, bool on);

// The ticked employees in tree order; a group is not an employee.
std::vector<CmdFile::Employee> Chosen(const std::vector<CmdSources::EmpGroup> &groups, const Ticks &ticks);
// The ticked employees' count, the window's "Total Records".
int Count(const Ticks &ticks);

// The schedules of the chosen employees, for each entry of `schedules`
// whether it is ticked. An employee ticks the first entry of its number not
// yet ticked; "000" (none) and an unfit number tick nothing.
std::vector<bool> Schedules(const std::vector<CmdFile::Employee> &chosen,
                            const std::vector<CmdSources::ScheduleItem> &schedules);
// The messages of the chosen employees, for each entry of `messages` whether
// it is selected: the first entry of each employee's number; "000" selects nothing.
std::vector<bool> Messages(const std::vector<CmdFile::Employee> &chosen,
                           const std::vector<CmdSources::MessageItem> &messages);

// The prompt rows in the order they were chosen: those of `order` still
// `selected`, then the rows newly selected, in row order (a drag or Select
// All brings several at once).
std::vector<int> PromptOrder(const std::vector<int> &order, std::vector<bool> selected);

} // namespace CmdChoice
