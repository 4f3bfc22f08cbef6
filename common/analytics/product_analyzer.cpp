#include "common/analytics/product_analyzer.h"

#include "common/analytics/grouped_fetch.h"
#include "common/analytics/summary_calculator.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/catalogue/store_front.h"

#include "platform/foundation/calendar.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/store/managed_object.h"
#include "platform/store/managed_object_context.h"

#include <QSet>

#include <algorithm>

using platform::Date;
using platform::Decimal;
using platform::store::AttributeType;
using platform::store::ExpressionDescription;
using platform::store::FetchProperty;
using platform::store::FetchRequest;
using platform::store::FetchResultType;
using platform::store::ObjectId;
using platform::store::Predicate;

namespace {

const QString kProduct = QStringLiteral("product");
const QString kStartDate = QStringLiteral("startDate");
const QString kEndDate = QStringLiteral("endDate");
const QString kDate = QStringLiteral("date");
const QString kRevenue = QStringLiteral("revenue");
const QString kIAdRevenue = QStringLiteral("iAdRevenue");
const QString kCountryIdentifier = QStringLiteral("countryIdentifier");
const QString kTotalRevenue = QStringLiteral("totalRevenue");
const QString kTotalRevenueWithIAds = QStringLiteral("totalRevenueWithIAds");
const QString kIAdEntity = QStringLiteral("TVKIAdDayData");
const QString kRecordEntity = QStringLiteral("TVKReportRecord");
const QString kSummaryEntity = QStringLiteral("TVKReportSummary");

// The USD amounts of a row and the keys their converted amounts go under.
const QList<std::pair<QString, QString>>& usdToCurrencyPairs() {
    static const QList<std::pair<QString, QString>> pairs = {{"educationalRevenueInUSD", "educationalRevenue"},
                                                             {"giftRevenueInUSD", "giftRevenue"},
                                                             {"paidUnitRevenueInUSD", "paidUnitRevenue"},
                                                             {"refundRevenueInUSD", "refundRevenue"},
                                                             {"totalRevenueInUSD", "totalRevenue"},
                                                             {"iAdRevenue", "iAdRevenue"}};
    return pairs;
}

QVariant dateArgument(const Date& date) { return QVariant::fromValue(date); }
QVariant idsArgument(const TVKProductIds& ids) { return QVariant::fromValue(ids); }
Predicate predicateOf(const QString& format, const QVariantList& arguments) { return tvk_predicateOrNone(format, arguments); }

const TVKRowKey kProductKey = tvk_rowKey(kProduct);
const TVKRowKey kStartDateKey = tvk_rowKey(kStartDate);
const TVKRowKey kEndDateKey = tvk_rowKey(kEndDate);
const TVKRowKey kTotalRevenueKey = tvk_rowKey(kTotalRevenue);
const TVKRowKey kIAdRevenueKey = tvk_rowKey(kIAdRevenue);
const TVKRowKey kTotalRevenueWithIAdsKey = tvk_rowKey(kTotalRevenueWithIAds);

// A product and a period start.
struct PeriodKey {
    ObjectId product;
    Date start;
    friend bool operator==(const PeriodKey&, const PeriodKey&) = default;
};
size_t qHash(const PeriodKey& key, size_t seed = 0) {
    return qHash(key.product, seed) ^ (qHash(key.start, seed) * 0x9e3779b97f4a7c15ull);
}

// The keys among the given ones (all of them for none).
QStringList onlyKeys(const QStringList& keys, const QSet<QString>& wanted) {
    if (wanted.isEmpty()) return keys;
    QStringList out;
    for (const QString& key : keys)
        if (wanted.contains(key)) out << key;
    return out;
}

Decimal decimalAt(const TVKRow& row, TVKRowKey key) { return row.decimal(key).value_or(Decimal()); }

Date dateAt(const TVKRow& row, TVKRowKey key) { return row.date(key).value_or(Date()); }

ObjectId idAt(const TVKRow& row, TVKRowKey key) {
    const QVariant v = row.value(key);
    if (v.metaType() == QMetaType::fromType<ObjectId>()) return v.value<ObjectId>();
    if (const auto object = platform::objectFromVariant<platform::store::ManagedObject>(v)) return object->objectId();
    return ObjectId();
}

QList<TVKRowKey> rowKeys(const QStringList& keys) {
    QList<TVKRowKey> out;
    for (const QString& k : keys) out << tvk_rowKey(k);
    return out;
}

void addInto(TVKRow& target, const TVKRow& source, const QList<TVKRowKey>& keys) {
    for (TVKRowKey key : keys) target.insertDecimal(key, decimalAt(target, key).plus(decimalAt(source, key)));
}

QStringList numericKeysOf(const QString& entityName, const platform::store::ManagedObjectModel& model,
                          const QStringList& without = {}) {
    QStringList keys = TVKObjectIntrospector::numericPropertiesForEntity(model.entity(entityName)).keys();
    for (const QString& k : without) keys.removeAll(k);
    keys.sort();
    return keys;
}

TVKTypeNames decimalTable(const QStringList& keys) {
    TVKTypeNames table;
    for (const QString& k : keys) table.insert(k, kTVKDecimalTypeName);
    return table;
}

// The start of the scope's period holding the date (Pacific), the date itself for days.
Date periodStartOf(const Date& date, int scope, const platform::Calendar& pacific);

}  // namespace

Date tvk_storeWeekDate(const Date& date) {
    if (date.isNull()) return date;
    // Weekday arithmetic only: the calendar's first weekday (the user's locale)
    // never enters, unlike a week-of-year field.
    const platform::Calendar calendar = tvk_pacificUSCalendar();
    const int weekday = calendar.component(platform::CalendarUnit::Weekday, date);  // 1 Sunday .. 7 Saturday
    const int back = (weekday + 5) % 7;  // days since Monday
    return kxf_startOfDayWithCalendar(kxf_dateByAddingDays(date, -back, calendar), calendar);
}

namespace {

Date periodStartOf(const Date& date, int scope, const platform::Calendar& pacific) {
    if (scope == TVKDataScopeYear) return kxf_beginningOfYearWithCalendar(date, pacific);
    if (scope == TVKDataScopeMonth) return kxf_beginningOfMonthWithCalendar(date, pacific);
    if (scope == TVKDataScopeWeek) return tvk_storeWeekDate(date);
    return date;
}

}  // namespace

ProductAnalyzer::ProductAnalyzer(ManagedObjectContextPtr context)
    : m_context(std::move(context)), m_converter(m_context ? tvk_currencyConverterForContext(m_context) : nullptr) {}

ProductAnalyzer::ProductAnalyzer(ManagedObjectContextPtr context, std::shared_ptr<CurrencyConverter> converter)
    : m_context(std::move(context)), m_converter(std::move(converter)) {}

ProductAnalyzer::~ProductAnalyzer() = default;

QStringList ProductAnalyzer::reportTypesForScope(int scope) {
    switch (scope) {
        case TVKDataScopeDay:
            return {QStringLiteral("Daily")};
        case TVKDataScopeWeek:
            return {QStringLiteral("Weekly")};
        case TVKDataScopeMonth:
            return {QStringLiteral("Monthly Financial"), QStringLiteral("Monthly Free")};
        case TVKDataScopeYear:
            return {QStringLiteral("Yearly")};
        default:
            return {};
    }
}

QStringList ProductAnalyzer::summaryEntitiesForScope(int scope) {
    switch (scope) {
        case TVKDataScopeDay:
            return {QStringLiteral("TVKDailySummary")};
        case TVKDataScopeWeek:
            return {QStringLiteral("TVKWeeklySummary")};
        case TVKDataScopeMonth:
            return {QStringLiteral("TVKMonthlyFreeSummary"), QStringLiteral("TVKMonthlySummary")};
        case TVKDataScopeYear:
            return {QStringLiteral("TVKYearlySummary")};
        default:
            return {};
    }
}

void ProductAnalyzer::summaryClassForScope(int scope, const std::function<void(const QString&)>& block) {
    for (const QString& entity : summaryEntitiesForScope(scope)) block(entity);
}

ManagedObjectList ProductAnalyzer::summariesForPredicate(const Predicate& predicate, int scope) const {
    ManagedObjectList out;
    for (const QString& entity : summaryEntitiesForScope(scope)) {
        const auto found = tvk_findInContext(entity, m_context, predicate, {kProduct}, {});
        if (found) out.append(*found);
    }
    return out;
}

void ProductAnalyzer::attachProducts(TVKRows& rows) const {
    // One row per product holds the object; every row of the product shares it.
    QHash<ObjectId, TVKRow> products;
    for (TVKRow& row : rows) {
        const QVariant value = row.value(kProductKey);
        if (value.metaType() != QMetaType::fromType<ObjectId>()) continue;
        const ObjectId id = value.value<ObjectId>();
        auto known = products.constFind(id);
        if (known == products.constEnd()) {
            TVKRow holder;
            holder.insert(kProductKey, platform::objectVariant(tvk_existingObjectWithId(m_context, id)));
            known = products.insert(id, holder);
        }
        row.insertFrom(kProductKey, *known);
    }
}

// Each summary entity of the scope grouped by product and start date in the store;
// the entities' groups of the same product and start (monthly free and monthly)
// summed here, the first entity's end date kept.
TVKRows ProductAnalyzer::summaryRows(const TVKProductIds& productIds, const Date& start, const Date& end, int scope,
                                     bool overProducts, const QSet<QString>& storedKeys) const {
    const QStringList keys = onlyKeys(numericKeysOf(kSummaryEntity, m_context->model()), storedKeys);
    const QList<TVKRowKey> sumKeys = rowKeys(keys);
    const QString format = QStringLiteral("product in %@ AND startDate >= %@ AND startDate <= %@");
    const QVariantList arguments = {dateArgument(start), dateArgument(end)};
    const QStringList entities = summaryEntitiesForScope(scope);
    // A product's day is about one summary: grouped as read. Summed over products,
    // a day has one group per many rows: the store sums them.
    const QStringList groupBy = overProducts ? QStringList{kStartDate} : QStringList{kProduct, kStartDate};
    const TVKGroupedFetchOptions options = overProducts ? 0 : TVKGroupInMemory;
    if (entities.size() == 1)
        return tvk_groupedRows(m_context, entities.first(), productIds, format, arguments, groupBy, keys, {kEndDate}, options);
    TVKRows rows;
    QHash<PeriodKey, qsizetype> index;
    for (const QString& entity : entities) {
        for (TVKRow& row :
             tvk_groupedRows(m_context, entity, productIds, format, arguments, groupBy, keys, {kEndDate}, options)) {
            const auto key = PeriodKey(idAt(row, kProductKey), dateAt(row, kStartDateKey));
            const auto found = index.constFind(key);
            if (found == index.constEnd()) {
                index.insert(key, rows.size());
                rows << std::move(row);
            } else {
                addInto(rows[*found], row, sumKeys);
            }
        }
    }
    return rows;
}

// The ad days per product and day, summed by the store, "revenue" as "iAdRevenue"
// and "date" as "startDate".
TVKRows ProductAnalyzer::iAdRows(const TVKProductIds& productIds, const Date& start, const Date& end, bool overProducts,
                                 const QSet<QString>& storedKeys) const {
    const QStringList keys = onlyKeys(numericKeysOf(kIAdEntity, m_context->model()), storedKeys);
    TVKRows rows = tvk_groupedRows(
        m_context, kIAdEntity, productIds, QStringLiteral("product in %@ AND date >= %@ AND date <= %@"),
        {dateArgument(start), dateArgument(end)}, overProducts ? QStringList{kDate} : QStringList{kProduct, kDate}, keys, {});
    for (TVKRow& row : rows) {
        row.insert(kIAdRevenue, row.take(kRevenue));
        row.insert(kStartDate, row.take(kDate));
    }
    return rows;
}

TVKDataSource ProductAnalyzer::salesDataForProductIds(const TVKProductIds& productIds, const Date& start, const Date& end,
                                                      int scope, bool overProducts, const QSet<QString>& storedKeys) const {
    if (!m_context) return TVKDataSource();
    const auto& model = m_context->model();
    const QStringList summaryNames = numericKeysOf(kSummaryEntity, model);
    QStringList iAdNames = numericKeysOf(kIAdEntity, model);
    iAdNames.replace(iAdNames.indexOf(kRevenue), kIAdRevenue);
    const QList<TVKRowKey> summaryKeys = rowKeys(summaryNames), iAdKeys = rowKeys(iAdNames);

    TVKRows rows = summaryRows(productIds, start, end, scope, overProducts, storedKeys);
    if (scope != TVKDataScopeDay) {
        // A product without a report of the scope in the range (a folder of daily
        // downloads has no weekly, monthly or yearly ones) counts its days: each day's
        // row re-dated to its period, still converted at its own date.
        const TVKProductIds days = productsWithoutSummaries(productIds, start, end, scope);
        if (!days.isEmpty()) {
            const platform::Calendar pacific = tvk_pacificUSCalendar();
            for (TVKRow& row : summaryRows(days, start, end, TVKDataScopeDay, overProducts, storedKeys)) {
                row.insert(kStartDateKey, QVariant::fromValue(periodStartOf(dateAt(row, kStartDateKey), scope, pacific)));
                rows << std::move(row);
            }
        }
    }
    TVKDataSource iAdSource(iAdRows(productIds, start, end, overProducts, storedKeys), decimalTable(iAdNames));
    iAdSource = summarizeIAdDataSource(iAdSource, scope);

    // Summary rows first: a period's row keeps its summary's end date; a period
    // with ad days only has none.
    QHash<PeriodKey, qsizetype> index;
    index.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        index.insert(PeriodKey(idAt(rows[i], kProductKey), dateAt(rows[i], kStartDateKey)), i);
        for (TVKRowKey key : iAdKeys) rows[i].insertDecimal(key, Decimal());
    }
    for (const TVKRow& iAd : iAdSource.data()) {
        const auto key = PeriodKey(idAt(iAd, kProductKey), dateAt(iAd, kStartDateKey));
        const auto found = index.constFind(key);
        if (found != index.constEnd()) {
            for (TVKRowKey k : iAdKeys) rows[*found].insertDecimal(k, decimalAt(iAd, k));
            continue;
        }
        TVKRow row;
        row.insert(kProductKey, iAd.value(kProductKey));
        row.insert(kStartDateKey, iAd.value(kStartDateKey));
        for (TVKRowKey k : summaryKeys) row.insertDecimal(k, Decimal());
        for (TVKRowKey k : iAdKeys) row.insertDecimal(k, decimalAt(iAd, k));
        index.insert(key, rows.size());
        rows << std::move(row);
    }
    attachProducts(rows);

    TVKTypeNames numeric = decimalTable(summaryNames + iAdNames);
    for (const auto& [usd, converted] : usdToCurrencyPairs()) numeric.insert(converted, kTVKDecimalTypeName);
    numeric.insert(kTotalRevenueWithIAds, kTVKDecimalTypeName);
    TVKDataSource source(std::move(rows), std::move(numeric));
    source.doCalculationsWithBlock([this](TVKRow& row) { calculateValues(row); });
    return source;
}

std::optional<TVKRowsByObjectId> ProductAnalyzer::dataForProductIds(const TVKProductIds& productIds, const Date& start,
                                                                    const Date& end, int scope,
                                                                    const QStringList& figures) const {
    if (productIds.isEmpty()) return std::nullopt;
    TVKRowsByObjectId out;
    TVKDataSource source = salesDataForProductIds(productIds, start, end, scope, false, storedFiguresFor(figures));
    for (TVKRow& row : source.mutableData()) out[idAt(row, kProductKey)] << std::move(row);
    return out;
}

QSet<QString> ProductAnalyzer::storedFiguresFor(const QStringList& figures) const {
    if (!m_context) return {};
    const auto& model = m_context->model();
    const QStringList summaryNames = numericKeysOf(kSummaryEntity, model), iAdNames = numericKeysOf(kIAdEntity, model);
    QSet<QString> stored;
    for (const QString& figure : figures) {
        QStringList parts = {figure};
        for (const auto& [usd, converted] : usdToCurrencyPairs())
            if (figure == converted) parts = {usd};
        if (figure == kTotalRevenueWithIAds) parts = {QStringLiteral("totalRevenueInUSD"), kIAdRevenue};
        for (QString part : parts) {
            if (part == kIAdRevenue) part = kRevenue;  // the ad days' stored name
            if (!summaryNames.contains(part) && !iAdNames.contains(part)) return {};
            stored.insert(part);
        }
    }
    return stored;
}

std::optional<TVKRowsByObjectId> ProductAnalyzer::summedDataForProductIds(const TVKProductIds& productIds, const Date& start,
                                                                          const Date& end, int scope,
                                                                          const QStringList& figures) const {
    if (productIds.isEmpty()) return std::nullopt;
    TVKRowsByObjectId out;
    TVKDataSource source = salesDataForProductIds(productIds, start, end, scope, true, storedFiguresFor(figures));
    if (!source.data().isEmpty()) out.insert(ObjectId(), std::move(source.mutableData()));
    return out;
}

TVKProductIds ProductAnalyzer::productsWithoutSummaries(const TVKProductIds& productIds, const Date& start, const Date& end,
                                                        int scope) const {
    QSet<ObjectId> covered;
    for (const QString& entity : summaryEntitiesForScope(scope))
        for (const TVKRow& row : tvk_groupedRows(m_context, entity, productIds,
                                                 QStringLiteral("product in %@ AND startDate >= %@ AND startDate <= %@"),
                                                 {dateArgument(start), dateArgument(end)}, {kProduct}, {}, {}))
            covered.insert(idAt(row, kProductKey));
    TVKProductIds out;
    for (const ObjectId& id : productIds)
        if (!covered.contains(id)) out << id;
    return out;
}

bool ProductAnalyzer::readsAmountsAsStored() const {
    if (!m_converter) return false;
    const auto usd = m_converter->usdCurrency();
    return usd && m_converter->selectedCurrency() == usd;
}

QHash<ObjectId, TVKRow> ProductAnalyzer::rangeTotalsForProductIds(const TVKProductIds& productIds, const Date& start,
                                                                  const Date& end, int scope, const QStringList& figures) const {
    QHash<ObjectId, TVKRow> out;
    if (!m_context || productIds.isEmpty()) return out;
    const auto& model = m_context->model();
    const QSet<QString> stored = storedFiguresFor(figures);
    const QStringList summaryNames = onlyKeys(numericKeysOf(kSummaryEntity, model), stored);
    QStringList iAdNames = onlyKeys(numericKeysOf(kIAdEntity, model), stored);
    const QList<TVKRowKey> summaryKeys = rowKeys(summaryNames);
    const QVariantList arguments = {dateArgument(start), dateArgument(end)};
    // Every figure present in every row, as in the sales rows (0 where none was stored).
    const auto rowOf = [&](const ObjectId& id) -> TVKRow& {
        auto found = out.find(id);
        if (found == out.end()) {
            found = out.insert(id, TVKRow());
            for (TVKRowKey key : summaryKeys) found->insertDecimal(key, Decimal());
            for (const QString& name : iAdNames)
                found->insertDecimal(tvk_rowKey(name == kRevenue ? kIAdRevenue : name), Decimal());
        }
        return *found;
    };
    // The products' summaries of the scope, or their days as the sales rows count them.
    const QStringList entities = summaryEntitiesForScope(scope);
    const TVKProductIds days =
        scope == TVKDataScopeDay ? TVKProductIds() : productsWithoutSummaries(productIds, start, end, scope);
    for (const QString& entity : entities)
        for (const TVKRow& row : tvk_groupedRows(m_context, entity, productIds,
                                                 QStringLiteral("product in %@ AND startDate >= %@ AND startDate <= %@"),
                                                 arguments, {kProduct}, summaryNames, {}))
            addInto(rowOf(idAt(row, kProductKey)), row, summaryKeys);
    if (!days.isEmpty())
        for (const TVKRow& row : tvk_groupedRows(m_context, summaryEntitiesForScope(TVKDataScopeDay).first(), days,
                                                 QStringLiteral("product in %@ AND startDate >= %@ AND startDate <= %@"),
                                                 arguments, {kProduct}, summaryNames, {}))
            addInto(rowOf(idAt(row, kProductKey)), row, summaryKeys);
    for (TVKRow& row :
         tvk_groupedRows(m_context, kIAdEntity, productIds, QStringLiteral("product in %@ AND date >= %@ AND date <= %@"),
                         arguments, {kProduct}, iAdNames, {})) {
        TVKRow& total = rowOf(idAt(row, kProductKey));
        for (const QString& name : iAdNames) {
            const TVKRowKey key = tvk_rowKey(name == kRevenue ? kIAdRevenue : name);
            total.insertDecimal(key, decimalAt(total, key).plus(decimalAt(row, tvk_rowKey(name))));
        }
    }
    for (TVKRow& row : out) calculateValues(row);
    return out;
}

TVKDataSource ProductAnalyzer::summarizeIAdDataSource(const TVKDataSource& source, int scope) const {
    if (scope == TVKDataScopeDay) return source;
    TVKDataSource redated = source;
    const platform::Calendar pacific = tvk_pacificUSCalendar();
    redated.doCalculationsWithBlock([&](TVKRow& row) {
        const Date date = dateAt(row, kStartDateKey);
        if (date.isNull()) return;
        row.insert(kStartDateKey, QVariant::fromValue(periodStartOf(date, scope, pacific)));
    });
    return redated.dataSourceBySummingWithIndexKeyPaths({kProduct, kStartDate});
}

void ProductAnalyzer::calculateValues(TVKRow& row) const {
    static const QList<std::pair<TVKRowKey, TVKRowKey>> pairs = [] {
        QList<std::pair<TVKRowKey, TVKRowKey>> out;
        for (const auto& [usd, converted] : usdToCurrencyPairs()) out.append({tvk_rowKey(usd), tvk_rowKey(converted)});
        return out;
    }();
    const Date date = dateAt(row, kEndDateKey);
    // The rates of the row's date, looked up once for its six amounts; the
    // arithmetic is the converter's (amount x rate(USD) / rate(selected)).
    std::optional<Decimal> fromRate, toRate;
    if (m_converter) {
        const auto usd = m_converter->usdCurrency();
        const auto selected = m_converter->selectedCurrency();
        if (usd && selected) {
            fromRate = usd->rateToUSDAtDate(date);
            toRate = selected == usd ? fromRate : selected->rateToUSDAtDate(date);
        }
    }
    const Decimal one = Decimal::fromInt64(1);
    const bool identity = fromRate && toRate && *fromRate == one && *toRate == one;
    for (const auto& [usdKey, key] : pairs) {
        const Decimal amount = decimalAt(row, usdKey);
        Decimal converted;
        if (identity) {
            converted = amount;
        } else if (fromRate && toRate) {
            // Times a rate of 1 is the amount itself, exactly.
            const Decimal scaled = *fromRate == one ? amount : amount.times(*fromRate, platform::RoundingMode::Plain);
            const Decimal value = scaled.dividedBy(*toRate, platform::RoundingMode::Plain);
            if (!value.isNaN()) converted = value;
        }
        row.insertDecimal(key, converted);
    }
    row.insertDecimal(kTotalRevenueWithIAdsKey, decimalAt(row, kTotalRevenueKey).plus(decimalAt(row, kIAdRevenueKey)));
}

QVariantMap ProductAnalyzer::datesForProductIds(const TVKProductIds& productIds, int scope, bool isRankingGraphProperty) const {
    Date earliest, latest;
    if (m_context) {
        const auto aggregate = [&](const QString& entity, const QString& function, const QString& key,
                                   const Predicate& predicate) {
            const auto value = tvk_aggregate(entity, function, m_context, key, AttributeType::Date, predicate);
            return value && value->metaType() == QMetaType::fromType<Date>() ? value->value<Date>() : Date();
        };
        const auto widen = [&](const std::pair<Date, Date>& bounds) {
            earliest = TVKSummaryCalculator::earlierOf(earliest, bounds.first);
            latest = TVKSummaryCalculator::laterOf(latest, bounds.second);
        };
        for (const QString& entity : summaryEntitiesForScope(scope))
            widen(tvk_dateBoundsOfRows(m_context, entity, productIds, kStartDate, kEndDate));
        widen(tvk_dateBoundsOfRows(m_context, kIAdEntity, productIds, kDate, kDate));
        if (isRankingGraphProperty) {
            const Predicate self = predicateOf(QStringLiteral("self in %@"), {idsArgument(productIds)});
            latest = TVKSummaryCalculator::laterOf(
                latest, aggregate(QStringLiteral("TVKProduct"), "max:", QStringLiteral("lastRankingServerUpdateDate"), self));
        }
    }
    if (latest.isNull()) latest = Date::now();
    if (earliest.isNull()) earliest = latest;
    return {{kMinDateKey, QVariant::fromValue(earliest)}, {kMaxDateKey, QVariant::fromValue(latest)}};
}

Date ProductAnalyzer::lastDateForProductIds(const TVKProductIds& productIds, int scope) const {
    Date latest;
    if (m_context) {
        const Predicate byProduct = predicateOf(QStringLiteral("product in %@"), {idsArgument(productIds)});
        const auto max = [&](const QString& entity, const QString& key) {
            const auto value = tvk_aggregate(entity, "max:", m_context, key, AttributeType::Date, byProduct);
            return value && value->metaType() == QMetaType::fromType<Date>() ? value->value<Date>() : Date();
        };
        for (const QString& entity : summaryEntitiesForScope(scope))
            latest = TVKSummaryCalculator::laterOf(latest, max(entity, kEndDate));
        latest = TVKSummaryCalculator::laterOf(latest, max(kIAdEntity, kDate));
    }
    return latest.isNull() ? Date::now() : latest;
}

const QList<int>& ProductAnalyzer::trendDataPoints() {
    static const QList<int> points = {360, 180, 90, 60, 30, 15};
    return points;
}

TVKRowsByObjectId ProductAnalyzer::trendDataForProductIds(const TVKProductIds& productIds,
                                                          const std::optional<QVariantList>& storeFronts, int scope) const {
    TVKRowsByObjectId out;
    const platform::Calendar current = platform::Calendar::current();
    const Date maxDate = datesForProductIds(productIds, scope, false).value(kMaxDateKey).value<Date>();
    const Date anchor = kxf_dateByDroppingHoursWithCalendar(maxDate, current);
    const Date start = kxf_dateByDroppingHoursWithCalendar(kxf_dateBySubtractingYears(anchor, 1, current), current);
    TVKRowsByObjectId rows;
    if (storeFronts) rows = countryDataForProductIds(productIds, *storeFronts, start, anchor, scope);
    else rows = dataForProductIds(productIds, start, anchor, scope).value_or(TVKRowsByObjectId());

    TVKTrendCalculation trend(trendDataPoints(), anchor);
    trend.propertiesToPromote = {kProduct};
    for (auto it = rows.begin(); it != rows.end(); ++it)
        out.insert(it.key(), TVKDataSource(std::move(it.value())).dataSourceByTransformingWith(trend).data());
    return out;
}

TVKRowsByObjectId ProductAnalyzer::countryDataForProductIds(const TVKProductIds& productIds, const QVariantList& storeFronts,
                                                            const Date& start, const Date& end, int scope) const {
    TVKRowsByObjectId out;
    if (!m_context) return out;
    QSet<QString> codes;
    QList<qint64> countries;
    for (const QVariant& entry : storeFronts) {
        const QString code = platform::valueForKey(entry, QStringLiteral("storeFrontCode")).toString();
        if (code.isEmpty() || codes.contains(code)) continue;
        codes.insert(code);
        const StoreFront* storeFront = StoreFront::storeFrontForStoreCode(code);
        if (storeFront && storeFront->countryIdentifier()) countries << *storeFront->countryIdentifier();
    }
    const QStringList keys = numericKeysOf(kRecordEntity, m_context->model(), {kCountryIdentifier});
    // One conversion date per group: summing the records of a product and end date
    // first and converting the sum gives what converting each record does.
    TVKRows rows = tvk_groupedRows(
        m_context, kRecordEntity, productIds,
        QStringLiteral("product in %@ AND countryIdentifier in %@ AND report.type in %@ AND "
                       "startDate >= %@ AND startDate <= %@"),
        {QVariant::fromValue(countries), QVariant(reportTypesForScope(scope)), dateArgument(start), dateArgument(end)},
        {kProduct, kEndDate}, keys, {});
    attachProducts(rows);
    for (TVKRow& row : rows) {
        calculateValues(row);
        out[idAt(row, kProductKey)] << std::move(row);
    }
    return out;
}

std::optional<QHash<qint64, TVKRow>> ProductAnalyzer::geographyDataSourceForProductIds(const TVKProductIds& productIds,
                                                                                       const Date& start, const Date& end,
                                                                                       int scope) const {
    if (start.isNull() || end.isNull()) return std::nullopt;
    QHash<qint64, TVKRow> out;
    if (!m_context) return out;
    const QStringList keys = numericKeysOf(kRecordEntity, m_context->model(), {kCountryIdentifier});
    // Grouped by country and end date in the store, so that every group converts at
    // one date; the countries' groups summed here.
    // A slice's groups are its countries' periods, whatever the products.
    TVKRows rows = tvk_groupedRows(m_context, kRecordEntity, productIds,
                                   QStringLiteral("product in %@ AND report.type in %@ AND startDate >= %@ AND startDate <= %@"),
                                   {QVariant(reportTypesForScope(scope)), dateArgument(start), dateArgument(end)},
                                   {kCountryIdentifier, kEndDate}, keys, {});
    for (TVKRow& row : rows) calculateValues(row);
    TVKTypeNames numeric = decimalTable(keys);
    for (const auto& [usd, converted] : usdToCurrencyPairs()) numeric.insert(converted, kTVKDecimalTypeName);
    numeric.insert(kTotalRevenueWithIAds, kTVKDecimalTypeName);
    const TVKDataSource summed =
        TVKDataSource(std::move(rows), std::move(numeric)).dataSourceBySummingWithIndexKeyPaths({kCountryIdentifier});
    for (const TVKRow& row : summed.data()) {
        const QVariant country = row.value(kCountryIdentifier);
        if (country.isValid() && !platform::isNullPlaceholder(country)) out.insert(country.toLongLong(), row);
    }
    return out;
}
