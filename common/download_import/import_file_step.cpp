/*
 * Imports report files into the document's store, one connect account at a time. runStep settles
 * the account, then the file chooser gives the paths. backgroundImportFromFiles does the long work
 * on a global queue: it expands archives, runs the files through a ReportBatchImport and returns
 * the bad reports, which importCompleteWithBadReports hands to the import manager on the main
 * queue before it ends the step. ForceReimportStep uses the same two methods on the files already
 * stored. The account id, the warnings and the missing rates are shared between threads under
 * m_accountLock.
 */
#include "common/download_import/import_file_step.h"

#include "common/document/message_log.h"
#include "common/document/tvk_document.h"
#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/download_import/steps_reports/report_batch_import.h"
#include "common/download_import/steps_reports/report_import_helper.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/document/document_settings.h"
#include "common/document/message_log.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/file_writer.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <memory>

namespace {

// Empty without a context or a shared account, which runStep treats as nothing to import into and
// cancels.
QList<std::shared_ptr<TVKConnectAccount>> connectAccountsOf(const ManagedObjectContextPtr& context) {
    const auto owner = context ? TVKTarvekAccount::sharedAccountForContext(context) : nullptr;
    return owner ? owner->connectAccounts() : QList<std::shared_ptr<TVKConnectAccount>>();
}

// The lookup runs inside performAndWait, so the caller need not be on the context's queue. The
// result is null when the context, the id or the account is missing, and title() relies on that to
// try another context.
QString accountNameIn(const ManagedObjectContextPtr& context, const platform::store::ObjectId& id) {
    if (!context || id.isNull()) return QString();
    QString name;
    context->performAndWait([&] {
        if (const auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, id)))
            name = account->name();
    });
    return name;
}

}  // namespace

// Handed to the file chooser only. What counts as an archive is decided later by
// EncodingHandler::isArchive, not by this list.
const QStringList& ImportFileStep::acceptedFileExtensions() {
    static const QStringList extensions = {QStringLiteral("txt"), QStringLiteral("text"), QStringLiteral("tsv"),
                                           QStringLiteral("csv"), QStringLiteral("gz"),   QStringLiteral("zip")};
    return extensions;
}

// The id is a preselection, not a final choice: runStep replaces it when there is exactly one
// account, and still asks when m_showAccountList is set.
std::shared_ptr<ImportFileStep> ImportFileStep::stepWithPreselectedAccountId(const platform::store::ObjectId& accountId,
                                                                             const std::weak_ptr<TVKDocument>& document) {
    auto step = ImportStep::stepWithDocument<ImportFileStep>(document);
    step->setCurrentAccountId(accountId);
    // The imports write the root themselves.
    step->setSaveContextWhenDone(false);
    return step;
}

// Returns a copy made under the lock, because the background import reads the id on its own thread
// and ForceReimportStep changes it there from account to account.
platform::store::ObjectId ImportFileStep::currentAccountId() const {
    QMutexLocker locker(&m_accountLock);
    return m_currentAccountId;
}

void ImportFileStep::setCurrentAccountId(const platform::store::ObjectId& id) {
    QMutexLocker locker(&m_accountLock);
    m_currentAccountId = id;
}

QString ImportFileStep::title() const {
    QString name = accountNameIn(context(), currentAccountId());
    // Tests for null rather than empty, so an account whose name is empty text counts as found and
    // the document's context is not tried.
    if (name.isNull()) {
        const auto doc = document();
        name = accountNameIn(doc ? doc->managedObjectContext() : nullptr, currentAccountId());
    }
    return QStringLiteral("Import from file(s) for %1").arg(name);
}

void ImportFileStep::runStep() {
    const auto accounts = connectAccountsOf(context());
    if (accounts.isEmpty()) {
        cancel();
        return;
    }
    const platform::store::ObjectId preselected = currentAccountId();
    // With a single account there is nothing to choose: it is taken even when another id was
    // preselected.
    if (accounts.size() == 1) {
        setCurrentAccountId(accounts.first()->objectId());
        importFromFiles();
        return;
    }
    if (!preselected.isNull() && !m_showAccountList) {
        importFromFiles();
        return;
    }
    const AccountChooser& chooser = m_presenters.chooseAccount;
    if (!chooser) {
        qWarning("No account chooser is installed; the import from files is cancelled");
        cancel();
        return;
    }
    // The step is neither done nor cancelled when this returns. It goes on when accountSelected or
    // noAccountSelected is called.
    chooser(std::static_pointer_cast<ImportFileStep>(shared_from_this()), preselected, context());
}

void ImportFileStep::accountSelected(const std::shared_ptr<TVKConnectAccount>& account) {
    if (!account) {
        noAccountSelected();
        return;
    }
    setCurrentAccountId(account->objectId());
    importFromFiles();
}

void ImportFileStep::noAccountSelected() { cancel(); }

void ImportFileStep::importFromFiles() {
    const FileChooser& chooser = m_presenters.chooseFiles;
    if (!chooser) {
        qWarning("No file chooser is installed; the import from files is cancelled");
        cancel();
        return;
    }
    // The callback holds a shared pointer, so the step stays alive while the user chooses. An
    // answer without a value and an empty list both cancel in the overload below.
    const auto self = std::static_pointer_cast<ImportFileStep>(shared_from_this());
    chooser(acceptedFileExtensions(), QStringLiteral("%1: Import from File(s)").arg(QCoreApplication::applicationName()),
            [self](const std::optional<QStringList>& paths) { self->importFromFiles(paths); });
}

void ImportFileStep::importFromFiles(const std::optional<QStringList>& paths) {
    if (!paths || paths->isEmpty()) {
        cancel();
        return;
    }
    // Read before the work leaves for the global queue, which then needs only copies of the paths
    // and the name.
    const QString accountName = accountNameIn(context(), currentAccountId());
    const auto self = std::static_pointer_cast<ImportFileStep>(shared_from_this());
    const QStringList files = *paths;
    // The captured pointer keeps the step alive through both hops. Only the list of bad reports
    // travels back; warnings and missing rates wait in the step's own fields.
    platform::DispatchQueue::global().async([self, files, accountName] {
        const QList<BadReport> bad = self->backgroundImportFromFiles(files, accountName);
        platform::DispatchQueue::main().async([self, bad] { self->importCompleteWithBadReports(bad); });
    });
}

// Meant for a background queue, as it expands archives and waits for store writes. Bad reports are
// returned; other trouble takes its own way: markFailed for a full disk or a store that cannot be
// written, addWarning for an archive without reports. Without a document store the result is
// empty.
QList<BadReport> ImportFileStep::backgroundImportFromFiles(const QStringList& paths, const QString& accountName) {
    const auto doc = document();
    const ManagedObjectContextPtr root = doc ? doc->managedObjectContext() : nullptr;
    if (!root) {
        qWarning("The import from files has no document store");
        return {};
    }

    // Archives give way to the plain files they hold, in place.
    QStringList files;
    // Damaged members and unreadable archives are gathered here until the batch exists, because
    // bad reports are added through its helper.
    QStringList damagedMembers;
    QList<BadReport> unreadableArchives;
    for (const QString& path : paths) {
        // The order of the paths is kept: a.txt, b.zip with two reports, and c.txt become a.txt,
        // the two reports, and c.txt.
        if (!EncodingHandler::isArchive(path)) {
            files.append(path);
            continue;
        }
        updateProgressMessage(QStringLiteral("Expanding archive(s)..."), true);
        platform::Error error;
        QStringList damaged;
        const QStringList expanded = EncodingHandler::recursivelyExpandArchiveWithFilePath(
            path, EncodingHandler::temporaryDirectory(), ArchiveLimits(), &error, &damaged);
        // Only an archive that gave no file at all is handled as unreadable. When some members
        // came out, they are imported even if an error was set, and the damaged ones are reported
        // one by one.
        if (expanded.isEmpty() && !error.isNull()) {
            // Not silently dropped: an archive that cannot be read is a bad report
            // that says why; one the disk had no room for fails the run, as nothing
            // is wrong with it.
            if (platform::isDiskFull(error)) {
                // The loop goes on after this, so the other paths still get their turn.
                markFailed(platform::Error::make(
                    platform::kPosixErrorDomain, ENOSPC,
                    QStringLiteral("The disk is full: the archive \"%1\" could not be expanded, so nothing was imported from "
                                   "it. Import it again once there is room.")
                        .arg(QFileInfo(path).fileName())));
            } else {
                BadReport bad(QString(), QString(), QFileInfo(path).fileName(), currentAccountId());
                bad.setReason(QStringLiteral("The archive cannot be expanded: %1").arg(error.localizedDescription()));
                unreadableArchives.append(bad);
            }
        } else if (expanded.isEmpty() && damaged.isEmpty()) {
            // Reached only when no member was damaged either; an archive of damaged members alone
            // is covered by their own bad reports.
            addWarning(QStringLiteral("No reports in archive"),
                       QStringLiteral("The archive '%1' holds no report file at its top level, so nothing was "
                                      "imported from it. Files in its folders are not imported.")
                           .arg(QFileInfo(path).fileName()));
        }
        files.append(expanded);
        damagedMembers.append(damaged);
    }

    // The next files are read and decoded while this one is imported, their copies
    // written and flushed beside their places; the root writes the reports a group
    // at a time beside the next report's work.
    // The document leaves the root's writes to the batch while it runs.
    const std::shared_ptr<void> hold = doc->holdRootSavesAfterChanges();
    // Declared after the hold on purpose: locals are destroyed in reverse order, so the hold
    // outlasts the batch on every way out, the return after a cancel included.
    ReportBatchImport batch(root, currentAccountId(), doc->url(), files, {}, m_presenters.presentError);
    ReportImportHelper& helper = batch.helper();

    // Reports that cannot be read at all are bad reports without a copy: a damaged
    // member of an archive, a file too large to be a report (it is not read, and its
    // entry says so).
    const auto unreadable = [&](const QString& name, const QString& reason = QString()) {
        BadReport bad(QString(), QString(), name, currentAccountId());
        bad.setReason(reason);
        helper.addBadReport(std::move(bad), nullptr);
    };
    for (const QString& member : damagedMembers) unreadable(QFileInfo(member).fileName());
    for (BadReport& archive : unreadableArchives) helper.addBadReport(std::move(archive), nullptr);

    const qint64 count = files.size();
    for (qint64 n = 1; n <= count; ++n) {
        // Tested before each report, so a cancel takes effect between two reports and not in the
        // middle of one. The rest is written first, and the returned list is then empty.
        if (stepCancelled()) {
            batch.writeRest();  // what was imported is kept
            return {};
        }
        updateProgressMessage(QStringLiteral("Importing report %1 of %2 for %3...").arg(n).arg(count).arg(accountName), false);
        std::optional<ReportImportHelper::ReportFile> file = batch.next();
        // The batch may run out before the count is reached; the loop then ends and the results
        // are still collected below.
        if (!file) break;
        // Only this one error is turned into a bad report here. A file that is unreadable for
        // another reason still goes to batch.import, together with its error.
        if (!file->report && file->error.domain() == EncodingHandler::kErrorDomain &&
            file->error.code() == EncodingHandler::ErrorFileTooLarge) {
            const QString reason =
                QStringLiteral("It is too large to be a report (%1); it was not read.").arg(file->error.localizedFailureReason());
            qWarning("%s: %s", qPrintable(file->path), qPrintable(reason));
            unreadable(QFileInfo(file->path).fileName(), reason);
        } else {
            batch.import(*file);
        }
        // Called for a file that was too large as well as for an imported one. The file is moved
        // away here, so nothing may read it afterwards.
        batch.done(std::move(*file));
        updateProgressCurrentValue(quint64(n), quint64(count));
    }
    // The last write is waited for: a store that cannot be written fails the step.
    const QList<platform::Error> storeErrors = batch.finish();
    // A store failure is the run's error, not the report's: the step fails with it.
    for (const platform::Error& error : std::as_const(storeErrors)) markFailed(error);
    // Read once the loop and finish() are over, so that what the helper collected covers the whole
    // call.
    addCutNames(helper.cutNames());
    {
        QMutexLocker locker(&m_accountLock);
        // Merged rather than replaced, since ForceReimportStep comes here once per account. If one
        // call reports EUR for report A and the next EUR for A and B, the result is one EUR entry
        // with A and B.
        for (const auto& [currency, reports] : helper.reportsWithoutRate()) {
            auto it = std::find_if(m_reportsWithoutRate.begin(), m_reportsWithoutRate.end(),
                                   [&](const auto& entry) { return entry.first == currency; });
            // The iterator is taken anew from insert, because the old one is not valid once the
            // list has grown.
            if (it == m_reportsWithoutRate.end())
                it = m_reportsWithoutRate.insert(m_reportsWithoutRate.end(), {currency, QStringList()});
            for (const QString& report : reports)
                if (!it->second.contains(report)) it->second.append(report);
        }
    }
    return helper.badReports();
}

// Called on the background queue, so the warning is only stored here; importCompleteWithBadReports
// logs it later.
void ImportFileStep::addWarning(const QString& title, const QString& details) {
    QMutexLocker locker(&m_accountLock);
    m_warnings.append({title, details});
}

void ImportFileStep::importCompleteWithBadReports(const QList<BadReport>& badReports) {
    QList<std::pair<QString, QString>> warnings;
    QList<std::pair<QString, QStringList>> withoutRate;
    {
        // The lists are taken under the lock and logged after it is released, so the lock is not
        // held during calls to the log. The swap leaves m_warnings empty, so a warning is not
        // logged twice; the missing rates are copied and stay in the step.
        QMutexLocker locker(&m_accountLock);
        warnings.swap(m_warnings);
        withoutRate = m_reportsWithoutRate;
    }
    // A cancelled step logs no warnings, though the bad reports it was given are still handed over
    // below.
    if (const auto host = importManager(); host && !stepCancelled()) {
        if (const auto log = host->messageLog()) {
            for (const auto& [title, details] : warnings) log->addWarning(title, details);
            // One warning per currency without a rate, naming the reports whose revenue
            // in US dollars is missing.
            for (const auto& [currency, reports] : withoutRate)
                log->addWarning(QStringLiteral("No exchange rate for %1").arg(currency),
                                QStringLiteral("These reports were imported without their revenue in US dollars "
                                               "for their lines in %1, because no exchange rate for %1 is stored:\n%2")
                                    .arg(currency, reports.join(QLatin1Char('\n'))));
        }
    }
    // PresentBadReportsStep reads this list from the manager, so it is set before done() ends the
    // step. It is set even when empty. Each report is copied into a shared pointer, the form the
    // manager's list has.
    if (const auto host = importManager()) {
        QList<std::shared_ptr<BadReport>> reports;
        reports.reserve(badReports.size());
        for (const BadReport& report : badReports) reports.append(std::make_shared<BadReport>(report));
        host->setBadReports(reports);
    }
    done();
}

void ForceReimportStep::runStep() {
    // Plain copies of what the background work needs, taken here so that it does not use the
    // account objects on another thread.
    struct Account {
        platform::store::ObjectId id;
        QString name;
        QString folder;
    };
    QList<Account> accounts;
    for (const auto& account : connectAccountsOf(context()))
        accounts.append({account->objectId(), account->name(), account->fileSystemPathComponent()});

    const auto self = std::static_pointer_cast<ForceReimportStep>(shared_from_this());
    platform::DispatchQueue::global().async([self, accounts] {
        QList<BadReport> bad;
        const auto doc = self->document();
        if (doc) {
            const ReportStore store(doc->url());
            for (const Account& account : accounts) {
                if (self->stepCancelled()) break;
                // Must come before the import of each account: backgroundImportFromFiles takes the
                // account for its batch and its bad reports from the current id.
                self->setCurrentAccountId(account.id);
                const QStringList files = store.reportFileNamesForAccountWithFileSystemPathComponent(account.folder);
                bad += self->backgroundImportFromFiles(files, account.name);
            }
        }
        platform::DispatchQueue::main().async([self, bad] {
            // A cancelled run returns before the setting is changed, so the request to reimport
            // stays as it was. Otherwise the setting is cleared before
            // importCompleteWithBadReports, which ends the step.
            if (self->stepCancelled()) return;
            if (const auto document = self->document())
                document->settings().setObject(false, TVKDocumentSettings::kForceReimportKey);
            self->importCompleteWithBadReports(bad);
        });
    });
}
