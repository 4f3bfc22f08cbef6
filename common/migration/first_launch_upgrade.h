#pragma once
// What the first-launch window's upgrade stage runs, without a window: it decides
// whether there is work, upgrades the previous version's database in the data folder
// ("Tarvek.sqlite") to its last schema, copies it into the store (TVKDataMigrator),
// then has the stored report files imported again; or, with no previous version's
// data, runs only a pending reimport. The window shows what the callbacks tell.
//
// Callbacks may run on the upgrade's worker or the copy's queue: a caller that
// touches widgets moves to the main queue first. Exactly one of `finished` and
// `failed` ends a run. A failure leaves the previous version's file as it was (the
// upgrade puts its bytes back) and the store without any of the copy; the failure's
// texts are the alert's, after which the application quits.

#include "common/framework/database/kx_database.h"
#include "common/model/managed_object_extensions.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppStoreDatabase;
class TVKDataMigrator;

namespace platform {
class UserDefaults;
}

class FirstLaunchUpgrade : public std::enable_shared_from_this<FirstLaunchUpgrade> {
public:
    static inline const QString kForceReimportKey = QStringLiteral("forceReimport");
    static inline const QString kDatabaseFileName = QStringLiteral("Tarvek.sqlite");
    static inline const QString kUpgradeTitle = QStringLiteral("Upgrading from Tarvek 2");
    static inline const QString kUpgradeMessage = QStringLiteral("Migrating from Tarvek 2. This can take a few minutes.");
    static inline const QString kCopyMessage = QStringLiteral("Updating your data. This can take a few minutes.");
    static inline const QString kReimportTitle = QStringLiteral("Reimporting Reports");
    static inline const QString kFailureMessage = QStringLiteral("Upgrade from Tarvek 2 failed for an unknown reason.");

    struct Input {
        QString dataFolder;
        // The previous version's data folder was there at start.
        bool migrateFromPrevious = false;
        // That folder. Until its data is copied into the store, the data folder's
        // database is only a stage: the upgrade takes the previous database afresh from
        // here, so a start after a failed or killed one never works on a stale or
        // damaged copy. Empty: the data folder's copy is used as it is.
        QString previousDataFolder;
        // iTunes Connect accounts the service reported at sign-up or log-in.
        int previousConnectAccountCount = 0;
        // The document's root context.
        ManagedObjectContextPtr root;
        // The document's settings ("forceReimport").
        KXSettingsWriter settings;
        // Where the upgrade writes the one flag it keeps in the user defaults (the
        // standard ones when null).
        platform::UserDefaults* userDefaults = nullptr;
        QString supportAddress;
        // Whether the document has a reimport pending (forceReimport set and report
        // files stored).
        std::function<bool()> needsReimport;
        // Starts the document's reimport; it reports progress (0 to 1, message) and
        // its end.
        std::function<void(std::function<void(double ratio, const QString& message)> progress, std::function<void()> done)>
            reimport;
        // Rows per saved batch of the copy (TVKDataMigrator's own when 0).
        int copyBatchRows = 0;
    };

    struct Callbacks {
        std::function<void(const QString&)> progressTitle;
        std::function<void(const QString&)> progressMessage;
        // A ratio from 0 to 1, or none for a moving bar.
        std::function<void(std::optional<double>)> progressRatio;
        std::function<void(bool visible)> progressBarVisible;
        // The stage is over; onboarding moves on.
        std::function<void()> finished;
        // The alert's message and informative text; the application quits after it.
        std::function<void(const QString& message, const QString& informative, const QString& reason)> failed;
    };

    static std::shared_ptr<FirstLaunchUpgrade> create(Input input, Callbacks callbacks);

    // migrateFromPrevious, else whether a reimport is pending.
    bool needsMigration() const;
    // The stage shows itself only when the service reported no connect accounts,
    // the active service account lists none and there is work. The accounts of a
    // copy the store marks as started and not finished do not count.
    bool shouldRun() const;
    // Runs the stage (the upgrade and copy, or only the reimport); a copy the store
    // marks as started and not finished is removed first.
    void run();

    QString informativeFailureText() const;
    QString databasePath() const;

    FirstLaunchUpgrade(Input input, Callbacks callbacks);
    ~FirstLaunchUpgrade();

private:
    void runWithoutCopy();
    bool takePreviousDatabaseAfresh();
    void upgrade();
    void copy();
    void copied(const std::optional<KXException>& failure);
    void runReimport();
    void fail(const QString& reason);

    Input m_input;
    Callbacks m_callbacks;
    std::unique_ptr<TVKDataMigrator> m_migrator;
};
