/*
 * Copies the stored reports of each account into a chosen folder, as plain files or as one zip per
 * account. accountFoldersWithContext reads the model once and yields plain paths and names, and
 * doExportToPath then works from those without the context. Failures run through failed(), and
 * whether onFailedCopy is set decides between going on and stopping at the first one. Archiving
 * reuses the plain copy in a working folder and takes onFailedCopy away meanwhile, so one exporter
 * must not run two exports at once.
 */
#include "common/download_import/export/original_report_exporter.h"

#include "common/download_import/export/export_text.h"
#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/download_import/steps_reports/report_text.h"
#include "common/download_import/steps_reports/report_file_naming_strategy.h"
#include "common/framework/utilities/files/file_utils.h"
#include "common/framework/utilities/files/path_component.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const QByteArray kNoFreeTransactions = QByteArrayLiteral("no free transactions");
const QString kStubText = QStringLiteral("There are no free transactions to report");
// Account names are cut 8 shorter than this, which leaves room for what is appended later: a
// number such as "-999" (4) and ".zip" (4).
constexpr qsizetype kLongestName = 255;

platform::Error fileError(const QString& description, const QString& reason, const QString& path) {
    platform::Error e = platform::Error::make(platform::kPosixErrorDomain, EIO, description, reason);
    e.userInfo().insert(platform::Error::kFilePathKey, path);
    return e;
}

}  // namespace

QList<OriginalReportExporter::AccountFolder> OriginalReportExporter::accountFoldersWithContext(
    const ManagedObjectContextPtr& context) const {
    QList<AccountFolder> folders;
    const auto owner = context ? TVKTarvekAccount::sharedAccountForContext(context) : nullptr;
    if (!owner) return folders;
    const auto names = TVKConnectAccount::uniqueNamesForAccountsByIdWithContext(context);
    QSet<QString> taken;
    for (const auto& account : owner->connectAccounts()) {
        const QString uuid = account->fileSystemPathComponent();
        // The value becomes a folder name under Reports as it stands, so an account without a
        // valid UUID is left out of the export.
        if (!TVKConnectAccount::isValidUUID(uuid)) continue;
        const QString unique = names.value(account->objectId(), account->name());
        // Two names may reduce to one safe text ("a/b", "a:b" stay apart, "a/b" and
        // "a_b" do not): the later one takes a number.
        const QString safe = kxf_fittingFileName(kxf_safePathComponent(unique), kLongestName - 8);
        QString name = safe;
        // Compared without case, because on a case-insensitive disk "Shop" and "shop" would be one
        // folder. Safe names "Shop", "shop", "SHOP" become "Shop", "shop-2", "SHOP-3".
        for (int n = 2; taken.contains(name.toCaseFolded()); ++n) name = QStringLiteral("%1-%2").arg(safe).arg(n);
        taken.insert(name.toCaseFolded());
        // Read only: an export makes no folder in the data folder.
        folders.append({m_store.basePath() + QStringLiteral("/Reports/") + uuid, name, unique});
    }
    return folders;
}

bool OriginalReportExporter::doExportToPath(const QList<AccountFolder>& accounts, const QString& folder, bool useOriginalNames,
                                            Packing packing, Outcome* outcome, platform::Error* error) {
    Outcome local;
    Outcome& out = outcome ? *outcome : local;
    bool ok = true;
    for (const AccountFolder& account : accounts) {
        // useOriginalNames has no effect on archives: their files carry the original names in
        // either case.
        const bool done = packing == Packing::Archives ? archiveAccount(account, folder, &out, error)
                                                       : exportAccount(account, folder, useOriginalNames, &out, error);
        if (!done) {
            ok = false;
            if (!onFailedCopy) return false;
        }
    }
    return ok;
}

// The result is false every time, so that callers can log, report and return in one statement. The
// callback gets the stored path, or the folder or archive concerned when no single file is to
// blame.
bool OriginalReportExporter::failed(const QString& source, const AccountFolder& account, const platform::Error& error,
                                    platform::Error* out) {
    qWarning("problem exporting file: %s error: %s", qPrintable(source), qPrintable(error.debugString()));
    if (onFailedCopy) onFailedCopy(source, account.uniqueAccountName, error);
    platform::setError(out, error);
    return false;
}

bool OriginalReportExporter::exportAccount(const AccountFolder& account, const QString& folder, bool useOriginalNames,
                                           Outcome* outcome, platform::Error* error) {
    const QString target = folder + u'/' + account.targetName;
    QMap<QString, QString> names;
    const auto& strategy = ReportFileNamingStrategy::sharedStrategy();
    // No stored folder, or one that gives no listing, counts as no reports: the account still gets
    // its empty target folder and the export succeeds.
    const QStringList stored = account.storedFolder.isEmpty()
                                   ? QStringList()
                                   : KXFileUtils::filesInDirectory(account.storedFolder).value_or(QStringList());
    for (const QString& path : stored) {
        if (QFileInfo(path).fileName().startsWith(u'.')) continue;  // writes in progress
        // The key stays the stored path, which is what gets read and reported; only the file name
        // of the value is used, for the copy.
        names.insert(path, useOriginalNames ? strategy.reverseNamingForFilePath(path) : path);
    }
    names = removeDuplicateReportNamesFromMap(names);

    platform::Error folderError;
    if (!KXFileUtils::createDirectory(target, &folderError)) {
        // Without the folder no copy can be made: with a backup, each is one to retry.
        if (!onFailedCopy) return failed(target, account, folderError, error);
        for (auto it = names.cbegin(); it != names.cend(); ++it) failed(it.key(), account, folderError, error);
        return false;
    }
    bool ok = true;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        QFile file(it.key());
        if (!file.open(QIODevice::ReadOnly)) {
            // An unreadable stored file is no failure of the export: it is left out.
            qWarning("problem exporting file: %s error: %s", qPrintable(it.key()), qPrintable(file.errorString()));
            continue;
        }
        const QByteArray bytes = file.readAll();
        // Left out silently: neither a failure nor counted in the outcome.
        if (bytes.contains(kNoFreeTransactions)) continue;
        const QString copy =
            target + u'/' + kxf_fittingFileName(kxf_safePathComponent(QFileInfo(it.value()).fileName()), kLongestName);
        platform::Error copyError;
        if (!ExportText::writeFile(copy, bytes, &copyError)) {
            // Once false, ok stays false, even if later files copy well. Without a callback the
            // return also skips the entry in targets, though files copied so far remain counted.
            ok = failed(it.key(), account, copyError, error);
            if (!onFailedCopy) return false;
            continue;
        }
        if (outcome) {
            ++outcome->files;
            outcome->bytes += bytes.size();
        }
    }
    if (outcome) outcome->targets << target;
    return ok;
}

bool OriginalReportExporter::archiveAccount(const AccountFolder& account, const QString& folder, Outcome* outcome,
                                            platform::Error* error) {
    // The vendor-named copies are gathered in a private working folder, packed, and
    // the working folder removed: the archive is what the user asked for.
    const QString temporary = EncodingHandler::temporaryDirectory();
    if (temporary.isEmpty())
        return failed(folder, account, fileError(QStringLiteral("No working folder could be made."), QString(), folder), error);
    const QString work = temporary + QStringLiteral("/archive_export-") + QUuid::createUuid().toString(QUuid::Id128);
    // Kept apart from the caller's outcome, since its target lies in the working folder and its
    // bytes are unpacked sizes. Only the file count is carried over; the size added is that of the
    // zip.
    Outcome copied;
    const auto saved = std::move(onFailedCopy);  // copies into the working folder fail the archive as a whole
    // Moving from the callback does not promise to leave it empty, and exportAccount stops at its
    // first failed copy only when it is.
    onFailedCopy = nullptr;
    platform::Error copyError;
    const bool gathered = exportAccount(account, work, true, &copied, &copyError);
    // Put back before any failed() below, so that a failed archive is reported to the caller once.
    onFailedCopy = saved;
    const QString archive = folder + u'/' + account.targetName + QStringLiteral(".zip");
    platform::Error zipError;
    const bool packed =
        gathered && EncodingHandler::compressFilesInDirectory(work + u'/' + account.targetName, archive, false, &zipError);
    // Removed ahead of the checks, so a failed gathering or packing leaves no working folder
    // behind either.
    KXFileUtils::deleteFileAtPathIfExists(work, nullptr);
    if (!gathered) return failed(account.storedFolder, account, copyError, error);
    if (!packed) return failed(archive, account, zipError, error);
    if (outcome) {
        outcome->files += copied.files;
        outcome->bytes += QFileInfo(archive).size();
        outcome->targets << archive;
    }
    return true;
}

QMap<QString, QString> OriginalReportExporter::removeDuplicateReportNamesFromMap(const QMap<QString, QString>& map) {
    QSet<QString> daily, weekly, monthly;
    QMap<QString, QString> kept;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {  // by stored path, ascending
        const QString base = QFileInfo(it.value()).completeBaseName();
        // "S_D_a_b_c" gives five parts and the key "b"; "S_M_a_b_c" gives "b#c". "S_D_a_b" has
        // only four and is kept unchecked.
        const QStringList parts = base.split(u'_');
        if (parts.size() < 5) {
            kept.insert(it.key(), it.value());
            continue;
        }
        QSet<QString>* seen = nullptr;
        QString key;
        if (base.startsWith(QLatin1String("S_D"))) {
            seen = &daily;
            key = parts.at(parts.size() - 2);
        } else if (base.startsWith(QLatin1String("S_W"))) {
            seen = &weekly;
            key = parts.at(parts.size() - 2);
        } else if (base.startsWith(QLatin1String("S_M"))) {
            seen = &monthly;
            key = parts.at(parts.size() - 2) + u'#' + parts.last();
            // A stub is skipped without recording its key, so a real report with the same key
            // further on is still kept. The key is tested first, which spares reading a file
            // already known to be a duplicate.
            if (seen->contains(key) || isStubMonthlyFreeReport(it.key())) continue;
        }
        // Longer names with another prefix have no set and are kept. Daily, weekly and monthly
        // keys never compete, as each has its own.
        if (seen) {
            if (seen->contains(key)) continue;
            seen->insert(key);
        }
        kept.insert(it.key(), it.value());
    }
    return kept;
}

// Needs the stored path, not the export name, because it opens the file. One whose text comes back
// null is no stub: it is kept and takes its key.
bool OriginalReportExporter::isStubMonthlyFreeReport(const QString& path) {
    // Read as a report is: a field of megabytes is not held whole to look for it.
    const QString text = ReportText::readFile(path).text();
    return !text.isNull() && text.contains(kStubText);
}
