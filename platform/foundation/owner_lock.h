#pragma once
// A live process's claim on files it writes where other processes of ours write
// too: an exclusive flock() on a lock file of its own, held while the object lives.
// The kernel lets go when the process ends in any way (a kill included), so a lock
// that can be taken marks what it stood for as left by a process that is gone.
//
// A claim is always made under a fresh name and checked to be still at its path
// once locked: a sweeper may take and remove a lock file between its creation and
// its lock. A sweeper removes what a lock stood for while holding it, and the lock
// file last, so a missing lock file never hides a live owner.
//
// Locks are per open file: a second lock object on the same file, in this process
// too, finds it held. Descriptors are closed on exec, so a started program never
// keeps a claim alive.

#include "platform/foundation/error.h"

#include <QString>

#include <memory>

namespace platform {

class OwnerLock {
public:
    // A new lock file at the path, locked. Null, with the error, when something
    // stands at the path already, the file cannot be made, or it was swept before
    // it could be locked (the caller tries another name).
    static std::unique_ptr<OwnerLock> create(const QString& path, Error* error = nullptr);
    // The lock of a file whose owner is gone, taken over: the caller removes what it
    // stood for, then remove(). Null when the file is missing, not a plain file of
    // the user's, or held by a live process.
    static std::unique_ptr<OwnerLock> takeOver(const QString& path);

    ~OwnerLock();  // lets go; the file stays
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    const QString& path() const { return m_path; }
    // Whether the file at the path is still the one locked.
    bool isInPlace() const;
    // Removes the lock file, then lets go.
    void remove();

private:
    OwnerLock(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    QString m_path;
    int m_fd;
};

}  // namespace platform
