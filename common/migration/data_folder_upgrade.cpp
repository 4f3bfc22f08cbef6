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
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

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
// Answers 0, or the first failure's errno (ECANCELED once a stop was asked).
int makeWritableByOwner(const QString& path, const KXFileUtils::StopCheck& stop = {}) {
    if (stop && stop()) return ECANCELED;
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || S_ISLNK(st.st_mode)) return 0;
    const mode_t wanted = st.st_mode | S_IRUSR | S_IWUSR | (S_ISDIR(st.st_mode) ? S_IXUSR : 0);
    if (wanted != st.st_mode && ::chmod(name.constData(), wanted & 07777) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return 0;
    int failure = 0;
    const QDir folder(path);
    for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const int code = makeWritableByOwner(folder.filePath(entry), stop);
        if (code == ECANCELED) return code;
        if (!failure) failure = code;
    }
    return failure;
}

// A process's start time since boot, in clock ticks (field 22 of /proc/<pid>/stat);
// none when no such process runs or its line cannot be read. With the id it names
// one process for good: an id used again belongs to a process started later.
std::optional<quint64> processStartTime(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command's name may hold anything up to its last ')'.
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0) return std::nullopt;
    const QList<QByteArray> fields = line.mid(end + 1).simplified().split(' ');
    constexpr int kStartTimeAfterName = 22 - 3;
    if (fields.size() <= kStartTimeAfterName) return std::nullopt;
    bool ok = false;
    const quint64 ticks = fields.at(kStartTimeAfterName).toULongLong(&ok);
    return ok ? std::optional<quint64>(ticks) : std::nullopt;
}

// The kinds of hidden folder beside the data folder, named
// ".<data folder>.<kind>-<process id>-<process start>-XXXXXX".
const QString kStagingKind = QStringLiteral("upgrade");
const QString kAsideKind = QStringLiteral("aside");

QString hiddenFolderPrefix(const QString& dataFolderName, const QString& kind) {
    return QLatin1Char('.') + dataFolderName + QLatin1Char('.') + kind + QLatin1Char('-');
}

// A fresh hidden folder of this process beside the data folder; empty with *code set
// when none can be made. A start time that cannot be read is written 0: not known.
QString makeHiddenFolder(const QString& parent, const QString& dataFolderName, const QString& kind, int* code) {
    const qint64 pid = ::getpid();
    const QString name =
        hiddenFolderPrefix(dataFolderName, kind) + QStringLiteral("%1-%2-XXXXXX").arg(pid).arg(processStartTime(pid).value_or(0));
    QByteArray pattern = QFile::encodeName(joined(parent, name));
    if (::mkdtemp(pattern.data())) return QFile::decodeName(pattern);
    *code = errno;
    return QString();
}

// YES when the hidden folder's name says whose it is and that process is gone.
bool abandoned(const QString& name, const QString& dataFolderName) {
    for (const QString& kind : {kStagingKind, kAsideKind}) {
        const QString prefix = hiddenFolderPrefix(dataFolderName, kind);
        if (!name.startsWith(prefix)) continue;
        const QStringList parts = name.mid(prefix.size()).split(QLatin1Char('-'));
        if (parts.size() != 3) return false;
        bool pidOk = false, startOk = false;
        const qint64 pid = parts.at(0).toLongLong(&pidOk);
        const quint64 start = parts.at(1).toULongLong(&startOk);
        if (!pidOk || !startOk || pid <= 0) return false;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;  // no process has the id
        // With no start time of its maker's, or none of the process now, whose it is
        // cannot be told: a live copy must not go.
        if (start == 0) return false;
        const std::optional<quint64> running = processStartTime(pid);
        return running && *running != start;  // another start: the id went to a later process
    }
    return false;
}

// Writes every change of the file system that holds the path to the disk, once.
int syncFileSystemOf(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int code = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return code;
}

// One file of the data folder replaced by a copy of another, whole or not at all: the
// copy is written and synced beside it, then renamed over it.
bool replaceWithCopy(const QString& source, const QString& target, Error* error) {
    const QString temporary =
        joined(QFileInfo(target).path(), QStringLiteral(".") + QFileInfo(target).fileName() + QStringLiteral(".new"));
    const QByteArray staged = QFile::encodeName(temporary);
    ::unlink(staged.constData());
    Error copyError;
    int code = 0;
    QString failedPath = temporary;
    if (!KXFileUtils::copyToNewPath(source, temporary, true, {}, &copyError))
        code = int(copyError.code()), failedPath = copyError.userInfo().value(Error::kFilePathKey).toString();
    else if (::chmod(staged.constData(), 0600) != 0) code = errno;
    else if (::rename(staged.constData(), QFile::encodeName(target).constData()) != 0) code = errno, failedPath = target;
    if (!code) return true;
    ::unlink(staged.constData());
    platform::setError(error,
                       posixError(QStringLiteral("Could not copy \"%1\" to \"%2\"").arg(source, target), code, failedPath));
    return false;
}

// Removes the staging folder on every way out of the upgrade.
class StagingFolder {
public:
    StagingFolder(const QString& parent, const QString& dataFolderName, KXFileUtils::StopCheck stop)
        : m_path(makeHiddenFolder(parent, dataFolderName, kStagingKind, &m_errno)), m_stop(std::move(stop)) {}
    // After a stop what is left stays for the next start's sweep: a quit does not
    // wait for the removal of many files.
    ~StagingFolder() {
        if (m_path.isEmpty() || makeWritableByOwner(m_path, m_stop) == ECANCELED) return;
        if (KXFileUtils::fileExistsAtPath(m_path)) KXFileUtils::deleteFileAtPath(m_path, m_stop, nullptr);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const QString& path() const { return m_path; }
    int creationErrno() const { return m_errno; }

private:
    int m_errno = 0;  // before the path: the path's making sets it
    QString m_path;
    KXFileUtils::StopCheck m_stop;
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

// The error of a take-over stopped by a quit: nobody is told of it.
Error stoppedError(const QString& path) {
    return posixError(QStringLiteral("Stopped taking \"%1\" over").arg(path), ECANCELED, path);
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
    sweepAbandonedFolders();
    const bool missing = needsFolderMigration();
    const QString previous = pathToUpgradeFrom();

    // A stop during the sweep stops the copy at its first item.
    if (missing && !previous.isEmpty() && !upgradeFrom(previous, error)) return false;

    m_defaults.setValue(kHasMigratedKey, true);
    // Also the check that the data folder is a folder: anything else there fails.
    if (!makePrivateDataFolder(dataFolder, error)) return false;
    if (previousVersionFound) *previousVersionFound = !previous.isEmpty();
    return true;
}

void DataFolderUpgrade::sweepAbandonedFolders() const {
    const QDir parent(m_locations.applicationSupportFolder);
    const QStringList names = parent.entryList({QLatin1Char('.') + m_locations.dataFolderName + QStringLiteral(".*")},
                                               QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!abandoned(name, m_locations.dataFolderName)) continue;
        const QString path = parent.filePath(name);
        const KXFileUtils::StopCheck stop = [this] { return stopAsked(); };
        if (makeWritableByOwner(path, stop) == ECANCELED) return;
        Error error;
        if (!KXFileUtils::deleteFileAtPath(path, stop, &error)) {
            if (KXFileUtils::isStopped(error)) return;  // the rest at the next start
            qWarning().noquote() << "What a stopped start left stays:" << error.localizedDescription();
        }
    }
}

bool DataFolderUpgrade::giveBackDataFolder(const Locations& locations, Error* error) {
    // Without the previous folder the data folder is all there is: it stays.
    if (!isFolder(locations.previousDataFolder)) return true;
    const QString folder = joined(locations.applicationSupportFolder, locations.dataFolderName);
    struct stat st;
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 && errno == ENOENT) return true;
    // Out of its place in one step, so that a kill never leaves half a folder there.
    int code = 0;
    const QString aside = makeHiddenFolder(locations.applicationSupportFolder, locations.dataFolderName, kAsideKind, &code);
    if (aside.isEmpty()) {
        platform::setError(
            error, posixError(QStringLiteral("Could not create a folder in \"%1\"").arg(locations.applicationSupportFolder), code,
                              locations.applicationSupportFolder));
        return false;
    }
    const QString moved = joined(aside, locations.dataFolderName);
    if (::rename(QFile::encodeName(folder).constData(), QFile::encodeName(moved).constData()) != 0) {
        code = errno;
        ::rmdir(QFile::encodeName(aside).constData());
        platform::setError(error, posixError(QStringLiteral("Could not move \"%1\" to \"%2\"").arg(folder, moved), code, folder));
        return false;
    }
    makeWritableByOwner(aside);
    Error removal;
    if (!KXFileUtils::deleteFileAtPathIfExists(aside, &removal))
        qWarning().noquote() << "The given-back folder is removed at the next start:" << removal.localizedDescription();
    return true;
}

bool DataFolderUpgrade::copyPreviousDatabase(const QString& previousFolder, const QString& dataFolder, Error* error) {
    const QString source = joined(previousFolder, kPreviousDatabaseFileName);
    if (!isFile(source)) return true;
    const QString target = joined(dataFolder, kDatabaseFileName);
    // The journals first, the database last: the stage's file never meets journals
    // of another file. A kill half way leaves a stage the next run makes again.
    for (const char* suffix : kDatabaseSidecarSuffixes) {
        const QString from = source + QLatin1String(suffix);
        const QString to = target + QLatin1String(suffix);
        if (isFile(from) ? !replaceWithCopy(from, to, error) : !KXFileUtils::deleteFileAtPathIfExists(to, error)) return false;
    }
    return replaceWithCopy(source, target, error);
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
    const StagingFolder staging(m_locations.applicationSupportFolder, m_locations.dataFolderName, [this] { return stopAsked(); });
    if (staging.path().isEmpty()) {
        platform::setError(
            error, posixError(QStringLiteral("Could not create a folder in \"%1\"").arg(m_locations.applicationSupportFolder),
                              staging.creationErrno(), m_locations.applicationSupportFolder));
        return false;
    }
    Error failure;
    if (takeOverInto(staging.path(), previousFolder, &failure)) return true;
    // Told before the copy goes, which takes a while with many files.
    if (!KXFileUtils::isStopped(failure))
        qWarning().noquote() << "The previous version's folder was not taken over; its copy is removed:"
                             << failure.localizedDescription();
    platform::setError(error, failure);
    return false;
}

bool DataFolderUpgrade::takeOverInto(const QString& staging, const QString& previousFolder, Error* error) {
    const QString folder = joined(staging, m_locations.dataFolderName);
    const KXFileUtils::StopCheck stop = [this] { return stopAsked(); };
    // Synced once when whole: a sync of every file made the first start minutes long.
    if (!KXFileUtils::copyToNewPath(previousFolder, folder, false, stop, error)) return false;
    if (const int code = syncFileSystemOf(staging)) {
        platform::setError(
            error, posixError(QStringLiteral("Could not copy \"%1\" to \"%2\"").arg(previousFolder, folder), code, folder));
        return false;
    }
    if (const int code = makeWritableByOwner(folder, stop)) {
        platform::setError(error, code == ECANCELED
                                      ? stoppedError(folder)
                                      : posixError(QStringLiteral("Could not make \"%1\" writable").arg(folder), code, folder));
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

    // A quit asked for by now still finds the previous folder not taken over.
    if (stopAsked()) {
        platform::setError(error, stoppedError(folder));
        return false;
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
