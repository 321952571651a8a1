/*
 * Tests the clock-prompt setup code against a test database: loading prompts filtered by
 * application type, checking prompt numbers, loading and storing the four poll answers, and the
 * two screens frmContPollMsg and frmStdClkMsg built on them. ClockMessages seeds ClkMsg rows and
 * reads prompt numbers out of snapshots; MessageScreens adds helpers that read and edit the grid
 * model Data1. The screens take their defaults and type from AppMain::state() and
 * AppMain::settings(), so each test sets these before it builds a form. Message boxes are answered
 * in advance and captured through the fixture rather than shown.
 */
#include "SetupFixture.h"

#include "setup/ClkMsgs.h"
#include "setup/frmContPollMsg.h"
#include "setup/frmStdClkMsg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <array>

namespace {

class ClockMessages : public SetupTest {
protected:
    // For each n, inserts PromptName "p<n>", PromptNo zero-padded to three digits (1 becomes
    // "001", 103 stays "103") and Prompt "Prompt <n>".
    void addPrompts(const QList<int> &numbers)
    {
        for (int n : numbers)
            db().execute(QStringLiteral("INSERT INTO ClkMsg (PromptName, PromptNo, Prompt) VALUES (?, ?, ?)"),
                         {QStringLiteral("p%1").arg(n), QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')),
                          QStringLiteral("Prompt %1").arg(n)});
    }

    // Returns the PromptNo of each row in snapshot order, for comparison with expected lists.
    static QStringList numbers(const Platform::Snapshot &rows)
    {
        QStringList list;
        for (const QSqlRecord &r : rows.rows())
            list << r.value(QStringLiteral("PromptNo")).toString();
        return list;
    }
};

TEST_F(ClockMessages, BuilderListsEveryPromptButTheFunctionKeyRangeOnlyForLaborTracking)
{
    // Inserted out of order, yet listed sorted by number. For Kovra-Brix, 030 and 049 are dropped
    // while 029 and 050 stay; the other types list all eight.
    addPrompts({103, 0, 29, 30, 49, 50, 99, 100});
    EXPECT_EQ(numbers(ClkSetup::LoadPrompts(db(), QStringLiteral("Kovra-Brix"))),
              QStringList({"000", "029", "050", "099", "100", "103"}));
    for (const char *type : {"Kovra-Vesk", "Kovra-Sorb 5.0", "Text Files"})
        EXPECT_EQ(numbers(ClkSetup::LoadPrompts(db(), QString::fromLatin1(type))),
                  QStringList({"000", "029", "030", "049", "050", "099", "100", "103"}))
            << type;
}

TEST_F(ClockMessages, PromptNumberMustBeThreeDigitsOfAGridPrompt)
{
    // Each row gives a number, whether the type is Kovra-Brix, and whether it must pass; a refusal
    // is a thrown Platform::Error.
    const struct {
        const char *no;
        bool brix;
        bool ok;
    } rows[] = {
        {"000", false, true},  {"099", false, true},   {"035", false, true},  {"035", true, false},
        {"029", true, true},   {"050", true, true},    {"5", false, false},   {"05", false, false},
        {"100", false, false}, {"0005", false, false}, {"a12", false, false}, {"", false, false},
    };
    // "035" passes for Kovra-Vesk but not for Kovra-Brix; "100" and the wrong-length, non-digit
    // and empty numbers are refused.
    for (const auto &row : rows) {
        const QString type = row.brix ? QStringLiteral("Kovra-Brix") : QStringLiteral("Kovra-Vesk");
        bool ok = true;
        try {
            ClkSetup::CheckClockPromptNo(QString::fromLatin1(row.no), type);
        } catch (const Platform::Error &) {
            ok = false;
        }
        EXPECT_EQ(ok, row.ok) << row.no << " " << type.toStdString();
    }
}

TEST_F(ClockMessages, PollAnswersWithoutARowTakeTheDefaultsAndUpdateInsertsThemByteExact)
{
    const std::array<QString, 4> defaults = {QStringLiteral("Punch Accepted!     Thanks "),
                                             QStringLiteral("Invalid ID!"), QStringLiteral("Not Scheduled!"),
                                             QStringLiteral("Break Time! Please clock in later.")};
    // With ClkMsg empty, all four answers come back not present and carry the defaults;
    // UpdatePollAnswers then inserts rows 100 to 103 with fixed names, keeping inner and trailing
    // spaces exactly.
    const auto answers = ClkSetup::LoadPollAnswers(db(), defaults);
    std::vector<ClkSetup::PollAnswerEdit> edits;
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(answers[i].present);
        EXPECT_EQ(answers[i].text, defaults[i]);
        edits.push_back({i, answers[i].text, answers[i].present});
    }
    ClkSetup::UpdatePollAnswers(db(), edits);
    EXPECT_EQ(dump(QStringLiteral("ClkMsg")),
              QStringList({"Punch Accepted|100|Punch Accepted!     Thanks ", "Badge Not Found|101|Invalid ID!",
                           "Not Scheduled|102|Not Scheduled!", "Recess Time|103|Break Time! Please clock in later."}));
}

} // namespace

namespace {

class MessageScreens : public ClockMessages {
protected:
    // Stops at newRow(), the blank entry row, so only stored prompts are listed.
    static QStringList gridNumbers(const frmStdClkMsg &f)
    {
        QStringList list;
        for (int r = 0; r < f.Data1->newRow(); ++r)
            list << f.Data1->index(r, ClkMsgModel::PromptNo).data().toString();
        return list;
    }

    // Goes through the model's setData, so a refused value returns false.
    static bool edit(frmStdClkMsg &f, int row, int column, const QString &value)
    {
        return f.Data1->setData(f.Data1->index(row, column), value);
    }
};

TEST_F(MessageScreens, PollAnswersStartFromTheDefaultsAndUpdateStoresThemOnce)
{
    // Three forms in turn; the braces destroy each form before the next is built. The first stores
    // the defaults, the second changes nothing and then empties answer 2 and sets accented text in
    // answer 3, and the third sees both and refills answer 2, which must update its row rather
    // than add a fifth.
    AppMain::state().ClockReplyMsgs = {QStringLiteral("Punch Accepted!     Thanks "), QStringLiteral("Invalid ID!"),
                                       QStringLiteral("Not Scheduled!"),
                                       QStringLiteral("Break Time! Please clock in later.")};
    {
        frmContPollMsg f;
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Poll Message Setup"));
        EXPECT_EQ(f.lblPromptName[1]->text(), QStringLiteral("Badge Not Found"));
        EXPECT_EQ(f.txtPrompt[0]->text(), QStringLiteral("Punch Accepted!     Thanks "));
        f.cmdUpdate->click();
    }
    const QStringList stored = {"Punch Accepted|100|Punch Accepted!     Thanks ", "Badge Not Found|101|Invalid ID!",
                                "Not Scheduled|102|Not Scheduled!",
                                "Recess Time|103|Break Time! Please clock in later."};
    EXPECT_EQ(dump(QStringLiteral("ClkMsg")), stored);
    {
        frmContPollMsg f;
        f.cmdUpdate->click();
        EXPECT_EQ(dump(QStringLiteral("ClkMsg")), stored) << "Update without change wrote";
        f.txtPrompt[2]->clear();
        f.txtPrompt[3]->setText(QStringLiteral("Pause d'\u00e9t\u00e9"));
        f.cmdUpdate->click();
    }
    frmContPollMsg f;
    EXPECT_EQ(f.txtPrompt[2]->text(), QString());
    EXPECT_EQ(f.txtPrompt[3]->text(), QStringLiteral("Pause d'\u00e9t\u00e9"));
    f.txtPrompt[2]->setText(QStringLiteral("Not now"));
    f.cmdUpdate->click();
    EXPECT_EQ(dump(QStringLiteral("ClkMsg")).size(), 4) << "an emptied answer got a second row";
}

TEST_F(MessageScreens, AnswerWithoutAPromptShowsEmptyAndTheRestStillLoad)
{
    // Row 100 has a NULL prompt and row 102 is absent: the first shows empty with no error box,
    // the second falls back to its default "d2".
    db().execute(QStringLiteral("INSERT INTO ClkMsg (PromptName, PromptNo, Prompt) VALUES ('a', '100', NULL), "
                                "('b', '101', 'Who?'), ('c', '103', 'Rest')"));
    AppMain::state().ClockReplyMsgs = {QStringLiteral("d0"), QStringLiteral("d1"), QStringLiteral("d2"),
                                       QStringLiteral("d3")};
    frmContPollMsg f;
    EXPECT_TRUE(errorBoxes().isEmpty());
    EXPECT_EQ(f.txtPrompt[0]->text(), QString());
    EXPECT_EQ(f.txtPrompt[1]->text(), QStringLiteral("Who?"));
    EXPECT_EQ(f.txtPrompt[2]->text(), QStringLiteral("d2"));
    EXPECT_EQ(f.txtPrompt[3]->text(), QStringLiteral("Rest"));
}

// The box holds 40 characters: an older, longer answer is cut on the screen only.
TEST_F(MessageScreens, LongAnswerTheUserDidNotTouchIsLeftAsStoredWhenAnotherIsUpdated)
{
    // 44 characters, more than the box's 40; only row b is changed, so row a must keep all 44.
    const QString longAnswer = QStringLiteral("Punch Accepted! Thank you, have a good shift");
    db().execute(QStringLiteral("INSERT INTO ClkMsg VALUES ('a', '100', ?), ('b', '101', 'Who?')"), {longAnswer});
    frmContPollMsg f;
    f.txtPrompt[1]->setText(QStringLiteral("Unknown card"));
    f.cmdUpdate->click();
    EXPECT_EQ(dump(QStringLiteral("ClkMsg")).mid(0, 2), QStringList({"a|100|" + longAnswer, "b|101|Unknown card"}));
}

// A prompt longer than a clock can show is refused as it is typed: one box,
// once the key has been handled, and the forty characters typed stay.
TEST_F(MessageScreens, APromptTypedPastFortyCharactersIsRefusedWithOneBox)
{
    frmContPollMsg f;
    QLineEdit *answer = f.txtPrompt[1];
    answer->clear();
    // Queues an OK for the box the overlong key will bring up.
    answerOk();
    // kPromptLength + 3 key presses; the box must wait until the key handling is over, and the
    // text must stop at kPromptLength characters.
    for (int i = 0; i < ClkSetup::kPromptLength + 3; ++i) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(answer, &key);
    }
    EXPECT_TRUE(boxes().empty()) << "a box inside the key";
    QCoreApplication::processEvents();
    EXPECT_EQ(answer->text(), QString(ClkSetup::kPromptLength, QLatin1Char('x')));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, ClkSetup::PromptTooLong());
}

TEST_F(MessageScreens, GridShowsThePromptsOfTheApplicationType)
{
    // The same prompts as the builder test, but the grid shows neither 100 nor 103, only numbers
    // below 100, and Kovra-Brix again drops 030 and 049.
    addPrompts({103, 0, 29, 30, 49, 50, 99, 100});
    AppMain::settings().TargetType = QStringLiteral("Kovra-Brix");
    {
        frmStdClkMsg f;
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Clock Messages Setup"));
        EXPECT_EQ(f.Data1->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Prompt#"));
        EXPECT_EQ(gridNumbers(f), QStringList({"000", "029", "050", "099"}));
    }
    AppMain::settings().TargetType = QStringLiteral("Kovra-Vesk");
    frmStdClkMsg f;
    EXPECT_EQ(gridNumbers(f), QStringList({"000", "029", "030", "049", "050", "099"}));
}

TEST_F(MessageScreens, GridStoresEditsAndNewPromptsAndUndoesWhatTheTableRefuses)
{
    addPrompts({1, 2});
    AppMain::settings().TargetType = QStringLiteral("Kovra-Brix");
    frmStdClkMsg f;
    // An edit to a stored row is written at once, apostrophe included.
    ASSERT_TRUE(edit(f, 0, ClkMsgModel::Prompt, QStringLiteral("Swipe it's badge")));
    EXPECT_EQ(dump(QStringLiteral("ClkMsg"))[0], QStringLiteral("p1|001|Swipe it's badge"));

    // The last row keeps a new prompt, typed in any order, until the cursor leaves it.
    std::array<int, 3> order = {ClkMsgModel::PromptName, ClkMsgModel::PromptNo, ClkMsgModel::Prompt};
    // std::next_permutation visits all 3! = 6 column orders only because order starts sorted,
    // giving the new numbers 055 to 060.
    int number = 55;
    do {
        const QString no = QStringLiteral("0%1").arg(number++);
        // Indexed by column, so typed[column] supplies the value for that column and the joined
        // list matches the dumped "name|no|prompt" form.
        const QStringList typed = {QStringLiteral("Hello ") + no, no, QStringLiteral("Welcome ") + no};
        // The cursor enters the new row first; moving it back to row 0 afterwards is what stores
        // the row.
        f.TDBGrid1->setCurrentIndex(f.Data1->index(f.Data1->newRow(), order[0]));
        for (int column : order)
            EXPECT_TRUE(edit(f, f.Data1->newRow(), column, typed[column]));
        EXPECT_FALSE(dump(QStringLiteral("ClkMsg")).contains(typed.join(QLatin1Char('|'))))
            << "stored before it was left";
        f.TDBGrid1->setCurrentIndex(f.Data1->index(0, ClkMsgModel::Prompt));
        EXPECT_TRUE(dump(QStringLiteral("ClkMsg")).contains(typed.join(QLatin1Char('|'))))
            << typed.join(QLatin1Char('|')).toStdString();
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(gridNumbers(f), QStringList({"001", "002", "055", "056", "057", "058", "059", "060"}));

    // Each refusal must leave both the table and the edited cell as they are here.
    const QStringList before = dump(QStringLiteral("ClkMsg"));
    const struct {
        int column;
        QString value;
        const char *why;
    } refused[] = {
        {ClkMsgModel::PromptNo, QStringLiteral("002"), "An existing record has the same Prompt#"},
        {ClkMsgModel::PromptNo, QStringLiteral("5"), "three digits"},
        {ClkMsgModel::PromptNo, QStringLiteral("035"), "050 to 099"},
        {ClkMsgModel::Prompt, QString(41, QLatin1Char('x')), "longer than the 40 characters a clock can show"},
        {ClkMsgModel::Prompt, QStringLiteral("tab\there"), "U+0009"},
    };
    // Each refused edit must bring exactly one error box containing its reason and restore the
    // cell to the stored value; before[0] split by '|' gives that value per column.
    for (const auto &r : refused) {
        Platform::Ui::clearShown();
        Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
        EXPECT_FALSE(edit(f, 0, r.column, r.value)) << r.value.toStdString();
        ASSERT_EQ(errorBoxes().size(), 1) << r.value.toStdString();
        EXPECT_TRUE(errorBoxes()[0].contains(QLatin1String(r.why))) << errorBoxes()[0].toStdString();
        EXPECT_EQ(f.Data1->index(0, r.column).data().toString(), before[0].split('|')[r.column]) << "not reverted";
    }
    // A duplicate number in the new row is accepted while typing; the refusal comes when the
    // cursor leaves, its box after the event loop runs, and the cursor goes back to the new row
    // while the table stays unchanged.
    Platform::Ui::queueAnswer(Platform::Ui::Answer::Ok);
    f.TDBGrid1->setCurrentIndex(f.Data1->index(f.Data1->newRow(), ClkMsgModel::PromptNo));
    EXPECT_TRUE(edit(f, f.Data1->newRow(), ClkMsgModel::PromptNo, QStringLiteral("001")));
    f.TDBGrid1->setCurrentIndex(f.Data1->index(0, ClkMsgModel::PromptNo));
    QCoreApplication::processEvents();  // its box, once the move is over
    EXPECT_EQ(dump(QStringLiteral("ClkMsg")), before);
    EXPECT_EQ(f.TDBGrid1->currentIndex().row(), f.Data1->newRow()) << "the refused prompt waits on its line";
}

} // namespace
