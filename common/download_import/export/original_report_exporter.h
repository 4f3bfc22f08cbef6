#pragma once
// Copies of the stored report files, one folder per connect account of the active
// service account ("<folder>/<account name>"), or one zip archive per account
// ("<folder>/<account name>.zip"). With vendor names, local names are turned back
// into the store vendor's; a day, week or monthly range stored twice is copied
// once, and "no free transactions" reports are left out.
//
// Account names become one safe path component each, kept apart when two reduce
// to the same text ("<name>", "<name>-2"). A copy that fails is never counted as
// made: an export stops at the first failure with its error; a backup (Backup
// mode) hands each failed copy to onFailedCopy and goes on.
//
// accountFoldersWithContext runs on the context's queue; the copying needs no
// context and runs on any thread.

#include "common/download_import/steps_reports/report_store.h"
#include "common/model/managed_object_extensions.h"

#include "platform/foundation/error.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class OriginalReportExporter {
public:
    // One account: its stored-reports folder and the folder name it exports under.
    struct AccountFolder {
        QString storedFolder;
        QString targetName;  // one safe path component
        QString uniqueAccountName;  // as the account shows it
    };
    struct Outcome {
        int files = 0;
        qint64 bytes = 0;
        QStringList targets;  // the folders or archives made, one per account
    };
    enum class Packing { Folders, Archives };

    explicit OriginalReportExporter(ReportStore store) : m_store(std::move(store)) {}

    // The accounts of the context's active service account, in its order. On the
    // context's queue.
    QList<AccountFolder> accountFoldersWithContext(const ManagedObjectContextPtr& context) const;

    // Exports every account's stored reports into the folder (made when missing).
    // False with the error at the first copy that fails, unless onFailedCopy is set:
    // then every failure goes there and the run goes on (false at the end).
    bool doExportToPath(const QList<AccountFolder>& accounts, const QString& folder, bool useOriginalNames, Packing packing,
                        Outcome* outcome, platform::Error* error);

    // Called with the stored file, the account's unique name and the error.
    std::function<void(const QString& source, const QString& uniqueAccountName, const platform::Error&)> onFailedCopy;

    // The map (stored path -> target name) without the later entries of a day,
    // week or monthly range already seen, nor monthly stubs.
    static QMap<QString, QString> removeDuplicateReportNamesFromMap(const QMap<QString, QString>& map);
    static bool isStubMonthlyFreeReport(const QString& path);

private:
    bool exportAccount(const AccountFolder& account, const QString& folder, bool useOriginalNames, Outcome* outcome,
                       platform::Error* error);
    bool archiveAccount(const AccountFolder& account, const QString& folder, Outcome* outcome, platform::Error* error);
    bool failed(const QString& source, const AccountFolder& account, const platform::Error& error, platform::Error* out);

    ReportStore m_store;
};
