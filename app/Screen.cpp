/*
 * Shared plumbing for the program's screens. Guard runs an event handler and turns what it throws
 * into an error box. OpeningSize and ShowAllColumns work out a form's first size and a grid's
 * column widths. A key filter gives screens their Escape key and grid screens their Ctrl+Tab and
 * Enter keys. ShowInMdi, ShowModal, ActivateScreen and CloseScreen open, raise and close forms
 * either as sub-windows of the main window or as modal top-level windows. Both ShowInMdi and
 * PlaceOnScreen size the form with OpeningSize and end by focusing its first control.
 */
#include "app/Screen.h"

#include "app/AppMain.h"
#include "app/frmMDI.h"
#include "platform/error.h"
#include "platform/ui.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

#include <memory>

namespace AppMain {

namespace {
// An exception that is not the program's own error: the old run time's
// "internal error" is the closest number it had.
constexpr int kInternalError = 51;
// No column is wider than this part of the screen: one very long value (a
// 300-character clock name) would push the screen's buttons off it.
constexpr int kWidestColumnShare = 4;
}

// Returns true only when the handler finishes. A program error is shown as it is, and any other
// std::exception is shown with its what() text under kInternalError. A throw of any other type, or
// a failure while showing a box, ends in the outer catch, so the function keeps its noexcept
// promise and returns false silently.
bool Guard(const std::function<void()> &handler) noexcept
{
    try {
        try {
            handler();
            return true;
        } catch (const Platform::Error &e) {
            Platform::Ui::showError(e);
        } catch (const std::exception &e) {
            Platform::ActiveError active(kInternalError, QString::fromLocal8Bit(e.what()));
            Platform::Ui::errorBox(QString::fromLocal8Bit(e.what()));
        }
    } catch (...) {
        // Showing the error failed too: nothing more can be said without a box.
    }
    return false;
}

// Drawn at run time in five sizes, from 16 to 64 pixels, so each size is painted sharp rather than
// scaled from one picture.
QIcon ProgramIcon()
{
    const QColor ink(0x1F, 0x4E, 0x79);
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF face(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
        painter.setPen(QPen(ink, size / 16.0 + 0.5));
        painter.setBrush(QColor(0xF4, 0xF7, 0xFB));
        painter.drawEllipse(face);
        // The hands at three o'clock.
        painter.setPen(QPen(ink, size / 12.0 + 0.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(face.center(), face.center() + QPointF(0, -size * 0.30));
        painter.drawLine(face.center(), face.center() + QPointF(size * 0.22, 0));
        icon.addPixmap(picture);
    }
    return icon;
}

// Starts from the size hint, grown to at least the minimum hint and the minimum size. A form that
// was explicitly resized keeps any larger size it was given.
QSize OpeningSize(QWidget *form)
{
    form->ensurePolished();
    QSize size = form->sizeHint().expandedTo(form->minimumSizeHint()).expandedTo(form->minimumSize());
    if (form->testAttribute(Qt::WA_Resized))
        size = size.expandedTo(form->size());
    return size;
}

// Columns are first fitted to their content, then capped at a quarter of the available screen
// width, so 480 pixels on a 1920-pixel screen. Each visible column is then widened enough to show
// `narrowest`. The grid's minimum width is finally set so that every column fits.
void ShowAllColumns(QTableView *grid, const QString &narrowest)
{
    grid->ensurePolished();
    grid->resizeColumnsToContents();
    QHeaderView *columns = grid->horizontalHeader();
    const QScreen *screen = grid->screen() ? grid->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const int widest = screen->availableGeometry().width() / kWidestColumnShare;
        for (int c = 0; c < columns->count(); ++c) {
            if (columns->sectionSize(c) > widest)
                columns->resizeSection(c, widest);
        }
    }
    if (!narrowest.isEmpty()) {
        // A cell's text sits between the margins the item delegate keeps, beside the grid line.
        const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        // The extra pixel is for the grid line.
        const int least = grid->fontMetrics().horizontalAdvance(narrowest) + margins + 1;
        for (int c = 0; c < columns->count(); ++c) {
            if (!columns->isSectionHidden(c) && columns->sectionSize(c) < least)
                columns->resizeSection(c, least);
        }
    }
    // Room for the scroll bar too: once the rows outgrow the grid it would cover the last column.
    const QHeaderView *rows = grid->verticalHeader();
    // Counts both frame sides, the row header when it is shown, the total length of the columns
    // and the scroll bar's width.
    grid->setMinimumWidth(2 * grid->frameWidth() + (rows->isHidden() ? 0 : rows->sizeHint().width()) +
                          columns->length() + grid->verticalScrollBar()->sizeHint().width());
}

// Walks the focus chain from the form without leaving it, and focuses the first enabled, visible
// control that takes Tab focus. If there is none, the focus stays where it is.
void FocusFirstControl(QWidget *form)
{
    for (QWidget *w = form->nextInFocusChain(); w && w != form && form->isAncestorOf(w); w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisibleTo(form)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

namespace {

// Sees a key before the control with the focus does, so that a grid which
// takes Tab for itself, and a tab widget around it, cannot keep it.
class GridKeysFilter : public QObject {
public:
    GridKeysFilter(QWidget *form, QAbstractItemView *grid, QAbstractButton *close, QAbstractButton *choose)
        : QObject(form), m_form(form), m_grid(grid), m_close(close), m_choose(choose)
    {
        // Installed on the application, not on the form, so it sees a key before the focused
        // control does. Being parented to the form, it is deleted along with the form and stops
        // filtering then.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *to = qobject_cast<QWidget *>(object);
        // Only key presses addressed to the form or to one of its children are handled.
        if (event->type() != QEvent::KeyPress || !to || !(to == m_form || m_form->isAncestorOf(to)))
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad modifier is dropped, so Enter on the numeric keypad counts as a plain Enter.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool inGrid = m_grid && (to == m_grid || m_grid->isAncestorOf(to));
        // Means the grid itself or its viewport, and not an open cell editor inside the grid.
        const bool onGrid = m_grid && (to == m_grid || to == m_grid->viewport());
        // Ctrl+Tab leaves the grid forward. Ctrl+Shift+Tab, or a Backtab key, leaves it backward.
        if (inGrid && (mods & Qt::ControlModifier) && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            leaveGrid(key->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
            return true;
        }
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            // Escape in a cell's editor takes back the edit; the next one closes.
            if ((inGrid && !onGrid) || !m_close)
                return false;
            m_close->click();
            return true;
        }
        // If the current row is not yet selected, it is selected first, so the choose button's
        // handler finds the row it is meant to act on.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier && m_choose &&
            onGrid && m_grid->currentIndex().isValid()) {
            const int row = m_grid->currentIndex().row();
            if (m_grid->selectionModel() && !m_grid->selectionModel()->isRowSelected(row, QModelIndex()))
                m_grid->selectionModel()->select(m_grid->currentIndex(),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_choose->click();
            return true;
        }
        return false;
    }

private:
    // To the next (or previous) control of the form that takes the focus by
    // Tab, passing over the grid's own parts.
    void leaveGrid(bool forward)
    {
        QWidget *w = m_grid;
        for (;;) {
            w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
            // Gives up at the end of the chain, or after a full circle that comes back to the
            // grid.
            if (!w || w == m_grid)
                return;
            // Passes over the grid's own children and any widget outside the form.
            if (w == m_grid.data() || m_grid->isAncestorOf(w) || !m_form->isAncestorOf(w))
                continue;
            if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisibleTo(m_form)) {
                w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return;
            }
        }
    }

    QWidget *m_form;
    QPointer<QAbstractItemView> m_grid;
    QPointer<QAbstractButton> m_close, m_choose;
};

} // namespace

// The filter is owned by the form, so nothing is returned and nothing needs to be deleted.
void GridScreenKeys(QWidget *form, QAbstractItemView *grid, QAbstractButton *close, QAbstractButton *choose)
{
    new GridKeysFilter(form, grid, close, choose);
}

void ScreenKeys(QWidget *form, QAbstractButton *close)
{
    new GridKeysFilter(form, nullptr, close, nullptr);
}

// The first keystroke rejected at full length shows `why` once, with `told` recording that. Later
// ones only beep until the text drops below `length`, which resets `told`. A rejection below full
// length also just beeps. After the box, the focus returns to the box if it still exists.
void LimitTyping(QLineEdit *box, int length, const QString &why)
{
    box->setMaxLength(length);
    auto told = std::make_shared<bool>(false);
    QObject::connect(box, &QLineEdit::textChanged, box, [length, told](const QString &text) {
        if (text.size() < length)
            *told = false;
    });
    QObject::connect(box, &QLineEdit::inputRejected, box, [box, length, why, told] {
        if (*told || box->text().size() < length) {
            Platform::Ui::beep();
            return;
        }
        *told = true;
        Platform::Ui::HeldBoxes held;
        Platform::Ui::msgBox(why, Platform::Ui::Style::Exclamation);
        held.then([box = QPointer<QLineEdit>(box)] {
            if (box)
                box->setFocus();
        });
    });
}

QMdiSubWindow *ShowInMdi(QWidget *form, Placement where)
{
    QMdiArea *area = frmMDI::instance()->mdiArea;
    const QSize wanted = OpeningSize(form);
    form->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow *sub = area->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(form->windowTitle());
    // The sub-window's title bar and frame come around the form's own size.
    const QSize frame = sub->sizeHint() - form->sizeHint();
    const QSize size = (wanted + frame).expandedTo(sub->minimumSizeHint());
    sub->resize(size);
    const QSize room = area->viewport()->size();
    // Centred across the area's viewport: an 800-pixel viewport and a 600-pixel window give a left
    // of 100. The result is never negative, so the title bar stays reachable.
    const int left = qMax(0, (room.width() - size.width()) / 2);
    // A negative top centres the window vertically; otherwise the twips are converted to pixels
    // from the area's top.
    const int top = where.topTwips < 0 ? qMax(0, (room.height() - size.height()) / 2) : TwipsToPixels(where.topTwips);
    sub->move(left, top);
    sub->show();
    area->setActiveSubWindow(sub);
    FocusFirstControl(form);
    return sub;
}

// For top-level forms: the form is sized, centred on its screen, and then, when a top is given,
// moved to that offset from the screen's top.
void PlaceOnScreen(QWidget *form, Placement where)
{
    form->resize(OpeningSize(form));
    CenterForm(form);
    const QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (screen && where.topTwips >= 0)
        form->move(form->x(), screen->geometry().top() + TwipsToPixels(where.topTwips));
    FocusFirstControl(form);
}

// Runs its own event loop until the form is destroyed. WA_DeleteOnClose turns closing the form
// into that destruction. If showing the form already destroyed it, no loop is started.
void ShowModal(QWidget *form, Placement where)
{
    QPointer<QWidget> shown = form;
    // A dialog of the main window stays in front of it.
    if (frmMDI *main = frmMDI::existing())
        form->setParent(main, form->windowFlags());
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowFlag(Qt::Dialog);
    form->setWindowModality(Qt::ApplicationModal);
    PlaceOnScreen(form, where);
    form->show();
    if (!shown)
        return;
    QEventLoop loop;
    QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}

// A form inside a sub-window is restored, in case it was minimised, and made the active
// sub-window. Any other form is shown, raised and activated as a top-level window.
void ActivateScreen(QWidget *form)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget())) {
        sub->showNormal();
        sub->mdiArea()->setActiveSubWindow(sub);
    } else {
        form->show();
        form->raise();
        form->activateWindow();
    }
}

// Closing the sub-window takes the form with it, so no empty frame is left in the area.
void CloseScreen(QWidget *form)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget()))
        sub->close();
    else
        form->close();
}

} // namespace AppMain
