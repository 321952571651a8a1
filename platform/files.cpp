#include "platform/files.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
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
    qsizetype done = 0;
    int failed = 0;
    while (done < bytes.size() && !failed) {
        const ssize_t n = writer(m_fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            failed = errno;
        else if (n == 0)
            failed = ENOSPC;  // a file that takes nothing more without saying why is full
    }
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
