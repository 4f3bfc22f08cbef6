/*
 * Rebuilds the stored totals of an account's products: units, revenue in the selected currency and
 * ad revenue, over the whole history and over six nested periods that end at the account's last
 * sale. The constructor fixes the period bounds, and updateCacheWithFullRebuild then starts a
 * rebuild that works from record ids in small groups and saves along the way. Order matters: ad
 * revenue is written to a record before its revenue with ads, which reads it back, and in-app
 * purchases are added to an app's last day after the other sums are done. A stop request is
 * remembered and ends the work between groups.
 */
#include "common/analytics/calculations.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/money/currency_converter.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_daily_summary.h"
#include "common/model/tvk_i_ad_day_data.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_product_totals.h"
#include "common/model/tvk_property.h"

#include "platform/foundation/calendar.h"
#include "platform/foundation/variant_number.h"

#include <QHash>

#include <limits>
#include <optional>

using platform::Date;
using platform::Decimal;
using platform::store::ObjectId;

namespace {

// The period half of a record's key. totalsKey joins it to a property name, so "last7Days" and
// "Refunds" give "last7DaysRefunds"; changing a string here changes which field is written.
const QString kTotal = QStringLiteral("total");
const QString kLastDay = QStringLiteral("lastDay");
const QString kLast7Days = QStringLiteral("last7Days");
const QString kLast14Days = QStringLiteral("last14Days");
const QString kLastMonth = QStringLiteral("lastMonth");
const QString kLast6Months = QStringLiteral("last6Months");
const QString kLastYear = QStringLiteral("lastYear");
// Written through totalsKey but read back as plain prefix plus name. Both give the same key
// because this name does not begin with "Total".
const QString kIAdRevenue = QStringLiteral("IAdRevenue");

// An absent or unreadable figure becomes 0 here. The summary must not be null; the summing loop
// checks that first.
qint64 unitsOf(const TVKSummaryPtr& summary, const QString& key) { return summary->valueForKey(key).toLongLong(); }

// Stored figures are outside input too (an older import, a copied database): a sum
// that leaves the 64-bit range stops at its edge instead of wrapping around to a
// figure of the other sign, and says so once per rebuild.
void addChecked(qint64& sum, qint64 value, bool& overflowed) {
    // The builtin stores the wrapped result even when it reports an overflow, so the edge is
    // assigned afterwards. Two numbers can overflow only when they share a sign, so the sign of
    // the added value tells which edge was passed: the maximum plus 1 wraps to the minimum and is
    // put back to the maximum. The flag is set and never cleared here, so one flag can serve many
    // sums.
    if (!__builtin_add_overflow(sum, value, &sum)) return;
    sum = value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    overflowed = true;
}

// A null date becomes 0, the start of 1970, and so falls before any bound later than that: its
// figures then count in the whole history but in none of the periods.
double unixSecondsOf(const Date& date) { return date.isNull() ? 0.0 : date.unixSeconds(); }

// An absent figure counts 0.
Decimal decimalValue(const QVariant& value) { return platform::decimalOfNumber(value).value_or(Decimal()); }

QVariant decimalVariant(const Decimal& value) { return QVariant::fromValue(value); }

// Null products are skipped. The ids travel as one variant because the "in" predicate takes the
// whole list as a single argument.
QVariant productIdVariant(const QList<std::shared_ptr<TVKProduct>>& products) {
    QList<ObjectId> ids;
    for (const auto& product : products)
        if (product) ids.append(product->objectId());
    return QVariant::fromValue(ids);
}

// A record without a product drops out, so the result can be shorter than the input and positions
// in the two lists need not match.
QList<ObjectId> productIdsOf(const Calculations::TotalsList& totals) {
    QList<ObjectId> ids;
    for (const auto& record : totals)
        if (record && record->product()) ids.append(record->product()->objectId());
    return ids;
}

}  // namespace

std::unique_ptr<Calculations> Calculations::calculationsWithAccount(const std::shared_ptr<TVKConnectAccount>& account,
                                                                    std::shared_ptr<CurrencyConverter> converter) {
    return std::make_unique<Calculations>(account, std::move(converter));
}

Calculations::Calculations(const std::shared_ptr<TVKConnectAccount>& account, std::shared_ptr<CurrencyConverter> converter)
    : m_account(account), m_converter(std::move(converter)) {
    // Without an account the context stays unset too, and the rebuild returns before doing
    // anything.
    if (!account) return;
    // Shares ownership, so the context lives at least as long as this object. This needs a context
    // that is already held by a shared pointer.
    if (auto* context = account->context()) m_context = context->shared_from_this();
    const Date lastSale = account->lastSaleDate();
    if (lastSale.isNull()) return;  // every reference date stays at 1970
    const platform::Calendar calendar = tvk_pacificUSCalendar();
    const auto back = [&](qint64 days) { return unixSecondsOf(kxf_dateByAddingDays(lastSale, -days, calendar)); };
    // The "last day" is the day of the last sale, whatever today's date is. All the other bounds
    // are counted back from it as well.
    m_yesterday = lastSale.unixSeconds();
    m_sevenDaysAgo = back(7);
    m_fourteenDaysAgo = back(14);
    // Months and years are fixed spans of 30, 180 and 365 days. The bounds are tested with "less
    // than", so a day that lies exactly on one still counts in its period.
    m_oneMonthAgo = back(30);
    m_sixMonthsAgo = back(180);
    m_oneYearAgo = back(365);
}

// The argument is ignored: a call always rebuilds everything. A stopped rebuild leaves the
// imported mark as it was. The mark is not saved here, nor are records still waiting below the
// save threshold; both stay as pending changes in the context for the caller to save.
void Calculations::updateCacheWithFullRebuild(bool /*fullRebuild*/) {
    if (!m_context) return;
    auto property = tvk_findFirstInContext<TVKProperty>(m_context, QStringLiteral("name == %@"), {kHasImportedPropertyName});
    fullRebuild();
    if (m_stopped) return;
    if (!property) {
        property = tvk_insertIntoContext<TVKProperty>(m_context);
        if (!property) return;
        property->setName(kHasImportedPropertyName);
    }
    property->setValue(1);
}

void Calculations::fullRebuild() {
    if (!m_account || !m_context) return;
    // The ids alone, of the products and of their records: a large catalogue's objects
    // are never all held at once.
    const QVariant productIds = productIdVariant(m_account->products());
    // With no products there is nothing to fetch. The stop callback is asked here too, before the
    // first trip to the store.
    if (productIds.value<QList<ObjectId>>().isEmpty() || shouldStop()) return;

    platform::Error error;
    const auto found = totalsIds(productIds, &error);
    if (!found) {
        qWarning("Error fetching product totals: %s", qPrintable(error.localizedDescription()));
        return;
    }
    const QList<ObjectId>& ids = *found;
    if (ids.isEmpty()) return;

    // A few products at a time: their summaries and ad days are read, summed and let go
    // before the next group's are read, so the rebuild holds a small part of a long
    // history at once. Each record is whole once its group is done.
    constexpr qsizetype kProductsPerGroup = 8;
    // The layers are chosen once over all of the account's products, not by each group.
    const auto layering = TVKSimpleSummaryCalculator::layeringForAccount(m_account);
    // Ids are kept rather than records, so the second loop can load these records afresh and the
    // list itself holds no objects in memory.
    QList<ObjectId> withoutSummaries;
    // Keeps changed records alive until a save succeeds. A later pass appends the same record
    // again if it has not been saved yet, so the size counts appended entries rather than distinct
    // records.
    TotalsList unsaved;
    bool anySummaries = false;
    // With 20 ids the groups start at 0, 8 and 16; mid() cuts the last one to the 4 that remain.
    for (qsizetype first = 0; first < ids.size(); first += kProductsPerGroup) {
        if (shouldStop()) return;
        const TotalsList group = recordsWithIds(ids.mid(first, kProductsPerGroup));
        const QList<ObjectId> groupProducts = productIdsOf(group);
        const auto iAdData = tvk_findInContext<TVKIAdDayData>(m_context, QStringLiteral("product in %@"),
                                                              {QVariant::fromValue(groupProducts)}, &error);
        if (!iAdData) {
            // Without the ad days the revenue with ads would be wrong: the group's fields stay as they were.
            qWarning("Error fetching ad days: %s", qPrintable(error.localizedDescription()));
            return;
        }
        // Ad revenue first: the revenue-with-ads fields read it back from the records.
        calculateIAdRevenueForTotals(group, *iAdData);
        unsaved += group;
        TVKSimpleSummaryCalculator calculator(m_account, groupProducts, layering);
        if (!calculator.hasSummaries()) {
            // Summed only when some other group has summaries: an account without any
            // keeps its figures.
            withoutSummaries += ids.mid(first, kProductsPerGroup);
        } else {
            anySummaries = true;
            // The in-app purchase step is left out here on purpose of order: a purchase's record
            // may sit in a later group and still hold its old last-day revenue.
            calculateTotals(group, calculator);
        }
        saveWhenMany(unsaved);
    }
    // At this point ad revenue has been rewritten, but the unit and revenue fields have not been
    // touched and the in-app purchase pass does not run.
    if (!anySummaries) return;
    // Some group had summaries, so the groups set aside are summed as well, which replaces their
    // old figures. Their ad revenue was already written in the first loop and is read back from
    // the records here.
    for (qsizetype first = 0; first < withoutSummaries.size(); first += kProductsPerGroup) {
        if (shouldStop()) return;
        const TotalsList group = recordsWithIds(withoutSummaries.mid(first, kProductsPerGroup));
        TVKSimpleSummaryCalculator calculator(m_account, productIdsOf(group), layering);
        calculateTotals(group, calculator);
        unsaved += group;
        saveWhenMany(unsaved);
    }
    // This pass reads no summaries or ad days, so it goes in steps of the save size instead of
    // eight. It has to start after both loops above, since it adds up last-day figures that they
    // write.
    for (qsizetype first = 0; first < ids.size(); first += kProductsPerSave) {
        if (shouldStop()) return;
        const TotalsList part = recordsWithIds(ids.mid(first, kProductsPerSave));
        addInAppPurchasesToLastDay(part);
        unsaved += part;
        saveWhenMany(unsaved);
    }
}

// Returns the ids of the totals records that belong to the given products, or nothing if any step
// fails, so a caller never gets a partial list.
std::optional<QList<ObjectId>> Calculations::totalsIds(const QVariant& productIds, platform::Error* error) const {
    platform::store::FetchRequest request;
    request.entityName = TVKProductTotals::tvk_entityName();
    request.predicate = *platform::store::Predicate::parse(QStringLiteral("product in %@"), {productIds});
    // Just the ids are wanted, so the fetch need not bring the records' values along.
    request.includesPropertyValues = false;
    auto ids = m_context->fetchObjectIds(request, error);
    if (!ids) return std::nullopt;
    // Records inserted and not saved yet take their lasting ids now: the saves along
    // the way would leave their temporary ones pointing nowhere.
    ManagedObjectList inserted;
    // Runs parallel to the inserted list and remembers where each id came from. If positions 1 and
    // 4 of the ids are temporary, this holds 1 and 4, and the second inserted object's lasting id
    // goes back to position 4.
    QList<qsizetype> at;
    for (qsizetype i = 0; i < ids->size(); ++i) {
        if (!ids->at(i).isTemporary()) continue;
        if (auto object = m_context->existingObjectWithId(ids->at(i), error)) {
            inserted.append(object);
            at.append(i);
        } else {
            // One record that cannot be loaded fails the whole lookup, instead of being left out
            // of the rebuild unnoticed.
            return std::nullopt;
        }
    }
    if (!inserted.isEmpty()) {
        if (!m_context->obtainPermanentIds(inserted, error)) return std::nullopt;
        for (qsizetype i = 0; i < inserted.size(); ++i) (*ids)[at[i]] = inserted[i]->objectId();
    }
    return ids;
}

// Keeps the order of the ids but drops those that no longer lead to a totals record, so the result
// may be shorter than asked for or empty.
Calculations::TotalsList Calculations::recordsWithIds(const QList<ObjectId>& ids) const {
    TotalsList records;
    records.reserve(ids.size());
    for (const ObjectId& id : ids)
        if (auto record = std::dynamic_pointer_cast<TVKProductTotals>(tvk_existingObjectWithId(m_context, id)))
            records.append(std::move(record));
    return records;
}

void Calculations::saveWhenMany(TotalsList& unsaved) {
    // The check comes after a whole group has been added, so the list can be somewhat past the
    // threshold when it saves. After a failed save the list is kept and keeps growing, and the
    // next call tries again.
    if (unsaved.size() < kProductsPerSave) return;
    // Pushed on, and written by the root before the context's next push: a changed
    // record is held strongly, with its values from before, until saved.
    platform::Error error;
    if (!tvk_saveWithParent(m_context, &error)) {
        // Kept as they are for the caller's own save.
        qWarning("The rebuilt totals could not be saved yet: %s", qPrintable(error.localizedDescription()));
        return;
    }
    // Saved and unchanged, the context holds them weakly: let go, they are gone.
    unsaved.clear();
}

bool Calculations::shouldStop() {
    // Once the answer is yes the callback is not asked again. That lets updateCacheWithFullRebuild
    // see from the same flag that fullRebuild left early.
    if (!m_stopped && m_shouldStop && m_shouldStop()) m_stopped = true;
    return m_stopped;
}

// Gives 0 when there is no converter, no amount, no conversion result or a result that is not a
// number. The last case matters for the sums: a single NaN added to one would turn the whole total
// into NaN.
Decimal Calculations::convertedFromUSD(const QVariant& amount, const Date& date) const {
    if (!m_converter || !amount.isValid()) return Decimal();
    const auto converted = m_converter->convertToSelectedCurrencyFromUSD(decimalValue(amount), date);
    return converted && !converted->isNaN() ? *converted : Decimal();
}

void Calculations::calculateIAdRevenueForTotals(const TotalsList& totals, const QList<std::shared_ptr<TVKIAdDayData>>& iAdData) {
    // Grouped once up front, so that the loop over the records does not have to search all ad days
    // again for each product.
    QHash<ObjectId, QList<std::shared_ptr<TVKIAdDayData>>> byProduct;
    for (const auto& day : iAdData)
        if (day) byProduct[TVKSummaryCalculator::productIdOf(day)].append(day);

    for (const auto& record : totals) {
        if (!record) continue;
        Decimal all, year, sixMonths, month, fourteen, seven, lastDay;
        const auto product = record->product();
        for (const auto& day : byProduct.value(product ? product->objectId() : ObjectId())) {
            const Date date = day->date();
            const Decimal revenue = convertedFromUSD(day->valueForKey(QStringLiteral("revenue")), date);
            all += revenue;
            // The periods nest: the first bound the day misses ends the chain.
            const double seconds = unixSecondsOf(date);
            if (seconds < m_oneYearAgo) continue;
            year += revenue;
            if (seconds < m_sixMonthsAgo) continue;
            sixMonths += revenue;
            if (seconds < m_oneMonthAgo) continue;
            month += revenue;
            if (seconds < m_fourteenDaysAgo) continue;
            fourteen += revenue;
            if (seconds < m_sevenDaysAgo) continue;
            seven += revenue;
            // There is no upper bound, so a day after the last sale would count in all the
            // periods. A day 10 days before it has been added to the sums down to fourteen and
            // left the chain at the seven-day test.
            if (seconds < m_yesterday) continue;
            lastDay += revenue;
        }
        // Written even when the product has no ad days: the zeros replace whatever an earlier
        // rebuild left.
        setValue(decimalVariant(all), record, kIAdRevenue, kTotal);
        setValue(decimalVariant(year), record, kIAdRevenue, kLastYear);
        setValue(decimalVariant(sixMonths), record, kIAdRevenue, kLast6Months);
        setValue(decimalVariant(month), record, kIAdRevenue, kLastMonth);
        setValue(decimalVariant(fourteen), record, kIAdRevenue, kLast14Days);
        setValue(decimalVariant(seven), record, kIAdRevenue, kLast7Days);
        setValue(decimalVariant(lastDay), record, kIAdRevenue, kLastDay);
    }
}

// Runs both passes over one list of records. Purchases whose own records are outside that list
// count with the last-day revenue they already hold.
void Calculations::doCalculationsForTotals(const TotalsList& totals, TVKSummaryCalculator& summaryCalculator) {
    calculateTotals(totals, summaryCalculator);
    addInAppPurchasesToLastDay(totals);
}

// Expects the records to carry their new ad revenue already, since the revenue step reads it from
// them for each period.
void Calculations::calculateTotals(const TotalsList& totals, TVKSummaryCalculator& summaryCalculator) {
    // The last year's dailies, fetched once for the account and grouped by product.
    TVKSummariesByProduct dailiesByProduct;
    for (const auto& daily : summaryCalculator.dailySummariesFromDate(Date::fromUnixSeconds(m_oneYearAgo)))
        dailiesByProduct[TVKSummaryCalculator::productIdOf(daily)].append(daily);

    for (const auto& record : totals) {
        if (!record) continue;
        const auto product = record->product();
        // A record without a product gets a null id and empty lists below, so its fields are
        // written as zeros.
        const ObjectId productId = product ? product->objectId() : ObjectId();

        // The whole-history figures come from the calculator's own choice of summaries, asked
        // separately for units and for revenue. The period figures further down use one list of
        // dailies for both.
        doSalesAndTrendsCalculationsForTotals(
            record,
            productId.isNull() ? TVKSummaryList() : summaryCalculator.summariesForProductID(productId, TVKCalculationTypeUnits),
            true, kTotal);
        doRevenueCalculationsForTotals(
            record,
            productId.isNull() ? TVKSummaryList() : summaryCalculator.summariesForProductID(productId, TVKCalculationTypeRevenue),
            true, kTotal);

        // One pass: the period lists nest.
        const TVKSummaryList yearList = productId.isNull() ? TVKSummaryList() : dailiesByProduct.value(productId);
        TVKSummaryList sixMonths, month, fourteen, seven, lastDay;
        for (const auto& daily : yearList) {
            // A daily belongs to a period by its end date. The year is not tested again, because
            // the list was fetched from that bound.
            const double end = unixSecondsOf(daily->valueForKey(QStringLiteral("endDate")).value<Date>());
            if (end < m_sixMonthsAgo) continue;
            sixMonths.append(daily);
            if (end < m_oneMonthAgo) continue;
            month.append(daily);
            if (end < m_fourteenDaysAgo) continue;
            fourteen.append(daily);
            if (end < m_sevenDaysAgo) continue;
            seven.append(daily);
            if (end < m_yesterday) continue;
            lastDay.append(daily);
        }
        doAllCalculationsForTotals(record, seven, true, kLast7Days);
        doAllCalculationsForTotals(record, lastDay, true, kLastDay);
        // The four longer periods store just upgrades, total units, total revenue and revenue with
        // ads; the detailed fields are written for the whole history, the last seven days and the
        // last day.
        doAllCalculationsForTotals(record, yearList, false, kLastYear);
        doAllCalculationsForTotals(record, sixMonths, false, kLast6Months);
        doAllCalculationsForTotals(record, month, false, kLastMonth);
        doAllCalculationsForTotals(record, fourteen, false, kLast14Days);
    }
}

void Calculations::addInAppPurchasesToLastDay(const TotalsList& totals) {
    // After the whole first pass: an app adds the last-day revenue its in-app
    // purchases got in their own records. The purchases of all the records' products
    // come in one fetch: asking each product for its own would make one trip to the
    // store per product, each looking through every pending change of the rebuild.
    const QList<ObjectId> ids = productIdsOf(totals);
    // Empty means the fetch failed or did not run, and products are then asked one by one. A
    // present but empty hash means the fetch worked and found no purchases.
    std::optional<QHash<ObjectId, QList<std::shared_ptr<TVKProduct>>>> purchasesByParent;
    if (m_context && !ids.isEmpty()) {
        platform::Error error;
        const auto purchases =
            tvk_findInContext<TVKProduct>(m_context, QStringLiteral("parent IN %@"), {QVariant::fromValue(ids)}, &error);
        if (purchases) {
            purchasesByParent.emplace();
            for (const auto& purchase : *purchases)
                if (const auto parent = purchase ? purchase->parent() : nullptr)
                    (*purchasesByParent)[parent->objectId()].append(purchase);
        } else {
            qWarning("Error fetching in-app purchases: %s", qPrintable(error.localizedDescription()));
        }
    }
    for (const auto& record : totals) {
        if (!record) continue;
        const auto product = record->product();
        // Without the fetch each product is asked for its own purchases.
        const Decimal revenue = purchasesByParent && product ? lastDayOfRevenueIncludingInAppPurchases(
                                                                   product, purchasesByParent->value(product->objectId()))
                                                             : lastDayOfRevenueIncludingInAppPurchases(product);
        // Goes to a field of its own and leaves the app's last-day revenue as it is, so running
        // this pass twice gives the same figure instead of adding the purchases twice.
        setValue(decimalVariant(revenue), record, QStringLiteral("TotalRevenueWithIAdsAndInAppPurchases"), kLastDay);
    }
}

void Calculations::doAllCalculationsForTotals(const std::shared_ptr<TVKProductTotals>& totals, const TVKSummaryList& summaries,
                                              bool includeAllFields, const QString& prefix) {
    doSalesAndTrendsCalculationsForTotals(totals, summaries, includeAllFields, prefix);
    doRevenueCalculationsForTotals(totals, summaries, includeAllFields, prefix);
}

void Calculations::doSalesAndTrendsCalculationsForTotals(const std::shared_ptr<TVKProductTotals>& totals,
                                                         const TVKSummaryList& summaries, bool includeAllFields,
                                                         const QString& prefix) {
    // The lambda captures by reference, which works because the overload below calls it before
    // returning and does not keep it.
    doSalesAndTrendsCalculationsForTotals(totals, summaries, includeAllFields, [&](const UnitSums& sums) {
        if (includeAllFields) {
            setValue(sums.educational, totals, QStringLiteral("EducationalUnits"), prefix);
            setValue(sums.free, totals, QStringLiteral("FreeUnits"), prefix);
            setValue(sums.gifts, totals, QStringLiteral("Gifts"), prefix);
            setValue(sums.giftRedemptions, totals, QStringLiteral("GiftRedemptions"), prefix);
            setValue(sums.paid, totals, QStringLiteral("PaidUnits"), prefix);
            setValue(sums.promo, totals, QStringLiteral("PromoUnits"), prefix);
            setValue(sums.refunds, totals, QStringLiteral("Refunds"), prefix);
            setValue(sums.unitsWithRevenue, totals, QStringLiteral("UnitsWithRevenue"), prefix);
        }
        setValue(sums.upgrades, totals, QStringLiteral("Upgrades"), prefix);
        // Total units are units with revenue plus free units: 120 and 30 give 150. The addition is
        // checked again, because two sums that each fit, or were held at the edge, can still
        // overflow together.
        qint64 total = sums.unitsWithRevenue;
        bool overflowed = false;
        addChecked(total, sums.free, overflowed);
        if (overflowed) noteOverflow(totals);
        setValue(total, totals, QStringLiteral("TotalUnits"), prefix);
    });
}

void Calculations::doSalesAndTrendsCalculationsForTotals(const std::shared_ptr<TVKProductTotals>& totals,
                                                         const TVKSummaryList& summaries, bool includeAllFields,
                                                         const std::function<void(const UnitSums&)>& block) {
    UnitSums sums;
    bool overflowed = false;
    for (const auto& summary : summaries) {
        if (!summary) continue;
        addChecked(sums.upgrades, unitsOf(summary, QStringLiteral("upgrades")), overflowed);
        addChecked(sums.unitsWithRevenue, unitsOf(summary, QStringLiteral("totalUnitsWithRevenue")), overflowed);
        addChecked(sums.free, unitsOf(summary, QStringLiteral("freeUnits")), overflowed);
        // Without the detailed fields the remaining sums stay 0. A block must therefore not write
        // them in that case, or it would store zeros as if they were figures.
        if (!includeAllFields) continue;
        addChecked(sums.educational, unitsOf(summary, QStringLiteral("educationalUnits")), overflowed);
        addChecked(sums.gifts, unitsOf(summary, QStringLiteral("gifts")), overflowed);
        addChecked(sums.giftRedemptions, unitsOf(summary, QStringLiteral("giftRedemptions")), overflowed);
        addChecked(sums.paid, unitsOf(summary, QStringLiteral("paidUnits")), overflowed);
        addChecked(sums.promo, unitsOf(summary, QStringLiteral("promoUnits")), overflowed);
        addChecked(sums.refunds, unitsOf(summary, QStringLiteral("refunds")), overflowed);
    }
    if (overflowed) noteOverflow(totals);
    // Called for an empty list too, so a period without sales is written as 0 and does not keep
    // its former value.
    if (block) block(sums);
}

void Calculations::noteOverflow(const std::shared_ptr<TVKProductTotals>& totals) {
    // The flag belongs to this object and is not reset, so the warning names the first product
    // affected and later ones pass silently.
    if (m_overflowNoted) return;
    m_overflowNoted = true;
    const auto product = totals ? totals->product() : nullptr;
    qWarning("The unit totals of %s go beyond the 64-bit range; they are held at its edge",
             product ? qPrintable(QStringLiteral("product \"%1\"").arg(product->name())) : "a product");
}

void Calculations::doRevenueCalculationsForTotals(const std::shared_ptr<TVKProductTotals>& totals,
                                                  const TVKSummaryList& summaries, bool includeAllFields, const QString& prefix) {
    doRevenueCalculationsForTotals(totals, summaries, includeAllFields, [&](const RevenueSums& sums) {
        if (includeAllFields) {
            setValue(decimalVariant(sums.educational), totals, QStringLiteral("EducationalRevenue"), prefix);
            setValue(decimalVariant(sums.gift), totals, QStringLiteral("GiftRevenue"), prefix);
            setValue(decimalVariant(sums.giftRedemption), totals, QStringLiteral("GiftRedemptionRevenue"), prefix);
            setValue(decimalVariant(sums.paidUnit), totals, QStringLiteral("PaidUnitRevenue"), prefix);
            setValue(decimalVariant(sums.refund), totals, QStringLiteral("RefundRevenue"), prefix);
        }
        setValue(decimalVariant(sums.total), totals, QStringLiteral("TotalRevenue"), prefix);
        // The ad revenue was converted when it was stored, so it is added as it stands. It must
        // come from the same period: 40 of sales and 2.5 of ads give 42.5 with ads.
        const Decimal ads = totals ? decimalValue(totals->valueForKey(prefix + kIAdRevenue)) : Decimal();
        setValue(decimalVariant(sums.total + ads), totals, QStringLiteral("TotalRevenueWithIAds"), prefix);
    });
}

void Calculations::doRevenueCalculationsForTotals(const std::shared_ptr<TVKProductTotals>& /*totals*/,
                                                  const TVKSummaryList& summaries, bool includeAllFields,
                                                  const std::function<void(const RevenueSums&)>& block) {
    RevenueSums sums;
    for (const auto& summary : summaries) {
        if (!summary) continue;
        const Date end = summary->valueForKey(QStringLiteral("endDate")).value<Date>();
        // Each summary is converted at its own end date before it is added. Summing in USD first
        // and converting once would apply a single day's rate to the whole period.
        sums.total += convertedFromUSD(summary->valueForKey(QStringLiteral("totalRevenueInUSD")), end);
        if (!includeAllFields) continue;
        sums.educational += convertedFromUSD(summary->valueForKey(QStringLiteral("educationalRevenueInUSD")), end);
        sums.gift += convertedFromUSD(summary->valueForKey(QStringLiteral("giftRevenueInUSD")), end);
        sums.giftRedemption += convertedFromUSD(summary->valueForKey(QStringLiteral("giftRedemptionRevenueInUSD")), end);
        sums.paidUnit += convertedFromUSD(summary->valueForKey(QStringLiteral("paidUnitRevenueInUSD")), end);
        sums.refund += convertedFromUSD(summary->valueForKey(QStringLiteral("refundRevenueInUSD")), end);
    }
    if (block) block(sums);
}

QString Calculations::totalsKey(const QString& property, const QString& prefix) {
    // Avoids a doubled word in the whole-history keys: "total" and "TotalUnits" give "totalUnits",
    // as mid(5) drops the five letters of "Total". "last7Days" keeps it and gives
    // "last7DaysTotalUnits", and "total" with "Refunds" gives "totalRefunds".
    if (prefix == kTotal && property.startsWith(QStringLiteral("Total"))) return prefix + property.mid(5);
    return prefix + property;
}

void Calculations::setValue(const QVariant& value, const std::shared_ptr<TVKProductTotals>& totals, const QString& property,
                            const QString& prefix) {
    if (!totals) return;
    const QString key = totalsKey(property, prefix);
    platform::Error error;
    // A key the record refuses is logged and skipped, so the remaining fields are still written.
    if (!totals->setValueForKey(key, value, &error))
        qWarning("Could not set %s on product totals: %s", qPrintable(key), qPrintable(error.localizedDescription()));
}

Decimal Calculations::lastDayOfRevenueIncludingInAppPurchases(const std::shared_ptr<TVKProduct>& product) {
    if (!product) return Decimal();
    return lastDayOfRevenueIncludingInAppPurchases(product, product->inAppPurchases());
}

Decimal Calculations::lastDayOfRevenueIncludingInAppPurchases(const std::shared_ptr<TVKProduct>& product,
                                                              const QList<std::shared_ptr<TVKProduct>>& inAppPurchases) {
    if (!product) return Decimal();
    Decimal revenue;
    // The app counts with its ad revenue, while its purchases below count without theirs. An app
    // at 10 with ads and purchases at 3 and 2 give 15; a missing record or figure counts 0.
    if (const auto totals = product->totals()) revenue = totals->lastDayTotalRevenueWithIAds().value_or(Decimal());
    for (const auto& inAppPurchase : inAppPurchases) {
        if (!inAppPurchase) continue;
        if (const auto totals = inAppPurchase->totals()) revenue += totals->lastDayTotalRevenue().value_or(Decimal());
    }
    return revenue;
}
