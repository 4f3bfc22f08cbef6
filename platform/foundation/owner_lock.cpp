/*
 * Holds an flock() on an open descriptor and counts it as a claim only while the path still names
 * that same file. create makes the file and locks it, takeOver opens and locks an existing one,
 * and both then compare descriptor and path through sameFile, since a lock on an unlinked file
 * keeps nobody out. remove() unlinks before it closes, so the name is gone before the lock is.
 */
#include "platform/foundation/owner_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void fail(Error* error, int code, const QString& description, const QString& path) {
    Error e = Error::make(QStringLiteral("NSPOSIXErrorDomain"), code, description, QString::fromLocal8Bit(std::strerror(code)));
    e.userInfo().insert(Error::kFilePathKey, path);
    setError(error, e);
}

// Device and inode together identify a file. The link count rules out one already unlinked, and
// lstat keeps a symbolic link from passing for its target.
bool sameFile(int fd, const QString& path) {
    struct stat held {};
    struct stat there {};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(QFile::encodeName(path).constData(), &there) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

}  // namespace

std::unique_ptr<OwnerLock> OwnerLock::create(const QString& path, Error* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail(error, errno, QStringLiteral("The lock file \"%1\" could not be made.").arg(path), path);
        return nullptr;
    }
    // Between the creation and the lock a sweeper may have taken the file for an
    // abandoned one and removed it: then it is no claim.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !sameFile(fd, path)) {
        ::close(fd);
        fail(error, EAGAIN, QStringLiteral("The lock file \"%1\" was taken away while it was made.").arg(path), path);
        return nullptr;
    }
    return std::unique_ptr<OwnerLock>(new OwnerLock(path, fd));
}

std::unique_ptr<OwnerLock> OwnerLock::takeOver(const QString& path) {
    // O_NONBLOCK keeps the open from waiting on a special file, which the type check below then
    // turns away.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    // Another sweeper may have removed the file after this one opened it.
    if (!ours || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !sameFile(fd, path)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<OwnerLock>(new OwnerLock(path, fd));
}

OwnerLock::~OwnerLock() {
    if (m_fd >= 0) ::close(m_fd);
}

bool OwnerLock::isInPlace() const { return m_fd >= 0 && sameFile(m_fd, m_path); }

void OwnerLock::remove() {
    if (m_fd < 0) return;
    if (sameFile(m_fd, m_path)) ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    // Keeps a second remove() and the destructor from closing a descriptor number that may belong
    // to another file by then.
    m_fd = -1;
}

}  // namespace platform
