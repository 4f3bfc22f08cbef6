/*
 * Checks how sales report lines add up to unit counts and USD revenues, first in memory and then
 * as stored rows. Lines come from the line() helper; a calculator takes them one at a time through
 * addReportLine and is then read by expectSums or written out to a row. ReportLineSums sits one
 * level above: it groups a stream of lines into a calculator for the product and one for each of
 * its countries. The row tests need a model context, so they use the ReportCalculatorRows fixture
 * and run their work inside import_test::on.
 */
#include "common/download_import/steps_reports/report_calculator.h"

#include "common/download_import/steps_reports/report_line.h"
#include "common/download_import/steps_reports/report_line_sums.h"
#include "common/model/tvk_daily_summary.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_report_record.h"

#include "platform/store/predicate_evaluator.h"

#include "support/import_test_support.h"
#include "report_test_support.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

using platform::Decimal;
using report_test::dec;

// A null revenue stands for a line without a known USD amount, a null country for a line that
// names none. The period runs from 08:00 UTC to 08:00 UTC the next day, which is midnight to
// midnight in Pacific standard time.
std::shared_ptr<ReportLine> line(int saleType, qint64 units, std::optional<Decimal> revenue,
                                 std::optional<qint64> country = 143441) {
    auto l = std::make_shared<ReportLine>();
    l->setSaleTypeIdentifier(saleType);
    l->setUnits(units);
    l->setRevenueInUSD(revenue);
    l->setCountryIdentifier(country);
    l->setStartDate(testing_support::utc(2012, 1, 15, 8));
    l->setEndDate(testing_support::utc(2012, 1, 16, 8));
    return l;
}

// Filled by position, so the case tables depend on the field order. withRevenue is paid + gifts +
// educational - refunds, and total adds free to that: "every revenue kind" gives 3 + 1 + 2 - 1 =
// 5, then 5 + 10 = 15. Refunds are a positive count although their lines carry negative units.
struct Sums {
    qint64 paid, free, upgrades, refunds, gifts, redemptions, promo, educational, withRevenue, total;
    // Text rather than double, because a sum such as 0.3000000000000000001 has more digits than a
    // double can hold.
    const char *revenue, *paidRevenue, *refundRevenue, *giftRevenue, *educationalRevenue;
};

void expectSums(const TVKReportCalculator& c, const Sums& s, const std::string& where) {
    // Puts the case name into a failure message, since the same checks serve many cases.
    SCOPED_TRACE(where);
    EXPECT_EQ(c.paidUnits(), s.paid);
    EXPECT_EQ(c.freeUnits(), s.free);
    EXPECT_EQ(c.upgrades(), s.upgrades);
    EXPECT_EQ(c.refunds(), s.refunds);
    EXPECT_EQ(c.gifts(), s.gifts);
    EXPECT_EQ(c.giftRedemptions(), s.redemptions);
    EXPECT_EQ(c.promoUnits(), s.promo);
    EXPECT_EQ(c.educationalUnits(), s.educational);
    EXPECT_EQ(c.totalUnitsWithRevenue(), s.withRevenue);
    EXPECT_EQ(c.totalUnits(), s.total);
    EXPECT_EQ(c.totalRevenueInUSD(), dec(s.revenue));
    EXPECT_EQ(c.paidUnitRevenueInUSD(), dec(s.paidRevenue));
    EXPECT_EQ(c.refundRevenueInUSD(), dec(s.refundRevenue));
    EXPECT_EQ(c.giftRevenueInUSD(), dec(s.giftRevenue));
    EXPECT_EQ(c.educationalRevenueInUSD(), dec(s.educationalRevenue));
    // Holds even for the gift redemption case: its 1.40 shows up in the total revenue but in no
    // revenue of its own.
    EXPECT_TRUE(c.giftRedemptionRevenueInUSD().isZero());
}

TEST(ReportCalculator, EachSaleTypeCountsWhereItBelongs) {
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<ReportLine>> lines;
        Sums sums;
    };
    // Types 0 and 9 reach no unit count, so their 5 units are missing from the totals while their
    // revenue still enters totalRevenueInUSD. A calculator that dropped such lines altogether
    // would fail here.
    const std::vector<Case> cases = {
        {"refund only", {line(4, -1, dec("-0.70"))}, {0, 0, 0, 1, 0, 0, 0, 0, -1, -1, "-0.70", "0", "-0.70", "0", "0"}},
        {"unrecognised sale type", {line(0, 5, dec("3.50"))}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "3.50", "0", "0", "0", "0"}},
        {"sale type above 8", {line(9, 5, dec("1"))}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "1", "0", "0", "0", "0"}},
        {"free download", {line(2, 4, dec("0"))}, {0, 4, 0, 0, 0, 0, 0, 0, 0, 4, "0", "0", "0", "0", "0"}},
        {"gift redemption", {line(6, 2, dec("1.40"))}, {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, "1.40", "0", "0", "0", "0"}},
        {"upgrade and promo stay out of the totals",
         {line(3, 2, dec("0")), line(7, 3, dec("0"))},
         {0, 0, 2, 0, 0, 0, 3, 0, 0, 0, "0", "0", "0", "0", "0"}},
        {"every revenue kind",
         {line(1, 3, dec("2.10")), line(5, 1, dec("0.70")), line(8, 2, dec("0.80")), line(4, -1, dec("-0.70")),
          line(2, 10, dec("0"))},
         {3, 10, 0, 1, 1, 0, 0, 2, 5, 15, "2.90", "2.10", "-0.70", "0.70", "0.80"}},
        {"decimal sums are exact",
         {line(1, 1, dec("0.1")), line(1, 1, dec("0.2")), line(1, 1, dec("0.0000000000000000001"))},
         {3, 0, 0, 0, 0, 0, 0, 0, 3, 3, "0.3000000000000000001", "0.3000000000000000001", "0", "0", "0"}},
        // A currency without exchange rate: its units count, its revenue is unknown, not zero-poisoned.
        {"no revenue in USD",
         {line(1, 2, std::nullopt), line(1, 1, dec("0.70")), line(4, -1, std::nullopt)},
         {3, 0, 0, 1, 0, 0, 0, 0, 2, 2, "0.70", "0.70", "0", "0", "0"}},
        {"a not-a-number revenue is ignored",
         {line(1, 1, Decimal::notANumber())},
         {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, "0", "0", "0", "0", "0"}},
    };
    for (const Case& c : cases) {
        // The constructor takes the line as an example and does not count it. "refund only" shows
        // this: the same line goes to the constructor and to addReportLine, and one refund is
        // expected, not two.
        TVKReportCalculator calculator(c.lines.front(), nullptr);
        for (const auto& l : c.lines) calculator.addReportLine(*l);
        expectSums(calculator, c.sums, c.name);
    }
}

// Unit counts saturate instead of wrapping round, and a separate flag tells that a count has grown
// past the accepted size.
TEST(ReportCalculator, HugeUnitCountsStopAtTheIntegerRange) {
    TVKReportCalculator calculator(line(1, 1, dec("0")), nullptr);
    calculator.addReportLine(*line(1, std::numeric_limits<qint64>::max(), dec("0")));
    calculator.addReportLine(*line(1, 5, dec("0")));
    // The smallest qint64 has no positive counterpart, so turning it into a refund count must
    // clamp to the maximum. The net below is then maximum minus maximum, which is 0.
    calculator.addReportLine(*line(4, std::numeric_limits<qint64>::min(), dec("0")));
    EXPECT_EQ(calculator.paidUnits(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(calculator.refunds(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(calculator.totalUnitsWithRevenue(), 0);
    // Far beyond what a line may hold: the import refuses such a report.
    EXPECT_TRUE(calculator.unitsBeyondLimit());

    // Walks up to the edge: paid units go to kMaxUnits - 1, then to exactly kMaxUnits, which is
    // still accepted, then to kMaxUnits + 1. The refund between them brings the net back to
    // kMaxUnits at the end, yet the flag is set.
    TVKReportCalculator atTheLimit(line(1, 1, dec("0")), nullptr);
    atTheLimit.addReportLine(*line(1, ReportLine::kMaxUnits - 1, dec("0")));
    atTheLimit.addReportLine(*line(4, -1, dec("0")));
    EXPECT_FALSE(atTheLimit.unitsBeyondLimit());
    atTheLimit.addReportLine(*line(1, 1, dec("0")));
    EXPECT_FALSE(atTheLimit.unitsBeyondLimit());
    atTheLimit.addReportLine(*line(1, 1, dec("0")));
    EXPECT_TRUE(atTheLimit.unitsBeyondLimit());
}

// A report's lines are summed as they come and let go: only the first line of a
// product, of each of its countries and without a country stays (the example of
// the rows written), so a report of a million lines never holds them all.
TEST(ReportLineSums, LinesAreSummedAsTheyComeAndLetGo) {
    std::vector<std::shared_ptr<ReportLine>> lines = {
        line(ReportLine::SaleTypeSale, 2, dec("1.40")),
        line(ReportLine::SaleTypeSale, 3, dec("2.10")),
        line(ReportLine::SaleTypeSale, 4, dec("2.80"), 143443),
        line(ReportLine::SaleTypeSale, 1, dec("0.70")),
        line(ReportLine::SaleTypeSale, 5, dec("3.50"), std::nullopt),
    };
    // Weak pointers watch the lines without keeping them alive; they must be taken before the loop
    // gives the lines away.
    const std::vector<std::weak_ptr<ReportLine>> seen(lines.begin(), lines.end());
    ReportLineSums sums(nullptr);
    for (auto& l : lines) {
        sums.add(l, nullptr);
        // Drops the test's own reference, so from here on a line lives only if sums holds it.
        l.reset();
    }
    EXPECT_EQ(sums.lineCount(), 5);
    // The product's and the first country's example, the second country's, the line without one.
    const bool kept[] = {true, false, true, false, true};
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(!seen[i].expired(), kept[i]) << i;

    // Must hold before begin() is dereferenced. The five lines, added with the same second
    // argument, form a single product entry.
    ASSERT_EQ(sums.end() - sums.begin(), 1);
    const ReportLineSums::ProductSums& product = *sums.begin();
    // 2 + 3 + 4 + 1 = 10 units and 7.00 USD: the 5 units of the line without a country are not in
    // the product's total, though lineCount() includes that line. They are reached through
    // lineWithoutCountry instead.
    expectSums(*product.total, {10, 0, 0, 0, 0, 0, 0, 0, 10, 10, "7.00", "7.00", "0", "0", "0"}, "the product");
    EXPECT_EQ(product.countryIdentifiers, (QList<qint64>{143441, 143443}));
    ASSERT_EQ(product.countries.size(), 2u);
    // The lines of 143441 are not adjacent: 2 + 3 units come before the other country's line and 1
    // after it, so a country seen again must find its earlier sums.
    expectSums(product.countries[0], {6, 0, 0, 0, 0, 0, 0, 0, 6, 6, "4.20", "4.20", "0", "0", "0"}, "its first country");
    ASSERT_TRUE(product.lineWithoutCountry);
    EXPECT_EQ(product.lineWithoutCountry->units(), 5);
}

class ReportCalculatorRows : public import_test::ModelStore {};

// One calculator fills two kinds of row. Both get the same period, product and sums, and the
// record also gets the country of the example line.
TEST_F(ReportCalculatorRows, RowsGetTheSumsDatesProductAndCountry) {
    import_test::on(root, [&] {
        auto product = tvk_insertIntoContext<TVKProduct>(root);
        const auto example = line(1, 2, dec("1.40"), 143443);
        TVKReportCalculator calculator(example, product);
        calculator.addReportLine(*example);
        // Leaves 2 - 1 = 1 unit and 1.40 - 0.70 = 0.70 USD as the net, while paid and refunded
        // amounts stay apart.
        calculator.addReportLine(*line(4, -1, dec("-0.70"), 143443));

        auto record = tvk_insertIntoContext<TVKReportRecord>(root);
        auto summary = tvk_insertIntoContext<TVKDailySummary>(root);
        calculator.updateRecord(*record);
        calculator.updateTimeSummary(*summary);

        EXPECT_EQ(record->countryIdentifier(), 143443);
        for (TVKReportSummary* row :
             {static_cast<TVKReportSummary*>(record.get()), static_cast<TVKReportSummary*>(summary.get())}) {
            EXPECT_EQ(row->product(), product);
            EXPECT_EQ(row->startDate(), example->startDate());
            EXPECT_EQ(row->endDate(), example->endDate());
            EXPECT_EQ(row->paidUnits(), 2);
            EXPECT_EQ(row->refunds(), 1);
            EXPECT_EQ(row->totalUnitsWithRevenue(), 1);
            EXPECT_EQ(row->totalUnits(), 1);
            // Counts that no line touched are written as 0, not left unset.
            EXPECT_EQ(row->freeUnits(), 0);
            EXPECT_EQ(row->upgrades(), 0);
            EXPECT_EQ(row->totalRevenueInUSD(), dec("0.70"));
            EXPECT_EQ(row->paidUnitRevenueInUSD(), dec("1.40"));
            EXPECT_EQ(row->refundRevenueInUSD(), dec("-0.70"));
            EXPECT_EQ(row->giftRedemptionRevenueInUSD(), dec("0"));
        }
        // Setting the product on a row also makes the row appear in the product's own collections.
        EXPECT_EQ(product->reportRecords().size(), 1);
        EXPECT_EQ(product->dailySummaries().size(), 1);
    });
}

// Rows can be written in two ways: through a model object, or as plain values handed to insertRow.
// Both are filled from the same calculator and compared property by property, so a value changed
// in one way only is noticed.
TEST_F(ReportCalculatorRows, RowValuesAreWhatTheObjectsWouldHold) {
    import_test::on(root, [&] {
        auto product = tvk_insertIntoContext<TVKProduct>(root);
        auto report = tvk_insertIntoContext<TVKReport>(root);
        const auto example = line(1, 2, dec("1.40"), 143443);
        for (const char* entityName : {"TVKReportRecord", "TVKDailySummary", "TVKMonthlyFinancialSummary"}) {
            // The example line may be null, so both ways must also agree when there is no line to
            // take the period and country from.
            for (const auto& exampleLine : {example, std::shared_ptr<ReportLine>()}) {
                SCOPED_TRACE(std::string(entityName) + (exampleLine ? " with an example line" : " without"));
                TVKReportCalculator calculator(exampleLine, product);
                calculator.addReportLine(*example);
                calculator.addReportLine(*line(7, 3, dec("2.25")));
                calculator.addReportLine(*line(4, -1, dec("-0.70")));
                const bool record = QLatin1String(entityName) == QLatin1String("TVKReportRecord");

                auto object = std::dynamic_pointer_cast<TVKReportSummary>(tvk_insertIntoContext(entityName, root));
                ASSERT_TRUE(object);
                // Set by hand on the object, as its counterpart receives the report through the id
                // passed to rowValues.
                object->setReport(report);
                if (record) calculator.updateRecord(static_cast<TVKReportRecord&>(*object));
                else calculator.updateTimeSummary(*object);

                const TVKReportCalculator::RowLayout layout(root->model().entity(QString::fromLatin1(entityName)));
                ASSERT_TRUE(layout.isValid());
                platform::Error error;
                const auto id = root->insertRow(layout.entity, calculator.rowValues(layout, report->objectId(), record), &error);
                ASSERT_FALSE(id.isNull()) << error.localizedDescription().toStdString();
                // Reads the inserted row back as an object, so both sides can be compared through
                // the same accessors.
                const auto row = root->existingObjectWithId(id);
                ASSERT_TRUE(row);
                for (const auto* property : layout.entity->properties()) {
                    const QString key = property->name();
                    if (property->isRelationship()) {
                        // To-many relationships are left out of the comparison; to-one
                        // relationships are compared by the object they lead to.
                        if (static_cast<const platform::store::RelationshipDescription*>(property)->isToMany()) continue;
                        EXPECT_EQ(row->objectForKey(key), object->objectForKey(key)) << key.toStdString();
                        continue;
                    }
                    const QVariant a = row->valueForKey(key), b = object->valueForKey(key);
                    // The type is compared apart from the value, so the same number stored under a
                    // different integer type does not slip through.
                    EXPECT_EQ(a.metaType(), b.metaType()) << key.toStdString();
                    // A property unset on both sides counts as equal.
                    EXPECT_TRUE(platform::store::valuesEqual(a, b) || (!a.isValid() && !b.isValid())) << key.toStdString();
                }
            }
        }
    });
}

}  // namespace
