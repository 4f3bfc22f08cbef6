// The press demonstration's stand-ins: its account, identifiers, genres, picture
// addresses and canned reviews.
#include "common/model/tvk_product.h"
#include "common/model/tvk_review.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/public_store/press_kit.h"

#include "support/groups_fixture.h"

#include <gtest/gtest.h>

namespace {

using groups_fixture::on;

// Exercises PressKit's static look-ups and the one operation that writes to the store. The first
// test goes through the account check, the mapping of identifiers both ways, the genre translation
// and the picture address. The second asks for canned reviews by product name, then has PressKit
// store them for a product and finds them again with a query. Model objects are made in the
// fixture's context, inside on().
class PressKitTest : public groups_fixture::ModelStore {};

TEST_F(PressKitTest, AccountIdentifiersAndGenres) {
    on([&] {
        auto account = tvk_insertIntoContext<TVKTarvekAccount>(context);
        account->setEmail(PressKit::pressAccountEmail());
        EXPECT_TRUE(PressKit::isPressAccount(account));
        // The address is compared with regard to case: the same one in capitals is no press
        // account.
        account->setEmail(PressKit::pressAccountEmail().toUpper());
        EXPECT_FALSE(PressKit::isPressAccount(account));

        auto product = tvk_insertIntoContext<TVKProduct>(context);
        product->setAppleIdentifier(QStringLiteral("PRESS002"));
        EXPECT_TRUE(PressKit::isPressProduct(product));
        const QString standIn = PressKit::appleIdentifierForPressProduct(product);
        EXPECT_NE(standIn, QStringLiteral("PRESS002"));
        EXPECT_EQ(PressKit::pressAppleIdentifierForRegularAppleIdentifier(standIn), QStringLiteral("PRESS002"));
        product->setAppleIdentifier(QStringLiteral("PRESS777"));
        EXPECT_EQ(PressKit::appleIdentifierForPressProduct(product), QStringLiteral("PRESS777"));
        product->setAppleIdentifier(QStringLiteral("12345"));
        EXPECT_FALSE(PressKit::isPressProduct(product));
        EXPECT_EQ(PressKit::pressAppleIdentifierForRegularAppleIdentifier(QStringLiteral("12345")), QStringLiteral("12345"));
    });
    // The last pair maps to itself: a genre can pass through untranslated.
    const std::pair<const char*, const char*> genres[] = {
        {"7012", "7015"}, {"7003", "7017"}, {"6005", "6002"}, {"12013", "12011"}, {"6014", "6014"}};
    for (const auto& [from, to] : genres) EXPECT_EQ(PressKit::translateGenre(from), QLatin1String(to));
    const PressKit kit(QUrl(QStringLiteral("https://press.example/icons")));
    // The space in the name becomes "+" and ".png" is added. A kit made without a base address
    // gives an empty string instead.
    EXPECT_EQ(kit.iconURLStringForProductNamed(QStringLiteral("Music Masher")),
              QStringLiteral("https://press.example/icons/Music+Masher.png"));
    EXPECT_TRUE(PressKit().iconURLStringForProductNamed(QStringLiteral("Music Masher")).isEmpty());
}

TEST_F(PressKitTest, TheCannedReviewsOfEachProduct) {
    EXPECT_EQ(PressKit::cannedReviewsForProductNamed(QStringLiteral("Music Masher")).size(), 4);
    EXPECT_EQ(PressKit::cannedReviewsForProductNamed(QStringLiteral("Generic Tasks")).size(), 3);
    EXPECT_EQ(PressKit::cannedReviewsForProductNamed(QStringLiteral("SquirrelAdventure")).size(), 4);
    EXPECT_TRUE(PressKit::cannedReviewsForProductNamed(QStringLiteral("Other")).isEmpty());
    on([&] {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        // The name matters twice, as it also appears inside the review titles checked below.
        product->setName(QStringLiteral("SquirrelAdventure"));
        product->setAppleIdentifier(QStringLiteral("PRESS003"));
        PressKit().updateReviewsForProducts({product});
        QStringList titles;
        const auto reviews =
            tvk_findInContext<TVKReview>(context, QStringLiteral("product == %@"), {platform::objectVariant(product)});
        // This ASSERT leaves the lambda, not the test; it protects the dereference in the loop.
        ASSERT_TRUE(reviews);
        for (const auto& review : *reviews) {
            titles << review->title();
            EXPECT_EQ(review->version(), QStringLiteral("1.0"));
            EXPECT_EQ(review->dateString(), QStringLiteral("Jan 1st, 2013"));
            // The stored reviews share one id, so the id cannot tell them apart.
            EXPECT_EQ(review->userReviewId(), QStringLiteral("1"));
            EXPECT_FALSE(review->read());
        }
        EXPECT_TRUE(titles.contains(QStringLiteral("I couldn't live without SquirrelAdventure")));
        EXPECT_TRUE(
            titles.contains(QStringLiteral("SquirrelAdventure is good, but needs to be more like some other generic game")));
        // Storing the reviews also gives the product a rating of its own.
        EXPECT_DOUBLE_EQ(*product->starRating(), 3.5);
    });
}

}  // namespace
