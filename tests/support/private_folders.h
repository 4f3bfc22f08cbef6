#pragma once
// Points HOME, the XDG folders and the runtime folder into one private temporary
// folder (named by TARVEK_TEST_ROOT), so no test reads or writes the user's files.
// Header only: test entry points that do not link the test support use it too.

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <sys/stat.h>

namespace testing_support {

inline void pointInto(const QString& root, const char* variable, const QString& sub) {
    const QString path = root + "/" + sub;
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    ::setenv(variable, QFile::encodeName(path).constData(), 1);
}

inline void usePrivateFolders(const QString& base) {
    pointInto(base, "HOME", "home");
    pointInto(base, "XDG_RUNTIME_DIR", "runtime");
    pointInto(base, "XDG_DATA_HOME", "home/.local/share");
    pointInto(base, "XDG_CONFIG_HOME", "home/.config");
    pointInto(base, "XDG_CACHE_HOME", "home/.cache");
    ::setenv("TARVEK_TEST_ROOT", QFile::encodeName(base).constData(), 1);
}

}  // namespace testing_support
