// The Reviews tab's model and query without a window: the order as the settings hold
// it, the rows a version, an order and a search leave, the read flags over them, and
// the review remembered per group.
#include "details_test_support.h"

#include "desktop/modules/details/reviews_model.h"

#include "common/document/document_settings.h"
#include "common/model/product_group.h"
#include "common/model/tvk_review.h"

namespace {

using namespace details_test;
using reviews::SortDescriptor;

TEST(ReviewsQuery, TheOrderIsReadForgivinglyAndAHeaderClickPutsItsKeyFirst) {
    auto entry = [](const char* key, bool ascending) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)}, {QStringLiteral("ascending"), ascending}};
    };
    struct Case {
        const char* name;
        QVariant stored;
        QList<SortDescriptor> read;
    };
    const Case cases[] = {
        {"nothing", QVariant(), {{"date", false}}},
        {"not a list", QVariant(QStringLiteral("date")), {{"date", false}}},
        {"unknown keys only", QVariantList{entry("colour", true)}, {{"date", false}}},
        {"a key twice",
         QVariantList{entry("title", true), entry("title", false), entry("read", false)},
         {{"title", true}, {"read", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reviews::sortDescriptorsFromValue(c.stored), c.read);
        EXPECT_EQ(reviews::sortDescriptorsFromValue(reviews::valueFromSortDescriptors(c.read)), c.read);
    }
    const QList<SortDescriptor> three{{"date", false}, {"title", true}, {"read", true}};
    EXPECT_EQ(reviews::sortedByColumn(three, 1, true),
              (QList<SortDescriptor>{{"starRating", true}, {"date", false}, {"title", true}}));
    EXPECT_EQ(reviews::sortedByColumn(three, 2, false),
              (QList<SortDescriptor>{{"title", false}, {"date", false}, {"read", true}}));
    EXPECT_EQ(reviews::sortedByColumn(three, 9, false), three);
}

class ReviewsModelTest : public DetailsTest {
protected:
    struct Row {
        const char* version;
        int stars;
        const char* title;
        const char* reviewer = "";
    };
    // One product's reviews, a day apart, the first newest.
    void makeReviews(const QList<Row>& rows) {
        productId = makeAccount({"Game"}).first();
        inStoreDo([&](const ManagedObjectContextPtr& c) {
            auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, productId));
            double when = 800000000;
            for (const Row& row : rows) {
                auto review = tvk_insertIntoContext<TVKReview>(c);
                review->setProduct(product);
                review->setVersion(QString::fromLatin1(row.version));
                review->setStarRating(row.stars);
                review->setTitle(QString::fromUtf8(row.title));
                review->setText(QStringLiteral("Text"));
                review->setReviewer(QString::fromUtf8(row.reviewer));
                review->setDate(platform::Date::fromReferenceSeconds(when));
                when -= 86400;
            }
        });
        QApplication::processEvents();
    }
    std::unique_ptr<TVKReviewsModel> makeModel() {
        auto model = std::make_unique<TVKReviewsModel>(context, defaults.get(), nullptr, &document->settings(), services.alerts);
        model->setProductGroup(ProductGroup::productGroupWithProducts({object<TVKProduct>(productId)}));
        return model;
    }
    static QStringList titles(const QList<reviews::ReviewPtr>& rows) {
        QStringList out;
        for (const auto& review : rows) out << review->title();
        return out;
    }
    ObjectId productId;
};

TEST_F(ReviewsModelTest, TheRowsFollowTheVersionTheOrderAndTheSearchAndTheFlagsTakeOnlyThem) {
    makeReviews({{"1.0", 2, "Crashes", "Kim"}, {"1.1", 5, "Great"}, {"1.0", 4, "Good", "crash tester"}, {"1.1", 1, "Bad"}});
    auto model = makeModel();
    EXPECT_EQ(model->versions(), (QStringList{"1.0", "1.1"}));
    EXPECT_EQ(titles(model->rows()), (QStringList{"Crashes", "Great", "Good", "Bad"}));  // newest first

    model->setSortDescriptors({{"starRating", true}});
    EXPECT_EQ(titles(model->rows()), (QStringList{"Bad", "Crashes", "Good", "Great"}));
    // The order is the document's now: another model reads it.
    EXPECT_EQ(titles(makeModel()->rows()), (QStringList{"Bad", "Crashes", "Good", "Great"}));

    model->setSelectedVersion(QStringLiteral("1.0"));
    EXPECT_EQ(model->breakdownSource(), reviews::BreakdownSource::CountedVersion);
    EXPECT_EQ(titles(model->rows()), (QStringList{"Crashes", "Good"}));
    model->setSelectedVersion(std::nullopt);
    // The search reads titles and reviewers alike.
    model->setSearchText(QStringLiteral("CRASH"));
    EXPECT_EQ(titles(model->rows()), (QStringList{"Crashes", "Good"}));
    EXPECT_EQ(model->numberOfUnreadReviews(), 4);  // the search does not count
    model->markAll(true);
    EXPECT_EQ(model->numberOfUnreadReviews(), 2);
    model->setSearchText(QString());
    // The next unread after a row, wrapping to the first.
    EXPECT_EQ(titles(model->rows()), (QStringList{"Bad", "Crashes", "Good", "Great"}));
    EXPECT_EQ(model->nextUnreadRow(0), 3);
    EXPECT_EQ(model->nextUnreadRow(3), 0);
    model->markAll(true);
    EXPECT_EQ(model->nextUnreadRow(-1), -1);
    EXPECT_TRUE(module_test::waitFor([&] {
        return inStore([&](const ManagedObjectContextPtr& c) {
                   int unread = 0;
                   for (const auto& object :
                        tvk_findInContext(QStringLiteral("TVKReview"), c, QString(), {}).value_or(ManagedObjectList()))
                       unread += !std::static_pointer_cast<TVKReview>(object)->wasRead();
                   return unread;
               }) == 0;
    }));
}

// The bars show the store's counts, each kind summed over the stores (a breakdown
// without a store counts nowhere), and the stars the products' average; the newest
// version shows the store's current-version counts and their mean, an older one
// counts its stored reviews. The store having given nothing leaves no figures.
TEST_F(ReviewsModelTest, TheBarsAndStarsShowTheStoresBreakdownsOfTheChosenVersions) {
    makeReviews({{"2.0", 1, "Lost my data"}, {"2.0", 5, "Love it"}, {"1.0", 4, "Good"}, {"1.0", 4, "Fine"}, {"1.0", 2, "Meh"}});
    auto model = makeModel();
    EXPECT_FALSE(model->breakdown());
    EXPECT_EQ(model->stars(), 0);

    storeRatings(productId, 4.5,
                 {{0, 143441, {7, 1, 2, 10, 30}},
                  {0, 143444, {3, 0, 0, 5, 10}},
                  {0, std::nullopt, {100, 100, 100, 100, 100}},
                  {1, 143441, {4, 0, 0, 1, 5}}});
    model = makeModel();
    ASSERT_TRUE(model->breakdown());
    EXPECT_EQ(model->breakdown()->counts, (std::array<qint64, 5>{10, 1, 2, 15, 40}));
    EXPECT_EQ(model->breakdown()->total, 68);
    EXPECT_DOUBLE_EQ(model->breakdown()->share(0), 0.25);
    EXPECT_DOUBLE_EQ(model->breakdown()->share(4), 1.0);
    EXPECT_EQ(model->breakdown()->share(5), 0);
    EXPECT_DOUBLE_EQ(model->stars(), 4.5);

    model->setSelectedVersion(QStringLiteral("2.0"));
    EXPECT_EQ(model->breakdownSource(), reviews::BreakdownSource::CurrentVersion);
    ASSERT_TRUE(model->breakdown());
    EXPECT_EQ(model->breakdown()->counts, (std::array<qint64, 5>{4, 0, 0, 1, 5}));
    EXPECT_DOUBLE_EQ(model->stars(), 3.3);

    model->setSelectedVersion(QStringLiteral("1.0"));
    ASSERT_TRUE(model->breakdown());
    EXPECT_EQ(model->breakdown()->counts, (std::array<qint64, 5>{0, 1, 0, 2, 0}));
    EXPECT_DOUBLE_EQ(model->stars(), 10.0 / 3.0);

    EXPECT_EQ(reviews::spokenStars(4.5), "4.5 of 5 stars");
    EXPECT_EQ(reviews::spokenStars(10.0 / 3.0), "3.3 of 5 stars");
    EXPECT_EQ(reviews::spokenStars(0), "No rating");
}

// A selection the person makes is read and remembered for the group; one made while a
// reload is being shown (the tab restoring the remembered row) is read, not remembered.
TEST_F(ReviewsModelTest, ASelectedReviewIsReadAndRememberedExceptWhileAReloadIsShown) {
    makeReviews({{"1.0", 5, "First"}, {"1.0", 4, "Second"}, {"1.0", 3, "Third"}});
    auto model = makeModel();
    EXPECT_FALSE(model->rememberedReview());
    const auto second = model->rows().at(1);
    model->reviewSelected(second);
    EXPECT_TRUE(second->wasRead());
    EXPECT_EQ(makeModel()->rememberedReview(), second);

    const auto third = model->rows().at(2);
    QObject::connect(model.get(), &TVKReviewsModel::reloaded, model.get(), [&] { model->reviewSelected(third); });
    model->reloadData();
    EXPECT_TRUE(third->wasRead());
    EXPECT_EQ(model->rememberedReview(), second);
    model->reviewSelected(model->rows().at(0), false);
    EXPECT_EQ(model->rememberedReview(), second);
}

}  // namespace
