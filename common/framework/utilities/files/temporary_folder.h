#pragma once
// The application's private temporary folder, "<application name>Temp".
//
// It lives in the user's runtime folder ($XDG_RUNTIME_DIR) when that is a folder
// of the user's that nobody else can enter, else in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache); never at a shared, guessable path under /tmp.
// The folder is the user's own with mode 0700. Whatever else stands at its path
// (a symbolic link, a file, a folder of ours that others can enter) is removed,
// never followed, and the folder made anew; a folder or link of another user
// there is a failure.

#include "platform/foundation/error.h"

#include <QString>

// The folder's path, created when missing and reused when it is ours and private.
// An empty text, with the error, when no private folder can be had. The
// application's name must be one path component.
QString applicationTemporaryDirectory(const QString& applicationName, platform::Error* error = nullptr);

// The same inside a given base folder, which must be the user's own and writable
// by nobody else.
QString applicationTemporaryDirectoryIn(const QString& baseFolder, const QString& applicationName,
                                        platform::Error* error = nullptr);
