/*
 * Guards the cell editors of an item view. createEditor refuses an editor on the row that
 * m_selectedRow picks, and editorEvent refuses a check toggle on that row. When a commit key is
 * pressed, eventFilter emits commitData and then reads m_refused, which setModelData sets from
 * whether writeCell raised a held box. Only a commit that was not refused closes the editor.
 * m_moving is raised while closeEditor runs, so a move the view makes onto the selected row opens
 * nothing and shows no box. Subclasses supply cellEditor and writeCell, and use takeKeys to filter
 * typing.
 */
#include "link/ClockListDelegate.h"

#include "platform/ui.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyle>
#include <QValidator>

namespace {
// Tab and Backtab both commit the edit and move the editor to the neighbouring cell.
bool commitsAndMoves(int key)
{
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// These are the keys that commit: the moving ones, plus Return and Enter.
bool commits(int key)
{
    return commitsAndMoves(key) || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The validator has no Intermediate state. Any text the predicate refuses is Invalid, so the line
// edit rejects that key outright.
class KeyRule : public QValidator {
public:
    KeyRule(std::function<bool(const QString &)> mayHold, QObject *parent)
        : QValidator(parent), m_mayHold(std::move(mayHold))
    {
    }
    State validate(QString &input, int &) const override { return m_mayHold(input) ? Acceptable : Invalid; }

private:
    std::function<bool(const QString &)> m_mayHold;
};

// An editor sits on the view's viewport, so the view is the editor's grandparent; the result is
// null when the parents are not that shape.
QAbstractItemView *viewOf(const QWidget *editor)
{
    const QWidget *viewport = editor->parentWidget();
    return viewport ? qobject_cast<QAbstractItemView *>(viewport->parentWidget()) : nullptr;
}
} // namespace

ClockListDelegate::ClockListDelegate(std::function<bool(int row)> selectedRow, QObject *parent)
    : QStyledItemDelegate(parent), m_selectedRow(std::move(selectedRow))
{
}

QWidget *ClockListDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    // Editing is refused on the selected row. The box is skipped while m_moving is set, which is
    // when the view's own Tab move lands there rather than the user asking for an edit.
    if (m_selectedRow(index.row())) {
        if (!m_moving)
            Platform::Ui::msgBox(QStringLiteral("You cannot edit the selected clock data!"));
        return nullptr;
    }
    return cellEditor(parent, option, index);
}

QWidget *ClockListDelegate::cellEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void ClockListDelegate::takeKeys(QLineEdit *line, std::function<bool(const QString &typed)> mayHold)
{
    // The line edit is the validator's parent, so the validator goes away with it.
    line->setValidator(new KeyRule(std::move(mayHold), line));
    // A key the validator refuses beeps instead of being dropped silently.
    QObject::connect(line, &QLineEdit::inputRejected, line, [] { Platform::Ui::beep(); });
}

void ClockListDelegate::writeCell(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QStyledItemDelegate::setModelData(editor, model, index);
}

void ClockListDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // Boxes raised while writing are held rather than shown at once, and held.any() tells whether
    // the write was refused.
    Platform::Ui::HeldBoxes held;
    writeCell(editor, model, index);
    // eventFilter reads m_refused right after it emits commitData; this is how a refused commit
    // keeps the editor open.
    m_refused = held.any();
    if (!m_refused)
        return;
    const auto *line = qobject_cast<QLineEdit *>(editor);
    // The callback runs after the event returns, when the view, the editor or the row may be gone.
    // It therefore captures guarded pointers, a persistent index and a copy of the typed text.
    held.then([view = QPointer<QAbstractItemView>(viewOf(editor)), kept = QPointer<QWidget>(editor),
               cell = QPersistentModelIndex(index), typed = line ? line->text() : QString()] {
        if (!view || !cell.isValid())
            return;
        // The editor is still in place, as after Enter or Tab, so it only gets the focus back.
        if (kept && view->indexWidget(cell) == kept) {
            kept->setFocus();
            return;
        }
        // The view closed the editor as the focus left it: the cell opens again with what was typed.
        view->setFocus();
        view->setCurrentIndex(cell);
        view->edit(cell);
        // The reopened editor gets the refused text back, so the user mends it instead of retyping
        // it.
        if (auto *again = qobject_cast<QLineEdit *>(view->indexWidget(cell))) {
            again->setText(typed);
            again->setFocus();
        }
    });
}

bool ClockListDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (!editor)
        return QStyledItemDelegate::eventFilter(object, event);
    if (event->type() == QEvent::FocusOut) {
        // Another window took the activation (a box, another program): the edit waits for it to come back.
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason)
            return false;
        return QStyledItemDelegate::eventFilter(object, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QStyledItemDelegate::eventFilter(object, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (!commits(key))
        return QStyledItemDelegate::eventFilter(object, event);
    // The flag is cleared before commitData, so a value left over from an earlier commit is never
    // read. setModelData sets it again during that signal.
    m_refused = false;
    emit commitData(editor);
    // On a refusal the key is swallowed and the editor stays open without moving.
    if (m_refused)
        return true;
    // The flag is set only while closeEditor runs, because that is when the view may call
    // createEditor for the next cell. Return and Enter leave it false.
    m_moving = commitsAndMoves(key);
    emit closeEditor(editor, key == Qt::Key_Tab       ? EditNextItem
                             : key == Qt::Key_Backtab ? EditPreviousItem
                                                      : SubmitModelCache);
    m_moving = false;
    return true;
}

bool ClockListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    // A check toggle on the selected row gets the same box as an edit and is consumed, so the
    // model never sees it. Other events and other rows go to the base handling.
    if ((index.flags() & Qt::ItemIsUserCheckable) && m_selectedRow(index.row()) && togglesCheck(event, option, index)) {
        Platform::Ui::msgBox(QStringLiteral("You cannot edit the selected clock data!"));
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// As the check box's own handling decides it: a left click released on the
// box, or Space on the cell.
bool ClockListDelegate::togglesCheck(QEvent *event, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Space or Select toggles a checkable cell from the keyboard.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        return key == Qt::Key_Space || key == Qt::Key_Select;
    }
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // The option is filled for this index so that the check indicator's rectangle matches the one
    // that is painted.
    QStyleOptionViewItem shown(option);
    initStyleOption(&shown, index);
    const QWidget *widget = option.widget;
    // The view's style is used, or the application's when the option names no widget.
    const QStyle *style = widget ? widget->style() : QApplication::style();
    return mouse->button() == Qt::LeftButton &&
           style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &shown, widget)
               .contains(mouse->position().toPoint());
}
