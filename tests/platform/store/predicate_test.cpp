// Every predicate form the application writes, run through SQL and through the
// in-memory evaluator over the same fixture: both must find the same objects.

#include "store_test_support.h"

#include "platform/store/predicate.h"
#include "platform/store/predicate_evaluator.h"
#include "platform/store/store_error.h"

using namespace store_test;

namespace {

// Checks predicates by building them from a format and arguments, then having runBoth put the same
// question to a fixture store twice: once with the predicate inside the fetch request, once by
// loading the entity's objects and evaluating the predicate on them one at a time. Found carries
// both answers; an unset list means that way failed, which differs from an empty list, a valid
// answer of no matches. The large test walks a table of Case rows through this path. The later
// tests cover variables, refused input, functions, printing, and evaluation on plain maps and
// lists that need no store.
struct Found {
    std::optional<QStringList> sql, memory;
    Error sqlError, memoryError;
};

// Gets the two answers independently, so a failure on one side never hides the result of the
// other. Both sides end as labels through labelsOf, which makes them comparable with each other
// and with the expected lists.
Found runBoth(FixtureStore& f, const QString& entity, const Predicate& predicate) {
    Found out;
    FetchRequest request;
    request.entityName = entity;
    request.predicate = predicate;
    request.resultType = FetchResultType::ObjectIds;
    // On failure sql stays unset and sqlError says why, so callers must test the optional before
    // they dereference it.
    if (auto r = f.store->execute(request, &out.sqlError)) out.sql = f.labelsOf(r->objectIds);

    // The memory side starts from an unfiltered fetch of the same entity, so the only filtering it
    // gets is the evaluator's own.
    FetchRequest all;
    all.entityName = entity;
    all.resultType = FetchResultType::ObjectIds;
    QList<ObjectId> matched;
    bool failed = false;
    const QList<ObjectId> everyId = f.store->execute(all, nullptr)->objectIds;
    for (const ObjectId& id : everyId) {
        const auto m = evaluatePredicate(predicate, QVariant::fromValue(StoreObject::load(f.store.get(), id)), &out.memoryError);
        // An unset result is an evaluation error, while a set false is just an object that does
        // not match. The first error ends the loop, which also keeps memoryError from being passed
        // to a later evaluation.
        if (!m) {
            failed = true;
            break;
        }
        if (*m) matched << id;
    }
    // After a failure the ids matched so far are dropped, so a partial list can't pass for an
    // answer.
    if (!failed) out.memory = f.labelsOf(matched);
    return out;
}

struct Case {
    const char* entity;
    const char* format;
    // Called with the running test's fixture, because references such as f.ref("A1") have to be
    // looked up by label in that store.
    std::function<QVariantList(FixtureStore&)> arguments;
    // Compared as a QStringList, so order counts: the labels must stand in the order labelsOf
    // returns them.
    QStringList expected;
};

// For formats whose values are all literals and that therefore have no placeholder to fill.
QVariantList none(FixtureStore&) { return {}; }

}  // namespace

TEST(Predicate, EveryFormGivesTheSameObjectsInSqlAndInMemory) {
    // One store serves the whole table, since the cases only read. The expected lists depend on
    // each other's fixture data, so changing one fixture object can shift several rows.
    FixtureStore f;
    const QList<Case> cases = {
        {"Product", "connectAccount == %@", [](FixtureStore& f) { return QVariantList{f.ref("A1")}; }, {"P1", "P2", "P3"}},
        {"Account", "name ==[c] %@", [](FixtureStore&) { return QVariantList{"MAIN"}; }, {"A1"}},
        {"Account", "userName ==[c] %@", [](FixtureStore&) { return QVariantList{"BOB"}; }, {"A3"}},
        {"Account", "name ==[cd] %@", [](FixtureStore&) { return QVariantList{"UNICODE"}; }, {"A3"}},
        {"Account", "name ==[c] %@", [](FixtureStore&) { return QVariantList{"unicode"}; }, {}},
        {"Report",
         "type=%@ and tarvekId != nil and tarvekId in (%@)",
         [](FixtureStore&) {
             // Two arguments for two placeholders: the inner list fills the one in parentheses as
             // a whole. "in (%@)" must therefore mean the same as "in %@", not a list that holds a
             // list.
             return QVariantList{"Daily", QVariantList{500, 502, 999}};
         },
         {"R1", "R4"}},
        {"ReportRecord",
         "product in %@ AND report.type in %@ AND startDate >= %@ AND startDate <= %@",
         [](FixtureStore& f) {
             return QVariantList{f.refs({"P1", "P2"}), QStringList{"Daily", "Monthly Financial"}, dayValue(50), dayValue(100)};
         },
         {"RR1", "RR2", "RR3"}},
        {"ReportRecord",
         "product in %@ AND countryIdentifier in %@ AND report.type in %@ AND startDate >= %@ AND startDate <= %@",
         [](FixtureStore& f) {
             return QVariantList{f.refs({"P1", "P2"}), QVariantList{143441}, QStringList{"Daily"}, dayValue(50), dayValue(100)};
         },
         {"RR1"}},
        {"DailySummary",
         "product in %@ AND (endDate < %@ OR endDate > %@)",
         [](FixtureStore& f) {
             // The parentheses matter: AND binds tighter than OR, so without them the second date
             // test would accept summaries of other products too.
             return QVariantList{f.refs({"P1"}), dayValue(94), dayValue(99)};
         },
         {"D1"}},
        {"Product",
         "connectAccount == %@ AND NOT (productTypeIdentifier IN %@) AND hiddenApp == NO",
         [](FixtureStore& f) {
             // A1 has P1, P2 and P3. P3 falls to the hiddenApp test and P2 to the type list, which
             // leaves P1.
             return QVariantList{f.ref("A1"), QVariantList{6, 7}};
         },
         {"P1"}},
        // An absent flag never equals NO; an absent type is not IN the list.
        {"Product",
         "connectAccount == %@ AND NOT (productTypeIdentifier IN %@) AND hiddenApp == NO",
         [](FixtureStore& f) {
             return QVariantList{f.ref("A2"), QVariantList{6, 7}};
         },
         {}},
        {"Product",
         "connectAccount == %@ AND NOT (productTypeIdentifier IN %@)",
         [](FixtureStore& f) {
             // The same predicate as above without the hiddenApp test brings P4 back, which shows
             // that the absent flag alone had kept it out. P5, also of A2, stays out because of
             // its type.
             return QVariantList{f.ref("A2"), QVariantList{6, 7}};
         },
         {"P4"}},
        {"Ranking",
         "self.competitiveProduct.product in %@ and countryIdentifier = %@ and date >= %@ and date <= %@",
         [](FixtureStore& f) {
             // Both bounds are the same day and both comparisons include their bound, so this
             // picks exactly one date.
             return QVariantList{f.refs({"P1"}), 143441, dayValue(100), dayValue(100)};
         },
         {"K3"}},
        {"Ranking",
         "self.product in (%@) and countryIdentifier = %@ and date >= %@ and date <= %@",
         [](FixtureStore& f) {
             // The leading "self." adds nothing to the key path. K2 is a ranking of P1 as well,
             // but the country and date tests leave only K1.
             return QVariantList{f.refs({"P1"}), 143441, dayValue(99), dayValue(101)};
         },
         {"K1"}},
        {"Summary",
         "entity.name = %@ OR entity.name = %@",
         [](FixtureStore&) {
             // entity.name is the object's own concrete entity, not the one the request names.
             // Fetching Summary also reaches other kinds, such as ReportRecord, which this test
             // must filter out.
             return QVariantList{"DailySummary", "WeeklySummary"};
         },
         {"D1", "D2", "W1"}},
        {"Summary", "entity.name == %@", [](FixtureStore&) { return QVariantList{"NoSuchEntity"}; }, {}},
        {"Product",
         "objectID.isTemporaryID == %@",
         [](FixtureStore&) { return QVariantList{false}; },
         {"P1", "P2", "P3", "P4", "P5", "P6"}},
        {"Product", "objectID.isTemporaryID == %@", [](FixtureStore&) { return QVariantList{true}; }, {}},
        {"Ranking", "(date < %@ || date == null)", [](FixtureStore&) { return QVariantList{dayValue(101)}; }, {"K1", "K3", "K4"}},
        // "!=" matches an absent code.
        {"CurrencyRate", "currencyIdentifier = 0 && currencyCode != 'AED'", none, {"EUR", "NOCODE"}},
        {"CurrencyRate", "currencyIdentifier == null", none, {"JPY"}},
        {"Product",
         "self in (%@)",
         [](FixtureStore& f) {
             return QVariantList{f.refs({"P1", "P3"})};
         },
         {"P1", "P3"}},
        {"Product", "self in %@", [](FixtureStore& f) { return QVariantList{f.refs({"P5"})}; }, {"P5"}},
        {"Product",
         "SELF == %@",
         [](FixtureStore& f) { return QVariantList{QVariant::fromValue(StoreObject::load(f.store.get(), f.ids.value("P2")))}; },
         {"P2"}},
        {"SharePayment",
         "share.partner == %@ and paid == YES",
         [](FixtureStore& f) { return QVariantList{f.ref("Pa1")}; },
         {"PP1"}},
        {"SharePayment", "paid != YES", none, {"PP2", "PP3"}},
        {"Product",
         "(connectAccount == %@) AND hiddenApp == NO AND NOT (productTypeIdentifier IN %@) AND (totals.%K > 0 OR "
         "inAppPurchases.totals.@sum.%K > 0)",
         [](FixtureStore& f) {
             // %K and %@ draw from one argument list, left to right: the account, the type list,
             // then a key for each %K. A key filled in this way becomes part of the key path and
             // is not compared as text.
             return QVariantList{f.ref("A1"), QVariantList{6, 7}, "totalRevenue", "totalRevenue"};
         },
         {"P1"}},
        {"Product",
         "connectAccount == %@ AND (totals.%K > 0 OR inAppPurchases.totals.@sum.%K > 0)",
         [](FixtureStore& f) {
             // The two products come in by different halves of the OR. P4 has no totals of its own
             // and matches through the sum over its in-app purchases; P5 has no purchases and
             // matches through its own totals.
             return QVariantList{f.ref("A2"), "totalRevenue", "totalRevenue"};
         },
         {"P4", "P5"}},
        {"Totals",
         "self.product.connectAccount == %@ AND self.product.hiddenApp == NO",
         [](FixtureStore& f) { return QVariantList{f.ref("A1")}; },
         {"T1", "T2"}},
        {"Product",
         "pinnedToDashboard == YES AND connectAccount == %@ AND productTypeIdentifier != %@ AND productTypeIdentifier != %@ AND "
         "hiddenApp == NO",
         [](FixtureStore& f) {
             return QVariantList{f.ref("A1"), 6, 7};
         },
         {"P1"}},
        {"Product",
         "productTypeIdentifier != %@ AND productTypeIdentifier != %@ AND hiddenApp == %@ AND removedFromStore == %@ AND "
         "connectAccount.owner == %@",
         [](FixtureStore& f) {
             // A bool argument has to behave like the literal NO used in the other cases.
             return QVariantList{6, 7, false, false, f.ref("o1")};
         },
         {"P1"}},
        {"Product",
         "(productTypeIdentifier == %@ OR productTypeIdentifier == %@) AND parent == nil",
         [](FixtureStore&) {
             return QVariantList{1, 2};
         },
         {"P1", "P3", "P6"}},
        {"Account",
         "uuid == %@ and owner == %@",
         [](FixtureStore& f) {
             return QVariantList{"U1", f.ref("o1")};
         },
         {"A1"}},
        {"Report",
         "connectAccount = %@ AND type = %@ and isStub = NO",
         [](FixtureStore& f) {
             return QVariantList{f.ref("A1"), "Daily"};
         },
         {"R1"}},
        {"Report", "endDate > %@", [](FixtureStore&) { return QVariantList{dayValue(99)}; }, {"R1", "R2", "R4"}},
        {"Summary",
         "product == %@ AND report.type == %@",
         [](FixtureStore& f) {
             // D1 and the RR records are of different entities, yet one fetch of Summary finds
             // both, so report.type must resolve for each of them.
             return QVariantList{f.ref("P1"), "Daily"};
         },
         {"D1", "RR1", "RR2"}},
        {"Summary",
         "product.connectAccount = %@ and product in (%@) and startDate >= %@ and startDate <= %@",
         [](FixtureStore& f) {
             return QVariantList{f.ref("A1"), f.refs({"P2"}), dayValue(0), dayValue(100)};
         },
         {"D2", "RR3"}},
        // Absent values.
        {"Product", "name == %@", [](FixtureStore&) { return QVariantList{QVariant()}; }, {"P6"}},
        {"Product", "name != nil", none, {"P1", "P2", "P3", "P4", "P5"}},
        {"Product", "hiddenApp == NO", none, {"P1", "P2", "P5", "P6"}},
        {"Product", "hiddenApp != YES", none, {"P1", "P2", "P4", "P5", "P6"}},
        {"Product", "NOT hiddenApp == YES", none, {"P1", "P2", "P4", "P5", "P6"}},
        {"Product", "NOT (starRating < 4)", none, {"P1", "P2", "P4", "P5", "P6"}},
        {"Product", "starRating < 4 OR starRating >= 4", none, {"P1", "P3"}},
        {"Product",
         "name IN %@",
         [](FixtureStore&) {
             // "Other" finds P4 and the absent value finds P6, which has no name. In SQL a NULL
             // inside IN never matches anything, so the absent element needs a test of its own
             // there.
             return QVariantList{QVariantList{"Other", QVariant()}};
         },
         {"P4", "P6"}},
        {"Product", "name IN %@", [](FixtureStore&) { return QVariantList{QVariantList{}}; }, {}},
        // Numbers of different kinds, decimals by value, and values of other classes.
        {"Product", "starRating > 4", none, {"P1"}},
        {"Product", "starRating >= %@", [](FixtureStore&) { return QVariantList{dec("4.5")}; }, {"P1"}},
        {"Product", "productTypeIdentifier == 1.0", none, {"P1", "P6"}},
        {"Product", "productTypeIdentifier == %@", [](FixtureStore&) { return QVariantList{"1"}; }, {}},
        {"Totals", "totalRevenue < 2", none, {"T2", "T5"}},
        {"Totals", "totalRevenue > 0.15", none, {"T1", "T5"}},
        {"Totals", "totalRevenue == %@", [](FixtureStore&) { return QVariantList{dec("10.50")}; }, {"T1"}},
        {"Totals",
         "totalRevenue IN %@",
         [](FixtureStore&) {
             // A decimal and a double in one list, both matched by value: 0.10 finds T2 and 0.2
             // finds T5. Trailing zeros must not matter, nor may 0.2 miss through binary rounding.
             return QVariantList{QVariantList{dec("0.10"), 0.2}};
         },
         {"T2", "T5"}},
        {"Summary", "totalRevenueInUSD == %@", [](FixtureStore&) { return QVariantList{dec("1.1")}; }, {"D1"}},
        {"Summary", "totalRevenueInUSD > 100000000000000000000000000000", none, {"Y1"}},
        {"Report", "startDate == %@", [](FixtureStore&) { return QVariantList{"Daily"}; }, {}},
        {"Account", "lastSaleDate >= %@", [](FixtureStore&) { return QVariantList{dayValue(100)}; }, {"A1"}},
        {"Account", "iconData == nil", none, {"A1", "A2", "A3"}},
        // Relationships of every storage: one-to-one from both ends, join tables, collection operators.
        {"Product", "totals == nil", none, {"P4", "P6"}},
        {"Totals", "product.name == %@", [](FixtureStore&) { return QVariantList{"App One"}; }, {"T1"}},
        {"Owner", "favorites.@count == 2", none, {"o1"}},
        {"Product", "inAppPurchases.@count > 0", none, {"P1", "P4"}},
        {"Product", "collections.@count == 2", none, {"P1"}},
        {"Product", "dailySummaries.@count == 1", none, {"P1", "P2"}},
        {"Product", "records.@sum.paidUnits == 5", none, {"P1"}},
        {"Product",
         "rankings.@min.rank == 5 AND rankings.@max.date == %@",
         [](FixtureStore&) { return QVariantList{dayValue(101)}; },
         {"P1"}},
        {"Account", "products.@max.starRating >= 4", none, {"A1"}},
        {"Account", "products.@avg.starRating == 3.75", none, {"A1"}},
        {"Account", "products.totals.@sum.totalRevenue == 10.6", none, {"A1"}},
        // Values that look like SQL stay values.
        {"Account", "name ==[c] %@", [](FixtureStore&) { return QVariantList{"x'; DROP TABLE \"Account\"; --"}; }, {}},
        {"Account", "TRUEPREDICATE", none, {"A1", "A2", "A3"}},
        // Sets and typed lists are lists too.
        {"Product",
         "name IN %@",
         [](FixtureStore&) {
             // A set has no fixed order, so the result must not depend on the order of the list's
             // values.
             return QVariantList{QVariant::fromValue(QSet<QString>{"App One", "Other"})};
         },
         {"P1", "P4"}},
        {"Ranking",
         "product in %@",
         [](FixtureStore& f) { return QVariantList{QVariant::fromValue(QList<ObjectId>{f.ids.value("P1")})}; },
         {"K1", "K2"}},
        // Long lists are bound as one array.
        {"Report",
         "tarvekId in %@",
         [](FixtureStore&) {
             QVariantList ids;
             // Gives the ids 450 to 549. No type is asked for here, so R3 matches beside R1 and
             // R4.
             for (int i = 0; i < 100; ++i) ids << 450 + i;
             return QVariantList{ids};
         },
         {"R1", "R3", "R4"}},
        {"Account",
         "name IN[c] %@",
         [](FixtureStore&) {
             QStringList texts{"MAIN"};
             // Adds n0 to n39, 41 texts in all, so the case-insensitive form of IN is tried with a
             // long list too. Only "MAIN" finds an account.
             for (int i = 0; i < 40; ++i) texts << QStringLiteral("n%1").arg(i);
             return QVariantList{texts};
         },
         {"A1"}},
    };
    for (const Case& c : cases) {
        // Names the entity and format in any failure below, since all rows share the same
        // assertions.
        SCOPED_TRACE(std::string(c.entity) + ": " + c.format);
        Error error;
        const auto predicate = Predicate::parse(QString::fromUtf8(c.format), c.arguments(f), &error);
        // Fatal, because the next line dereferences the predicate. One row that fails here ends
        // the whole table, and the rows after it are not run.
        ASSERT_TRUE(predicate) << error.localizedFailureReason().toStdString();
        const Found found = runBoth(f, QString::fromLatin1(c.entity), *predicate);
        ASSERT_TRUE(found.sql) << found.sqlError.localizedDescription().toStdString() << " "
                               << found.sqlError.localizedFailureReason().toStdString();
        ASSERT_TRUE(found.memory) << found.memoryError.localizedFailureReason().toStdString();
        // Each side is held against the expected list and not merely against the other, so a
        // mistake that both share is still caught.
        EXPECT_EQ(*found.sql, c.expected);
        EXPECT_EQ(*found.memory, c.expected);
    }
    // The table survived the text that looked like SQL.
    FetchRequest count;
    count.entityName = "Account";
    count.resultType = FetchResultType::Count;
    // Runs after the loop, so the DROP TABLE text has already gone through the store as an
    // argument by then.
    EXPECT_EQ(f.store->execute(count, nullptr)->count, 3);
}

TEST(Predicate, SubstitutionVariablesAreFilledBeforeUse) {
    FixtureStore f;
    // Parsing accepts $DATE without a value; the variable stays open in the predicate until it is
    // filled.
    const Predicate p = *Predicate::parse("endDate > $DATE");
    Error error;
    EXPECT_FALSE(runBoth(f, "Report", p).sql);
    // The map does hold endDate, so the unfilled variable is the only thing that can fail here.
    EXPECT_FALSE(evaluatePredicate(p, QVariantMap{{"endDate", dayValue(1)}}, &error));
    EXPECT_EQ(error.code(), MissingVariable);
    // The filled predicate is the returned one; p is const and keeps its open variable. With day
    // 99 it must find the same reports as "endDate > %@" in the table above.
    const Found found = runBoth(f, "Report", p.withSubstitutionVariables({{"DATE", dayValue(99)}}));
    EXPECT_EQ(found.sql, (QStringList{"R1", "R2", "R4"}));
    // The line before has shown that sql is set, so this can't pass by comparing two unset
    // results.
    EXPECT_EQ(found.memory, found.sql);
}

TEST(Predicate, UnknownKeysAndUnsupportedFormsAreErrorsNotSql) {
    FixtureStore f;
    struct Bad {
        const char* entity;
        const char* format;
        QVariantList arguments;
        // Expected from the SQL side only; the evaluator has to fail as well, but just the domain
        // of its error is checked.
        qint64 code;
    };
    const QList<Bad> bad = {
        {"Product", "nosuchkey == 1", {}, UnknownKey},
        {"Product", "%K == 1", {"connectAccount.nosuch"}, UnknownKey},
        {"Product", "name.length == 1", {}, UnknownKey},
        {"Product", "inAppPurchases.name == 'x'", {}, InvalidPredicate},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.format);
        const auto p = Predicate::parse(b.format, b.arguments);
        // These formats are well formed. Parsing is given no entity, so a wrong key can only come
        // to light when the predicate is used.
        ASSERT_TRUE(p);
        const Found found = runBoth(f, b.entity, *p);
        EXPECT_FALSE(found.sql);
        EXPECT_EQ(found.sqlError.code(), b.code);
        EXPECT_FALSE(found.memory);
        EXPECT_EQ(found.memoryError.domain(), kStoreErrorDomain);
    }

    // Syntax faults, a %K that is not a key path, and too few arguments.
    const QList<QPair<QString, QVariantList>> unreadable = {
        {"%K == 1", {"name; DROP TABLE Product"}},
        {"%K == 1", {42}},
        {"name == %@", {}},
        {"name == ", {}},
        {"(name == 'a'", {}},
        {"name BEGINSWITH 'a'", {}},
        {"name ==[x] 'a'", {}},
        {"name == 'open", {}},
    };
    for (const auto& [format, args] : unreadable) {
        Error error;
        EXPECT_FALSE(Predicate::parse(format, args, &error)) << format.toStdString();
        EXPECT_EQ(error.code(), PredicateSyntax) << format.toStdString();
    }
}

TEST(Predicate, FunctionsAreEvaluatedInMemoryOnly) {
    FixtureStore f;
    // The left side is meant to match no account, so the answer rests on abs(-1) == 1, which holds
    // for any object. That is why the memory side must find something while the SQL side refuses
    // the function.
    const auto p = Predicate::parse("name == 'none' OR abs(-1) == 1");
    ASSERT_TRUE(p);
    const Found found = runBoth(f, "Account", *p);
    EXPECT_FALSE(found.sql);
    EXPECT_EQ(found.sqlError.code(), InvalidPredicate);
    ASSERT_TRUE(found.memory);
    EXPECT_FALSE(found.memory->isEmpty());
}

TEST(Predicate, ParsesTheOperatorSpellingsAndPrintsBack) {
    // Printing uses one spelling whatever was read: && becomes AND, <> becomes !=, => becomes >=,
    // a leading "SELF." is dropped and strings get double quotes. Compound parts gain parentheses,
    // so the first row also proves that && binds tighter than ||.
    const QList<QPair<QString, QString>> cases = {
        {"a == 1 && b != 2 || !(c <> 3)", "((a == 1) AND (b != 2)) OR (NOT (c != 3))"},
        {"a =< 1 AND b => 2 AND c = -3.5", "(a <= 1) AND (b >= 2) AND (c == -3.5)"},
        {"SELF.x IN {1, 'two', nil, YES}", "x IN {1, \"two\", nil, YES}"},
        {"self == nil", "SELF == nil"},
        {"a.@sum.b > 0 and @max.c < 2", "(a.@sum.b > 0) AND (@max.c < 2)"},
        {"(x + 2) * 3 >= y / 4", "((x + 2) * 3) >= (y / 4)"},
        {"name ==[cd] 'x' or name ==[c] \"y\"", "(name ==[cd] \"x\") OR (name ==[c] \"y\")"},
        {"TRUEPREDICATE AND NOT FALSEPREDICATE", "(TRUEPREDICATE) AND (NOT (FALSEPREDICATE))"},
    };
    for (const auto& [format, printed] : cases) {
        Error error;
        const auto p = Predicate::parse(format, {}, &error);
        ASSERT_TRUE(p) << format.toStdString() << ": " << error.localizedFailureReason().toStdString();
        // Compares the printed text only; it is not parsed again.
        EXPECT_EQ(p->toString(), printed) << format.toStdString();
    }
}

TEST(Predicate, EvaluatesRowsOfMapsWithKeyPathsArithmeticAndCollectionOperators) {
    // A plain map stands in for a stored object, with its keys as the properties.
    const QVariantMap row{{"units", 21}, {"price", dec("0.1")}, {"name", QString::fromUtf8("Café")}};
    EXPECT_EQ(evaluateExpression(*Expression::parse("units * 2", {}), row, nullptr)->toLongLong(), 42);
    // Exact decimal arithmetic: the same sum in doubles would give 0.30000000000000004, so the
    // literal 0.2 must not pass through a double's rounding.
    EXPECT_EQ(evaluateExpression(*Expression::parse("price + 0.2", {}), row, nullptr)->value<platform::Decimal>().toString(),
              "0.3");
    // An absent operand makes the whole sum absent. That is a set result holding an invalid
    // QVariant, not an error, which would leave the result itself unset.
    EXPECT_FALSE(evaluateExpression(*Expression::parse("missing + 1", {}), row, nullptr)->isValid());
    EXPECT_TRUE(*evaluatePredicate(*Predicate::parse("name ==[cd] 'CAFE'"), row));
    // [c] ignores case alone, so the accent still sets "Café" apart from "CAFE"; the [cd] form
    // above ignores both.
    EXPECT_FALSE(*evaluatePredicate(*Predicate::parse("name ==[c] 'CAFE'"), row));

    // The third row has no units. It must be skipped by the operators that read the key, but still
    // be counted as a row.
    const QVariantList rows{QVariantMap{{"units", 3}}, QVariantMap{{"units", 9}}, QVariantMap{}, QVariantMap{{"units", 4}}};
    EXPECT_EQ(evaluateExpression(*Expression::parse("@max.units", {}), rows, nullptr)->toLongLong(), 9);
    // 3 and not 0: the absent value does not count as zero.
    EXPECT_EQ(evaluateExpression(*Expression::parse("@min.units", {}), rows, nullptr)->toLongLong(), 3);
    // 3 + 9 + 4 = 16, with nothing added for the empty row.
    EXPECT_EQ(evaluateExpression(*Expression::parse("@sum.units", {}), rows, nullptr)->toLongLong(), 16);
    EXPECT_EQ(evaluateExpression(*Expression::parse("@count", {}), rows, nullptr)->toLongLong(), 4);
    // The sum over no rows is 0, not absent, so a test such as "@sum.x > 0" is plainly false for
    // an empty relationship.
    EXPECT_EQ(evaluateExpression(*Expression::parse("@sum.units", {}), QVariantList(), nullptr)->toLongLong(), 0);

    // Sort order: absent first, then by value; decimals by value.
    EXPECT_LT(compareForSort(QVariant(), dec("-5")), 0);
    // Compared as text, "10" would come before "2".
    EXPECT_LT(compareForSort(dec("2"), dec("10")), 0);
    // Text sorts by code point. In UTF-16 the emoji starts with the surrogate 0xD83D, which is
    // below 0xFFFD, so comparing QChar units would put it first; its code point 0x1F600 is the
    // larger one, as it also is in UTF-8 byte order.
    EXPECT_GT(compareForSort(QString::fromUtf8("\U0001F600"), QString(QChar(0xFFFD))), 0);
}
