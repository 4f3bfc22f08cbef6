#pragma once
// The reports kept beside the object store in the data folder:
//   Reports/<account uuid>/<file name>      the decoded text of every imported report
//   Bad Reports/<account uuid>/<file name>  the text of reports that failed to import
//   FailedBackups.plist                     backup copies still to be made
// and the optional backup copies in a folder of the user's choice
// (<backup folder>/<unique account name>/<file name>).
//
// Every name that comes from outside (a report's file name, an account uuid or
// name, an entry of FailedBackups.plist) is reduced to one safe path component or
// refused before it names anything, so nothing is written outside the data folder
// or the backup folder. An account without a valid uuid has no folders: the path
// operations answer a null text and the writes fail.
//
// A light object over the data folder path; several may work on the same folders.
// It has no lock: the import runs one at a time. Folders are created when asked for.

#include "common/download_import/steps_reports/bad_report.h"
#include "common/download_import/steps_reports/report_copy_writer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <future>
#include <memory>
#include <optional>

class TVKConnectAccount;
namespace platform {
class UserDefaults;
}
namespace platform::store {
class ManagedObjectContext;
}

class ReportStore {
public:
    static inline const QString kBackupReportsOnImportKey = QStringLiteral("BackupReportsOnImport");
    static inline const QString kBackupReportsOnImportPathKey = QStringLiteral("BackupReportsOnImportPath");
    static inline const QString kFailedBackupPathKey = QStringLiteral("path");
    static inline const QString kFailedBackupAccountKey = QStringLiteral("uniqueAccountName");

    using AccountPtr = std::shared_ptr<TVKConnectAccount>;
    using ContextPtr = std::shared_ptr<platform::store::ManagedObjectContext>;

    // The backup switch and folder are read from the defaults (the document's); from
    // the standard ones when none are given (tools).
    explicit ReportStore(const QString& basePath, platform::UserDefaults* defaults = nullptr);

    // Registers the backup defaults (off, "~/Desktop") and the years reports can be
    // of (ReportPlausibility) once per process.
    static void registerDefaults();

    // The longest stored name, in UTF-8 bytes: what the file systems hold.
    static constexpr qsizetype kLongestFileName = 255;
    // The name a report is stored under: the name made one safe path component,
    // with ".txt" appended when it contains ".txt" nowhere, shortened to fit
    // (kxf_fittingFileName) when longer than kLongestFileName.
    static QString storedFileName(const QString& fileName);

    // --- Paths (folders are created when missing) ---
    const QString& basePath() const { return m_basePath; }
    QString reportStorePath() const;
    // Null for a folder name that is not a uuid.
    QString reportStorePathForAccountWithFileSystemPathComponent(const QString& component) const;
    QString reportStorePathForAccount(const AccountPtr& account) const;
    // The stored file's full path (not created); null without a valid account.
    QString pathForName(const QString& fileName, const AccountPtr& account) const;
    QString badReportStorePath() const;
    QString badReportStorePathForAccount(const AccountPtr& account) const;
    QString pathForBadReport(const BadReport& report, const AccountPtr& account) const;
    QString failedBackupPath() const;
    // The backup folder ("~" expanded), or null when backups are off, the path is
    // empty or it is not absolute.
    QString backupPath() const;
    static QString backupPath(const platform::UserDefaults& defaults);

    // --- Stored reports ---
    // Writes the text whole (UTF-8), replacing any stored file of the name, then backs
    // it up when asked. False when the text could not be stored (the backup's outcome
    // does not count: a failed backup is recorded for a retry).
    bool addReport(const ReportText& text, const QString& fileName, const AccountPtr& account, bool shouldBackup);
    // The same in two steps, so that writing the copy and flushing it to disk runs
    // beside the report's import: stageReport starts writing the text into a hidden
    // file beside its place (the stored file, if any, is untouched); addStagedReport
    // waits for it, moves it into place and backs it up, with addReport's answer.
    // A stage dropped without being added removes its hidden file.
    class StagedReport;
    std::unique_ptr<StagedReport> stageReport(const ReportText& text, const QString& fileName, const AccountPtr& account);
    bool addStagedReport(std::unique_ptr<StagedReport> staged, const AccountPtr& account, bool shouldBackup);
    // stageReport by the account's folder name (its file system path component), for
    // a caller that may not touch the account; null when the name is not a uuid.
    std::unique_ptr<StagedReport> stageReportInAccountFolder(const ReportText& text, const QString& fileName,
                                                             const QString& accountFolder);
    // A staged copy, written and flushed, whose report's rows wait for the root's
    // write: it is moved into place (addWrittenCopy) only once they are written.
    // Holds what the backup needs, so that it can be settled on any queue.
    struct UnwrittenCopy {
        std::unique_ptr<StagedReport> staged;
        QString backupAccountName;  // the account's unique name; null for no backup
    };
    // Moves the copy into place and backs it up when asked; false when it could
    // not be moved (the hidden file is removed then).
    bool addWrittenCopy(UnwrittenCopy copy);
    // The stored text, or null when missing or unreadable (logged).
    QString reportContentsForFileName(const QString& fileName, const AccountPtr& account) const;
    // The same read as a report is read for its lines (ReportText::readFile).
    ReportText reportTextForFileName(const QString& fileName, const AccountPtr& account, ReportText::Cuts* cuts) const;
    bool hasReportWithFileName(const QString& fileName, const AccountPtr& account) const;
    QStringList reportFileNamesForAccount(const AccountPtr& account) const;
    QStringList reportFileNamesForAccountWithFileSystemPathComponent(const QString& component) const;
    // Every stored file of the connect accounts of the context's active service account.
    // Runs on the context's queue.
    QStringList reportFileNamesFromContext(const ContextPtr& context) const;
    bool hasReportsWithContext(const ContextPtr& context) const;

    bool hasReportsForAccount(const AccountPtr& account) const;
    // Moves every file of one account folder into the other; false when a uuid is not
    // one or a file could not be moved (the files not moved stay where they were).
    bool moveReportsFromAccountWithUUID(const QString& fromUUID, const QString& toUUID);
    bool removeReportWithFileName(const QString& fileName, const AccountPtr& account);
    bool removeReportsForAccount(const AccountPtr& account);

    // --- Bad reports ---
    // Writes the copy and sets the report's full path to it; false (full path left
    // null) when it could not be written.
    bool addBadReport(BadReport& report, const AccountPtr& account);
    bool removeBadReport(const BadReport& report, const AccountPtr& account);
    // One report of type "File" for each readable copy of the account.
    QList<BadReport> badReportsForAccount(const AccountPtr& account) const;

    // --- Backups ---
    // Backs up one stored file; a failure is recorded in FailedBackups.plist.
    bool backupReportWithPath(const QString& path, const AccountPtr& account);
    // True when backups are off; otherwise copies the stored file (which must lie in
    // the report folder) to <backup folder>/<name made safe>/<file name>, whole or
    // not at all; why it could not be goes to `failure`.
    bool backupReportWithPath(const QString& path, const QString& uniqueAccountName, platform::Error* failure = nullptr);
    bool addFailedBackupForReportWithPath(const QString& path, const AccountPtr& account);
    bool addFailedBackupForReportWithPath(const QString& path, const QString& uniqueAccountName);
    QList<QVariantMap> failedBackups() const;
    bool saveFailedBackups(const QList<QVariantMap>& backups);
    // Retries every entry in order and writes back those still failing (also when none);
    // why the first of those failed goes to `firstFailure`.
    bool retryFailedBackups(platform::Error* firstFailure = nullptr);
    // Copies the stored reports of every connect account of the context's active
    // service account into the backup folder under their stored names, through the
    // report exporter ("no free transactions" reports and repeated days left out).
    // A copy that fails is logged and recorded for the retry. Runs on the context's
    // queue. True when backups are off or every copy was made; why the first copy
    // failed goes to `firstFailure`.
    bool backupAllReportsWithContext(const ContextPtr& context, platform::Error* firstFailure = nullptr);

private:
    bool isInsideReportStore(const QString& path) const;
    QString m_basePath;
    platform::UserDefaults* m_defaults = nullptr;
};

class ReportStore::StagedReport {
public:
    StagedReport(QString path, ReportText text);
    ~StagedReport();
    StagedReport(const StagedReport&) = delete;
    StagedReport& operator=(const StagedReport&) = delete;

    const QString& path() const { return m_path; }
    // Waits for the write and the flush; true when the hidden file holds the text.
    bool waitUntilWritten();
    // Why the copy could not be written (a full disk, say); null when it was.
    platform::Error writeError();
    // Waits for the write; true once the copy replaced the stored file.
    bool moveIntoPlace();

private:
    const QString& hidden();
    QString m_path;
    std::shared_ptr<ReportCopyWriter> m_writer;  // kept while the copy is outstanding
    std::future<ReportCopyWriter::Written> m_written;
    std::optional<ReportCopyWriter::Written> m_answer;  // m_written's, once waited for
    bool m_settled = false;
};
