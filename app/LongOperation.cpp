/*
 * Keeps one list of the long operations now running and one of form closes put off because such an
 * operation was still busy. An operation adds itself when made and removes itself when destroyed.
 * deferClose, called from a form's close event, asks every operation that belongs to the form to
 * stop, ignores the event and remembers the close. The destructor of the last operation still
 * holding that form then queues the close. The order of making and destroying operations is
 * therefore what releases a put-off close.
 */
#include "app/LongOperation.h"

#include "app/ClockOperation.h"
#include "app/Screen.h"

#include <QCloseEvent>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The form is held by QPointer, so a form destroyed in the meantime reads as null and its entry is
// dropped without any close.
struct PendingClose {
    QPointer<QWidget> form;
    LongOperation::Scope scope;
};

std::vector<LongOperation *> &runningList()
{
    static std::vector<LongOperation *> list;
    return list;
}

std::vector<PendingClose> &pendingCloses()
{
    static std::vector<PendingClose> list;
    return list;
}

} // namespace

LongOperation::LongOperation(QWidget *form, QString what)
    : m_form(form), m_what(std::move(what)), m_startDepth(ClockOperation::eventDepth())
{
    runningList().push_back(this);
}

LongOperation::~LongOperation()
{
    auto &ops = runningList();
    ops.erase(std::remove(ops.begin(), ops.end(), this), ops.end());

    auto &closes = pendingCloses();
    for (auto it = closes.begin(); it != closes.end();) {
        // The close is released only when no remaining operation belongs to the form under the
        // scope that was stored with it; an entry whose form is gone is simply erased.
        const bool stillBusy = it->form && std::any_of(ops.begin(), ops.end(), [&](const LongOperation *op) {
                                   return op->belongsTo(it->form, it->scope);
                               });
        if (stillBusy) {
            ++it;
            continue;
        }
        // Queued: the loop's own handler is still on the stack and may touch the form.
        // With its sub-window: the form closed alone would leave an empty window behind.
        if (QWidget *form = it->form)
            QTimer::singleShot(0, form, AppMain::Guarded([form] { AppMain::CloseScreen(form); }));
        it = closes.erase(it);
    }
}

// Everything makes any operation count. Otherwise the operation's own form must be the given form
// or lie inside it, and an operation whose form has gone belongs to nothing.
bool LongOperation::belongsTo(const QWidget *form, Scope scope) const
{
    if (scope == Scope::Everything)
        return true;
    return m_form && (m_form == form || form->isAncestorOf(m_form));
}

bool LongOperation::deferClose(QWidget *form, QCloseEvent *event, Scope scope)
{
    bool busy = false;
    for (LongOperation *op : runningList()) {
        if (op->belongsTo(form, scope)) {
            op->requestStop();
            busy = true;
        }
    }
    if (!busy)
        return false;
    event->ignore();
    auto &closes = pendingCloses();
    // A second close of the same form while it is still waiting keeps the first entry and the
    // first entry's scope.
    const bool queued = std::any_of(closes.begin(), closes.end(),
                                    [&](const PendingClose &p) { return p.form == form; });
    if (!queued)
        closes.push_back({form, scope});
    return true;
}

const std::vector<LongOperation *> &LongOperation::running()
{
    return runningList();
}
