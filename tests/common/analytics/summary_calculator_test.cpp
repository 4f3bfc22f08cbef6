// The summary calculators: which summaries each layering picks, at which Pacific
// day, week, month and year bounds, and the prorated weeks of the weeks-first
// calculator. Weekly summaries run Monday to Sunday.
#include "common/analytics/summary_calculator.h"
#include "shelf/common/analytics/weeks_first_summary_calculator.h"

#include "support/test_helpers.h"
#include "support/totals_fixture.h"

#include <QMap>

using platform::Date;
using platform::Decimal;
using testing_support::pacific;
using testing_support::pacificText;

namespace {

const QString kY = "TVKYearlySummary", kM = "TVKMonthlySummary", kW = "TVKWeeklySummary", kD = "TVKDailySummary",
              kFin = "TVKMonthlyFinancialSummary", kFree = "TVKMonthlyFreeSummary";

class SummaryCalculators : public testing_support::TotalsStoreFixture {
protected:
    // A summary labelled by name; n (its educational units) tells it apart.
    void add(const QString& entity, const std::shared_ptr<TVKProduct>& product, const Date& start, const Date& end,
             const QString& label) {
        const qint64 n = ++m_next;
        m_labels.insert(n, label);
        summary(entity, product, start, end, n);
    }
    void addDay(const std::shared_ptr<TVKProduct>& product, const Date& day, const QString& label) {
        add(kD, product, day, day, label);
    }
    void addMonth(const QString& entity, const std::shared_ptr<TVKProduct>& product, int y, int m, const QString& label) {
        const Date start = pacific(y, m, 1);
        add(entity, product, start, pacific(y, m, int(kxf_daysInMonthWithCalendar(start, tvk_pacificUSCalendar()))), label);
    }
    // A Monday-to-Sunday week.
    void addWeek(const std::shared_ptr<TVKProduct>& product, const Date& monday, const QString& label) {
        ASSERT_EQ(kxf_dayOfWeekWithCalendar(monday, tvk_pacificUSCalendar()), 2) << pacificText(monday).toStdString();
        add(kW, product, monday, kxf_dateByAddingDays(monday, 6, tvk_pacificUSCalendar()), label);
    }
    QStringList labels(const TVKSummaryList& list) const {
        QStringList out;
        for (const auto& s : list)
            out << (std::dynamic_pointer_cast<TVKReportSummaryStub>(s)
                        ? QStringLiteral("stub")
                        : m_labels.value(s->valueForKey("educationalUnits").toLongLong()));
        return out;
    }

    QMap<qint64, QString> m_labels;
    qint64 m_next = 0;
};

// Yearlies to 31 December 2011, monthlies from January 2010 to March 2012, then
// weeks from Monday 2 April and days: each layer fills what the ones before leave
// open, per product.
TEST_F(SummaryCalculators, SimpleLayersYearsThenMonthsThenWeeksAndDays) {
    std::shared_ptr<TVKConnectAccount> account;
    std::shared_ptr<TVKProduct> a, b;
    on([&] {
        account = makeAccount(pacific(2012, 4, 16));
        a = makeProduct(account, "A");
        b = makeProduct(account, "B");
        add(kY, a, pacific(2010, 1, 1), pacific(2010, 12, 31), "Y2010");
        add(kY, a, pacific(2011, 1, 1), pacific(2011, 12, 31), "Y2011");
        for (int i = 0; i < 27; ++i)
            addMonth(kM, a, 2010 + i / 12, 1 + i % 12, QString("M%1-%2").arg(2010 + i / 12).arg(1 + i % 12));
        addWeek(a, pacific(2012, 4, 2), "W0402");
        addWeek(a, pacific(2012, 4, 9), "W0409");
        addDay(a, pacific(2012, 4, 1), "D0401");  // Sunday between the last month and the first week
        addDay(a, pacific(2012, 4, 5), "D0405");  // inside the weeks
        addDay(a, pacific(2012, 4, 15), "D0415");  // on the last week's end
        addDay(a, pacific(2012, 4, 16), "D0416");
        addDay(b, pacific(2012, 4, 5), "B0405");  // the weeks have no row for B: its days count
        addDay(b, pacific(2012, 4, 16), "B0416");
    });
    saveAll();
    on([&] {
        TVKSimpleSummaryCalculator calculator(account);
        EXPECT_TRUE(calculator.hasSummaries());
        EXPECT_EQ(labels(calculator.summariesForProductID(a->objectId(), 1)),
                  QStringList({"W0402", "W0409", "D0401", "D0416", "M2012-1", "M2012-2", "M2012-3", "Y2010", "Y2011"}));
        EXPECT_EQ(labels(calculator.summariesForProductID(b->objectId(), 1)), QStringList({"B0405", "B0416"}));
        // Any type but 2 is the unit view.
        EXPECT_EQ(calculator.summariesForProductID(a->objectId(), 0).size(), 9);
        EXPECT_EQ(calculator.summariesForProductID(a->objectId(), 7).size(), 9);
        // Revenue without monthly financial summaries: the weeks and the days outside them.
        EXPECT_EQ(labels(calculator.summariesForProductID(a->objectId(), 2)), QStringList({"W0402", "W0409", "D0401", "D0416"}));
        EXPECT_EQ(labels(calculator.summariesForProductID(b->objectId(), 2)), QStringList({"B0405", "B0416"}));
        EXPECT_TRUE(calculator.summariesForProductID(account->objectId(), 1).isEmpty());
    });
}

// Days between the cut-off and the first week count only when the gap is more than
// one whole Pacific day; days on or inside the weeks never do.
TEST_F(SummaryCalculators, DaysBeforeTheFirstWeekDependOnTheWholeDayGap) {
    struct Case {
        int year, month;  // the last monthly summary
        Date monday;  // the first (and only) week
        QList<Date> days;
        QStringList expected;  // the days chosen, in start order
    };
    const Case cases[] = {
        // Month ends Sunday 30 September, week starts the next day: no gap days.
        {2012, 9, pacific(2012, 10, 1), {pacific(2012, 10, 3), pacific(2012, 10, 7), pacific(2012, 10, 8)}, {"2012-10-08 00:00"}},
        // Month ends Saturday 30 June: Sunday 1 July fills the two-day gap.
        {2012,
         6,
         pacific(2012, 7, 2),
         {pacific(2012, 7, 1), pacific(2012, 7, 4), pacific(2012, 7, 9)},
         {"2012-07-01 00:00", "2012-07-09 00:00"}},
        // Month ends Wednesday 31 October; the clocks fall back on Sunday 4 November.
        {2012,
         10,
         pacific(2012, 11, 5),
         {pacific(2012, 10, 31), pacific(2012, 11, 1), pacific(2012, 11, 4), pacific(2012, 11, 8), pacific(2012, 11, 12)},
         {"2012-11-01 00:00", "2012-11-04 00:00", "2012-11-12 00:00"}},
        // Month ends Saturday 31 March 2012, weeks start after the spring change on 11 March.
        {2012,
         3,
         pacific(2012, 4, 2),
         {pacific(2012, 3, 31), pacific(2012, 4, 1), pacific(2012, 4, 8), pacific(2012, 4, 9)},
         {"2012-04-01 00:00", "2012-04-09 00:00"}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<TVKConnectAccount> account;
        std::shared_ptr<TVKProduct> product;
        on([&] {
            account = makeAccount(pacific(2013, 1, 1));
            product = makeProduct(account, "P");
            addMonth(kM, product, c.year, c.month, "M");
            addWeek(product, c.monday, "W");
            for (const Date& d : c.days) addDay(product, d, pacificText(d));
        });
        saveAll();
        on([&] {
            TVKSimpleSummaryCalculator calculator(account);
            const QStringList got = labels(calculator.summariesForProductID(product->objectId(), 1));
            EXPECT_EQ(got, QStringList({"W"}) + c.expected + QStringList({"M"})) << c.year << "-" << c.month;
        });
    }
}

// Neither yearly nor monthly summaries: days outside the weeks' span, then the
// weeks, then the monthly financial and free summaries that end before it all.
TEST_F(SummaryCalculators, OldStyleLayeringWithoutYearsOrMonths) {
    std::shared_ptr<TVKConnectAccount> account;
    std::shared_ptr<TVKProduct> p;
    on([&] {
        account = makeAccount(pacific(2013, 1, 21));
        p = makeProduct(account, "P");
        addWeek(p, pacific(2013, 1, 7), "W0107");
        addWeek(p, pacific(2013, 1, 14), "W0114");
        addDay(p, pacific(2013, 1, 5), "D0105");
        addDay(p, pacific(2013, 1, 10), "D0110");
        addDay(p, pacific(2013, 1, 20), "D0120");
        addDay(p, pacific(2013, 1, 21), "D0121");
        addMonth(kFin, p, 2012, 12, "FIN12");
        addMonth(kFin, p, 2013, 1, "FIN01");
        addMonth(kFree, p, 2012, 12, "FREE12");
        addMonth(kFree, p, 2013, 1, "FREE01");
    });
    saveAll();
    on([&] {
        TVKSimpleSummaryCalculator calculator(account);
        EXPECT_EQ(labels(calculator.summariesForProductID(p->objectId(), 1)),
                  QStringList({"D0105", "D0121", "W0107", "W0114", "FIN12", "FREE12"}));
        // Revenue: the financial months first, then only what starts after the last of them.
        EXPECT_EQ(labels(calculator.summariesForProductID(p->objectId(), 2)), QStringList({"FIN12", "FIN01"}));
    });
}

// A calculator over some of the products (a rebuild takes a few at a time) loads only
// theirs, and picks the road (years and months, or neither) for the whole account: P
// alone has neither, yet its monthly financial and free summaries stay out because
// another product of the account has a year.
TEST_F(SummaryCalculators, AGroupOfProductsTakesTheAccountsRoadAndOnlyItsOwnSummaries) {
    std::shared_ptr<TVKConnectAccount> account;
    std::shared_ptr<TVKProduct> a, p;
    on([&] {
        account = makeAccount(pacific(2013, 1, 21));
        a = makeProduct(account, "A");
        p = makeProduct(account, "P");
        add(kY, a, pacific(2012, 1, 1), pacific(2012, 12, 31), "Y2012");
        addWeek(p, pacific(2013, 1, 7), "W0107");
        addDay(p, pacific(2013, 1, 5), "D0105");
        addDay(p, pacific(2013, 1, 10), "D0110");
        addDay(p, pacific(2013, 1, 21), "D0121");
        addMonth(kFin, p, 2012, 12, "FIN12");
        addMonth(kFree, p, 2012, 12, "FREE12");
    });
    saveAll();
    on([&] {
        TVKSimpleSummaryCalculator whole(account);
        TVKSimpleSummaryCalculator group(account, QList<platform::store::ObjectId>{p->objectId()});
        for (int type : {1, 2}) {
            SCOPED_TRACE(type);
            EXPECT_EQ(labels(group.summariesForProductID(p->objectId(), type)),
                      labels(whole.summariesForProductID(p->objectId(), type)));
        }
        EXPECT_EQ(labels(group.summariesForProductID(p->objectId(), 1)), QStringList({"W0107", "D0105", "D0121"}));
        EXPECT_TRUE(group.summariesForProductID(a->objectId(), 1).isEmpty());
        EXPECT_EQ(labels(whole.summariesForProductID(a->objectId(), 1)), QStringList({"Y2012"}));
    });
}

TEST_F(SummaryCalculators, DailySummariesFromADateAreFetchedOncePerDate) {
    std::shared_ptr<TVKConnectAccount> account, other;
    std::shared_ptr<TVKProduct> p;
    on([&] {
        account = makeAccount(pacific(2013, 1, 21));
        p = makeProduct(account, "P");
        other = makeAccount(pacific(2013, 1, 21));
        addDay(makeProduct(other, "Other"), pacific(2013, 1, 20), "OTHER");
        addDay(p, pacific(2013, 1, 9), "D0109");
        addDay(p, pacific(2013, 1, 10), "D0110");
        addDay(p, pacific(2013, 1, 11), "D0111");
    });
    on([&] {
        TVKSimpleSummaryCalculator calculator(account);
        const auto first = calculator.dailySummariesFromDate(pacific(2013, 1, 10));
        EXPECT_EQ(first.size(), 2);  // on or after the date, this account only
        addDay(p, pacific(2013, 1, 12), "D0112");
        EXPECT_EQ(calculator.dailySummariesFromDate(pacific(2013, 1, 10)), first);
        EXPECT_EQ(calculator.dailySummariesFromDate(pacific(2013, 1, 10, 0, 1)).size(), 2);  // D0111, D0112
        EXPECT_TRUE(calculator.dailySummariesFromDate(Date()).isEmpty());
        EXPECT_TRUE(calculator.hasSummaries());
        TVKSimpleSummaryCalculator empty(makeAccount(Date()));
        EXPECT_FALSE(empty.hasSummaries());
    });
}

TEST(SummaryCalculatorDates, CutOffEarlierLaterAndDaysOfMonths) {
    const Date cutoff = TVKSummaryCalculator::monthlyFreeCutoffDate();
    EXPECT_EQ(pacificText(cutoff), "2008-11-03 00:00");
    EXPECT_EQ(cutoff, testing_support::utc(2008, 11, 3, 8));  // standard time again since 2 November

    const Date a = pacific(2012, 1, 1), b = pacific(2012, 1, 2);
    struct Case {
        Date x, y, earlier, later;
    };
    for (const Case& c : {Case{a, b, a, b}, Case{b, a, a, b}, Case{a, Date(), a, a}, Case{Date(), b, b, b},
                          Case{Date(), Date(), Date(), Date()}}) {
        EXPECT_EQ(TVKSummaryCalculator::earlierOf(c.x, c.y), c.earlier);
        EXPECT_EQ(TVKSummaryCalculator::laterOf(c.x, c.y), c.later);
    }
}

TEST_F(SummaryCalculators, MonthsHandlingUnhandledDays) {
    TVKSummaryList months;
    on([&] {
        auto p = makeProduct(makeAccount(Date()), "P");
        for (int m : {1, 2, 3}) {
            const Date start = pacific(2013, m, 1);
            const Date end = pacific(2013, m, int(kxf_daysInMonthWithCalendar(start, tvk_pacificUSCalendar())));
            months << summary(kM, p, start, end, m);
        }
        const auto handled = TVKSimpleSummaryCalculator::datesHandledByMonthlies(
            months, tvk_pacificUSCalendar(), {pacific(2013, 2, 28), pacific(2013, 3, 31), pacific(2013, 4, 1)});
        EXPECT_EQ(handled, QSet<Date>({pacific(2013, 2, 1), pacific(2013, 3, 1)}));
    });
}

// --- Weeks first ---

class WeeksFirst : public SummaryCalculators {
protected:
    std::shared_ptr<TVKConnectAccount> account;
    std::shared_ptr<TVKProduct> p;
};

// A week from Monday 28 January to Sunday 3 February clipped at 31 January, with
// the next week from 4 February: a record for 1 to 3 February with three sevenths.
TEST_F(WeeksFirst, StraddlingWeekIsProratedToTheDaysAfterTheClipDate) {
    on([&] {
        account = makeAccount(pacific(2013, 2, 10));
        p = makeProduct(account, "P");
        addWeek(p, pacific(2013, 1, 28), "W0128");
        addWeek(p, pacific(2013, 2, 4), "W0204");
    });
    saveAll();
    on([&] {
        TVKWeeksFirstSummaryCalculator calculator(account);
        const auto clipped = calculator.clipWeekliesTo(pacific(2013, 1, 31));
        ASSERT_EQ(clipped.size(), 2);
        EXPECT_EQ(labels({clipped[1]}), QStringList({"W0204"}));
        const auto stub = std::dynamic_pointer_cast<TVKReportSummaryStub>(clipped[0]);
        ASSERT_TRUE(stub);
        EXPECT_EQ(pacificText(stub->startDate), "2013-02-01 00:00");
        EXPECT_EQ(pacificText(stub->endDate), "2013-02-03 00:00");
        EXPECT_EQ(TVKSummaryCalculator::productIdOf(stub), p->objectId());
        // Week n = 1: figures 1..9 and 1,000,000 times 3/7, to the nearest whole unit.
        const std::pair<const char*, qint64> units[] = {
            {"educationalUnits", 0}, {"freeUnits", 1}, {"gifts", 1},    {"giftRedemptions", 2},       {"paidUnits", 2},
            {"promoUnits", 3},       {"refunds", 3},   {"upgrades", 4}, {"totalUnitsWithRevenue", 3}, {"totalUnits", 428571}};
        for (const auto& [key, value] : units) EXPECT_EQ(stub->valueForKey(key).toLongLong(), value) << key;
        const Decimal threeSevenths = Decimal::fromInt64(3) / Decimal::fromInt64(7);
        EXPECT_EQ(stub->totalRevenueInUSD, Decimal::fromString(std::string_view("0.11")) * threeSevenths);
        EXPECT_EQ(stub->refundRevenueInUSD, Decimal::fromString(std::string_view("-0.07")) * threeSevenths);

        struct Case {
            Date clip;
            QStringList expected;
        };
        const Case cases[] = {
            {pacific(2013, 1, 28), {"W0128", "W0204"}},  // every week starts on or after the date
            {pacific(2013, 1, 20), {"W0128", "W0204"}},
            {pacific(2013, 2, 3), {"W0204"}},  // the next week starts a day later: nothing to prorate
            {pacific(2013, 2, 2), {"stub", "W0204"}},  // one seventh
        };
        for (const Case& c : cases)
            EXPECT_EQ(labels(calculator.clipWeekliesTo(c.clip)), c.expected) << pacificText(c.clip).toStdString();
        const auto oneSeventh =
            std::dynamic_pointer_cast<TVKReportSummaryStub>(calculator.clipWeekliesTo(pacific(2013, 2, 2))[0]);
        EXPECT_EQ(oneSeventh->upgrades, 1);  // 9/7
        // Every week starts before the date: the straddling week keeps its days after it.
        const auto tail = calculator.clipWeekliesTo(pacific(2013, 2, 6));
        ASSERT_EQ(tail.size(), 1);
        const auto last = std::dynamic_pointer_cast<TVKReportSummaryStub>(tail[0]);
        ASSERT_TRUE(last);
        EXPECT_EQ(pacificText(last->startDate), "2013-02-07 00:00");
        EXPECT_EQ(last->totalUnitsWithRevenue, 9);  // week n = 2: 16 x 4/7 = 9.14
    });
}

TEST_F(WeeksFirst, FreeViewLayersMonthlyFreesOnlyForProductsThatHaveThem) {
    std::shared_ptr<TVKProduct> q;
    on([&] {
        account = makeAccount(pacific(2009, 2, 9));
        p = makeProduct(account, "P");
        q = makeProduct(account, "Q");
        addMonth(kM, p, 2009, 1, "PM01");
        addMonth(kM, q, 2009, 1, "QM01");
        addMonth(kFree, p, 2009, 1, "PF01");
        addWeek(p, pacific(2009, 2, 2), "PW0202");
        addWeek(q, pacific(2009, 2, 2), "QW0202");
        addDay(p, pacific(2009, 2, 5), "PD0205");  // inside the week: not loaded
        addDay(p, pacific(2009, 2, 9), "PD0209");
        addDay(q, pacific(2009, 2, 9), "QD0209");
    });
    saveAll();
    on([&] {
        TVKWeeksFirstSummaryCalculator calculator(account);
        EXPECT_TRUE(calculator.hasSummaries());
        EXPECT_EQ(pacificText(calculator.breakDate()), "2009-02-02 00:00");
        EXPECT_EQ(pacificText(calculator.lastWeeklyDate()), "2009-02-08 00:00");
        EXPECT_EQ(labels(calculator.summariesForProductID(p->objectId(), 1)), QStringList({"PM01", "PW0202", "PD0209"}));
        EXPECT_EQ(labels(calculator.summariesForProductID(p->objectId(), 0)), QStringList({"PM01", "PF01", "PW0202", "PD0209"}));
        EXPECT_EQ(labels(calculator.summariesForProductID(q->objectId(), 0)), QStringList({"QM01", "QW0202", "QD0209"}));
    });
}

TEST_F(WeeksFirst, DataBeforeTheMonthlyFreeCutOffMakesTheFreeViewThePaidView) {
    on([&] {
        account = makeAccount(pacific(2008, 11, 10));
        p = makeProduct(account, "P");
        addMonth(kM, p, 2008, 10, "M10");
        addMonth(kFree, p, 2008, 10, "F10");
        addWeek(p, pacific(2008, 10, 27), "W1027");  // the break date, a week before the cut-off
        addDay(p, pacific(2008, 11, 3), "D1103");
    });
    saveAll();
    on([&] {
        TVKWeeksFirstSummaryCalculator calculator(account);
        // October ends on Friday the 31st: the week from the 27th keeps its weekend.
        const QStringList paid = labels(calculator.summariesForProductID(p->objectId(), 2));
        EXPECT_EQ(paid, QStringList({"M10", "stub", "D1103"}));
        EXPECT_EQ(labels(calculator.summariesForProductID(p->objectId(), 0)), paid);
    });
}

}  // namespace
