#include "common/framework/utilities/files/temporary_folder.h"

#include "common/framework/utilities/files/file_utils.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Error;

namespace {

bool fail(Error* error, int code, const QString& description, const QString& path) {
    QVariantMap info;
    info.insert(Error::kLocalizedDescriptionKey, description);
    char buffer[256];
    info.insert(Error::kLocalizedFailureReasonKey, QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer)));
    info.insert(Error::kFilePathKey, path);
    platform::setError(error, Error(KXFileUtils::kErrorDomain, code, info));
    return false;
}

// A base folder is usable when it is a folder of ours that nobody else may write to
// (so nobody else can swap our folder inside it).
bool usableBase(const QByteArray& path, bool mustBePrivate) {
    struct stat st;
    if (path.isEmpty() || !path.startsWith('/') || ::stat(path.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return (st.st_mode & (mustBePrivate ? 077 : 022)) == 0;
}

QString defaultBase(Error* error) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (usableBase(runtime, true)) return QFile::decodeName(runtime);

    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) {
        fail(error, ENOENT, QStringLiteral("No private folder for temporary files: the user has no cache folder"), cache);
        return QString();
    }
    const QByteArray encoded = QFile::encodeName(cache);
    struct stat st;
    if (::stat(encoded.constData(), &st) != 0) {
        Error made;
        if (!KXFileUtils::createDirectory(cache, &made)) {
            platform::setError(error, made);
            return QString();
        }
        ::chmod(encoded.constData(), 0700);
    }
    if (!usableBase(encoded, false)) {
        fail(error, EPERM,
             QStringLiteral("No private folder for temporary files: \"%1\" is not the user's own or others may write to it")
                 .arg(cache),
             cache);
        return QString();
    }
    return cache;
}

bool safeComponent(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

}  // namespace

QString applicationTemporaryDirectory(const QString& applicationName, Error* error) {
    const QString base = defaultBase(error);
    if (base.isEmpty()) return QString();
    return applicationTemporaryDirectoryIn(base, applicationName, error);
}

QString applicationTemporaryDirectoryIn(const QString& baseFolder, const QString& applicationName, Error* error) {
    if (!safeComponent(applicationName)) {
        fail(error, EINVAL, QStringLiteral("Not a usable application name for a folder: \"%1\"").arg(applicationName),
             baseFolder);
        return QString();
    }
    if (!usableBase(QFile::encodeName(baseFolder), false)) {
        fail(error, EPERM,
             QStringLiteral("\"%1\" is not the user's own folder or others may write to it").arg(baseFolder),
             baseFolder);
        return QString();
    }
    const QString path = QDir::cleanPath(baseFolder) + QLatin1Char('/') + applicationName + QStringLiteral("Temp");
    const QByteArray encoded = QFile::encodeName(path);

    // A few rounds: each round either finds our private folder or clears the way.
    for (int round = 0; round < 4; ++round) {
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
            const int code = errno;
            fail(error, code, QStringLiteral("Could not create the temporary folder \"%1\"").arg(path), path);
            return QString();
        }
        // Never through a link: O_NOFOLLOW refuses one, O_DIRECTORY refuses a file.
        const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd < 0) {
            const int code = errno;
            if ((code != ELOOP && code != ENOTDIR) || ::lstat(encoded.constData(), &st) != 0) {
                if (code == ENOENT) continue;  // gone in between: make it again
                fail(error, code, QStringLiteral("Could not open the temporary folder \"%1\"").arg(path), path);
                return QString();
            }
            if (st.st_uid != ::geteuid()) {
                fail(error, EPERM,
                     QStringLiteral("Another user's item stands at the temporary folder's path \"%1\"").arg(path), path);
                return QString();
            }
            ::unlink(encoded.constData());  // our own link or file: the link itself goes, not its target
            continue;
        }
        if (::fstat(fd, &st) != 0) {
            const int code = errno;
            fail(error, code, QStringLiteral("Could not examine the temporary folder \"%1\"").arg(path), path);
            ::close(fd);
            return QString();
        }
        if (st.st_uid != ::geteuid()) {
            ::close(fd);
            fail(error, EPERM, QStringLiteral("The temporary folder \"%1\" belongs to another user").arg(path), path);
            return QString();
        }
        if ((st.st_mode & 077) == 0) {
            // Private: reuse it. An odd umask may have left the owner short of a bit.
            const bool ready = (st.st_mode & 0700) == 0700 || ::fchmod(fd, 0700) == 0;
            const int code = errno;
            ::close(fd);
            if (ready) return path;
            fail(error, code, QStringLiteral("Could not set the temporary folder's mode \"%1\"").arg(path), path);
            return QString();
        }
        ::close(fd);
        // Ours, but others could enter it: its contents cannot be trusted. Start over.
        Error removal;
        if (!KXFileUtils::deleteFileAtPath(path, &removal)) {
            platform::setError(error, removal);
            return QString();
        }
    }
    fail(error, EAGAIN, QStringLiteral("The temporary folder \"%1\" keeps being replaced").arg(path), path);
    return QString();
}
