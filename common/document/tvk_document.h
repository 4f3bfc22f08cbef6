#pragma once
// The base of the application's document: one data folder and everything needed to
// reach the object store inside it.
//
// Nothing is opened when the document is made. The first call of
// managedObjectContext (directly, or through messageLog or
// mainQueueManagedObjectContext) takes the data folder's lock, brings an older store
// file forward through the model versions and opens "Tarvek.storedata" under a
// private-queue root context; both then live as long as the document. A failure on
// the way is handed to presentCoreDataStartupError once and the root stays null.
//
// The document watches the root for two things: connect accounts that appear or
// disappear (told on the main queue, as object ids), and changes pushed into the
// root, which it saves on the root's queue so that a failing save reaches the
// message log instead of the system log only.
//
// Alerts belong to the desktop: the start-up failure, the quit alert, the account
// windows and the migration progress are callbacks it supplies (callbacks only, so
// that a document is set up by what it is given, never by being subclassed for
// them). The service call of the new-data check is injected the same way.

#include "common/document/document_settings.h"
#include "common/model/managed_object_extensions.h"

#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/store/migration.h"
#include "platform/store/model.h"
#include "platform/store/object_id.h"
#include "platform/store/sqlite_store.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class DataFolderLock;
class MessageLog;

inline const QString TVKDocumentErrorDomain = QStringLiteral("TVKDocumentErrorDomain");
enum TVKDocumentErrorCode : qint64 {
    TVKDocumentDataFolderIsFileError = 101,
    TVKDocumentStoreCreationError = 9999,
};

// The answer of the check for new report data.
enum class TVKNewDataCheckResult : int { NoNewData = 0, NewData = 1, Failed = 2 };

class TVKDocument {
public:
    using ObjectIdList = QList<platform::store::ObjectId>;

    // What the service is asked: the signed-in service account and, per connect
    // account uuid, {"report_date", "payment_date", "last_iad_download_date"} as
    // seconds since 1970 or a null value.
    struct NewDataRequest {
        platform::store::ObjectId tarvekAccountId;
        QString email;
        QVariantMap dateInfo;
    };
    // The service's answer: success and the answer ("has_new_data"). May be called
    // on any thread, once.
    using NewDataResponse = std::function<void(bool success, const QVariantMap& answer)>;
    // Sends the request; called on the main queue.
    using NewDataCheck = std::function<void(const NewDataRequest& request, NewDataResponse response)>;

    static inline const QString kStoreFileName = QStringLiteral("Tarvek.storedata");
    static inline const QString kSupportAddress = QStringLiteral("support@tarvek.app");

    // Keeps the data folder's path and makes the settings; opens nothing.
    explicit TVKDocument(QString dataFolderPath);
    explicit TVKDocument(QString dataFolderPath, platform::UserDefaults& defaults);
    virtual ~TVKDocument();
    TVKDocument(const TVKDocument&) = delete;
    TVKDocument& operator=(const TVKDocument&) = delete;

    const QString& url() const { return m_url; }
    QString storePath() const;
    TVKDocumentSettings& settings() { return m_settings; }

    // The model, loaded on first call; null with an error when it cannot be read.
    std::shared_ptr<const platform::store::ManagedObjectModel> managedObjectModel(platform::Error* error = nullptr);
    static platform::store::StoreOptions storeOptions();
    static QStringList migrationManifest();

    // Registers the steps the data needs while it is brought forward. The base has
    // none of its own yet.
    virtual void registerMigrationStepsWithManager(platform::store::MigrationManager& manager);
    // Brings the store file to the last version when it is older, with the progress
    // hooks around the migration. NO with the error otherwise (also for a file of no
    // known version).
    bool runMigrations(platform::Error* error, const QString& storePath);

    // The root context, made on first call (thread-safe); null after a start-up failure.
    ManagedObjectContextPtr managedObjectContext();
    // The start-up failure, when there was one.
    platform::Error startupError() const;
    // A new main-queue child of the root at every call; the caller owns it.
    ManagedObjectContextPtr mainQueueManagedObjectContext();
    // The document's one message log, made on first call. Main thread.
    std::shared_ptr<MessageLog> messageLog();

    // While a hold lives, changes pushed into the root are not saved after each push:
    // an import that writes the root itself, a group of reports per transaction, and
    // reports its own failed writes takes one. When the last hold goes, what is left
    // in the root is saved. Any thread.
    std::shared_ptr<void> holdRootSavesAfterChanges();
    // Whether a hold lives: an import is still writing the root itself.
    bool rootSavesHeld() const { return m_rootSaveHolds.load() > 0; }

    // May the application quit: YES when the store was never opened, when the root
    // has nothing to save or its save succeeded; after a failed save the answer of
    // displayTerminateError. The message log's entries still waiting for their turn
    // are made and saved first. Main thread; waits for the root's queue.
    bool canTerminate();
    // The end of the store's life, at the quit and at the end of a run without
    // windows: the log's waiting entries are made, the root saved, the store's log
    // copied into its file and its connections closed, so that the file alone holds
    // everything and nothing lies beside it. Whatever reaches the store afterwards
    // fails (StoreClosed). NO with the error when the save failed or part of the log
    // stayed. Main thread; waits for the root's queue.
    bool closeStore(platform::Error* error = nullptr);
    // Whether the document's end is the store's end too: once the quit is decided,
    // the store closes when the document goes (after the windows that show it),
    // whoever else still holds the root.
    void setClosesStoreWhenDestroyed(bool value) { m_closesStoreWhenDestroyed = value; }

    // Merges the connect accounts of the service's answers into the root, saves it and
    // runs the completion on the main queue. Accounts without a valid uuid are left
    // out, told in one log line for the call.
    void createOrUpdateLocalAccountsFromRemoteData(const QVariantList& accounts, const QVariantMap& newRemoteData,
                                                   std::function<void()> completion = {});
    // Asks the service whether new report data exists; the completion gets a
    // TVKNewDataCheckResult on the main queue.
    void autoDownloadCheckForNewReportsWithCompletion(std::function<void(TVKNewDataCheckResult)> completion);
    void setNewDataCheck(NewDataCheck check);

    // --- What the desktop supplies (each is optional) ---
    // The start-up failure alert (the base logs only).
    void setStartupErrorHandler(std::function<void(const platform::Error&)> handler);
    // The quit alert: YES to quit anyway (the base answers NO).
    void setTerminateErrorHandler(std::function<bool(const platform::Error&)> handler);
    // Accounts that disappeared and appeared; on the main queue.
    void setAccountChangeHandler(std::function<void(const ObjectIdList& deleted, const ObjectIdList& inserted)> handler);
    // Whether the active service account is signed in, told on the main queue whenever a
    // service account changes in the root (read there, on the root's queue, so that
    // nobody fetches on the main thread while an import writes the root).
    void setSignInChangeHandler(std::function<void(bool signedIn)> handler);
    // The migration progress window.
    struct MigrationProgress {
        std::function<void()> show;
        std::function<void(const QString&)> setMessage;
        std::function<void()> hide;
    };
    void setMigrationProgress(MigrationProgress progress);

protected:
    // The model versions the store is brought through; the last one is the model the
    // store opens with.
    virtual platform::store::ModelVersions modelVersions() const;

private:
    struct Relay;

    // The supplied callbacks, or what the base does without them.
    void presentCoreDataStartupError(const platform::Error& error);
    bool displayTerminateError(const platform::Error& error);
    void updateForDeletedAccountIds(const ObjectIdList& deleted, const ObjectIdList& inserted);
    void showProgress();
    void setProgressMessage(const QString& message);
    void hideProgress();

    ManagedObjectContextPtr makeRootContext(platform::Error* error);
    std::unique_ptr<platform::store::SqliteStore> persistentStore(platform::Error* error);
    // Root queue: the objects-did-change handler.
    void checkForAccountChange(const platform::Notification& notification);
    // Root queue: saves what was pushed into the root, reporting a failure once per run of failures.
    void saveRootAfterChange();
    void reportRootSaveError(const platform::Error& error);
    void makeWaitingLogEntries();
    static bool saveAndCloseRoot(const ManagedObjectContextPtr& root, platform::Error* error);

    const QString m_url;
    TVKDocumentSettings m_settings;
    std::shared_ptr<Relay> m_relay;

    mutable QMutex m_stackLock;  // guards the making of the stack and the fields below
    bool m_stackAttempted = false;
    platform::Error m_startupError;
    std::shared_ptr<const platform::store::ManagedObjectModel> m_model;
    std::unique_ptr<DataFolderLock> m_folderLock;
    QString m_storeUuid;  // whose defaults are the document's (tvk_userDefaultsForContext)
    ManagedObjectContextPtr m_root;
    platform::NotificationCenter::Token m_changeToken;

    mutable QMutex m_logLock;  // the message log and the save failure not yet written into it
    std::atomic<bool> m_closesStoreWhenDestroyed{false};
    std::shared_ptr<MessageLog> m_messageLog;
    platform::Error m_unreportedSaveError;
    bool m_rootSaveFailing = false;  // root queue only
    std::atomic<int> m_rootSaveHolds{0};

    std::function<void(const platform::Error&)> m_startupErrorHandler;
    std::function<bool(const platform::Error&)> m_terminateErrorHandler;
    std::function<void(const ObjectIdList&, const ObjectIdList&)> m_accountChangeHandler;
    std::function<void(bool)> m_signInChangeHandler;
    MigrationProgress m_migrationProgress;
    NewDataCheck m_newDataCheck;
};
