/*
 * Writes new content to a hidden staging file in the target's own folder and renames it over the
 * target at the end, so a failed write leaves the old file as it was. The order is open(), write()
 * as often as needed, then commit(), or commitHidden() to keep the staging file under its own
 * name. The first failure is recorded, removes the staging file and makes later steps fail.
 * Per-folder byte limits let tests feign a full disk.
 */
#include "platform/foundation/file_writer.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString systemText(int code) {
    char buffer[256];
    // GNU strerror_r: thread-safe, answers a pointer that may or may not be buffer.
    return QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer));
}

bool meansNoRoom(qint64 code) { return code == ENOSPC || code == EDQUOT; }

QMutex g_roomLock;
QMap<QString, qint64> g_room;  // folder (clean, absolute) to its bytes in all

qint64 bytesUnder(const QString& folder) {
    qint64 used = 0;
    // Hidden files count, so the dot-named staging file uses up the room as it grows.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        used += it.fileInfo().size();
    }
    return used;
}

// How many of `size` bytes the test limit on the target's folder lets through.
qint64 bytesLetThrough(const QByteArray& target, qint64 size) {
    QMutexLocker locker(&g_roomLock);
    if (g_room.isEmpty()) return size;
    const QString path = QFileInfo(QFile::decodeName(target)).absoluteFilePath();
    // Nested limits all apply and the tightest wins. With 100 bytes set and 70 in use, a 50-byte
    // write gets 30. The added slash keeps /a from matching /ab.
    for (auto it = g_room.cbegin(); it != g_room.cend(); ++it)
        if (path.startsWith(it.key() + QLatin1Char('/'))) size = std::clamp<qint64>(it.value() - bytesUnder(it.key()), 0, size);
    return size;
}

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // No progress and no errno: reported as EIO, since retrying could loop for ever.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

FileWriter::FileWriter(QString path, Sync sync) : m_path(std::move(path)), m_target(QFile::encodeName(m_path)), m_sync(sync) {}

FileWriter::~FileWriter() { cancel(); }

// The code comes in as an argument because the close and unlink in cancel() may overwrite errno.
// Only the first error is kept, and 0 becomes EIO.
bool FileWriter::fail(int code) {
    if (m_error.isNull()) m_error = fileWriteError(code ? code : EIO, m_path);
    cancel();
    return false;
}

bool FileWriter::open() {
    if (m_fd >= 0 || !m_error.isNull()) return m_fd >= 0;
    if (m_path.isEmpty()) return fail(ENOENT);
    struct stat existing;
    m_replacing = ::stat(m_target.constData(), &existing) == 0;
    if (m_replacing && S_ISDIR(existing.st_mode)) return fail(EISDIR);
    m_mode = m_replacing ? unsigned(existing.st_mode & 07777) : 0;
    const qsizetype slash = m_target.lastIndexOf('/');
    // Staging beside the target matters because rename() cannot cross file systems. A bare name
    // gives ".", "/name" gives "/" and "/a/name" gives "/a".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : m_target.left(slash);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray suffix(6, '0');
        for (char& c : suffix) c = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        m_staging = folder + "/.kxstage-" + suffix;
        m_fd = ::open(m_staging.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd >= 0) return true;
        if (errno != EEXIST) break;
    }
    // No file was created, so cancel() must find no name to unlink: the last one tried may belong
    // to another writer.
    m_staging.clear();
    return fail(errno);
}

bool FileWriter::write(const char* data, qint64 size) {
    if (m_fd < 0) return m_error.isNull() ? fail(EBADF) : false;
    const qint64 allowed = bytesLetThrough(m_target, size);
    if (!writeAll(m_fd, data, allowed)) return fail(errno);
    if (allowed < size) return fail(ENOSPC);
    return true;
}

bool FileWriter::finish() {
    if (m_fd < 0) return m_error.isNull() ? fail(EBADF) : false;
    // The staging file was created with 0666 less the umask, so the replaced file's permissions
    // are put back here; a 0600 file stays 0600.
    if (m_replacing && ::fchmod(m_fd, m_mode) != 0) return fail(errno);
    // The file system may refuse the delayed blocks only now.
    if (m_sync == Sync::Flushed && ::fsync(m_fd) != 0) return fail(errno);
    // Given up before close(), so that after a failing close cancel() does not close the same
    // number again, which another thread may have reused.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) return fail(errno);
    return true;
}

bool FileWriter::commit() {
    if (!finish()) return false;
    if (::rename(m_staging.constData(), m_target.constData()) != 0) return fail(errno);
    m_staging.clear();
    return true;
}

QString FileWriter::commitHidden() {
    if (!finish()) return QString();
    // Emptying m_staging hands the file to the caller: the destructor no longer unlinks it.
    return QFile::decodeName(std::exchange(m_staging, QByteArray()));
}

void FileWriter::cancel() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    if (!m_staging.isEmpty()) ::unlink(m_staging.constData());
    m_staging.clear();
}

bool createNewFile(const QString& path, unsigned mode, Error* error) {
    const QByteArray target = QFile::encodeName(path);
    // A folder filled to the brim takes no new entry either (the test limit too).
    if (bytesLetThrough(target, 1) == 0) {
        setError(error, fileWriteError(ENOSPC, path));
        return false;
    }
    // With O_EXCL an existing entry, even a dangling link, fails with EEXIST and is left
    // untouched.
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        setError(error, fileWriteError(errno, path));
        return false;
    }
    ::close(fd);
    return true;
}

Error fileWriteError(int code, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const QString reason = systemText(code);
    const QString description = meansNoRoom(code)
                                    ? QStringLiteral("The disk is full: the file \"%1\" could not be written.").arg(name)
                                    : QStringLiteral("The file \"%1\" could not be written: %2.").arg(name, reason);
    Error error = Error::make(kPosixErrorDomain, code, description, reason);
    error.userInfo().insert(Error::kFilePathKey, path);
    return error;
}

bool isDiskFull(const Error& error) {
    if (error.isNull()) return false;
    if (error.domain() == kPosixErrorDomain && meansNoRoom(error.code())) return true;
    const QVariant under = error.userInfo().value(Error::kUnderlyingErrorKey);
    // Follows wrapped errors inward, checking the type first because the key may hold something
    // else or nothing.
    return under.metaType() == QMetaType::fromType<Error>() && isDiskFull(under.value<Error>());
}

void setFolderRoomForTesting(const QString& folder, qint64 bytes) {
    const QString key = QFileInfo(folder).absoluteFilePath();
    QMutexLocker locker(&g_roomLock);
    // A negative count lifts the limit; 0 makes the folder full.
    if (bytes < 0) g_room.remove(key);
    else g_room.insert(key, bytes);
}

}  // namespace platform
