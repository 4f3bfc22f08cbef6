// Ranking rows: the chart vocabulary, the reading of the ranking server's list types,
// the derived names of a row from the store catalogue, and the series identity.
#include "common/framework/utilities/errors/kx_exception.h"
#include "common/model/tvk_app_ranking_day.h"
#include "common/model/tvk_app_ranking_hour.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_competitive_ranking_day.h"
#include "common/model/tvk_competitive_ranking_hour.h"
#include "common/model/tvk_product.h"
#include "support/rankings_model_fixture.h"
#include "support/test_helpers.h"

using testing_support::utc;

namespace {

// One row of the vocabulary table. The fields are plain C strings so that a row can hold a null
// pointer as well as "", the two forms of a missing list type.
struct ListTypeCase {
    const char* listType;
    const char* appType;
    const char* saleType;
};

// Both readers run over the same rows, so a text is checked for platform and kind together. The
// platform word may stand anywhere in the text, while "free" and "paid" count only at its start.
// "topgrossingipadapplications" begins with neither and so gives "Top Grossing", the same answer
// an empty or null text gets. Likewise "iPhone" is the answer when no platform word is found.
TEST(RankingVocabulary, ListTypesGivePlatformAndChartKind) {
    const ListTypeCase cases[] = {
        {"topfreeapplications", "iPhone", "Top Grossing"},  // "free" not at the start
        {"freeapplications", "iPhone", "Free"},
        {"PaidApplications", "iPhone", "Paid"},  // any case
        {"paidipadapplications", "iPad", "Paid"},
        {"topgrossingipadapplications", "iPad", "Top Grossing"},
        {"freemacapps", "Mac", "Free"},
        {"paid-mac-ipad-apps", "Mac", "Paid"},  // Mac is tried before iPad
        {"FREEEBOOKS", "iBook", "Free"},
        {"paidebooks-ipad", "iPad", "Paid"},  // iPad is tried before ebook
        {"", "iPhone", "Top Grossing"},
        {nullptr, "iPhone", "Top Grossing"},
    };
    for (const auto& c : cases) {
        // Keeps the null row a null QString, while the "" row becomes an empty one that is not
        // null, so the two are read as separate inputs.
        const QString listType = c.listType ? QString::fromUtf8(c.listType) : QString();
        // GoogleTest prints a null char pointer as (null), so the last row can be streamed like
        // the others.
        EXPECT_EQ(TVKRanking::appTypeForListType(listType), QString::fromUtf8(c.appType)) << c.listType;
        EXPECT_EQ(TVKRanking::saleTypeForListType(listType), QString::fromUtf8(c.saleType)) << c.listType;
    }
}

// Looks up the chart id for each pair of platform and kind, including the pairs that have no
// chart. iPhone and Mac share their ids, so an id alone does not tell the platform.
TEST(RankingVocabulary, ChartListIdsPerPlatformAndKind) {
    // The list for app rankings holds just three kinds. The two NYT kinds used below have ids for
    // iBook but are not part of it.
    EXPECT_EQ(TVKRanking::appRankingSaleTypes(), (QStringList{"Free", "Paid", "Top Grossing"}));
    // The position in this list is the index into the ids of each table row, so a kind added here
    // needs an id or "" at the same place in every row.
    const QStringList kinds{"Free", "Paid", "Top Grossing", "NYT Non-Fiction", "NYT Fiction"};
    // Per platform, the ids of the kinds above; "" for none.
    const struct {
        const char* appType;
        QStringList ids;
    } table[] = {
        {"Mac", {"27", "30", "38", "", ""}},     {"iPhone", {"27", "30", "38", "", ""}}, {"iPad", {"44", "47", "46", "", ""}},
        {"iBook", {"42", "43", "", "48", "49"}}, {"Universal", {"", "", "", "", ""}},
    };
    for (const auto& row : table)
        for (int i = 0; i < kinds.size(); ++i) {
            // For iBook the third kind, "Top Grossing", has no id although the fourth and fifth
            // have one, so a gap may lie in the middle of a row.
            const QString id = TVKRanking::popIdForSaleType(kinds[i], QString::fromUtf8(row.appType));
            // A QString comparison takes null and "" as equal, so the next check alone would
            // accept an empty text. This one demands a null string for a pair without a chart.
            EXPECT_EQ(id.isNull(), row.ids[i].isEmpty()) << row.appType << " " << kinds[i].toStdString();
            EXPECT_EQ(id, row.ids[i]) << row.appType << " " << kinds[i].toStdString();
        }
    EXPECT_TRUE(TVKRanking::popIdForSaleType("free", "Mac").isNull());  // kinds match exactly
}

// Store fixture for the row tests. It inherits the context, and rows are made inside on(), where
// the work on that context is done.
class Rankings : public rankings_fixture::ModelStore {
protected:
    // Makes a daily row that differs from its neighbours only in what the caller passes, which
    // lets the tests vary one part of the series at a time. The defaults stand for the chart that
    // the tests read back as Games, iPhone and Free. The minimum and median rank stay unset, and
    // the description test relies on that.
    std::shared_ptr<TVKAppRankingDay> dayRow(const std::shared_ptr<TVKProduct>& product, const platform::Date& date,
                                             qint64 country, const QString& genre = "6014", const QString& appType = "iPhone",
                                             const QString& saleType = "Free") {
        auto row = tvk_insertIntoContext<TVKAppRankingDay>(context);
        row->setProduct(product);
        row->setDate(date);
        row->setRank(3);
        row->setMaxRank(3);
        row->setCountryIdentifier(country);
        row->setGenreId(genre);
        row->setAppType(appType);
        row->setSaleType(saleType);
        return row;
    }
};

// Names are not stored on the row but looked up from its country number and genre id: 840 gives
// "United States" and "US", and "6014" gives "Games".
TEST_F(Rankings, DerivedNamesComeFromTheStoreCatalogue) {
    on([&] {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        product->setName("Stargazer");
        auto games = dayRow(product, utc(2013, 5, 1), 840);
        EXPECT_EQ(games->storeFrontName(), "United States");
        EXPECT_EQ(games->storeFrontCountryCode(), "US");
        EXPECT_EQ(games->categoryName(), "Games");
        // The display name joins category, platform and kind with a spaced en dash, not a hyphen,
        // so a plain "-" in the expected text would fail.
        EXPECT_EQ(games->displayName(), "Games \u2013 iPhone \u2013 Free");
        EXPECT_EQ(games->productName(), "Stargazer");

        // For genre "36" the display name has no category part, and the kind moves to the front of
        // the platform.
        auto overall = dayRow(product, utc(2013, 5, 1), 276, "36", "iPad", "Top Grossing");
        EXPECT_EQ(overall->storeFrontName(), "Germany");
        EXPECT_EQ(overall->displayName(), "Top Grossing \u2013 iPad");  // no second "Top"

        // Unknown country and category: no names at all.
        auto unknown = dayRow(product, utc(2013, 5, 1), 999999, "424242");
        EXPECT_EQ(unknown->storeFront(), nullptr);
        EXPECT_TRUE(unknown->storeFrontName().isNull());
        EXPECT_TRUE(unknown->storeFrontCountryCode().isNull());
        EXPECT_TRUE(unknown->categoryName().isNull());
        // Without a category the whole display name is null, although platform and kind are known.
        // The series identity treats the same case differently and writes "(null)" in its place.
        EXPECT_TRUE(unknown->displayName().isNull());

        // A display name on the product wins over its name. The row was made before this change,
        // so the product is asked at each call and no copy is kept in the row.
        product->setDisplayName("Stargazer Pro");
        EXPECT_EQ(games->productName(), "Stargazer Pro");
    });
}

// Each row differs from may1 in one respect, so a failing check points at the one part of the
// identity that is wrong.
TEST_F(Rankings, SeriesIdentityNamesProductCategoryPlatformKindAndCountry) {
    saveThrough();
    on([&] {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        auto other = tvk_insertIntoContext<TVKProduct>(context);
        auto may1 = dayRow(product, utc(2013, 5, 1), 840);
        auto may2 = dayRow(product, utc(2013, 5, 2), 840);
        auto germany = dayRow(product, utc(2013, 5, 1), 276);
        auto otherProduct = dayRow(other, utc(2013, 5, 1), 840);
        auto paid = dayRow(product, utc(2013, 5, 1), 840, "6014", "iPhone", "Paid");
        auto noCategory = dayRow(product, utc(2013, 5, 1), 840, "424242");

        // Read after the rows are inserted and with no save in between, so the expected texts and
        // the rows' own ids are built from the same object id.
        const QString uri = product->objectId().uriRepresentation();
        EXPECT_EQ(may1->productId(), product->objectId());
        // The first separator is a spaced hyphen and the later ones are en dashes. The country
        // appears as its number, 840, and not as a store name.
        EXPECT_EQ(may1->rankingId(), uri + " - Games \u2013 iPhone \u2013 Free \u2013 840");
        EXPECT_EQ(may1->rankingId(), may2->rankingId());  // dates are no part of the series
        EXPECT_EQ(germany->rankingId(), uri + " - Games \u2013 iPhone \u2013 Free \u2013 276");
        EXPECT_NE(otherProduct->rankingId(), may1->rankingId());
        EXPECT_NE(paid->rankingId(), may1->rankingId());
        // An unknown genre still yields an identity, with "(null)" where the category name would
        // stand.
        EXPECT_EQ(noCategory->rankingId(), uri + " - (null) \u2013 iPhone \u2013 Free \u2013 840");
        // The summaries of the analytics build the same text from the same values.
        EXPECT_EQ(TVKRanking::rankingIdFor(uri, "Games", "iPhone", "Free", 840), may1->rankingId());
    });
}

// Rows of competitors hang on a different kind of product than app rows, yet they answer productId
// and rankingId through the same parent type and in the same format.
TEST_F(Rankings, CompetitorRowsAnswerTheCompetitorsId) {
    on([&] {
        auto competitor = tvk_insertIntoContext<TVKCompetitiveProduct>(context);
        auto day = tvk_insertIntoContext<TVKCompetitiveRankingDay>(context);
        auto hour = tvk_insertIntoContext<TVKCompetitiveRankingHour>(context);
        day->setCompetitiveProduct(competitor);
        hour->setCompetitiveProduct(competitor);
        // The casts give the day row and the hour row one common type, which the braced list
        // needs. They also make the calls below go through the parent, as shared code would make
        // them.
        for (const auto& row : {std::static_pointer_cast<TVKRanking>(day), std::static_pointer_cast<TVKRanking>(hour)}) {
            row->setGenreId("6014");
            row->setAppType("iPhone");
            row->setSaleType("Paid");
            row->setCountryIdentifier(392);
            EXPECT_EQ(row->productId(), competitor->objectId());
            EXPECT_EQ(row->rankingId(),
                      competitor->objectId().uriRepresentation() + " - Games \u2013 iPhone \u2013 Paid \u2013 392");
        }
        // A row without its product has no id to name.
        auto orphan = tvk_insertIntoContext<TVKAppRankingHour>(context);
        EXPECT_TRUE(orphan->productId().isNull());
        // Only the head is compared, because no genre, platform, kind or country has been set on
        // this row.
        EXPECT_TRUE(orphan->rankingId().startsWith("(null) - "));
    });
}

TEST_F(Rankings, DescriptionsAndFetchedRowsKeepTheirClass) {
    on([&] {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        product->setName("Stargazer");
        auto day = dayRow(product, utc(2013, 5, 1), 840);
        day->setMinRank(1);
        // The expected text stops at the class name and the rest of the object description is left
        // open. The median was never set and prints as "(null)", while the minimum shows the 1 set
        // just above.
        EXPECT_TRUE(day->description().startsWith(
            "AppRanking -> productName: Stargazer appType: iPhone genreId: 6014 categoryName: Games saleType: Free "
            "storeFront: United States max rank: 3 median rank: (null) min rank: 1 objectDescription: <TVKAppRankingDay"))
            << day->description().toStdString();
        auto hour = tvk_insertIntoContext<TVKAppRankingHour>(context);
        hour->setProduct(product);
        hour->setRank(12);
        // An hour row prints a single rank instead of the three of a day row. It has no country
        // here, so the store front prints as "(null)".
        EXPECT_TRUE(hour->description().contains("storeFront: (null) rank: 12 objectDescription: <TVKAppRankingHour"))
            << hour->description().toStdString();
    });
    // The fetch below uses another context made from the root, so the two rows must first be saved
    // out of the context that made them.
    saveThrough();
    // A fetch on the abstract parent answers rows of their own classes.
    auto fresh = tvk_backgroundThreadChildContext(root);
    on(fresh, [&] {
        // An empty predicate sets no condition, so the fetch returns the day row and the hour row,
        // two in total.
        auto rows = tvk_findInContext<TVKRanking>(fresh, QString(), {});
        // Ends the block before the result is dereferenced if the fetch failed.
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 2);
        for (const auto& row : *rows) EXPECT_NO_THROW(row->productId());
    });
}

// Observes three derived keys and changes only stored values, so a notification can come only from
// the declared dependence of one on the other.
TEST_F(Rankings, DerivedNamesFollowTheirStoredValues) {
    on([&] {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        auto row = dayRow(product, utc(2013, 5, 1), 840);
        QStringList changed;
        // The results of the three calls are held in locals to the end of the block, past the
        // setters below.
        auto display = row->observeKey("displayName", [&](const QString& key) { changed << key; });
        auto front = row->observeKey("storeFrontName", [&](const QString& key) { changed << key; });
        auto series = row->observeKey("rankingId", [&](const QString& key) { changed << key; });
        // The genre feeds the category name, so this reports displayName and rankingId. The
        // country change after it reports storeFrontName and rankingId, which is why rankingId is
        // expected twice.
        row->setGenreId("6016");
        row->setCountryIdentifier(276);
        row->setRank(9);  // no derived value depends on the rank
        // Sorting leaves the order of the notifications open, while their number still counts.
        changed.sort();
        EXPECT_EQ(changed, (QStringList{"displayName", "rankingId", "rankingId", "storeFrontName"}));
    });
}

}  // namespace
