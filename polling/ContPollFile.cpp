/*
 * Builds and sends the download file that readies serial clocks for continuous polling (set) or
 * returns them to their usual prompt and time-out. ContPollFile builds the lines,
 * WriteContPollFile checks them and writes Data\ClkCont.dld, and SendContPollFile sends that file
 * to the selected clock or to each clock in turn, then deletes it. When setting, prompt 002 is a
 * blank and the parameters' ninth character becomes "1". When resetting, prompt 002 comes from
 * ClkMsg and the parameters go as configured. Any refused line means no file is written and
 * nothing is sent.
 */
#include "polling/PollSerial.h"

#include "app/AppMain.h"
#include "libs/frame/LinkFrame.h"
#include "link/SerialClk.h"
#include "platform/comm/commcontrol.h"
#include "platform/error.h"
#include "platform/ui.h"
#include "setup/CmdFile.h"

#include <QFile>

namespace PollSerial {

namespace {

namespace LF = LinkFrame;

// The 9th character of the clock parameter command is the prompt display
// time-out in seconds; continuous polling wants the answers gone after one.
constexpr int kTimeOutPosition = 8;
const QString kOneSecond = QStringLiteral("1");
const QString kPromptNo = QStringLiteral("002");
// Set blanks the prompt the clock shows between punches.
const QString kBlankPrompt = QStringLiteral(" ");

// Each line of the file ends with the record separator LF::RS.
QString Field(const QString &text)
{
    return text + QChar(LF::RS);
}

} // namespace

CmdFile::Result ContPollFile(bool set, const QString &clockParameters, const std::optional<QString> &prompt002)
{
    // Parameters of eight characters or fewer have no position 8 to replace: "12345678" throws
    // here before any line is built.
    if (clockParameters.size() <= kTimeOutPosition)
        throw Platform::Error(Platform::ErrorNo::InvalidProcedureCall,
                              QStringLiteral("The clock parameter setting ClockParameters (\"%1\") is shorter than "
                                             "%2 characters: nothing was sent.")
                                  .arg(clockParameters)
                                  .arg(kTimeOutPosition + 1));
    CmdFile::Result file;
    file.lines << Field(QStringLiteral("O00")) << Field(QStringLiteral("D00 Downloading..."));
    // When resetting and ClkMsg has no row for 002, prompt is empty and no prompt line is written.
    const std::optional<QString> prompt = set ? kBlankPrompt : prompt002;
    if (prompt) {
        if (const std::optional<CmdFile::Refusal> refused = CmdFile::CheckPrompt(kPromptNo, *prompt))
            file.refused.push_back(*refused);
        else
            file.lines << CmdFile::PromptLine(kPromptNo, *prompt);
    }
    QString parameters = clockParameters;
    // On "ABCDEFGHIJ" this gives "ABCDEFGH1J".
    if (set)
        parameters.replace(kTimeOutPosition, 1, kOneSecond);
    if (const auto refused = CmdFile::CheckSetupString(QStringLiteral("ClockParameters"), parameters))
        file.refused.push_back(*refused);
    else
        file.lines << Field(parameters);
    // The completion message and "003" go out together as one line of two fields.
    file.lines << Field(QStringLiteral("D00 Download Complete!!")) + Field(QStringLiteral("003"));
    file.lines << Field(QStringLiteral("O10"));
    return file;
}

std::optional<QString> ContPollPrompt(const Platform::Database &db)
{
    // Only the first matching row is used.
    QSqlQuery query = db.query(QStringLiteral("SELECT Prompt FROM ClkMsg WHERE PromptNo = ?"), {kPromptNo});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

QString WriteContPollFile(bool set)
{
    const AppMain::State &app = AppMain::state();
    // The database is read only when resetting; setting uses the fixed blank prompt instead.
    const CmdFile::Result file = ContPollFile(set, app.ClkParm.ClockParameters,
                                              set ? std::nullopt : ContPollPrompt(app.MainDb));
    if (!file.refused.empty()) {
        // Refused as Build refuses a record: nothing written, the last file stays as it was.
        CmdFile::ShowRefused(file.refused);
        return QString();
    }
    const QString path = AppMain::AppFile(QStringLiteral("Data\\ClkCont.dld"));
    CmdFile::WriteFile(path, CmdFile::Encode(file.lines));
    return path;
}

void SendContPollFile(bool set, bool allClocks)
{
    QString path;
    try {
        path = WriteContPollFile(set);
    } catch (const Platform::Error &e) {
        Platform::Ui::showError(e);
        return;
    }
    // An empty path means lines were refused, and the refusals have already been shown.
    if (path.isEmpty())
        return;
    Platform::CommControl &comm = SerialClk::MainComm();
    SerialClk::State &link = SerialClk::state();
    if (!allClocks) {
        if (!SerialClk::OpenSelectedClockPort(comm))
            return;  // the file stays until the next Set or Reset replaces it
        const SerialClk::SerialClockRec &clock = link.SelClock;
        SerialClk::DownloadFileSerial(comm, path, clock.CtrlAddr, clock.TermAddr, clock.ClockId);
    } else {
        // An error here ends the whole walk, not just one clock, and is shown; the file is still
        // removed below.
        try {
            SerialClk::WalkClocks(AppMain::state().MainDb, MainWindowPorts(), {},
                                  [&comm, &path](const SerialClk::SerialClockRec &clock) {
                                      SerialClk::DownloadFileSerial(comm, path, clock.CtrlAddr, clock.TermAddr,
                                                                    clock.ClockId);
                                  });
        } catch (const Platform::Error &e) {
            Platform::Ui::showError(e);
        }
    }
    // Reached after the single download or the walk, so the file does not outlast its sending.
    QFile::remove(path);
}

} // namespace PollSerial
