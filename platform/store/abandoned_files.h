#pragma once
// The hidden files a new store is made in before it is put in place
// (".<store file name>.<tag>.new" and SQLite's files beside it), and the sweep of
// those a killed process left. Their maker holds the lock file
// ".<store file name>.<tag>.new.lock" while it writes them (platform::OwnerLock),
// so files whose lock no live process holds are left over.

#include "platform/foundation/owner_lock.h"

#include <QString>

#include <memory>

namespace platform::store {

// A fresh name for a new store file beside the store's path.
QString newStoreFilePath(const QString& storePath);
// The lock of such a file, made and held. Null, with the error, when none can be had.
std::unique_ptr<OwnerLock> claimNewStoreFile(const QString& newFilePath, Error* error);
// Removes the new store file and the files SQLite keeps beside it.
void removeNewStoreFiles(const QString& newFilePath);

// Removes the new store files of the store that no live process writes, with their
// locks; answers how many such files were made for.
int sweepAbandonedNewStoreFiles(const QString& storePath);

}  // namespace platform::store
