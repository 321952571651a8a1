#include "platform/journal.h"

#include "platform/error.h"
#include "platform/files.h"

#include <QCryptographicHash>
#include <QFile>

#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// One item a line, blanks between fields, paths percent-encoded and last.
const QByteArray kHeader = QByteArrayLiteral("TEV append journal");
const QByteArray kSource = QByteArrayLiteral("source");
const QByteArray kFile = QByteArrayLiteral("file");
const QByteArray kNoted = QByteArrayLiteral("noted");
const QByteArray kDone = QByteArrayLiteral("done");
const QByteArray kAbsent = QByteArrayLiteral("-");

struct NotedFile {
    QString Path;
    QByteArray Identity;  // empty: there was no file
    qint64 Length = 0;
};

struct Note {
    QString Source;
    qint64 SourceLength = 0;
    QByteArray SourceHash;
    std::vector<NotedFile> Files;
    bool Whole = false;  // cut short while it was written: no append had begun
    bool Done = false;
};

// Which file a name stands for, and its length: the device, the inode and,
// where the file system keeps it, the birth time, since an inode freed by a
// removal may be given to the next new file. Empty for no regular file.
QByteArray identityOf(const QString &path, qint64 &length)
{
    struct statx info{};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 ||
        !S_ISREG(info.stx_mode))
        return {};
    length = qint64(info.stx_size);
    const bool born = info.stx_mask & STATX_BTIME;
    return QByteArray::number(info.stx_dev_major) + ':' + QByteArray::number(info.stx_dev_minor) + ':' +
           QByteArray::number(quint64(info.stx_ino)) + ':' +
           QByteArray::number(born ? qint64(info.stx_btime.tv_sec) : 0) + '.' +
           QByteArray::number(born ? info.stx_btime.tv_nsec : 0);
}

QByteArray hashOf(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray pathField(const QString &path)
{
    return QFile::encodeName(path).toPercentEncoding("/");
}

QString pathOf(const QByteArray &field)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(field));
}

Error journalError(const QString &path, const QString &what)
{
    return Error(ErrorNo::PathFileAccessError, QStringLiteral("%1: %2").arg(path, what));
}

// None for a missing journal.
std::optional<Note> readNote(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw journalError(path, QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    const QList<QByteArray> lines = file.readAll().split('\n');
    Note note;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == kSource && f.size() == 4) {
            note.SourceLength = f[1].toLongLong();
            note.SourceHash = f[2];
            note.Source = pathOf(f[3]);
        } else if (f.value(0) == kFile && f.size() == 4) {
            note.Files.push_back({pathOf(f[3]), f[1] == kAbsent ? QByteArray() : f[1], f[2].toLongLong()});
        } else if (line == kNoted) {
            note.Whole = lines.value(0) == kHeader;
        } else if (line == kDone) {
            note.Done = note.Whole;
        }
    }
    return note;
}

// Whether the source still holds the bytes the work read from it (more may follow them).
bool sourceHolds(const Note &note)
{
    QFile source(note.Source);
    if (!source.open(QIODevice::ReadOnly) || source.size() < note.SourceLength)
        return false;
    return hashOf(source.read(note.SourceLength)) == note.SourceHash;
}

void cutBack(const NotedFile &n)
{
    qint64 length = 0;
    const QByteArray now = identityOf(n.Path, length);
    if (now.isEmpty())
        return;  // removed since: nothing of the work is left in it
    if (n.Identity.isEmpty()) {
        RetireFile(n.Path);  // all of it is the work's
        return;
    }
    // Another file under the name was written whole in its place; a shorter one was emptied since.
    if (now != n.Identity || length <= n.Length)
        return;
    if (::truncate(QFile::encodeName(n.Path).constData(), n.Length) != 0) {
        const Error error = FileError(errno);
        throw Error(error.number(), QStringLiteral("%1: %2 could not be cut back to the length it had before")
                                        .arg(error.description(), n.Path));
    }
}

void writeJournal(const QString &path, const QByteArray &bytes, bool fresh)
{
    AppendFile file;
    try {
        file.open(path);
    } catch (const Error &e) {
        throw Error(e.number(), QStringLiteral("%1: %2 could not be opened").arg(e.description(), path));
    }
    if (fresh)
        file.cutTo(0);
    file.write(bytes);
    file.sync();
}

} // namespace

void AppendJournal::settle() const
{
    settle(false);
}

void AppendJournal::undo() const
{
    settle(true);
}

void AppendJournal::settle(bool cutBackAlways) const
{
    const std::optional<Note> note = readNote(m_path);
    if (!note)
        return;
    if (note->Whole && (cutBackAlways || !note->Done || sourceHolds(*note))) {
        for (const NotedFile &n : note->Files)
            cutBack(n);
    }
    RetireFile(m_path);
}

void AppendJournal::begin(const QString &source, const QStringList &files) const
{
    QFile in(source);
    const QByteArray sourceBytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    QByteArray text = kHeader + '\n';
    text += kSource + ' ' + QByteArray::number(sourceBytes.size()) + ' ' + hashOf(sourceBytes) + ' ' +
            pathField(source) + '\n';
    QStringList seen;
    for (const QString &path : files) {
        if (seen.contains(path))
            continue;
        seen << path;
        qint64 length = 0;
        const QByteArray identity = identityOf(path, length);
        text += kFile + ' ' + (identity.isEmpty() ? kAbsent : identity) + ' ' + QByteArray::number(length) + ' ' +
                pathField(path) + '\n';
    }
    writeJournal(m_path, text + kNoted + '\n', true);
}

void AppendJournal::markDone() const
{
    const std::optional<Note> note = readNote(m_path);
    if (!note || !note->Whole)
        throw journalError(m_path, QStringLiteral("is missing or cut short"));
    // A power cut must not leave the mark on the disk and the appends it stands for not.
    for (const NotedFile &n : note->Files) {
        const int fd = ::open(QFile::encodeName(n.Path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;  // posted and removed
        const int failed = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        if (failed)
            throw FileWriteError(failed, n.Path);
    }
    writeJournal(m_path, kDone + '\n', false);
}

void AppendJournal::end() const
{
    RetireFile(m_path);
}

} // namespace Platform
