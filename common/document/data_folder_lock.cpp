/*
 * Keeps a data folder to one holder at a time with an exclusive flock on a file inside it. tryLock
 * opens and checks the folder, opens and checks the lock file relative to it, takes the lock
 * without waiting and then records its process id. The lock lasts as long as the descriptor kept
 * in m_fd stays open, so unlock, which the destructor also calls, only has to close it. The
 * recorded id is used for error messages, not to decide who holds the lock.
 */
#include "common/document/data_folder_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Error;

namespace {

Error lockError(qint64 code, const QString& description, const QString& path, int posixCode = 0) {
    QVariantMap info;
    info.insert(Error::kLocalizedDescriptionKey, description);
    info.insert(Error::kFilePathKey, path);
    // A posixCode of 0 means no system call failed, and the failure reason is left out.
    if (posixCode) info.insert(Error::kLocalizedFailureReasonKey, QString::fromLocal8Bit(std::strerror(posixCode)));
    return Error(DataFolderLock::kErrorDomain, code, info);
}

QString reason(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// The process id the holder wrote into the lock file; 0 when none can be read
// (the holder may not have written it yet).
qint64 holderOf(int fd) {
    char buffer[32] = {};
    // Reads at most 31 bytes, which keeps the buffer zero-terminated. "4242\n" is trimmed and
    // gives 4242; text that is not a positive number gives 0.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0) return 0;
    bool ok = false;
    const qint64 pid = QByteArray(buffer, got).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// Owns a descriptor so that every early return closes it. After release() it holds -1 and the
// destructor does nothing.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

}  // namespace

DataFolderLock::DataFolderLock(QString dataFolder) : m_dataFolder(std::move(dataFolder)) {}

DataFolderLock::~DataFolderLock() { unlock(); }

QString DataFolderLock::lockFilePath() const { return m_dataFolder + QLatin1Char('/') + kLockFileName; }

bool DataFolderLock::tryLock(Error* error) {
    if (isLocked()) return true;
    const QString path = lockFilePath();

    // The open descriptor pins the folder: the check below and the openat then concern the same
    // directory, even if the path is renamed in between.
    const Descriptor folder(::open(QFile::encodeName(m_dataFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        // Copied at once, since building the message may change errno.
        const int code = errno;
        platform::setError(
            error,
            lockError(FileError, QStringLiteral("The data folder \"%1\" cannot be opened: %2.").arg(m_dataFolder, reason(code)),
                      m_dataFolder, code));
        return false;
    }
    // Others who can write in the folder could put anything under the lock's name.
    struct stat st;
    // The folder must belong to the effective user and lack the write bit for others: mode 0755
    // passes, 0777 is refused.
    if (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & S_IWOTH)) {
        platform::setError(
            error,
            lockError(UnsafeFolderError, QStringLiteral("The data folder \"%1\" does not belong to you alone.").arg(m_dataFolder),
                      m_dataFolder));
        return false;
    }

    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from waiting
    // on a special file. O_CLOEXEC matters because a program started later would otherwise inherit
    // the descriptor and keep the lock alive.
    Descriptor file(::openat(folder.get(), QFile::encodeName(kLockFileName).constData(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        const int code = errno;
        const bool link = code == ELOOP;
        platform::setError(error,
                           lockError(link ? UnsafeFolderError : FileError,
                                     link ? QStringLiteral("The lock file \"%1\" is a symbolic link.").arg(path)
                                          : QStringLiteral("The lock file \"%1\" cannot be opened: %2.").arg(path, reason(code)),
                                     path, code));
        return false;
    }
    // Must come before the truncation below: with a second hard link, that would wipe a file also
    // known under another name.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        platform::setError(
            error,
            lockError(UnsafeFolderError, QStringLiteral("The lock file \"%1\" is not a plain file of yours.").arg(path), path));
        return false;
    }

    int result;
    // LOCK_NB returns at once with EWOULDBLOCK when someone else holds the lock; only an
    // interrupting signal causes another attempt.
    do result = ::flock(file.get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int code = errno;
        if (code != EWOULDBLOCK) {
            platform::setError(
                error, lockError(FileError, QStringLiteral("The lock file \"%1\" cannot be locked: %2.").arg(path, reason(code)),
                                 path, code));
            return false;
        }
        // flock is advisory, so the file can be read while another process holds the lock.
        const qint64 holder = holderOf(file.get());
        const QString who =
            holder ? QStringLiteral("another process (process %1)").arg(holder) : QStringLiteral("another process");
        Error locked = lockError(
            LockedError, QStringLiteral("The data folder \"%1\" is in use by %2. Quit it and try again.").arg(m_dataFolder, who),
            m_dataFolder);
        if (holder) locked.userInfo().insert(kProcessIdentifierKey, holder);
        platform::setError(error, locked);
        return false;
    }

    // Ours now; a dead holder's id is replaced. The id only serves messages.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied first, or a shorter id would leave old digits behind: "99\n" over "12345\n" would
    // read "99\n45\n". A failure here does not give up the lock.
    if (::ftruncate(file.get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(file.get(), pid.constData(), size_t(pid.size()), 0);
    }
    // Without release() the local object would close the descriptor on return and drop the lock.
    m_fd = file.release();
    return true;
}

void DataFolderLock::unlock() {
    if (m_fd < 0) return;
    ::close(m_fd);  // closing the last descriptor of the open file drops the lock
    // Makes a second call do nothing, instead of closing a number the system may have reused. The
    // lock file stays on disk; removing it could let two processes lock different files of the
    // same name.
    m_fd = -1;
}
