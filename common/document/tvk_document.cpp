#include "common/document/tvk_document.h"

#include "common/document/message_log.h"
#include "common/document/data_folder_lock.h"
#include "common/framework/utilities/files/file_utils.h"
#include "common/framework/utilities/files/temporary_folder.h"
#include "common/model/context_defaults.h"
#include "common/model/outside_names.h"
#include "common/model/store_indexes.h"
#include "common/model/model_registration.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/exchange_rate_seed.h"
#include "common/services/remote/outside_text.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/context_notifications.h"

#include <QDir>
#include <QFileInfo>
#include <QRecursiveMutex>

#include <filesystem>
#include <system_error>

using platform::Error;
using platform::store::ObjectId;

// Hands root-queue and main-queue work to the document while it lives; the
// destructor clears it under the lock, so no such call runs into a dying document.
struct TVKDocument::Relay {
    // Recursive: a save made through the relay announces its changes, which come
    // back through the relay on the same queue.
    QRecursiveMutex lock;
    TVKDocument* document = nullptr;

    template <class F>
    void with(F&& call) {
        QMutexLocker locker(&lock);
        if (document) call(*document);
    }
};

namespace {

Error storeCreationError() {
    return Error::make(TVKDocumentErrorDomain, TVKDocumentStoreCreationError,
                       QStringLiteral("Tarvek couldn't create its database. Usually this means that you're accidentally "
                                      "running older version of Tarvek or something went wrong with an upgrade. Please "
                                      "contact %1.")
                           .arg(TVKDocument::kSupportAddress),
                       QStringLiteral("There was an error building up the data file."));
}

QVariant unixSecondsOrNull(const platform::Date& date) {
    return date.isNull() ? QVariant::fromValue(nullptr) : QVariant(date.unixSeconds());
}

// Staging files of report copies that a crash left in the account folders of
// "Reports" and "Bad Reports"; nothing else writes there while the folder lock is held.
void sweepReportStagingFiles(const QString& dataFolder) {
    for (const QString& top : {QStringLiteral("Reports"), QStringLiteral("Bad Reports")}) {
        const QDir folder(dataFolder + u'/' + top);
        if (!folder.exists()) continue;
        for (const QString& account : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
            KXFileUtils::sweepStagingEntries(folder.filePath(account));
    }
}

bool isSignedIn(const TVKTarvekAccount& account) {
    return account.active() && !account.email().isEmpty() && !account.credentials().isEmpty();
}

}  // namespace

TVKDocument::TVKDocument(QString dataFolderPath) : m_url(std::move(dataFolderPath)), m_relay(std::make_shared<Relay>()) {
    m_relay->document = this;
}

TVKDocument::TVKDocument(QString dataFolderPath, platform::UserDefaults& defaults)
    : m_url(std::move(dataFolderPath)), m_settings(defaults), m_relay(std::make_shared<Relay>()) {
    m_relay->document = this;
}

TVKDocument::~TVKDocument() {
    {
        QMutexLocker locker(&m_relay->lock);
        m_relay->document = nullptr;
    }
    m_changeToken.reset();
    // Any thread: the log's entries were made at the quit's save.
    if (m_closesStoreWhenDestroyed && m_root) saveAndCloseRoot(m_root, nullptr);
    tvk_forgetUserDefaultsForStore(m_storeUuid, m_settings.userDefaults());
}

QString TVKDocument::storePath() const { return QDir(m_url).filePath(kStoreFileName); }

std::shared_ptr<const platform::store::ManagedObjectModel> TVKDocument::managedObjectModel(Error* error) {
    if (!m_model) m_model = tvk_currentManagedObjectModel(error);
    return m_model;
}

platform::store::StoreOptions TVKDocument::storeOptions() {
    platform::store::StoreOptions options;
    // 8 MiB of pages (a negative size is in KiB): an import runs as fast as with a
    // cache of 400 MB, which would otherwise stay with the process.
    options.sqlitePragmas.insert(QStringLiteral("cache_size"), QStringLiteral("-8192"));
    return options;
}

QStringList TVKDocument::migrationManifest() {
    return {QStringLiteral("Tarvek 3M1"), QStringLiteral("Tarvek 3M2"), QStringLiteral("Tarvek 3M3"),
            QStringLiteral("Tarvek 3M4"), QStringLiteral("Tarvek 3M5"), QStringLiteral("Tarvek 3M6"),
            QStringLiteral("Tarvek 3M7")};
}

platform::store::ModelVersions TVKDocument::modelVersions() const {
    return platform::store::ModelVersions::inResources(migrationManifest());
}

void TVKDocument::registerMigrationStepsWithManager(platform::store::MigrationManager&) {}

bool TVKDocument::runMigrations(Error* error, const QString& storePath) {
    platform::store::MigrationManager manager(modelVersions());
    registerMigrationStepsWithManager(manager);
    Error checkError;
    if (manager.needsMigration(storePath, &checkError)) {
        // The store as it was stays in the data folder, where a person whose migrated
        // store turns out wrong finds it; the versions between live only meanwhile.
        manager.setBackupFolder(QFileInfo(storePath).absolutePath());
        showProgress();
        setProgressMessage(QStringLiteral("Upgrading your data. This may take a few minutes."));
        const bool migrated = manager.migrateStore(storePath, error);
        hideProgress();
        return migrated;
    }
    // A missing file or one of the last version has nothing to do; an unreadable file
    // or one of no known version must not be opened.
    if (!checkError.isNull()) {
        platform::setError(error, checkError);
        return false;
    }
    return true;
}

std::unique_ptr<platform::store::SqliteStore> TVKDocument::persistentStore(Error* error) {
    Error modelError;
    const auto model = managedObjectModel(&modelError);
    if (!model) {
        qWarning("%s:%s No model to generate a store from (%s)", "TVKDocument", "persistentStoreCoordinator",
                 qPrintable(modelError.debugString()));
        return nullptr;
    }

    const QFileInfo folder(m_url);
    if (folder.exists() || folder.isSymLink()) {
        if (!folder.isDir()) {
            Error notFolder =
                Error::make(TVKDocumentErrorDomain, TVKDocumentDataFolderIsFileError,
                            QStringLiteral("Expected a folder to store application data, found a file (%1).").arg(m_url));
            notFolder.userInfo().insert(Error::kFilePathKey, m_url);
            platform::setError(error, notFolder);
            return nullptr;
        }
    } else {
        std::error_code code;
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(m_url).toStdString()), code);
        if (code) {
            Error created = Error::make(platform::kPosixErrorDomain, code.value(),
                                        QStringLiteral("The data folder \"%1\" could not be created: %2.")
                                            .arg(m_url, QString::fromLocal8Bit(code.message().c_str())));
            created.userInfo().insert(Error::kFilePathKey, m_url);
            platform::setError(error, created);
            return nullptr;
        }
    }

    // One process per data folder: a second one must not migrate or write the store
    // under the first.
    auto lock = std::make_unique<DataFolderLock>(m_url);
    if (!lock->tryLock(error)) return nullptr;
    sweepReportStagingFiles(m_url);

    const QString path = storePath();
    // Everything made on the store reads the document's preferences, the display
    // currency among them, never the process-wide ones: the migration's steps too.
    Error ignored;
    if (const auto meta = platform::store::readStoreMetadata(path, &ignored)) {
        m_storeUuid = meta->storeUuid;
        tvk_setUserDefaultsForStore(m_storeUuid, m_settings.userDefaults());
    }
    if (!runMigrations(error, path)) return nullptr;

    auto store = platform::store::SqliteStore::open(path, model, storeOptions(), error);
    if (!store) return nullptr;
    // Only speed hangs on them: a store that cannot take them opens all the same.
    Error indexError;
    if (!tvk_addStoreIndexes(*store, &indexError))
        qWarning("The store %s keeps its old indexes: %s", qPrintable(path), qPrintable(indexError.debugString()));
    if (store->storeUuid() != m_storeUuid) {  // a store made just now
        m_storeUuid = store->storeUuid();
        tvk_setUserDefaultsForStore(m_storeUuid, m_settings.userDefaults());
    }
    m_folderLock = std::move(lock);
    return store;
}

ManagedObjectContextPtr TVKDocument::makeRootContext(Error* error) {
    auto store = persistentStore(error);
    if (!store) return nullptr;
    ManagedObjectContextPtr root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    // Before anything can import: a report imported without rates keeps no revenue
    // outside US dollars for good.
    root->performAndWait([&] { ExchangeRateSeed::storeIfNoRates(root); });
    std::weak_ptr<Relay> relay = m_relay;
    m_changeToken = platform::NotificationCenter::defaultCenter().addObserver(
        platform::store::ObjectsDidChangeNotification, root.get(), [relay](const platform::Notification& notification) {
            if (const auto r = relay.lock())
                r->with([&](TVKDocument& document) { document.checkForAccountChange(notification); });
        });
    return root;
}

ManagedObjectContextPtr TVKDocument::managedObjectContext() {
    QMutexLocker locker(&m_stackLock);
    if (m_stackAttempted) return m_root;
    m_stackAttempted = true;
    Error error;
    m_root = makeRootContext(&error);
    if (m_root) return m_root;
    if (error.isNull()) error = storeCreationError();
    m_startupError = error;
    locker.unlock();
    presentCoreDataStartupError(error);
    return nullptr;
}

Error TVKDocument::startupError() const {
    QMutexLocker locker(&m_stackLock);
    return m_startupError;
}

ManagedObjectContextPtr TVKDocument::mainQueueManagedObjectContext() {
    const ManagedObjectContextPtr root = managedObjectContext();
    return root ? tvk_mainThreadChildContext(root) : nullptr;
}

std::shared_ptr<MessageLog> TVKDocument::messageLog() {
    {
        QMutexLocker locker(&m_logLock);
        if (m_messageLog) return m_messageLog;
    }
    const ManagedObjectContextPtr context = mainQueueManagedObjectContext();
    if (!context) return nullptr;
    std::shared_ptr<MessageLog> log = MessageLog::create(context);
    Error unreported;
    {
        QMutexLocker locker(&m_logLock);
        if (m_messageLog) return m_messageLog;
        m_messageLog = log;
        std::swap(unreported, m_unreportedSaveError);
    }
    if (!unreported.isNull()) log->addError(unreported, QStringLiteral("Your data could not be saved"));
    return log;
}

void TVKDocument::makeWaitingLogEntries() {
    std::shared_ptr<MessageLog> log;
    {
        QMutexLocker locker(&m_logLock);
        log = m_messageLog;
    }
    // An entry asked for just before (a run stopped at its time limit) waits for its
    // turn on the main queue, which ends with the process.
    if (log) log->makeWaitingEntries();
}

bool TVKDocument::closeStore(Error* error) {
    makeWaitingLogEntries();
    ManagedObjectContextPtr root;
    {
        QMutexLocker locker(&m_stackLock);
        root = m_root;
    }
    return !root || saveAndCloseRoot(root, error);
}

bool TVKDocument::saveAndCloseRoot(const ManagedObjectContextPtr& root, Error* error) {
    bool saved = true;
    Error failure;
    root->performAndWait([&] {
        if (root->hasChanges()) saved = root->save(&failure);
    });
    if (!saved) qWarning("TVKDocument: the last changes could not be saved at the close (%s)", qPrintable(failure.debugString()));
    Error closeFailure;
    const bool closed = root->closeStore(&closeFailure);
    if (!closed) qWarning("TVKDocument: %s", qPrintable(closeFailure.localizedDescription()));
    if (!saved || !closed) platform::setError(error, saved ? closeFailure : failure);
    return saved && closed;
}

bool TVKDocument::canTerminate() {
    // The settings changed last (the open windows, a sort) wait to be written
    // together; at quit they are written now.
    if (!m_settings.userDefaults().synchronize()) qWarning("TVKDocument: the settings could not be written at quit");
    makeWaitingLogEntries();
    ManagedObjectContextPtr root;
    {
        QMutexLocker locker(&m_stackLock);
        root = m_root;
    }
    if (!root) return true;
    bool answer = true;
    Error saveError;
    root->performAndWait([&] {
        // Nothing edits the root through an editor that could refuse to commit.
        if (!root->hasChanges()) return;
        if (!root->save(&saveError)) answer = false;
    });
    if (answer) return true;
    qWarning("TVKDocument:canTerminate could not save before quitting (%s)", qPrintable(saveError.debugString()));
    return displayTerminateError(saveError);
}

void TVKDocument::checkForAccountChange(const platform::Notification& notification) {
    const auto change = platform::store::objectsDidChangeOf(notification);
    if (!change) return;
    const QString accountEntity = TVKConnectAccount::tvk_entityName();
    QList<platform::store::ManagedObjectPtr> insertedAccounts;
    ObjectIdList deleted;
    for (const auto& object : change->inserted)
        if (object && object->entity() && object->entity()->name() == accountEntity) insertedAccounts << object;
    for (const auto& object : change->deleted)
        if (object && object->entity() && object->entity()->name() == accountEntity) deleted << object->objectId();
    const bool accountsChanged = !insertedAccounts.isEmpty() || !deleted.isEmpty();

    std::weak_ptr<Relay> relay = m_relay;
    ManagedObjectContextPtr root = m_root;

    // A service account changed: its signed-in state is read here, on the root's queue.
    const QString serviceEntity = TVKTarvekAccount::tvk_entityName();
    bool serviceAccountChanged = false;
    for (const auto* objects : {&change->inserted, &change->updated, &change->deleted})
        for (const auto& object : *objects)
            serviceAccountChanged =
                serviceAccountChanged || (object && object->entity() && object->entity()->name() == serviceEntity);
    if (serviceAccountChanged && root && m_signInChangeHandler) {
        const auto account = TVKTarvekAccount::sharedAccountForContext(root);
        const bool signedIn = account && account->loggedIn();
        platform::DispatchQueue::main().async([relay, signedIn] {
            if (const auto r = relay.lock())
                r->with([&](TVKDocument& document) {
                    if (document.m_signInChangeHandler) document.m_signInChangeHandler(signedIn);
                });
        });
    }
    // Changes pushed by a child are saved here, ahead of the save its own
    // save-with-parent queued (which then finds nothing left, or fails again and
    // only logs), so that a failure reaches the message log. Not while the import
    // writes what it pushed itself, nor at the root's own first announcement.
    const bool changed = !(change->inserted.isEmpty() && change->updated.isEmpty() && change->deleted.isEmpty());
    if (changed && m_rootSaveHolds.load() == 0 && root)
        root->perform([relay] {
            if (const auto r = relay.lock()) r->with([](TVKDocument& document) { document.saveRootAfterChange(); });
        });
    if (!accountsChanged) return;
    // The windows are told the ids other contexts can resolve: an account announced
    // before its save still has a temporary id, so the ids are read after that save.
    auto announce = [relay, insertedAccounts, deleted](const ManagedObjectContextPtr& context) {
        ObjectIdList inserted;
        QList<platform::store::ManagedObjectPtr> unsaved;
        for (const auto& object : insertedAccounts)
            if (object->objectId().isTemporary()) unsaved << object;
        if (!unsaved.isEmpty() && context) tvk_obtainPermanentIdsForObjects(context, unsaved);
        for (const auto& object : insertedAccounts) inserted << object->objectId();
        platform::DispatchQueue::main().async([relay, deleted, inserted] {
            if (const auto r = relay.lock())
                r->with([&](TVKDocument& document) { document.updateForDeletedAccountIds(deleted, inserted); });
        });
    };
    if (insertedAccounts.isEmpty() || !root) announce(root);
    else root->perform([announce, root] { announce(root); });
}

std::shared_ptr<void> TVKDocument::holdRootSavesAfterChanges() {
    ++m_rootSaveHolds;
    std::weak_ptr<Relay> relay = m_relay;
    return std::shared_ptr<void>(nullptr, [relay](void*) {
        const auto r = relay.lock();
        if (!r) return;
        r->with([&](TVKDocument& document) {
            if (--document.m_rootSaveHolds > 0) return;
            QMutexLocker locker(&document.m_stackLock);
            const ManagedObjectContextPtr root = document.m_root;
            locker.unlock();
            if (!root) return;
            // What another context pushed meanwhile.
            root->perform([relay] {
                if (const auto again = relay.lock()) again->with([](TVKDocument& saving) { saving.saveRootAfterChange(); });
            });
        });
    });
}

void TVKDocument::saveRootAfterChange() {
    const ManagedObjectContextPtr root = m_root;
    if (!root || !root->hasChanges()) return;
    Error error;
    if (root->save(&error)) {
        m_rootSaveFailing = false;
        return;
    }
    qWarning("Save operation failed. (%s)", qPrintable(error.localizedDescription()));
    // One entry per run of failures: the entry itself is pushed into the root and
    // would otherwise make another.
    if (m_rootSaveFailing) return;
    m_rootSaveFailing = true;
    reportRootSaveError(error);
}

void TVKDocument::reportRootSaveError(const Error& error) {
    std::shared_ptr<MessageLog> log;
    {
        QMutexLocker locker(&m_logLock);
        log = m_messageLog;
        if (!log) m_unreportedSaveError = error;
    }
    if (log) log->addError(error, QStringLiteral("Your data could not be saved"));
}

void TVKDocument::createOrUpdateLocalAccountsFromRemoteData(const QVariantList& accounts, const QVariantMap& newRemoteData,
                                                            std::function<void()> completion) {
    const ManagedObjectContextPtr root = managedObjectContext();
    if (!root) return;
    QVariantList list = accounts;
    QVariantMap requestIds;
    const auto remoteAccounts = newRemoteData.constFind(QStringLiteral("connect_accounts"));
    if (remoteAccounts != newRemoteData.constEnd()) {
        requestIds = newRemoteData.value(QStringLiteral("request_ids")).toMap();
        list.append(remoteAccounts->toList());
    }
    std::weak_ptr<Relay> relay = m_relay;
    root->perform([root, list, requestIds, relay, completion = std::move(completion)] {
        // An answer of a hundred thousand accounts without a valid uuid is told in
        // one line, not a line each.
        outside_text::LeftOut leftOut(QStringLiteral("Connect accounts"));
        outside_names::Cuts cuts;
        for (const QVariant& entry : list) {
            const QVariantMap account = entry.toMap();
            const qint64 id = account.value(QStringLiteral("id")).toLongLong();
            const QString uuid = account.value(QStringLiteral("uuid")).toString();
            if (!TVKConnectAccount::isValidUUID(uuid)) {
                leftOut.add(QStringLiteral("account %1 without a valid uuid (%2)").arg(id).arg(outside_text::cut(uuid, 40)));
                continue;
            }
            TVKConnectAccount::createOrUpdateAccountWithTarvekId(id, account.value(QStringLiteral("name")).toString(), uuid,
                                                                 account.value(QStringLiteral("username")).toString(), requestIds,
                                                                 root, &cuts);
        }
        leftOut.log();
        cuts.log("TVKConnectAccount");
        Error error;
        if (!tvk_save(root, &error)) {
            qWarning("Could not save the connect accounts (%s)", qPrintable(error.debugString()));
            if (const auto r = relay.lock()) r->with([&](TVKDocument& document) { document.reportRootSaveError(error); });
        }
        if (completion) platform::DispatchQueue::main().async(completion);
    });
}

void TVKDocument::setNewDataCheck(NewDataCheck check) { m_newDataCheck = std::move(check); }

void TVKDocument::autoDownloadCheckForNewReportsWithCompletion(std::function<void(TVKNewDataCheckResult)> completion) {
    auto finish = [completion](TVKNewDataCheckResult result) {
        if (completion) platform::DispatchQueue::main().async([completion, result] { completion(result); });
    };
    const ManagedObjectContextPtr root = managedObjectContext();
    if (!root) {
        finish(TVKNewDataCheckResult::Failed);
        return;
    }
    const NewDataCheck check = m_newDataCheck;
    root->perform([root, check, finish] {
        const auto account = TVKTarvekAccount::sharedAccountForContext(root);
        if (!account || !isSignedIn(*account) || !check) {
            finish(TVKNewDataCheckResult::Failed);
            return;
        }
        NewDataRequest request;
        request.tarvekAccountId = account->objectId();
        request.email = account->email();
        for (const auto& connect : account->connectAccounts()) {
            if (!connect) continue;
            request.dateInfo.insert(
                connect->uuid(),
                QVariantMap{{QStringLiteral("report_date"), unixSecondsOrNull(connect->incrementalReportDownloadDate())},
                            {QStringLiteral("payment_date"), unixSecondsOrNull(connect->incrementalPaymentDownloadDate())},
                            {QStringLiteral("last_iad_download_date"), unixSecondsOrNull(connect->lastIAdDownloadDate())}});
        }
        platform::DispatchQueue::main().async([check, request, finish] {
            check(request, [finish](bool success, const QVariantMap& answer) {
                if (!success) finish(TVKNewDataCheckResult::Failed);
                else
                    finish(answer.value(QStringLiteral("has_new_data")).toBool() ? TVKNewDataCheckResult::NewData
                                                                                 : TVKNewDataCheckResult::NoNewData);
            });
        });
    });
}

void TVKDocument::setStartupErrorHandler(std::function<void(const Error&)> handler) {
    m_startupErrorHandler = std::move(handler);
}
void TVKDocument::setTerminateErrorHandler(std::function<bool(const Error&)> handler) {
    m_terminateErrorHandler = std::move(handler);
}
void TVKDocument::setSignInChangeHandler(std::function<void(bool)> handler) { m_signInChangeHandler = std::move(handler); }

void TVKDocument::setAccountChangeHandler(std::function<void(const ObjectIdList&, const ObjectIdList&)> handler) {
    m_accountChangeHandler = std::move(handler);
}
void TVKDocument::setMigrationProgress(MigrationProgress progress) { m_migrationProgress = std::move(progress); }

void TVKDocument::presentCoreDataStartupError(const Error& error) {
    qWarning("TVKDocument a core data startup error occurred: %s", qPrintable(error.debugString()));
    if (m_startupErrorHandler) m_startupErrorHandler(error);
}

bool TVKDocument::displayTerminateError(const Error& error) {
    return m_terminateErrorHandler ? m_terminateErrorHandler(error) : false;
}

void TVKDocument::updateForDeletedAccountIds(const ObjectIdList& deleted, const ObjectIdList& inserted) {
    if (m_accountChangeHandler) m_accountChangeHandler(deleted, inserted);
}

void TVKDocument::showProgress() {
    if (m_migrationProgress.show) m_migrationProgress.show();
}
void TVKDocument::setProgressMessage(const QString& message) {
    if (m_migrationProgress.setMessage) m_migrationProgress.setMessage(message);
}
void TVKDocument::hideProgress() {
    if (m_migrationProgress.hide) m_migrationProgress.hide();
}
