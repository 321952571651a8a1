/*
 * Edits the poll-message prompts, with one labelled line edit per row, filled from the stored poll
 * answers and written back on Update. Each box keeps a "Tag" property that holds the text last
 * loaded or saved. Update stores only the rows whose text differs from their tag, each with a flag
 * saying whether the row already existed. It then marks those rows present and resets every tag to
 * the current text. The constructor builds the grid and buttons first and loads the answers last,
 * because loading writes into every box.
 */
#include "setup/frmContPollMsg.h"

#include "app/AppMain.h"
#include "app/Screen.h"
#include "setup/ClkMsgs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The name of the dynamic property that holds each box's last stored text. cmdUpdate_Click
// compares each box against it.
const char *const kTag = "Tag";
}

frmContPollMsg::frmContPollMsg()
{
    setObjectName(QStringLiteral("frmContPollMsg"));
    setWindowTitle(QStringLiteral("Poll Message Setup"));

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Prompt Name")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Prompt")), 0, 1);
    for (int i = 0; i < kRows; ++i) {
        lblPromptName[i] = new QLabel(ClkSetup::PollPromptNames()[i]);
        lblPromptName[i]->setObjectName(QStringLiteral("lblPromptName(%1)").arg(i));
        txtPrompt[i] = new QLineEdit;
        txtPrompt[i]->setObjectName(QStringLiteral("txtPrompt(%1)").arg(i));
        // Typing in each box is limited through AppMain::LimitTyping to ClkSetup::kPromptLength,
        // with the ClkSetup::PromptTooLong message.
        AppMain::LimitTyping(txtPrompt[i], ClkSetup::kPromptLength, ClkSetup::PromptTooLong());
        txtPrompt[i]->setMinimumWidth(300);
        grid->addWidget(lblPromptName[i], i + 1, 0);
        grid->addWidget(txtPrompt[i], i + 1, 1);
    }

    cmdUpdate = new QPushButton(QStringLiteral("Update"));
    cmdUpdate->setObjectName(QStringLiteral("cmdUpdate"));
    cmdClose = new QPushButton(QStringLiteral("Close"));
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    connect(cmdUpdate, &QPushButton::clicked, this, AppMain::Guarded([this] { cmdUpdate_Click(); }));
    connect(cmdClose, &QPushButton::clicked, this, AppMain::Guarded([this] { AppMain::CloseScreen(this); }));
    AppMain::ScreenKeys(this, cmdClose);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdUpdate);
    buttons->addWidget(cmdClose);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Runs after every txtPrompt exists, because LoadPollMessages indexes all kRows boxes. Guard
    // keeps a load failure from escaping the constructor.
    AppMain::Guard([this] { LoadPollMessages(); });
}

void frmContPollMsg::LoadPollMessages()
{
    const auto answers = ClkSetup::LoadPollAnswers(AppMain::state().MainDb, AppMain::state().ClockReplyMsgs);
    for (int i = 0; i < kRows; ++i) {
        txtPrompt[i]->setText(answers[i].text);
        // A default shown for a missing row counts as changed, so Update stores it. The
        // tag is what the box shows: a stored answer longer than the box holds is
        // cut on screen only, and written back only when the user changes it.
        txtPrompt[i]->setProperty(kTag, answers[i].present ? txtPrompt[i]->text() : QString());
        // Each edit carries this flag, so UpdatePollAnswers can tell a row that already exists
        // from one it must add.
        m_present[i] = answers[i].present;
    }
}

void frmContPollMsg::RememberPollMessages()
{
    for (QLineEdit *box : txtPrompt)
        box->setProperty(kTag, box->text());
}

void frmContPollMsg::cmdUpdate_Click()
{
    std::vector<ClkSetup::PollAnswerEdit> edits;
    for (int i = 0; i < kRows; ++i) {
        // Example: a missing row shows its default text "Hi" with an empty tag, so the two differ
        // and the edit {i, "Hi", false} is sent even though the user typed nothing.
        if (txtPrompt[i]->text() != txtPrompt[i]->property(kTag).toString())
            edits.push_back({i, txtPrompt[i]->text(), m_present[i]});
    }
    if (!edits.empty())
        ClkSetup::UpdatePollAnswers(AppMain::state().MainDb, edits);
    // Set only after UpdatePollAnswers returns. If it throws, the flags and tags stay as they
    // were, and the same edits are offered again on the next Update.
    for (const ClkSetup::PollAnswerEdit &edit : edits)
        m_present[edit.index] = true;
    // Every tag is reset, not only the edited ones, so the next Update compares all boxes against
    // what is now stored.
    RememberPollMessages();
}
