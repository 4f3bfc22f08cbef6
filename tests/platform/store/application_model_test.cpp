// The application's own model, "Tarvek 3M7": what it declares, how its delete rules
// reach, and that the store can be made from it.

#include "store_test_support.h"

#include "platform/foundation/bundle.h"
#include "platform/store/schema.h"

#include <QSet>

using namespace store_test;

namespace {

// Checks the application's real model against tables written out by hand, so a change to the model
// has to be repeated here on purpose. Each test loads the model afresh through applicationModel()
// under this version name and stops if that fails. The first tests compare entities, attributes,
// defaults and relationships, then cascadeReach() follows the delete rules across them and the
// hierarchy test pins down the inheritance trees. The last test carries the same model into a
// store file on disk, writes and reads linked rows, and opens the file again under this version.
const QString kVersion = QStringLiteral("Tarvek 3M7");

// Loads the model and reports a failed load with the error's text, then returns the empty pointer
// to the caller. GoogleTest's fatal assertions need a function returning void, so this one can
// only use EXPECT_TRUE. Callers must follow it with ASSERT_TRUE(model) before they dereference the
// result.
std::shared_ptr<const ManagedObjectModel> applicationModel() {
    Error error;
    auto model = ManagedObjectModel::loadVersion(kVersion, &error);
    EXPECT_TRUE(model) << error.localizedDescription().toStdString() << " " << error.localizedFailureReason().toStdString();
    return model;
}

// Sorted, so that comparisons depend on which entities are present and not on the order in which
// the model lists them. Duplicates are kept and would show up as a difference. An expected list
// compared with this must be in sorted order too.
QStringList names(const std::vector<const EntityDescription*>& entities) {
    QStringList out;
    for (const EntityDescription* e : entities) out << e->name();
    out.sort();
    return out;
}

// The concrete entities whose objects a delete of an object of `start` removes, following
// cascade rules from the entity and (for objects of its sub-entities) from theirs.
QStringList cascadeReach(const ManagedObjectModel& model, const QString& start) {
    // Holds what cascades have arrived at, not where the walk began. The start entity is therefore
    // absent from the result unless some cascade leads back to it, and a start with no cascade
    // rules gives an empty list.
    QSet<const EntityDescription*> reached;
    // The lookup result is dereferenced in the loop without a check, so the start must name an
    // entity of the model. An abstract start is fine, because the walk looks at its sub-entities
    // as well.
    QList<const EntityDescription*> todo{model.entity(start)};
    while (!todo.isEmpty()) {
        const EntityDescription* e = todo.takeFirst();
        // An object of this entity may really be of a sub-entity, which can declare further
        // cascades, so the rules of all descendants are followed too. Starting from the abstract
        // TVKReportSummary thus examines the seven kinds below it.
        for (const EntityDescription* kind : e->selfAndDescendants()) {
            for (const RelationshipDescription* r : kind->relationships()) {
                if (r->deleteRule() != DeleteRule::Cascade) continue;
                // A relationship to a parent entity can hold objects of any of its descendants, so
                // each of them counts as reached and is queued for its own rules.
                for (const EntityDescription* d : r->destination()->selfAndDescendants()) {
                    // This check ends the walk: an entity enters the queue once at most through a
                    // cascade, so rules that form a cycle cannot keep the loop running.
                    if (reached.contains(d)) continue;
                    reached.insert(d);
                    todo << d;
                }
            }
        }
    }
    QStringList out;
    // Abstract entities have no objects of their own to delete, so they are left out here and not
    // earlier, where their relationships still had to be followed. QSet has no fixed iteration
    // order, hence the sort that follows.
    for (const EntityDescription* e : reached)
        if (!e->isAbstract()) out << e->name();
    out.sort();
    return out;
}

}  // namespace

// The resource file is looked up by the same name that loadVersion() receives, so file name and
// version name have to agree. The model's own name is the shorter "Tarvek", without the version
// part.
TEST(ApplicationModel, LoadsByVersionNameWithItsThirtyNineEntities) {
    EXPECT_TRUE(QFileInfo::exists(platform::pathInResources(QStringLiteral("model/Tarvek 3M7.json"))));
    const auto model = applicationModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->name(), "Tarvek");
    EXPECT_EQ(model->versionName(), kVersion);
    // The count is checked apart from the names and is fatal, so a wrong number of entities ends
    // the test with two plain numbers instead of two long lists.
    ASSERT_EQ(model->entities().size(), 39u);
    QStringList expected = {"TVKTarvekAccount",
                            "TVKConnectAccount",
                            "TVKVendor",
                            "TVKBackgroundRequest",
                            "TVKReportDownloadRequest",
                            "TVKCollection",
                            "TVKProduct",
                            "TVKProductTotals",
                            "TVKProperty",
                            "TVKReport",
                            "TVKReportSummary",
                            "TVKDailySummary",
                            "TVKWeeklySummary",
                            "TVKMonthlySummary",
                            "TVKYearlySummary",
                            "TVKMonthlyFreeSummary",
                            "TVKMonthlyFinancialSummary",
                            "TVKReportRecord",
                            "TVKRanking",
                            "TVKAppRanking",
                            "TVKAppRankingDay",
                            "TVKAppRankingHour",
                            "TVKCompetitiveRankingDay",
                            "TVKCompetitiveRankingHour",
                            "TVKCompetitiveProduct",
                            "TVKReview",
                            "TVKRatingsBreakdown",
                            "TVKIAdDayData",
                            "TVKEvent",
                            "TVKPayment",
                            "TVKPaymentRecord",
                            "TVKCurrencyExchangeRate",
                            "TVKPartner",
                            "TVKPartnerShare",
                            "TVKPartnerSplit",
                            "TVKPartnerPayment",
                            "TVKNewsItem",
                            "TVKLogEntry",
                            "TVKUserNotification"};
    expected.sort();
    EXPECT_EQ(names(model->entities()), expected);

    Error error;
    // A version that does not exist must give an empty result and not fall back to some other
    // model.
    EXPECT_FALSE(ManagedObjectModel::loadVersion(QStringLiteral("Tarvek 9M9"), &error));
}

// Looks at attributes in three ways: a sample of names with their types, a rule over all the
// cached totals, and a complete check of default values.
TEST(ApplicationModel, AttributesHaveTheirKindsAndTheFewDefaults) {
    const auto model = applicationModel();
    ASSERT_TRUE(model);
    struct Row {
        const char* entity;
        const char* attribute;
        AttributeType type;
    };
    using T = AttributeType;
    // Rows are keyed by entity and attribute because the same name can have different types:
    // tarvekId is a string on TVKTarvekAccount but an integer on TVKReport, and starRating is a
    // double on TVKProduct but an integer on TVKReview. The lookup also finds inherited
    // attributes, so a row may name a sub-entity.
    const QList<Row> rows = {
        {"TVKTarvekAccount", "tarvekId", T::String},
        {"TVKTarvekAccount", "credentials", T::Bytes},
        {"TVKTarvekAccount", "firstLaunchFinished", T::Boolean},
        {"TVKConnectAccount", "tarvekId", T::Integer},
        {"TVKConnectAccount", "iAdPublisherId", T::String},
        {"TVKConnectAccount", "incrementalPaymentDownloadDate", T::Date},
        {"TVKVendor", "appleIdentifier", T::String},
        {"TVKBackgroundRequest", "tarvekId", T::Integer},
        {"TVKReportDownloadRequest", "updatedAtTimestamp", T::Integer},
        {"TVKReportDownloadRequest", "connectAccountUUID", T::String},
        {"TVKCollection", "iconData", T::Bytes},
        {"TVKProperty", "value", T::Integer},
        {"TVKProduct", "labelOrStudioOrNetworkOrDeveloperOrPublisher", T::String},
        {"TVKProduct", "productTypeIdentifier", T::Integer},
        {"TVKProduct", "starRating", T::Double},
        {"TVKProduct", "preferredStoreCountryIdentifier", T::Integer},
        {"TVKProduct", "countryIdentifiersWithSalesString", T::String},
        {"TVKProduct", "lastRankingServerUpdateDate", T::Date},
        {"TVKProduct", "forceUpdateAllReviews", T::Boolean},
        {"TVKProductTotals", "totalRevenue", T::Decimal},
        {"TVKProductTotals", "totalUnits", T::Integer},
        {"TVKProductTotals", "last6MonthsUpgrades", T::Integer},
        {"TVKProductTotals", "lastDayTotalRevenueWithIAdsAndInAppPurchases", T::Decimal},
        {"TVKReport", "isStub", T::Boolean},
        {"TVKReport", "endDateString", T::String},
        {"TVKReport", "tarvekId", T::Integer},
        {"TVKReportSummary", "totalUnitsWithRevenue", T::Integer},
        {"TVKReportSummary", "refundRevenueInUSD", T::Decimal},
        {"TVKReportRecord", "countryIdentifier", T::Integer},
        {"TVKReportRecord", "totalRevenueInUSD", T::Decimal},  // inherited
        {"TVKMonthlyFinancialSummary", "startDate", T::Date},  // inherited
        {"TVKAppRankingDay", "rank", T::Integer},  // two levels up
        {"TVKAppRankingDay", "medianRank", T::Integer},
        {"TVKAppRankingHour", "migratedFromTQ2", T::Boolean},
        {"TVKCompetitiveRankingDay", "maxRank", T::Integer},
        {"TVKCompetitiveRankingHour", "startOfDay", T::Date},
        {"TVKCompetitiveRankingHour", "genreId", T::String},
        {"TVKCompetitiveProduct", "graphColor", T::String},
        {"TVKReview", "starRating", T::Integer},
        {"TVKReview", "userDSID", T::String},
        {"TVKReview", "dateDownloaded", T::Date},
        {"TVKRatingsBreakdown", "averageRating", T::Double},
        {"TVKRatingsBreakdown", "threeStarRatings", T::Integer},
        {"TVKIAdDayData", "eCPM", T::Decimal},
        {"TVKIAdDayData", "iadFillRate", T::Decimal},
        {"TVKIAdDayData", "impressions", T::Integer},
        {"TVKEvent", "type", T::Integer},
        {"TVKEvent", "start", T::Date},
        {"TVKPayment", "reconciled", T::Boolean},
        {"TVKPaymentRecord", "fxRate", T::Decimal},
        {"TVKPaymentRecord", "isIAd", T::Boolean},
        {"TVKPaymentRecord", "monthlyFinancialReportTarvekId", T::Integer},
        {"TVKCurrencyExchangeRate", "rateToUSD", T::Decimal},
        {"TVKCurrencyExchangeRate", "currencyIdentifier", T::Integer},
        {"TVKPartner", "taxId", T::String},
        {"TVKPartnerSplit", "calculationValue", T::Decimal},
        {"TVKPartnerSplit", "storedSplitType", T::Integer},
        {"TVKPartnerPayment", "reportGenerationDate", T::Date},
        {"TVKPartnerPayment", "amountPaid", T::Decimal},
        {"TVKNewsItem", "newsDate", T::Date},
        {"TVKLogEntry", "extendedDetails", T::String},
        {"TVKUserNotification", "severity", T::Integer},
        {"TVKUserNotification", "serverDate", T::Date},
    };
    for (const Row& row : rows) {
        const EntityDescription* e = model->entity(row.entity);
        // Fatal, because the next line dereferences the entity. One unknown name therefore ends
        // the whole test, and later rows are not examined; a wrong type further down is non-fatal
        // and lets the loop continue.
        ASSERT_TRUE(e) << row.entity;
        const AttributeDescription* a = e->attribute(row.attribute);
        ASSERT_TRUE(a) << row.entity << "." << row.attribute;
        EXPECT_EQ(a->type(), row.type) << row.entity << "." << row.attribute;
    }

    // The cached totals: 75 fields, amounts decimal and counts integer by name.
    const EntityDescription* totals = model->entity("TVKProductTotals");
    ASSERT_EQ(totals->attributes().size(), 75u);
    for (const AttributeDescription* a : totals->attributes()) {
        const bool amount = a->name().endsWith("Revenue") || a->name().endsWith("RevenueWithIAds") ||
                            a->name().endsWith("RevenueWithIAdsAndInAppPurchases");
        EXPECT_EQ(a->type(), amount ? T::Decimal : T::Integer) << a->name().toStdString();
    }
    // The field names are not a full grid of period and measure, so some are probed one by one.
    // For example last7DaysGifts must exist while last14DaysGifts must not, although
    // last14DaysTotalUnits does.
    for (const char* name : {"totalIAdRevenue", "totalRevenueWithIAds", "totalUnitsWithRevenue", "last7DaysGifts",
                             "lastDayPromoUnits", "lastYearIAdRevenue", "last14DaysTotalUnits"})
        EXPECT_TRUE(totals->attribute(name)) << name;
    // The all-time fields do not repeat the word "total": they are totalRevenue and totalUnits, as
    // in the rows above, and the doubled forms must not exist.
    for (const char* name : {"totalTotalRevenue", "totalTotalUnits", "last14DaysGifts", "lastMonthPaidUnits"})
        EXPECT_FALSE(totals->attribute(name)) << name;

    // Defaults: only these attributes start with a value; everything else starts absent.
    const QHash<QString, QVariant> defaults = {
        {"TVKConnectAccount.name", QStringLiteral("Connect Account")},
        {"TVKProduct.hiddenApp", false},
        {"TVKProduct.removedFromStore", false},
        {"TVKProduct.downloadRankings", true},
        {"TVKProduct.downloadReviews", true},
        {"TVKReview.read", false},
        {"TVKLogEntry.read", false},
        {"TVKLogEntry.cleared", false},
    };
    // Counts defaults found in the model, to catch a table key that matches no attribute. The loop
    // walks the model and not the table, so such a key would otherwise go unnoticed: with one of
    // the eight keys misspelt, the count would be seven.
    int withDefault = 0;
    for (const EntityDescription* e : model->entities()) {
        for (const AttributeDescription* a : e->attributes()) {
            // Inherited attributes are listed again on each sub-entity. Skipping them makes the
            // key name the declaring entity and counts a default once, however many sub-entities
            // share it.
            if (a->entity() != e) continue;
            const QString key = e->name() + "." + a->name();
            if (a->defaultValue().isValid()) ++withDefault;
            // A key outside the table yields an invalid QVariant, which must equal the attribute's
            // own invalid default. An unlisted default fails here just as a wrong value does.
            // False is a value and differs from absent: TVKProduct.hiddenApp starts as false,
            // while forceUpdateAllReviews starts with nothing.
            EXPECT_EQ(a->defaultValue(), defaults.value(key)) << key.toStdString();
        }
    }
    EXPECT_EQ(withDefault, defaults.size());
}

// Checks a table of single relationships first and then rules that must hold for the whole model,
// so a relationship added later is covered by the rules even without a row of its own.
TEST(ApplicationModel, RelationshipsHaveDestinationsInversesAndDeleteRules) {
    const auto model = applicationModel();
    ASSERT_TRUE(model);
    struct Row {
        const char* entity;
        const char* relationship;
        const char* destination;
        bool toMany;
        const char* inverse;  // "" when the relationship names none
        DeleteRule rule;
    };
    using R = DeleteRule;
    const QList<Row> rows = {
        {"TVKTarvekAccount", "connectAccounts", "TVKConnectAccount", true, "tarvekAccount", R::Cascade},
        {"TVKTarvekAccount", "userNotifications", "TVKUserNotification", true, "tarvekAccount", R::Cascade},
        {"TVKConnectAccount", "tarvekAccount", "TVKTarvekAccount", false, "connectAccounts", R::Nullify},
        {"TVKConnectAccount", "backgroundRequests", "TVKBackgroundRequest", true, "connectAccount", R::Cascade},
        {"TVKConnectAccount", "userNotifications", "TVKUserNotification", true, "connectAccount", R::Cascade},
        {"TVKConnectAccount", "partners", "TVKPartner", true, "connectAccount", R::Cascade},
        {"TVKVendor", "reports", "TVKReport", true, "vendor", R::Nullify},
        {"TVKVendor", "payments", "TVKPayment", true, "vendor", R::Nullify},
        {"TVKBackgroundRequest", "connectAccount", "TVKConnectAccount", false, "backgroundRequests", R::Nullify},
        {"TVKCollection", "products", "TVKProduct", true, "collections", R::Nullify},
        {"TVKProduct", "collections", "TVKCollection", true, "products", R::Nullify},
        {"TVKProduct", "parent", "TVKProduct", false, "inAppPurchases", R::Nullify},
        {"TVKProduct", "inAppPurchases", "TVKProduct", true, "parent", R::Nullify},
        {"TVKProduct", "totals", "TVKProductTotals", false, "product", R::Cascade},
        {"TVKProductTotals", "product", "TVKProduct", false, "totals", R::Nullify},
        {"TVKProduct", "monthlyFreeSummaries", "TVKMonthlyFreeSummary", true, "product", R::Cascade},
        {"TVKProduct", "reportRecords", "TVKReportRecord", true, "product", R::Cascade},
        {"TVKProduct", "dailyRankings", "TVKAppRankingDay", true, "product", R::Cascade},
        {"TVKProduct", "hourlyRankings", "TVKAppRankingHour", true, "product", R::Cascade},
        {"TVKProduct", "partnerShares", "TVKPartnerShare", true, "product", R::Nullify},
        {"TVKProduct", "iAdDayData", "TVKIAdDayData", true, "product", R::Cascade},
        {"TVKProduct", "ratingsBreakdowns", "TVKRatingsBreakdown", true, "product", R::Cascade},
        {"TVKReport", "yearlySummaries", "TVKYearlySummary", true, "report", R::Cascade},
        {"TVKReport", "monthlyFinancialSummaries", "TVKMonthlyFinancialSummary", true, "report", R::Cascade},
        {"TVKReport", "records", "TVKReportRecord", true, "report", R::Cascade},
        {"TVKReport", "vendor", "TVKVendor", false, "reports", R::Nullify},
        // Shared to-ones of the abstract parents: inverses of one to-many per sub-entity.
        {"TVKReportSummary", "product", "TVKProduct", false, "", R::Nullify},
        {"TVKReportSummary", "report", "TVKReport", false, "", R::Nullify},
        {"TVKAppRanking", "product", "TVKProduct", false, "", R::Nullify},
        {"TVKCompetitiveRankingDay", "competitiveProduct", "TVKCompetitiveProduct", false, "dailyRankings", R::Nullify},
        {"TVKCompetitiveRankingHour", "competitiveProduct", "TVKCompetitiveProduct", false, "hourlyRankings", R::Nullify},
        {"TVKCompetitiveProduct", "hourlyRankings", "TVKCompetitiveRankingHour", true, "competitiveProduct", R::Cascade},
        {"TVKCompetitiveProduct", "product", "TVKProduct", false, "competitiveProducts", R::Nullify},
        {"TVKReview", "product", "TVKProduct", false, "reviews", R::Nullify},
        {"TVKPayment", "records", "TVKPaymentRecord", true, "payment", R::Cascade},
        {"TVKPayment", "partnerPayment", "TVKPartnerPayment", true, "payment", R::Cascade},
        {"TVKPartnerShare", "product", "TVKProduct", false, "partnerShares", R::Nullify},
        {"TVKPartnerShare", "splits", "TVKPartnerSplit", true, "share", R::Cascade},
        {"TVKPartnerShare", "partnerPayments", "TVKPartnerPayment", true, "share", R::Cascade},
        {"TVKPartnerPayment", "share", "TVKPartnerShare", false, "partnerPayments", R::Nullify},
        {"TVKUserNotification", "connectAccount", "TVKConnectAccount", false, "userNotifications", R::Nullify},
    };
    for (const Row& row : rows) {
        const std::string where = std::string(row.entity) + "." + row.relationship;
        const EntityDescription* e = model->entity(row.entity);
        ASSERT_TRUE(e) << where;
        const RelationshipDescription* r = e->relationship(row.relationship);
        ASSERT_TRUE(r) << where;
        // Requires a row to name the entity that declares the relationship. An inherited one, such
        // as product on TVKYearlySummary, would be found by the lookup but fail here, because it
        // belongs to TVKReportSummary.
        EXPECT_EQ(r->entity(), e) << where;
        EXPECT_EQ(r->destination()->name(), row.destination) << where;
        EXPECT_EQ(r->isToMany(), row.toMany) << where;
        // A relationship without an inverse is turned into a null string first, so those rows are
        // compared without dereferencing a null pointer.
        EXPECT_EQ(r->inverse() ? r->inverse()->name() : QString(), row.inverse) << where;
        EXPECT_EQ(r->deleteRule(), row.rule) << where;
    }
    // Sub-entities reach the shared to-one through inheritance.
    EXPECT_EQ(model->entity("TVKYearlySummary")->relationship("product"),
              model->entity("TVKReportSummary")->relationship("product"));
    // Inverses need not point both ways. TVKProduct.dailyRankings names TVKAppRanking.product as
    // its inverse, which is the very object that TVKAppRankingHour inherits, yet that to-one names
    // no inverse because the daily and hourly to-manys both lead to it.
    EXPECT_EQ(model->entity("TVKProduct")->relationship("dailyRankings")->inverse(),
              model->entity("TVKAppRankingHour")->relationship("product"));

    // Across the whole model: only those three to-ones name no inverse, every to-many
    // names one, nothing denies, and a cascade leaves a to-one only towards the totals.
    QStringList withoutInverse;
    for (const EntityDescription* e : model->entities()) {
        for (const RelationshipDescription* r : e->relationships()) {
            // Visits each relationship once, at its declaring entity. Without this,
            // TVKReportSummary.product would be listed again for each of the seven summaries and
            // the exact list compared below would not match.
            if (r->entity() != e) continue;
            const QString where = e->name() + "." + r->name();
            if (!r->inverse()) withoutInverse << where;
            EXPECT_NE(r->deleteRule(), DeleteRule::Deny) << where.toStdString();
            // A cascade from a to-one would let the deletion of one child remove its owner. The
            // totals are the exception, since a product owns exactly that one object.
            if (r->deleteRule() == DeleteRule::Cascade && !r->isToMany()) {
                EXPECT_EQ(where, "TVKProduct.totals");
            }
            // Looks at the child's end of a one-to-many: deleting the child must just clear the
            // link and leave the parent alone. Many-to-many pairs, such as collections and
            // products, do not enter this branch.
            if (r->isToMany() && r->inverse() && !r->inverse()->isToMany()) {
                EXPECT_EQ(r->inverse()->deleteRule(), DeleteRule::Nullify) << where.toStdString();
            }
        }
    }
    withoutInverse.sort();
    // The comparison is exact, and the rows above show all three names to be to-one. Together that
    // proves that no to-many lacks an inverse.
    EXPECT_EQ(withoutInverse, (QStringList{"TVKAppRanking.product", "TVKReportSummary.product", "TVKReportSummary.report"}));
    // Yearly and monthly financial summaries hang from their report only.
    const EntityDescription* product = model->entity("TVKProduct");
    // Covers relationships of any delete rule, not just cascades. It explains why these two
    // summary kinds are absent from the product's cascade list in the next test but present in the
    // report's.
    for (const RelationshipDescription* r : product->relationships())
        EXPECT_TRUE(r->destination()->name() != "TVKYearlySummary" && r->destination()->name() != "TVKMonthlyFinancialSummary")
            << r->name().toStdString();
}

// Compares complete lists, so an entity that is newly reached fails the test just as one that is
// no longer reached. The walk works on the model alone; no objects are created or deleted here.
TEST(ApplicationModel, DeleteRulesRemoveWhatHangsFromAnAccountOrAProductAndNothingElse) {
    const auto model = applicationModel();
    ASSERT_TRUE(model);
    // Holds 29 of the 36 concrete entities. The connect account itself is not among them, because
    // nothing it owns cascades back to it. TVKTarvekAccount stays out too, since the link up to it
    // is nullified.
    QStringList fromAccount = {"TVKVendor",
                               "TVKProduct",
                               "TVKProductTotals",
                               "TVKCompetitiveProduct",
                               "TVKCompetitiveRankingDay",
                               "TVKCompetitiveRankingHour",
                               "TVKDailySummary",
                               "TVKWeeklySummary",
                               "TVKMonthlySummary",
                               "TVKYearlySummary",
                               "TVKMonthlyFreeSummary",
                               "TVKMonthlyFinancialSummary",
                               "TVKReportRecord",
                               "TVKAppRankingDay",
                               "TVKAppRankingHour",
                               "TVKIAdDayData",
                               "TVKEvent",
                               "TVKReview",
                               "TVKRatingsBreakdown",
                               "TVKReport",
                               "TVKPayment",
                               "TVKPaymentRecord",
                               "TVKPartner",
                               "TVKPartnerShare",
                               "TVKPartnerSplit",
                               "TVKPartnerPayment",
                               "TVKCollection",
                               "TVKBackgroundRequest",
                               "TVKUserNotification"};
    fromAccount.sort();
    EXPECT_EQ(cascadeReach(*model, "TVKConnectAccount"), fromAccount);

    // In-app purchases and partner shares are linked with the nullify rule, so neither TVKProduct
    // nor TVKPartnerShare appears: deleting an app leaves its purchases behind without a parent.
    QStringList fromProduct = {"TVKProductTotals",
                               "TVKCompetitiveProduct",
                               "TVKCompetitiveRankingDay",
                               "TVKCompetitiveRankingHour",
                               "TVKDailySummary",
                               "TVKWeeklySummary",
                               "TVKMonthlySummary",
                               "TVKMonthlyFreeSummary",
                               "TVKReportRecord",
                               "TVKAppRankingDay",
                               "TVKAppRankingHour",
                               "TVKIAdDayData",
                               "TVKEvent",
                               "TVKReview",
                               "TVKRatingsBreakdown"};
    fromProduct.sort();
    EXPECT_EQ(cascadeReach(*model, "TVKProduct"), fromProduct);

    // These are all seven concrete kinds under TVKReportSummary, so deleting a report takes every
    // sort of summary with it.
    QStringList fromReport = {"TVKDailySummary",       "TVKWeeklySummary",           "TVKMonthlySummary", "TVKYearlySummary",
                              "TVKMonthlyFreeSummary", "TVKMonthlyFinancialSummary", "TVKReportRecord"};
    fromReport.sort();
    EXPECT_EQ(cascadeReach(*model, "TVKReport"), fromReport);
    // A small case to follow by hand: splits and partnerPayments are the share's two cascades, and
    // a partner payment has none of its own, so the walk ends after one step.
    EXPECT_EQ(cascadeReach(*model, "TVKPartnerShare"), (QStringList{"TVKPartnerPayment", "TVKPartnerSplit"}));
    // A start may have relationships and still reach nothing: TVKVendor's reports and payments are
    // nullified. The two abstract entries show that none of their sub-entities cascades either.
    for (const char* leaf : {"TVKReview", "TVKEvent", "TVKVendor", "TVKCollection", "TVKReportSummary", "TVKRanking",
                             "TVKUserNotification", "TVKPartnerPayment"})
        EXPECT_TRUE(cascadeReach(*model, leaf).isEmpty()) << leaf;
}

TEST(ApplicationModel, SubEntityHierarchies) {
    const auto model = applicationModel();
    ASSERT_TRUE(model);
    const EntityDescription* summary = model->entity("TVKReportSummary");
    EXPECT_TRUE(summary->isAbstract());
    EXPECT_EQ(names(summary->subentities()),
              (QStringList{"TVKDailySummary", "TVKMonthlyFinancialSummary", "TVKMonthlyFreeSummary", "TVKMonthlySummary",
                           "TVKReportRecord", "TVKWeeklySummary", "TVKYearlySummary"}));
    for (const EntityDescription* sub : summary->subentities()) {
        EXPECT_FALSE(sub->isAbstract()) << sub->name().toStdString();
        EXPECT_TRUE(sub->subentities().empty());
        // Only the record adds a field of its own.
        const size_t own = sub->name() == "TVKReportRecord" ? 1 : 0;
        // The property list of a sub-entity includes what it inherits, so a kind that adds nothing
        // has exactly as many properties as its parent, not zero.
        EXPECT_EQ(sub->properties().size(), summary->properties().size() + own) << sub->name().toStdString();
    }

    const EntityDescription* ranking = model->entity("TVKRanking");
    const EntityDescription* appRanking = model->entity("TVKAppRanking");
    EXPECT_TRUE(ranking->isAbstract());
    EXPECT_TRUE(appRanking->isAbstract());
    EXPECT_EQ(names(ranking->subentities()),
              (QStringList{"TVKAppRanking", "TVKCompetitiveRankingDay", "TVKCompetitiveRankingHour"}));
    EXPECT_EQ(names(appRanking->subentities()), (QStringList{"TVKAppRankingDay", "TVKAppRankingHour"}));
    // The root is the top of the tree, not the direct parent: from TVKAppRankingDay the climb
    // passes TVKAppRanking and ends at TVKRanking.
    EXPECT_EQ(model->entity("TVKAppRankingDay")->root(), ranking);
    EXPECT_TRUE(model->entity("TVKAppRankingHour")->isKindOf(appRanking));
    EXPECT_FALSE(model->entity("TVKCompetitiveRankingHour")->isKindOf(appRanking));
    // Competitor rows have no product, only their competitor.
    EXPECT_FALSE(model->entity("TVKCompetitiveRankingDay")->relationship("product"));

    QStringList abstract, withParent;
    for (const EntityDescription* e : model->entities()) {
        if (e->isAbstract()) abstract << e->name();
        if (e->parent()) withParent << e->name();
    }
    abstract.sort();
    EXPECT_EQ(abstract, (QStringList{"TVKAppRanking", "TVKRanking", "TVKReportSummary"}));
    // TVKAppRanking is one of the five rankings, since it has a parent although it is abstract
    // itself. TVKRanking and TVKReportSummary head their trees and are not counted.
    EXPECT_EQ(withParent.size(), 12);  // seven summaries, five rankings
}

// Writes a small set of linked rows in one transaction, reads them back through relationships and
// predicates, then closes the file and opens it again. The values are chosen so that sibling kinds
// sharing a parent can be told apart.
TEST(ApplicationModel, MakesAStoreFileWhoseTablesHoldEveryEntity) {
    const auto model = applicationModel();
    ASSERT_TRUE(model);
    // Declared before the store, so on any exit, including a failed assertion, the store is
    // destroyed first and its file is closed before the directory is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tarvek.storedata"));
    Error error;
    auto store = SqliteStore::open(path, model, {}, &error);
    ASSERT_TRUE(store) << error.localizedDescription().toStdString() << " " << error.localizedFailureReason().toStdString();
    // There is one root per inheritance tree: 39 entities less the 12 that have a parent leaves
    // 27.
    EXPECT_EQ(store->schema().roots().size(), 27u);

    // Builds a row with one slot per property, inherited ones included, and fills it by property
    // index. Slots not named in the map stay empty. The lambda returns a value, so it cannot use
    // fatal assertions: an unknown name is reported and skipped, which keeps a negative index out
    // of the row, and a failed insert is reported and returns a null id.
    const auto insert = [&](const char* entityName, const QVariantMap& values) {
        const EntityDescription* e = model->entity(entityName);
        RowValues row(e->properties().size());
        for (auto it = values.begin(); it != values.end(); ++it) {
            const int index = e->propertyIndex(it.key());
            EXPECT_GE(index, 0) << entityName << "." << it.key().toStdString();
            if (index >= 0) row[size_t(index)] = it.value();
        }
        const ObjectId id = store->insertRow(e, row, &error);
        EXPECT_FALSE(id.isNull()) << entityName << ": " << error.localizedFailureReason().toStdString();
        return id;
    };
    // Reads the far end of a relationship. A failed read is turned into an empty list, so it looks
    // the same as a source with nothing related to it.
    const auto ids = [&](const ObjectId& source, const char* entity, const char* relationship) {
        return store->relatedIds(source, model->entity(entity)->relationship(relationship), &error).value_or(QList<ObjectId>());
    };

    ASSERT_TRUE(store->beginTransaction(&error));
    // Every concrete entity takes an empty row.
    for (const EntityDescription* e : model->entities())
        if (!e->isAbstract()) insert(e->name().toUtf8().constData(), {});

    const ObjectId account = insert("TVKConnectAccount", {{"name", "Shop"}, {"uuid", "U1"}});
    const ObjectId app = insert("TVKProduct", {{"name", "App"}, {"connectAccount", QVariant::fromValue(account)}});
    // The purchase gets a parent but no account and no totals, so the fetch over both of those
    // further down matches the app alone.
    const ObjectId iap = insert("TVKProduct", {{"name", "Coins"}, {"parent", QVariant::fromValue(app)}});
    const ObjectId report = insert("TVKReport", {{"type", "Daily"}, {"connectAccount", QVariant::fromValue(account)}});
    const QVariant appRef = QVariant::fromValue(app), reportRef = QVariant::fromValue(report);
    const ObjectId daily = insert("TVKDailySummary", {{"paidUnits", 3}, {"product", appRef}, {"report", reportRef}});
    // Linked to the product but not to the report. TVKProduct has no to-many for this kind, so the
    // row can be found from the product only by a fetch on the summary's own product field.
    insert("TVKYearlySummary", {{"paidUnits", 40}, {"product", appRef}});
    const ObjectId record =
        insert("TVKReportRecord",
               {{"countryIdentifier", 143441}, {"totalRevenueInUSD", dec("1.99")}, {"product", appRef}, {"report", reportRef}});
    const ObjectId rankDay = insert("TVKAppRankingDay", {{"rank", 4}, {"maxRank", 4}, {"product", appRef}});
    const ObjectId rival = insert("TVKCompetitiveProduct", {{"name", "Rival"}, {"product", appRef}});
    const ObjectId rivalDay =
        insert("TVKCompetitiveRankingDay", {{"rank", 9}, {"maxRank", 9}, {"competitiveProduct", QVariant::fromValue(rival)}});
    const ObjectId rivalHour =
        insert("TVKCompetitiveRankingHour",
               {{"rank", 8}, {"startOfDay", dayValue(3)}, {"competitiveProduct", QVariant::fromValue(rival)}});
    const ObjectId totals = insert("TVKProductTotals", {{"totalRevenue", dec("12.5")}, {"totalUnits", 7}});
    const ObjectId collection = insert("TVKCollection", {{"name", "Favourites"}});
    // The link is written from the product's side and read back from the totals' side below, which
    // shows that both ends see one relationship.
    EXPECT_TRUE(store->setRelatedIds(app, model->entity("TVKProduct")->relationship("totals"), {totals}, &error));
    // A many-to-many link, also written at one end and read from the other: the purchase must find
    // this collection through its own collections relationship.
    EXPECT_TRUE(store->setRelatedIds(collection, model->entity("TVKCollection")->relationship("products"), {app, iap}, &error));
    ASSERT_TRUE(store->commitTransaction(&error)) << error.localizedFailureReason().toStdString();

    // Each to-many reads only its own sub-entity's rows of the shared tables.
    EXPECT_EQ(ids(app, "TVKProduct", "dailySummaries"), QList<ObjectId>{daily});
    // Three summary rows point at the app through the same inherited product field: daily, yearly
    // and record. The answer must hold just the record, so the kind of row is part of the lookup.
    EXPECT_EQ(ids(app, "TVKProduct", "reportRecords"), QList<ObjectId>{record});
    EXPECT_EQ(ids(report, "TVKReport", "records"), QList<ObjectId>{record});
    EXPECT_EQ(ids(app, "TVKProduct", "dailyRankings"), QList<ObjectId>{rankDay});
    // The daily ranking does refer to this app through the to-one that both ranking kinds inherit,
    // yet it must not appear among the hourly ones.
    EXPECT_TRUE(ids(app, "TVKProduct", "hourlyRankings").isEmpty());
    EXPECT_EQ(ids(rival, "TVKCompetitiveProduct", "dailyRankings"), QList<ObjectId>{rivalDay});
    EXPECT_EQ(ids(rival, "TVKCompetitiveProduct", "hourlyRankings"), QList<ObjectId>{rivalHour});
    EXPECT_EQ(ids(app, "TVKProduct", "inAppPurchases"), QList<ObjectId>{iap});
    EXPECT_EQ(ids(totals, "TVKProductTotals", "product"), QList<ObjectId>{app});
    EXPECT_EQ(ids(iap, "TVKProduct", "collections"), QList<ObjectId>{collection});

    // The same field name on two sibling kinds is two columns: each reads back its own.
    const auto rivalRow = store->readRow(rivalDay, &error);
    ASSERT_TRUE(rivalRow);
    // The index comes from the entity stored in the row that was read, because a position in the
    // values makes sense only for that entity's property list.
    EXPECT_EQ(rivalRow->values[size_t(rivalRow->entity->propertyIndex("maxRank"))].toLongLong(), 9);
    // Returns how many rows match, or -1 when the fetch fails, so a failure cannot be mistaken for
    // a count of zero. The parsed predicate is unwrapped without a check, so the format must be
    // valid.
    const auto count = [&](const char* entity, const QString& format, const QVariantList& arguments) {
        FetchRequest request;
        request.entityName = QString::fromLatin1(entity);
        request.predicate = Predicate::parse(format, arguments, &error).value();
        request.resultType = FetchResultType::Count;
        const auto result = store->execute(request, &error);
        return result ? result->count : -1;  // -1: the fetch failed
    };
    // Parsing is not told the entity, so the predicate itself is accepted and the unknown field is
    // refused when the fetch runs. Both day kinds declare maxRank separately, and their common
    // parent does not have it.
    EXPECT_EQ(count("TVKRanking", "maxRank == 9", {}), -1);  // not a field of the parent
    EXPECT_EQ(count("TVKAppRankingDay", "maxRank == 9", {}), 0);
    // The rival's day row holds 9 and the app's holds 4, so the same condition gives one match
    // here and none on the line before.
    EXPECT_EQ(count("TVKCompetitiveRankingDay", "maxRank == 9", {}), 1);
    // A fetch on the parent finds every kind; the yearly summary has no product end of its own.
    EXPECT_EQ(count("TVKReportSummary", "product == %@", {appRef}), 3);
    // The ranks 4, 9 and 8 match across three different kinds. The empty rows inserted at the
    // start have no rank and so do not add to the count.
    EXPECT_EQ(count("TVKRanking", "rank > 3", {}), 3);
    // Follows two to-one links from the product in a single predicate. Only the app has both an
    // account named Shop and totals with 7 units.
    EXPECT_EQ(count("TVKProduct", "connectAccount.name == 'Shop' AND totals.totalUnits == 7", {}), 1);

    // Closes the store, so the metadata and the second open below work from what is in the file
    // and not from an open store.
    store.reset();
    const auto metadata = readStoreMetadata(path, &error);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->modelVersion, kVersion);
    // The file already exists this time, so this checks that a store made from the model is
    // accepted again with the same model.
    EXPECT_TRUE(SqliteStore::open(path, model, {}, &error)) << error.localizedFailureReason().toStdString();
}
