#pragma once
// The weeks-first summary calculator: every weekly summary counts, monthly
// summaries cover the time before the weeks, and a week that overlaps the last
// month is cut at the month's end, its figures prorated into an in-memory record.
// It keeps two views per product: the paid view (monthly, weekly and daily
// summaries) and the free view, which also layers in the monthly free summaries
// when the account's data begins on or after the monthly free cut-off date.

#include "common/analytics/summary_calculator.h"

#include "platform/foundation/decimal.h"

#include <optional>

class TVKProduct;

// The figures of a report summary with no stored object behind it; it answers the
// same keys as a stored summary, so it can stand in a list of summaries.
class TVKReportSummaryStub : public platform::KeyValueCoding {
public:
    std::optional<qint64> educationalUnits, freeUnits, giftRedemptions, gifts, paidUnits, promoUnits, refunds, upgrades,
        totalUnits, totalUnitsWithRevenue;
    std::optional<platform::Decimal> educationalRevenueInUSD, giftRedemptionRevenueInUSD, giftRevenueInUSD, paidUnitRevenueInUSD,
        refundRevenueInUSD, totalRevenueInUSD;
    platform::Date startDate, endDate;
    std::shared_ptr<TVKProduct> product;

    QVariant valueForKey(const QString& key) const override;
};

class TVKWeeksFirstSummaryCalculator : public TVKSummaryCalculator {
public:
    explicit TVKWeeksFirstSummaryCalculator(const std::shared_ptr<TVKConnectAccount>& account);

    // True when any of the four loaded lists holds a summary.
    bool hasSummaries() const override;
    // Type 0: the free view; any other type: the paid view.
    TVKSummaryList summariesForProductID(const platform::store::ObjectId& productId, int calculationType) const override;

    bool hasWeeklies() const { return !m_weeklySummaries.isEmpty(); }
    platform::Date lastWeeklyDate() const;
    // The earlier of the first daily's and the first weekly's start; none without either.
    platform::Date breakDate() const;

    // The weekly summaries from the date on; weeks that straddle the date are
    // prorated to the days after it (see the source).
    TVKSummaryList clipWeekliesTo(const platform::Date& date) const;

    const TVKSummaryList& dailySummaries() const { return m_dailySummaries; }
    const TVKSummaryList& weeklySummaries() const { return m_weeklySummaries; }
    const TVKSummaryList& monthlySummaries() const { return m_monthlySummaries; }
    const TVKSummaryList& monthlyFreeSummaries() const { return m_monthlyFreeSummaries; }
    const TVKSummariesByProduct& paidSummariesByProductId() const { return m_paidSummariesByProductId; }
    const TVKSummariesByProduct& freeSummariesByProductId() const { return m_freeSummariesByProductId; }

protected:
    void loadSummaries() override;
    void cacheSummariesByProductIdAndCalculationType();

private:
    TVKSummaryList m_dailySummaries, m_weeklySummaries, m_monthlySummaries, m_monthlyFreeSummaries;
    TVKSummariesByProduct m_paidSummariesByProductId, m_freeSummariesByProductId;
};
