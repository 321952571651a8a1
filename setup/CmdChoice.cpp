#include "setup/CmdChoice.h"

#include <QHash>

#include <algorithm>
#include <deque>

namespace CmdChoice {

namespace {

// An entry is known by the three characters it starts with, as an
// employee's tag holds each number in three places.
QString numberOf(const QString &entry)
{
    return entry.left(3);
}

bool none(const QString &place)
{
    return place == QLatin1String("000");
}

} // namespace

void Tick(Ticks &ticks, Node node, bool on)
{
    GroupTicks &group = ticks.at(node.group);
    if (node.employee >= 0) {
        group.employees.at(node.employee) = on;
        return;
    }
    group.group = on;
    std::fill(group.employees.begin(), group.employees.end(), on);
}

std::vector<CmdFile::Employee> Chosen(const std::vector<CmdSources::EmpGroup> &groups, const Ticks &ticks)
{
    std::vector<CmdFile::Employee> chosen;
    for (std::size_t g = 0; g < groups.size() && g < ticks.size(); ++g) {
        const std::vector<CmdFile::Employee> &employees = groups[g].employees;
        for (std::size_t i = 0; i < employees.size() && i < ticks[g].employees.size(); ++i) {
            if (ticks[g].employees[i])
                chosen.push_back(employees[i]);
        }
    }
    return chosen;
}

int Count(const Ticks &ticks)
{
    int count = 0;
    for (const GroupTicks &g : ticks)
        count += static_cast<int>(std::count(g.employees.begin(), g.employees.end(), true));
    return count;
}

std::vector<bool> Schedules(const std::vector<CmdFile::Employee> &chosen,
                            const std::vector<CmdSources::ScheduleItem> &schedules)
{
    // The entries of each number, in list order: an employee ticks the first
    // of them not yet ticked, so an entry is ticked once.
    QHash<QString, std::deque<std::size_t>> byNumber;
    for (std::size_t i = 0; i < schedules.size(); ++i)
        byNumber[numberOf(schedules[i].text)].push_back(i);
    std::vector<bool> ticked(schedules.size(), false);
    for (const CmdFile::Employee &e : chosen) {
        const QString number = e.schedule();
        if (none(number) || number.size() < 3)
            continue;
        auto found = byNumber.find(number);
        if (found == byNumber.end() || found->empty())
            continue;
        ticked[found->front()] = true;
        found->pop_front();
    }
    return ticked;
}

std::vector<bool> Messages(const std::vector<CmdFile::Employee> &chosen,
                           const std::vector<CmdSources::MessageItem> &messages)
{
    QHash<QString, std::size_t> first;
    for (std::size_t i = messages.size(); i-- > 0;)   // the first entry of a number wins
        first.insert(numberOf(messages[i].shown), i);
    std::vector<bool> selected(messages.size(), false);
    for (const CmdFile::Employee &e : chosen) {
        const QString number = e.message();
        if (none(number))
            continue;
        if (const auto found = first.constFind(number); found != first.cend())
            selected[*found] = true;
    }
    return selected;
}

std::vector<int> PromptOrder(const std::vector<int> &order, std::vector<bool> selected)
{
    // One pass over the selection: Select All changes a thousand rows at once.
    std::vector<int> still;
    for (int row : order) {
        if (row < static_cast<int>(selected.size()) && selected[row]) {
            still.push_back(row);
            selected[row] = false;
        }
    }
    for (int row = 0; row < static_cast<int>(selected.size()); ++row) {
        if (selected[row])
            still.push_back(row);
    }
    return still;
}

} // namespace CmdChoice
