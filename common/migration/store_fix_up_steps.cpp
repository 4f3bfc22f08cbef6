/*
 * Repairs stored data while the store moves between model versions. tvk_registerStoreFixUpSteps
 * hooks two independent fixes into the migration manager: one bound to a version, one run after
 * the migration. The first walks the partner shares and writes dated split rows, ending in a
 * single save. The second deletes exchange rates and, if it found some, clears the summaries,
 * saves, and then has the reports imported again account by account through a callback, with a
 * save after each. Both work in the context the manager hands them.
 */
#include "common/migration/store_fix_up_steps.h"

#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/model_registration.h"

#include "platform/store/managed_object_context.h"
#include "platform/store/migration.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

using platform::Date;
using platform::store::ManagedObjectPtr;
using platform::store::ObjectId;

namespace {

// A null object, a missing value or one of another type all give a null Date, so callers can chain
// lookups and test only the result.
Date dateValue(const ManagedObjectPtr& object, const QString& key) {
    const QVariant v = object ? object->valueForKey(key) : QVariant();
    return v.isValid() && v.canConvert<Date>() ? v.value<Date>() : Date();
}

ManagedObjectPtr related(const ManagedObjectPtr& object, const QString& key) {
    return object ? object->objectForKey(key) : nullptr;
}

}  // namespace

// --- Partner shares ---

bool TVKPartnerShareToPartnerSplitMigration::runMigrationForContext(const ManagedObjectContextPtr& context,
                                                                    platform::Error* error) {
    bool ok = false;
    // The call blocks until the work is done, which is what allows ok and error to be captured by
    // reference.
    context->performAndWait([&] { ok = doMigrationWithContext(context, error); });
    return ok;
}

Date TVKPartnerShareToPartnerSplitMigration::firstSplitDate(const ManagedObjectPtr& share,
                                                            const ManagedObjectContextPtr& context) {
    const ManagedObjectPtr partner = related(share, QStringLiteral("partner"));
    // A partner who started on 17 March gets splits from 1 March.
    if (const Date start = dateValue(partner, QStringLiteral("startDate")); !start.isNull()) return kxf_beginningOfMonth(start);
    // Without a start date the share counted from the product's first sale.
    const ManagedObjectPtr product = related(share, QStringLiteral("product"));
    const Date sale = dateValue(product, QStringLiteral("firstSaleDate"));
    const Date adSale = dateValue(product, QStringLiteral("firstIAdSaleDate"));
    // Takes the earlier of the two dates, or the only one present: a sale on 14 March and an ad
    // sale on 20 February give 1 February.
    if (!sale.isNull() || !adSale.isNull())
        return kxf_beginningOfMonth(adSale.isNull() || (!sale.isNull() && sale < adSale) ? sale : adSale);
    const ManagedObjectPtr account = related(partner, QStringLiteral("connectAccount"));
    if (!account) return Date();
    Date earliest;
    // The payments are scanned in full because nothing here relies on their order; those without
    // an earned date do not count.
    for (const ManagedObjectPtr& payment : account->objectsForKey(QStringLiteral("payments"))) {
        const Date earned = dateValue(payment, QStringLiteral("earnedDate"));
        if (!earned.isNull() && (earliest.isNull() || earned < earliest)) earliest = earned;
    }
    Q_UNUSED(context);
    return !earliest.isNull() ? kxf_beginningOfMonth(earliest) : Date();
}

bool TVKPartnerShareToPartnerSplitMigration::doMigrationWithContext(const ManagedObjectContextPtr& context,
                                                                    platform::Error* error) {
    const auto shares = tvk_findInContext(QStringLiteral("TVKPartnerShare"), context, QString(), {}, error);
    if (!shares) return false;
    for (const ManagedObjectPtr& share : *shares) {
        const QVariant type = share->valueForKey(QStringLiteral("calculationType"));
        const QVariant value = share->valueForKey(QStringLiteral("calculationValue"));
        // The start date may be null when no source had one; the splits are then written without a
        // date.
        createSplitsForShare(share, firstSplitDate(share, context), type, value, context);
        const Date end = dateValue(related(share, QStringLiteral("partner")), QStringLiteral("endDate"));
        // The end month still counts: the share stops at the first of the next month.
        if (!end.isNull())
            createSplitsForShare(share, kxf_dateByAddingMonths(kxf_beginningOfMonth(end), 1), type, QVariant(QStringLiteral("0")),
                                 context);
    }
    // The only save of this step, so splits of all shares go out together.
    return context->save(error);
}

void TVKPartnerShareToPartnerSplitMigration::createSplitsForShare(const ManagedObjectPtr& share, const Date& startDate,
                                                                  const QVariant& calculationType,
                                                                  const QVariant& calculationValue,
                                                                  const ManagedObjectContextPtr& context) {
    createSplitForShare(share, startDate, 0, calculationType, calculationValue, context);
    createSplitForShare(share, startDate, 1, calculationType, calculationValue, context);
}

void TVKPartnerShareToPartnerSplitMigration::createSplitForShare(const ManagedObjectPtr& share, const Date& startDate,
                                                                 qint64 splitType, const QVariant& calculationType,
                                                                 const QVariant& calculationValue,
                                                                 const ManagedObjectContextPtr& context) {
    const ManagedObjectPtr split = tvk_insertIntoContext(QStringLiteral("TVKPartnerSplit"), context);
    split->setValueForKey(QStringLiteral("share"), QVariant::fromValue<platform::KeyValueCodingPtr>(share));
    split->setValueForKey(QStringLiteral("storedSplitType"), QVariant(splitType));
    split->setValueForKey(QStringLiteral("calculationType"), calculationType);
    split->setValueForKey(QStringLiteral("calculationValue"), calculationValue);
    // A null date is stored as an empty value rather than as a Date object that holds nothing.
    split->setValueForKey(QStringLiteral("startDate"), !startDate.isNull() ? QVariant::fromValue(startDate) : QVariant());
}

// --- Unusable exchange rates ---

TVKFixAEDCurrencyConversion::TVKFixAEDCurrencyConversion(const QString& basePath, const ManagedObjectContextPtr& context,
                                                         AccountRebuild rebuild)
    : m_basePath(basePath), m_context(context), m_rebuild(std::move(rebuild)) {}

bool TVKFixAEDCurrencyConversion::cleanupUnsupportedCurrencies() {
    // A rate for AED itself is kept even with identifier 0. The deletions stay pending in the
    // context until runMigration saves them.
    const auto rates = tvk_findInContext(QStringLiteral("TVKCurrencyExchangeRate"), m_context,
                                         QStringLiteral("currencyIdentifier = 0 && currencyCode != 'AED'"), {});
    if (!rates || rates->isEmpty()) return false;
    for (const ManagedObjectPtr& rate : *rates) m_context->deleteObject(rate);
    return true;
}

bool TVKFixAEDCurrencyConversion::runMigration(platform::Error* error) {
    // Without such rates the summaries are left alone and the fix counts as done, so the costly
    // reimport runs only when something was deleted.
    if (!cleanupUnsupportedCurrencies()) return true;
    const auto reports = tvk_findInContext(QStringLiteral("TVKReport"), m_context, QString(), {}, error);
    if (!reports) return false;
    // The summaries are rebuilt from the reports, so with no reports to import they are kept.
    if (!reports->isEmpty()) {
        for (const char* entity : {"TVKDailySummary", "TVKWeeklySummary", "TVKMonthlySummary", "TVKYearlySummary",
                                   "TVKMonthlyFreeSummary", "TVKMonthlyFinancialSummary"})
            tvk_deleteAllFromContext(QLatin1String(entity), m_context);
    }
    // The deletions are saved before any import: a report whose import fails rolls
    // back its own changes only, never the deletions.
    if (!m_context->save(error)) return false;
    // QHash has no fixed order, so this list remembers accounts as they first appear. Reports of
    // accounts A, B, A give the order A, B, with two reports under A. Reports without an account
    // share the null id and form a group of their own.
    QList<ObjectId> order;
    QHash<ObjectId, QList<ManagedObjectPtr>> byAccount;
    for (const ManagedObjectPtr& report : *reports) {
        const ManagedObjectPtr account = report->objectForKey(QStringLiteral("connectAccount"));
        const ObjectId id = account ? account->objectId() : ObjectId();
        if (!byAccount.contains(id)) order << id;
        byAccount[id] << report;
    }
    for (const ObjectId& id : order) {
        // The callback may be empty, and calling an empty std::function would throw.
        if (m_rebuild) m_rebuild(id, byAccount.value(id), m_context, m_basePath);
        // Saving per account means a failure here leaves the accounts before it already stored.
        if (!m_context->save(error)) return false;
    }
    return true;
}

void tvk_registerStoreFixUpSteps(platform::store::MigrationManager& manager,
                                 TVKFixAEDCurrencyConversion::AccountRebuild rebuild) {
    // The steps' contexts are on the older versions' models: their objects are of the
    // entity classes only once these are registered.
    registerTarvekEntityClasses();
    // This step keeps no state, so a fresh object is made for each run.
    manager.registerStepForMigration(TVKPartnerShareToPartnerSplitMigration::kVersion,
                                     [](const platform::store::MigrationStepInput& input, platform::Error* error) {
                                         return TVKPartnerShareToPartnerSplitMigration().runMigrationForContext(input.context,
                                                                                                                error);
                                     });
    manager.registerPostMigrationStep(
        [rebuild = std::move(rebuild)](const platform::store::MigrationStepInput& input, platform::Error* error) {
            // The folder that holds the store file: a store at /data/main.sqlite gives /data.
            const QString basePath = QFileInfo(input.storePath).absolutePath();
            return TVKFixAEDCurrencyConversion(basePath, input.context, rebuild).runMigration(error);
        });
}
