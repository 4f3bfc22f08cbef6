// The layering of report types as the cached totals see it, on accounts whose
// reports agree with each other: every product sells a known number of units each
// day, and every report holds the sums of its days (a product without sales in a
// report has no row in it). Whatever mix of report types covers the history, the
// whole-history totals hold every day exactly once, so "All Time" is never less
// than a range inside it, and a report without a row for a product that sold
// never takes that product's units away.
#include "common/analytics/calculations.h"
#include "common/money/currency_converter.h"
#include "common/model/tvk_product_totals.h"

#include "platform/foundation/user_defaults.h"
#include "support/memory_rate_source.h"
#include "support/totals_fixture.h"

#include <QSet>

using platform::Date;
using platform::Decimal;
using testing_support::pacific;
using testing_support::pacificText;

namespace totals_layering_test {

const QString kY = "TVKYearlySummary", kM = "TVKMonthlySummary", kW = "TVKWeeklySummary", kD = "TVKDailySummary",
              kFin = "TVKMonthlyFinancialSummary";

struct Report {
    QString entity;
    Date start, end;
    QStringList withoutRows;  // products the report has no row for, sales or not
};

struct Case {
    const char* name;
    Date lastSale;
    Date firstDay;  // the first day anything sold
    QList<Report> reports;
    Date firstDaily;  // daily reports from here to the last sale day
    bool revenueCoversAll;  // the revenue layers (financial, weekly, daily) reach every day
};

// Units sold by product p (0, 1, ...) on the Pacific day d days after 1 January 2020:
// every product sells on most days, Q only in the first week of March 2024.
qint64 unitsSold(int p, qint64 d, const Date& day) {
    if (p == 1) {
        const auto c = kxf_detailedComponentsWithCalendar(day, tvk_pacificUSCalendar());
        if (c.year != 2024 || c.month != 3 || c.day.value_or(0) < 4 || c.day.value_or(0) > 10) return 0;
        return c.day == 5 ? 2 : c.day == 8 ? 4 : 0;  // 6 units in all
    }
    return (d * 7 + p) % 5;  // some days without sales
}

QList<Date> months(int y, int m, int count) {
    QList<Date> out;
    for (int i = 0; i < count; ++i) out << pacific(y + (m - 1 + i) / 12, 1 + (m - 1 + i) % 12, 1);
    return out;
}

Date monthEnd(const Date& start) {
    return kxf_dateByAddingDays(start, kxf_daysInMonthWithCalendar(start, tvk_pacificUSCalendar()) - 1, tvk_pacificUSCalendar());
}

QList<Report> monthlies(const QString& entity, int y, int m, int count) {
    QList<Report> out;
    for (const Date& start : months(y, m, count)) out << Report{entity, start, monthEnd(start), {}};
    return out;
}

QList<Report> weeklies(const Date& monday, int count, const QStringList& withoutRows = {}) {
    QList<Report> out;
    for (int i = 0; i < count; ++i) {
        const Date start = kxf_dateByAddingDays(monday, 7 * i, tvk_pacificUSCalendar());
        out << Report{kW, start, kxf_dateByAddingDays(start, 6, tvk_pacificUSCalendar()), withoutRows};
    }
    return out;
}

class TotalsLayering : public testing_support::TotalsStoreFixture {
protected:
    void SetUp() override {
        TotalsStoreFixture::SetUp();
        converter = std::make_shared<CurrencyConverter>(
            QVariantList{QVariantMap{{"name", "US Dollar"}, {"code", "USD"}, {"identifier", 1}}}, rates, nullptr, defaults);
    }
    void TearDown() override {
        converter.reset();
        TotalsStoreFixture::TearDown();
    }

    QTemporaryDir folder;
    platform::UserDefaults defaults{folder.path() + "/defaults"};
    std::shared_ptr<testing_support::MemoryRateSource> rates = std::make_shared<testing_support::MemoryRateSource>();
    std::shared_ptr<CurrencyConverter> converter;
};

TEST_F(TotalsLayering, AllTimeHoldsEveryDayOnceWhateverReportTypesCoverIt) {
    const auto cal = tvk_pacificUSCalendar();
    const Case cases[] = {
        // Days from 15 January, complete months February and March, then weeks and days.
        {"days before the first complete month", pacific(2024, 4, 10), pacific(2024, 1, 15),
         monthlies(kM, 2024, 2, 2) + weeklies(pacific(2024, 4, 1), 1), pacific(2024, 1, 15), true},
        // Q sells 6 units in the week of 4 March, which has a weekly report without a row for Q.
        {"a weekly report without the product's row", pacific(2024, 3, 20), pacific(2024, 2, 26),
         weeklies(pacific(2024, 2, 26), 3, {"Q"}), pacific(2024, 2, 26), true},
        // Months from July 2022, a year for 2023 and months again in 2024: the months
        // before the first year count, the months of 2023 do not.
        {"months before the first year", pacific(2024, 4, 10), pacific(2022, 7, 1),
         monthlies(kM, 2022, 7, 21) + QList<Report>{{kY, pacific(2023, 1, 1), pacific(2023, 12, 31), {}}} +
             weeklies(pacific(2024, 4, 1), 1),
         pacific(2023, 4, 1), false},
        // No February report: its weeks fill it (and the days of the week that runs into March).
        {"a month missing between months", pacific(2024, 4, 10), pacific(2024, 1, 1),
         monthlies(kM, 2024, 1, 1) + monthlies(kM, 2024, 3, 1) + weeklies(pacific(2024, 1, 29), 5) +
             weeklies(pacific(2024, 4, 1), 1),
         pacific(2024, 1, 1), true},
        // Neither years nor months: days before the first week count, for revenue too.
        {"days before the first week, no months", pacific(2024, 4, 10), pacific(2024, 2, 20), weeklies(pacific(2024, 3, 4), 4),
         pacific(2024, 2, 20), true},
        // Revenue: a financial month in the middle of the days.
        {"days around a financial month", pacific(2024, 4, 10), pacific(2024, 1, 15),
         monthlies(kFin, 2024, 2, 1) + weeklies(pacific(2024, 3, 4), 2), pacific(2024, 1, 15), true},
    };
    // More products than a rebuild sums at once: the later ones are summed in a group
    // of their own.
    const QStringList names = {"P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y"};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<TVKConnectAccount> account;
        QList<std::shared_ptr<TVKProduct>> products;
        QList<qint64> sold;  // units per product over the whole history
        on([&] {
            account = makeAccount(c.lastSale);
            for (const QString& name : names) products << makeProduct(account, name);
            sold = QList<qint64>(names.size(), 0);
            // Every day of the history with its index since 1 January 2020.
            QList<std::pair<Date, qint64>> history;
            const qint64 offset = kxf_daysTo(pacific(2020, 1, 1), c.firstDay, cal);
            for (qint64 d = 0; d <= kxf_daysTo(c.firstDay, c.lastSale, cal); ++d)
                history.append({kxf_dateByAddingDays(c.firstDay, d, cal), offset + d});
            const auto soldBetween = [&](int p, const Date& from, const Date& to) {
                qint64 n = 0;
                for (const auto& [day, index] : history)
                    if (day >= from && day <= to) n += unitsSold(p, index, day);
                return n;
            };
            for (int p = 0; p < names.size(); ++p) {
                sold[p] = soldBetween(p, c.firstDay, c.lastSale);
                for (const Report& r : c.reports) {
                    const qint64 n = soldBetween(p, r.start, r.end);
                    if (n > 0 && !r.withoutRows.contains(names[p])) summary(r.entity, products[p], r.start, r.end, n);
                }
                for (const auto& [day, index] : history) {
                    const qint64 n = day >= c.firstDaily ? unitsSold(p, index, day) : 0;
                    if (n > 0) daily(products[p], day, n);
                }
            }
        });
        saveAll();
        on([&] { Calculations::calculationsWithAccount(account, converter)->updateCacheWithFullRebuild(false); });
        saveAll();

        on([&] {
            for (int p = 0; p < names.size(); ++p) {
                SCOPED_TRACE(names[p].toStdString());
                const auto totals = products[p]->totals();
                ASSERT_TRUE(totals);
                // Nothing lost, nothing counted twice: 8 units with revenue and 2 free per unit sold.
                EXPECT_EQ(totals->totalUnits().value_or(-1), 10 * sold[p]);
                if (c.revenueCoversAll) {
                    EXPECT_EQ(totals->totalRevenue().value_or(Decimal()),
                              Decimal::fromInt64(sold[p]) * Decimal::fromString(std::string_view("0.11")));
                }
                // Every field of every range against the same field of All Time.
                const QStringList whole = TVKProductTotals::fieldNamesForPeriod("total");
                for (const QString& prefix : TVKProductTotals::periodPrefixes()) {
                    if (prefix == "total") continue;
                    for (const QString& field : TVKProductTotals::fieldNamesForPeriod(prefix)) {
                        const QString allTime = Calculations::totalsKey(field.mid(prefix.size()), "total");
                        if (!whole.contains(allTime)) continue;
                        const auto number = [&](const QString& key) {
                            const QVariant v = totals->valueForKey(key);
                            return v.metaType() == QMetaType::fromType<Decimal>() ? v.value<Decimal>().toDouble() : v.toDouble();
                        };
                        // Refunds are negative: a longer range holds at least as much of them.
                        EXPECT_GE(std::abs(number(allTime)), std::abs(number(field))) << field.toStdString();
                    }
                }
            }
        });
    }
}

}  // namespace totals_layering_test
