#pragma once
// The application's private temporary folder, "<application name>Temp", and each
// process's own folder inside it.
//
// It lives in the user's runtime folder ($XDG_RUNTIME_DIR) when that is a folder
// of the user's that nobody else can enter, else in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache); never at a shared, guessable path under /tmp.
// The folder is the user's own with mode 0700. Whatever else stands at its path
// (a symbolic link, a file, a folder of ours that others can enter) is removed,
// never followed, and the folder made anew; a folder or link of another user
// there is a failure.
//
// Every process keeps its temporary files in a folder of its own there, named
// after its process id and a random tag, and claims it for its life with the lock
// file of that name plus ".lock" beside it (platform::OwnerLock). Files of a
// process that was killed are then told from those of a live one: the next start
// sweeps the folders no live process holds.

#include "platform/foundation/error.h"

#include <QString>

// The shared folder's path, created when missing and reused when it is ours and
// private. An empty text, with the error, when no private folder can be had. The
// application's name must be one path component.
QString sharedTemporaryDirectory(const QString& applicationName, platform::Error* error = nullptr);

// The same inside a given base folder, which must be the user's own and writable
// by nobody else.
QString sharedTemporaryDirectoryIn(const QString& baseFolder, const QString& applicationName, platform::Error* error = nullptr);

// This process's own folder in the shared one, claimed at the first call and made
// again (under a new claim) when it was removed meanwhile. An empty text, with the
// error, when none can be had.
QString applicationTemporaryDirectory(const QString& applicationName, platform::Error* error = nullptr);
QString applicationTemporaryDirectoryIn(const QString& sharedFolder, platform::Error* error = nullptr);

// Removes this process's folder and lets go of its claim.
void releaseApplicationTemporaryDirectory(const QString& applicationName);
void releaseApplicationTemporaryDirectoryIn(const QString& sharedFolder);

// Removes what processes that are gone left in the shared folder: their folders
// and lock files. Anything not named like a process's folder is left alone, since
// nothing tells whether its writer still runs. Answers how many folders or lock
// files of gone processes were removed.
int sweepAbandonedTemporaryFolders(const QString& applicationName);
int sweepAbandonedTemporaryFoldersIn(const QString& sharedFolder);
