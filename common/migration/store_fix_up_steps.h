#pragma once
// The data fixes that run inside the store's migration across model versions:
//
// - on the hop to "Tarvek 3M6", every partner share's one revenue split becomes
//   dated split rows, sales and ad (TVKPartnerShareToPartnerSplitMigration);
// - after the last hop of any migration, exchange rates that no currency can use
//   are deleted and, when there were any, every period summary is rebuilt by
//   importing the stored report files again (TVKFixAEDCurrencyConversion).
//
// The reimport itself belongs to the import layer, above this one: the caller hands
// it in as an AccountRebuild.

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/store/object_id.h"

#include <QString>

#include <functional>

namespace platform::store {
class MigrationManager;
}

class TVKPartnerShareToPartnerSplitMigration {
public:
    static inline const QString kVersion = QStringLiteral("Tarvek 3M6");

    // Runs doMigrationWithContext on the context's queue.
    bool runMigrationForContext(const ManagedObjectContextPtr& context, platform::Error* error);
    // On the context's queue: the splits of every share, then one save.
    bool doMigrationWithContext(const ManagedObjectContextPtr& context, platform::Error* error);
    // Sales (0) then ad (1) splits at the date with the values given.
    void createSplitsForShare(const platform::store::ManagedObjectPtr& share, const platform::Date& startDate,
                              const QVariant& calculationType, const QVariant& calculationValue,
                              const ManagedObjectContextPtr& context);
    void createSplitForShare(const platform::store::ManagedObjectPtr& share, const platform::Date& startDate, qint64 splitType,
                             const QVariant& calculationType, const QVariant& calculationValue,
                             const ManagedObjectContextPtr& context);

    // Where a share's first splits start: the first of the partner's start month;
    // without a start date the first of the product's first sale month, else of the
    // earliest payment month of the partner's account; else no date.
    static platform::Date firstSplitDate(const platform::store::ManagedObjectPtr& share, const ManagedObjectContextPtr& context);
};

class TVKFixAEDCurrencyConversion {
public:
    // Imports the reports of one account again (each import saves itself or rolls
    // its own changes back) and rebuilds the account's cached product totals. On
    // the context's queue.
    using AccountRebuild =
        std::function<void(const platform::store::ObjectId& accountId, const QList<platform::store::ManagedObjectPtr>& reports,
                           const ManagedObjectContextPtr& context, const QString& basePath)>;

    TVKFixAEDCurrencyConversion(const QString& basePath, const ManagedObjectContextPtr& context, AccountRebuild rebuild);

    // Deletes the rates "currencyIdentifier = 0 && currencyCode != 'AED'"; true when
    // there was one.
    bool cleanupUnsupportedCurrencies();
    // The fix; false with the error when a save fails. Saves after the deletions and
    // after each account's rebuild, so a store never holds the old rates beside
    // summaries imported a second time.
    bool runMigration(platform::Error* error = nullptr);

    const QString& basePath() const { return m_basePath; }

private:
    QString m_basePath;
    ManagedObjectContextPtr m_context;
    AccountRebuild m_rebuild;
};

// Registers both: the share step for "Tarvek 3M6", the currency step after the last hop.
void tvk_registerStoreFixUpSteps(platform::store::MigrationManager& manager, TVKFixAEDCurrencyConversion::AccountRebuild rebuild);
