#pragma once

#include "platform/db.h"
#include "posting/PostingFile.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <vector>

// The access-control product's batch posting, the parts its tests and
// benchmark reach: ImportSorbClockData itself is declared in Sorb01.h.
namespace Sorb01 {

// count·100/total rounded half to even.
int ProgressPercent(qint32 total, qint32 count);

// The first pass: for a punch, the employee's stored pairs that end after
// it, walked in (TDate, ClockIn) order up to the first stored copy of the
// punch, are added to the staged punches (IN, then OUT, of each) and their
// rows to the card's taken ones, which later walks of the card pass over as
// gone. The second pass takes them out of the table in the card's own
// savepoint and pairs the staged punches again in time order, so that a
// card that cannot be posted leaves its pairs as they were.
class LaterPairs {
public:
    explicit LaterPairs(const Platform::Database &db);
    // Returns how many pairs were taken.
    int take(const KovraDS::PostingRow &punch, std::vector<KovraDS::PostingRow> &staged, QSet<qint64> &taken);
    // Deletes the taken rows; a row the product keeps (a trigger that drops the delete) is a refusal.
    void remove(const QSet<qint64> &taken);

private:
    Platform::Database::Statement m_find;
    Platform::Database::Statement m_delete;
};

// The first pass over a posting file: its punches and the stored punches
// they take apart, and the lines of the cards it holds back (a stored row
// in another form) or cannot read.
struct LateWork {
    std::vector<KovraDS::PostingRow> Staged;  // in posting order
    QHash<QString, QSet<qint64>> Taken;       // by card, folded
    KovraDS::Unposted Unposted;
};
LateWork TakeLatePairs(const Platform::Database &db, const KovraDS::PostingRows &file,
                       const std::function<void()> &beforeEach = {});

// The second pass, in the caller's outermost transaction `run`: card by
// card, the card's taken rows deleted and its staged punches paired. A card
// the product refuses is passed over, one with a stored row in another form
// held back, each whole, its pairs left as they were; their lines are added
// to work.Unposted, which is returned.
KovraDS::Unposted PairLatePunches(Platform::Database::Transaction &run, const Platform::Database &db, LateWork &work,
                                  const std::function<void()> &beforeEach = {});

} // namespace Sorb01
