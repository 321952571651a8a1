#pragma once

#include <QString>
#include <QStringList>

#include <utility>

namespace Platform {

// Work that reads one source file and appends to several others, undone as a
// whole when the program dies inside it. Before the first append the journal
// notes each file (which file it is, and its length) and what the source
// holds; the next run that finds the journal cuts every file back to its
// note, unless the work had finished: marked done, and its source no longer
// holds what it held (retired, or new records in its place). While the
// source still holds it, the work is to be done again from it. A file
// rewritten or removed since the note is left as it is. A journal cut short
// while it was written notes nothing: no append had begun.
class AppendJournal {
public:
    explicit AppendJournal(QString path) : m_path(std::move(path)) {}
    const QString &path() const { return m_path; }

    // Settles a journal left on disk by the rules above, then removes it
    // (empties it where the folder refuses). Throws FileError, the journal
    // kept, when a file cannot be cut back.
    void settle() const;
    // The same, cutting every file back whatever the journal says: work that failed.
    void undo() const;
    // Notes what the source holds (nothing when it cannot be read: the work
    // then reads nothing either) and the files' lengths; on the disk when it returns.
    void begin(const QString &source, const QStringList &files) const;
    // Every noted file on the disk, then the mark.
    void markDone() const;
    // Removes the journal as it stands: the work stands (a source that is never retired).
    void end() const;

private:
    void settle(bool cutBackAlways) const;
    QString m_path;
};

} // namespace Platform
