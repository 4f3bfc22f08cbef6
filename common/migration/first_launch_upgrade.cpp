/*
 * Drives the first-launch stage as a chain of asynchronous steps, each started by the end of the
 * one before. With a previous version, run() refreshes the staged database file, upgrade() brings
 * it to its last schema, copy() moves its rows into the store and copied() goes on to a pending
 * reimport. Without one, a half-made copy is cleared first and only the reimport may follow. The
 * copy marks kept in the store steer these choices across restarts. Handlers hold the object
 * weakly, so the caller must keep it alive until the stage ends.
 */
#include "common/migration/first_launch_upgrade.h"

#include "common/framework/utilities/errors/error_extensions.h"
#include "common/migration/app_store_database.h"
#include "common/migration/data_folder_upgrade.h"
#include "common/migration/previous_copy_marks.h"
#include "common/migration/tvk_data_migrator.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/notification_center.h"
#include "platform/store/managed_object_context.h"

#include <QDir>

#include <atomic>

// Objects must be made here, or otherwise be owned by a shared_ptr: the steps call
// weak_from_this(), which yields an empty pointer for an object without shared ownership, and the
// handlers would then silently do nothing.
std::shared_ptr<FirstLaunchUpgrade> FirstLaunchUpgrade::create(Input input, Callbacks callbacks) {
    return std::make_shared<FirstLaunchUpgrade>(std::move(input), std::move(callbacks));
}

FirstLaunchUpgrade::FirstLaunchUpgrade(Input input, Callbacks callbacks)
    : m_input(std::move(input)), m_callbacks(std::move(callbacks)) {}

// Defined here because the header only forward-declares TVKDataMigrator, and destroying the
// unique_ptr needs the complete type.
FirstLaunchUpgrade::~FirstLaunchUpgrade() = default;

// Both the schema upgrade and the copy open this path, so the copy reads the file that was just
// upgraded.
QString FirstLaunchUpgrade::databasePath() const { return QDir(m_input.dataFolder).filePath(kDatabaseFileName); }

QString FirstLaunchUpgrade::informativeFailureText() const {
    return QStringLiteral("Please contact ") + m_input.supportAddress + QStringLiteral(" to resolve this issue.");
}

bool FirstLaunchUpgrade::needsMigration() const {
    return m_input.migrateFromPrevious || (m_input.needsReimport && m_input.needsReimport());
}

// An unfinished copy is enough by itself, even when needsMigration() is NO, since its rows still
// have to go. For example, with no connect accounts reported, no previous folder and no pending
// reimport, the answer is YES if the store is marked Started and NO otherwise.
bool FirstLaunchUpgrade::shouldRun() const {
    if (m_input.previousConnectAccountCount != 0) return false;
    bool hasAccounts = false;
    bool unfinishedCopy = false;
    if (const ManagedObjectContextPtr root = m_input.root) {
        root->performAndWait([&] {
            // The accounts of a copy that was stopped half way are not the user's: that
            // copy goes and the upgrade is offered again.
            if ((unfinishedCopy = TVKPreviousCopyMarks::state(root) == TVKPreviousCopyMarks::State::Started)) return;
            // Reached only when no copy is half made; the return above leaves just the lambda,
            // with hasAccounts still false.
            if (const auto account = TVKTarvekAccount::sharedAccountForContext(root))
                hasAccounts = !account->connectAccounts().isEmpty();
        });
    }
    return unfinishedCopy || (!hasAccounts && needsMigration());
}

void FirstLaunchUpgrade::run() {
    if (m_input.migrateFromPrevious) {
        // Set before the copy, so that a copy that fails leaves the reimport pending.
        if (m_input.settings) m_input.settings(kForceReimportKey, true);
        // On NO the failure has already been reported, so nothing more may be called here.
        if (takePreviousDatabaseAfresh()) upgrade();  // the copy removes a stopped one first
        return;
    }
    // No copy to make (the previous folder is gone): a stopped copy still goes.
    const ManagedObjectContextPtr root = m_input.root;
    bool unfinishedCopy = false;
    if (root)
        root->performAndWait([&] { unfinishedCopy = TVKPreviousCopyMarks::state(root) == TVKPreviousCopyMarks::State::Started; });
    if (!unfinishedCopy) {
        runWithoutCopy();
        return;
    }
    // The removal runs on a background child context. The block captures that context to keep it
    // alive until the work is over, and takes the object only afterwards, so the removal completes
    // even if the stage's owner has let go.
    const ManagedObjectContextPtr context = tvk_backgroundThreadChildContext(root);
    std::weak_ptr<FirstLaunchUpgrade> weak = weak_from_this();
    context->perform([context, weak] {
        platform::Error error;
        const bool removed = TVKPreviousCopyMarks::removeUnfinishedCopy(context, TVKDataMigrator::kBatchRows, &error);
        const auto self = weak.lock();
        if (!self) return;
        if (removed) self->runWithoutCopy();
        else self->fail(QStringLiteral("The unfinished copy could not be removed: %1").arg(error.debugString()));
    });
}

// Answers YES when upgrade() may go on with the file in the data folder. On NO it has already
// called fail().
bool FirstLaunchUpgrade::takePreviousDatabaseAfresh() {
    if (m_input.previousDataFolder.isEmpty()) return true;
    bool copied = false;
    if (const ManagedObjectContextPtr root = m_input.root)
        root->performAndWait([&] { copied = TVKPreviousCopyMarks::state(root) == TVKPreviousCopyMarks::State::Copied; });
    // Once copied, the data folder's database is the upgraded one the copy came from.
    if (copied) return true;
    platform::Error error;
    if (DataFolderUpgrade::copyPreviousDatabase(m_input.previousDataFolder, m_input.dataFolder, &error)) return true;
    fail(error.localizedDescription());
    return false;
}

void FirstLaunchUpgrade::runWithoutCopy() {
    if (m_input.needsReimport && m_input.needsReimport()) {
        if (m_callbacks.progressTitle) m_callbacks.progressTitle(kReimportTitle);
        runReimport();
    } else if (m_callbacks.finished) {
        m_callbacks.finished();
    }
}

void FirstLaunchUpgrade::upgrade() {
    std::weak_ptr<FirstLaunchUpgrade> weak = weak_from_this();
    QString refused;
    // Shared on the heap because the migration's handlers can run on a worker and may outlast this
    // call.
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        // A file of a newer version is refused through a posted error, and nothing
        // else follows: the stage must not copy it.
        const auto token = platform::NotificationCenter::defaultCenter().addObserver(
            KXErrorNotification, [&refused](const platform::Notification& notification) {
                // Only kept here and judged after the block, once it is known whether a handler
                // has already ended the migration.
                refused = notification.object.value<platform::Error>().localizedDescription();
            });
        try {
            auto database = AppStoreDatabase::create(databasePath(), m_input.settings, m_input.userDefaults);
            database->setOnStartedMigration([weak] {
                const auto self = weak.lock();
                if (!self) return;
                if (self->m_callbacks.progressBarVisible) self->m_callbacks.progressBarVisible(true);
                if (self->m_callbacks.progressRatio) self->m_callbacks.progressRatio(std::nullopt);
                if (self->m_callbacks.progressTitle) self->m_callbacks.progressTitle(kUpgradeTitle);
                if (self->m_callbacks.progressMessage) self->m_callbacks.progressMessage(kUpgradeMessage);
            });
            database->setOnFinishedMigration([weak, ended] {
                *ended = true;
                const auto self = weak.lock();
                if (!self) return;
                if (self->m_callbacks.progressMessage) self->m_callbacks.progressMessage(kCopyMessage);
                self->copy();
            });
            database->setOnFailedMigration([weak, ended](const QString& name, const QString& reason) {
                *ended = true;
                if (const auto self = weak.lock()) self->fail(AppStoreDatabase::failureText(name, reason));
            });
            database->migrate();
        } catch (const std::exception& exception) {
            // A null reason means the exception is not about a damaged file; its own text is then
            // shown. The return below keeps a refusal noted earlier from reporting a second
            // failure.
            const QString damaged = AppStoreDatabase::damagedFileReason(exception);
            fail(damaged.isNull() ? QString::fromUtf8(exception.what()) : damaged);
            return;
        }
    }
    // Reported only if neither the finished nor the failed handler ran, so that one run does not
    // end twice. The error's text may carry a placeholder for the application's name, which is
    // filled in here.
    if (!refused.isEmpty() && !*ended) fail(refused.replace(QStringLiteral("$APPLICATION_NAME"), QStringLiteral("Tarvek")));
}

void FirstLaunchUpgrade::copy() {
    // Kept in a member, as the result arrives through a handler and the migrator has to outlive
    // this function.
    m_migrator = std::make_unique<TVKDataMigrator>(m_input.root, databasePath());
    // Zero or less leaves the migrator's own batch size; 500, say, saves after every 500 rows.
    if (m_input.copyBatchRows > 0) m_migrator->setBatchRows(m_input.copyBatchRows);
    std::weak_ptr<FirstLaunchUpgrade> weak = weak_from_this();
    m_migrator->migrate([weak](const std::optional<KXException>& failure) {
        if (const auto self = weak.lock()) self->copied(failure);
    });
}

void FirstLaunchUpgrade::copied(const std::optional<KXException>& failure) {
    if (failure) {
        fail(AppStoreDatabase::failureText(failure->operation(), failure->reason()));
        return;
    }
    if (m_callbacks.progressBarVisible) m_callbacks.progressBarVisible(false);
    if (m_callbacks.progressMessage) m_callbacks.progressMessage(QString());
    // The reimport is asked about again only now, because its answer depends on the report files
    // stored, which the copy may just have brought in.
    if (m_input.needsReimport && m_input.needsReimport()) runReimport();
    else if (m_callbacks.finished) m_callbacks.finished();
}

void FirstLaunchUpgrade::runReimport() {
    // Without a reimport function the stage still has to end, so it counts as finished even though
    // a reimport is pending.
    if (!m_input.reimport) {
        if (m_callbacks.finished) m_callbacks.finished();
        return;
    }
    std::weak_ptr<FirstLaunchUpgrade> weak = weak_from_this();
    m_input.reimport(
        [weak](double ratio, const QString& message) {
            const auto self = weak.lock();
            if (!self) return;
            if (self->m_callbacks.progressRatio) self->m_callbacks.progressRatio(ratio);
            if (self->m_callbacks.progressMessage) self->m_callbacks.progressMessage(message);
        },
        [weak] {
            if (const auto self = weak.lock(); self && self->m_callbacks.finished) self->m_callbacks.finished();
        });
}

// Logs and tells the caller, but stops nothing itself: each path that calls it must end there, or
// the run could report a second end. The specific reason goes last, after the fixed message and
// the support text.
void FirstLaunchUpgrade::fail(const QString& reason) {
    qWarning("Closing due to data migration exception: %s", qPrintable(reason));
    if (m_callbacks.failed) m_callbacks.failed(kFailureMessage, informativeFailureText(), reason);
}
