#pragma once
// One process per data folder.
//
// The lock is an exclusive flock() on the file ".lock" in the data folder, held
// through an open descriptor for as long as the lock object lives. The kernel
// drops it when the holder ends in any way, so a lock left by a dead process is
// simply taken over; the file itself stays (removing it would let two
// processes lock two different files). The holder writes its process id into
// the file so that the next one can say who holds the folder.
//
// The lock is per open file, so a second lock object in the same process is
// refused like another process.
//
// Symbolic-link and hard-link tricks are refused: the folder must belong to
// the user and not be writable by others, and the lock file is opened with
// O_NOFOLLOW relative to the opened folder and must be a regular file of the
// user's with one link.

#include "platform/foundation/error.h"

#include <QString>

class DataFolderLock {
public:
    static inline const QString kErrorDomain = QStringLiteral("TarvekDataFolderLockErrorDomain");
    enum ErrorCode : qint64 {
        LockedError = 1,  // another process (or lock object) holds the folder
        UnsafeFolderError = 2,  // the folder or the lock file is not what it must be
        FileError = 3,  // the folder or the lock file cannot be opened or locked
    };
    // The holder's process id in a LockedError's user info (when known).
    static inline const QString kProcessIdentifierKey = QStringLiteral("TVKProcessIdentifier");
    static inline const QString kLockFileName = QStringLiteral(".lock");

    explicit DataFolderLock(QString dataFolder);
    ~DataFolderLock();  // releases the lock
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    const QString& dataFolder() const { return m_dataFolder; }
    QString lockFilePath() const;

    // Takes the lock, or answers NO with an error naming the folder (and the
    // holder's process id when another holds it). The folder must exist. YES
    // at once when this object holds the lock already.
    bool tryLock(platform::Error* error);
    bool isLocked() const { return m_fd >= 0; }
    void unlock();

private:
    QString m_dataFolder;
    int m_fd = -1;
};
