// Reports, their summaries and sums, payments and ad days: the report type tables,
// the key maps, decimal sums, and the finders over the store.
#include "common/money/decimal_sum.h"
#include "common/model/report_types.h"
#include "common/model/tvk_i_ad_day_data.h"
#include "common/model/tvk_payment.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_report_summary.h"

#include "platform/foundation/key_value_coding.h"
#include "support/products_fixture.h"

using platform::Date;
using platform::Decimal;
using products_fixture::on;
using testing_support::utc;

namespace {

// Parses the decimal from text, so that 0.1 is exactly 0.1 and does not pass through a double.
Decimal dec(const char* text) { return Decimal::fromString(std::string_view(text)); }
// Wraps the decimal in a variant, for the lists that mix decimals with integers, doubles, texts
// and absent values.
QVariant decv(const char* text) { return QVariant::fromValue(dec(text)); }

}  // namespace

// The first element decides how the list is treated: if it is a text or absent, the sum is 0, even
// when numbers follow, as in "1" and 2. After a number in front, a text or an absent value just
// adds nothing. The list 0.1 and 0.2 given as doubles shows the rounding of binary addition, while
// the same values as decimals give 0.3.
TEST(DecimalSum, CasesOfTheListKinds) {
    struct Case {
        const char* what;
        QVariantList numbers;
        const char* sum;
    };
    const Case cases[] = {
        {"empty", {}, "0"},
        {"integers through doubles", {1, 2}, "3"},
        {"doubles made decimal", {0.1, 0.2}, "0.30000000000000004"},
        {"decimals exactly", {decv("0.1"), decv("0.2")}, "0.3"},
        {"first element no number", {QStringLiteral("1"), 2}, "0"},
        {"first element absent", {QVariant(), decv("5")}, "0"},
        {"absent later counts 0", {decv("1.5"), QVariant(), platform::nullValue(), decv("2.25")}, "3.75"},
        {"integers among decimals", {decv("0.5"), qint64(2), 1.25}, "3.75"},
        {"texts among numbers count 0", {1, QStringLiteral("x"), 2}, "3"},
        {"negative", {decv("-10.01"), decv("3")}, "-7.01"},
        {"38 digits exactly",
         {decv("12345678901234567890123456789012345678"), decv("0")},
         "12345678901234567890123456789012345678"},
        // 39 digits: rounded to 38, half to even (…77.5 -> …78, …76.5 -> …76).
        {"beyond 38 digits, half to even up",
         {decv("12345678901234567890123456789012345677"), decv("0.5")},
         "12345678901234567890123456789012345678"},
        {"beyond 38 digits, half to even down",
         {decv("12345678901234567890123456789012345676"), decv("0.5")},
         "12345678901234567890123456789012345676"},
    };
    // The results are compared as text, because rounding in the last digit and the number of
    // digits kept are what the long cases are about.
    for (const auto& c : cases) EXPECT_EQ(tvk_sum(c.numbers).toString(), QString::fromUtf8(c.sum)) << c.what;

    // The typed list skips a missing value wherever it stands, so 1.10 and 2.20 give 3.3.
    EXPECT_EQ(tvk_sum(QList<std::optional<Decimal>>{dec("1.10"), std::nullopt, dec("2.20")}), dec("3.3"));
    EXPECT_EQ(tvk_sum(QList<std::optional<Decimal>>{}), Decimal());
    // Adding 1 to a number made of nines carries into one more digit. The result is a 1 followed
    // by zeros, so it keeps its exact value although it is longer than either number.
    EXPECT_EQ(tvk_sum(QList<Decimal>{dec("99999999999999999999999999999999999999"), dec("1")}).toString(),
              QStringLiteral("100000000000000000000000000000000000000"));
}

// A text that is not exactly one of the type names falls back to the monthly financial summary and
// raises no error. "daily" with a small letter is such a text, so a misspelt type silently gives
// that entity.
TEST(ReportTypes, OrderAndSummaryEntityOfEachType) {
    EXPECT_EQ(TVKReport::reportTypes(),
              (QStringList{"Daily", "Weekly", "Monthly", "Yearly", "Monthly Financial", "Monthly Free"}));
    const std::pair<QString, const char*> cases[] = {
        {"Daily", "TVKDailySummary"},
        {"Weekly", "TVKWeeklySummary"},
        {"Monthly", "TVKMonthlySummary"},
        {"Yearly", "TVKYearlySummary"},
        {"Monthly Financial", "TVKMonthlyFinancialSummary"},
        {"Monthly Free", "TVKMonthlyFreeSummary"},
        {"daily", "TVKMonthlyFinancialSummary"},  // exact text only
        {"Quarterly", "TVKMonthlyFinancialSummary"},
        {QString(), "TVKMonthlyFinancialSummary"},
    };
    for (const auto& [type, entity] : cases)
        EXPECT_EQ(TVKReport::summaryClassForReportType(type), QString::fromUtf8(entity)) << type.toStdString();
}

// Covers two maps and the way they chain: units to USD revenue, and USD revenue to revenue in the
// user's currency. Each is checked in both directions, so its values have to be as distinct as its
// keys.
TEST(ReportSummaryKeys, MapsBothWays) {
    const std::pair<const char*, const char*> detailToRevenue[] = {
        {"educationalUnits", "educationalRevenueInUSD"},
        {"giftRedemptions", "giftRedemptionRevenueInUSD"},
        {"gifts", "giftRevenueInUSD"},
        {"paidUnits", "paidUnitRevenueInUSD"},
        {"refunds", "refundRevenueInUSD"},
        {"totalUnits", "totalRevenueWithRevenue"},
    };
    // Together with the six pairs checked below, the size shows that the map holds no further key.
    EXPECT_EQ(TVKReportSummary::detailToRevenueMap().size(), 6);
    for (const auto& [detail, revenue] : detailToRevenue) {
        EXPECT_EQ(TVKReportSummary::revenueKeyForDetailKey(detail), QString::fromUtf8(revenue));
        EXPECT_EQ(TVKReportSummary::detailKeyForRevenueKey(revenue), QString::fromUtf8(detail));
    }
    const std::pair<const char*, const char*> usdToCurrency[] = {
        {"educationalRevenueInUSD", "educationalRevenue"},
        {"giftRevenueInUSD", "giftRevenue"},
        {"paidUnitRevenueInUSD", "paidUnitRevenue"},
        {"refundRevenueInUSD", "refundRevenue"},
        {"totalRevenueInUSD", "totalRevenue"},
        {"iAdRevenue", "iAdRevenue"},
    };
    // "giftRedemptionRevenueInUSD" has no converted key and so is missing here, while "iAdRevenue"
    // stands for itself on both sides.
    EXPECT_EQ(TVKReportSummary::usdToCurrencyMap().size(), 6);
    for (const auto& [usd, converted] : usdToCurrency) {
        EXPECT_EQ(TVKReportSummary::currencyKeyForUSDKey(usd), QString::fromUtf8(converted));
        EXPECT_EQ(TVKReportSummary::usdKeyForCurrencyKey(converted), QString::fromUtf8(usd));
    }
    // Converted keys reach their units through the USD key.
    const std::pair<const char*, const char*> throughUsd[] = {
        {"paidUnitRevenue", "paidUnits"},
        {"educationalRevenue", "educationalUnits"},
        {"giftRevenue", "gifts"},
        {"refundRevenue", "refunds"},
        {"totalRevenueInUSD", ""},
        {"totalRevenue", ""},
        {"iAdRevenue", ""},
        {"unknown", ""},
    };
    for (const auto& [revenue, detail] : throughUsd)
        EXPECT_EQ(TVKReportSummary::detailKeyForRevenueKey(revenue), QString::fromUtf8(detail)) << revenue;
    // The loop above compares with "", which a null string also equals. This states that a key
    // without a partner gives null.
    EXPECT_TRUE(TVKReportSummary::detailKeyForRevenueKey("totalRevenueInUSD").isNull());
    EXPECT_TRUE(TVKReportSummary::currencyKeyForUSDKey("giftRedemptionRevenueInUSD").isNull());
    EXPECT_TRUE(TVKReportSummary::revenueKeyForDetailKey("freeUnits").isNull());
    // The reversed map is keyed by revenue names, so a units key such as "gifts" finds nothing in
    // it.
    EXPECT_EQ(TVKReportSummary::revenueToDetailMap().value("gifts"), QString());
}

namespace {

// Store fixture for the tests below, which take their context and saveAll from it.
class Reports : public products_fixture::ModelStore {};

}  // namespace

// Ties the table of type names to the data model: each entity name it gives must exist there and
// produce a summary object. A type added to the list without an entity fails here.
TEST_F(Reports, EveryReportTypeHasAnInsertableSummaryEntity) {
    on(context, [&] {
        auto report = tvk_insertIntoContext<TVKReport>(context);
        for (const QString& type : TVKReport::reportTypes()) {
            // Inserting by entity name gives a general object, so the cast is the check that the
            // entity's class really is a summary.
            auto summary = std::dynamic_pointer_cast<TVKReportSummary>(
                tvk_insertIntoContext(TVKReport::summaryClassForReportType(type), context));
            // An ASSERT inside a lambda leaves only the lambda, which is enough to avoid calling
            // setReport on a null pointer.
            ASSERT_NE(summary, nullptr) << type.toStdString();
            summary->setReport(report);
        }
        auto record = tvk_insertIntoContext<TVKReportRecord>(context);
        record->setReport(report);
        // Every summary kind once, in the set order; the line records are no summary.
        QStringList entities;
        for (const auto& s : report->allSummaries()) entities << s->entity()->name();
        // The order is the report's own and not that of insertion: the types were inserted with
        // Yearly before the two special monthly kinds, but its summary comes last.
        EXPECT_EQ(entities, (QStringList{"TVKDailySummary", "TVKWeeklySummary", "TVKMonthlySummary", "TVKMonthlyFreeSummary",
                                         "TVKMonthlyFinancialSummary", "TVKYearlySummary"}));
    });
}

TEST_F(Reports, DateRangeTextAndSumsPerProduct) {
    // The date text follows the user's locale, so the test fixes it to get month, day and
    // two-digit year.
    testing_support::ScopedUserLocale locale("en_US");
    on(context, [&] {
        auto report = tvk_insertIntoContext<TVKReport>(context);
        // Noon UTC falls on the same calendar day in zones from UTC-12 to UTC+11, so the expected
        // text hardly depends on where the test runs.
        report->setStartDate(utc(2014, 3, 3, 12));
        report->setEndDate(utc(2014, 3, 9, 12));
        report->setType(TVKReportTypeWeekly);
        EXPECT_EQ(report->dateRangeString(), QStringLiteral("3/3/14 to 3/9/14"));
        // The dates are unchanged. The type alone decides that a daily report shows its start date
        // and no range.
        report->setType(TVKReportTypeDaily);
        EXPECT_EQ(report->dateRangeString(), QStringLiteral("3/3/14"));
        EXPECT_EQ(&TVKReport::formatter(), &TVKReport::formatter());  // one per thread

        auto app = tvk_insertIntoContext<TVKProduct>(context);
        auto other = tvk_insertIntoContext<TVKProduct>(context);
        auto idle = tvk_insertIntoContext<TVKProduct>(context);
        // Adds one line to the report. Product and both figures may be missing, as they may be in
        // the cases below.
        const auto record = [&](const std::shared_ptr<TVKProduct>& p, std::optional<Decimal> revenue,
                                std::optional<qint64> units) {
            auto r = tvk_insertIntoContext<TVKReportRecord>(context);
            r->setReport(report);
            r->setProduct(p);
            r->setTotalRevenueInUSD(revenue);
            r->setTotalUnitsWithRevenue(units);
        };
        record(app, dec("1.99"), 1);
        record(app, dec("0.70"), 3);
        record(app, std::nullopt, std::nullopt);  // an absent figure counts 0
        record(other, dec("-0.69"), -1);
        record(nullptr, dec("10"), 5);  // a line without product counts only in the total

        // 1.99 and 0.70 make 2.69, and the third line of this product adds nothing.
        EXPECT_EQ(report->revenueForProduct(app), dec("2.69"));
        // Units are stored as whole numbers but summed as a decimal: 1 and 3 give 4.
        EXPECT_EQ(report->unitsForProduct(app), dec("4"));
        EXPECT_EQ(report->revenueForProduct(other), dec("-0.69"));
        EXPECT_EQ(report->revenueForProduct(idle), Decimal());
        EXPECT_EQ(report->unitsForProduct(idle), Decimal());
        // A null product does not stand for the lines without a product, so the 10 of such a line
        // is not returned here.
        EXPECT_EQ(report->revenueForProduct(nullptr), Decimal());
        // 1.99 + 0.70 - 0.69 + 10 is 12, with the line that has no product included.
        EXPECT_EQ(report->totalRevenue(), dec("12"));
    });
}

// A payment has records that carry report ids, and the search looks for reports with such an id
// and the monthly financial type. The reports are set up so that each wrong match has a file name
// that tells what went wrong.
TEST_F(Reports, PaymentsFindTheFinancialReportsTheyPayFor) {
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto otherAccount = tvk_insertIntoContext<TVKConnectAccount>(context);
        const auto report = [&](const QString& type, std::optional<qint64> id, const std::shared_ptr<TVKConnectAccount>& owner,
                                const char* file) {
            auto r = tvk_insertIntoContext<TVKReport>(context);
            r->setType(type);
            r->setTarvekId(id);
            r->setConnectAccount(owner);
            r->setFileName(file);
        };
        report(TVKReportTypeMonthlyFinancial, 1, account, "paid1");
        report(TVKReportTypeMonthlyFinancial, 2, otherAccount, "paid2");  // every account is searched
        report(TVKReportTypeMonthly, 1, account, "sameIdOtherType");
        report(TVKReportTypeMonthlyFinancial, 3, account, "unpaid");
        // Has no id, like the payment record made below without one. Two absent ids must not count
        // as a match.
        report(TVKReportTypeMonthlyFinancial, std::nullopt, account, "noId");

        auto payment = tvk_insertIntoContext<TVKPayment>(context);
        EXPECT_TRUE(payment->findMatchingMonthlyFinancialReports().isEmpty());
        auto noReport = tvk_insertIntoContext<TVKPaymentRecord>(context);
        noReport->setPayment(payment);  // names no report
        EXPECT_TRUE(payment->findMatchingMonthlyFinancialReports().isEmpty());
        // Id 2 comes twice and must give its report once, and id 9 belongs to no report and is
        // passed over. Id 1 also exists on a monthly report, which the type keeps out.
        for (qint64 id : {1, 2, 2, 9}) {
            auto r = tvk_insertIntoContext<TVKPaymentRecord>(context);
            r->setMonthlyFinancialReportTarvekId(id);
            r->setPayment(payment);
        }
        QStringList files;
        for (const auto& r : payment->findMatchingMonthlyFinancialReports()) files << r->fileName();
        // The order of the found reports is not part of the check.
        files.sort();
        EXPECT_EQ(files, (QStringList{"paid1", "paid2"}));
    });
}

TEST_F(Reports, AdDaysOfAProductInADateRange) {
    on(context, [&] {
        auto app = tvk_insertIntoContext<TVKProduct>(context);
        app->setName("App");
        auto other = tvk_insertIntoContext<TVKProduct>(context);
        for (int day = 1; day <= 5; ++day) {
            auto d = tvk_insertIntoContext<TVKIAdDayData>(context);
            // One ad day for each of 1 to 5 April. The 3rd goes to the other product, which puts a
            // foreign day inside the range searched later.
            d->setDate(utc(2014, 4, day));
            d->setProduct(day == 3 ? other : app);
        }
        // A day without a date belongs to the right product but can lie in no range, so it must
        // not be returned.
        tvk_insertIntoContext<TVKIAdDayData>(context)->setProduct(app);  // no date
    });
    saveAll();
    on(context, [&] {
        // The product made in the first block was local to it, so it is fetched again by its name
        // after the save.
        auto app = tvk_findFirstInContext<TVKProduct>(context, "name == %@", {"App"});
        ASSERT_NE(app, nullptr);
        QList<Date> dates;
        // The range covers the 2nd to the 4th. The 3rd drops out because of its product, and the
        // 1st and 5th lie outside.
        for (const auto& d : TVKIAdDayData::dayDataForProduct(app, utc(2014, 4, 2), utc(2014, 4, 4))) dates << d->date();
        // Sorted because the finder's order is not what is being checked.
        std::sort(dates.begin(), dates.end());
        EXPECT_EQ(dates, (QList<Date>{utc(2014, 4, 2), utc(2014, 4, 4)}));  // both ends included
        // A missing end date gives an empty result and not a range that is open at the end.
        EXPECT_TRUE(TVKIAdDayData::dayDataForProduct(app, utc(2014, 4, 2), Date()).isEmpty());
        // A null product finds nothing, even though the range spans all five dated days.
        EXPECT_TRUE(TVKIAdDayData::dayDataForProduct(nullptr, utc(2014, 4, 1), utc(2014, 4, 5)).isEmpty());
    });
}
