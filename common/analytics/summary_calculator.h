#pragma once
// Summary calculators: for one connect account, the set of report summaries that
// covers the account's history without counting any period twice, so that totals
// can be summed from it.
//
// The store vendor sends a product's figures several times over (yearly, monthly,
// monthly free, monthly financial, weekly and daily reports). A calculator picks
// layers account-wide: the cut-off dates come from the latest summaries of any
// product of the account, not per product.
//
// Layers never drop figures: a shorter report type fills every day that the longer
// ones leave open for a product, whether the longer report is missing for that
// period or has no row for that product (see TVKSummaryCoverage).
//
// A calculator is made for one rebuild, loads everything once when it is made and
// then answers from what it loaded; it reflects the store as it was then. It works
// in the account's context and is used on that context's queue only.

#include "platform/foundation/date.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/store/fetch_request.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/object_id.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class TVKConnectAccount;
class TVKDailySummary;

namespace platform {
class Calendar;
}

// A summary stands in a list as its key-value face: a stored summary, or an
// in-memory record that answers the same keys (TVKReportSummaryStub).
using TVKSummaryPtr = std::shared_ptr<platform::KeyValueCoding>;
using TVKSummaryList = QList<TVKSummaryPtr>;
using TVKSummariesByProduct = QHash<platform::store::ObjectId, TVKSummaryList>;

// The calculation types the cached totals ask for.
enum TVKCalculationType : int {
    TVKCalculationTypeFree = 0,  // the free view (weeks-first calculator only)
    TVKCalculationTypeUnits = 1,  // sales and trends
    TVKCalculationTypeRevenue = 2,
};

class TVKSummaryCalculator {
public:
    using ProductIds = QList<platform::store::ObjectId>;

    virtual ~TVKSummaryCalculator();
    TVKSummaryCalculator(const TVKSummaryCalculator&) = delete;
    TVKSummaryCalculator& operator=(const TVKSummaryCalculator&) = delete;

    const std::shared_ptr<TVKConnectAccount>& account() const { return m_account; }
    const std::shared_ptr<platform::store::ManagedObjectContext>& context() const { return m_context; }
    bool cacheBuilt() const { return m_cacheBuilt; }

    // Loads the summaries once; later calls do nothing.
    void buildCache();

    virtual bool hasSummaries() const = 0;
    // The product's summaries of that type; empty for a product without any.
    virtual TVKSummaryList summariesForProductID(const platform::store::ObjectId& productId, int calculationType) const = 0;

    // Every daily summary of the account's products starting on or after the date,
    // unsorted; fetched once per distinct date, then answered from the cache. No
    // date gives an empty list.
    QList<std::shared_ptr<TVKDailySummary>> dailySummariesFromDate(const platform::Date& date);

    // 3 November 2008, midnight US Pacific: before it the monthly reports held the
    // free units too.
    static platform::Date monthlyFreeCutoffDate();
    // The earlier (later) of two dates; the present one when one is missing; the
    // second when they are equal.
    static platform::Date earlierOf(const platform::Date& a, const platform::Date& b);
    static platform::Date laterOf(const platform::Date& a, const platform::Date& b);
    static platform::store::SortDescriptor dateSorter();  // startDate ascending

    // "product.objectID" of a summary; no id when it has no product.
    static platform::store::ObjectId productIdOf(const TVKSummaryPtr& summary);
    // The lists concatenated in order, then grouped by product, each group in order.
    static TVKSummariesByProduct groupByProduct(const QList<TVKSummaryList>& lists);

protected:
    // Keeps the account and its context. Subclasses call buildCache() at the end of
    // their own constructor, where their loadSummaries is the one that runs. With
    // products given, only their summaries are loaded (a rebuild takes the products
    // a few at a time, so a long history is never held whole); choices made for the
    // whole account still look at all of its products, read only when a choice asks.
    explicit TVKSummaryCalculator(const std::shared_ptr<TVKConnectAccount>& account,
                                  const std::optional<ProductIds>& products = std::nullopt);

    virtual void loadSummaries() = 0;

    // The ids of the products loaded, the argument of every "product in %@".
    QVariant productsArgument() const;
    // Every product of the account, whichever are loaded.
    QVariant accountProductsArgument() const;
    // Summaries of the entity matching "product in %@" plus the extra condition
    // (with its arguments after the products), sorted by startDate ascending. A
    // failed fetch is logged and gives none.
    TVKSummaryList fetchSummaries(const QString& entityName, const QString& condition = QString(),
                                  const QVariantList& arguments = {}) const;

    static platform::Date startDateOf(const TVKSummaryPtr& summary);
    static platform::Date endDateOf(const TVKSummaryPtr& summary);

private:
    std::shared_ptr<TVKConnectAccount> m_account;
    std::shared_ptr<platform::store::ManagedObjectContext> m_context;
    ProductIds m_productIds;
    mutable std::optional<ProductIds> m_accountProductIds;
    bool m_cacheBuilt = false;
    QMap<platform::Date, QList<std::shared_ptr<TVKDailySummary>>> m_dailySummariesFromDate;
};

// The days the summaries chosen so far cover, per product: a summary of a lower layer
// is taken only when none of its days is covered for its product already. Spans are
// closed [startDate, endDate], both the first instants of Pacific days.
class TVKSummaryCoverage {
public:
    // True when some day of the summary is covered for its product; a summary
    // without both dates is never covered.
    bool covers(const TVKSummaryPtr& summary) const;
    // The summaries of one layer that nothing covers yet, in order.
    TVKSummaryList uncovered(const TVKSummaryList& layer) const;
    // Adds a whole layer (after choosing from it: one layer never shuts out itself).
    void add(const TVKSummaryList& layer);

private:
    // Per product, disjoint spans sorted by start.
    QHash<platform::store::ObjectId, QList<std::pair<double, double>>> m_spans;
};

// Long reports win; shorter ones fill the days and products the longer ones leave open.
class TVKSimpleSummaryCalculator : public TVKSummaryCalculator {
public:
    // The layers an account takes, chosen over all of its products: years and months
    // when it has any yearly or monthly summary, else weeks and days first.
    enum class Layering { YearsAndMonths, WeeksAndDays };

    explicit TVKSimpleSummaryCalculator(const std::shared_ptr<TVKConnectAccount>& account,
                                        const std::optional<ProductIds>& products = std::nullopt);
    // With the account's layering chosen beforehand (layeringForAccount), so that
    // the calculators of a rebuild's groups do not each look at every product.
    TVKSimpleSummaryCalculator(const std::shared_ptr<TVKConnectAccount>& account, const ProductIds& products, Layering layering);

    static Layering layeringForAccount(const std::shared_ptr<TVKConnectAccount>& account);

    // True when some product has unit summaries.
    bool hasSummaries() const override;
    // Type 2: the revenue summaries; any other type: the unit summaries.
    TVKSummaryList summariesForProductID(const platform::store::ObjectId& productId, int calculationType) const override;

    const TVKSummariesByProduct& summariesByProductId() const { return m_summariesByProductId; }
    const TVKSummariesByProduct& revenueSummariesByProductId() const { return m_revenueSummariesByProductId; }

    // The start dates of the summaries (grouped by start date, each group's span
    // taken from its first summary's end) whose days meet one of the given days.
    static QSet<platform::Date> datesHandledByMonthlies(const TVKSummaryList& summaries, const platform::Calendar& calendar,
                                                        const QSet<platform::Date>& unhandledDates);

protected:
    void loadSummaries() override;

    void loadRevenueSummaries();
    void normalCalculation();
    void oldStyleCalculation();

private:
    Layering layering() const;
    static Layering layeringOf(const std::shared_ptr<platform::store::ManagedObjectContext>& context,
                               const QVariant& accountProducts);
    static platform::Date latestEndDate(const std::shared_ptr<platform::store::ManagedObjectContext>& context,
                                        const QString& entityName, const QVariant& accountProducts);
    // The first or last start date of the entity's summaries; none without any.
    platform::Date boundaryStartDate(const QString& entityName, bool latest) const;
    // The entity's summaries that the coverage leaves open, sorted by startDate.
    // Read a few months at a time, so that the many days the longer reports cover
    // are never all held at once.
    TVKSummaryList fetchUncovered(const QString& entityName, const TVKSummaryCoverage& coverage) const;
    // The weeklies, then the dailies, that the coverage leaves open; both are added
    // to it.
    TVKSummaryList uncoveredWeekliesAndDailies(TVKSummaryCoverage& coverage) const;

    mutable std::optional<Layering> m_layering;
    TVKSummariesByProduct m_summariesByProductId;
    TVKSummariesByProduct m_revenueSummariesByProductId;
};
