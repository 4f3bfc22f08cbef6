// Product groups: membership and order while building, the derived name and its
// announcements, the readings over the products, and the two rating breakdowns.
#include "common/model/product_group.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_ratings_breakdown.h"
#include "common/model/tvk_review.h"
#include "common/catalogue/store_front.h"
#include "platform/foundation/user_defaults.h"

#include "support/groups_fixture.h"
#include "support/test_helpers.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>

#include <cmath>

#include <sqlite3.h>

using groups_fixture::on;
using platform::Date;
using testing_support::utc;

namespace {

using ProductPtr = std::shared_ptr<TVKProduct>;

// Purchase and Subscription both count as in-app purchases in these tests. IPhone and Book are
// products of their own, and the two lead to different store links.
enum Type : qint64 { IPhone = 2, Book = 5, Purchase = 6, Subscription = 7 };

QStringList namesOf(const QList<ProductPtr>& products) {
    QStringList out;
    for (const auto& p : products) out << p->name();
    return out;
}

// The fixture makes accounts and products in the context of the model store and remembers the
// products by name, so the cases can be written as lists of names. The makers touch managed
// objects and are called from inside on(context, ...).
class ProductGroups : public groups_fixture::ModelStore {
protected:
    std::shared_ptr<TVKConnectAccount> makeAccount(const QString& name) {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        account->setName(name);
        return account;
    }
    ProductPtr makeProduct(const QString& name, const QString& appleIdentifier, qint64 type,
                           const std::shared_ptr<TVKConnectAccount>& account, const ProductPtr& parent = nullptr,
                           bool hidden = false) {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        product->setName(name);
        product->setAppleIdentifier(appleIdentifier);
        product->setProductTypeIdentifier(type);
        product->setConnectAccount(account);
        product->setHiddenApp(hidden);
        // Linking the purchase to its app is all that is done here; a group given the app finds
        // its purchases through this relationship.
        if (parent) product->setParent(parent);
        // A second product of the same name takes the place of the first in the lookup, though
        // both stay in the context.
        byName.insert(name, product);
        return product;
    }
    // Order and repeats are kept, as the group's handling of both is under test. A name that was
    // never made yields a null pointer, so a mistyped case does not fail here.
    QList<ProductPtr> products(const QStringList& names) const {
        QList<ProductPtr> out;
        for (const auto& n : names) out << byName.value(n);
        return out;
    }
    // An account with two apps and a hidden one, their in-app purchases (one
    // hidden), and an app of another account.
    void makeCatalogue() {
        // Being hidden is varied on both sides: hiddenIap is hidden under the visible app2, while
        // iap3 is visible under hiddenApp. A group treats the two differently, as the building
        // cases show.
        shop = makeAccount(QStringLiteral("Shop"));
        other = makeAccount(QStringLiteral("Other Shop"));
        auto app1 = makeProduct("app1", "100", IPhone, shop);
        makeProduct("iap1", "101", Purchase, shop, app1);
        makeProduct("iap2", "102", Subscription, shop, app1);
        auto app2 = makeProduct("app2", "200", IPhone, shop);
        makeProduct("hiddenIap", "201", Purchase, shop, app2, true);
        auto hiddenApp = makeProduct("hiddenApp", "300", IPhone, shop, nullptr, true);
        makeProduct("iap3", "301", Purchase, shop, hiddenApp);
        makeProduct("app3", "400", Book, other);
    }

    QHash<QString, ProductPtr> byName;
    std::shared_ptr<TVKConnectAccount> shop, other;
};

}  // namespace

// Each case compares the sources as given with the products the group makes of them. In the first,
// app1 brings in iap1 and iap2, so the later iap1 and the second app1 add nothing, while sources()
// still lists all three.
TEST_F(ProductGroups, BuildingAddsInAppPurchasesOnceAndKeepsHiddenApart) {
    // The expected products in runs: the order inside a run is the order in which an
    // app's in-app purchases come (a set's), between runs it is fixed.
    struct Case {
        const char* what;
        QStringList sources;
        // Only the actual names are sorted within a run, so the names of a run must be written
        // here in sorted order.
        QList<QStringList> products;
        QStringList hidden;
    };
    const std::vector<Case> cases = {
        {"app, its purchase, app again", {"app1", "iap1", "app1"}, {{"app1"}, {"iap1", "iap2"}}, {}},
        {"purchase before its app keeps first-met order", {"iap2", "app1"}, {{"iap2"}, {"app1"}, {"iap1"}}, {}},
        {"a hidden purchase is set apart", {"app2"}, {{"app2"}}, {"hiddenIap"}},
        {"a hidden app's purchases are not looked at", {"hiddenApp"}, {}, {"hiddenApp"}},
        {"a purchase of a hidden app given itself is in", {"hiddenApp", "iap3"}, {{"iap3"}}, {"hiddenApp"}},
        {"hidden products are kept once", {"app2", "app2", "hiddenIap"}, {{"app2"}}, {"hiddenIap"}},
        {"two accounts", {"app3", "app1"}, {{"app3"}, {"app1"}, {"iap1", "iap2"}}, {}},
        {"empty", {}, {}, {}},
    };
    // The names in runs of the expected sizes, each run sorted.
    const auto inRuns = [](QStringList names, const QList<QStringList>& runs) {
        // Products app1, iap2, iap1 against runs of one and two names become {app1}, {iap1, iap2}.
        // A list that is too short gives shorter runs, as mid() stops at the end, and the
        // comparison fails.
        QList<QStringList> out;
        for (const auto& run : runs) {
            QStringList part = names.mid(0, run.size());
            names = names.mid(run.size());
            part.sort();
            out << part;
        }
        // Names beyond the expected runs form one more run, so a product too many shows up as a
        // difference and is not dropped.
        if (!names.isEmpty()) out << names;
        return out;
    };
    on(context, [&] {
        makeCatalogue();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ProductGroup group(products(c.sources));
            EXPECT_EQ(namesOf(group.sources()), c.sources);
            EXPECT_EQ(inRuns(namesOf(group.products()), c.products), c.products);
            EXPECT_EQ(namesOf(group.hiddenProducts()), c.hidden);
            EXPECT_EQ(group.hasHiddenProducts(), !c.hidden.isEmpty());
            EXPECT_EQ(namesOf(group.allProducts()), namesOf(group.products()) + c.hidden);
            // This goes by what was given and not by what came of it: app1 alone is a single
            // selection though the group holds three products, app2 given twice is not though it
            // holds one, and an empty group counts as single.
            EXPECT_EQ(group.isSingleProductSelection(), c.sources.size() <= 1);
            EXPECT_EQ(group.canChooseIcon(), group.isSingleProductSelection());
            EXPECT_EQ(group.containsMultipleProducts(), group.products().size() > 1);
            // Hidden products have no part in the ids, just as they have none in products().
            EXPECT_EQ(group.objectIDs().size(), group.products().size());
        }
    });
}

TEST_F(ProductGroups, RegularProductsAndFlags) {
    on(context, [&] {
        makeCatalogue();
        // Removal from the store takes app2 out of the regular products but not out of the group:
        // its identifier 200 is still among those below.
        byName.value("app2")->setRemovedFromStore(true);
        ProductGroup group(products({"app1", "app2", "app3"}));
        EXPECT_EQ(namesOf(group.regularProducts()), QStringList({"app1", "app3"}));
        EXPECT_EQ(namesOf(group.regularProductsIncludingRemovedFromStore()), QStringList({"app1", "app2", "app3"}));
        // The purchases that app1 brings along, 101 and 102, are included; the hidden 201 of app2
        // is not.
        EXPECT_EQ(group.appleIdentifiers(), QSet<QString>({"100", "101", "102", "200", "400"}));
        // The accounts come once each, in the order their products are first met, so app1 and app2
        // share one entry.
        EXPECT_EQ(group.connectAccounts(), (QList<std::shared_ptr<TVKConnectAccount>>{shop, other}));

        struct Case {
            QStringList sources;
            bool inAppPurchase;
        };
        // The group with app1 contains purchases too, yet the answer is false because the app
        // itself is in it. An empty group is no in-app purchase either.
        for (const auto& c : std::vector<Case>{{{}, false}, {{"iap1", "iap2"}, true}, {{"app1"}, false}, {{"iap3"}, true}}) {
            ProductGroup g(products(c.sources));
            EXPECT_EQ(g.inAppPurchase(), c.inAppPurchase) << c.sources.join(',').toStdString();
            EXPECT_FALSE(g.hiddenApp());  // hidden products never join products
        }
    });
}

TEST_F(ProductGroups, NameFollowsTheSelection) {
    on(context, [&] {
        makeCatalogue();
        byName.value("app1")->setDisplayName(QStringLiteral("App One"));
        // Two products of one account with the same name show their type.
        makeProduct("Twin", "500", IPhone, shop);
        // This Twin replaces the one above in byName, so the case below picks the book and expects
        // "iBook" in its name.
        makeProduct("Twin", "501", Book, shop);
        struct Case {
            const char* what;
            QStringList sources;
            QString name;
        };
        // Two counts decide the name. A single source gives the product's own name, even when its
        // purchases make the group larger. Several sources give the account of the first product,
        // so app3 before app1 reads "Other Shop". Several sources that come down to one product,
        // as app2 given twice, get the general text, as does an empty group.
        const std::vector<Case> cases = {
            {"one product: its display name", {"app1"}, "App One"},
            {"one product of a shared name: with its type", {"Twin"}, "Twin (iBook)"},
            {"several products: the first one's account", {"app3", "app1"}, "Other Shop"},
            {"one app with its purchases, given once", {"app1"}, "App One"},
            {"several given that collapse into one", {"app2", "app2"}, "Selected Products"},
            {"none", {}, "Selected Products"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(ProductGroup::productGroupWithProducts(products(c.sources))->name(), c.name);
        }
    });
}

TEST_F(ProductGroups, RenamingAProductRenamesTheGroupOnce) {
    on(context, [&] {
        makeCatalogue();
        auto app = byName.value("app1");
        // The group is held by pointer so that it can be destroyed before the last rename, while
        // the product lives on.
        auto group = std::make_unique<ProductGroup>(QList<ProductPtr>{app});
        QSignalSpy names(group.get(), &ProductGroup::nameChanged);
        QSignalSpy displayNames(group.get(), &ProductGroup::productDisplayNamesChanged);

        app->setDisplayName(QStringLiteral("Renamed"));
        EXPECT_EQ(group->name(), QStringLiteral("Renamed"));
        EXPECT_EQ(names.count(), 1);
        EXPECT_EQ(displayNames.count(), 1);
        EXPECT_EQ(group->productDisplayNames().first(), QStringLiteral("Renamed"));

        // The name under a display name changes nothing shown: no name announcement.
        app->setName(QStringLiteral("app1 internal"));
        EXPECT_EQ(names.count(), 1);
        // The announcement of display names still goes out for the inner name, although the shown
        // name is the same; listeners cannot take it as proof of a visible change.
        EXPECT_EQ(displayNames.count(), 2);

        // A gone group no longer listens.
        group.reset();
        // Nothing is expected after this call: coming back from it without reaching the destroyed
        // group is the check.
        app->setDisplayName(QStringLiteral("Again"));
    });
}

TEST_F(ProductGroups, StarRatingAveragesRatedProducts) {
    struct Case {
        std::vector<std::optional<double>> ratings;
        double expected;
    };
    // Ratings that are missing, zero or negative are left out of both the sum and the divisor:
    // 4.5, 0.0 and 3.5 give 8.0 / 2 = 4.0 and not 8.0 / 3. With no rated product left the result
    // is 0.0.
    const std::vector<Case> cases = {
        {{4.5, 0.0, 3.5}, 4.0}, {{0.0, 0.0}, 0.0}, {{}, 0.0}, {{std::nullopt, 2.0}, 2.0}, {{-1.0, 3.0}, 3.0},
    };
    on(context, [&] {
        auto account = makeAccount("Shop");
        // The counter runs on across the cases, so no two products of the account share a name or
        // an identifier.
        int n = 0;
        for (const auto& c : cases) {
            QList<ProductPtr> list;
            for (const auto& rating : c.ratings) {
                ++n;
                auto p = makeProduct(QStringLiteral("p%1").arg(n), QString::number(n), IPhone, account);
                p->setStarRating(rating);
                list << p;
            }
            EXPECT_DOUBLE_EQ(ProductGroup(list).starRating(), c.expected) << list.size();
        }
    });
}

TEST_F(ProductGroups, UniqueIdentifierIgnoresOrder) {
    on(context, [&] {
        auto account = makeAccount("Shop");
        auto a = makeProduct("a", "300", IPhone, account);
        auto b = makeProduct("b", "20", IPhone, account);
        auto c = makeProduct("c", QString(), IPhone, account);
        struct Case {
            QList<ProductPtr> sources;
            QString expected;
        };
        // The identifiers of the sources are sorted and joined with a dash. They are not made
        // unique, so b given twice reads "20-20", although products() would hold it once. An empty
        // identifier keeps its place and sorts first, which gives "-300" for a and c.
        const std::vector<Case> cases = {
            {{a, b}, "20-300"}, {{b, a}, "20-300"}, {{b, b}, "20-20"}, {{a}, "300"}, {{}, ""}, {{a, c}, "-300"},
        };
        for (const auto& cs : cases) EXPECT_EQ(ProductGroup(cs.sources).uniqueIdentifier(), cs.expected);
    });
}

TEST_F(ProductGroups, IconAndStoreLinkOnlyForASingleSelection) {
    // The host stored in the defaults wins over the one passed to storeURL: the links below start
    // with store.test and not with configured.example.
    platform::UserDefaults::standard().setValue(ProductGroup::kStoreWebHostDefaultsKey, QStringLiteral("store.test"));
    on(context, [&] {
        makeCatalogue();
        byName.value("app1")->setIconData(testing_support::pngBytes(4, 3, Qt::blue));
        EXPECT_EQ(ProductGroup(products({"app1"})).icon().size(), QSize(4, 3));
        EXPECT_TRUE(ProductGroup(products({"iap1"})).icon().isNull());  // no regular product
        EXPECT_TRUE(ProductGroup(products({"app1", "app2"})).icon().isNull());  // several
        EXPECT_TRUE(ProductGroup().icon().isNull());

        EXPECT_EQ(ProductGroup(products({"app1"})).storeURL(QStringLiteral("configured.example")).toString(),
                  QStringLiteral("http://store.test/WebObjects/MZStore.woa/wa/viewSoftware?id=100&mt=8"));
        EXPECT_EQ(ProductGroup(products({"app3"})).storeURL(QStringLiteral("configured.example")).toString(),
                  QStringLiteral("http://store.test/us/book/id400?mt=11"));
        EXPECT_TRUE(ProductGroup(products({"iap1"})).storeURL(QStringLiteral("configured.example")).isEmpty());
        EXPECT_TRUE(ProductGroup(products({"app1", "app3"})).storeURL(QStringLiteral("configured.example")).isEmpty());
        EXPECT_TRUE(ProductGroup().storeURL(QStringLiteral("configured.example")).isEmpty());
        // The product's own refusal of an identifier the store could not know.
        byName.value("app2")->setAppleIdentifier(QString(1'000'000, u'1'));
        EXPECT_TRUE(ProductGroup(products({"app2"})).storeURL(QStringLiteral("configured.example")).isEmpty());

        ProductGroup group(products({"app2"}));
        QSignalSpy icons(&group, &ProductGroup::iconChanged);
        // The icon goes through the group to its single product, app2, and is announced once. The
        // group's own iconData() stays null afterwards, so the stored bytes are to be read from
        // the product.
        group.setIconData(testing_support::pngBytes(2, 2, Qt::blue));
        EXPECT_EQ(icons.count(), 1);
        EXPECT_EQ(byName.value("app2")->iconData(), testing_support::pngBytes(2, 2, Qt::blue));
        EXPECT_TRUE(group.iconData().isNull());
        ProductGroup().setIconData(testing_support::pngBytes(1, 1, Qt::blue));  // nothing to store it on
    });
    // The standard defaults are shared beyond this test, so the host set at the start is taken out
    // again.
    platform::UserDefaults::standard().setValue(ProductGroup::kStoreWebHostDefaultsKey, QVariant());
}

TEST_F(ProductGroups, SaleDatesAndCountriesSpanTheProducts) {
    on(context, [&] {
        makeCatalogue();
        auto app1 = byName.value("app1"), iap1 = byName.value("iap1"), app2 = byName.value("app2");
        app1->setFirstSaleDate(utc(2023, 1, 5));
        app1->setLastSaleDate(utc(2023, 6, 1));
        iap1->setFirstIAdSaleDate(utc(2022, 12, 1));
        iap1->setLastIAdSaleDate(utc(2023, 7, 1));
        app2->setCountryIdentifiersWithSalesString(QStringLiteral("143441,143444"));
        app1->setCountryIdentifiersWithSalesString(QStringLiteral("143444,143462"));

        // The purchases of app1 join the group and count towards the span. Both ends come from the
        // iAd dates of iap1, which lie outside app1's own range of 5 January to 1 June 2023.
        ProductGroup group(products({"app1", "app2"}));
        EXPECT_EQ(group.firstSaleDateIncludingIAd(), utc(2022, 12, 1));
        EXPECT_EQ(group.lastSaleDateIncludingIAd(), utc(2023, 7, 1));
        // The two lists share 143444, which appears once in the union.
        EXPECT_EQ(group.countryIdentifiersWithSales(), QSet<qint64>({143441, 143444, 143462}));

        ProductGroup undated(products({"app3"}));
        // Without a dated product the answer is a null date, which callers have to check for.
        EXPECT_TRUE(undated.firstSaleDateIncludingIAd().isNull());
        EXPECT_TRUE(undated.lastSaleDateIncludingIAd().isNull());
        EXPECT_TRUE(undated.countryIdentifiersWithSales().isEmpty());
    });
}

TEST_F(ProductGroups, ReviewBreakdownCountsTheVersionsReviews) {
    on(context, [&] {
        makeCatalogue();
        auto review = [&](const QString& product, qint64 stars, const QString& version) {
            auto r = tvk_insertIntoContext<TVKReview>(context);
            r->setProduct(byName.value(product));
            r->setStarRating(stars);
            r->setVersion(version);
        };
        review("app1", 5, "2.0");
        review("iap1", 5, "2.0");
        review("app1", 3, "2.0");
        review("app1", 1, "1.0");  // another version
        review("app3", 2, "2.0");  // another product
        review("hiddenIap", 4, "2.0");  // hidden: not in the group
    });
    // The breakdown is read from the store, as the renamed table further down shows, so the
    // reviews are saved first.
    saveAll();
    on(context, [&] {
        ProductGroup group(products({"app1", "app2"}));
        // Three reviews of app1 and one of iap1 make four, over both versions. Those of app3 and
        // of the hidden purchase stay out.
        EXPECT_EQ(group.reviews().size(), 4);

        auto summary = group.reviewBreakdownForVersion(QStringLiteral("2.0"));
        ASSERT_TRUE(summary);
        // Index 0 stands for one star and index 4 for five. Version 2.0 has the ratings 5, 5 and
        // 3, so there is a 1 at index 2 and a 2 at index 4, and the average is 13 / 3.
        const std::vector<qint64> expected = {0, 0, 1, 0, 2};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(summary->valueForKey(ProductGroup::ratingPropertyForIndex(i)).toLongLong(), expected[size_t(i)]) << i;
        EXPECT_EQ(summary->valueForKey("numberOfRatings").toLongLong(), 3);
        EXPECT_DOUBLE_EQ(summary->valueForKey("averageRating").toDouble(), 13.0 / 3.0);

        // No review of the version: zero counts, and an average of 0 rather than 0/0.
        auto none = group.reviewBreakdownForVersion(QStringLiteral("9.9"));
        ASSERT_TRUE(none);
        EXPECT_EQ(none->valueForKey("numberOfRatings").toLongLong(), 0);
        EXPECT_EQ(none->valueForKey("averageRating").toDouble(), 0.0);

        // A group without products has no summary at all, unlike a version without reviews, which
        // has one of zeros.
        EXPECT_FALSE(ProductGroup().reviewBreakdownForVersion(QStringLiteral("2.0")));
        EXPECT_TRUE(ProductGroup::ratingPropertyForIndex(5).isNull());
    });

    // Reviews that cannot be read are no breakdown, not one of zero ratings.
    {
        // A second connection renames the review table behind the context's back, so the next read
        // of reviews fails while the product objects stay usable.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dir.filePath("Tarvek.storedata")).constData(), &db), SQLITE_OK);
        // An EXPECT and not an ASSERT, so that the connection is closed even when the rename
        // fails.
        EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE TVKReview RENAME TO TVKReviewGone", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    on(context, [&] {
        groups_fixture::LogCapture log;
        // The same group had a summary of zeros for an unknown version above. A failed read gives
        // none and logs a line, so the two cannot be mixed up.
        EXPECT_FALSE(ProductGroup(products({"app1", "app2"})).reviewBreakdownForVersion(QStringLiteral("2.0")));
        EXPECT_TRUE(log.contains("ProductGroup couldn't count reviews"));
    });
}

TEST_F(ProductGroups, RatingsSummarySumsTheStoresBreakdowns) {
    const StoreFront* us = StoreFront::storeFrontForCountryCode(QStringLiteral("US"));
    const StoreFront* all = StoreFront::groupOfAllStoreFronts();
    // The country identifier is optional and is dereferenced on the next line, so it is checked
    // here along with both store fronts.
    ASSERT_TRUE(us && all && us->countryIdentifier());
    const qint64 usId = *us->countryIdentifier();
    on(context, [&] {
        makeCatalogue();
        // Just the five and one star counts are set; the other three are left unset and add
        // nothing to the totals expected below.
        auto breakdown = [&](const QString& product, std::optional<qint64> country, qint64 type, qint64 five, qint64 one) {
            auto b = tvk_insertIntoContext<TVKRatingsBreakdown>(context);
            b->setProduct(byName.value(product));
            b->setCountryIdentifier(country);
            b->setRatingsType(type);
            b->setFiveStarRatings(five);
            b->setOneStarRatings(one);
        };
        // The rows differ from these first two in one respect at a time (store, type, missing
        // country, product), and most have their own count, so a wrong total points to the row
        // that slipped in.
        breakdown("app1", usId, 0, 2, 0);
        breakdown("iap1", usId, 0, 0, 2);
        breakdown("app1", usId + 1, 0, 10, 0);  // another store
        breakdown("app1", usId, 1, 7, 0);  // current version only
        breakdown("app1", std::nullopt, 0, 50, 0);  // no country: skipped
        breakdown("app3", usId, 0, 9, 9);  // another product
    });
    saveAll();
    on(context, [&] {
        ProductGroup group(products({"app1"}));
        // The group of app1 includes iap1, so the two rows add up: two ratings of five stars and
        // two of one, (10 + 2) / 4 = 3.0.
        auto inUS = group.breakdownSummaryForStoreFront(*us, 0);
        ASSERT_TRUE(inUS);
        EXPECT_EQ(inUS->valueForKey("fiveStarRatings").toLongLong(), 2);
        EXPECT_EQ(inUS->valueForKey("oneStarRatings").toLongLong(), 2);
        EXPECT_EQ(inUS->valueForKey("numberOfRatings").toLongLong(), 4);
        EXPECT_DOUBLE_EQ(inUS->valueForKey("averageRating").toDouble(), 3.0);

        // Over all stores the 10 of the neighbouring country join in: 2 + 10 = 12 five star
        // ratings, 14 in all. The row without a country is left out even here.
        auto everywhere = group.breakdownSummaryForStoreFront(*all, 0);
        ASSERT_TRUE(everywhere);
        EXPECT_EQ(everywhere->valueForKey("fiveStarRatings").toLongLong(), 12);
        EXPECT_EQ(everywhere->valueForKey("numberOfRatings").toLongLong(), 14);

        // The second argument selects the ratings type. Type 1 finds the row with 7, which the
        // summaries of type 0 above left out.
        auto current = group.breakdownSummaryForStoreFront(*us, 1);
        ASSERT_TRUE(current);
        EXPECT_EQ(current->valueForKey("fiveStarRatings").toLongLong(), 7);

        // Where no row matches there is no summary, whereas the review breakdown answers an
        // unmatched version with zeros. Callers have to test for it before reading a value.
        EXPECT_FALSE(ProductGroup(products({"app2"})).breakdownSummaryForStoreFront(*us, 0));
        EXPECT_FALSE(ProductGroup().breakdownSummaryForStoreFront(*all, 0));
    });
}
