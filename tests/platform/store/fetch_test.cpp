/*
 * Runs fetch requests against a fixture store and checks the four result forms: objects, object
 * ids, counts and dictionaries. Each test builds its own FixtureStore, whose ids and refs turn
 * labels such as "P1" into object ids for predicates, and whose labels turn fetched ids back into
 * names. The expected numbers come from the fixture's rows, so a change to those rows can shift
 * sums and orders in several tests at once. Failures are checked through the Error that execute
 * fills in.
 */
#include "store_test_support.h"

#include "platform/store/store_error.h"

using namespace store_test;

namespace {

// A null format leaves the predicate unset, so the fetch covers the whole entity and args are not
// used.
FetchRequest request(const char* entity, const char* format = nullptr, const QVariantList& args = {}) {
    FetchRequest r;
    r.entityName = entity;
    if (format) r.predicate = Predicate::parse(format, args).value();
    return r;
}

// Keeps the order of the result, so a comparison with a literal list also checks the sorting.
QStringList names(const FixtureStore& f, const FetchResult& result) {
    QStringList out;
    for (const StoredRow& row : result.objects) out << f.labels.value(row.id);
    return out;
}

}  // namespace

TEST(Fetch, ParentEntitiesReturnTheirSubEntitiesObjects) {
    FixtureStore f;
    Error error;
    FetchRequest all = request("Summary");
    // Needed because the labels are compared in order. It also shows that rows of different
    // sub-entities are sorted together, not entity by entity.
    all.sortDescriptors = {{"paidUnits", true}};
    auto result = f.store->execute(all, &error);
    ASSERT_TRUE(result) << error.localizedFailureReason().toStdString();
    EXPECT_EQ(names(f, *result), (QStringList{"RR3", "D2", "RR2", "RR1", "D1", "W1", "Y1"}));
    for (const StoredRow& row : result->objects) {
        // A row reports its concrete entity, not the one asked for, and has one value slot per
        // property of that entity. Slots must therefore be looked up with the row's own entity.
        EXPECT_EQ(row.entity, row.id.entity());
        EXPECT_EQ(row.values.size(), row.entity->properties().size());
    }
    // Index 2 is "RR2" in the order checked above.
    const StoredRow& record = result->objects[2];
    EXPECT_EQ(record.entity->name(), "ReportRecord");
    EXPECT_EQ(record.values[size_t(record.entity->propertyIndex("countryIdentifier"))].toLongLong(), 143444);
    // A to-one relationship is read as the ObjectId of its target, not as a row.
    EXPECT_EQ(record.values[size_t(record.entity->propertyIndex("product"))].value<ObjectId>(), f.ids.value("P1"));

    EXPECT_EQ(f.store->execute(request("DailySummary"), &error)->objects.size(), 2u);
    FetchRequest counted = request("Summary");
    counted.resultType = FetchResultType::Count;
    EXPECT_EQ(f.store->execute(counted, &error)->count, 7);
    // The count falls from 7 to 0, so the seven rows belong to sub-entities and none to Summary
    // itself.
    counted.includesSubentities = false;
    EXPECT_EQ(f.store->execute(counted, &error)->count, 0);
    // A one-to-one read from the end without the column.
    auto totals = f.store->execute(request("Totals", "totalUnits == 100"), &error);
    EXPECT_EQ(totals->objects[0].values[size_t(totals->objects[0].entity->propertyIndex("product"))].value<ObjectId>(),
              f.ids.value("P1"));
}

TEST(Fetch, SortsThroughKeyPathsWithLimitsOffsetsIdsAndCounts) {
    FixtureStore f;
    Error error;
    FetchRequest r = request("Product");
    // The first key follows a relationship and sorts downwards; the name only orders products
    // whose account names are equal.
    r.sortDescriptors = {{"connectAccount.name", false}, {"name", true, true}};
    EXPECT_EQ(names(f, *f.store->execute(r, &error)), (QStringList{"P5", "P4", "P1", "P2", "P3", "P6"}));
    // The offset is applied to the sorted list before the limit: P5 is skipped, then two rows are
    // taken, P4 and P1.
    r.fetchOffset = 1;
    r.fetchLimit = 2;
    EXPECT_EQ(names(f, *f.store->execute(r, &error)), (QStringList{"P4", "P1"}));

    FetchRequest byDecimal = request("Totals");
    byDecimal.sortDescriptors = {{"totalRevenue", true}};
    EXPECT_EQ(names(f, *f.store->execute(byDecimal, &error)), (QStringList{"T3", "T2", "T5", "T1"}));

    FetchRequest ids = request("Product", "hiddenApp == NO");
    ids.resultType = FetchResultType::ObjectIds;
    // The limit holds for ids as well: four products match this predicate, as the count further
    // down shows, and one id comes back.
    ids.fetchLimit = 1;
    EXPECT_EQ(f.store->execute(ids, &error)->objectIds.size(), 1);
    FetchRequest bare = request("Product");
    // The six rows are still returned and only their value lists are empty, so code that reads
    // slots must not use such rows.
    bare.includesPropertyValues = false;
    const auto rows = f.store->execute(bare, &error);
    EXPECT_EQ(rows->objects.size(), 6u);
    EXPECT_TRUE(rows->objects[0].values.empty());

    FetchRequest count = request("Product", "hiddenApp == NO");
    count.resultType = FetchResultType::Count;
    EXPECT_EQ(f.store->execute(count, &error)->count, 4);

    // An unknown entity, a sort key the entity does not have and a negative limit. Each has to
    // come back as an error of the store's domain, not as an empty result.
    for (FetchRequest bad : {request("NoSuchEntity"),
                             [] {
                                 auto b = request("Product");
                                 b.sortDescriptors = {{"nope"}};
                                 return b;
                             }(),
                             [] {
                                 auto b = request("Product");
                                 b.fetchLimit = -1;
                                 return b;
                             }()}) {
        EXPECT_FALSE(f.store->execute(bad, &error));
        EXPECT_EQ(error.domain(), kStoreErrorDomain);
    }
}

TEST(Fetch, GroupedAndSingleAggregatesKeepDecimalsExact) {
    FixtureStore f;
    Error error;
    // Per country: the sum of units and revenue of one product's records.
    FetchRequest grouped = request("ReportRecord", "product == %@ AND report.type == %@", {f.ref("P1"), "Daily"});
    // One dictionary comes back per country among the matching records. The sort makes index 0 the
    // lower identifier, 143441, whose units add up to 3; the revenue of the other group is
    // compared as text, so 0.6 has to be exact.
    grouped.resultType = FetchResultType::Dictionaries;
    grouped.propertiesToFetch = {FetchProperty::key("countryIdentifier"),
                                 FetchProperty::aggregate({"sumByCountry", "sum:", "totalUnits", AttributeType::Integer}),
                                 FetchProperty::aggregate({"revenue", "sum:", "totalRevenueInUSD", AttributeType::Decimal})};
    grouped.propertiesToGroupBy = {"countryIdentifier"};
    grouped.sortDescriptors = {{"countryIdentifier", true}};
    auto result = f.store->execute(grouped, &error);
    ASSERT_TRUE(result) << error.localizedFailureReason().toStdString();
    ASSERT_EQ(result->dictionaries.size(), 2);
    EXPECT_EQ(result->dictionaries[0].value("countryIdentifier").toLongLong(), 143441);
    EXPECT_EQ(result->dictionaries[0].value("sumByCountry").toLongLong(), 3);
    EXPECT_EQ(result->dictionaries[1].value("revenue").value<platform::Decimal>().toString(), "0.6");

    // Runs one aggregate without grouping, so the matching rows fold into a single value, read
    // back under the name given in the description. An invalid QVariant means no value; a failed
    // fetch returns that too, but has already been recorded as a test failure.
    auto single = [&](const char* entity, const char* format, const QVariantList& args, ExpressionDescription e) {
        FetchRequest r = request(entity, format, args);
        r.resultType = FetchResultType::Dictionaries;
        r.propertiesToFetch = {FetchProperty::aggregate(e)};
        auto out = f.store->execute(r, &error);
        EXPECT_TRUE(out) << error.localizedFailureReason().toStdString();
        return out && !out->dictionaries.isEmpty() ? out->dictionaries[0].value(e.name) : QVariant();
    };
    // Exact decimal sums: 0.1 + 0.2 is 0.3, and 38 digits survive.
    EXPECT_EQ(single("Totals", "totalRevenue < 1", {}, {"aggregateResult", "sum:", "totalRevenue", AttributeType::Decimal})
                  .value<platform::Decimal>()
                  .toString(),
              "0.3");
    // The expected sum has 30 digits before the point and 8 after it. The largest value, checked
    // next, ends in 890.12345678, so the other rows add 36.49 to reach 926.61345678. A double
    // keeps about 16 digits and would lose that part.
    EXPECT_EQ(single("Summary", nullptr, {}, {"aggregateResult", "sum:", "totalRevenueInUSD", AttributeType::Decimal})
                  .value<platform::Decimal>()
                  .toString(),
              "123456789012345678901234567926.61345678");
    EXPECT_EQ(single("Summary", nullptr, {}, {"aggregateResult", "max:", "totalRevenueInUSD", AttributeType::Decimal})
                  .value<platform::Decimal>()
                  .toString(),
              "123456789012345678901234567890.12345678");
    EXPECT_EQ(single("Totals", nullptr, {}, {"aggregateResult", "min:", "totalRevenue", AttributeType::Decimal})
                  .value<platform::Decimal>()
                  .toString(),
              "0.1");
    // Through a to-many key path, as the account totals are summed.
    EXPECT_EQ(single("Account", "self == %@", {f.ref("A1")},
                     {"aggregateResult", "sum:", "products.totals.totalRevenue", AttributeType::Decimal})
                  .value<platform::Decimal>()
                  .toString(),
              "10.6");
    // The same path with an integer result type, which is read back as a whole number.
    EXPECT_EQ(single("Account", "self == %@", {f.ref("A1")},
                     {"aggregateResult", "sum:", "products.totals.totalUnits", AttributeType::Integer})
                  .toLongLong(),
              108);
    // The count covers the rankings of both products together: one answer of 2, not one per
    // product. The list fills the parentheses, so the form with them and the bare "in %@" used
    // further down both take a list argument.
    EXPECT_EQ(single("Product", "self in (%@)", {f.refs({"P1", "P2"})},
                     {"aggregateResult", "count:", "rankings", AttributeType::Integer})
                  .toLongLong(),
              2);
    // A leading "self." may stand before a key path; it still names the product of the fetched
    // row.
    EXPECT_EQ(single("Totals", "self.product in (%@)", {f.refs({"P1", "P5"})},
                     {"aggregateResult", "sum:", "totalRevenue", AttributeType::Decimal})
                  .value<platform::Decimal>()
                  .toString(),
              "10.7");
    // Result types: a date, or the raw stored number of one.
    EXPECT_EQ(single("Report", nullptr, {}, {"aggregateResult", "max:", "endDate", AttributeType::Date}).value<Date>(), day(101));
    // With an undefined result type the stored number comes back unconverted: day(101) is held as
    // seconds, 101 * 86400 = 8726400.
    EXPECT_DOUBLE_EQ(single("Report", nullptr, {}, {"aggregateResult", "max:", "endDate", AttributeType::Undefined}).toDouble(),
                     101 * 86400.0);
    // The result type asked for decides what is handed back, here a Decimal that prints as "17"
    // without a fraction.
    EXPECT_EQ(single("Product", nullptr, {}, {"aggregateResult", "sum:", "productTypeIdentifier", AttributeType::Decimal})
                  .value<platform::Decimal>()
                  .toString(),
              "17");
    // No matching rows: no value.
    EXPECT_FALSE(
        single("Totals", "totalUnits > 1000", {}, {"aggregateResult", "sum:", "totalRevenue", AttributeType::Decimal}).isValid());

    // Plain dictionaries leave absent values out; relationships come as ids.
    FetchRequest plain = request("Product", "self == %@", {f.ref("P2")});
    plain.resultType = FetchResultType::Dictionaries;
    plain.propertiesToFetch = {FetchProperty::key("name"), FetchProperty::key("starRating"), FetchProperty::key("parent"),
                               FetchProperty::key("connectAccount.name")};
    // value(0) gives an empty map if no row came back, so the checks below fail instead of reading
    // past the end.
    const QVariantMap p2 = f.store->execute(plain, &error)->dictionaries.value(0);
    EXPECT_EQ(p2.value("name").toString(), "App Two");
    // The key itself is missing, so readers have to tell an absent value by contains(), not by
    // looking for a null entry.
    EXPECT_FALSE(p2.contains("starRating"));
    EXPECT_EQ(p2.value("parent").value<ObjectId>(), f.ids.value("P1"));
    // A key path is used whole as the key; the result is flat, with no nested map for the account.
    EXPECT_EQ(p2.value("connectAccount.name").toString(), "Main");

    FetchRequest badFunction = request("Product");
    badFunction.resultType = FetchResultType::Dictionaries;
    // A name cannot be summed, and the request is refused as invalid instead of giving a sum of 0.
    badFunction.propertiesToFetch = {FetchProperty::aggregate({"x", "sum:", "name", AttributeType::Integer})};
    EXPECT_FALSE(f.store->execute(badFunction, &error));
    EXPECT_EQ(error.code(), InvalidFetchRequest);
}

// Rows handed over as they are read carry what the dictionaries carry, in the
// order asked for (absent values invalid), and the answer holds no dictionaries;
// reading the table in order instead of through an index changes no row, grouped
// or not, joined or not.
TEST(Fetch, RowsHandedOverAndTableReadsMatchTheDictionaries) {
    FixtureStore f;
    Error error;
    FetchRequest plain = request("Product", "self in %@", {f.refs({"P1", "P2", "P5"})});
    plain.resultType = FetchResultType::Dictionaries;
    plain.propertiesToFetch = {FetchProperty::key("name"), FetchProperty::key("starRating"), FetchProperty::key("parent"),
                               FetchProperty::key("connectAccount.name")};
    plain.sortDescriptors = {{"name", true}};
    FetchRequest grouped = request("ReportRecord", "product in %@", {f.refs({"P1", "P2"})});
    grouped.resultType = FetchResultType::Dictionaries;
    grouped.propertiesToFetch = {FetchProperty::key("countryIdentifier"),
                                 FetchProperty::aggregate({"units", "sum:", "totalUnits", AttributeType::Integer}),
                                 FetchProperty::aggregate({"revenue", "sum:", "totalRevenueInUSD", AttributeType::Decimal}),
                                 FetchProperty::key("report.type")};
    // Both plain keys fetched are also grouped by, and one of them lies across a relationship, so
    // this request covers grouping and joining together.
    grouped.propertiesToGroupBy = {"countryIdentifier", "report.type"};
    // Sorting by both group keys gives each group a fixed place, since no two groups share the
    // pair. The lists can then be compared row by row.
    grouped.sortDescriptors = {{"countryIdentifier", true}, {"report.type", true}};
    for (FetchRequest* r : {&plain, &grouped}) {
        // The run without a handler is the reference. It is compared with four others: handler or
        // dictionaries, each with readsTableInOrder off and on.
        const auto maps = f.store->execute(*r, &error);
        ASSERT_TRUE(maps) << error.localizedFailureReason().toStdString();
        // Without this, two empty lists would compare equal and the test would prove nothing.
        ASSERT_FALSE(maps->dictionaries.isEmpty());
        for (const bool inOrder : {false, true}) {
            // A copy, so the handler set here does not leak into the reference request or the next
            // round.
            FetchRequest handed = *r;
            handed.readsTableInOrder = inOrder;
            QList<QVariantMap> rows;
            // The handler captures rows and handed by reference, and rows is compared right after
            // execute, so the calls have to be finished when execute returns.
            handed.rowHandler = [&](const QVariantList& values) {
                // Values are matched to properties by position alone, so an absent value must
                // still take up its place.
                EXPECT_EQ(values.size(), handed.propertiesToFetch.size());
                QVariantMap row;
                for (qsizetype i = 0; i < values.size(); ++i) {
                    const FetchProperty& p = handed.propertiesToFetch.at(i);
                    // Rebuilds the dictionary form: an aggregate goes under its given name, such
                    // as "units", a plain property under its key path, such as "report.type", and
                    // an invalid value is left out.
                    if (values.at(i).isValid()) row.insert(p.expression ? p.expression->name : p.keyPath, values.at(i));
                }
                rows << row;
            };
            const auto answer = f.store->execute(handed, &error);
            ASSERT_TRUE(answer) << error.localizedFailureReason().toStdString();
            EXPECT_TRUE(answer->dictionaries.isEmpty());
            EXPECT_EQ(rows, maps->dictionaries) << r->entityName.toStdString() << " in order " << inOrder;
            // The same switch without a handler, so a difference can be traced to the table read
            // or to the handing over.
            FetchRequest ordered = *r;
            ordered.readsTableInOrder = inOrder;
            EXPECT_EQ(f.store->execute(ordered, &error)->dictionaries, maps->dictionaries);
        }
    }
}

TEST(Fetch, IntegerSumOverflowIsAnErrorNotAWrappedNumber) {
    FixtureStore f;
    Error error;
    const EntityDescription* totals = f.model->entity("Totals");
    RowValues big(totals->properties().size());
    // 9223372036854775807 is the largest qint64, so adding the units of the fixture's other totals
    // goes past the range. The remaining properties keep their default slots.
    big[size_t(totals->propertyIndex("totalUnits"))] = std::numeric_limits<qint64>::max();
    // A fatal check, because without this row the sum would fit and the failure below would
    // mislead.
    ASSERT_FALSE(f.store->insertRow(totals, big, &error).isNull());
    FetchRequest r = request("Totals");
    r.resultType = FetchResultType::Dictionaries;
    r.propertiesToFetch = {FetchProperty::aggregate({"s", "sum:", "totalUnits", AttributeType::Integer})};
    EXPECT_FALSE(f.store->execute(r, &error));
    // The request itself is well formed, so the code is SqliteFailure, not the InvalidFetchRequest
    // given for summing a name.
    EXPECT_EQ(error.code(), SqliteFailure);
}
