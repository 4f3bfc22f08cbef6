/*
 * Runs whole report texts through the importer and checks the products, reports, summaries and
 * records that end up in the model. Small builders produce sales, financial and ad data; the
 * fixture's import() wraps a text with its metadata and a currency converter and hands it to a new
 * importer on the context's queue. State passes from one import to the next only through the model
 * context, the account and the vendor, and several tests depend on that by importing in a set
 * order. Ad figures take a separate path, from parsed CSV rows to days of one product.
 */
#include "common/download_import/steps_reports/report_data_importer.h"

#include "common/download_import/steps_reports/csv_parser.h"
#include "common/download_import/steps_reports/report_data_wrapper.h"
#include "common/download_import/steps_reports/report_line.h"
#include "platform/foundation/date_formatter.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/model/report_types.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_i_ad_day_data.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_report_record.h"
#include "common/model/tvk_report_summary.h"
#include "common/model/tvk_vendor.h"

#include "support/import_test_support.h"
#include "report_test_support.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using platform::Date;
using report_test::dec;
using testing_support::utc;

// Midnight in Pacific standard time is 08:00 UTC. That fits the December and January dates used
// here; under daylight saving time the hour would be 7.
Date pacificDay(int y, int m, int d) { return utc(y, m, d, 8); }

// The order fixes both the heading and the position of the fields, since sale() and salesReport()
// walk this same list. A column added here needs no other change to appear in both.
const QStringList kSalesColumns = {
    "Provider",
    "Provider Country",
    "SKU",
    "Developer",
    "Title",
    "Version",
    "Product Type Identifier",
    "Units",
    "Developer Proceeds",
    "Begin Date",
    "End Date",
    "Customer Currency",
    "Country Code",
    "Currency of Proceeds",
    "Apple Identifier",
    "Customer Price",
    "Promo Code",
    "Parent Identifier",
    "Subscription",
    "Period",
};

// A sales line: an ordinary US sale of "My App" with the given fields changed.
QString sale(const std::map<QString, QString>& fields = {}) {
    // Promo Code, Parent Identifier, Subscription and Period have no entry, so the lookup in the
    // loop below creates them as empty fields.
    std::map<QString, QString> values = {
        {"Provider", "APPLE"},
        {"Provider Country", "US"},
        {"SKU", "SKU1"},
        {"Developer", "Dev Co"},
        {"Title", "My App"},
        {"Version", "1.0"},
        {"Product Type Identifier", "1"},
        {"Units", "2"},
        {"Developer Proceeds", "0.70"},
        {"Begin Date", "01/15/2012"},
        {"End Date", "01/15/2012"},
        {"Customer Currency", "USD"},
        {"Country Code", "US"},
        {"Currency of Proceeds", "USD"},
        {"Apple Identifier", "400000001"},
        {"Customer Price", "0.99"},
    };
    // Overrides replace the defaults by column name. A name that is not in kSalesColumns is stored
    // in the map but never reaches the line.
    for (const auto& [column, value] : fields) values[column] = value;
    QStringList line;
    for (const QString& column : kSalesColumns) line.append(values[column]);
    return line.join('\t');
}

// With no lines the result is the heading followed by a blank line, which is how the tests build a
// report without content.
QString salesReport(const QStringList& lines) { return kSalesColumns.join('\t') + "\n" + lines.join("\n") + "\n"; }

// The same day's app and in-app purchase: app 2 US + 1 DE (EUR) sold, 1 US
// refunded; the purchase 5 sold in the US.
QStringList mixedSales(const QString& begin = "01/15/2012", const QString& end = "01/15/2012") {
    const std::map<QString, QString> dates = {{"Begin Date", begin}, {"End Date", end}};
    // insert() leaves keys that are already there, so a date given in the fields would win over
    // the common one.
    auto with = [&](std::map<QString, QString> fields) {
        fields.insert(dates.begin(), dates.end());
        return sale(fields);
    };
    // App revenue in USD is 2 x 0.70 = 1.40, plus 0.70 EUR x 1.30 = 0.91, minus 0.70 for the
    // refund, which makes 1.61. The purchase brings 5 x 1.40 = 7.
    return {with({}), with({{"Units", "1"}, {"Country Code", "DE"}, {"Currency of Proceeds", "EUR"}}), with({{"Units", "-1"}}),
            with({{"SKU", "IAP1"},
                  {"Title", "Gems"},
                  {"Product Type Identifier", "IA1"},
                  {"Units", "5"},
                  {"Developer Proceeds", "1.40"},
                  {"Apple Identifier", "400000002"},
                  {"Parent Identifier", "SKU1"}})};
}

QString financialReport() {
    // The same sales as mixedSales() in the financial layout, so both kinds can be held against
    // the same expected figures. The extended share is the quantity times the share, 2 x 0.70 =
    // 1.40, and the refund has a negative quantity and an R. The Total_Rows trailer is not a sale
    // and must not turn into a line.
    const QStringList lines = {
        "Start Date\tEnd Date\tUPC\tISRC/ISBN\tVendor Identifier\tQuantity\tPartner Share\tExtended Partner Share\t"
        "Partner Share Currency\tSales or Return\tApple Identifier\tArtist/Show/Developer/Author\tTitle\t"
        "Label/Studio/Network/Developer/Publisher\tGrid\tProduct Type Identifier\tISAN/Other Identifier\t"
        "Country Of Sale\tPre-order Flag\tPromo Code\tCustomer Price\tCustomer Currency",
        "01/01/2012\t01/28/2012\t\t\tSKU1\t2\t0.70\t1.40\tUSD\tS\t400000001\tDev Co\tMy App\t\t\t1\t\tUS\t\t\t0.99\tUSD",
        "01/01/2012\t01/28/2012\t\t\tSKU1\t1\t0.70\t0.70\tEUR\tS\t400000001\tDev Co\tMy App\t\t\t1\t\tDE\t\t\t0.99\tEUR",
        "01/01/2012\t01/28/2012\t\t\tSKU1\t-1\t0.70\t-0.70\tUSD\tR\t400000001\tDev Co\tMy App\t\t\t1\t\tUS\t\t\t0.99\tUSD",
        "01/01/2012\t01/28/2012\t\t\tIAP1\t5\t1.40\t7.00\tUSD\tS\t400000002\tDev Co\tGems\t\t\tIA1\t\tUS\t\t\t1.99\tUSD",
        "Total_Rows\t4",
    };
    // Uses CRLF line ends, unlike the sales report, so both line endings are exercised.
    return lines.join("\r\n") + "\r\n";
}

// A comparable extract of a summary or record. The revenue is compared as text, so an expected
// 7.00 has to be written as "7".
struct Figures {
    qint64 paid, refunds, withRevenue;
    QString revenue;
    bool operator==(const Figures&) const = default;
};
// Lets a failed comparison print the figures in a readable form.
std::ostream& operator<<(std::ostream& out, const Figures& f) {
    return out << "{paid " << f.paid << ", refunds " << f.refunds << ", with revenue " << f.withRevenue << ", "
               << f.revenue.toStdString() << "}";
}
Figures figures(const TVKReportSummary& s) {
    const auto revenue = s.totalRevenueInUSD();
    // -99 and "none" mark values that are unset, so an unset count cannot pass for a count of 0.
    return {s.paidUnits().value_or(-99), s.refunds().value_or(-99), s.totalUnitsWithRevenue().value_or(-99),
            revenue ? revenue->toString() : QStringLiteral("none")};
}

// Gives each test an account with a vendor and a converter that knows a rate for EUR. GBP is given
// none here, which the test of lines without USD revenue relies on.
class ReportDataImporterTest : public import_test::ModelStore {
protected:
    // The base class comes first, because the work below needs its context.
    void SetUp() override {
        import_test::ModelStore::SetUp();
        // Dated before the reports of January 2012, so it applies to them: 0.70 EUR becomes 0.91
        // USD.
        money.rates->addRate("EUR", 2, pacificDay(2011, 12, 1), dec("1.30"));
        import_test::on(root, [&] {
            account = tvk_insertIntoContext<TVKConnectAccount>(root);
            vendor = account->findOrCreateVendorForAppleIdentifier("80012345");
            // Saved, so a test's rollback keeps them.
            ASSERT_TRUE(root->save());
        });
    }
    // Model objects are released on the context's queue and before the base class takes the store
    // down; the reverse order would leave them outliving their context.
    void TearDown() override {
        import_test::on(root, [&] {
            account.reset();
            vendor.reset();
        });
        import_test::ModelStore::TearDown();
    }

    // Imports on the context's queue; the report to re-import, when given.
    bool import(const QString& contents, const QString& type, const QString& fileName = "S_D_80012345_20120115.txt",
                std::optional<qint64> tarvekId = 77, std::shared_ptr<TVKReport> reimport = nullptr) {
        // A new importer is made for each call, so nothing it remembers can help the next import.
        // The answer is that of importData.
        return import_test::on(root, [&] {
            auto wrapper = ReportDataWrapper::wrapperWithReportContents(
                contents, TVKReportMetadata::metadataForReportType(type, fileName, tarvekId), money.converter());
            auto importer = ReportDataImporter::importerForAccount(account, vendor);
            // Has to be set before importData runs, since that call does the replacing.
            if (reimport) importer->setReportToReimport(reimport);
            return importer->importData(*wrapper);
        });
    }

    std::shared_ptr<TVKProduct> product(const QString& identifier) {
        return TVKProduct::findProductWithAppleIdentifier(identifier, root);
    }
    // Like the other lookups here, to be called on the context's queue.
    QList<std::shared_ptr<TVKReport>> reports() { return *tvk_findInContext<TVKReport>(root, QString(), {}); }
    // Figures of the report's summaries by product identifier.
    std::map<QString, Figures> summaries(const std::shared_ptr<TVKReport>& report) {
        // Keyed by product, so two summaries of one product would collapse into one entry; tests
        // that care about the number of rows count them separately.
        std::map<QString, Figures> out;
        for (const auto& s : report->allSummaries()) out[s->product()->appleIdentifier()] = figures(*s);
        return out;
    }

    report_test::ConverterFixture money;
    std::shared_ptr<TVKConnectAccount> account;
    std::shared_ptr<TVKVendor> vendor;
};

// App: 3 sold (1.40 + 0.91), 1 refunded (-0.70). Purchase: 5 sold (7.00).
const std::map<QString, Figures> kMixedFigures = {{"400000001", {3, 1, 2, "1.61"}}, {"400000002", {5, 0, 5, "7"}}};

// The same sales go through six kinds of report and must give the same figures; only the entity of
// the summaries differs.
TEST_F(ReportDataImporterTest, EachReportKindStoresOneSummaryPerProductAndOneRecordPerCountry) {
    struct Case {
        QString type, fileName, contents, summaryEntity;
    };
    const QString sales = salesReport(mixedSales());
    const std::vector<Case> cases = {
        {TVKReportTypeDaily, "S_D_80012345_20120115.txt", sales, "TVKDailySummary"},
        {TVKReportTypeWeekly, "S_W_80012345_20120115.txt", sales, "TVKWeeklySummary"},
        {TVKReportTypeMonthly, "S_M_80012345_201201.txt", sales, "TVKMonthlySummary"},
        {TVKReportTypeYearly, "S_Y_80012345_2012.txt", sales, "TVKYearlySummary"},
        {TVKReportTypeMonthlyFree, "S_M_80012345_201201_free.txt", sales, "TVKMonthlyFreeSummary"},
        {TVKReportTypeMonthlyFinancial, "80012345_0112_US.txt", financialReport(), "TVKMonthlyFinancialSummary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        // Each kind into a fresh account, so earlier kinds do not count.
        import_test::on(root, [&] {
            account = tvk_insertIntoContext<TVKConnectAccount>(root);
            vendor = account->findOrCreateVendorForAppleIdentifier("80012345");
        });
        ASSERT_TRUE(import(c.contents, c.type, c.fileName));
        import_test::on(root, [&] {
            // Looks only at the current account, because reports of the earlier cases are still in
            // the context.
            const auto found =
                *tvk_findInContext<TVKReport>(root, QStringLiteral("connectAccount == %@"), {platform::objectVariant(account)});
            ASSERT_EQ(found.size(), 1);
            const auto report = found.first();
            EXPECT_EQ(report->type(), c.type);
            EXPECT_EQ(report->fileName(), c.fileName);
            EXPECT_EQ(report->tarvekId(), 77);
            EXPECT_EQ(report->vendor(), vendor);
            EXPECT_FALSE(report->startDate().isNull());
            EXPECT_EQ(summaries(report), kMixedFigures);
            // The kind of report decides the summary's entity, not its content: five of the cases
            // import the same text.
            for (const auto& s : report->allSummaries()) EXPECT_EQ(s->entity()->name(), c.summaryEntity);
            // App: US and DE; purchase: US.
            const auto records = report->records();
            ASSERT_EQ(records.size(), 3);
            // Keyed by product and country, so the app's US refund can be told apart from its sale
            // in Germany.
            std::map<std::pair<QString, qint64>, Figures> byCountry;
            for (const auto& r : records)
                byCountry[{r->product()->appleIdentifier(), r->countryIdentifier().value_or(0)}] = figures(*r);
            // 840 and 276 are the ISO 3166 numbers of the United States and Germany. In the US 2
            // sold and 1 refunded leave 1.40 - 0.70 = 0.7; Germany has 0.91. Together they give
            // the 1.61 of the app's summary.
            EXPECT_EQ(byCountry[std::pair(QString("400000001"), qint64(840))], (Figures{2, 1, 1, "0.7"}));
            EXPECT_EQ(byCountry[std::pair(QString("400000001"), qint64(276))], (Figures{1, 0, 1, "0.91"}));
            // The account's last sale date moves to the end of the report's period.
            EXPECT_EQ(account->lastSaleDate(), report->endDate());
        });
    }
}

// A daily report is recognised even under another file name, whereas financial files with
// different names are separate reports, as each region has its own file for the same period.
TEST_F(ReportDataImporterTest, AStoredReportImportsNoLine) {
    struct Case {
        const char* name;
        QString type, firstFile, secondFile, contents;
        int reportsAfter;
    };
    const QString sales = salesReport(mixedSales());
    const std::vector<Case> cases = {
        {"same daily report twice", TVKReportTypeDaily, "S_D_80012345_20120115.txt", "S_D_80012345_20120115.txt", sales, 1},
        {"daily report under another file name", TVKReportTypeDaily, "S_D_80012345_20120115.txt", "other.txt", sales, 1},
        {"financial file twice", TVKReportTypeMonthlyFinancial, "80012345_0112_US.txt", "80012345_0112_US.txt", financialReport(),
         1},
        {"financial files of two regions", TVKReportTypeMonthlyFinancial, "80012345_0112_US.txt", "80012345_0112_EU.txt",
         financialReport(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        import_test::on(root, [&] {
            account = tvk_insertIntoContext<TVKConnectAccount>(root);
            vendor = account->findOrCreateVendorForAppleIdentifier("80012345");
        });
        // The first import carries no service id and the second brings 91, which shows which of
        // the stored reports the second one reached.
        ASSERT_TRUE(import(c.contents, c.type, c.firstFile, std::nullopt));
        // A duplicate still answers yes: finding the report already stored is not an error.
        ASSERT_TRUE(import(c.contents, c.type, c.secondFile, 91));
        import_test::on(root, [&] {
            const auto found =
                *tvk_findInContext<TVKReport>(root, QStringLiteral("connectAccount == %@"), {platform::objectVariant(account)});
            ASSERT_EQ(found.size(), c.reportsAfter);
            int summaryCount = 0, recordCount = 0;
            for (const auto& r : found) {
                summaryCount += int(r->allSummaries().size());
                recordCount += int(r->records().size());
                // A duplicate takes the service id it lacked; another region's file keeps its own.
                EXPECT_EQ(r->tarvekId(),
                          c.reportsAfter == 2 && r->fileName() == c.firstFile ? std::nullopt : std::optional<qint64>(91));
            }
            // One import stores 2 summaries and 3 records. A duplicate whose lines were imported
            // again would show as 4 and 6 with only one report.
            EXPECT_EQ(summaryCount, 2 * c.reportsAfter);
            EXPECT_EQ(recordCount, 3 * c.reportsAfter);
        });
    }
}

// Naming the report to re-import turns the duplicate check round: the same file name and day now
// replace the content instead of being passed over.
TEST_F(ReportDataImporterTest, ReimportReplacesTheSummariesOfTheSameReport) {
    ASSERT_TRUE(import(salesReport(mixedSales()), TVKReportTypeDaily));
    // Kept as a pointer, so the check below can tell that the report object itself survives and
    // was not deleted and created anew.
    const auto report = import_test::on(root, [&] { return reports().first(); });
    // The corrected file: the app sold 4 in the US, nothing else.
    ASSERT_TRUE(import(salesReport({sale({{"Units", "4"}})}), TVKReportTypeDaily, "S_D_80012345_20120115.txt", 78, report));
    import_test::on(root, [&] {
        const auto all = reports();
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all.first(), report);
        EXPECT_EQ(report->tarvekId(), 78);
        // 4 x 0.70 = 2.8. The purchase is missing from the corrected file, so its summary has to
        // go as well.
        EXPECT_EQ(summaries(report), (std::map<QString, Figures>{{"400000001", {4, 0, 4, "2.8"}}}));
        EXPECT_EQ(report->records().size(), 1);
        // Counts through the base entity, which covers summaries and records alike, so old rows
        // merely cut loose from the report would still be found.
        EXPECT_EQ(tvk_countInContext("TVKReportSummary", root), 2u);  // one summary, one record
    });
}

// The parent is given by its SKU, not by its Apple identifier, and it may come later in the same
// report or only in a later one.
TEST_F(ReportDataImporterTest, InAppPurchasesAreLinkedToTheirParents) {
    const auto purchase = [](const char* id, const char* sku, const char* parent) {
        return sale({{"SKU", sku},
                     {"Title", "Gems"},
                     {"Product Type Identifier", "IA1"},
                     {"Apple Identifier", id},
                     {"Parent Identifier", parent}});
    };
    // The purchase comes before its app; one names an app not yet known; one names none.
    ASSERT_TRUE(import(
        salesReport({purchase("500", "IAP1", "SKU1"), sale(), purchase("501", "IAP2", "SKU9"), purchase("502", "IAP3", "")}),
        TVKReportTypeDaily));
    import_test::on(root, [&] {
        // The purchase stands before the app in the text, so the link cannot depend on the parent
        // having been read first.
        EXPECT_EQ(product("500")->parent(), product("400000001"));
        // An unknown parent leaves the link empty without failing the import.
        EXPECT_EQ(product("501")->parent(), nullptr);
        EXPECT_EQ(product("502")->parent(), nullptr);
        EXPECT_EQ(product("400000001")->parent(), nullptr);
    });
    // The next report brings the missing app; the waiting purchase is linked then.
    ASSERT_TRUE(import(salesReport({sale({{"SKU", "SKU9"},
                                          {"Apple Identifier", "400000009"},
                                          {"Title", "Other"},
                                          {"Begin Date", "01/16/2012"},
                                          {"End Date", "01/16/2012"}})}),
                       TVKReportTypeDaily, "S_D_80012345_20120116.txt"));
    // The second report does not mention purchase 501, so the link must come from the parent
    // identifier stored with it earlier.
    import_test::on(root, [&] { EXPECT_EQ(product("501")->parent(), product("400000009")); });
}

// The steps run in order on the same product, and each expectation builds on the imports before
// it.
TEST_F(ReportDataImporterTest, ProductTypesAndNamesFollowTheNewestReport) {
    // A begin of 0 means a report of the single day d; otherwise the period runs from begin to d.
    const auto day = [](int d, const char* title, const char* type, const char* id = "400000001", int begin = 0) {
        const auto text = [](int n) { return QString("01/%1/2012").arg(n, 2, 10, QLatin1Char('0')); };
        return salesReport({sale({{"Title", title},
                                  {"Product Type Identifier", type},
                                  {"Apple Identifier", id},
                                  {"Begin Date", text(begin ? begin : d)},
                                  {"End Date", text(d)}})});
    };
    struct Step {
        int begin, day;
        const char *title, *type, *id;
        const char* expectedName;
        qint64 expectedType;
        int firstDay, lastDay;
    };
    // Names and types change only with a report that ends after the last sale date so far. Day 20
    // replaces day 15, day 10 does not replace day 20, and neither does a second period ending on
    // day 20. The first sale date moves the other way, from 15 to 10, and stays there when a
    // period starts on day 14.
    const std::vector<Step> steps = {
        {15, 15, "My App", "1T", "400000001", "My App", TVKProduct::kTypeIPadApp, 15, 15},
        {20, 20, "My App 2", "1F", "400000001", "My App 2", TVKProduct::kTypeUniversalApp, 15, 20},
        // Older: only the first sale date moves.
        {10, 10, "Old Name", "F1", "400000001", "My App 2", TVKProduct::kTypeUniversalApp, 10, 20},
        // A week ending on the last sale day changes nothing either.
        {14, 20, "Same Day", "EB1", "400000001", "My App 2", TVKProduct::kTypeUniversalApp, 10, 20},
        {21, 21, "Mac App", "F1", "400000001", "Mac App", TVKProduct::kTypeMacApp, 10, 21},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.day);
        // The title is part of the file name, so the two steps that end on day 20 do not share a
        // name.
        ASSERT_TRUE(import(day(s.day, s.title, s.type, s.id, s.begin),
                           s.begin == s.day ? TVKReportTypeDaily : TVKReportTypeWeekly,
                           QString("S_D_80012345_201201%1.txt").arg(s.day) + s.title));
        import_test::on(root, [&] {
            const auto all = *tvk_findInContext<TVKProduct>(root, QString(), {});
            // Still one product after each step: the Apple identifier finds it again whatever its
            // name and type say.
            ASSERT_EQ(all.size(), 1);
            const auto p = all.first();
            EXPECT_EQ(p->appleIdentifier(), "400000001");
            EXPECT_EQ(p->name(), s.expectedName);
            EXPECT_EQ(p->productTypeIdentifier(), s.expectedType);
            EXPECT_EQ(p->firstSaleDate(), pacificDay(2012, 1, s.firstDay));
            EXPECT_EQ(account->lastSaleDate(), pacificDay(2012, 1, s.lastDay));
            EXPECT_EQ(p->lastSaleDate(), pacificDay(2012, 1, s.lastDay));
            EXPECT_EQ(p->connectAccount(), account);
            EXPECT_TRUE(p->totals());
            // Repeated sales in the same country leave a single entry in the list.
            EXPECT_EQ(p->countryIdentifiersWithSales(), QList<qint64>{840});
        });
    }
}

// Several lines of one product in one report: the first line names it; a later
// line only gives an identifier the product still lacks.
TEST_F(ReportDataImporterTest, TheFirstLineOfAProductNamesItAndALaterOneFillsAMissingIdentifier) {
    // The SKU is empty, then SKU7, then SKU8: the second line fills the gap and the third finds it
    // filled. The parent identifier is missing until the third line, so P1 is taken from there.
    ASSERT_TRUE(
        import(salesReport({sale({{"SKU", ""}, {"Title", "First"}}),
                            sale({{"SKU", "SKU7"}, {"Title", "Second"}, {"Country Code", "DE"}}),
                            sale({{"SKU", "SKU8"}, {"Title", "Third"}, {"Parent Identifier", "P1"}, {"Country Code", "FR"}})}),
               TVKReportTypeDaily));
    import_test::on(root, [&] {
        const auto p = product("400000001");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name(), "First");
        EXPECT_EQ(p->vendorIdentifier(), "SKU7");
        EXPECT_EQ(p->parentIdentifier(), "P1");
    });
}

TEST_F(ReportDataImporterTest, APaddedIdentifierIsMatchedAndStoredTrimmed) {
    // The report reader trims its fields; other readers of lines may not.
    import_test::on(root, [&] {
        auto report = tvk_insertIntoContext<TVKReport>(root);
        report->setStartDate(pacificDay(2012, 1, 15));
        report->setEndDate(pacificDay(2012, 1, 15));
        auto stored = tvk_insertIntoContext<TVKProduct>(root);
        stored->setConnectAccount(account);
        stored->setAppleIdentifier("400000001");
        // Built directly instead of through import(), because the test asks this same importer
        // about single lines and looks at its product table.
        ReportDataImporter importer(account, vendor);
        ReportLine padded;
        padded.setProductName("My App");
        padded.setAppleIdentifier(" 400000001\n");
        ReportLine paddedNew;
        paddedNew.setProductName("Book");
        paddedNew.setAppleIdentifier("\t400000003 ");
        ReportLine blank;
        blank.setProductName("Blank");
        blank.setAppleIdentifier("  ");
        // Any import fills the table of the account's products first, even one without lines.
        auto empty = ReportDataWrapper::wrapperWithReportContents(salesReport({}), nullptr, money.converter());
        // A report without lines answers no, yet the table is filled afterwards, as the next check
        // shows.
        EXPECT_FALSE(importer.importData(*empty));
        EXPECT_EQ(importer.productsByIdentifier().value("400000001"), stored);

        // The space and the line break are removed before the lookup; without that a second
        // product would be created for 400000001.
        EXPECT_EQ(importer.productForReportLine(padded, *report), stored);
        const auto created = importer.productForReportLine(paddedNew, *report);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->appleIdentifier(), "400000003");
        // The new product enters the table under its trimmed identifier, so a later line in the
        // same import would find it.
        EXPECT_EQ(importer.productsByIdentifier().value("400000003"), created);
        // An identifier that is empty after trimming counts as missing, and no product is made for
        // it even though the line has a name.
        EXPECT_EQ(importer.productForReportLine(blank, *report), nullptr);
    });
}

// In three cases a good line stands before the faulty one, so a single bad line is enough to make
// the whole import answer no.
TEST_F(ReportDataImporterTest, ALineErrorMakesTheImportAnswerNo) {
    struct Case {
        const char* name;
        QString contents, type;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"short line", salesReport({sale(), "APPLE\tUS\tSKU1\tbroken line"}), TVKReportTypeDaily, "Error parsing report"},
        {"no product name", salesReport({sale(), sale({{"Title", ""}})}), TVKReportTypeDaily,
         "couldn't find either the product name"},
        {"no identifier", salesReport({sale({{"Apple Identifier", ""}})}), TVKReportTypeDaily,
         "couldn't find either the product name"},
        {"unknown country", salesReport({sale(), sale({{"Country Code", "QQ"}})}), TVKReportTypeDaily,
         "Could not find country for code: QQ"},
        {"no report type", salesReport({sale()}), QString(), "Unable to detemine report type"},
        {"no lines", salesReport({}), TVKReportTypeDaily, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        import_test::LogCapture log;
        EXPECT_FALSE(import(c.contents, c.type, "odd-name.txt"));
        // The report without lines has no message to look for; only its answer is checked.
        if (c.logged) {
            EXPECT_GE(log.count(c.logged), 1) << log.lines().join('\n').toStdString();
        }
        // Throws away what the failed import left in the context, so that the next case starts
        // from the saved account and vendor.
        import_test::on(root, [&] { root->rollback(); });
    }
}

// Both lines sell 2 units at 0.70, but GBP has no rate: the units add up to 4, while the revenue
// stays at the 1.4 of the USD line.
TEST_F(ReportDataImporterTest, ALineWithoutRevenueInUsdAddsItsUnitsOnly) {
    import_test::LogCapture log;
    ASSERT_TRUE(
        import(salesReport({sale(), sale({{"Currency of Proceeds", "GBP"}, {"Country Code", "GB"}})}), TVKReportTypeDaily));
    EXPECT_EQ(log.count("No revenue in USD for GBP lines"), 1);
    import_test::on(root, [&] {
        EXPECT_EQ(summaries(reports().first()), (std::map<QString, Figures>{{"400000001", {4, 0, 4, "1.4"}}}));
    });
}

// ---- ad figures ------------------------------------------------------------------

class IAdImportTest : public ReportDataImporterTest {
protected:
    // The date as the ad report writes it, for instance "Tuesday, January 03, 2012" for day 3.
    static QString dayText(int d) { return pacificText(pacificDay(2012, 1, d)); }
    static QString pacificText(const Date& date) {
        // The Pacific zone keeps a day that starts at 08:00 UTC on its own date, and the fixed
        // locale gives English day and month names on any machine.
        return platform::DateFormatter::withFormat("EEEE, MMMM dd, yyyy", tvk_pacificUSTimeZone(), "en_US_POSIX")
            .stringFromDate(date);
    }
    // CSV rows of the days with revenue "$<day>.50".
    static QList<QVariantMap> rows(int first, int last, const QString& extraHeader = QString(),
                                   const QString& extraValue = QString()) {
        // An extra column needs its leading comma in both the header and the value, as the two are
        // simply appended.
        QString csv = "Date,Revenue,eCPM,Requests,Impressions,Fill Rate" + extraHeader + "\n";
        // Values are written the way a report shows them, with currency signs, a thousands
        // separator and a percent sign. The date and 1,200 contain commas and therefore stand in
        // quotes. In "75%%3" the first percent sign is text and %3 is the place of the extra
        // value.
        for (int d = first; d <= last; ++d)
            csv += QString("\"%1\",\"$%2.50\",$1.25,\"1,200\",900.0,75%%3\n").arg(dayText(d)).arg(d).arg(extraValue);
        // The tests reach the fields by lower-case names such as "revenue", although the header
        // writes them with capitals.
        return CSVParser(csv, ",", true).arrayOfParsedRows();
    }
    // Ad figures belong to a product and not to a vendor, so the importer gets none.
    bool importAds(const QList<QVariantMap>& rows) {
        return import_test::on(
            root, [&] { return ReportDataImporter::importerForAccount(account, nullptr)->importIAdReport(rows, app); });
    }
    // Turns each date into its day of the month: January 3 lies 172800 seconds after January 1,
    // and 172800 / 86400 + 1 = 3. Two rows for the same day would show as one entry here.
    std::map<int, QString> storedDays() {
        return import_test::on(root, [&] {
            std::map<int, QString> out;
            const auto days =
                *tvk_findInContext<TVKIAdDayData>(root, QStringLiteral("product == %@"), {platform::objectVariant(app)});
            for (const auto& d : days)
                out[int((d->date().referenceSeconds() - pacificDay(2012, 1, 1).referenceSeconds()) / 86400) + 1] =
                    d->revenue() ? d->revenue()->toString() : "none";
            return out;
        });
    }
    // The product needs the account that the base class creates, so the base class comes first.
    void SetUp() override {
        ReportDataImporterTest::SetUp();
        import_test::on(root, [&] {
            app = tvk_insertIntoContext<TVKProduct>(root);
            app->setConnectAccount(account);
            app->setAppleIdentifier("400000001");
        });
    }
    // Released before the base class closes the store, for the same reason as the account and
    // vendor.
    void TearDown() override {
        import_test::on(root, [&] { app.reset(); });
        ReportDataImporterTest::TearDown();
    }
    std::shared_ptr<TVKProduct> app;
};

// Follows one row through the clean-up of its values: "$3.50" becomes 3.50, "1,200" becomes 1200,
// "900.0" becomes the whole number 900 and "75%" becomes 75, not 0.75.
TEST_F(IAdImportTest, ARowBecomesAnAdDayOfTheProduct) {
    ASSERT_TRUE(importAds(rows(3, 3, ",TTR", ",2.5%")));
    import_test::on(root, [&] {
        const auto days = *tvk_findInContext<TVKIAdDayData>(root, QString(), {});
        ASSERT_EQ(days.size(), 1);
        const auto d = days.first();
        EXPECT_EQ(d->product(), app);
        EXPECT_EQ(d->date(), pacificDay(2012, 1, 3));
        EXPECT_EQ(d->dateString(), dayText(3));
        EXPECT_EQ(d->revenue(), dec("3.50"));
        EXPECT_EQ(d->eCPM(), dec("1.25"));
        EXPECT_EQ(d->requests(), 1200);
        EXPECT_EQ(d->impressions(), 900);
        EXPECT_EQ(d->fillRate(), dec("75"));
        EXPECT_EQ(d->clickThroughRate(), dec("2.5"));
        // No column of the report supplies this value, so it stays unset instead of becoming 0.
        EXPECT_EQ(d->iadFillRate(), std::nullopt);
        EXPECT_EQ(app->firstIAdSaleDate(), pacificDay(2012, 1, 3));
        EXPECT_EQ(app->lastIAdSaleDate(), pacificDay(2012, 1, 3));
        EXPECT_EQ(account->lastSaleDate(), pacificDay(2012, 1, 3));
    });
    // "ctr" fills the same attribute, and wins over "ttr".
    ASSERT_TRUE(importAds(rows(3, 3, ",CTR,TTR", ",4,9")));
    import_test::on(root, [&] {
        const auto days = *tvk_findInContext<TVKIAdDayData>(root, QString(), {});
        ASSERT_EQ(days.size(), 2);  // the first import is not saved, so it is kept
        QStringList rates;
        for (const auto& d : days) rates.append(d->clickThroughRate()->toString());
        // The fetch asks for no order, so the rates are sorted before they are compared.
        rates.sort();
        EXPECT_EQ(rates, QStringList({"2.5", "4"}));
    });
}

// Replacing goes by the range of days in the new report. Days 5 to 7 are in both and change, days
// 1 to 4 are added, and days 8 to 10 lie outside and keep their values.
TEST_F(IAdImportTest, AReimportedRangeReplacesTheStoredDays) {
    ASSERT_TRUE(importAds(rows(5, 10)));
    // The save matters: only days already in the store are replaced, so without it days 5 to 7
    // would be there twice.
    import_test::on(root, [&] { ASSERT_TRUE(root->save()); });
    auto later = rows(1, 7);
    // A revenue that differs from the usual "$<day>.50" tells new days from old ones.
    for (auto& r : later) r["revenue"] = "$9";
    ASSERT_TRUE(importAds(later));
    const std::map<int, QString> expected = {{1, "9"}, {2, "9"}, {3, "9"},   {4, "9"},   {5, "9"},
                                             {6, "9"}, {7, "9"}, {8, "8.5"}, {9, "9.5"}, {10, "10.5"}};
    EXPECT_EQ(storedDays(), expected);
    import_test::on(root, [&] {
        EXPECT_EQ(app->firstIAdSaleDate(), pacificDay(2012, 1, 1));
        // An older newest day leaves the last ad date alone.
        EXPECT_EQ(app->lastIAdSaleDate(), pacificDay(2012, 1, 10));
    });
}

// A row whose date is missing or does not read is no day: it is left out with a
// log line, so the same report imported run after run stores nothing more.
TEST_F(IAdImportTest, ARowWithoutAReadableDateIsLeftOutRunAfterRun) {
    auto report = rows(2, 4);
    // Day 2 gets a text that is no date and day 3 loses the field altogether, which leaves day 4
    // as the only usable row.
    report[0]["date"] = "Someday, Smarch 40, 2012";
    report[1].remove("date");
    for (int run = 0; run < 3; ++run) {
        import_test::LogCapture log;
        // Rows that are left out do not make the import fail as long as a usable day remains.
        ASSERT_TRUE(importAds(report));
        EXPECT_EQ(log.count("without a readable date"), 2);
        // Saved after each run, so the next one meets the stored day and has to replace it.
        import_test::on(root, [&] { ASSERT_TRUE(root->save()); });
        EXPECT_EQ(storedDays(), (std::map<int, QString>{{4, "4.5"}}));
    }
    import_test::on(root, [&] {
        // Counts the rows themselves, since storedDays() would hide a second row for day 4.
        EXPECT_EQ(tvk_findInContext<TVKIAdDayData>(root, QString(), {})->size(), 1);
        // The rows left out do not move the first ad date back to day 2 or 3.
        EXPECT_EQ(app->firstIAdSaleDate(), pacificDay(2012, 1, 4));
    });
}

// A text that cannot be read as a number leaves its own attribute unset, which keeps unknown apart
// from 0; the rest of the row is stored as usual.
TEST_F(IAdImportTest, AValueThatIsNoNumberIsLeftUnset) {
    auto bad = rows(4, 4);
    bad[0]["revenue"] = "n/a";
    bad[0]["impressions"] = "lots";
    import_test::LogCapture log;
    ASSERT_TRUE(importAds(bad));
    // One message for each of the two unreadable values.
    EXPECT_EQ(log.count("not a number"), 2);
    import_test::on(root, [&] {
        const auto d = tvk_findInContext<TVKIAdDayData>(root, QString(), {})->first();
        EXPECT_EQ(d->revenue(), std::nullopt);
        EXPECT_EQ(d->impressions(), std::nullopt);
        EXPECT_EQ(d->eCPM(), dec("1.25"));
        // The store accepts a day whose revenue and impressions are unset.
        EXPECT_TRUE(root->save());
    });
    // Without a single row the ad import answers no, like a sales report without lines.
    EXPECT_FALSE(importAds({}));
}

}  // namespace
