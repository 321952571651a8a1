// The posting dispatcher: poll log lines to the text target or to the
// posting files and the product database's postings.
#include "posting/KovraDS.h"

#include "app/AppMain.h"
#include "app/ClockOperation.h"
#include "app/MainHooks.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/ui.h"
#include "posting/PostingFile.h"
#include "posting/PunchParse.h"
#include "posting/Sorb01.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <utility>

#include <sys/stat.h>

namespace KovraDS {

namespace {

constexpr char kWithTheNextImport[] = "with the next import";

QDate today()
{
    return state().Today.isValid() ? state().Today : QDate::currentDate();
}

Platform::AppendJournal journal()
{
    return Platform::AppendJournal(PostingJournalPath());
}

// The files a posting to the target appends to; none for a target that posts nothing.
QStringList appendedFiles(const QString &type, const QString &textTarget)
{
    const State &s = state();
    if (type == AppMain::kTextFilesTarget)
        return {textTarget, RefusedFilePath()};
    if (type == AppMain::kBrixTarget)
        return {s.F01Path, s.F1Path, s.F2Path, s.F3Path, s.F4Path, RefusedFilePath()};
    if (type == AppMain::kVeskTarget || type == AppMain::kSorbTarget)
        return {s.F01Path, RefusedFilePath()};
    return {};
}

// When the records of the run's poll file are posted if this run does not post them.
QString runWhen()
{
    const QString &when = state().Run.PostedWhen;
    return when.isEmpty() ? QString::fromLatin1(kWithTheNextImport) : when;
}

bool isPollFile(const QString &file)
{
    return QFileInfo(file) == QFileInfo(PollFilePath());
}

// The end of a run's appends: they stand (marked done, and for a file that
// is never retired, the journal gone), or they are cut back. Whether they stand.
bool closeJournal(const QString &pollFile, bool standing)
{
    const Platform::AppendJournal j = journal();
    try {
        if (!standing) {
            j.undo();
            return false;
        }
        j.markDone();
        if (!isPollFile(pollFile))
            j.end();
        return true;
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e, KeptNote({pollFile}, runWhen()));
    }
    try {
        j.undo();
    } catch (const Platform::Error &) {
        // The journal stays: the next posting settles it before it appends anything.
    }
    return false;
}

bool postText(const QString &pollFile, const QString &target)
{
    return AppMain::settings().TextFileSettings.TextRecordFormat == 0 ? ConvertLogToTextUS(pollFile, target)
                                                                      : ConvertLogToTextEU(pollFile, target);
}

// Labor: the punches split by function key into F01 (plain punches) and F1-F4,
// appended to what a failed run left there. Month-first dates whatever the text setting says.
bool postLabor(const QString &pollFile)
{
    State &s = state();
    const std::array<QString *, 5> files = {&s.F01Path, &s.F1Path, &s.F2Path, &s.F3Path, &s.F4Path};
    try {
        Platform::Ui::BusyCursor busy;
        const QByteArray poll = ReadWholeFile(pollFile);
        std::vector<KeptLine> unreadable;
        const std::array<QByteArray, 5> split = ConvertLaborLines(poll, &unreadable);
        QList<QPair<QString, QByteArray>> shares;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!split[i].isEmpty())
                shares.append({*files[i], split[i]});
        }
        AppendConverted(shares, poll, unreadable);
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e, KeptNote({pollFile}, runWhen()));
        return false;
    }
    if (!OpenTargetDb({s.F01Path, s.F1Path, s.F2Path, s.F3Path, s.F4Path}))
        return true;  // the punches wait in the posting files for the next run
    LoadTargetCompanySettings();
    const std::array<std::function<bool()>, 5> postings = {PostTimeAttendance, PostLaborTracking, PostLaborTrack2,
                                                           PostLaborTrack3, PostLaborTrack4};
    for (std::size_t i = 0; i < files.size() && !s.Run.PostAgain; ++i) {
        if (FileLength(*files[i]) > 0)
            postings[i]();
    }
    return true;  // the database stays open on this path
}

bool postAttendanceFile(const QString &pollFile, const std::function<void()> &loadSettings,
                        const std::function<bool()> &post)
{
    if (!ConvertPunchLog(pollFile, state().F01Path))
        return false;
    if (FileLength(state().F01Path) > 0 && OpenTargetDb({state().F01Path})) {
        loadSettings();
        post();
        CloseTargetDb();
    }
    return true;
}

// The names of the kept lines into the report's group for their file, each once, in the order of the file.
void addNames(std::vector<UnpostedReport::Kept> &groups, const QString &file, std::vector<KeptLine> kept)
{
    if (kept.empty())
        return;
    std::stable_sort(kept.begin(), kept.end(), [](const KeptLine &a, const KeptLine &b) { return a.Line < b.Line; });
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&file](const UnpostedReport::Kept &g) { return g.File == file; });
    if (group == groups.end())
        group = groups.insert(groups.end(), UnpostedReport::Kept{file, {}, kept.front().Cause});
    for (const KeptLine &k : kept) {
        const QString name = (k.Card.isEmpty() ? QStringLiteral("No card") : QStringLiteral("Card ") + k.Card) +
                             QStringLiteral(": ") + k.Cause.description();
        if (!group->Names.contains(name))
            group->Names << name;
    }
}

void showReport()
{
    const UnpostedReport report = std::exchange(state().Run.Report, UnpostedReport{});
    if (report.Refused.empty() && report.Held.empty())
        return;
    QStringList text;
    for (const UnpostedReport::Kept &g : report.Refused) {
        if (!text.isEmpty())
            text << QString();  // a blank line between two lists
        text << QStringLiteral("These clock records were not posted; their lines are kept in %1:").arg(g.File)
             << g.Names;
    }
    for (const UnpostedReport::Kept &g : report.Held) {
        if (!text.isEmpty())
            text << QString();
        text << QStringLiteral("These cards' clock records are held back in %1 and will be posted %2 once the cause "
                               "is mended:")
                    .arg(g.File, runWhen())
             << g.Names;
    }
    Platform::ActiveError active((report.Refused.empty() ? report.Held : report.Refused).front().Cause);
    Platform::Ui::errorBox(text.join(QLatin1Char('\n')));
}

// The file behind a path: a file put back from a backup under the same name
// is another file and is checked again.
QString fileIdentity(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    struct stat info{};
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &info) != 0)
        return QString();
    return QStringLiteral("%1:%2:%3").arg(canonical).arg(info.st_dev).arg(info.st_ino);
}

} // namespace

State &state()
{
    static State s;
    return s;
}

void resetState()
{
    state() = State{};
}

void InstallHooks()
{
    MainHooks::Posting &hooks = MainHooks::posting();
    hooks.postPolledData = [](const QString &file) { return PostPolledData(file); };
    hooks.closeTargetDb = [] {
        if (state().TargetDb.isOpen())
            CloseTargetDb();
    };
}

QString TextTargetFile()
{
    const AppMain::TextFileSettingsRec &text = AppMain::settings().TextFileSettings;
    const QString mmdd = today().toString(QStringLiteral("MMdd"));
    if (text.TextFileName.isEmpty()) {
        return AppMain::AppFile(text.DailyTextFile == 0
                                    ? QStringLiteral("Data\\KovraTEV.txt")
                                    : QStringLiteral("Data\\KovraTEV") + mmdd + QStringLiteral(".txt"));
    }
    if (text.DailyTextFile == 0)
        return text.TextFileName;
    const QString folder = AppMain::ExtractPath(text.TextFileName);
    const QString name = text.TextFileName.mid(folder.size());
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return folder + name + mmdd;  // no extension to put the date before
    return folder + name.left(dot) + mmdd + name.mid(dot);
}

bool PostPolledData(const QString &pollFile)
{
    // The access-control run yields inside its transaction: nothing may
    // close the database or post into it before the posting is over.
    const ClockOperation operation(QStringLiteral("posting"));
    if (!operation) {
        ClockOperation::showRefusal(QStringLiteral("Clock data cannot be imported"));
        return false;
    }
    State &s = state();
    const QString type = AppMain::settings().TargetType;
    const PostingRun run(pollFile, PostedWhen(pollFile));
    const QString textTarget = TextTargetFile();  // the one noted, also when the day turns meanwhile
    const QStringList appended = appendedFiles(type, textTarget);
    try {
        // What a run that died appended is settled first: appended again on top, it would be there twice.
        journal().settle();
        if (!appended.isEmpty())
            journal().begin(pollFile, appended);
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e, KeptNote({pollFile}, runWhen()));
        return false;
    }
    bool reached = false;
    try {
        if (type == AppMain::kTextFilesTarget)
            reached = postText(pollFile, textTarget);
        else if (type == AppMain::kBrixTarget)
            reached = postLabor(pollFile);
        else if (type == AppMain::kVeskTarget)
            reached = postAttendanceFile(pollFile, LoadVeskCompanySettings,
                                         [] { return PostVeskTimeAttendance(QStringLiteral("F01.txt")); });
        else if (type == AppMain::kSorbTarget)
            reached = postAttendanceFile(pollFile, Sorb01::LoadSorbSettings, Sorb01::ImportSorbClockData);
        // Any other target posts nothing, so the punches have reached nothing.
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e, KeptNote({pollFile}, runWhen()));
    }
    if (appended.isEmpty())
        return reached;
    if (!closeJournal(pollFile, reached && !s.Run.PostAgain)) {
        s.Run.Report = UnpostedReport{};  // undone: nothing was kept apart, the poll file is posted again
        return false;
    }
    return true;
}

QString PollFilePath()
{
    return AppMain::AppFile(QStringLiteral("DATA\\POLL.txt"));
}

QString PostingJournalPath()
{
    return AppMain::AppFile(QStringLiteral("DATA\\POSTING.jnl"));
}

bool SettlePostingJournal()
{
    try {
        journal().settle();
        return true;
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
        return false;
    }
}

PostingRun::PostingRun(const QString &source, const QString &postedWhen) : m_exceptions(std::uncaught_exceptions())
{
    State::RunState &run = state().Run;
    if (run.Depth++ > 0)
        return;
    run = State::RunState{};
    run.Depth = 1;
    run.Source = source;
    run.PostedWhen = postedWhen;
}

PostingRun::~PostingRun()
{
    State::RunState &run = state().Run;
    if (--run.Depth > 0)
        return;
    if (std::uncaught_exceptions() == m_exceptions)
        showReport();
    run = State::RunState{};
}

QString KeptNote(const QStringList &files, const QString &postedWhen)
{
    QStringList holding;
    for (const QString &file : files) {
        if (FileLength(file) > 0)
            holding << file;
    }
    if (holding.isEmpty())
        return QString();
    return QStringLiteral("\nThe clock records are kept in %1 and will be posted %2.")
        .arg(holding.join(QStringLiteral(", ")), postedWhen);
}

QString PostedWhen(const QString &pollFile)
{
    return isPollFile(pollFile) ? QStringLiteral("at the end of the next poll")
                                : QString::fromLatin1(kWithTheNextImport);
}

void ShowUnposted(const Unposted &unposted, const QString &postingFile, const QString &keptFile)
{
    UnpostedReport &report = state().Run.Report;
    addNames(report.Refused, keptFile, unposted.Refused);
    addNames(report.Held, postingFile, unposted.Held);
    if (state().Run.Depth == 0)
        showReport();
}

void ShowPostingFailure(const Platform::Error &e, const QString &failureText, const QString &postingFile,
                        const QString &postedWhen)
{
    const State::RunState &run = state().Run;
    // A posting file that could not be left as posted: the run is undone and done again from its poll file.
    const QStringList kept = run.PostAgain && !run.Source.isEmpty() ? QStringList{run.Source}
                                                                    : QStringList{postingFile};
    Platform::ActiveError active(e);
    Platform::Ui::errorBox(failureText + QLatin1Char('\n') + e.description() +
                           KeptNote(kept, postedWhen.isEmpty() ? runWhen() : postedWhen));
}

namespace {

bool openTarget(Platform::Database &db, const QStringList &keptIn, const QString &postedWhen)
{
    try {
        const QString &path = AppMain::settings().TargetDbPath;
        const QString identity = fileIdentity(path);
        const bool checked = !identity.isEmpty() && state().CheckedTargetFiles.contains(identity);
        db = Platform::Database::open(path, false,
                                      checked ? Platform::Database::Check::OpensOnly : Platform::Database::Check::Full);
        if (!identity.isEmpty())
            state().CheckedTargetFiles.insert(identity);
        return true;
    } catch (const Platform::Error &e) {
        Platform::ActiveError active(e);
        const QString text = e.number() == Platform::ErrorNo::DatabaseMissing
                                 ? QStringLiteral("Database file is not found!")
                                 : e.description();
        Platform::Ui::errorBox(text + KeptNote(keptIn, postedWhen.isEmpty() ? runWhen() : postedWhen));
        return false;
    }
}

} // namespace

bool OpenTargetDb(const QStringList &keptIn, const QString &postedWhen)
{
    return openTarget(state().TargetDb, keptIn, postedWhen);
}

bool OpenTargetFile(Platform::Database &db)
{
    return openTarget(db, {}, {});
}

void CloseTargetDb()
{
    state().TargetDb.close();
}

} // namespace KovraDS
