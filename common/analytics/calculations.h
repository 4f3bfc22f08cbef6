#pragma once
// Rebuilds the cached product totals (TVKProductTotals) of one connect account:
// units and revenue over the whole history, the last sale day and the last 7, 14,
// 30, 180 and 365 days, counted back from the account's last sale date (calendar
// days in US Pacific time), revenue in the display currency selected when the
// object was made, each USD amount converted at its own date before it is added.
//
// One object per account and rebuild, used on the queue of the account's context
// (everything is read and written there). A full rebuild of a large account saves
// the context (with its parents) every 1,024 records; the rest reach the store when
// the caller saves that context. So a store half way through holds old and new
// totals side by side: the caller marks it out of date before the first save. The
// rebuild updates existing totals records and creates none.
//
// Sums are exact: unit figures are 64-bit sums (held at the edge of the range, with
// one log line, should stored figures go beyond it), revenue figures decimal sums
// that round (half to even) only beyond 38 significant digits.

#include "common/analytics/summary_calculator.h"

#include "platform/foundation/decimal.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class CurrencyConverter;
class TVKConnectAccount;
class TVKIAdDayData;
class TVKProduct;
class TVKProductTotals;

class Calculations {
public:
    using TotalsList = QList<std::shared_ptr<TVKProductTotals>>;

    // The nine unit sums of a period.
    struct UnitSums {
        qint64 educational = 0, free = 0, gifts = 0, giftRedemptions = 0, paid = 0, promo = 0, refunds = 0, unitsWithRevenue = 0,
               upgrades = 0;
    };
    // The six revenue sums of a period, in the display currency.
    struct RevenueSums {
        platform::Decimal educational, gift, giftRedemption, paidUnit, refund, total;
    };

    static inline const QString kHasImportedPropertyName = QStringLiteral("hasImported");

    // The converter must work on the account's context (its rates are read there)
    // and outlive the object.
    static std::unique_ptr<Calculations> calculationsWithAccount(const std::shared_ptr<TVKConnectAccount>& account,
                                                                 std::shared_ptr<CurrencyConverter> converter);
    Calculations(const std::shared_ptr<TVKConnectAccount>& account, std::shared_ptr<CurrencyConverter> converter);

    const std::shared_ptr<TVKConnectAccount>& account() const { return m_account; }
    const std::shared_ptr<platform::store::ManagedObjectContext>& context() const { return m_context; }
    const std::shared_ptr<CurrencyConverter>& currencyConverter() const { return m_converter; }

    // The reference dates, in seconds since 1970, fixed when the object is made:
    // the last sale date itself and that date moved back 7, 14, 30, 180 and 365
    // Pacific calendar days (time of day kept). 0 for all without a last sale date.
    double yesterday() const { return m_yesterday; }
    double sevenDaysAgo() const { return m_sevenDaysAgo; }
    double fourteenDaysAgo() const { return m_fourteenDaysAgo; }
    double oneMonthAgo() const { return m_oneMonthAgo; }
    double sixMonthsAgo() const { return m_sixMonthsAgo; }
    double oneYearAgo() const { return m_oneYearAgo; }

    // A full rebuild (the flag is not consulted), then the "hasImported" property
    // set, made when missing.
    void updateCacheWithFullRebuild(bool fullRebuild);
    void fullRebuild();
    // Asked between groups of products: once it answers YES the rebuild returns with
    // the rest undone (stopped()), and its caller drops the context's unsaved changes;
    // what was saved along the way stays.
    void setShouldStop(std::function<bool()> shouldStop) { m_shouldStop = std::move(shouldStop); }
    bool stopped() const { return m_stopped; }

    // Writes the seven ad-revenue fields of each record from its product's ad days.
    void calculateIAdRevenueForTotals(const TotalsList& totals, const QList<std::shared_ptr<TVKIAdDayData>>& iAdData);
    // Writes the unit and revenue fields of every period, then the last day's
    // revenue with in-app purchases.
    void doCalculationsForTotals(const TotalsList& totals, TVKSummaryCalculator& summaryCalculator);
    // The first part alone: the unit and revenue fields of every period.
    void calculateTotals(const TotalsList& totals, TVKSummaryCalculator& summaryCalculator);
    // The second: each record's last-day revenue with its in-app purchases' (read
    // from their records, so once every record of the account is done).
    void addInAppPurchasesToLastDay(const TotalsList& totals);
    // The unit part, then the revenue part, of one period. Without all fields only
    // the short fields are written: upgrades, total units, total revenue, with ads.
    void doAllCalculationsForTotals(const std::shared_ptr<TVKProductTotals>& totals, const TVKSummaryList& summaries,
                                    bool includeAllFields, const QString& prefix);
    void doSalesAndTrendsCalculationsForTotals(const std::shared_ptr<TVKProductTotals>& totals, const TVKSummaryList& summaries,
                                               bool includeAllFields, const QString& prefix);
    void doRevenueCalculationsForTotals(const std::shared_ptr<TVKProductTotals>& totals, const TVKSummaryList& summaries,
                                        bool includeAllFields, const QString& prefix);
    // The sums of a period handed to the block; without all fields only upgrades,
    // units with revenue and free units (units) or the total (revenue) are summed.
    void doSalesAndTrendsCalculationsForTotals(const std::shared_ptr<TVKProductTotals>& totals, const TVKSummaryList& summaries,
                                               bool includeAllFields, const std::function<void(const UnitSums&)>& block);
    void doRevenueCalculationsForTotals(const std::shared_ptr<TVKProductTotals>& totals, const TVKSummaryList& summaries,
                                        bool includeAllFields, const std::function<void(const RevenueSums&)>& block);

    // Writes the value under prefix + suffix; with the prefix "total" a suffix that
    // begins with "Total" drops that word ("totalUnits", not "totalTotalUnits").
    static void setValue(const QVariant& value, const std::shared_ptr<TVKProductTotals>& totals, const QString& property,
                         const QString& prefix);
    static QString totalsKey(const QString& property, const QString& prefix);

    // The product's last-day revenue with ads plus the last-day revenue of its
    // in-app purchases, from their totals records (missing values count 0).
    static platform::Decimal lastDayOfRevenueIncludingInAppPurchases(const std::shared_ptr<TVKProduct>& product);
    // The same with the product's in-app purchases given.
    static platform::Decimal lastDayOfRevenueIncludingInAppPurchases(const std::shared_ptr<TVKProduct>& product,
                                                                     const QList<std::shared_ptr<TVKProduct>>& inAppPurchases);

private:
    // How many rebuilt records a full rebuild holds changed before it saves them.
    static constexpr qsizetype kProductsPerSave = 1024;

    // The ids of the records of the products (a list of ids), each lasting.
    std::optional<QList<platform::store::ObjectId>> totalsIds(const QVariant& productIds, platform::Error* error) const;
    // The records of the ids (those that still exist), in order.
    TotalsList recordsWithIds(const QList<platform::store::ObjectId>& ids) const;
    // Saves the context once the list holds kProductsPerSave rebuilt records or more,
    // then empties it.
    void saveWhenMany(TotalsList& unsaved);
    platform::Decimal convertedFromUSD(const QVariant& amount, const platform::Date& date) const;
    // Logs, once per object, that a product's unit sums were held at the 64-bit edge.
    void noteOverflow(const std::shared_ptr<TVKProductTotals>& totals);

    std::shared_ptr<TVKConnectAccount> m_account;
    std::shared_ptr<platform::store::ManagedObjectContext> m_context;
    std::shared_ptr<CurrencyConverter> m_converter;
    bool shouldStop();

    bool m_overflowNoted = false;
    std::function<bool()> m_shouldStop;
    bool m_stopped = false;
    double m_yesterday = 0, m_sevenDaysAgo = 0, m_fourteenDaysAgo = 0, m_oneMonthAgo = 0, m_sixMonthsAgo = 0, m_oneYearAgo = 0;
};
