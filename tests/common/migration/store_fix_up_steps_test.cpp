// The fix-up steps of the store's migration: partner shares to dated splits on a
// store of the version that holds both, and the removal of unusable rates with the
// summaries' rebuild.

#include "common/framework/utilities/dates/date_text.h"
#include "common/migration/store_fix_up_steps.h"

#include "platform/foundation/decimal.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/migration.h"
#include "platform/store/sqlite_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::Date;
using platform::store::ManagedObjectPtr;
using platform::store::ModelVersions;

namespace {

// The text must hold a date and a time, as in "2012-03-17 10:30". The partner test prints the
// found dates with the same pattern, so a date that goes in and comes out unchanged gives the same
// text.
Date day(const char* text) { return kxf_dateFromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm")); }

// Gives a test an empty store of a chosen model version in a temporary folder. open() must come
// first, because context is null until it ends; rows then go in through insert() within an on()
// block.
class StoreOfVersion : public ::testing::Test {
protected:
    void open(const QString& version) {
        platform::Error error;
        auto model = ModelVersions::inResources({version}).load(version, &error);
        ASSERT_TRUE(model) << error.debugString().toStdString();
        auto store = platform::store::SqliteStore::open(dir.filePath(QStringLiteral("Tarvek.storedata")), model, {}, &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        // The context takes over the store, so the fixture keeps nothing but the context to reach
        // it by.
        context = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    }
    // Sets the values by key through the generic setter, so one helper serves entities of either
    // model version. A refused value is recorded as a failure naming the error, and the remaining
    // keys are still set. Nothing is saved here: the calling block does that.
    ManagedObjectPtr insert(const QString& entity, const QVariantMap& values) {
        ManagedObjectPtr object = tvk_insertIntoContext(entity, context);
        for (auto it = values.begin(); it != values.end(); ++it) {
            platform::Error error;
            EXPECT_TRUE(object->setValueForKey(it.key(), it.value(), &error)) << error.debugString().toStdString();
        }
        return object;
    }
    // Lets a relationship stand in the same value map as plain values. The explicit template
    // argument fixes the type held by the variant to KeyValueCodingPtr; left to deduction it would
    // follow the type of the argument.
    static QVariant ref(const ManagedObjectPtr& o) { return QVariant::fromValue<platform::KeyValueCodingPtr>(o); }
    template <class F>
    void on(F&& f) {
        // The blocks passed here capture locals of the test by reference, which relies on the call
        // returning after the block has ended.
        context->performAndWait(std::forward<F>(f));
    }

    // Declared before context so that it is destroyed after it: members go in reverse order, and
    // the folder is removed once the fixture has let go of the context.
    QTemporaryDir dir;
    ManagedObjectContextPtr context;
};

// One partner share and the splits it must become. An empty date text means that the value is not
// set at all, not that it is set to an invalid date.
struct SplitCase {
    const char* name;
    const char* partnerStart;  // "" none
    const char* partnerEnd;
    const char* productFirstSale;
    // When given, the test adds a second payment of 2014-01-15 beside this one; when empty, the
    // account has no payments.
    const char* earliestPayment;
    // Expected (type, start "" none, value) per split, sorted by start then type.
    std::vector<std::tuple<int, const char*, const char*>> splits;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base next to the one StoreOfVersion already has.
class PartnerSplits : public StoreOfVersion, public ::testing::WithParamInterface<SplitCase> {};

// Saves one share with its partner, product and account, runs the step and compares the splits
// found with those of the case. A start date yields two splits, of types 0 and 1, moved to the
// first of its month with the time of day kept: 2012-03-17 10:30 becomes 2012-03-01 10:30.
TEST_P(PartnerSplits, AreMadeFromThePartnersDates) {
    const SplitCase& c = GetParam();
    open(QStringLiteral("Tarvek 3M6"));
    on([&] {
        auto account = insert(QStringLiteral("TVKConnectAccount"), {});
        if (*c.earliestPayment) {
            insert(QStringLiteral("TVKPayment"),
                   {{"connectAccount", ref(account)}, {"earnedDate", QVariant::fromValue(day(c.earliestPayment))}});
            // The later payment makes the earliest one a real choice: with 2010-02-10 in the case,
            // picking this one would give a start in January 2014 instead of 2010-02-01.
            insert(QStringLiteral("TVKPayment"),
                   {{"connectAccount", ref(account)}, {"earnedDate", QVariant::fromValue(day("2014-01-15 00:00"))}});
        }
        QVariantMap partner{{"connectAccount", ref(account)}};
        if (*c.partnerStart) partner.insert("startDate", QVariant::fromValue(day(c.partnerStart)));
        if (*c.partnerEnd) partner.insert("endDate", QVariant::fromValue(day(c.partnerEnd)));
        QVariantMap product{{"connectAccount", ref(account)}};
        if (*c.productFirstSale) product.insert("firstSaleDate", QVariant::fromValue(day(c.productFirstSale)));
        // The value goes in as text and is read back from the split as a Decimal. The type 1 has
        // to reach the splits as well, including those whose value is 0.
        insert(QStringLiteral("TVKPartnerShare"), {{"partner", ref(insert(QStringLiteral("TVKPartner"), partner))},
                                                   {"product", ref(insert(QStringLiteral("TVKProduct"), product))},
                                                   {"calculationType", 1},
                                                   {"calculationValue", QStringLiteral("0.25")}});
        // With everything saved here, the hasChanges() check after the step speaks of the step's
        // own work.
        ASSERT_TRUE(context->save());
    });
    platform::Error error;
    ASSERT_TRUE(TVKPartnerShareToPartnerSplitMigration().runMigrationForContext(context, &error))
        << error.debugString().toStdString();
    on([&] {
        // The step has to save its splits itself; the test does not save after it.
        EXPECT_FALSE(context->hasChanges());
        std::vector<std::tuple<QString, int, QString>> found;
        const ManagedObjectList splits = tvk_findInContext(QStringLiteral("TVKPartnerSplit"), context, QString(), {}).value();
        for (const auto& s : splits) {
            const QVariant start = s->valueForKey("startDate");
            // A split without a start gives a null text, which equals the empty text of the
            // expected list because QString compares null and empty as equal.
            found.emplace_back(
                start.isValid() ? kxf_toStringWithFormat(start.value<Date>(), QStringLiteral("yyyy-MM-dd HH:mm")) : QString(),
                int(s->valueForKey("storedSplitType").toLongLong()),
                s->valueForKey("calculationValue").value<platform::Decimal>().toString());
            EXPECT_EQ(s->valueForKey("calculationType").toLongLong(), 1);
        }
        // The order of the fetched splits is not part of the test, so both lists are sorted. The
        // date pattern runs from year to minute, so sorting the text also sorts by time.
        std::sort(found.begin(), found.end());
        std::vector<std::tuple<QString, int, QString>> expected;
        // The cases list the type first, while the compared tuples begin with the start.
        for (const auto& [type, start, value] : c.splits)
            expected.emplace_back(QString::fromLatin1(start), type, QString::fromLatin1(value));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.name;
    });
}

// The cases also fix which date wins. The partner's start of March 2012 beats a first sale in
// January 2011, and a first sale in May 2011 beats an earlier payment of January 2010. An end of
// 2012-11-30 adds two splits of value 0 from 2012-12-01. Tests are named by index because the case
// names hold spaces and colons, which test names may not.
INSTANTIATE_TEST_SUITE_P(Cases, PartnerSplits,
                         ::testing::Values(SplitCase{"start only",
                                                     "2012-03-17 10:30",
                                                     "",
                                                     "2011-01-01 00:00",
                                                     "",
                                                     {{0, "2012-03-01 10:30", "0.25"}, {1, "2012-03-01 10:30", "0.25"}}},
                                           // The end month still counts; from the next month the partner gets nothing.
                                           SplitCase{"start and end",
                                                     "2012-03-17 00:00",
                                                     "2012-11-30 00:00",
                                                     "",
                                                     "",
                                                     {{0, "2012-03-01 00:00", "0.25"},
                                                      {1, "2012-03-01 00:00", "0.25"},
                                                      {0, "2012-12-01 00:00", "0"},
                                                      {1, "2012-12-01 00:00", "0"}}},
                                           SplitCase{"no start: first sale month",
                                                     "",
                                                     "",
                                                     "2011-05-20 00:00",
                                                     "2010-01-10 00:00",
                                                     {{0, "2011-05-01 00:00", "0.25"}, {1, "2011-05-01 00:00", "0.25"}}},
                                           SplitCase{"no start, no sale: earliest payment month",
                                                     "",
                                                     "",
                                                     "",
                                                     "2010-02-10 00:00",
                                                     {{0, "2010-02-01 00:00", "0.25"}, {1, "2010-02-01 00:00", "0.25"}}},
                                           SplitCase{"no dates at all", "", "", "", "", {{0, "", "0.25"}, {1, "", "0.25"}}}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(StoreOfVersion, AStoreWithoutSharesOnlySaves) {
    open(QStringLiteral("Tarvek 3M6"));
    platform::Error error;
    EXPECT_TRUE(TVKPartnerShareToPartnerSplitMigration().runMigrationForContext(context, &error));
    // A count that fails turns into 9, so it can't pass for the expected 0.
    on([&] { EXPECT_EQ(tvk_countInContext(QStringLiteral("TVKPartnerSplit"), context).value_or(9), 0u); });
}

// The currency fix-up on a store of the last version, with a rebuild that records what
// it is asked and imports one summary per report (failing for reports named "bad").
class CurrencyFixUp : public StoreOfVersion {
protected:
    void SetUp() override { open(QStringLiteral("Tarvek 3M7")); }

    ManagedObjectPtr account(const char* name) { return insert(QStringLiteral("TVKConnectAccount"), {{"name", name}}); }
    // Identifier 0 stands for a missing one. The tests expect such a rate to be deleted unless its
    // code is AED, and a rate with another identifier to stay.
    void rate(int identifier, const char* code) {
        insert(QStringLiteral("TVKCurrencyExchangeRate"), {{"currencyIdentifier", identifier}, {"currencyCode", code}});
    }
    // The old summaries carry 1 paid unit and the imported ones 2, so a count by paidUnits tells
    // them apart.
    void report(const ManagedObjectPtr& owner, const char* file) {
        auto r = insert(QStringLiteral("TVKReport"), {{"connectAccount", ref(owner)}, {"fileName", file}});
        insert(QStringLiteral("TVKDailySummary"), {{"report", ref(r)}, {"paidUnits", 1}});
        insert(QStringLiteral("TVKWeeklySummary"), {{"report", ref(r)}, {"paidUnits", 1}});
    }
    // Runs the fix with the recording rebuild and returns its answer. The rows it works on must
    // have been saved before, since the rebuild may roll the context back.
    bool run() {
        TVKFixAEDCurrencyConversion fix(dir.path(), context,
                                        [this](const platform::store::ObjectId& id, const ManagedObjectList& reports,
                                               const ManagedObjectContextPtr& ctx, const QString& basePath) {
                                            EXPECT_EQ(basePath, dir.path());
                                            // The rebuild is handed an object id, so the account
                                            // is looked up again in the given context to record
                                            // its name.
                                            rebuilt << tvk_existingObjectWithId(ctx, id)->valueForKey("name").toString();
                                            for (const auto& r : reports) {
                                                insert(QStringLiteral("TVKDailySummary"), {{"report", ref(r)}, {"paidUnits", 2}});
                                                // The rollback drops the summary just inserted for
                                                // this report. Those of earlier reports are already
                                                // saved, and the loop goes on with the next report.
                                                if (r->valueForKey("fileName").toString() == "bad") ctx->rollback();
                                                else EXPECT_TRUE(ctx->save());
                                            }
                                        });
        bool ok = false;
        on([&] { ok = fix.runMigration(); });
        return ok;
    }
    // An empty format counts the rows of the entity without a condition. A fetch that gives no
    // value counts as 0.
    quint64 count(const char* entity, const QString& format = QString()) {
        quint64 n = 0;
        on([&] { n = tvk_findInContext(QLatin1String(entity), context, format, {}).value_or(ManagedObjectList()).size(); });
        return n;
    }
    QStringList rebuilt;
};

// Neither rate calls for a change: AED is accepted with identifier 0, and EUR has an identifier.
// So no account is rebuilt and the summary stays as it was.
TEST_F(CurrencyFixUp, OnlyAEDWithoutIdentifierChangesNothing) {
    on([&] {
        rate(0, "AED");
        rate(7, "EUR");
        report(account("A"), "a.txt");
        ASSERT_TRUE(context->save());
    });
    EXPECT_TRUE(run());
    EXPECT_TRUE(rebuilt.isEmpty());
    EXPECT_EQ(count("TVKCurrencyExchangeRate"), 2u);
    EXPECT_EQ(count("TVKDailySummary"), 1u);
}

TEST_F(CurrencyFixUp, UnusableRatesWithoutReportsAreDeletedAndSaved) {
    on([&] {
        rate(0, "XYZ");
        // This summary belongs to no report. It must survive, as no report is there from which it
        // could be imported again.
        insert(QStringLiteral("TVKDailySummary"), {{"paidUnits", 1}});
        ASSERT_TRUE(context->save());
    });
    EXPECT_TRUE(run());
    on([&] { EXPECT_FALSE(context->hasChanges()); });
    EXPECT_EQ(count("TVKCurrencyExchangeRate"), 0u);
    EXPECT_EQ(count("TVKDailySummary"), 1u);
}

// Three reports start with one daily and one weekly summary each. XYZ sets off the rebuild while
// AED stays, which leaves one rate. The imports for a.txt and b.txt are saved and the one for
// "bad" is rolled back, so two daily summaries remain.
TEST_F(CurrencyFixUp, SummariesOfEveryAccountAreRebuiltAndAFailedReportRollsBackOnlyItself) {
    on([&] {
        rate(0, "XYZ");
        rate(0, "AED");
        report(account("A"), "a.txt");
        const auto b = account("B");
        report(b, "bad");
        report(b, "b.txt");
        ASSERT_TRUE(context->save());
    });
    EXPECT_TRUE(run());
    // The order in which the accounts are rebuilt is left open.
    rebuilt.sort();
    EXPECT_EQ(rebuilt, (QStringList{"A", "B"}));
    // The deletions were saved before the imports: the failed report lost only its own rows.
    EXPECT_EQ(count("TVKCurrencyExchangeRate"), 1u);
    // The recording rebuild imports daily summaries alone, so the old weekly ones must be gone
    // with nothing in their place.
    EXPECT_EQ(count("TVKWeeklySummary"), 0u);
    EXPECT_EQ(count("TVKDailySummary"), 2u);
    // Together with the count of 2 above, this shows that the three old daily summaries are gone,
    // including that of the failed report.
    EXPECT_EQ(count("TVKDailySummary", QStringLiteral("paidUnits == 1")), 0u);
    on([&] { EXPECT_FALSE(context->hasChanges()); });
}

}  // namespace
