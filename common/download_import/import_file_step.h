#pragma once
// Importing report files already on disk into one connect account, and the forced
// re-import of every stored report file after a migration.
//
// The step chooses the account and the files on the main thread, then imports on
// a global background queue: archives are expanded into the application's private
// temporary folder first, then every file goes through one ReportImportHelper.
//
// The helper works on a private child context of the document's root: a report
// that fails is rolled back in that child only, and a good one is pushed into the
// root and written from there. The root itself is never rolled back, so changes
// other contexts pushed into it and not yet written survive a bad file.
//
// Choosing the account and the files needs windows: the application hands an
// AccountChooser and a FileChooser to the step factory, which gives them to every
// step it makes (Presenters). Without them the run is cancelled.

#include "common/download_import/import_step.h"
#include "common/download_import/steps_reports/bad_report.h"

#include "platform/foundation/error.h"
#include "platform/store/object_id.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ImportFileStep;
class TVKConnectAccount;

// What the import from files shows the user, each optional.
struct ImportFilePresenters {
    // Shows the account choice for the step; the answer comes back through
    // accountSelected or noAccountSelected on the main thread.
    using AccountChooser =
        std::function<void(const std::shared_ptr<ImportFileStep>& step, const platform::store::ObjectId& preselectedAccountId,
                           const ManagedObjectContextPtr& context)>;
    // Shows the open panel (extensions, title); answers the chosen paths, or none
    // when cancelled, on the main thread.
    using FileChooser = std::function<void(const QStringList& extensions, const QString& title,
                                           std::function<void(const std::optional<QStringList>&)> answer)>;
    // Shows a file that could not be read; on the main queue. Without it the error
    // is logged.
    using ErrorPresenter = std::function<void(const platform::Error&)>;

    AccountChooser chooseAccount;
    FileChooser chooseFiles;
    ErrorPresenter presentError;
};

class ImportFileStep : public ImportStep {
public:
    // The extensions the open panel offers.
    static const QStringList& acceptedFileExtensions();

    using AccountChooser = ImportFilePresenters::AccountChooser;
    using FileChooser = ImportFilePresenters::FileChooser;
    using ErrorPresenter = ImportFilePresenters::ErrorPresenter;
    using Presenters = ImportFilePresenters;

    // Before the step runs.
    void setPresenters(Presenters presenters) { m_presenters = std::move(presenters); }
    const Presenters& presenters() const { return m_presenters; }

    ImportFileStep() = default;

    // Keeps the account (may be null); does not save its own context when done.
    static std::shared_ptr<ImportFileStep> stepWithPreselectedAccountId(const platform::store::ObjectId& accountId,
                                                                        const std::weak_ptr<TVKDocument>& document);

    bool runsOnMainThread() const override { return true; }
    ImportStepType type() const override { return ImportStepType::Account; }
    // "Import from file(s) for <name of the current account>".
    QString title() const override;

    // The account choice's answers (main thread).
    void accountSelected(const std::shared_ptr<TVKConnectAccount>& account);
    void noAccountSelected();
    // Opens the file panel.
    void importFromFiles();
    // The chosen paths, or none when the panel was cancelled: cancels the run then.
    void importFromFiles(const std::optional<QStringList>& paths);
    // Imports the files for the current account and answers the bad reports (empty
    // when cancelled). Background queue.
    QList<BadReport> backgroundImportFromFiles(const QStringList& paths, const QString& accountName);
    // Main thread: writes the warnings met to the message log, hands the bad reports
    // to the import manager and ends the step.
    void importCompleteWithBadReports(const QList<BadReport>& badReports);

    bool showAccountList() const { return m_showAccountList; }
    void setShowAccountList(bool value) { m_showAccountList = value; }
    platform::store::ObjectId currentAccountId() const;
    void setCurrentAccountId(const platform::store::ObjectId& id);

    static double percentageFor(double value, double maxValue) { return value / maxValue * 100.0; }

protected:
    void runStep() override;

private:
    Presenters m_presenters;
    // A warning entry for the message log, written when the import completes
    // (an archive that held no report file). Any thread.
    void addWarning(const QString& title, const QString& details);

    bool m_showAccountList = false;
    mutable QMutex m_accountLock;  // the current account, the warnings and the reports without rate
    platform::store::ObjectId m_currentAccountId;
    QList<std::pair<QString, QString>> m_warnings;
    // Per currency without an exchange rate: the reports imported without their
    // revenue in US dollars, for the run's warnings.
    QList<std::pair<QString, QStringList>> m_reportsWithoutRate;
};

// Imports the stored report files of every connect account again, then clears the
// document setting forceReimport when it ran to the end.
class ForceReimportStep : public ImportFileStep {
public:
    ForceReimportStep() = default;
    ImportStepType type() const override { return ImportStepType::Account; }

protected:
    void runStep() override;
};
