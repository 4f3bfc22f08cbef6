/*
 * Names, locks and clears away the temporary files in which a new store is made beside the store's
 * own path. A maker has to claim the lock before it writes under the path from newStoreFilePath,
 * because the sweep deletes files that have no lock or whose lock it can take over.
 */
#include "platform/store/abandoned_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace platform::store {

namespace {

const QLatin1String kNewSuffix(".new");
const QLatin1String kLockSuffix(".lock");
const char* const kSideSuffixes[] = {"", "-journal", "-wal", "-shm"};

}  // namespace

QString newStoreFilePath(const QString& storePath) {
    const QFileInfo info(storePath);
    // app.db becomes something like .app.db.3f2a9c01b7de.new in the same folder. The sweep's
    // pattern expects this form, with its 12 hex digits, so the two have to change together.
    return info.absolutePath() +
           QStringLiteral("/.%1.%2").arg(info.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(12)) + kNewSuffix;
}

std::unique_ptr<OwnerLock> claimNewStoreFile(const QString& newFilePath, Error* error) {
    return OwnerLock::create(newFilePath + kLockSuffix, error);
}

void removeNewStoreFiles(const QString& newFilePath) {
    for (const char* suffix : kSideSuffixes) QFile::remove(newFilePath + QLatin1String(suffix));
}

int sweepAbandonedNewStoreFiles(const QString& storePath) {
    const QFileInfo info(storePath);
    const QDir folder(info.absolutePath());
    const QRegularExpression pattern(QStringLiteral("^(\\.%1\\.[0-9a-f]{12}\\.new)(-journal|-wal|-shm|\\.lock)?$")
                                         .arg(QRegularExpression::escape(info.fileName())));
    // A new store file, its side files and its lock share the captured name, so they count as one.
    QSet<QString> made;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch()) made.insert(match.captured(1));
    }
    int removed = 0;
    for (const QString& name : std::as_const(made)) {
        const QString path = folder.filePath(name);
        const QString lockPath = path + kLockSuffix;
        if (QFileInfo::exists(lockPath)) {
            // Held: its maker still writes it (or another sweep has it).
            const auto lock = OwnerLock::takeOver(lockPath);
            if (!lock) continue;
            removeNewStoreFiles(path);
            // The lock goes last: if the sweep stops earlier, it still marks the files for the
            // next one.
            lock->remove();
        } else {
            // The lock is made before the files and removed after them: these are
            // what a sweep cut short left.
            removeNewStoreFiles(path);
        }
        ++removed;
    }
    return removed;
}

}  // namespace platform::store
