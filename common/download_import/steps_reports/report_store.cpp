/*
 * Keeps report texts as plain files under a base path, in one folder for each account, and copies
 * them out to a backup folder when that is switched on. Every operation first builds its path; a
 * refused account or folder name gives an empty path, which the operation answers with false, null
 * or an empty list. A report is stored either in one call or as a stage, whose text is written to
 * a hidden file and later renamed over the stored one. Backups read the stored file, so they run
 * only after it is in place. Those that fail are listed in a property list, which the retry reads,
 * works through and rewrites.
 */
#include "common/download_import/steps_reports/report_store.h"

#include "common/download_import/export/original_report_exporter.h"
#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/download_import/steps_reports/report_copy_writer.h"
#include "common/download_import/steps_reports/report_plausibility.h"
#include "common/framework/utilities/files/file_utils.h"
#include "common/framework/utilities/files/path_component.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/file_writer.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <cerrno>
#include <cstdio>

#include <mutex>

namespace {

const QString kReportsFolder = QStringLiteral("Reports");
const QString kBadReportsFolder = QStringLiteral("Bad Reports");
const QString kFailedBackupsFile = QStringLiteral("FailedBackups.plist");
const QString kTxt = QStringLiteral(".txt");

// Copies the stored file a piece at a time through the checked writer: a copy the
// disk has no room for fails whole ("The disk is full: …"), leaving nothing behind.
bool copyStoredReportWhole(const QString& source, const QString& target, platform::Error* error) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        platform::setError(
            error,
            platform::Error::make(
                platform::kPosixErrorDomain, EIO,
                QStringLiteral("The report \"%1\" could not be read: %2.").arg(QFileInfo(source).fileName(), in.errorString())));
        return false;
    }
    platform::FileWriter out(target);
    bool ok = out.open();
    // One piece is at most 1 << 20 = 1,048,576 bytes, so a report of 2,500,000 bytes goes through
    // in three pieces and is never held in memory whole.
    while (ok && !in.atEnd()) {
        const QByteArray piece = in.read(1 << 20);
        // An empty piece alone is not a failure; only together with a device error does it mean
        // the read broke off. Leaving here skips commit(), so a half-read report is not passed off
        // as a finished copy.
        if (piece.isEmpty() && in.error() != QFileDevice::NoError) {
            platform::setError(error, platform::Error::make(platform::kPosixErrorDomain, EIO,
                                                            QStringLiteral("The report \"%1\" could not be read: %2.")
                                                                .arg(QFileInfo(source).fileName(), in.errorString())));
            return false;
        }
        ok = out.write(piece);
    }
    if (ok && out.commit()) return true;
    // Reached when open, write or commit failed. The writer holds the reason for whichever it was.
    platform::setError(error, out.error());
    return false;
}

// An empty part makes the whole path null, which is how a refusal travels up through nested calls.
// Without the check, an empty folder and "Reports" would give "/Reports", a folder at the root of
// the file system.
QString join(const QString& folder, const QString& name) {
    if (folder.isEmpty() || name.isEmpty()) return QString();
    return folder + u'/' + name;
}

// The folder, made when missing; the path is answered either way, as callers expect
// the folder to exist and fail at their own write when it does not.
QString ensured(const QString& path) {
    // Empty means that a caller further down already refused the name; there is nothing to create
    // or to warn about again.
    if (path.isEmpty()) return path;
    platform::Error error;
    if (!KXFileUtils::createDirectory(path, &error))
        qWarning("ReportStore couldn't create folder %s: %s", qPrintable(path), qPrintable(error.debugString()));
    return path;
}

QString accountUUID(const ReportStore::AccountPtr& account) { return account ? account->fileSystemPathComponent() : QString(); }

// The stored files of a folder. Stored names never begin with "." (storedFileName
// sees to it); hidden files are staging files of writes in progress or cut short.
QStringList filesIn(const QString& folder) {
    if (folder.isEmpty()) return {};
    // A folder that cannot be listed counts as an empty one here, so callers cannot tell the two
    // apart.
    QStringList files = KXFileUtils::filesInDirectory(folder).value_or(QStringList());
    // Only the last component is tested: in "/data/Reports/.x.txt" the last slash is at 13, so the
    // test sees ".x.txt". Without a slash, lastIndexOf gives -1 and the whole text is tested.
    files.removeIf([](const QString& path) { return QStringView(path).mid(path.lastIndexOf(u'/') + 1).startsWith(u'.'); });
    return files;
}

// The accounts of the context's active service account; on the context's queue.
QList<ReportStore::AccountPtr> activeConnectAccounts(const ReportStore::ContextPtr& context) {
    if (!context) return {};
    const auto owner = TVKTarvekAccount::sharedAccountForContext(context);
    return owner ? owner->connectAccounts() : QList<ReportStore::AccountPtr>();
}

const QString kDefaultBackupFolder = QStringLiteral("~/Desktop");

// The text written whole, as UTF-8; one read with its over-long fields shortened is
// decoded again from its file as it is written.
bool writeReportText(const QString& path, const ReportText& text) {
    if (text.isWhole()) return KXFileUtils::createFileAtPath(path, text.text());
    platform::FileWriter file(path);
    platform::Error error;
    // The && chain fixes the order: commit() is reached only when the file opened and every byte
    // was accepted.
    if (file.open() && text.writeUtf8([&](QByteArrayView bytes) { return file.write(bytes.data(), bytes.size()); }, &error) &&
        file.commit())
        return true;
    // Two sources can fail, the target file and the decoding of the text. The file's own error is
    // preferred; when it has none, the reason is the one writeUtf8 gave.
    qWarning("ReportStore couldn't write %s: %s", qPrintable(path),
             qPrintable((file.error().isNull() ? error : file.error()).debugString()));
    return false;
}

}  // namespace

// The defaults are borrowed, not owned, so they must outlive the store. With a null pointer,
// backupPath() reads the standard defaults.
ReportStore::ReportStore(const QString& basePath, platform::UserDefaults* defaults) : m_basePath(basePath), m_defaults(defaults) {
    registerDefaults();
}

void ReportStore::registerDefaults() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::UserDefaults::standard().registerDefaults({
            {kBackupReportsOnImportKey, false},
            {kBackupReportsOnImportPathKey, kDefaultBackupFolder},
            {ReportPlausibility::kEarliestReportYearKey, ReportPlausibility::kDefaultEarliestReportYear},
            {ReportPlausibility::kReportYearsAheadKey, ReportPlausibility::kDefaultReportYearsAhead},
        });
    });
}

// Writes, lookups and removals all build their path from this name, so a change to the rule would
// leave files stored earlier out of reach.
QString ReportStore::storedFileName(const QString& fileName) {
    // A name from the service or from disk may hold separators or "..": it must
    // not lead out of the account folder.
    QString name = kxf_safePathComponent(fileName);
    // The test looks anywhere in the name and minds case: "a.txt.gz" passes as it is, "a" becomes
    // "a.txt" and "a.TXT" becomes "a.TXT.txt".
    if (!name.contains(kTxt)) name += kTxt;
    // A name the file system cannot hold would fail every write for ever.
    return kxf_fittingFileName(name, kLongestFileName);
}

// --- Paths ---

QString ReportStore::reportStorePath() const { return ensured(join(m_basePath, kReportsFolder)); }

QString ReportStore::reportStorePathForAccountWithFileSystemPathComponent(const QString& component) const {
    // The component goes into the path unchanged, unlike a file name, which storedFileName reduces
    // first. This check is therefore what decides which folder names may be used.
    if (!TVKConnectAccount::isValidUUID(component)) {
        qWarning("ReportStore: %s is not an account folder name", qPrintable(component));
        return QString();
    }
    return ensured(join(reportStorePath(), component));
}

QString ReportStore::reportStorePathForAccount(const AccountPtr& account) const {
    const QString component = accountUUID(account);
    // A missing account is answered quietly here; passing the empty component on would log a
    // warning for it.
    return component.isEmpty() ? QString() : reportStorePathForAccountWithFileSystemPathComponent(component);
}

// Building the path creates the account's folder as a side effect, so even a lookup such as
// hasReportWithFileName leaves the folder behind.
QString ReportStore::pathForName(const QString& fileName, const AccountPtr& account) const {
    return join(reportStorePathForAccount(account), storedFileName(fileName));
}

QString ReportStore::badReportStorePath() const { return ensured(join(m_basePath, kBadReportsFolder)); }

QString ReportStore::badReportStorePathForAccount(const AccountPtr& account) const {
    const QString uuid = accountUUID(account);
    return uuid.isEmpty() ? QString() : ensured(join(badReportStorePath(), uuid));
}

QString ReportStore::pathForBadReport(const BadReport& report, const AccountPtr& account) const {
    return join(badReportStorePathForAccount(account), storedFileName(report.name()));
}

QString ReportStore::failedBackupPath() const { return join(m_basePath, kFailedBackupsFile); }

QString ReportStore::backupPath() const { return backupPath(m_defaults ? *m_defaults : platform::UserDefaults::standard()); }

QString ReportStore::backupPath(const platform::UserDefaults& defaults) {
    // This overload is static and can run before any store exists, so it cannot count on the
    // constructor having registered the values.
    registerDefaults();
    if (!defaults.boolForKey(kBackupReportsOnImportKey)) return QString();
    // The registered folder stands in the standard defaults only.
    const QVariant stored = defaults.value(kBackupReportsOnImportPathKey);
    // A key never set means the default folder, while a key set to an empty text means no backup
    // at all; the next line handles that second case.
    QString path = stored.isNull() ? kDefaultBackupFolder : stored.toString();
    if (path.isEmpty()) return QString();
    // mid(1) drops only the "~": with the home folder "/home/u", "~/Desktop" becomes
    // "/home/u/Desktop" and "~" becomes "/home/u". A form such as "~name/x" is not expanded and is
    // refused below as relative.
    if (path == u'~' || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
    // A relative folder would land wherever the process happens to run.
    if (!QDir::isAbsolutePath(path)) {
        qWarning("ReportStore: the backup folder %s is not an absolute path; no backup made", qPrintable(path));
        return QString();
    }
    return QDir::cleanPath(path);
}

bool ReportStore::isInsideReportStore(const QString& path) const {
    // Canonical paths have links and ".." resolved, so the comparison is between real places. They
    // are empty for a file that does not exist, so a report deleted since counts as not inside.
    // The slash added to the store's path keeps "/d/Reports2/x" from matching "/d/Reports".
    const QString store = QFileInfo(reportStorePath()).canonicalFilePath();
    const QFileInfo info(path);
    const QString file = info.canonicalFilePath();
    return !store.isEmpty() && !file.isEmpty() && info.isFile() && file.startsWith(store + u'/');
}

// --- Stored reports ---

bool ReportStore::addReport(const ReportText& text, const QString& fileName, const AccountPtr& account, bool shouldBackup) {
    const QString path = pathForName(fileName, account);
    if (path.isEmpty()) {
        qWarning("ReportStore couldn't store %s: the account has no report folder", qPrintable(fileName));
        return false;
    }
    if (!writeReportText(path, text)) {
        qWarning("ReportStore couldn't write report file %s", qPrintable(path));
        return false;
    }
    // The answer is dropped on purpose: the text is stored by now, and the overload taking an
    // account records a failed copy itself.
    if (shouldBackup) backupReportWithPath(path, account);
    return true;
}

std::unique_ptr<ReportStore::StagedReport> ReportStore::stageReport(const ReportText& text, const QString& fileName,
                                                                    const AccountPtr& account) {
    const QString path = pathForName(fileName, account);
    if (path.isEmpty()) {
        qWarning("ReportStore couldn't store %s: the account has no report folder", qPrintable(fileName));
        return nullptr;
    }
    // The path is settled now and travels with the stage, so addStagedReport needs no file name.
    return std::make_unique<StagedReport>(path, text);
}

std::unique_ptr<ReportStore::StagedReport> ReportStore::stageReportInAccountFolder(const ReportText& text,
                                                                                   const QString& fileName,
                                                                                   const QString& accountFolder) {
    // A refused folder name has been logged by the path method already, so the null answer adds no
    // message.
    const QString path = join(reportStorePathForAccountWithFileSystemPathComponent(accountFolder), storedFileName(fileName));
    return path.isEmpty() ? nullptr : std::make_unique<StagedReport>(path, text);
}

// Takes over the stage, which is destroyed on return. A null stage, as stageReport answers for an
// account without a folder, is simply a failure.
bool ReportStore::addStagedReport(std::unique_ptr<StagedReport> staged, const AccountPtr& account, bool shouldBackup) {
    if (!staged) return false;
    if (!staged->moveIntoPlace()) {
        qWarning("ReportStore couldn't write report file %s", qPrintable(staged->path()));
        return false;
    }
    if (shouldBackup) backupReportWithPath(staged->path(), account);
    return true;
}

bool ReportStore::addWrittenCopy(UnwrittenCopy copy) {
    if (!copy.staged) return false;
    if (!copy.staged->moveIntoPlace()) {
        qWarning("ReportStore couldn't write report file %s", qPrintable(copy.staged->path()));
        return false;
    }
    // Only a null name means no backup; an empty one that is not null still asks for it. The
    // overload taking a name does not record its failures, so that is done here. The answer stays
    // true, since the report itself is in place.
    if (!copy.backupAccountName.isNull() && !backupReportWithPath(copy.staged->path(), copy.backupAccountName))
        addFailedBackupForReportWithPath(copy.staged->path(), copy.backupAccountName);
    return true;
}

ReportStore::StagedReport::StagedReport(QString path, ReportText text)
    : m_path(std::move(path)), m_writer(ReportCopyWriter::shared()) {
    // The answer comes through a future, collected by hidden(). The text is moved away and cannot
    // be used here afterwards.
    m_written = m_writer->write(m_path, std::move(text));
}

// Dropping an unsettled stage waits for its write to end, because the hidden file's name is known
// only then; the destructor can therefore block. An empty name means the write failed and there is
// no file to remove. A settled stage has already renamed or removed its file.
ReportStore::StagedReport::~StagedReport() {
    if (m_settled) return;
    if (!hidden().isEmpty()) QFile::remove(hidden());
}

const QString& ReportStore::StagedReport::hidden() {
    // A future gives its value only once, so the answer is kept for later calls. The first call
    // waits for the writer, the others return at once.
    if (!m_answer) m_answer = m_written.get();
    return m_answer->hidden;
}

platform::Error ReportStore::StagedReport::writeError() {
    // Called for its effect: it fills m_answer, which would otherwise still be empty when read on
    // the next line.
    hidden();
    return m_answer->error;
}

// Once moveIntoPlace has been called this is false, whatever became of the copy, as the hidden
// file is gone by then.
bool ReportStore::StagedReport::waitUntilWritten() { return !m_settled && !hidden().isEmpty(); }

bool ReportStore::StagedReport::moveIntoPlace() {
    if (m_settled) return false;
    // Set before the attempt, so there is only one: a second call answers false, and the
    // destructor leaves the file alone from here on.
    m_settled = true;
    const QString hidden = this->hidden();
    if (hidden.isEmpty()) return false;
    // rename() replaces the stored file in one step: readers see the old or the new text.
    if (::rename(QFile::encodeName(hidden).constData(), QFile::encodeName(m_path).constData()) == 0) return true;
    // The destructor skips a settled stage, so the hidden file has to be removed here or it would
    // stay in the account's folder.
    QFile::remove(hidden);
    return false;
}

QString ReportStore::reportContentsForFileName(const QString& fileName, const AccountPtr& account) const {
    const QString path = pathForName(fileName, account);
    // A report that was never stored is an ordinary case and gives null without a log entry; only
    // a file that exists and cannot be read is logged below.
    if (path.isEmpty() || !KXFileUtils::fileExistsAtPath(path)) return QString();
    platform::Error error;
    const QString text = EncodingHandler::getDataFromFile(path, &error);
    if (text.isNull()) qWarning("Error reading file: %s error: %s", qPrintable(path), qPrintable(error.debugString()));
    return text;
}

ReportText ReportStore::reportTextForFileName(const QString& fileName, const AccountPtr& account, ReportText::Cuts* cuts) const {
    const QString path = pathForName(fileName, account);
    if (path.isEmpty() || !KXFileUtils::fileExistsAtPath(path)) return ReportText();
    platform::Error error;
    ReportText text = ReportText::readFile(path, cuts, &error);
    if (text.isNull()) qWarning("Error reading file: %s error: %s", qPrintable(path), qPrintable(error.debugString()));
    return text;
}

bool ReportStore::hasReportWithFileName(const QString& fileName, const AccountPtr& account) const {
    const QString path = pathForName(fileName, account);
    return !path.isEmpty() && KXFileUtils::fileExistsAtPath(path);
}

// The entries are full paths, not bare names. Take the last component before passing one to a
// method that expects a file name.
QStringList ReportStore::reportFileNamesForAccount(const AccountPtr& account) const {
    return filesIn(reportStorePathForAccount(account));
}

QStringList ReportStore::reportFileNamesForAccountWithFileSystemPathComponent(const QString& component) const {
    return filesIn(reportStorePathForAccountWithFileSystemPathComponent(component));
}

QStringList ReportStore::reportFileNamesFromContext(const ContextPtr& context) const {
    QStringList paths;
    for (const auto& account : activeConnectAccounts(context))
        if (!accountUUID(account).isEmpty()) paths += reportFileNamesForAccount(account);
    return paths;
}

bool ReportStore::hasReportsWithContext(const ContextPtr& context) const {
    return !reportFileNamesFromContext(context).isEmpty();
}

bool ReportStore::hasReportsForAccount(const AccountPtr& account) const { return !reportFileNamesForAccount(account).isEmpty(); }

bool ReportStore::moveReportsFromAccountWithUUID(const QString& fromUUID, const QString& toUUID) {
    if (!TVKConnectAccount::isValidUUID(fromUUID) || !TVKConnectAccount::isValidUUID(toUUID)) {
        qWarning("ReportStore: no reports moved from %s to %s", qPrintable(fromUUID), qPrintable(toUUID));
        return false;
    }
    const QString from = reportStorePathForAccountWithFileSystemPathComponent(fromUUID);
    const QString to = reportStorePathForAccountWithFileSystemPathComponent(toUUID);
    if (from.isEmpty() || to.isEmpty()) return false;
    // Moving a folder onto itself counts as done; going on would try to move each file to its own
    // path.
    if (from == to) return true;
    bool ok = true;
    // The list is taken before the first move, so the moves do not disturb the loop. Hidden
    // staging files are not in it and stay behind, as does the source folder itself.
    for (const QString& file : filesIn(from)) {
        platform::Error error;
        const QString target = join(to, QFileInfo(file).fileName());
        if (!KXFileUtils::moveFileFromPath(file, target, &error)) {
            qWarning("ReportStore couldn't move %s: %s", qPrintable(file), qPrintable(error.debugString()));
            // One failed move makes the answer false but does not stop the rest, so the reports
            // can end up split between the two folders. A later call with the same uuids tries
            // again what is left.
            ok = false;
        }
    }
    return ok;
}

bool ReportStore::removeReportWithFileName(const QString& fileName, const AccountPtr& account) {
    const QString path = pathForName(fileName, account);
    if (path.isEmpty()) return false;
    return KXFileUtils::deleteFileAtPathIfExists(path, nullptr);
}

bool ReportStore::removeReportsForAccount(const AccountPtr& account) {
    const QString folder = reportStorePathForAccount(account);
    if (folder.isEmpty()) return false;
    bool ok = true;
    // The delete stands to the left of && so that it runs for every file. The other way round, the
    // first failure would stop all later deletes.
    for (const QString& file : filesIn(folder)) ok = KXFileUtils::deleteFileAtPath(file, nullptr) && ok;
    return ok;
}

// --- Bad reports ---

bool ReportStore::addBadReport(BadReport& report, const AccountPtr& account) {
    // Cleared before anything can fail, so that a report written earlier does not keep its old
    // path after a failed write.
    report.setFullPath(QString());
    const QString path = pathForBadReport(report, account);
    if (path.isEmpty() || !writeReportText(path, report.text())) {
        qWarning("ReportStore couldn't write the bad report %s", qPrintable(report.name()));
        return false;
    }
    report.setFullPath(path);
    return true;
}

bool ReportStore::removeBadReport(const BadReport& report, const AccountPtr& account) {
    // The file is found from the report's name and the account, not from its full path, so both
    // must be those it was added with.
    const QString path = pathForBadReport(report, account);
    if (path.isEmpty()) return false;
    return KXFileUtils::deleteFileAtPathIfExists(path, nullptr);
}

QList<BadReport> ReportStore::badReportsForAccount(const AccountPtr& account) const {
    QList<BadReport> reports;
    // The account is needed below for its object id, not only for its folder.
    if (!account) return reports;
    for (const QString& file : filesIn(badReportStorePathForAccount(account))) {
        const ReportText text = ReportText::readFile(file);
        if (text.isNull()) {
            qWarning("error while reading bad report: %s. Skipping report.", qPrintable(file));
            continue;
        }
        // The name is taken from the stored file, so a report added as "a" comes back as "a.txt".
        // storedFileName adds no second ending to that, so removeBadReport still finds the file.
        reports.append(BadReport(QStringLiteral("File"), text, QFileInfo(file).fileName(), account->objectId()));
    }
    return reports;
}

// --- Backups ---

bool ReportStore::backupReportWithPath(const QString& path, const AccountPtr& account) {
    if (!account) return false;
    // No backup folder: the account's folder name (read through the store) is not needed.
    if (backupPath().isEmpty()) return true;
    // The overload taking a name only reports failure; recording it for the retry is this method's
    // part.
    if (backupReportWithPath(path, account->uniqueAccountName())) return true;
    addFailedBackupForReportWithPath(path, account);
    return false;
}

// Does not touch the list of failed backups. retryFailedBackups relies on that: it decides itself
// which entries to keep, and an entry added here would be overwritten by its final save.
bool ReportStore::backupReportWithPath(const QString& path, const QString& uniqueAccountName, platform::Error* failure) {
    const QString backup = backupPath();
    if (backup.isEmpty()) return true;
    // The list of failed backups lives on disk: only stored reports are ever copied out.
    if (!isInsideReportStore(path)) {
        qWarning("ReportStore: %s is not a stored report; not backed up", qPrintable(path));
        return false;
    }
    const QString folder = join(backup, kxf_safePathComponent(uniqueAccountName));
    platform::Error error;
    // The copy is tried only once its folder exists. Both steps fill the same error, so the log
    // and `failure` name the one that went wrong.
    if (!KXFileUtils::createDirectory(folder, &error) ||
        !copyStoredReportWhole(path, join(folder, QFileInfo(path).fileName()), &error)) {
        qWarning("ReportStore couldn't back up %s: %s", qPrintable(path), qPrintable(error.debugString()));
        platform::setError(failure, error);
        return false;
    }
    return true;
}

bool ReportStore::addFailedBackupForReportWithPath(const QString& path, const AccountPtr& account) {
    if (!account) return false;
    return addFailedBackupForReportWithPath(path, account->uniqueAccountName());
}

bool ReportStore::addFailedBackupForReportWithPath(const QString& path, const QString& uniqueAccountName) {
    // The whole list is read, extended and written back. Nothing looks for duplicates: a report
    // that fails twice is listed twice and retried twice.
    QList<QVariantMap> list = failedBackups();
    list.append({{kFailedBackupPathKey, path}, {kFailedBackupAccountKey, uniqueAccountName}});
    return saveFailedBackups(list);
}

// A missing file, or one whose root is not a list, reads as no failed backups. Entries of the
// wrong shape are passed over, and since every change saves the list read here, they disappear
// from the file at the next save.
QList<QVariantMap> ReportStore::failedBackups() const {
    QList<QVariantMap> list;
    const QString path = failedBackupPath();
    if (!KXFileUtils::fileExistsAtPath(path)) return list;
    const QVariant root = platform::readPropertyListFromFile(path);
    if (root.typeId() != QMetaType::QVariantList) return list;
    for (const QVariant& entry : root.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap map = entry.toMap();
        // Both values must be texts, because the retry turns them into a path and an account name
        // without checking again. An entry with a path but no account is skipped.
        if (map.value(kFailedBackupPathKey).typeId() != QMetaType::QString ||
            map.value(kFailedBackupAccountKey).typeId() != QMetaType::QString)
            continue;
        list.append(map);
    }
    return list;
}

bool ReportStore::saveFailedBackups(const QList<QVariantMap>& backups) {
    QVariantList root;
    // Copied into a QVariantList because that is the root type failedBackups accepts; a
    // QList<QVariantMap> put into a variant would have another type.
    for (const QVariantMap& entry : backups) root.append(entry);
    platform::Error error;
    if (!platform::writePropertyListToFile(root, failedBackupPath(), &error)) {
        qWarning("ReportStore couldn't write %s: %s", qPrintable(failedBackupPath()), qPrintable(error.debugString()));
        return false;
    }
    return true;
}

bool ReportStore::retryFailedBackups(platform::Error* firstFailure) {
    QList<QVariantMap> stillFailing;
    // Works on a list read once, and the file is rewritten only after the loop. If the process
    // ends midway, the old list remains and the next retry repeats the copies already made.
    for (const QVariantMap& entry : failedBackups()) {
        const QString path = entry.value(kFailedBackupPathKey).toString();
        platform::Error error;
        if (backupReportWithPath(path, entry.value(kFailedBackupAccountKey).toString(), &error)) continue;
        stillFailing.append(entry);
        // Only the first reason is kept, so the caller must pass in a null error; one already
        // filled is left as it is.
        if (firstFailure && firstFailure->isNull()) *firstFailure = error;
    }
    // The answer tells whether the list was saved, not whether the copies succeeded. With three
    // entries of which the second fails, a list of one is written and the answer is true.
    return saveFailedBackups(stillFailing);
}

bool ReportStore::backupAllReportsWithContext(const ContextPtr& context, platform::Error* firstFailure) {
    const QString backup = backupPath();
    if (backup.isEmpty()) return true;
    // The export's copier, keeping the stored names: each copy that fails is logged
    // and kept for the retry step, and the others are still made.
    OriginalReportExporter exporter(*this);
    // The callback holds this store and the caller's pointer, which is sound because the exporter
    // is local and ends with this call.
    exporter.onFailedCopy = [this, firstFailure](const QString& source, const QString& uniqueAccountName,
                                                 const platform::Error& error) {
        if (firstFailure && firstFailure->isNull()) *firstFailure = error;
        // Records the stored file and the account's name, the two values retryFailedBackups needs
        // to make the copy later without the context.
        addFailedBackupForReportWithPath(source, uniqueAccountName);
    };
    return exporter.doExportToPath(exporter.accountFoldersWithContext(context), backup, false,
                                   OriginalReportExporter::Packing::Folders, nullptr, nullptr);
}
