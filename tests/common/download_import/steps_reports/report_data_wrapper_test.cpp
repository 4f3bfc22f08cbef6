/*
 * Exercises how a tab-separated sales report becomes report lines, from header mapping through
 * dates, money and sale types to the block that receives either a line or an error. The helpers
 * build report text from column names over an ordinary sale, so a test states just the fields it
 * is about. The base fixture wraps that text with a file name and a currency converter and
 * collects what the block receives. A derived fixture reads the same text twice, once while
 * delivering and once ahead on another thread, and demands equal results down to the dates seen at
 * each call. Another writes sample reports to a temporary folder and checks their totals after a
 * round trip through the file decoder.
 */
#include "common/download_import/steps_reports/report_data_wrapper.h"

#include "common/download_import/steps_reports/csv_parser.h"
#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/download_import/steps_reports/report_file_naming_strategy.h"
#include "common/model/outside_names.h"
#include "common/model/report_types.h"

#include "report_test_support.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QStringConverter>
#include <gtest/gtest.h>

#include <future>
#include <map>

namespace {

using platform::Date;
using platform::Decimal;
using report_test::dec;
using report_test::WarningCapture;
using testing_support::utc;

using LinePtr = std::shared_ptr<ReportLine>;

// Keeps an absent value apart from a zero one: no revenue gives "none", a revenue of nothing gives
// "0". Comparing the texts also makes a failed expectation print both amounts.
std::string show(const std::optional<Decimal>& value) { return value ? value->toString().toStdString() : std::string("none"); }

// Midnight in US Pacific time (standard time in these months).
Date pacificDay(int y, int m, int d) { return utc(y, m, d, 8); }

// The columns of a daily or weekly sales report.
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

// A sales line: the fields given by column name over an ordinary US sale.
QString salesLine(const std::map<QString, QString>& fields = {}) {
    // These defaults are a plain sale of 2 units at 0.70 USD on one day. Many expected amounts
    // below rest on them, such as 2 x 0.70 = 1.40, so changing a default here changes the results
    // of tests that do not name the field.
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
        {"Promo Code", ""},
        {"Parent Identifier", ""},
        {"Subscription", ""},
        {"Period", ""},
    };
    // An override under a name that is not in kSalesColumns lands in the map but is not written
    // out, so the line keeps its default. Names must match the column list exactly, upper and
    // lower case included.
    for (const auto& [column, value] : fields) values[column] = value;
    QStringList line;
    // The order comes from kSalesColumns, not from the map, which sorts by name. Header and fields
    // therefore stay aligned: 20 columns, joined by 19 tabs.
    for (const QString& column : kSalesColumns) line.append(values[column]);
    return line.join('\t');
}

// Every line is closed by the given line end, the last one too. The lines are taken as they are,
// so a test can put totals, blanks or malformed text among the sales lines.
QString salesReport(const QStringList& lines, const QString& lineEnd = "\n") {
    return kSalesColumns.join('\t') + lineEnd + lines.join(lineEnd) + lineEnd;
}

// Lines and errors are kept in separate lists, so their order relative to each other is lost here.
// Tests that depend on that order record the deliveries themselves.
struct Parsed {
    std::vector<LinePtr> lines;
    QStringList errors;
};

// GoogleTest builds a new fixture object for each test, so the money member starts afresh and a
// test adds the exchange rates it needs before reading. The lines handed out refer to this
// converter for their revenue, which is why it belongs to the fixture rather than to the wrapper's
// helper.
class ReportDataWrapperTest : public ::testing::Test {
protected:
    // Holds both the rates that tests add to and the converter that wrap() passes on, so a rate
    // added here is seen by the wrappers made from it.
    report_test::ConverterFixture money;

    // The report type is null by default, so the wrapper has to find it from the file name; the
    // default name gives a daily report of vendor 80012345. Passing a type as the third argument
    // sets it in the metadata instead.
    std::unique_ptr<ReportDataWrapper> wrap(const QString& contents, const QString& fileName = "S_D_80012345_20120115.txt",
                                            const QString& reportType = QString()) {
        // The wrapper gets fresh metadata on each call, so a type or vendor that one wrapper
        // stores there cannot show up in another.
        return ReportDataWrapper::wrapperWithReportContents(
            contents, TVKReportMetadata::metadataForReportType(reportType, fileName, 77), money.converter());
    }

    // Every line and error the wrapper hands out; the consumer always answers YES.
    static Parsed readAll(ReportDataWrapper& wrapper) {
        // Reading changes the wrapper, since it picks up the report's dates on the way. Tests that
        // ask for those dates afterwards therefore keep the wrapper and use this overload.
        Parsed parsed;
        wrapper.parseReportLinesWithBlock([&](const LinePtr& line, const QString& error) {
            // Compares with isNull(), not isEmpty(): a line must come with a null error, and a
            // missing line with a non-null one. With both or neither, the two sides are equal and
            // the check fails.
            EXPECT_NE(bool(line), !error.isNull()) << "exactly one of line and error";
            if (line) parsed.lines.push_back(line);
            else parsed.errors.append(error);
            // Answering true throughout means that whatever ends the reading early is the
            // wrapper's own decision, such as a totals line or a malformed one.
            return true;
        });
        return parsed;
    }
    // The temporary wrapper lives until the end of this full expression, so it outlasts the
    // reading. The result holds shared pointers, which keep the lines alive after the wrapper is
    // gone.
    Parsed readAll(const QString& contents) { return readAll(*wrap(contents)); }
};

// ---- header ------------------------------------------------------------------

TEST_F(ReportDataWrapperTest, HeaderNamesAreTrimmedLowerCasedAndMappedToKeys) {
    // Mixes outer blanks, capitals, an unknown column and a CR LF ending in one header. The last
    // column shows that the carriage return does not stay attached to "Vendor Identifier".
    auto wrapper = wrap("  Begin Date \tUNITS\tSomething Else\tTitle / Episode / Season\t Vendor Identifier\r\n");
    EXPECT_EQ(wrapper->columnNames(),
              QStringList({"begin date", "units", "something else", "title / episode / season", "vendor identifier"}));
    // The key list has one entry per column, in column order, with a null string for an unknown
    // column. Dropping the unknown ones would shift the later keys onto the wrong fields.
    EXPECT_EQ(wrapper->keys(), QStringList({"startDate", "unitsString", QString(), "productName", "vendorIdentifier"}));
    // QString treats a null and an empty string as equal, so the list comparison above would also
    // pass for "". This line pins down that an unknown column is null.
    EXPECT_TRUE(wrapper->keys()[2].isNull());

    // Several names lead to one key: "partner share" and "developer proceeds" both feed the
    // royalty price, "quantity" feeds the units. That is how reports with different layouts fill
    // the same properties. "extended partner share" has no key, which keeps a line total out of
    // the price per unit.
    const struct {
        const char* column;
        const char* key;  // null: none
    } table[] = {
        {"label/studio/network/developer/publisher", "labelOrStudioOrNetworkOrDeveloperOrPublisher"},
        {"isrc/isbn", "isrcOrIsbn"},
        {"artist / show", "companyName"},
        {"developer", "companyName"},
        {"partner share", "royaltyPriceString"},
        {"developer proceeds", "royaltyPriceString"},
        {"currency of proceeds", "royaltyCurrencyCodeString"},
        {"quantity", "unitsString"},
        {"start date", "startDate"},
        {"end date", "endDate"},
        {"sku", "vendorIdentifier"},
        {"country of sale", "countryCodeString"},
        {"customer currency", "customerCurrencyCodeString"},
        {"customer price", "customerPriceString"},
        {"promo code", "promoCode"},
        {"parent identifier", "parentIdentifier"},
        {"product type identifier", "appleProductTypeIdentifier"},
        {"imprint", "imprint"},
        {"Title", nullptr},  // lookups are of normalised names
        {"extended partner share", nullptr},
        {"", nullptr},
    };
    for (const auto& row : table) {
        const QString key = ReportDataWrapper::keyFromColumnName(QString::fromLatin1(row.column));
        // A null key in the table asks for a null result and not just an empty one, as with the
        // unknown column above.
        if (row.key) EXPECT_EQ(key, QString::fromLatin1(row.key)) << row.column;
        else EXPECT_TRUE(key.isNull()) << row.column;
    }
}

// Gives nearly every field a value other than its default, so a column wired to the wrong property
// shows up as a wrong value rather than passing by chance.
TEST_F(ReportDataWrapperTest, EveryFieldReachesItsPropertyAndUnknownColumnsAreIgnored) {
    const Date day = pacificDay(2012, 1, 15);
    // The rate belongs to the line's day and to currency 2, the identifier expected for EUR below.
    // The customer currency, GBP, gets no rate on purpose: the revenue is converted from the
    // currency of proceeds alone.
    money.rates->addRate("EUR", 2, day, dec("1.30"));
    // The two fields appended after the sales line make 22 fields under 20 columns. A line wider
    // than the header is accepted and the surplus has no column to go to, whereas a line with too
    // few fields is an error.
    const Parsed parsed = readAll(salesReport({salesLine({{"SKU", "  SKU9 "},
                                                          {"Title", "Gems"},
                                                          {"Version", "Total"},  // an unknown column: never read
                                                          {"Product Type Identifier", "IA1"},
                                                          {"Units", "3"},
                                                          {"Developer Proceeds", "1.40"},
                                                          {"Customer Currency", "GBP"},
                                                          {"Country Code", "DE"},
                                                          {"Currency of Proceeds", "EUR"},
                                                          {"Customer Price", "1.99"},
                                                          {"Promo Code", ""},
                                                          {"Parent Identifier", "SKU1"}}) +
                                               "\textra\tfields"}));
    // Stops the test here with the error texts shown, since the code below reads the first line
    // and would have nothing to look at.
    ASSERT_TRUE(parsed.errors.isEmpty()) << parsed.errors.join('\n').toStdString();
    ASSERT_EQ(parsed.lines.size(), 1u);
    const ReportLine& line = *parsed.lines[0];
    // The value was written as "  SKU9 ", so fields are trimmed like the header names.
    EXPECT_EQ(line.vendorIdentifier(), "SKU9");
    EXPECT_EQ(line.companyName(), "Dev Co");
    EXPECT_EQ(line.productName(), "Gems");
    EXPECT_EQ(line.appleIdentifier(), "400000001");
    EXPECT_EQ(line.parentIdentifier(), "SKU1");
    EXPECT_TRUE(line.promoCode().isNull());  // empty fields set nothing
    EXPECT_EQ(line.units(), 3);
    EXPECT_EQ(show(line.royaltyPrice()), "1.4");
    EXPECT_EQ(show(line.customerPrice()), "1.99");
    EXPECT_EQ(line.royaltyCurrencyIdentifier(), 2);
    EXPECT_EQ(line.customerCurrencyIdentifier(), 3);
    EXPECT_EQ(line.countryCodeString(), "DE");
    ASSERT_TRUE(line.country());
    EXPECT_EQ(line.country()->code(), "DE");
    // "IA1" decides what was sold, an in-app purchase, while the sale type beside it says how: a
    // positive count at a price without a promo code is a sale.
    EXPECT_EQ(line.productTypeIdentifier(), ReportLine::ProductTypeInAppPurchase);
    EXPECT_EQ(line.saleTypeIdentifier(), ReportLine::SaleTypeSale);
    EXPECT_EQ(line.startDate(), day);
    EXPECT_EQ(line.endDate(), day);
    EXPECT_EQ(show(line.revenueInUSD()), "5.46");  // 3 x 1.40 EUR x 1.30
}

TEST_F(ReportDataWrapperTest, OfTwoColumnsWithOneKeyTheLaterNonEmptyValueWins) {
    WarningCapture quiet;  // no currency column: no revenue in USD
    // Both title columns map to productName. The first data line fills both and ends with
    // "Second"; the next leaves the later column empty, and the empty field does not wipe out
    // "Only".
    const QString header = "Title\tTitle/Application\tProduct Type Identifier\tUnits\tRoyalty Price\n";
    const Parsed parsed = readAll(header + "First\tSecond\t1\t1\t0.5\nOnly\t\t1\t1\t0.5\n");
    ASSERT_EQ(parsed.lines.size(), 2u);
    EXPECT_EQ(parsed.lines[0]->productName(), "Second");
    EXPECT_EQ(parsed.lines[1]->productName(), "Only");
}

// ---- lines that are not data --------------------------------------------------

TEST_F(ReportDataWrapperTest, ShortLinesAreSkippedEndTheReadingOrAreErrors) {
    // Each text is placed between two good lines, A and B, and has fewer than 20 fields. Three
    // outcomes are possible: skipped and read on, the end of the data without an error, or the end
    // with one error. The markers are exact: "Total" and names beginning "Total_" end the data
    // from any field, while "Totals", "total" and "False" do not count as markers and are reported
    // as short lines.
    const struct {
        const char* line;
        bool readsOn;  // the data line after it is read
        const char* error;  // the error handed out, or null
    } cases[] = {
        {"x", true, nullptr},
        {"", true, nullptr},
        {" \t ", true, nullptr},
        {"Total\t\t\t", false, nullptr},
        {"Total", false, nullptr},
        {"Total_Rows\t3", false, nullptr},
        {"Sum\tTotal_Amount\t13.30", false, nullptr},
        {"x\tTotal_Units", false, nullptr},
        {"false", false, nullptr},
        {"a\tb", false, "Could not parse report line.  Expected 20 columns but found 2.  line: a\tb"},
        {"Totals\t1", false, "Could not parse report line.  Expected 20 columns but found 2.  line: Totals\t1"},
        {"total\t1", false, "Could not parse report line.  Expected 20 columns but found 2.  line: total\t1"},
        {"False", false, "Could not parse report line.  Expected 20 columns but found 1.  line: False"},
    };
    // A is delivered in each case, so one line means the reading ended at the text under test and
    // two lines mean that B was reached as well.
    for (const auto& c : cases) {
        const Parsed parsed =
            readAll(salesReport({salesLine({{"SKU", "A"}}), QString::fromLatin1(c.line), salesLine({{"SKU", "B"}})}));
        ASSERT_GE(parsed.lines.size(), 1u) << c.line;
        EXPECT_EQ(parsed.lines.size(), c.readsOn ? 2u : 1u) << c.line;
        // Comparing the whole list also proves that there is exactly one error and that it quotes
        // both column counts and the line itself.
        if (c.error) EXPECT_EQ(parsed.errors, QStringList(QString::fromLatin1(c.error))) << c.line;
        else EXPECT_TRUE(parsed.errors.isEmpty()) << c.line;
    }
}

// The block answers true, yet the good line after the malformed one is not delivered. A consumer
// cannot ask to carry on past an error; its answer matters only after a line that could be read.
TEST_F(ReportDataWrapperTest, AMalformedLineStopsTheReadingWhateverTheConsumerAnswers) {
    auto wrapper = wrap(salesReport({"a\tb", salesLine()}));
    int calls = 0;
    wrapper->parseReportLinesWithBlock([&](const LinePtr& line, const QString& error) {
        ++calls;
        EXPECT_FALSE(line);
        EXPECT_FALSE(error.isEmpty());
        return true;
    });
    // One call is the error for "a\tb". A second would mean the sales line behind it had been read
    // after all.
    EXPECT_EQ(calls, 1);
}

// These lines have at least as many fields as the header, so the column count cannot reject them.
// Whether they are dropped, logged or taken as the end of the data depends on their contents.
TEST_F(ReportDataWrapperTest, FullWidthLinesWithoutASaleType) {
    // 19 tabs make 20 empty fields. Text put in front lands in the first field and keeps the count
    // at 20; "\t Total_Amount" moves the marker to the second field, makes 21 fields and shows
    // that the marker is recognised despite the blank before it.
    const QString blankFields = QString("\t").repeated(kSalesColumns.size() - 1);
    const struct {
        QString line;
        bool readsOn;
        bool logged;
    } cases[] = {
        {blankFields, true, false},  // every field empty: skipped silently
        {"Total" + blankFields, false, false},  // a totals line as wide as the header
        {"\t Total_Amount" + blankFields, false, false},
        {"false" + blankFields, false, false},
        {salesLine({{"Product Type Identifier", "ZZ"}}), true, true},  // unrecognised: logged and skipped
        {salesLine({{"Promo Code", "XYZ"}}), true, true},
    };
    // The line under test comes first and a good one follows, so the number of lines tells
    // directly whether the reading went on: 1 if it did, 0 if it ended.
    for (const auto& c : cases) {
        WarningCapture log;
        const Parsed parsed = readAll(salesReport({c.line, salesLine()}));
        EXPECT_TRUE(parsed.errors.isEmpty()) << c.line.toStdString();
        EXPECT_EQ(parsed.lines.size(), c.readsOn ? 1u : 0u) << c.line.toStdString();
        // The search text includes the complete line, and the count must be 0 where nothing is to
        // be logged. A blank line or a totals line that began to produce this warning would fail
        // here too.
        EXPECT_EQ(log.countContaining("The report parser was unable to identify a sale type for report line: '" + c.line + "'"),
                  c.logged ? 1 : 0)
            << c.line.toStdString();
    }
}

// A number that cannot be read ends the reading with an error, unlike an unknown sale type, which
// only costs the one line. Skipping such a line instead would leave the totals short without the
// consumer knowing.
TEST_F(ReportDataWrapperTest, ANumberTheStoreCannotHoldIsAnErrorNamingTheValueColumnAndLine) {
    // The two reasons differ because units must be whole while prices may have a decimal part.
    // Both texts are part of what the consumer receives, so a change of wording in the parser has
    // to be made here as well.
    const QString units = "is not a whole number of at most 12 digits";
    const QString price = "is not a plain decimal number (\"0.70\") of at most 12 digits before the point";
    // The cases also fix the order of the checks. "NaN" units with the unknown type "ZZ" give the
    // number error, so numbers are checked before the sale type is judged. "Total" in the first
    // field with units "n/a" gives no error, so the end of the data is recognised before any
    // number. 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold. With
    // two bad values the units are named, since their column comes before the proceeds.
    const struct {
        std::map<QString, QString> fields;
        QString reason;  // empty: the line ends the reading without an error
    } cases[] = {
        {{{"Units", "99999999999999999999999999"}}, "The value \"99999999999999999999999999\" of the column \"units\" " + units},
        {{{"Units", "9223372036854775808"}}, "The value \"9223372036854775808\" of the column \"units\" " + units},
        {{{"Units", "1e308"}}, "The value \"1e308\" of the column \"units\" " + units},
        {{{"Units", "1,000"}}, "The value \"1,000\" of the column \"units\" " + units},
        {{{"Units", "NaN"}, {"Product Type Identifier", "ZZ"}}, "The value \"NaN\" of the column \"units\" " + units},
        {{{"Units", ""}}, "It has no units"},
        {{{"Developer Proceeds", "inf"}}, "The value \"inf\" of the column \"developer proceeds\" " + price},
        {{{"Customer Price", "1e-320"}}, "The value \"1e-320\" of the column \"customer price\" " + price},
        // The first of two.
        {{{"Developer Proceeds", "1.2.3"}, {"Units", "x"}}, "The value \"x\" of the column \"units\" " + units},
        // A totals line as wide as the header still ends the data.
        {{{"Provider", "Total"}, {"Units", "n/a"}}, QString()},
    };
    for (const auto& c : cases) {
        const QString bad = salesLine(c.fields);
        // The bad line stands between two good ones. Only the first is delivered in each case,
        // because both an error and a totals line end the reading.
        const Parsed parsed = readAll(salesReport({salesLine(), bad, salesLine()}));
        EXPECT_EQ(parsed.lines.size(), 1u) << bad.toStdString();
        const QStringList errors =
            c.reason.isEmpty() ? QStringList() : QStringList("Could not parse report line.  " + c.reason + ".  line: " + bad);
        EXPECT_EQ(parsed.errors, errors) << bad.toStdString();
    }
}

// The counterpart of the rejected numbers: signs, a leading "$", one decimal digit and empty
// prices are accepted. Empty prices count as 0, while empty units are an error in the test before.
TEST_F(ReportDataWrapperTest, TheValuesOfTheVendorsOwnLayoutsAreRead) {
    const Parsed parsed = readAll(salesReport({
        salesLine({{"Units", "-1"}}),  // a refund
        salesLine({{"Developer Proceeds", ""}, {"Customer Price", ""}}),  // a free line with empty fields
        salesLine({{"Developer Proceeds", "0.7"}}),
        salesLine({{"Developer Proceeds", "$0.70"}, {"Units", "+3"}}),
        salesLine({{"Developer Proceeds", "0"}, {"Promo Code", "CR-RW"}}),
    }));
    EXPECT_TRUE(parsed.errors.isEmpty()) << parsed.errors.join('\n').toStdString();
    ASSERT_EQ(parsed.lines.size(), 5u);
    // The promo line has proceeds of 0 and still counts as "PROMO", so the promo code is
    // considered before a zero price makes a line a "FREE SALE". A negative count makes the first
    // line a refund.
    const char* saleTypes[] = {"REFUND", "FREE SALE", "SALE", "SALE", "PROMO"};
    // Units times proceeds, with 2 units and 0.70 where a line does not say otherwise: -1 x 0.70 =
    // -0.70, 2 x 0.7 = 1.4 and 3 x 0.70 = 2.10.
    const char* revenues[] = {"-0.70", "0", "1.4", "2.10", "0"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(parsed.lines[i]->saleType(), saleTypes[i]) << i;
        EXPECT_EQ(parsed.lines[i]->revenue(), dec(revenues[i])) << i;
    }
}

TEST_F(ReportDataWrapperTest, TheConsumerStopsTheReadingByAnsweringNo) {
    auto wrapper = wrap(salesReport({salesLine(), salesLine(), salesLine()}));
    int calls = 0;
    // The first call answers true and the second false, so the third line is not delivered. The
    // line for which the block answers false has already been handed over by then.
    wrapper->parseReportLinesWithBlock([&](const LinePtr&, const QString&) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
    // Without a block there is nobody to hand lines to. This wrapper also has neither metadata nor
    // a converter.
    ReportDataWrapper(salesReport({salesLine()}), nullptr, nullptr).parseReportLinesWithBlock(nullptr);  // no-op
}

// ---- line ends and odd text ---------------------------------------------------

TEST_F(ReportDataWrapperTest, LfCrLfAndCrLineEndsReadTheSameLines) {
    // The list includes a blank line, a refund and a totals line, so skipping and stopping are
    // compared for the three line ends too, not just the splitting of ordinary lines.
    const QStringList lines = {salesLine({{"SKU", "A"}, {"Units", "1"}}), "", salesLine({{"SKU", "B"}, {"Units", "-2"}}),
                               salesLine({{"SKU", "C"}, {"Units", "3"}}), "Total_Rows\t3"};
    const auto summary = [&](const QString& contents) {
        auto wrapper = wrap(contents);
        // The first two lines and the line count go into the summary as well. They would differ if
        // a carriage return stayed on a line or if CR LF were counted as two line ends.
        QStringList out{wrapper->firstLine(), wrapper->secondLine(), QString::number(wrapper->lineCount())};
        for (const LinePtr& line : readAll(*wrapper).lines)
            out.append(line->vendorIdentifier() + ":" + QString::number(*line->units()) + ":" + line->saleType());
        return out;
    };
    const QStringList lf = summary(salesReport(lines, "\n"));
    // Three entries about the text plus the three lines before the totals make 6. Checking the LF
    // result by itself first matters, since the comparisons below would also hold if all the
    // variants were wrong in the same way.
    ASSERT_EQ(lf.size(), 6);
    EXPECT_EQ(lf.mid(3), QStringList({"A:1:SALE", "B:-2:REFUND", "C:3:SALE"}));
    EXPECT_EQ(summary(salesReport(lines, "\r\n")), lf);
    EXPECT_EQ(summary(salesReport(lines, "\r")), lf);
    // The first line is part of the summary, so the mark must be gone from it; left in place it
    // would stick to "Provider", the first column name.
    EXPECT_EQ(summary(QChar(0xFEFF) + salesReport(lines, "\r\n")), lf);  // a byte-order mark
}

TEST_F(ReportDataWrapperTest, OddTextNeverFails) {
    // A long line without tabs, lone separators, and random text of the characters that matter.
    EXPECT_EQ(readAll(salesReport({QString(200000, 'x')})).errors.size(), 1);
    // None of these texts has a data line under a header, so no lines may come out. The header is
    // blank, missing or itself a marker, which are the cases where code that expects a first line
    // or a second field would stumble.
    for (const QString& contents : {QString(), QString("\n"), QString("\r\n\r\n"), QString("\t\t\t"), QString("\t\n\t"),
                                    QString(QChar(0xFEFF)), QString("Total"), QString("false\n")}) {
        auto wrapper = wrap(contents);
        EXPECT_TRUE(readAll(*wrapper).lines.empty());
        // The results do not matter here; the calls are made because finding the type and the
        // vendor also looks at the header and the file name and has to cope with these texts.
        wrapper->reportType();
        wrapper->vendorId();
    }
    WarningCapture quiet;
    // A fixed seed gives the same 200 texts on each run, so a failure can be repeated.
    quint32 seed = 7;
    const QStringList pieces = {"\t", "\n", "\r", "1", "IA1", "Total", "false", "0.70", "01/15/12", "EUR", " ", "x"};
    for (int round = 0; round < 200; ++round) {
        // Odd rounds start with the real header, so the random text reaches the field parsing.
        // Even rounds start with random pieces, so the header is random too.
        QString text = round % 2 ? kSalesColumns.join('\t') + "\n" : QString();
        for (int i = 0; i < 120; ++i) {
            // A linear congruential step that relies on unsigned arithmetic wrapping at 32 bits.
            // The next line takes the upper 16 bits, because the low bits of such a generator
            // repeat after short cycles and would pick the pieces in a visible pattern.
            seed = seed * 1103515245u + 12345u;
            text += pieces[int((seed >> 16) % pieces.size())];
        }
        // The lines are dropped, but the check inside readAll still applies: each call of the
        // block must bring exactly one of line and error.
        readAll(text);
    }
}

TEST_F(ReportDataWrapperTest, ALargeReportReadsEveryLine) {
    QStringList lines;
    // The units are set to 1 and each SKU is different, so the lines do not share one text that
    // could be cached for the whole report.
    for (int i = 0; i < 50000; ++i) lines.append(salesLine({{"SKU", QString("SKU%1").arg(i)}, {"Units", "1"}}));
    auto wrapper = wrap(salesReport(lines, "\r\n"));
    qsizetype count = 0;
    wrapper->parseReportLinesWithBlock([&](const LinePtr& line, const QString&) {
        // Counts only calls that bring a line, so an error that ended the reading early would
        // leave the count below 50000. Nothing is stored, which keeps the test's own memory small.
        count += line ? 1 : 0;
        return true;
    });
    EXPECT_EQ(count, 50000);
}

// A name past the bound is read as the store keeps it, its start only, with the
// length it had: a title of megabytes is never copied whole into a line, and a
// product's lines share the one cut text. A name that fits, up to the bound, is held
// whole, also after a cut one in its column.
TEST_F(ReportDataWrapperTest, ANameOfMegabytesIsReadAsItsStartWithItsLength) {
    // "Sky Atlas " has 10 characters, so the title is 10 + 10,000,000 = 10,000,010 characters
    // long. That is the number expected in the cut name below.
    const QString title = "Sky Atlas " + QString(10'000'000, u'x');
    const QString fits(outside_names::kLongest, u'd');
    // One character over the bound, against "fits", which is exactly at it. Together they show
    // that the bound itself is still allowed.
    const QString overBy(outside_names::kLongest + 1, u'd');
    // The developer column goes from fitting to too long and back to fitting, and the title from
    // long to short. Anything remembered about a cut name in a column must not leak into a later
    // line with a different text.
    const auto parsed = readAll(salesReport({
        salesLine({{"Title", title}, {"Developer", fits}}),
        salesLine({{"Title", title}, {"Developer", overBy}, {"Country Code", "GB"}}),
        salesLine({{"Title", "My App"}, {"Developer", fits}}),
    }));
    // The error list is cut to 500 characters because an error quotes its line, which here would
    // be ten million characters long.
    ASSERT_TRUE(parsed.errors.isEmpty()) << parsed.errors.join('\n').left(500).toStdString();
    ASSERT_EQ(parsed.lines.size(), 3u);
    const ReportLine& first = *parsed.lines[0];
    const ReportLine& second = *parsed.lines[1];
    const ReportLine& whole = *parsed.lines[2];
    // Compared whole, shown by their length: a failure never prints megabytes.
    EXPECT_TRUE(first.productName() == title.left(outside_names::kLongest) + "… (10000010 characters)")
        << first.productName().size();
    // readLength gives the length before the cut, and 0 for a name that was kept whole. The 0
    // therefore means "not cut" and not "empty", as the company of this same line shows.
    EXPECT_EQ(first.readLength(ReportLine::Name::Product), title.size());
    // Asks whether both strings use the same buffer. Equal text alone would not show that the
    // second line avoided another copy.
    EXPECT_TRUE(second.productName().isSharedWith(first.productName()));
    EXPECT_EQ(second.readLength(ReportLine::Name::Product), title.size());
    EXPECT_TRUE(first.companyName() == fits) << first.companyName().size();
    EXPECT_EQ(first.readLength(ReportLine::Name::Company), 0);
    EXPECT_TRUE(second.companyName() == outside_names::bounded(overBy)) << second.companyName().size();
    EXPECT_EQ(second.readLength(ReportLine::Name::Company), overBy.size());
    EXPECT_EQ(whole.productName(), "My App");
    EXPECT_EQ(whole.readLength(ReportLine::Name::Product), 0);
    EXPECT_TRUE(whole.companyName() == fits) << whole.companyName().size();
    EXPECT_EQ(whole.readLength(ReportLine::Name::Company), 0);
}

// ---- dates --------------------------------------------------------------------

TEST_F(ReportDataWrapperTest, ReportDatesAreReadInPacificTimeWithTwoDigitYears) {
    const Date jan15 = pacificDay(2012, 1, 15);
    // The separator decides the order of the parts: slashes and dashes put the month first, dots
    // put the day first, and digits alone begin with the year. So "01/15/12", "15.01.12" and
    // "120115" are the same day. Forms outside this list, ISO dates with dashes among them, give a
    // null date rather than a guess.
    const struct {
        const char* text;
        Date date;
    } cases[] = {
        {"01/15/2012", jan15},
        {"01/15/12", jan15},
        {"15.01.2012", jan15},
        {"15.01.12", jan15},
        {"01-15-2012", jan15},
        {"01-15-12", jan15},
        {"20120115", jan15},
        {"120115", jan15},
        {"01/01/2007", pacificDay(2007, 1, 1)},
        {"07/04/1999", utc(1999, 7, 4, 7)},  // before 2007 with four digits: kept (summer time)
        {"2012-01-15", Date()},
        {"Jan 15 2012", Date()},
        {"", Date()},
        {nullptr, Date()},
    };
    for (const auto& c : cases) {
        // Keeps the null entry a null QString, so that null and empty text are two separate cases;
        // both have to give a null date.
        const QString text = c.text ? QString::fromLatin1(c.text) : QString();
        EXPECT_EQ(ReportDataWrapper::dateForDateString(text), c.date) << c.text;
    }
}

TEST_F(ReportDataWrapperTest, OnlyTheFirstNonEmptyDatesCountAndEveryLineCarriesThem) {
    // Start and end are settled separately. The end comes from the first line, 01/21/12, and the
    // start from the second, 01/15/12; the second line's own end and both dates of the third are
    // ignored.
    auto wrapper = wrap(salesReport({salesLine({{"Begin Date", ""}, {"End Date", "01/21/12"}}),
                                     salesLine({{"Begin Date", "01/15/12"}, {"End Date", "02/01/2012"}}),
                                     salesLine({{"Begin Date", "03/01/2012"}, {"End Date", "03/02/2012"}})}));
    const Parsed parsed = readAll(*wrapper);
    ASSERT_EQ(parsed.lines.size(), 3u);
    // The wrapper keeps the text as the report wrote it, with its two-digit year, and gives the
    // parsed date beside it.
    EXPECT_EQ(wrapper->startDateString(), "01/15/12");
    EXPECT_EQ(wrapper->endDateString(), "01/21/12");
    EXPECT_EQ(wrapper->startDate(), pacificDay(2012, 1, 15));
    EXPECT_EQ(wrapper->endDate(), pacificDay(2012, 1, 21));
    // The first line is read before any start date is known.
    EXPECT_EQ(parsed.lines[0]->startDate(), Date());
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(parsed.lines[i]->startDate(), pacificDay(2012, 1, 15));
        EXPECT_EQ(parsed.lines[i]->endDate(), pacificDay(2012, 1, 21));
    }
    // The setter replaces a date found while reading, and a text that cannot be parsed leads to a
    // null date. The old date does not linger behind the new text.
    wrapper->setStartDateString("bad");
    EXPECT_EQ(wrapper->startDateString(), "bad");
    EXPECT_EQ(wrapper->startDate(), Date());
}

// ---- money --------------------------------------------------------------------

TEST_F(ReportDataWrapperTest, RevenueInUsdGoesThroughTheConverterAtTheEndDate) {
    const Date end = pacificDay(2012, 1, 21);
    // Two rates, so the date used can be told from the result: 3 x 0.70 EUR is 2.73 at the rate of
    // the end date, 1.30, and would be 2.52 at the earlier 1.20.
    money.rates->addRate("EUR", 2, pacificDay(2012, 1, 1), dec("1.20"));
    money.rates->addRate("EUR", 2, end, dec("1.30"));
    WarningCapture log;
    const auto line = [](const char* units, const char* proceeds, const char* currency) {
        return salesLine({{"Units", units},
                          {"Developer Proceeds", proceeds},
                          {"Currency of Proceeds", currency},
                          {"Begin Date", "01/15/2012"},
                          {"End Date", "01/21/2012"}});
    };
    const Parsed parsed = readAll(salesReport({line("3", "0.70", "USD"), line("3", "0.70", "EUR"), line("-1", "0.70", "EUR"),
                                               line("2", "0.70", "GBP"), line("1", "0.70", "GBP"), line("1", "0.70", "XXX")}));
    ASSERT_EQ(parsed.lines.size(), 6u);
    QStringList revenues;
    for (const LinePtr& l : parsed.lines) revenues.append(QString::fromStdString(show(l->revenueInUSD())));
    // The USD line gives 3 x 0.70 = 2.1 without any rate having been added, and the refund of 1 x
    // 0.70 EUR at 1.30 keeps its sign as -0.91. Both GBP lines and the unknown code have no
    // revenue, which is shown as "none" and not as 0.
    EXPECT_EQ(revenues, QStringList({"2.1", "2.73", "-0.91", "none", "none", "none"}));
    // Lines without a rate are still handed on, and the missing rate is logged once per currency.
    EXPECT_EQ(log.countContaining("No revenue in USD for GBP lines"), 1);
    // "XXX" is no known currency, so the message cannot name one and uses this fixed text in its
    // place.
    EXPECT_EQ(log.countContaining("No revenue in USD for (unknown currency) lines"), 1);

    // Without a converter even a line in USD has no revenue in USD, although no rate would be
    // needed. The line itself is still delivered.
    const Parsed noConverter =
        readAll(*ReportDataWrapper::wrapperWithReportContents(salesReport({line("1", "0.70", "USD")}), nullptr, nullptr));
    ASSERT_EQ(noConverter.lines.size(), 1u);
    EXPECT_EQ(noConverter.lines[0]->revenueInUSD(), std::nullopt);
}

// ---- file names and markers --------------------------------------------------

TEST_F(ReportDataWrapperTest, FileNamesGiveReportTypeAndVendor) {
    // The two headers differ only in the "Begin Date" column. With the same kind of "S_M_" name,
    // its presence makes a monthly report and its absence a monthly free one.
    const QString freeHeader = "Provider\tVendor Identifier\tDeveloper\tTitle\tUnits\n";
    const QString paidHeader = "Provider\tVendor Identifier\tDeveloper\tTitle\tUnits\tBegin Date\n";
    // For names starting with "S_" and a type letter the vendor is the third part, and an empty
    // part counts as none. For other names the vendor is the first part if underscores split the
    // name into exactly three. So "80012345_0112_US.txt" has a vendor, "80012345_0112_EU.txt_1"
    // has none, and "s_d_80012345.txt" gives "s". The type and the vendor are found independently:
    // a name may yield either one alone.
    const struct {
        const char* name;
        QString header;
        const char* type;  // null: none
        const char* vendor;  // null: none
    } cases[] = {
        {"S_D_80012345_20120101.txt", paidHeader, "Daily", "80012345"},
        {"S_D_80012345", paidHeader, "Daily", "80012345"},
        {"S_D__20120101.txt", paidHeader, "Daily", nullptr},
        {"dailyReportWithDate-01-15-2012.txt", paidHeader, "Daily", nullptr},
        {"dailyReportWithDate_x_y", paidHeader, "Daily", "dailyReportWithDate"},
        {"S_W_80012345_20120108.txt", paidHeader, "Weekly", "80012345"},
        {"weeklyReportWithEndDate-01-21-2012.txt", paidHeader, "Weekly", nullptr},
        {"S_M_80012345_201201.txt", paidHeader, "Monthly", "80012345"},
        {"S_M_80012345_20120101_20120131.txt", freeHeader, "Monthly Free", "80012345"},
        {"S_Y_80012345_2011.txt", paidHeader, "Yearly", "80012345"},
        {"monthlyFreeReportWithDateRange-20120101#20120131.txt", freeHeader, "Monthly Free", nullptr},
        {"80012345_0112_US.txt", paidHeader, "Monthly Financial", "80012345"},
        {"80012345_0112_EU.txt.gz", paidHeader, "Monthly Financial", "80012345"},
        {"80012345_0112_EU.txt_1", paidHeader, "Monthly Financial", nullptr},  // four parts
        {"x_1234_WWatxt", paidHeader, "Monthly Financial", "x"},  // the "." matches any character
        {"monthlyReportWithEndDate-01-31-2012.txt", paidHeader, nullptr, nullptr},
        {"yearlyReportWithDate-2011.txt", paidHeader, nullptr, nullptr},
        {"s_d_80012345_20120101.txt", paidHeader, nullptr, nullptr},  // tests are case-sensitive
        {"s_d_80012345.txt", paidHeader, nullptr, "s"},
        {"80012345_PYMT_0112.txt", paidHeader, nullptr, "80012345"},
        {"", paidHeader, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto wrapper = wrap(c.header + "a\tb\tc\td\t1\n", QString::fromLatin1(c.name));
        // Taken before the questions are asked. The wrapper writes its answers into this same
        // metadata object, which is what the checks through the pointer below rely on.
        const auto metadata = wrapper->metadata();
        const QString type = wrapper->reportType();
        const QString vendor = wrapper->vendorId();
        if (c.type) {
            EXPECT_EQ(type, QString::fromLatin1(c.type)) << c.name;
            EXPECT_EQ(metadata->reportType(), type) << c.name;  // stored for later questions
        } else {
            EXPECT_TRUE(type.isNull()) << c.name;
            // A type that could not be found leaves the metadata without one, rather than storing
            // some placeholder.
            EXPECT_TRUE(metadata->reportType().isNull()) << c.name;
        }
        if (c.vendor) EXPECT_EQ(vendor, QString::fromLatin1(c.vendor)) << c.name;
        else EXPECT_TRUE(vendor.isNull()) << c.name;
        // Holds for both kinds of case: the vendor that was found is stored, and a missing one
        // leaves the metadata's vendor null or empty like the answer itself.
        EXPECT_EQ(metadata->vendorAppleId(), vendor) << c.name;
    }
}

TEST_F(ReportDataWrapperTest, TheMetadataOverridesTheFileName) {
    // The name alone would say "Daily" and 80012345. Both answers come from the metadata instead,
    // so the file name serves as a fallback and does not correct what is already known.
    auto metadata = TVKReportMetadata::metadataForReportType("Weekly", "S_D_80012345_20120101.txt", 5);
    metadata->setVendorAppleId("90000001");
    ReportDataWrapper wrapper("A\tB\n", metadata, nullptr);
    EXPECT_EQ(wrapper.reportType(), "Weekly");
    EXPECT_EQ(wrapper.vendorId(), "90000001");
    EXPECT_EQ(wrapper.fileName(), "S_D_80012345_20120101.txt");
    EXPECT_EQ(wrapper.tarvekId(), 5);
}

TEST_F(ReportDataWrapperTest, MarkersDescribeTheFile) {
    // The flags stand in the same order as the expectations in the loop. Emptiness and rows are
    // separate questions: a blank line with a line end is empty yet has rows, while "A\tB" without
    // a line end has text but no rows, and looks valid in neither case. A date column of either
    // kind rules out a monthly free report. Payment advice is recognised by the file name, and its
    // validity by the contents.
    const struct {
        QString contents;
        const char* fileName;
        bool empty, rows, valid, stub, emptyFree, monthlyFree, payment, validPayment;
    } cases[] = {
        {"", "r.txt", true, false, false, false, false, false, false, false},
        {" \t \n", "r.txt", true, true, false, false, false, false, false, false},
        {"A\tB", "r.txt", false, false, false, false, false, false, false, false},
        {"A\tB\n", "r.txt", false, true, true, false, false, false, false, false},
        {"  Stub Report File  \n", "r.txt", false, true, true, true, false, false, false, false},
        {"Developer\tTitle\nThere were no free transactions\n", "r.txt", false, true, true, false, true, true, false, false},
        {"Developer\tTitle\r\nThere were no free transactions\r\n", "r.txt", false, true, true, false, true, true, false,
         false},  // the second line of a CR LF file is the real one
        {"Developer\tBegin Date\n", "r.txt", false, true, true, false, false, false, false, false},
        {"Developer\tEnd Date\n", "r.txt", false, true, true, false, false, false, false, false},
        {"Paid\tAmount\n1\t2\n", "80012345_PYMT_0112.txt", false, true, true, false, false, false, true, true},
        {"Oops\nYou backtracked too far.\n", "80012345_PYMT_0112.txt", false, true, true, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        // Most cases use the neutral name "r.txt", so their answers come from the contents alone.
        // A "PYMT" name is given only where payment advice is being tested.
        auto wrapper = wrap(c.contents, QString::fromLatin1(c.fileName));
        const std::string where = c.contents.toStdString();
        EXPECT_EQ(wrapper->isEmpty(), c.empty) << where;
        EXPECT_EQ(wrapper->hasRows(), c.rows) << where;
        EXPECT_EQ(wrapper->reportLooksValid(), c.valid) << where;
        EXPECT_EQ(wrapper->isStub(), c.stub) << where;
        EXPECT_EQ(wrapper->isEmptyMonthlyFreeReport(), c.emptyFree) << where;
        EXPECT_EQ(wrapper->isMonthlyFreeReport(), c.monthlyFree) << where;
        EXPECT_EQ(wrapper->isPaymentAdviceFile(), c.payment) << where;
        EXPECT_EQ(wrapper->isValidPaymentAdviceFile(), c.validPayment) << where;
    }
}

// ---- lines read ahead -----------------------------------------------------------

// Everything a consumer can see of one delivered line, as one text.
QString describe(const ReportLine& line) {
    // Takes any optional number, so units, currency, country and type identifiers share it. An
    // absent identifier becomes "none" and cannot be mistaken for 0.
    const auto id = [](const auto& value) { return value ? QString::number(*value) : QString("none"); };
    const auto money = [](const std::optional<Decimal>& value) { return QString::fromStdString(show(value)); };
    const auto day = [](const Date& date) { return date.isNull() ? QString("none") : date.debugString(); };
    // Looks the currencies up through the line rather than using the identifiers alone, so a line
    // that was read without a converter and given one later is checked for that too.
    const auto royalty = line.royaltyCurrency();
    const auto customer = line.customerCurrency();
    return QStringList{
        "units " + id(line.units()),
        "royalty price " + money(line.royaltyPrice()),
        "customer price " + money(line.customerPrice()),
        "royalty currency " + id(line.royaltyCurrencyIdentifier()) + " " + (royalty ? royalty->code() : "none"),
        "customer currency " + id(line.customerCurrencyIdentifier()) + " " + (customer ? customer->code() : "none"),
        "country " + line.countryCodeString() + " " + id(line.countryIdentifier()),
        "product type " + id(line.productTypeIdentifier()) + " " + line.productType(),
        "sale type " + id(line.saleTypeIdentifier()) + " " + line.saleType(),
        "dates " + day(line.startDate()) + " - " + day(line.endDate()),
        "revenue in USD " + money(line.revenueInUSD()),
        "converted revenue " + money(line.convertedRevenue()),
        "name " + line.productName(),
        "sku " + line.vendorIdentifier(),
        "apple id " + line.appleIdentifier(),
        "parent " + line.parentIdentifier(),
        "company " + line.companyName(),
        "promo " + line.promoCode(),
    }
        .join(" | ");
}

// A first line without dates, a second with an end date only, then lines with
// both: the report's dates are the first ones found.
QString reportWithDatesFoundLater() {
    // Line B keeps the default end date, so the report ends on 01/15/2012, and line C supplies the
    // start, 01/08/2012. The end dates of C and D, and D's start, come too late to count.
    return salesReport({
        salesLine({{"SKU", "A"}, {"Begin Date", ""}, {"End Date", ""}, {"Currency of Proceeds", "EUR"}}),
        salesLine({{"SKU", "B"}, {"Begin Date", ""}, {"Currency of Proceeds", "EUR"}}),
        salesLine({{"SKU", "C"}, {"Begin Date", "01/08/2012"}, {"End Date", "01/22/2012"}}),
        salesLine({{"SKU", "D"}, {"Begin Date", "01/09/2012"}, {"End Date", "01/23/2012"}}),
    });
}

// "Currency of Proceeds" and "Royalty Currency" both name the royalty currency.
QString reportWithTwoRoyaltyCurrencyColumns() {
    // The added column makes 21, so each sales line gets one more field behind it. A and D have a
    // different code in the later column, B has it empty, and C has an unknown code there, which
    // covers the ways in which the later column can win, give way or spoil the currency.
    return kSalesColumns.join('\t') + "\tRoyalty Currency\n" + salesLine({{"SKU", "A"}, {"Currency of Proceeds", "GBP"}}) +
           "\tEUR\n" + salesLine({{"SKU", "B"}, {"Currency of Proceeds", "EUR"}}) + "\t\n" +
           salesLine({{"SKU", "C"}, {"Currency of Proceeds", "EUR"}}) + "\tXXX\n" +
           salesLine({{"SKU", "D"}, {"Currency of Proceeds", "EUR"}}) + "\tUSD\n";
}

// Runs one report through both ways of reading and compares everything the consumer could notice.
// Reading while delivering serves as the reference, so these tests say little about whether a
// value is right, only that reading ahead does not change it.
class ReadAheadTest : public ReportDataWrapperTest {
protected:
    void SetUp() override {
        // EUR has a rate at the report's day and a later one, so a conversion at
        // another date than the line's shows; GBP and JPY have none.
        money.rates->addRate("EUR", 2, pacificDay(2012, 1, 15), dec("1.30"));
        money.rates->addRate("EUR", 2, pacificDay(2012, 2, 15), dec("2.00"));
    }

    // The record of one complete reading. The deliveries keep lines and errors in the order they
    // came, which the two lists of Parsed cannot show.
    struct Seen {
        QStringList deliveries;  // one entry per call of the block
        QStringList after;  // the wrapper's dates once reading ended
        QStringList warnings;
        qsizetype lines = 0;
        qsizetype errors = 0;
    };

    // Reads the report as the import does: made with the converter and read while
    // delivering, or made without one, read ahead on another thread and handed
    // the converter afterwards. The block answers false on call `stopAt` (0: never).
    Seen read(const QString& contents, bool ahead, int stopAt = 0, const QString& fileName = "S_D_80012345_20120115.txt") {
        Seen seen;
        // Begins before the wrapper is made, so warnings are collected from reading ahead as well
        // as from delivering. Whichever phase logs a message, the two ways can be compared.
        WarningCapture log;
        std::unique_ptr<ReportDataWrapper> wrapper;
        if (ahead) {
            wrapper = ReportDataWrapper::wrapperWithReportContents(
                contents, TVKReportMetadata::metadataForReportType(QString(), fileName, 77), nullptr);
            ReportDataWrapper* reader = wrapper.get();
            // Copied into a local so that the lambda takes plain values with it and the other
            // thread does not touch the fixture.
            const size_t most = maxLinesAhead;
            // get() waits for the thread to finish and passes on any exception from it. The
            // wrapper is therefore used by one thread at a time: first the reader, then this one.
            std::async(std::launch::async, [reader, most] { reader->readLinesAhead(most); }).get();
            // Holds even with a limit of 0 lines: the wrapper counts as having read ahead although
            // no line is waiting.
            EXPECT_TRUE(wrapper->hasReadLinesAhead());
            EXPECT_LE(wrapper->linesReadAhead(), qsizetype(most));
            // As the import does: the text goes once no line is left to read from it.
            const bool letGo = wrapper->letGoOfContents();
            // The answer must match what happened to the text: true exactly when the contents are
            // gone. If lines are still to be read, the text has to stay, since they are parsed
            // from it during delivery.
            EXPECT_EQ(letGo, wrapper->reportContents().isNull());
            // The line count includes the header, so a limit that reaches it covers every data
            // line and the text must go. With a smaller limit either answer is accepted here.
            if (most >= size_t(wrapper->lineCount())) {
                EXPECT_TRUE(letGo);
            }
            // The converter arrives after the lines were read but before they are delivered. Lines
            // that are already waiting have to receive it too, or they would have no currencies
            // and no revenue in USD.
            wrapper->setCurrencyConverter(money.converter());
        } else {
            wrapper = wrap(contents, fileName);
        }
        // Looks at the wrapper's dates at the moment it is called. Recorded with each delivery, it
        // shows whether dates found while reading ahead become visible too early: the consumer
        // must see them appear at the same line as without reading ahead.
        const auto dates = [&] {
            const auto day = [](const Date& date) { return date.isNull() ? QString("none") : date.debugString(); };
            return "wrapper " + wrapper->startDateString() + " " + day(wrapper->startDate()) + " - " + wrapper->endDateString() +
                   " " + day(wrapper->endDate());
        };
        int calls = 0;
        wrapper->parseReportLinesWithBlock([&](const LinePtr& line, const QString& error) {
            ++calls;
            if (line) {
                ++seen.lines;
                // Compares the converter itself for every delivered line, both those read ahead
                // and those read later.
                EXPECT_EQ(line->currencyConverter(), money.converter());
                seen.deliveries << describe(*line) + " || " + dates();
            } else {
                ++seen.errors;
                seen.deliveries << "error " + error + " || " + dates();
            }
            // With stopAt 2 the first call gives 1 < 2 and goes on, and the second gives 2 < 2 and
            // stops. With 0 the answer stays true.
            return stopAt == 0 || calls < stopAt;
        });
        // The number of calls is part of the comparison, so a block that is called again after
        // answering false shows up as a difference.
        seen.after << dates() << QString("calls %1").arg(calls);
        seen.warnings = log.warnings();
        return seen;
    }

    // The limit that read() passes on when reading ahead. A test lowers it to force the change
    // from waiting lines to lines read during delivery to happen early in a short report.
    size_t maxLinesAhead = ReportDataWrapper::kMaxLinesReadAhead;

    // Both ways give the same, whatever the consumer answers; the first way's lines
    // and errors are counted against the case.
    void expectSameEitherWay(const QString& contents, qsizetype lines, qsizetype errors) {
        const Seen plain = read(contents, false);
        EXPECT_EQ(plain.lines, lines);
        EXPECT_EQ(plain.errors, errors);
        for (int stopAt = 0; stopAt <= 3; ++stopAt) {
            SCOPED_TRACE(stopAt ? QString("the block answers false on call %1").arg(stopAt).toStdString()
                                : std::string("the block always answers true"));
            // The reading without a stop is already at hand and is used again. For a stop the
            // reference has to be read anew with the same answer.
            const Seen expected = stopAt ? read(contents, false, stopAt) : plain;
            const Seen ahead = read(contents, true, stopAt);
            // The entries are joined with line ends because GoogleTest can show where two
            // multi-line strings differ, which is easier to read than two long lists.
            EXPECT_EQ(ahead.deliveries.join('\n').toStdString(), expected.deliveries.join('\n').toStdString());
            EXPECT_EQ(ahead.after.join('\n').toStdString(), expected.after.join('\n').toStdString());
            if (stopAt == 0) {
                // Lines after a stop are never read, so they log nothing either way.
                EXPECT_EQ(ahead.warnings.join('\n').toStdString(), expected.warnings.join('\n').toStdString());
            }
        }
    }
};

// The counts are what a reading without a stop delivers. Skipped lines and the totals line appear
// in neither of them.
struct ReadAheadCase {
    const char* what;
    QString contents;
    qsizetype lines;
    qsizetype errors;
};

// Reports of every kind of line, with the lines and errors each delivers.
std::vector<ReadAheadCase> readAheadCases() {
    // Eight lines that vary currency, country, product type and sign, including two known
    // currencies without a rate, a code nobody knows and a country given by name. All of them are
    // delivered, since a missing rate costs only the revenue.
    const QStringList daily = {
        salesLine({{"SKU", "A"}, {"Units", "10"}}),
        salesLine({{"SKU", "B"},
                   {"Units", "4"},
                   {"Currency of Proceeds", "EUR"},
                   {"Developer Proceeds", "0.50"},
                   {"Country Code", "DE"},
                   {"Customer Currency", "EUR"},
                   {"Customer Price", "0.79"}}),
        salesLine({{"SKU", "C"},
                   {"Units", "2"},
                   {"Currency of Proceeds", "GBP"},
                   {"Country Code", "GB"},
                   {"Customer Currency", "GBP"}}),  // no rate: no revenue in USD
        salesLine({{"SKU", "D"},
                   {"Units", "3"},
                   {"Currency of Proceeds", "JPY"},
                   {"Developer Proceeds", "$70"},
                   {"Country Code", "Japan"},
                   {"Customer Currency", "JPY"}}),
        salesLine({{"SKU", "E"}, {"Units", "-1"}}),
        salesLine({{"SKU", "F"}, {"Units", "1"}, {"Promo Code", "GP"}}),
        salesLine({{"SKU", "IAP1"},
                   {"Product Type Identifier", "IA1"},
                   {"Units", "5"},
                   {"Developer Proceeds", "1.40"},
                   {"Parent Identifier", "A"},
                   {"Currency of Proceeds", "XXX"}}),  // a code nobody knows
        salesLine({{"SKU", "G"},
                   {"Product Type Identifier", "F1"},
                   {"Units", "6"},
                   {"Developer Proceeds", "0"},
                   {"Title", "Mac App"},
                   {"Apple Identifier", "400000009"}}),
    };
    const QString a = salesLine({{"SKU", "A"}});
    const QString b = salesLine({{"SKU", "B"}, {"Currency of Proceeds", "EUR"}});
    const QString blankFields = QString("\t").repeated(kSalesColumns.size() - 1);
    // The counts follow the reading rules. "Too few columns in the middle" delivers a and b and
    // then one error, and the two good lines after it are not read: 2 and 1. "Blank and short
    // lines" delivers only a and b, as the other entries are skipped. "Only a header" has no line
    // end and gives nothing.
    return {
        {"a daily report in several currencies", salesReport(daily), 8, 0},
        {"CR LF line ends", salesReport(daily, "\r\n"), 8, 0},
        {"lone CR line ends", salesReport(daily, "\r"), 8, 0},
        {"too few columns in the middle", salesReport({a, b, "a\tb\tc", a, b}), 2, 1},
        {"too few columns first", salesReport({"a\tb", a}), 0, 1},
        {"a totals line", salesReport({a, b, "Total_Rows\t2", a}), 2, 0},
        {"a totals line as wide as the header", salesReport({a, "Total" + blankFields, b}), 1, 0},
        {"a false footer", salesReport({a, b, "false", a}), 2, 0},
        {"an unrecognized sale type",
         salesReport({a, salesLine({{"Product Type Identifier", "ZZ"}}), b, salesLine({{"Promo Code", "XYZ"}}), a}), 3, 0},
        {"blank and short lines", salesReport({"", a, "x", " \t ", blankFields, b, "", ""}), 2, 0},
        {"two currency columns of one key", reportWithTwoRoyaltyCurrencyColumns(), 4, 0},
        {"only a header", kSalesColumns.join('\t'), 0, 0},
        {"dates found on a later line", reportWithDatesFoundLater(), 4, 0},
    };
}

TEST_F(ReadAheadTest, LinesReadAheadOnAnotherThreadAreDeliveredAsWhenReadWhileDelivering) {
    for (const auto& c : readAheadCases()) {
        // The trace adds the name of the report to each failure inside the helper, which would
        // otherwise point to the same few lines for every case.
        SCOPED_TRACE(c.what);
        expectSameEitherWay(c.contents, c.lines, c.errors);
    }
}

// A long report holds only its first lines read ahead; the rest are read as they
// are delivered, after the dates and currencies those left, and reach the consumer
// as when every line is read while delivering.
TEST_F(ReadAheadTest, LinesPastTheMostReadAheadAreReadWhileDelivered) {
    // A limit of 0 reads nothing ahead, so everything comes from the text during delivery. In the
    // report whose dates are found later, limit 1 hands over before any date is known, limit 2
    // with only the end date, and limit 3 with both.
    for (size_t most : {size_t(0), size_t(1), size_t(2), size_t(3)}) {
        maxLinesAhead = most;
        for (const auto& c : readAheadCases()) {
            SCOPED_TRACE(QString("%1, at most %2 lines ahead").arg(c.what).arg(most).toStdString());
            expectSameEitherWay(c.contents, c.lines, c.errors);
        }
    }

    maxLinesAhead = ReportDataWrapper::kMaxLinesReadAhead;
    QStringList lines;
    // Two lines more than the limit, so the last two have to be read while delivering. The SKUs
    // repeat every seven lines.
    for (size_t n = 0; n < ReportDataWrapper::kMaxLinesReadAhead + 2; ++n)
        lines << salesLine({{"SKU", QString("P%1").arg(n % 7)}, {"Units", "1"}});
    auto wrapper = ReportDataWrapper::wrapperWithReportContents(
        salesReport(lines), TVKReportMetadata::metadataForReportType(QString(), "S_D_80012345_20120115.txt", 77), nullptr);
    // Called without an argument to show that the default limit is kMaxLinesReadAhead.
    wrapper->readLinesAhead();
    EXPECT_EQ(wrapper->linesReadAhead(), qsizetype(ReportDataWrapper::kMaxLinesReadAhead));
    wrapper->setCurrencyConverter(money.converter());
    qsizetype delivered = 0;
    wrapper->parseReportLinesWithBlock([&](const LinePtr& line, const QString&) {
        // Also fails for an error, since then there is no line. The end date has to be there for
        // the last two lines as well, which shows that the dates found while reading ahead are
        // carried over to them.
        EXPECT_TRUE(line && line->units() == 1 && !line->endDate().isNull());
        ++delivered;
        return true;
    });
    EXPECT_EQ(delivered, lines.size());
}

TEST_F(ReadAheadTest, LinesReadAheadKeepTheDatesKnownWhenReadAndTheLaterCurrencyColumn) {
    // Reads with the default limit on another thread, then sets the converter and delivers. The
    // get() ends the thread's work before the wrapper is touched again, so the captured reference
    // remains valid for as long as it is used.
    const auto readAhead = [&](const QString& contents) {
        auto wrapper = ReportDataWrapper::wrapperWithReportContents(
            contents, TVKReportMetadata::metadataForReportType(QString(), "S_D_80012345_20120115.txt", 77), nullptr);
        std::async(std::launch::async, [&] { wrapper->readLinesAhead(); }).get();
        wrapper->setCurrencyConverter(money.converter());
        return readAll(*wrapper).lines;
    };
    const Date jan8 = pacificDay(2012, 1, 8);
    const Date jan15 = pacificDay(2012, 1, 15);
    const std::vector<LinePtr> dated = readAhead(reportWithDatesFoundLater());
    ASSERT_EQ(dated.size(), 4u);
    // A line has the dates known at the time it was read, so A has none, B has only the end, and C
    // and D have both. Filling in the dates afterwards would give A dates it does not have when it
    // is read during delivery.
    const std::pair<Date, Date> dates[] = {{Date(), Date()}, {Date(), jan15}, {jan8, jan15}, {jan8, jan15}};
    for (size_t i = 0; i < dated.size(); ++i) {
        EXPECT_EQ(dated[i]->startDate(), dates[i].first) << i;
        EXPECT_EQ(dated[i]->endDate(), dates[i].second) << i;
    }

    const std::vector<LinePtr> lines = readAhead(reportWithTwoRoyaltyCurrencyColumns());
    ASSERT_EQ(lines.size(), 4u);
    // Here fixed values are checked, whereas the comparison tests only ask that both ways agree.
    // The converter was still missing when these lines were read, so the later column must win
    // even though the codes could not yet be looked up.
    EXPECT_EQ(lines[0]->royaltyCurrencyIdentifier(), 2);  // EUR, the later column
    EXPECT_EQ(lines[1]->royaltyCurrencyIdentifier(), 2);  // the later one empty: EUR
    // An unknown code in the later column still replaces the EUR of the earlier one. The line ends
    // up without a currency instead of falling back.
    EXPECT_EQ(lines[2]->royaltyCurrencyIdentifier(), std::nullopt);  // XXX, unknown
    EXPECT_EQ(lines[3]->royaltyCurrencyIdentifier(), 1);  // USD
    EXPECT_EQ(show(lines[0]->revenueInUSD()), "1.82");  // 2 x 0.70 EUR x 1.30

    // A monthly free report is read as it is delivered, once its dates are known.
    auto free = ReportDataWrapper::wrapperWithReportContents(
        "Developer\tTitle\tProduct Type Identifier\tUnits\tRoyalty Price\nDev Co\tFree App\t1\t3\t0\n",
        TVKReportMetadata::metadataForReportType(QString(), "S_M_80012345_20120101_20120131.txt", 77), nullptr);
    ASSERT_TRUE(free->isMonthlyFreeReport());
    free->readLinesAhead();
    // The request is simply not carried out, so a caller may ask for any report and has to look at
    // this answer to know whether lines are waiting.
    EXPECT_FALSE(free->hasReadLinesAhead());

    // Junk is not held once more: a file of no known type is never imported, so
    // its lines are not read, and a header line past the cap is kept only in part.
    const QString longLine(ReportDataWrapper::kMaxHeaderLineLength + 10, u'j');
    auto junk = ReportDataWrapper::wrapperWithReportContents(
        longLine + "\n" + longLine + "\nj\tj\n", TVKReportMetadata::metadataForReportType(QString(), "junk.txt", {}), nullptr);
    junk->readLinesAhead();
    EXPECT_FALSE(junk->hasReadLinesAhead());
    EXPECT_EQ(junk->firstLine().size(), ReportDataWrapper::kMaxHeaderLineLength);
    EXPECT_EQ(junk->secondLine().size(), ReportDataWrapper::kMaxHeaderLineLength);
    // The count is taken over the whole text and does not suffer from the shortened lines. The
    // line end after the last line does not add a fourth.
    EXPECT_EQ(junk->lineCount(), 3);
}

// ---- sample files, end to end ---------------------------------------------------

class ReportSampleFilesTest : public ReportDataWrapperTest {
protected:
    // QTemporaryDir removes the folder and its files when the fixture is destroyed, so each test
    // writes into a folder of its own.
    QTemporaryDir folder;

    // Writes the text as a file and reads it back the way the import does.
    std::unique_ptr<ReportDataWrapper> fromFile(const QString& fileName, const QString& text) {
        // The file gets the given name because the wrapper derives the report type and the vendor
        // from it.
        const QString path = folder.path() + "/" + fileName;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        // Closing writes out the buffered text. The decoder opens the file by its path and would
        // otherwise find it incomplete.
        file.close();
        platform::Error error;
        const QString contents = EncodingHandler::getDataFromFile(path, &error);
        // A null text means the file could not be read; an empty report would give an empty text
        // that is not null.
        EXPECT_FALSE(contents.isNull());
        return ReportDataWrapper::wrapperWithReportContents(
            contents, TVKReportMetadata::metadataForReportType(QString(), fileName, std::nullopt), money.converter());
    }

    // The sums a consumer would draw from a report. Lines without a revenue in USD are counted
    // separately, because the sum alone cannot show that something is missing from it.
    struct Totals {
        qsizetype lines = 0;
        qint64 units = 0;
        Decimal revenueInUSD;
        qsizetype withoutRevenue = 0;
        std::map<QString, int> saleTypes;
        QStringList errors;
    };
    // Delivers the complete report, so afterwards the wrapper also holds the dates it found, which
    // the tests ask for once the totals are taken.
    static Totals totals(ReportDataWrapper& wrapper) {
        Totals t;
        const Parsed parsed = readAll(wrapper);
        t.errors = parsed.errors;
        for (const LinePtr& line : parsed.lines) {
            ++t.lines;
            t.units += line->units().value_or(0);
            // An absent revenue adds nothing and is counted, whereas a revenue of 0 is added like
            // any other. Free lines therefore do not appear among those without revenue.
            if (line->revenueInUSD()) t.revenueInUSD += *line->revenueInUSD();
            else ++t.withoutRevenue;
            ++t.saleTypes[line->saleType()];
        }
        return t;
    }
};

// One line for each sale type the daily report is expected to give, with the units adding up as 10
// + 4 + 1 + 3 - 1 + 5 + 2 + 6 = 30.
TEST_F(ReportSampleFilesTest, DailySalesReport) {
    money.rates->addRate("EUR", 2, pacificDay(2012, 1, 15), dec("1.30"));
    const QString text = salesReport({
        salesLine({{"Units", "10"}}),
        salesLine({{"Units", "4"},
                   {"Currency of Proceeds", "EUR"},
                   {"Developer Proceeds", "0.50"},
                   {"Country Code", "DE"},
                   {"Customer Currency", "EUR"}}),
        salesLine({{"Units", "1"}, {"Promo Code", "GP"}}),
        salesLine({{"Units", "3"}, {"Developer Proceeds", "0"}, {"Promo Code", "CR-RW"}}),
        salesLine({{"Units", "-1"}}),
        salesLine({{"SKU", "IAP1"},
                   {"Product Type Identifier", "IA1"},
                   {"Units", "5"},
                   {"Developer Proceeds", "1.40"},
                   {"Parent Identifier", "SKU1"}}),
        salesLine({{"Product Type Identifier", "7"}, {"Units", "2"}, {"Developer Proceeds", "0"}}),
        salesLine({{"Product Type Identifier", "F1"}, {"Units", "6"}, {"Developer Proceeds", "0"}}),
    });
    auto wrapper = fromFile("S_D_80012345_20120115.txt", text);
    EXPECT_EQ(wrapper->reportType(), TVKReportTypeDaily);
    EXPECT_EQ(wrapper->vendorId(), "80012345");
    EXPECT_TRUE(wrapper->reportLooksValid());
    const Totals t = totals(*wrapper);
    EXPECT_TRUE(t.errors.isEmpty());
    EXPECT_EQ(t.lines, 8);
    EXPECT_EQ(t.units, 30);
    // 7.00 + 2.60 (EUR) + 0.70 + 0 - 0.70 + 7.00 + 0 + 0
    EXPECT_EQ(t.revenueInUSD, dec("16.60"));
    // Zero proceeds alone do not make a free sale: the line with "CR-RW" is a promo and the one
    // with product type "7" an upgrade, so just the "F1" line remains. The gift keeps its price of
    // 0.70 and counts towards the revenue.
    EXPECT_EQ(t.saleTypes,
              (std::map<QString, int>{{"SALE", 3}, {"GIFT", 1}, {"PROMO", 1}, {"REFUND", 1}, {"UPGRADE", 1}, {"FREE SALE", 1}}));
    EXPECT_EQ(wrapper->startDate(), pacificDay(2012, 1, 15));
}

TEST_F(ReportSampleFilesTest, WeeklySalesReportWithACurrencyWithoutRates) {
    WarningCapture log;
    // Takes the fields by value so that it can add the dates to its own copy. Its dates replace
    // any that a caller passes.
    const auto week = [](std::map<QString, QString> fields) {
        fields["Begin Date"] = "01/15/2012";
        fields["End Date"] = "01/21/2012";
        return salesLine(fields);
    };
    auto wrapper = fromFile("S_W_80012345_20120121.txt",
                            salesReport({week({{"Units", "7"}}), week({{"Units", "2"}, {"Currency of Proceeds", "GBP"}}),
                                         week({{"Units", "1"}, {"Product Type Identifier", "1T"}})},
                                        "\r\n"));
    EXPECT_EQ(wrapper->reportType(), TVKReportTypeWeekly);
    EXPECT_EQ(wrapper->vendorId(), "80012345");
    const Totals t = totals(*wrapper);
    EXPECT_EQ(t.lines, 3);
    // 7 x 0.70 + 1 x 0.70 = 5.60 USD. The 2 units in GBP have no rate and are left out of the sum,
    // which the next check makes visible.
    EXPECT_EQ(t.revenueInUSD, dec("5.60"));
    EXPECT_EQ(t.withoutRevenue, 1);
    EXPECT_EQ(log.countContaining("No revenue in USD for GBP lines of report S_W_80012345_20120121.txt"), 1);
    EXPECT_EQ(wrapper->startDate(), pacificDay(2012, 1, 15));
    EXPECT_EQ(wrapper->endDate(), pacificDay(2012, 1, 21));
}

// This layout names its columns differently from the daily one, for example "Quantity" for the
// units and "Partner Share" for the price of one unit, and it ends in a block of totals.
TEST_F(ReportSampleFilesTest, MonthlyFinancialReportEndsAtItsTotals) {
    const Date end = pacificDay(2012, 1, 28);
    money.rates->addRate("EUR", 2, end, dec("1.30"));
    // The adjacent literals without commas between them form a single header of 22 columns. A
    // comma added after one of them would split the header into several lines.
    const QStringList lines = {
        "Start Date\tEnd Date\tUPC\tISRC/ISBN\tVendor Identifier\tQuantity\tPartner Share\tExtended Partner Share\t"
        "Partner Share Currency\tSales or Return\tApple Identifier\tArtist/Show/Developer/Author\tTitle\t"
        "Label/Studio/Network/Developer/Publisher\tGrid\tProduct Type Identifier\tISAN/Other Identifier\t"
        "Country Of Sale\tPre-order Flag\tPromo Code\tCustomer Price\tCustomer Currency",
        "01/01/2012\t01/28/2012\t\t\tSKU1\t10\t0.70\t7.00\tEUR\tS\t400000001\tDev Co\tMy App\t\t\t1\t\tDE\t\t\t0.99\tEUR",
        "01/01/2012\t01/28/2012\t\t\tSKU1\t-1\t0.70\t-0.70\tEUR\tR\t400000001\tDev Co\tMy App\t\t\t1\t\tFR\t\t\t0.99\tEUR",
        "01/01/2012\t01/28/2012\t\t\tIAP1\t5\t1.40\t7.00\tEUR\tS\t400000002\tDev Co\tGems\t\t\tIA1\t\tDE\t\t\t1.99\tEUR",
        "",
        "Total_Rows\t3",
        "Total_Amount\t13.30",
        "Total_Units\t14",
        "Country Of Sale\tDE",
    };
    auto wrapper = fromFile("80012345_0112_EU.txt", lines.join("\r\n") + "\r\n");
    EXPECT_EQ(wrapper->reportType(), TVKReportTypeMonthlyFinancial);
    EXPECT_EQ(wrapper->vendorId(), "80012345");
    const Totals t = totals(*wrapper);
    // The lines after "Total_Rows" have two fields under 22 columns and would be errors if they
    // were read. An empty list shows that the first totals line ended the reading.
    EXPECT_TRUE(t.errors.isEmpty()) << t.errors.join('\n').toStdString();
    EXPECT_EQ(t.lines, 3);
    EXPECT_EQ(t.units, 14);
    // The 13.30 is 10 x 0.70 - 1 x 0.70 + 5 x 1.40. Taking the extended share of 7.00 as the price
    // would multiply it by the units a second time.
    EXPECT_EQ(t.revenueInUSD, dec("17.29"));  // 13.30 EUR x 1.30
    EXPECT_EQ(t.saleTypes, (std::map<QString, int>{{"SALE", 2}, {"REFUND", 1}}));
    EXPECT_EQ(wrapper->startDate(), pacificDay(2012, 1, 1));
    EXPECT_EQ(wrapper->endDate(), end);
}

// The text has no date column, so the caller has to get the dates from the file name and set them
// before reading. Set afterwards, they would be missing from the lines already delivered.
TEST_F(ReportSampleFilesTest, MonthlyFreeReportTakesItsDatesFromTheFileName) {
    const QString name = "S_M_80012345_20120101_20120131.txt";
    const QString text =
        "Provider\tProvider Country\tVendor Identifier\tDeveloper\tTitle\tProduct Type Identifier\tUnits\t"
        "Royalty Price\tCustomer Currency\tCountry Code\tRoyalty Currency\tApple Identifier\tCustomer Price\t"
        "Promo Code\n"
        "APPLE\tUS\tFREE1\tDev Co\tFree App\t1\t120\t0\tUSD\tUS\tUSD\t400000003\t0\t\n"
        "APPLE\tUS\tFREE1\tDev Co\tFree App\t1\t30\t0\tEUR\tFR\tEUR\t400000003\t0\t\n"
        "APPLE\tUS\tFREE2\tDev Co\tFree Mac App\tF1\t8\t0\tUSD\tUS\tUSD\t400000004\t0\t\n";
    // The rate is for the last day of the month, the end date taken from the name, which is the
    // date used to convert the line in EUR.
    money.rates->addRate("EUR", 2, pacificDay(2012, 1, 31), dec("1.30"));
    auto wrapper = fromFile(name, text);
    EXPECT_TRUE(wrapper->isMonthlyFreeReport());
    EXPECT_FALSE(wrapper->isEmptyMonthlyFreeReport());
    EXPECT_EQ(wrapper->reportType(), TVKReportTypeMonthlyFree);
    EXPECT_EQ(wrapper->vendorId(), "80012345");

    QString start;
    QString end;
    ReportFileNamingStrategy::sharedStrategy().datesFromMonthlyFreeReportIdentifier(name, &start, &end);
    // Both are set before readAll, and the lines carry them just as they carry dates found in a
    // date column.
    wrapper->setStartDateString(start);
    wrapper->setEndDateString(end);
    EXPECT_EQ(wrapper->startDate(), pacificDay(2012, 1, 1));
    EXPECT_EQ(wrapper->endDate(), pacificDay(2012, 1, 31));

    const Parsed parsed = readAll(*wrapper);
    ASSERT_EQ(parsed.lines.size(), 3u);
    for (const LinePtr& line : parsed.lines) {
        EXPECT_EQ(line->saleTypeIdentifier(), ReportLine::SaleTypeFreeSale);
        EXPECT_EQ(line->startDate(), pacificDay(2012, 1, 1));
        EXPECT_EQ(line->endDate(), pacificDay(2012, 1, 31));
        // Free lines have a known revenue of 0, also the one in EUR, and not a missing one.
        EXPECT_EQ(show(line->revenueInUSD()), "0");
    }
    EXPECT_EQ(parsed.lines[2]->productType(), "Mac");
    EXPECT_EQ(wrapper->startDateString(), "20120101");  // not replaced by the lines
}

// This report is comma-separated and goes through CSVParser instead of the wrapper. The parser
// splits and names the fields but leaves the values as text, so the percent signs, dollar signs
// and thousands separators are still there for the caller to handle.
TEST_F(ReportSampleFilesTest, IAdFileReadsOneRowPerDay) {
    const QString text =
        "Date,Requests,Impressions,Fill Rate,eCPM,TTR,Revenue\r\n"
        "\"Sunday, January 15, 2012\",\"1,200\",900,75%,$1.20,0.50%,$1.08\r\n"
        "\r\n"
        "\"Monday, January 16, 2012\",1000,800,80%,$1.50,0.25%,$1.20\r\n";
    const QString path = folder.path() + "/iad.csv";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The three bytes in front are the UTF-8 byte-order mark. Left in the text, they would become
    // part of the first field name, and looking up "date" would fail.
    file.write("\xEF\xBB\xBF" + text.toUtf8());
    file.close();
    CSVParser parser(EncodingHandler::getDataFromFile(path), ",", true, {});
    const QList<QVariantMap> rows = parser.arrayOfParsedRows();
    // Field names are put in lower case and lose their blanks, so "Fill Rate" becomes "fillrate".
    // The rows use these names as keys.
    EXPECT_EQ(parser.fieldNames(), QStringList({"date", "requests", "impressions", "fillrate", "ecpm", "ttr", "revenue"}));
    // The blank line between the two days gives no row of its own.
    ASSERT_EQ(rows.size(), 2);
    // The commas inside the quotes belong to the value. Splitting at them would make three fields
    // of the date and shift the rest of the row.
    EXPECT_EQ(rows[0].value("date"), "Sunday, January 15, 2012");
    EXPECT_EQ(rows[0].value("requests"), "1,200");
    EXPECT_EQ(rows[0].value("fillrate"), "75%");
    EXPECT_EQ(rows[1].value("ecpm"), "$1.50");
    EXPECT_EQ(rows[1].value("revenue"), "$1.20");
}

}  // namespace
