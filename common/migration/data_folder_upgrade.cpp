#include "common/migration/data_folder_upgrade.h"

#include "common/framework/utilities/files/file_utils.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

using platform::Error;

namespace {

const QStringList kFilesDeletedOnUpgrade = {
    QStringLiteral("AppleIdentifierToProductNamesMap.plist"),
    QStringLiteral("Tarvek.sqlite"),
    QStringLiteral("ConversionTable.plist"),
    QStringLiteral("FailedBackups.plist"),
};

const QStringList kPreferencesNotTakenOver = {
    QStringLiteral("SuccessfulApplicationStart"),
    QStringLiteral("NSWindow Frame TarvekWindowSize"),
};

// Files SQLite keeps beside a database. They belong to the database file of
// the same name and must travel with it: a journal left beside another
// database would be replayed into it.
const char* const kDatabaseSidecarSuffixes[] = {"-wal", "-shm", "-journal"};

QString joined(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

Error posixError(const QString& what, int code, const QString& path) {
    const QString reason = QString::fromLocal8Bit(std::strerror(code));
    QVariantMap info;
    info.insert(Error::kLocalizedDescriptionKey, QStringLiteral("%1: %2 (%3)").arg(what, reason, path));
    info.insert(Error::kLocalizedFailureReasonKey, reason);
    info.insert(Error::kFilePathKey, path);
    return Error(KXFileUtils::kErrorDomain, code, info);
}

bool isFolder(const QString& path) {
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const QString& path) {
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives the owner read and write rights on everything below the path (links are
// left alone): the copy keeps the previous folder's modes, and a read-only copy
// could neither be cleaned up, nor removed, nor used as the data folder.
// Answers 0, or the first failure's errno.
int makeWritableByOwner(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || S_ISLNK(st.st_mode)) return 0;
    const mode_t wanted = st.st_mode | S_IRUSR | S_IWUSR | (S_ISDIR(st.st_mode) ? S_IXUSR : 0);
    if (wanted != st.st_mode && ::chmod(name.constData(), wanted & 07777) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return 0;
    int failure = 0;
    const QDir folder(path);
    for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const int code = makeWritableByOwner(folder.filePath(entry));
        if (!failure) failure = code;
    }
    return failure;
}

// Removes the staging folder on every way out of the upgrade.
class StagingFolder {
public:
    explicit StagingFolder(const QString& parent) {
        QByteArray pattern = QFile::encodeName(joined(parent, QStringLiteral(".Data.tarvek.upgrade-XXXXXX")));
        if (::mkdtemp(pattern.data())) m_path = QFile::decodeName(pattern);
        else m_errno = errno;
    }
    ~StagingFolder() {
        if (m_path.isEmpty()) return;
        makeWritableByOwner(m_path);
        KXFileUtils::deleteFileAtPathIfExists(m_path, nullptr);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const QString& path() const { return m_path; }
    int creationErrno() const { return m_errno; }

private:
    QString m_path;
    int m_errno = 0;
};

// Puts the finished folder at the target only when nothing is there: another
// process may have made the data folder meanwhile, and that one must win.
// Answers YES when the folder was put in place (*installed) or something already
// stood there.
bool installFolder(const QString& item, const QString& target, bool* installed, Error* error) {
    const QByteArray from = QFile::encodeName(item);
    const QByteArray to = QFile::encodeName(target);
    *installed = false;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return *installed = true;
    int code = errno;
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
        // A file system that cannot refuse to replace: check, then rename.
        struct stat st;
        if (::lstat(to.constData(), &st) == 0) return true;
        if (::rename(from.constData(), to.constData()) == 0) return *installed = true;
        code = errno;
    }
    if (code == EEXIST) return true;
    platform::setError(error, posixError(QStringLiteral("Could not move \"%1\" to \"%2\"").arg(item, target), code, target));
    return false;
}

}  // namespace

DataFolderUpgrade::Locations DataFolderUpgrade::Locations::standard() {
    const QString support = KXFileUtils::applicationSupportDirectory();
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    Locations locations;
    locations.applicationSupportFolder = joined(support, QStringLiteral("Tarvek"));
    locations.previousDataFolder = support + QStringLiteral("/Tarvek 2/Tarvek 2.tarvek2data");
    locations.previousPreferencesFile = config + QStringLiteral("/Tarvek 2/Tarvek 2.plist");
    locations.olderPreferencesFile = config + QStringLiteral("/Tarvek 1/Tarvek 1.plist");
    return locations;
}

DataFolderUpgrade::DataFolderUpgrade() : DataFolderUpgrade(Locations::standard(), platform::UserDefaults::standard()) {}

DataFolderUpgrade::DataFolderUpgrade(Locations locations, platform::UserDefaults& defaults)
    : m_locations(std::move(locations)), m_defaults(defaults) {}

QString DataFolderUpgrade::dataFolderPath() const {
    KXFileUtils::createDirectory(m_locations.applicationSupportFolder, nullptr);
    return joined(m_locations.applicationSupportFolder, m_locations.dataFolderName);
}

bool DataFolderUpgrade::needsFolderMigration() const { return !KXFileUtils::fileExistsAtPath(dataFolderPath()); }

QString DataFolderUpgrade::pathToUpgradeFrom() const {
    // Only a folder can be taken over; a stray file of that name is ignored.
    return isFolder(m_locations.previousDataFolder) ? m_locations.previousDataFolder : QString();
}

bool DataFolderUpgrade::shouldDeleteFileOnUpgrade(const QString& path) {
    if (path.isEmpty()) return false;
    return kFilesDeletedOnUpgrade.contains(path.section(QLatin1Char('/'), -1));
}

QString DataFolderUpgrade::oldPreferencesPath() const {
    if (isFile(m_locations.previousPreferencesFile)) return m_locations.previousPreferencesFile;
    if (isFile(m_locations.olderPreferencesFile)) return m_locations.olderPreferencesFile;
    return QString();
}

bool DataFolderUpgrade::migrateDataFolderIfNecessary(bool* previousVersionFound, Error* error) {
    if (previousVersionFound) *previousVersionFound = false;
    m_tookOver = false;
    const QString dataFolder = dataFolderPath();
    const bool missing = needsFolderMigration();
    const QString previous = pathToUpgradeFrom();

    if (missing && !previous.isEmpty() && !upgradeFrom(previous, error)) return false;

    m_defaults.setValue(kHasMigratedKey, true);
    // Also the check that the data folder is a folder: anything else there fails.
    if (!makePrivateDataFolder(dataFolder, error)) return false;
    if (previousVersionFound) *previousVersionFound = !previous.isEmpty();
    return true;
}

bool DataFolderUpgrade::giveBackDataFolder(const Locations& locations, Error* error) {
    // Without the previous folder the data folder is all there is: it stays.
    if (!isFolder(locations.previousDataFolder)) return true;
    const QString folder = joined(locations.applicationSupportFolder, locations.dataFolderName);
    makeWritableByOwner(folder);
    return KXFileUtils::deleteFileAtPathIfExists(folder, error);
}

bool DataFolderUpgrade::makePrivateDataFolder(const QString& path, Error* error) {
    const QString folder = QDir::cleanPath(path);
    const QByteArray name = QFile::encodeName(folder);
    const QString parent = QFileInfo(folder).path();
    if (!KXFileUtils::createDirectory(parent, error)) return false;
    if (::mkdir(name.constData(), 0700) == 0) return true;
    const int code = errno;
    struct stat st;
    if (code != EEXIST || ::stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        platform::setError(
            error, posixError(QStringLiteral("Could not create the data folder"), code == EEXIST ? ENOTDIR : code, folder));
        return false;
    }
    // Another user's folder (a data folder shared on purpose) is left as it is.
    if (st.st_uid != ::geteuid()) return true;
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), st.st_mode & 07700) != 0)
        qWarning("The data folder %s stays open to others: %s", qPrintable(folder), std::strerror(errno));
    const QDir contents(folder);
    for (const QString& entry : contents.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        const QByteArray file = QFile::encodeName(contents.filePath(entry));
        if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
            ::chmod(file.constData(), st.st_mode & 07700);
    }
    return true;
}

bool DataFolderUpgrade::upgradeFrom(const QString& previousFolder, Error* error) {
    if (!KXFileUtils::createDirectory(m_locations.applicationSupportFolder, error)) return false;
    const StagingFolder staging(m_locations.applicationSupportFolder);
    if (staging.path().isEmpty()) {
        platform::setError(
            error, posixError(QStringLiteral("Could not create a folder in \"%1\"").arg(m_locations.applicationSupportFolder),
                              staging.creationErrno(), m_locations.applicationSupportFolder));
        return false;
    }
    const QString folder = joined(staging.path(), m_locations.dataFolderName);
    if (!KXFileUtils::copyFileFromPath(previousFolder, folder, error)) return false;
    if (const int code = makeWritableByOwner(folder)) {
        platform::setError(error, posixError(QStringLiteral("Could not make \"%1\" writable").arg(folder), code, folder));
        return false;
    }

    const std::optional<QStringList> files = KXFileUtils::filesInDirectory(folder);
    if (!files) {
        platform::setError(error, posixError(QStringLiteral("Could not list \"%1\"").arg(folder), EIO, folder));
        return false;
    }
    for (const QString& file : *files) {
        if (!shouldDeleteFileOnUpgrade(file)) continue;
        KXFileUtils::unlockFileAtPath(file);
        if (!KXFileUtils::deleteFileAtPath(file, error)) return false;
    }

    // The previous database takes the name the first launch looks for, with
    // its journal files; journals of the deleted database go too.
    const QString database = joined(folder, kDatabaseFileName);
    const QString previousDatabase = joined(folder, kPreviousDatabaseFileName);
    const bool renameDatabase = KXFileUtils::fileExistsAtPath(previousDatabase);
    if (renameDatabase && !KXFileUtils::moveFileFromPath(previousDatabase, database, error)) return false;
    for (const char* suffix : kDatabaseSidecarSuffixes) {
        const QString from = previousDatabase + QLatin1String(suffix);
        const QString to = database + QLatin1String(suffix);
        if (renameDatabase && KXFileUtils::fileExistsAtPath(from)) {
            if (!KXFileUtils::moveFileFromPath(from, to, error)) return false;
        } else if (!KXFileUtils::deleteFileAtPathIfExists(to, error)) {
            return false;
        }
    }

    // Before the folder goes in place: should that fail, the next start takes
    // the same preferences over again.
    takeOverPreferences();

    return installFolder(folder, dataFolderPath(), &m_tookOver, error);
}

void DataFolderUpgrade::takeOverPreferences() {
    const QString path = oldPreferencesPath();
    if (path.isEmpty()) return;
    Error readError;
    const QVariant read = platform::readPropertyListFromFile(path, &readError);
    if (read.typeId() != QMetaType::QVariantMap) {
        // Old preferences are a convenience; the data must not wait for them.
        qWarning() << "Data-folder upgrade: previous preferences not taken over:" << path
                   << (readError ? readError.debugString() : QStringLiteral("not a dictionary"));
        return;
    }
    QVariantMap preferences = read.toMap();
    for (const QString& key : kPreferencesNotTakenOver) preferences.remove(key);
    for (auto it = preferences.cbegin(); it != preferences.cend(); ++it) m_defaults.setValue(it.key(), it.value());
    m_defaults.synchronize();
}
