#include "common/framework/utilities/files/temporary_folder.h"

#include "common/framework/utilities/files/file_utils.h"
#include "platform/foundation/owner_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <memory>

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
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(0));
}

}  // namespace

QString sharedTemporaryDirectory(const QString& applicationName, Error* error) {
    const QString base = defaultBase(error);
    if (base.isEmpty()) return QString();
    return sharedTemporaryDirectoryIn(base, applicationName, error);
}

QString sharedTemporaryDirectoryIn(const QString& baseFolder, const QString& applicationName, Error* error) {
    if (!safeComponent(applicationName)) {
        fail(error, EINVAL, QStringLiteral("Not a usable application name for a folder: \"%1\"").arg(applicationName),
             baseFolder);
        return QString();
    }
    if (!usableBase(QFile::encodeName(baseFolder), false)) {
        fail(error, EPERM, QStringLiteral("\"%1\" is not the user's own folder or others may write to it").arg(baseFolder),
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
                fail(error, EPERM, QStringLiteral("Another user's item stands at the temporary folder's path \"%1\"").arg(path),
                     path);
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

namespace {

const QString kLockSuffix = QStringLiteral(".lock");

// "<process id>-<8 hex digits>"; the tag keeps a reused process id from meeting
// the folder of the process that had it before.
bool isProcessFolderName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+-[0-9a-f]{8}$"));
    return pattern.match(name).hasMatch();
}

// This process's claims, by shared folder.
struct Claim {
    std::unique_ptr<platform::OwnerLock> lock;
    QString folder;
};
QMutex claimsLock;
QHash<QString, std::shared_ptr<Claim>>& claims() {
    static QHash<QString, std::shared_ptr<Claim>> all;
    return all;
}

// A private folder of ours at the path, made when missing.
bool ensurePrivateFolder(const QString& path, Error* error) {
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return fail(error, errno, QStringLiteral("Could not create the temporary folder \"%1\"").arg(path), path);
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0)
        return fail(error, errno, QStringLiteral("Could not examine the temporary folder \"%1\"").arg(path), path);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return fail(error, EPERM, QStringLiteral("Something else stands at the temporary folder's path \"%1\"").arg(path), path);
    return true;
}

std::shared_ptr<Claim> makeClaim(const QString& sharedFolder, Error* error) {
    const QString root = QDir::cleanPath(sharedFolder);
    Error last;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name =
            QStringLiteral("%1-%2").arg(::getpid()).arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        auto lock = platform::OwnerLock::create(root + u'/' + name + kLockSuffix, &last);
        if (!lock) continue;  // swept while it was made, or the name was taken
        auto claim = std::make_shared<Claim>();
        claim->folder = root + u'/' + name;
        claim->lock = std::move(lock);
        return claim;
    }
    platform::setError(error, last);
    return nullptr;
}

}  // namespace

QString applicationTemporaryDirectory(const QString& applicationName, Error* error) {
    const QString shared = sharedTemporaryDirectory(applicationName, error);
    if (shared.isEmpty()) return QString();
    return applicationTemporaryDirectoryIn(shared, error);
}

QString applicationTemporaryDirectoryIn(const QString& sharedFolder, Error* error) {
    const QString key = QDir::cleanPath(sharedFolder);
    QMutexLocker locker(&claimsLock);
    std::shared_ptr<Claim> claim = claims().value(key);
    // A claim whose lock file went (the shared folder was removed) no longer protects
    // the folder from a sweep: a new one is made.
    if (!claim || !claim->lock->isInPlace()) {
        claims().remove(key);
        claim = makeClaim(key, error);
        if (!claim) return QString();
        claims().insert(key, claim);
    }
    if (!ensurePrivateFolder(claim->folder, error)) return QString();
    return claim->folder;
}

void releaseApplicationTemporaryDirectory(const QString& applicationName) {
    const QString shared = sharedTemporaryDirectory(applicationName);
    if (!shared.isEmpty()) releaseApplicationTemporaryDirectoryIn(shared);
}

void releaseApplicationTemporaryDirectoryIn(const QString& sharedFolder) {
    QMutexLocker locker(&claimsLock);
    const std::shared_ptr<Claim> claim = claims().take(QDir::cleanPath(sharedFolder));
    if (!claim) return;
    if (claim->lock->isInPlace()) KXFileUtils::deleteFileAtPathIfExists(claim->folder, nullptr);
    claim->lock->remove();
}

int sweepAbandonedTemporaryFolders(const QString& applicationName) {
    const QString shared = sharedTemporaryDirectory(applicationName);
    return shared.isEmpty() ? 0 : sweepAbandonedTemporaryFoldersIn(shared);
}

int sweepAbandonedTemporaryFoldersIn(const QString& sharedFolder) {
    const QDir shared(sharedFolder);
    QSet<QString> names;
    for (const QString& entry : shared.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString name = entry.endsWith(kLockSuffix) ? entry.chopped(kLockSuffix.size()) : entry;
        if (isProcessFolderName(name)) names.insert(name);
    }
    int removed = 0;
    for (const QString& name : std::as_const(names)) {
        const QString folder = shared.filePath(name);
        const QString lockPath = folder + kLockSuffix;
        if (QFileInfo::exists(lockPath) || QFileInfo(lockPath).isSymLink()) {
            // Held by a live process, or taken by another sweeper: not ours to remove.
            const auto lock = platform::OwnerLock::takeOver(lockPath);
            if (!lock) continue;
            KXFileUtils::deleteFileAtPathIfExists(folder, nullptr);
            lock->remove();
            ++removed;
        } else if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
            // A claim takes its lock before it makes its folder: one without its lock
            // file was left when a sweep of it was cut short.
            if (KXFileUtils::deleteFileAtPathIfExists(folder, nullptr)) ++removed;
        }
    }
    return removed;
}
