#pragma once

#include "platform/error.h"

#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <sys/types.h>

// Files the program appends records to, and files whose records it has used up.
namespace Platform {

// An errno of a failed file operation as the program's file error: 76 "Path
// not found", 70 "Permission denied", 61 "Disk full", else 75.
Error FileError(int err);
// The same for a write to a file: the file and the system's own cause
// named ("Disk full: /x/POLL.txt was not written (ENOSPC: No space left on device)").
Error FileWriteError(int err, const QString &path);

// The open(2) and write(2) that AppendFile goes through; tests put their own
// in (a refusal even when they run as root, a disk that fills at a chosen
// byte). nullptr restores the system's.
using Opener = int (*)(const char *path, int flags, mode_t mode);
void setOpener(Opener opener);
using Writer = ssize_t (*)(int fd, const void *bytes, size_t count);
void setWriter(Writer writer);

// A file opened for appending records. Every write lands whole or not at
// all: a write the disk takes only in part (full, or past the file-size
// limit) is cut back off before its error goes on, so the next record can
// never run into a piece of this one. Failures throw FileError.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(AppendFile &&other) noexcept;
    AppendFile &operator=(AppendFile &&other) noexcept;
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    // Opens (creating a missing file, never its folder); an open file is closed first.
    void open(const QString &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }
    // The bytes and CR LF as one write.
    void writeLine(QByteArrayView line);
    // Bytes (lines already ended by CR LF) as one write.
    void write(QByteArrayView bytes);
    qint64 size() const;
    // Cuts the file back to `length` bytes.
    void cutTo(qint64 length);
    // Cuts the file back by its last `bytes`.
    void dropTail(qint64 bytes);
    // What was written is on the disk, not only handed to the system.
    void sync();

private:
    int m_fd = -1;
    QString m_path;
};

// One line, or lines already ended, appended to a file opened and closed for
// them, for writers that let others read the file between records.
void AppendLine(const QString &path, QByteArrayView line);
void AppendBytes(const QString &path, QByteArrayView bytes);
// Bytes appended to several files as one: when any of them cannot take its
// share, every file is cut back to what it held, so none gets its share
// again from the next try.
void AppendTogether(const QList<QPair<QString, QByteArray>> &shares);

// A file's whole content replaced at once: a new file is written beside it
// (beside the link's target when it is a symbolic link), every byte checked,
// synced to the disk, given the old file's mode and renamed over it. On any
// failure the old file stays as it was and FileWriteError (the file and the
// system's cause) is thrown. Writes go through the Writer above.
void ReplaceFile(const QString &path, QByteArrayView bytes);

// Set once at start-up: past the file-size limit write(2) then fails with
// EFBIG, which the writers cut back, instead of the signal ending the
// program with a piece of a line on disk.
void IgnoreFileSizeSignal();

// The unlink(2) that RetireFile goes through; tests put their own in (a
// folder that refuses deletes even when they run as root). nullptr restores
// the system's.
using Remover = int (*)(const char *path);
void setRemover(Remover remover);

// Ends a file whose records have been posted (or are not to be): deleted,
// or, where the folder refuses that, emptied, so that nothing reads them
// again. A missing file is gone already. Throws FileError, the file named,
// when it can do neither.
void RetireFile(const QString &path);

} // namespace Platform
