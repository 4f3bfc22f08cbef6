#pragma once
// The query object through which graphs and screens read stored sales figures:
// sales rows of products over a date range (their ad days folded in, every USD
// amount converted into the display currency at the row's own end date), the
// range of dates with data, trend windows, per-country and per-country-total rows,
// and the ranking, event and ad-availability queries.
//
// One analyzer is bound to one context and used only on that context's queue; it
// holds no state besides the context and its converter and fetches afresh at every
// call. Rows hand out store objects (under "product"), so they stay on that queue.
//
// Figures are computed by the store: each summary entity of a scope is summed per
// product and start date by one grouped fetch, ad days per product and day, report
// records per product (or country) and end date; only the folding of ad days into
// weeks, months and years and the currency conversion run here, on the grouped
// rows. Grouped fetches read what was saved to the store file (a background
// operation's context sees the document as last saved).
//
// Which figures a row holds comes from the model's attribute types: every row has
// every unit and USD figure of the summaries and every ad figure (0 where none was
// stored), whatever the first fetched row held.
//
// The store week of a date is the Monday on or before it on the US Pacific
// calendar, midnight there, whatever the user's locale and first weekday.

#include "common/analytics/grouped_fetch.h"
#include "common/analytics/live_data_source.h"

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/date.h"
#include "platform/store/object_id.h"
#include "platform/store/predicate.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CurrencyConverter;
class StoreFront;

enum TVKDataScope : int { TVKDataScopeDay = 0, TVKDataScopeWeek = 1, TVKDataScopeMonth = 2, TVKDataScopeYear = 3 };

using TVKRowsByObjectId = QHash<platform::store::ObjectId, TVKRows>;
using TVKObjectsByObjectId = QHash<platform::store::ObjectId, ManagedObjectList>;

// The store week date (see above).
platform::Date tvk_storeWeekDate(const platform::Date& date);

class ProductAnalyzer {
public:
    static inline const QString kMinDateKey = QStringLiteral("minDate");
    static inline const QString kMaxDateKey = QStringLiteral("maxDate");

    // A converter over the context's rates, made on the context (call on its queue).
    explicit ProductAnalyzer(ManagedObjectContextPtr context);
    ProductAnalyzer(ManagedObjectContextPtr context, std::shared_ptr<CurrencyConverter> converter);
    ~ProductAnalyzer();
    ProductAnalyzer(const ProductAnalyzer&) = delete;
    ProductAnalyzer& operator=(const ProductAnalyzer&) = delete;

    const ManagedObjectContextPtr& context() const { return m_context; }
    void setContext(ManagedObjectContextPtr context) { m_context = std::move(context); }
    const std::shared_ptr<CurrencyConverter>& currencyConverter() const { return m_converter; }
    void setCurrencyConverter(std::shared_ptr<CurrencyConverter> converter) { m_converter = std::move(converter); }

    // --- Sales (day 0, week 1, month 2, year 3) ---

    // "Daily"; "Weekly"; "Monthly Financial", "Monthly Free"; "Yearly"; none else.
    static QStringList reportTypesForScope(int scope);
    // The summary entities read for the scope, in order (monthly free before monthly).
    static QStringList summaryEntitiesForScope(int scope);
    static void summaryClassForScope(int scope, const std::function<void(const QString& entityName)>& block);
    // The summary objects of every entity of the scope matching the predicate,
    // entity after entity, unsorted.
    ManagedObjectList summariesForPredicate(const platform::store::Predicate& predicate, int scope) const;

    // The sales rows of the products for the periods starting in the range
    // (inclusive): one per product and period start, summaries and folded ad days
    // summed, every amount converted (calculateValues). At a week, month or year, a
    // product without a summary of the scope in the range is read from its days
    // instead: a row per day, dated at its period's start, converted at its day.
    // With overProducts, one row per period start, summed over the products by the
    // store, without "product" (converting a day's sum gives the sum of its rows'
    // conversions). With storedKeys, only those stored figures are read (the others
    // are absent, read as 0).
    TVKDataSource salesDataForProductIds(const TVKProductIds& productIds, const platform::Date& start, const platform::Date& end,
                                         int scope, bool overProducts = false, const QSet<QString>& storedKeys = {}) const;
    // The same rows by product id; nothing for no products. Given the figures wanted
    // (as for summedDataForProductIds), only what they are made of is read.
    std::optional<TVKRowsByObjectId> dataForProductIds(const TVKProductIds& productIds, const platform::Date& start,
                                                       const platform::Date& end, int scope,
                                                       const QStringList& figures = {}) const;
    // Whether amounts convert at one rate whatever their dates (the display currency is
    // USD): then a sum of stored amounts converts to the sum of its rows' conversions.
    bool readsAmountsAsStored() const;
    // Product id -> one row of the wanted figures summed by the store over the product's
    // periods starting in the range, then converted as one row; only products with rows
    // in the range. The sums of dataForProductIds' rows when readsAmountsAsStored().
    QHash<platform::store::ObjectId, TVKRow> rangeTotalsForProductIds(const TVKProductIds& productIds,
                                                                      const platform::Date& start, const platform::Date& end,
                                                                      int scope, const QStringList& figures) const;
    // The rows summed over the products, under the null id; nothing for no products.
    // Given the figures wanted (stored or converted ones, "totalRevenueWithIAds"),
    // only what they are made of is read; an unknown one reads everything.
    std::optional<TVKRowsByObjectId> summedDataForProductIds(const TVKProductIds& productIds, const platform::Date& start,
                                                             const platform::Date& end, int scope,
                                                             const QStringList& figures = {}) const;
    // Scope 0: the same source. Otherwise every row re-dated to its period start
    // (store week, Pacific month or year start) and the rows summed per product and
    // start; they keep "product", "startDate" and the summed figures.
    TVKDataSource summarizeIAdDataSource(const TVKDataSource& source, int scope) const;
    static platform::Date appleWeeklyDateFromStartDate(const platform::Date& date) { return tvk_storeWeekDate(date); }
    // Converts the six USD amounts of the row at its "endDate" (a row without one,
    // made of ad days only, at the currency's latest rate), a missing amount as 0,
    // and sets "totalRevenueWithIAds".
    void calculateValues(TVKRow& row) const;

    // "minDate" and "maxDate" (Dates) over the scope's summaries and the ad days,
    // with the ranking server's last update when a ranking is graphed; the current
    // time for both when there is nothing.
    QVariantMap datesForProductIds(const TVKProductIds& productIds, int scope, bool isRankingGraphProperty) const;
    // The "maxDate" of datesForProductIds alone (no ranking), for callers that need no
    // start: half the store's work.
    platform::Date lastDateForProductIds(const TVKProductIds& productIds, int scope) const;

    // 360, 180, 90, 60, 30 and 15 days.
    static const QList<int>& trendDataPoints();
    // Product id -> one row: window length text -> the window's per-day averages.
    // Store-front entries as for countryDataForProductIds, or none for all sales.
    TVKRowsByObjectId trendDataForProductIds(const TVKProductIds& productIds, const std::optional<QVariantList>& storeFronts,
                                             int scope) const;
    // Product id -> its rows summed over the countries of the store-front entries
    // (each answering "storeFrontCode"), one per report end date, converted.
    TVKRowsByObjectId countryDataForProductIds(const TVKProductIds& productIds, const QVariantList& storeFronts,
                                               const platform::Date& start, const platform::Date& end, int scope) const;
    // Country identifier -> one summed and converted row; nothing when a date is
    // missing.
    std::optional<QHash<qint64, TVKRow>> geographyDataSourceForProductIds(const TVKProductIds& productIds,
                                                                          const platform::Date& start, const platform::Date& end,
                                                                          int scope) const;

    // --- Rankings, events, ads ---

    static platform::store::Predicate rankingPredicateForProductIds(const TVKProductIds& productIds,
                                                                    const QList<const StoreFront*>& storeFronts,
                                                                    const platform::Date& start, const platform::Date& end,
                                                                    bool competitiveRanks, bool useExactDates);
    // The products (competitors) with a list whose newest daily ranking is before
    // the end date.
    static QSet<platform::store::ObjectId> productIdsThatNeedHoursForRankings(const ManagedObjectList& dailyRankings,
                                                                              const platform::Date& endDate,
                                                                              bool competitiveRanks);
    // The newest ranking of each list.
    static ManagedObjectList lastHourlyRankingsForTrailingResults(const ManagedObjectList& hourlyRankings);

    TVKObjectsByObjectId rankingsDataForProductIds(const TVKProductIds& productIds, const QList<const StoreFront*>& storeFronts,
                                                   const platform::Date& start, const platform::Date& end, bool hourly) const;
    TVKObjectsByObjectId competitiveRankingsDataForProductIds(const TVKProductIds& productIds,
                                                              const QList<const StoreFront*>& storeFronts,
                                                              const platform::Date& start, const platform::Date& end,
                                                              bool hourly) const;
    TVKObjectsByObjectId firstAndLastRanksForProductIds(const TVKProductIds& productIds, const platform::Date& start,
                                                        const platform::Date& end) const;
    // Events starting in the range, by start ascending.
    ManagedObjectList eventsForProductIds(const TVKProductIds& productIds, const platform::Date& start,
                                          const platform::Date& end) const;
    bool iAdRevenueAvailableForProductIds(const TVKProductIds& productIds) const;

private:
    // The stored figures the wanted ones are made of; none (read all) for an unknown one.
    QSet<QString> storedFiguresFor(const QStringList& figures) const;
    // The products without a summary of the scope starting in the range.
    TVKProductIds productsWithoutSummaries(const TVKProductIds& productIds, const platform::Date& start,
                                           const platform::Date& end, int scope) const;
    TVKRows summaryRows(const TVKProductIds& productIds, const platform::Date& start, const platform::Date& end, int scope,
                        bool overProducts, const QSet<QString>& storedKeys) const;
    TVKRows iAdRows(const TVKProductIds& productIds, const platform::Date& start, const platform::Date& end, bool overProducts,
                    const QSet<QString>& storedKeys) const;
    // Replaces product ids under "product" by the product objects.
    void attachProducts(TVKRows& rows) const;
    TVKObjectsByObjectId rankings(const TVKProductIds& productIds, const QList<const StoreFront*>& storeFronts,
                                  const platform::Date& start, const platform::Date& end, bool hourly, bool competitive) const;
    ManagedObjectList fetchRankings(const QString& entityName, const platform::store::Predicate& predicate,
                                    bool competitive) const;

    ManagedObjectContextPtr m_context;
    std::shared_ptr<CurrencyConverter> m_converter;
};
