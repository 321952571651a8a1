#include "platform/files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr mode_t kNewFileMode = 0666;  // before the umask, as any new file

int systemOpen(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int systemUnlink(const char *path)
{
    return ::unlink(path);
}

Opener opener = systemOpen;
Writer writer = ::write;
Remover remover = systemUnlink;

// Every byte through the writer: 0, or the errno that stopped it.
int writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = writer(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            return errno;
        else if (n == 0)
            return ENOSPC;  // a file that takes nothing more without saying why is full
    }
    return 0;
}

} // namespace

Error FileError(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return Error(ErrorNo::PathNotFound, QStringLiteral("Path not found"));
    case EACCES:
    case EPERM:
    case EROFS: return Error(ErrorNo::PermissionDenied, QStringLiteral("Permission denied"));
    case ENOSPC: return Error(ErrorNo::DiskFull, QStringLiteral("Disk full"));
    default: return Error(ErrorNo::PathFileAccessError, QStringLiteral("Path/File access error"));
    }
}

Error FileWriteError(int err, const QString &path)
{
    const Error error = FileError(err);
    const char *name = ::strerrorname_np(err);
    return Error(error.number(),
                 QStringLiteral("%1: %2 was not written (%3: %4)")
                     .arg(error.description(), path, name ? QString::fromLatin1(name) : QString::number(err),
                          QString::fromLocal8Bit(::strerror(err))));
}

void setOpener(Opener newOpener)
{
    opener = newOpener ? newOpener : systemOpen;
}

void setWriter(Writer newWriter)
{
    writer = newWriter ? newWriter : ::write;
}

AppendFile::~AppendFile()
{
    close();
}

AppendFile::AppendFile(AppendFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

AppendFile &AppendFile::operator=(AppendFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void AppendFile::open(const QString &path)
{
    close();
    const int fd = opener(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kNewFileMode);
    if (fd < 0)
        throw FileError(errno);
    m_fd = fd;
    m_path = path;
}

void AppendFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void AppendFile::writeLine(QByteArrayView line)
{
    QByteArray bytes;
    bytes.reserve(line.size() + qsizetype(sizeof kLineEnd - 1));
    bytes.append(line).append(kLineEnd);
    write(bytes);
}

void AppendFile::write(QByteArrayView bytes)
{
    if (m_fd < 0)
        throw Error(ErrorNo::BadFileNameOrNumber, QStringLiteral("Bad file name or number"));
    if (bytes.isEmpty())
        return;
    const qint64 before = size();
    // With O_APPEND each part lands at the end. write(2) hands the bytes to
    // the system itself: nothing waits in the program to be flushed.
    const int failed = writeAll(m_fd, bytes);
    if (!failed)
        return;
    try {
        cutTo(before);
    } catch (const Error &) {
        // The write's own cause is the one to report.
    }
    throw FileWriteError(failed, m_path);
}

qint64 AppendFile::size() const
{
    struct stat info{};
    if (::fstat(m_fd, &info) != 0)
        throw FileError(errno);
    return info.st_size;
}

void AppendFile::cutTo(qint64 length)
{
    if (::ftruncate(m_fd, std::max<qint64>(0, length)) != 0)
        throw FileError(errno);
}

void AppendFile::dropTail(qint64 bytes)
{
    cutTo(size() - bytes);
}

void AppendFile::sync()
{
    if (::fsync(m_fd) != 0)
        throw FileWriteError(errno, m_path);
}

void AppendLine(const QString &path, QByteArrayView line)
{
    AppendBytes(path, line.toByteArray() + kLineEnd);
}

namespace {

void openForAppend(AppendFile &file, const QString &path)
{
    try {
        file.open(path);
    } catch (const Error &e) {
        // Opened for this write alone: the box must say which file it could not open.
        throw Error(e.number(), QStringLiteral("%1: %2 could not be opened").arg(e.description(), path));
    }
}

} // namespace

void AppendBytes(const QString &path, QByteArrayView bytes)
{
    AppendFile file;
    openForAppend(file, path);
    file.write(bytes);
}

void AppendTogether(const QList<QPair<QString, QByteArray>> &shares)
{
    std::vector<AppendFile> files(shares.size());
    std::vector<qint64> lengths;  // of the files opened so far
    try {
        for (qsizetype i = 0; i < shares.size(); ++i) {
            openForAppend(files[i], shares[i].first);
            lengths.push_back(files[i].size());
        }
        for (qsizetype i = 0; i < shares.size(); ++i)
            files[i].write(shares[i].second);
    } catch (const Error &) {
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            try {
                files[i].cutTo(lengths[i]);
            } catch (const Error &) {
                // The first error is the one to show; this file keeps its share.
            }
        }
        throw;
    }
}

void ReplaceFile(const QString &path, QByteArrayView bytes)
{
    // A link stays a link: what it points at is replaced.
    const QFileInfo info(path);
    const QString target = info.exists() ? info.canonicalFilePath() : info.isSymLink() ? info.symLinkTarget() : path;
    const QByteArray name = QFile::encodeName(target);
    const QByteArray temp = name + ".new";
    struct stat old{};
    const bool existed = ::stat(name.constData(), &old) == 0;
    // O_NOFOLLOW: a link planted under the new file's name is never written through.
    const int fd = opener(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kNewFileMode);
    if (fd < 0)
        throw FileWriteError(errno, path);
    int failed = writeAll(fd, bytes);
    if (!failed && existed && ::fchmod(fd, old.st_mode & 07777) != 0)
        failed = errno;
    // On the disk before it takes the old file's place: a power cut never leaves an empty file there.
    if (!failed && ::fsync(fd) != 0)
        failed = errno;
    if (::close(fd) != 0 && !failed)
        failed = errno;
    if (!failed && ::rename(temp.constData(), name.constData()) != 0)
        failed = errno;
    if (failed) {
        ::unlink(temp.constData());
        throw FileWriteError(failed, path);
    }
    // The rename itself on the disk; a folder that cannot be synced still holds the new file.
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void IgnoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

void setRemover(Remover newRemover)
{
    remover = newRemover ? newRemover : systemUnlink;
}

void RetireFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (remover(name.constData()) == 0 || errno == ENOENT)
        return;
    const int refused = errno;
    // A folder may take writes and refuse deletes: an empty file posts nothing.
    if (::truncate(name.constData(), 0) == 0)
        return;
    const Error error = FileError(refused);
    throw Error(error.number(),
                QStringLiteral("%1 could not be deleted or emptied: %2").arg(path, error.description()));
}

} // namespace Platform
