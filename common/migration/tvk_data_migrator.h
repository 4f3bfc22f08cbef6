#pragma once
// Copies the previous major version's database ("Tarvek.sqlite", brought to its last
// schema by AppStoreDatabase) into the object store: connect accounts (with their
// pictures), products (each with new empty totals, pinned as they were, parents
// resolved by vendor identifier), collections (one per account whose products they
// hold, named by their path "Top > Middle > Leaf"), events, reviews, rating
// breakdowns, ad days, rankings reduced to one row per hour and per Los Angeles day,
// and vendors with their names. Reports, summaries, payments and rates are not
// copied: the stored report files are imported again afterwards.
//
// The copy works on a private child of the given context and saves through it to
// the store every kBatchRows rows, so that what waits for a save stays small
// whatever the old file holds. The marks of TVKPreviousCopyMarks keep it all or
// nothing: the first batch marks the copy started, the last one marks it copied
// (and a store so marked gets nothing copied again); a copy that fails is removed
// from the store, and one that was stopped (the process ended) is removed when the
// next copy starts.
//
// Relations are resolved through the old keys in memory, never by fetches. A file
// that SQLite's quick check finds damaged is refused before anything is copied.
// The tables that grow with the years (rankings, reviews, ad days) are copied as
// rows without an object each.

#include "common/framework/utilities/errors/kx_exception.h"
#include "common/migration/previous_copy_marks.h"
#include "common/migration/previous_value_checks.h"
#include "common/model/managed_object_extensions.h"

#include "platform/store/managed_object.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class PreviousDatabaseReader;

class TVKDataMigrator {
public:
    static inline const QString kMigrationExceptionName = QStringLiteral("KXDataMigrationException");
    // TVKProperty whose presence says the copy was made.
    static inline const QString kCopiedPropertyName = TVKPreviousCopyMarks::kCopiedName;
    // Rows (and objects) per saved batch.
    static constexpr int kBatchRows = 10000;

    // The exception that stopped the copy, or none.
    using Completion = std::function<void(const std::optional<KXException>& failure)>;

    TVKDataMigrator(const ManagedObjectContextPtr& context, const QString& dbPath);
    ~TVKDataMigrator();
    TVKDataMigrator(const TVKDataMigrator&) = delete;
    TVKDataMigrator& operator=(const TVKDataMigrator&) = delete;

    // Queues the copy on the private context's queue and returns; the completion is
    // called exactly once, on that queue. The migrator must live until then.
    void migrate(Completion completion);
    // The copy on the calling thread; the failure, or none.
    std::optional<KXException> migrateAndWait();

    // True when the store of the context already holds the copy.
    static bool hasCopied(const ManagedObjectContextPtr& context);

    void setBatchRows(int rows) { m_batchRows = std::max(1, rows); }
    // Called on the copy's queue after each batch reached the store, with its number
    // (1 for the first).
    void setOnBatchSaved(std::function<void(int batch)> saved) { m_onBatchSaved = std::move(saved); }
    int batchesSaved() const { return m_batchesSaved; }

    const ManagedObjectContextPtr& managedObjectContext() const { return m_context; }

private:
    std::optional<KXException> runOnQueue();
    void run();
    void checkDatabaseIsWhole();
    void migrateConnectAccounts();
    void migrateProducts();
    void migrateCollections();
    void migrateEvents();
    void migrateReviews();
    void migrateRatings();
    void migrateIAds();
    void migrateRankings();
    void migrateVendors();
    void markStarted();
    void markCopied();
    // Saves the batch when it is full; called before each row.
    void maybeSaveBatch();
    void saveBatch();
    // Counts a new row toward the batch; the first in its table records its key
    // there (TVKPreviousCopyMarks).
    void noteRowAdded(const platform::store::EntityDescription* entity, const platform::store::ObjectId& id,
                      const platform::store::ManagedObjectPtr& object);
    void removeWhatWasSaved();

    platform::store::ManagedObjectPtr insert(const QString& entityName);
    // A new row of the entity: each named attribute from its old value, converted as
    // copyValue does; relationships (to-one) take an ObjectId.
    void insertRow(const QString& entityName, std::initializer_list<std::pair<QString, QVariant>> values);
    // The products and accounts take their keys, which rows name.
    void giveKeysToRelatedObjects();
    // Sets `key` from the old value, converted to the attribute's type; no value clears it.
    void copyValue(const platform::store::ManagedObjectPtr& object, const QString& key, const QVariant& value);
    void setRelated(const platform::store::ManagedObjectPtr& object, const QString& key,
                    const platform::store::ManagedObjectPtr& related);
    platform::store::ManagedObjectPtr productFor(const QVariant& oldKey) const;

    ManagedObjectContextPtr m_context;
    QString m_dbPath;
    std::unique_ptr<PreviousDatabaseReader> m_database;
    QHash<qint64, platform::store::ManagedObjectPtr> m_accounts;
    QHash<qint64, platform::store::ManagedObjectPtr> m_products;
    QHash<QString, platform::store::ManagedObjectPtr> m_productsByAppleIdentifier;
    QHash<qint64, QHash<qint64, platform::store::ManagedObjectPtr>> m_collections;  // account key -> collection key
    platform::store::ManagedObjectPtr m_defaultAccount;
    std::optional<qint64> m_defaultAccountId;

    int m_batchRows = kBatchRows;
    int m_rowsInBatch = 0;
    int m_batchesSaved = 0;
    std::function<void(int)> m_onBatchSaved;
    TVKPreviousValueChecks m_valueChecks;
    QSet<const platform::store::EntityDescription*> m_tablesMarked;  // root entities
};
