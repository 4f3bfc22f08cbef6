/*
 * Checks how categories are found by name, by genre id and by a second id, and how chart labels
 * are made from them. Three tests ask the static functions of ProductCategory, which answer from
 * the built-in resources; the last one fills a ProductCategoryCatalogue of its own through
 * addCategories, so it can choose the entries itself. Answers are pointers, and many checks
 * compare the pointers instead of the contents: two routes to a category must end at the same
 * object. An unknown key or product type is answered with a null pointer.
 */
#include "common/catalogue/product_category.h"

#include <gtest/gtest.h>

namespace {

// Makes one entry in the shape addCategories reads. The name is not in it, because it is the key
// under which the entry is stored, and "id" comes back as appleId(). An id that is missing is
// passed as an empty string: category("36", "") has a genre id alone.
QVariantMap category(const QString& genreId, const QString& id, bool isRoom = false) {
    return QVariantMap{{"genreId", genreId}, {"id", id}, {"isRoom", isRoom}};
}

}  // namespace

// A row with a name is followed both ways: the id gives the category, and its name with the same
// product type must give the same pointer. Ids count within their product type: "Games" is 6014 on
// iPhone and 12006 on Mac, and each of the two numbers misses under the other type.
TEST(ProductCategory, LookUpsPerProductType) {
    const struct {
        const char* productType;
        const char* id;
        const char* name;  // null: none
    } cases[] = {
        {"iPhone", "36", "Top Overall"},
        {"iPad", "36", "Top Overall"},
        {"Universal", "36", "Top Overall"},
        {"iPhone", "6014", "Games"},
        {"iPad", "6002", "Utilities"},
        {"iPhone", "7003", "Arcade Games"},
        {"iPhone", "7016", "Sports Games"},
        {"iPhone", "6004", "Sports"},
        {"Mac", "39", "Top Overall"},
        {"Mac", "12006", "Games"},
        {"iBook", "38", "Top Overall"},
        {"Mac", "6014", nullptr},  // an iOS genre is no Mac genre
        {"iPhone", "12006", nullptr},
        {"iPhone", "", nullptr},  // empty ids are never keys
        {"iPhone", "99999", nullptr},
        {"In-App Purchase", "36", nullptr},  // no resource for this type
        {"iphone", "36", nullptr},  // type names match exactly
        {"", "36", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.productType) + " " + c.id);
        const ProductCategory* found = ProductCategory::categoryForId(c.id, c.productType);
        if (!c.name) {
            EXPECT_EQ(found, nullptr);
            // The row has to end here: found and c.name are both null, and the checks below read
            // through them.
            continue;
        }
        // ASSERT leaves the whole test, so the rows after a failed one are not tried; going on
        // would read through a null pointer.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name(), c.name);
        EXPECT_EQ(found->genreId(), c.id);
        EXPECT_TRUE(found->appleId().isNull());  // the resources give no other ids
        EXPECT_FALSE(found->isRoom());
        EXPECT_EQ(ProductCategory::categoryForName(c.name, c.productType), found);
    }
}

TEST(ProductCategory, ProductTypesOfOneResourceShareTheirCategories) {
    const ProductCategory* iPhone = ProductCategory::categoryForName("Games", "iPhone");
    ASSERT_NE(iPhone, nullptr);
    EXPECT_EQ(ProductCategory::categoryForName("Games", "Universal"), iPhone);
    EXPECT_EQ(ProductCategory::categoryForName("Games", "iPad"), iPhone);
    // Compares the addresses of the two indexes, so equal copies for each product type would not
    // pass.
    EXPECT_EQ(ProductCategory::categoriesByNameForProductType("iPad"),
              ProductCategory::categoriesByNameForProductType("Universal"));

    const ProductCategory* mac = ProductCategory::categoryForName("Games", "Mac");
    ASSERT_NE(mac, nullptr);
    EXPECT_NE(mac, iPhone);
    // The list has one entry for each category object, not for each product type: iPhone, iPad and
    // Universal share one "Games", which with the Mac one makes 2.
    const QList<const ProductCategory*> games = ProductCategory::allCategoriesForName("Games");
    EXPECT_EQ(games.size(), 2);
    EXPECT_TRUE(games.contains(iPhone) && games.contains(mac));
    // Every resource has the overall charts.
    EXPECT_EQ(ProductCategory::allCategoriesForName("Top Overall").size(), 3);
    EXPECT_TRUE(ProductCategory::allCategoriesForName("No Such Category").isEmpty());

    EXPECT_EQ(ProductCategory::topOverallCategoryForProductType("iBook")->genreId(), "38");
    EXPECT_EQ(ProductCategory::topOverallCategoryForProductType("In-App Purchase"), nullptr);
    // For a type without a resource the index itself is null, so a caller must test the pointer
    // before using it.
    for (const char* type : {"In-App Purchase", "", "Android"}) {
        EXPECT_EQ(ProductCategory::categoriesByNameForProductType(type), nullptr) << type;
        EXPECT_EQ(ProductCategory::categoriesByGenreIdForProductType(type), nullptr) << type;
        EXPECT_EQ(ProductCategory::categoriesByAppleIdForProductType(type), nullptr) << type;
        EXPECT_EQ(ProductCategory::categoryForName("Top Overall", type), nullptr) << type;
    }
    ASSERT_NE(ProductCategory::categoriesByGenreIdForProductType("Mac"), nullptr);
    EXPECT_EQ(ProductCategory::categoriesByGenreIdForProductType("Mac")->value("39"),
              ProductCategory::topOverallCategoryForProductType("Mac"));
    // Null and empty differ: Mac has a resource, so its index exists, but it holds nothing because
    // none of its categories has a second id.
    EXPECT_TRUE(ProductCategory::categoriesByAppleIdForProductType("Mac")->isEmpty());
}

// Two patterns are expected. The overall chart gives "Top", sale type, dash, app type; another
// category gives its name, app type and sale type with dashes between. The app type is taken from
// the argument and not from the category, as the same object top yields both "Top Paid – iPhone"
// and "Top Free – iPad".
TEST(ProductCategory, DisplayNamesOfCharts) {
    const ProductCategory* top = ProductCategory::topOverallCategoryForProductType("iPhone");
    const ProductCategory* games = ProductCategory::categoryForName("Games", "iPad");
    ASSERT_TRUE(top && games);
    const struct {
        const ProductCategory* category;
        const char* appType;
        const char* saleType;
        QString displayName;
    } cases[] = {
        {top, "iPhone", "Paid", "Top Paid \u2013 iPhone"},
        {top, "iPad", "Free", "Top Free \u2013 iPad"},
        {top, "iPad", "Top Grossing", "Top Grossing \u2013 iPad"},  // no second "Top"
        {top, "Mac", "top grossing", "Top top grossing \u2013 Mac"},  // the check is case-sensitive
        {games, "iPad", "Free", "Games \u2013 iPad \u2013 Free"},
        {games, "iPhone", "Top Grossing", "Games \u2013 iPhone \u2013 Top Grossing"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.category->displayNameForAppType(c.appType, c.saleType), c.displayName) << c.saleType;
    EXPECT_EQ(games->description(), "Games");
}

TEST(ProductCategory, IndexesOfAResource) {
    ProductCategoryCatalogue catalogue;
    // Each call stands for one resource and the product types it serves. The entries are set
    // against each other: "100" is the genre id of "Genre" and also the second id of "Room", and
    // "Broken" has no map as its value, so it must be dropped while its neighbours are kept.
    catalogue.addCategories(QVariantMap{{"Top Overall", category("36", "")},
                                        {"No Genre", category("", "5000")},
                                        {"Genre", category("100", "")},
                                        {"Room", category("200", "100", true)},
                                        {"Broken", QVariant("not a dictionary")}},
                            {"iPhone", "Universal"});
    catalogue.addCategories(QVariantMap{{"Top Overall", category("39", "")}}, {"Mac"});

    // An empty genre id: found by name and by its other id, not by genre id.
    const ProductCategory* noGenre = catalogue.categoryForName("No Genre", "iPhone");
    ASSERT_NE(noGenre, nullptr);
    // The id went in as an empty string and comes out as a null one, so a missing id has a single
    // form.
    EXPECT_TRUE(noGenre->genreId().isNull());
    EXPECT_EQ(noGenre->appleId(), "5000");
    EXPECT_EQ(catalogue.categoryForId("5000", "Universal"), noGenre);
    // An empty key in this index would make a search for an empty id find this category.
    EXPECT_FALSE(catalogue.indexesForProductType("iPhone")->byGenreId.contains(""));

    // An id that is one category's genre id and another's other id finds the genre.
    EXPECT_EQ(catalogue.categoryForId("100", "iPhone")->name(), "Genre");
    const ProductCategory* room = catalogue.categoryForId("200", "iPhone");
    ASSERT_NE(room, nullptr);
    EXPECT_TRUE(room->isRoom());
    // The second id of "Room" is still indexed. It is the order of search in categoryForId, genre
    // ids first, that lets "Genre" win for "100".
    EXPECT_EQ(catalogue.indexesForProductType("iPhone")->byAppleId.value("100"), room);

    EXPECT_EQ(catalogue.categoryForName("Broken", "iPhone"), nullptr);
    EXPECT_EQ(catalogue.categoryForId("36", "Mac"), nullptr);
    EXPECT_EQ(catalogue.categoryForId("39", "Mac")->name(), "Top Overall");
    EXPECT_EQ(catalogue.categoryForName("Genre", "Universal"), catalogue.categoryForName("Genre", "iPhone"));
    EXPECT_EQ(catalogue.allCategoriesForName("Top Overall").size(), 2);

    // A type served again takes the new resource's categories.
    catalogue.addCategories(QVariantMap{{"Replacement", category("300", "")}}, {"Universal"});
    // The new set replaces the old one for Universal and is not merged with it. iPhone was served
    // by the same first call and must keep that set, so replacing one type's categories may not
    // change or free what another type still uses.
    EXPECT_EQ(catalogue.categoryForName("Genre", "Universal"), nullptr);
    EXPECT_EQ(catalogue.categoryForId("300", "Universal")->name(), "Replacement");
    EXPECT_EQ(catalogue.categoryForName("Genre", "iPhone")->genreId(), "100");
}
