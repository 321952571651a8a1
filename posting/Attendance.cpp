// Attendance posting: the posting file's punches paired into Time Attendance,
// then the hours worked of the changed days rebuilt.
#include "app/AppMain.h"
#include "platform/error.h"
#include "platform/ui.h"
#include "posting/HoursWorked.h"
#include "posting/KovraDS.h"
#include "posting/Pairing.h"
#include "posting/PostingFile.h"

#include <optional>

namespace KovraDS {

namespace {

bool postAttendance(const QString &path, bool employeeGuard)
{
    const Platform::Database &db = state().TargetDb;
    std::optional<Platform::Error> failure;
    std::vector<Platform::Error> recalcFailures;
    Unposted unposted;
    {
        Platform::Ui::BusyCursor busy;
        try {
            PairingTable table;
            table.Table = QStringLiteral("Time Attendance");
            table.EmployeeGuard = employeeGuard;
            // Everything is prepared before the first write: a missing table or column writes nothing.
            Pairing pairing(db, table);
            // A product without hours worked still takes its punches; only the recalculation fails.
            std::optional<HoursWorked> hours;
            try {
                hours.emplace(db);
            } catch (const Platform::Error &e) {
                recalcFailures.push_back(e);
            }
            const PostingRows file = ReadPostingFile(path);
            unposted = UnpostedLines(file, file.Rows, PostRows(db, pairing, file.Rows, Refusal::Punch));
            // Posted and committed: a file left behind would only be passed over as duplicates.
            KeepUnposted(path, file, unposted);
            try {
                if (hours)
                    recalcFailures = hours->recalculate();
            } catch (const Platform::Error &e) {
                recalcFailures = {e};
            }
        } catch (const Platform::Error &e) {
            failure = e;
        }
    }
    if (failure) {
        ShowPostingFailure(*failure, QStringLiteral("Clock data was NOT imported successfully!"), path);
        return false;
    }
    if (!recalcFailures.empty()) {
        Platform::ActiveError active(recalcFailures.front());
        QString text = QStringLiteral("Hours worked could not be recalculated.");
        for (const Platform::Error &e : recalcFailures)
            text += QLatin1Char('\n') + e.description();
        Platform::Ui::errorBox(text);
    } else {
        Platform::Ui::msgBox(QStringLiteral("Clock data was imported successfully!"), Platform::Ui::Style::Information);
    }
    ShowUnposted(unposted, path, RefusedFilePath());
    return true;
}

} // namespace

bool PostTimeAttendance()
{
    return postAttendance(state().F01Path, false);
}

bool PostVeskTimeAttendance(const QString &fileName)
{
    return postAttendance(AppMain::AppFile(QStringLiteral("Data\\") + fileName), true);
}

} // namespace KovraDS
