// Products and competitors: the type table, the names shown, the finders and
// aggregates over the store, the revenue with in-app purchases and the order of
// product lists.
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_product.h"
#include "common/catalogue/store_front.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "support/manual_clock.h"
#include "support/products_fixture.h"
#include "support/store_work.h"
#include "support/test_helpers.h"

#include <QBuffer>
#include <QUrlQuery>

using platform::Date;
using platform::Decimal;
using products_fixture::on;
using testing_support::utc;

namespace {

// Parses the text directly, so a value such as 10.10 enters the test as an exact decimal and never
// passes through a binary double, which can't hold it.
Decimal dec(const char* text) { return Decimal::fromString(std::string_view(text)); }

// Keeps the order of the list, so that a test of sorting can compare positions as well as
// contents.
QStringList namesOf(const QList<std::shared_ptr<TVKProduct>>& products) {
    QStringList names;
    for (const auto& p : products) names << p->name();
    return names;
}

// For finder results, where a test wants to know which products came back and not in what order.
QStringList sortedNamesOf(const QList<std::shared_ptr<TVKProduct>>& products) {
    QStringList names = namesOf(products);
    names.sort();
    return names;
}

// The tests below build objects inside on(context, ...), save with saveAll() and then read them
// back in the same or another context. Locals filled inside such a block are read right after it,
// so the tests count on the block having finished by then.
class Products : public products_fixture::ModelStore {
protected:
    // Has to be called within on(context, ...), since it inserts into that context. An empty type
    // is passed on as such, and without an account the relation is left untouched, which gives a
    // product that belongs to nobody.
    std::shared_ptr<TVKProduct> product(const QString& name, std::optional<qint64> type,
                                        const std::shared_ptr<TVKConnectAccount>& account = nullptr) {
        auto p = tvk_insertIntoContext<TVKProduct>(context);
        p->setName(name);
        p->setProductTypeIdentifier(type);
        if (account) p->setConnectAccount(account);
        return p;
    }
};

}  // namespace

TEST(ProductTypes, TypeNamesBothWays) {
    // Besides the seven known types this holds an absent type and numbers just outside the table
    // on both sides (0 and 8) and below zero. These have to give an empty name, not a neighbour's
    // name.
    const std::pair<std::optional<qint64>, const char*> cases[] = {
        {1, "Mac"},
        {2, "iPhone"},
        {3, "iPad"},
        {4, "Universal"},
        {5, "iBook"},
        {6, "In-App Purchase"},
        {7, "In-App Subscription"},
        {std::nullopt, ""},
        {0, ""},
        {8, ""},
        {-2, ""},
    };
    for (const auto& [type, name] : cases) {
        EXPECT_EQ(TVKProduct::typeNameForType(type), QString::fromUtf8(name));
        // Checked apart from the equality above, because a null QString compares equal to an empty
        // one. Callers get an empty text for an unknown type, not a null one.
        EXPECT_FALSE(TVKProduct::typeNameForType(type).isNull());
        // The rows without a name are not turned round: four different inputs share the empty
        // name, so no single type could come back from it.
        if (*name) {
            EXPECT_EQ(TVKProduct::typeForTypeName(QString::fromUtf8(name)), type);
        }
    }
    EXPECT_EQ(TVKProduct::typeForTypeName(QStringLiteral("iphone")), std::nullopt);  // exact text only
    EXPECT_EQ(TVKProduct::typeForTypeName(QString()), std::nullopt);
    EXPECT_EQ(TVKProduct::inAppPurchaseTypes(), (QList<qint64>{6, 7}));
}

TEST_F(Products, TypeTestsAndTypeNameSetter) {
    // Two of the columns are sums of others: ios holds for types 2, 3 and 4, and iap holds for 6
    // and 7, of which 6 is the regular purchase and 7 the subscription. A type outside the table
    // answers no to everything.
    struct Case {
        std::optional<qint64> type;
        bool mac, iphone, ipad, universal, ios, book, iap, regularIap, subscription;
    };
    const Case cases[] = {
        {1, true, false, false, false, false, false, false, false, false},
        {2, false, true, false, false, true, false, false, false, false},
        {3, false, false, true, false, true, false, false, false, false},
        {4, false, false, false, true, true, false, false, false, false},
        {5, false, false, false, false, false, true, false, false, false},
        {6, false, false, false, false, false, false, true, true, false},
        {7, false, false, false, false, false, false, true, false, true},
        {std::nullopt, false, false, false, false, false, false, false, false, false},
        {9, false, false, false, false, false, false, false, false, false},
    };
    on(context, [&] {
        // One product goes through all the cases, so each answer has to follow the type just set.
        // A result remembered from the row before would fail here.
        auto p = product("P", std::nullopt);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.type ? int(*c.type) : -1);
            p->setProductTypeIdentifier(c.type);
            EXPECT_EQ(p->isMacApp(), c.mac);
            EXPECT_EQ(p->isIPhoneApp(), c.iphone);
            EXPECT_EQ(p->isIPadApp(), c.ipad);
            EXPECT_EQ(p->isUniversalApp(), c.universal);
            EXPECT_EQ(p->isIosApp(), c.ios);
            EXPECT_EQ(p->isIBook(), c.book);
            EXPECT_EQ(p->isInAppPurchase(), c.iap);
            EXPECT_EQ(p->isRegularInAppPurchase(), c.regularIap);
            EXPECT_EQ(p->isInAppSubscription(), c.subscription);
            // The same answer has to come through the key as through the method, as code that
            // reads the property by its name depends on it.
            EXPECT_EQ(p->valueForKey("isInAppPurchase").toBool(), c.iap);
        }
        // The setter looks the name up in the same table as typeForTypeName: "Universal" gives 4.
        // The two calls after it separate a missing name, which changes nothing, from an unknown
        // one, which clears the type.
        p->setTypeName(QStringLiteral("Universal"));
        EXPECT_EQ(p->productTypeIdentifier(), std::optional<qint64>(4));
        EXPECT_EQ(p->typeName(), QStringLiteral("Universal"));
        p->setTypeName(QString());  // nothing given: unchanged
        EXPECT_EQ(p->productTypeIdentifier(), std::optional<qint64>(4));
        p->setTypeName(QStringLiteral("Watch"));  // not in the table: no type
        EXPECT_EQ(p->productTypeIdentifier(), std::nullopt);
        EXPECT_EQ(p->typeName(), QStringLiteral(""));

        // Visible regular products: no in-app purchase, not hidden, not removed.
        p->setProductTypeIdentifier(2);
        // Each flag is raised and lowered again before the next is tried, so that every refusal
        // below has one cause. By the time the type becomes 7 both flags are down and only the
        // type can exclude the product.
        EXPECT_TRUE(p->isVisibleRegularProduct());
        p->setHidden(true);
        EXPECT_TRUE(p->hiddenApp());
        EXPECT_FALSE(p->isVisibleRegularProduct());
        p->setHidden(false);
        p->setRemovedFromStore(true);
        EXPECT_FALSE(p->isVisibleRegularProduct());
        p->setRemovedFromStore(false);
        p->setProductTypeIdentifier(7);
        EXPECT_FALSE(p->isVisibleRegularProduct());
    });
}

// The first account holds "X" three times, as iPhone app, iPad app and in-app purchase, and "Y"
// once; the second account holds its own single "X". Each product is thus a different case of when
// the type is added.
TEST_F(Products, NamesShowTheTypeOnlyWhenAnAccountHasTheNameTwice) {
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto other = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto phone = product("X", 2, account);
        auto pad = product("X", 3, account);
        auto purchase = product("X", 6, account);
        // The parent matters for parentProductName(), which gives the parent's shown name, type
        // included, and not its bare name.
        purchase->setParent(phone);
        auto lone = product("X", 2, other);
        auto unique = product("Y", 1, account);

        EXPECT_EQ(phone->nameToDisplay(), QStringLiteral("X (iPhone)"));
        EXPECT_EQ(pad->nameToDisplay(), QStringLiteral("X (iPad)"));
        EXPECT_EQ(purchase->nameToDisplay(), QStringLiteral("X"));  // in-app purchases never check
        EXPECT_FALSE(purchase->needToShowProductType());
        EXPECT_EQ(purchase->parentProductName(), QStringLiteral("X (iPhone)"));
        EXPECT_TRUE(phone->parentProductName().isNull());
        EXPECT_EQ(lone->nameToDisplay(), QStringLiteral("X"));  // the other account's X is no conflict
        EXPECT_EQ(unique->nameToDisplay(), QStringLiteral("Y"));
        // A null result means that no type is needed, and nameToDisplay() then shows the plain
        // name "Y".
        EXPECT_TRUE(unique->nameWithTypeIfNeeded().isNull());
        // This variant leaves the type out even where the name is shared. As the lines below show,
        // it still prefers a name chosen by the user.
        EXPECT_EQ(phone->nonuniqueNameToDisplay(), QStringLiteral("X"));

        // The user's name wins; an empty one is stored as none and shows the name.
        phone->setNameToDisplay(QStringLiteral("My X"));
        EXPECT_EQ(phone->nameToDisplay(), QStringLiteral("My X"));
        EXPECT_EQ(phone->nonuniqueNameToDisplay(), QStringLiteral("My X"));
        // setNameToDisplay() turns an empty text into no display name at all, so the type comes
        // back. setDisplayName(), used further down, stores what it is given, which is why an
        // empty stored name has to be handled on reading too.
        phone->setNameToDisplay(QString(""));
        EXPECT_TRUE(phone->displayName().isNull());
        EXPECT_EQ(phone->nameToDisplay(), QStringLiteral("X (iPhone)"));
        unique->setDisplayName(QString(""));  // stored empty by someone else: the name shows
        EXPECT_EQ(unique->nameToDisplay(), QStringLiteral("Y"));
        phone->setNameToDisplay(QStringLiteral("Mine"));
        phone->resetDisplayName();
        EXPECT_TRUE(phone->displayName().isNull());
        // Once the user's name is reset, the key has to give the computed name with the type, just
        // as the method does.
        EXPECT_EQ(phone->valueForKey("nameToDisplay").toString(), QStringLiteral("X (iPhone)"));
    });
}

// A catalogue's list sorted by name: whether each product shows its type is read for
// the whole account at once, not with a count of its namesakes per product.
TEST_F(Products, SortingACatalogueReadsTheNamesOnceNotOncePerProduct) {
    // Declared outside the blocks because the accounts have to stay alive across saveAll(): their
    // ids are asked for only after it.
    QHash<int, std::shared_ptr<TVKConnectAccount>> catalogues;
    on(context, [&] {
        // Two sizes are built so that the growth of the work can be compared. A single number of
        // statements would say little about whether it depends on the count of products.
        for (const int size : {50, 200}) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
            // The number is padded to five digits so that the order by text is the order by
            // number: "Title 00002" comes before "Title 00010".
            for (int i = 0; i < size; ++i) product(QString("Title %1").arg(i, 5, 10, QChar('0')), 2, account);
            product("Title 00001", 3, account);  // an iPad twin
            catalogues.insert(size, account);
        }
    });
    saveAll();
    QHash<int, platform::store::ObjectId> accounts;  // saved: the store's own ids
    on(context, [&] {
        for (const int size : {50, 200}) accounts.insert(size, catalogues.value(size)->objectId());
    });

    // Opens the saved file a second time through a root that counts its work. The inserts and
    // saves above are not in the count, and the objects made there are not at hand in the new
    // contexts.
    testing_support::StoreWork work;
    const auto traced = work.openRoot(dir.filePath(QStringLiteral("Tarvek.storedata")), model);
    ASSERT_TRUE(traced);
    const auto child = makeChild(traced);
    QHash<int, qint64> statements;
    for (const int size : {50, 200}) {
        QStringList shown;
        on(child, [&] {
            // The assertion below leaves just the enclosing block when it fails, not the test. The
            // list of shown names then stays empty, so the comparison after the block fails as
            // well.
            auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(child, accounts.value(size)));
            ASSERT_TRUE(account);
            // Read whole, so that no product waits for its own values.
            auto products = *tvk_findInContext<TVKProduct>(child, "connectAccount == %@", {platform::objectVariant(account)});
            // Taken after the products and their values were fetched, so the difference holds what
            // sorting itself reads.
            const qint64 before = work.statements();
            TVKProduct::sortProducts(products);
            statements.insert(size, work.statements() - before);
            // Asked after the count was taken. Four names are enough to cover both twins and a
            // neighbour on each side; "(iPad)" comes before "(iPhone)" because the shown names are
            // compared, and "a" sorts before "h".
            for (const auto& p : products.mid(0, 4)) shown << p->nameToDisplay();
        });
        EXPECT_EQ(shown, QStringList({"Title 00000", "Title 00001 (iPad)", "Title 00001 (iPhone)", "Title 00002"}));
    }
    // The larger account has 150 more products. One count of namesakes per product would add at
    // least 150 statements, while a read per account adds next to none, so an allowance of two
    // separates them clearly.
    EXPECT_LE(statements.value(200), statements.value(50) + 2) << statements.value(50) << " then " << statements.value(200);
}

// A report's rows ask each product's shown name in turn and keep no product between
// rows: the account's names are read once for all of them, not once per row, and a
// product met later still answers right.
TEST_F(Products, RowsThatKeepNoProductReadTheAccountsNamesOnce) {
    QHash<int, platform::store::ObjectId> accounts;
    // A list per size, in the order of creation, because the rows are walked in that order later
    // and the iPad twin has to be the last one met.
    QHash<int, QList<platform::store::ObjectId>> ids;
    on(context, [&] {
        for (const int size : {1100, 2200}) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
            QList<std::shared_ptr<TVKProduct>> made;
            for (int i = 0; i < size; ++i) made << product(QString("Title %1").arg(i, 5, 10, QChar('0')), 2, account);
            made << product("Title 00001", 3, account);  // an iPad twin, met last
            // The ids are recorded before the save, so they have to be made permanent first. A
            // temporary id would not find the object in the second root opened below.
            ASSERT_TRUE(context->obtainPermanentIds({made.begin(), made.end()}));
            for (const auto& p : made) ids[size] << p->objectId();
        }
    });
    saveAll();

    testing_support::StoreWork work;
    const auto traced = work.openRoot(dir.filePath(QStringLiteral("Tarvek.storedata")), model);
    ASSERT_TRUE(traced);
    const auto child = makeChild(traced);
    // Steps are compared here and not statements. With one read per row the statements would
    // merely double along with the rows, but each would also go over an account twice as large;
    // only the steps show that product of two and two.
    QHash<int, qint64> steps;
    for (const int size : {1100, 2200}) {
        QStringList shown;
        on(child, [&] {
            const qint64 before = work.steps();
            for (const auto& id : ids.value(size)) {
                // The pointer is dropped at the end of each round, so nothing learnt about the
                // names can be kept on the product. It has to live somewhere that outlasts the
                // row.
                const auto p = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(child, id));
                ASSERT_TRUE(p);
                // Just the first three names and the last are kept for the comparison. The other
                // rows still ask for theirs, because asking is the work being measured.
                if (shown.size() < 3 || id == ids.value(size).last()) shown << p->nameToDisplay();
                else p->nameToDisplay();
            }
            steps.insert(size, work.steps() - before);
        });
        EXPECT_EQ(shown, QStringList({"Title 00000", "Title 00001 (iPhone)", "Title 00002", "Title 00001 (iPad)"}));
    }
    // Twice the rows, twice the work (once per row, it was four times).
    EXPECT_LT(steps.value(2200), 3 * steps.value(1100)) << steps.value(1100) << " then " << steps.value(2200);
}

// Titles at the 4,096-character limit: which names an account shares is read on the
// store's queue in one trip, a row at a time, when nothing waits to be saved; a window
// asking it waited behind the import's saves once per part of 500 products. With a
// product change waiting it is read a part of the products at a time, keeping the
// names only where two meet, never every product with its name at once.
TEST_F(Products, ALargeCataloguesSharedNamesAreReadInOneTripOrAPartAtATime) {
    const int size = 1100;
    // The numbered start takes 12 characters and the padding fills the other 4,084 with "t". The
    // titles differ near their start and all end alike, so the last characters show whether a type
    // was appended.
    const auto title = [](int i) { return QString("Title %1 ").arg(i, 5, 10, QChar('0')).leftJustified(4096, QChar('t')); };
    QList<platform::store::ObjectId> ids;
    platform::store::ObjectId accountId;
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        QList<std::shared_ptr<TVKProduct>> made;
        for (int i = 0; i < size; ++i) made << product(title(i), 2, account);
        // The twin of title 600 gets index 1100, far from index 600, so the two don't meet within
        // one part of 500. A search that compared names inside each part alone would miss the
        // pair.
        made << product(title(600), 3, account);  // an iPad twin in another part
        // Should the null and the empty name be taken for the same one, both products would count
        // as sharing it and show " (iPhone)". The expected list below therefore ends with two
        // empty texts.
        made << product(QString(), 2, account) << product(QString(""), 2, account);  // no name is no empty one
        ASSERT_TRUE(context->obtainPermanentIds({account}));
        ASSERT_TRUE(context->obtainPermanentIds({made.begin(), made.end()}));
        for (const auto& p : made) ids << p->objectId();
        accountId = account->objectId();
    });
    saveAll();

    testing_support::StoreWork work;
    const auto traced = work.openRoot(dir.filePath(QStringLiteral("Tarvek.storedata")), model);
    ASSERT_TRUE(traced);
    // The positions are 0 for a name held once, 600 and 1100 for the twins, and 1101 and 1102 for
    // the null and the empty name, out of 1,103 products in all.
    const QList<qsizetype> asked{0, 600, size, ids.size() - 2, ids.size() - 1};
    // Takes the context as an argument, so the same five questions can be put to one with a change
    // waiting and to one without. The products are loaded in a first block and asked in a second,
    // with the counter read between them.
    const auto shownIn = [&](const ManagedObjectContextPtr& child) {
        QStringList shown;
        QList<std::shared_ptr<TVKProduct>> products;
        on(child, [&] {
            for (const qsizetype at : asked) {
                const auto p = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(child, ids.at(at)));
                ASSERT_TRUE(p);
                p->connectAccount()->name();  // their own rows first: only the read of the names is counted
                products << p;
            }
        });
        const qint64 before = work.statements();
        on(child, [&] {
            // Nine characters are just the length of " (iPhone)". The shorter " (iPad)" has seven,
            // so two letters of the padding stand before it, and a name without a type gives nine
            // times "t".
            for (const auto& p : products) shown << p->nameToDisplay().right(9);
            // Emptied inside the block, so that the references held here are given up during the
            // context's turn and not later, when the lambda returns.
            products.clear();
        });
        return std::make_pair(shown, work.statements() - before);
    };
    const QStringList expected{"ttttttttt", " (iPhone)", "tt (iPad)", "", ""};

    // A product waiting in the asking context: the products are read a part at a time.
    const auto waiting = makeChild(traced);
    // The added product is left unsaved on purpose: the store does not know it, so the stored
    // names alone can't answer for this context. Its name is used nowhere else, which keeps the
    // five expected answers the same.
    on(waiting, [&] {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(waiting, accountId));
        auto added = tvk_insertIntoContext<TVKProduct>(waiting);
        added->setName(QStringLiteral("Waiting"));
        added->setConnectAccount(account);
    });
    // Has to be set before the question is asked. It restricts the row count to statements on the
    // product table that mention the name column, so other reads don't disturb the limit checked
    // below.
    work.countRowsOfStatementsWith({QStringLiteral("FROM \"TVKProduct\" t0"), QStringLiteral("t0.\"name\"")});
    const auto [pending, pendingStatements] = shownIn(waiting);
    EXPECT_EQ(pending, expected);
    // More than two statements show that the products really were read in parts. The limit on rows
    // then shows that no single part held more than 550 of them.
    EXPECT_GT(pendingStatements, 2);
    EXPECT_LE(work.mostRowsOfOneStatement(), size / 2);

    // Nothing waiting: the stored names, in one trip.
    const auto [saved, savedStatements] = shownIn(makeChild(traced));
    EXPECT_EQ(saved, expected);
    EXPECT_LE(savedStatements, 2) << "the account's products were read to find its shared names";
}

// The window works out its shared names while "X" and "Y" are still alone, and then has to follow
// three changes: a rename saved from another context, an insert of its own that is never saved,
// and a delete of its own.
TEST_F(Products, ANameSharedLaterShowsTheTypeOnProductsMetAfterwards) {
    platform::store::ObjectId accountId, phoneId, macId;
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto phone = product("X", 2, account);
        auto mac = product("Y", 1, account);
        // These bring the account to 1,102 products, well beyond one part of 500, so that the
        // changes are tried on a catalogue whose names are not read as one small batch.
        for (int i = 0; i < 1100; ++i) product(QString("Other %1").arg(i), 2, account);
        ASSERT_TRUE(context->obtainPermanentIds({account, phone, mac}));
        accountId = account->objectId();
        phoneId = phone->objectId();
        macId = mac->objectId();
    });
    saveAll();
    const auto window = makeChild(root);
    // Fetches the product anew for each question and lets it go afterwards, so the answer comes
    // from what the context knows and not from a product kept here. A product that is gone gives a
    // null name and fails the comparison instead of crashing.
    const auto nameIn = [](const ManagedObjectContextPtr& c, const platform::store::ObjectId& id) {
        const auto p = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, id));
        return p ? p->nameToDisplay() : QString();
    };
    const auto shownInWindow = [&](const platform::store::ObjectId& id) {
        QString name;
        on(window, [&] { name = nameIn(window, id); });
        return name;
    };
    // These two questions are part of the preparation as well: after them the window has already
    // answered that neither name is shared, and the later answers have to differ from that.
    EXPECT_EQ(shownInWindow(phoneId), "X");
    EXPECT_EQ(shownInWindow(macId), "Y");

    // Renamed elsewhere and saved into the window's parent.
    on(context, [&] {
        // The name has to match in full, so "Other 7" finds one product and not "Other 70" or
        // "Other 700" as well. Once renamed it shares "Y" with the Mac app, though it is an iPhone
        // app itself.
        auto other = *tvk_findInContext<TVKProduct>(context, "name == %@", {QStringLiteral("Other 7")});
        ASSERT_EQ(other.size(), 1);
        other.first()->setName("Y");
        EXPECT_TRUE(tvk_save(context));
    });
    EXPECT_EQ(shownInWindow(macId), "Y (Mac)");

    // Added in the window itself, not saved.
    on(window, [&] {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(window, accountId));
        auto twin = tvk_insertIntoContext<TVKProduct>(window);
        twin->setName("X");
        twin->setProductTypeIdentifier(3);
        twin->setConnectAccount(account);
        // The new product sees the conflict at once, before any save and while its own insert is
        // still waiting. The older "X" is asked after the block and has to agree.
        EXPECT_EQ(twin->nameToDisplay(), "X (iPad)");
    });
    EXPECT_EQ(shownInWindow(phoneId), "X (iPhone)");

    // Deleted in the window: once the window has told its changes, the name is alone again.
    on(window, [&] {
        // Two products are named "Y" by now. The type in the condition picks the renamed iPhone
        // app, so the Mac app whose name is checked below stays.
        const auto twins =
            *tvk_findInContext<TVKProduct>(window, "name == %@ AND productTypeIdentifier == 2", {QStringLiteral("Y")});
        ASSERT_EQ(twins.size(), 1);
        EXPECT_TRUE(window->deleteObject(twins.first()));
        window->processPendingChanges();
    });
    EXPECT_EQ(shownInWindow(macId), "Y");
}

TEST_F(Products, DerivedKeysAnnounceTheChangesOfTheirSources) {
    on(context, [&] {
        auto p = product("Name", 2);
        // All three observers write to one list, which records the order of the announcements as
        // well as their number.
        QStringList heard;
        auto a = p->observeKey("nameToDisplay", [&](const QString& key) { heard << key; });
        auto b = p->observeKey("hidden", [&](const QString& key) { heard << key; });
        auto c = p->observeKey("storeURL", [&](const QString& key) { heard << key; });
        // Traced in order: the new name and the custom name each announce nameToDisplay, the flag
        // announces hidden, and the identifier announces storeURL. That makes four entries, so a
        // change announced twice or under a wrong key would show.
        p->setName("Other");
        p->setNameToDisplay("Custom");
        p->setHidden(true);
        p->setAppleIdentifier("123");
        p->setStarRating(3.0);  // nobody depends on it
        EXPECT_EQ(heard, (QStringList{"nameToDisplay", "nameToDisplay", "hidden", "storeURL"}));
    });
}

TEST_F(Products, FindersSkipAbsentValuesAndOtherAccounts) {
    on(context, [&] {
        // Three accounts cover the cases of ownership: one belongs to the service account that
        // becomes active, one to the inactive one, and one to none. Only products of the first may
        // count as regular.
        auto service = tvk_insertIntoContext<TVKTarvekAccount>(context);
        auto inactive = tvk_insertIntoContext<TVKTarvekAccount>(context);
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto foreign = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto orphan = tvk_insertIntoContext<TVKConnectAccount>(context);
        account->setTarvekAccount(service);
        foreign->setTarvekAccount(inactive);

        // No active service account yet: nothing, not the products of unowned accounts.
        product("OrphanApp", 2, orphan);
        EXPECT_TRUE(TVKProduct::findAllRegularProductsInContext(context).isEmpty());
        // Set after the first search on purpose. Before it, neither service account had been made
        // active, and a condition that let an absent owner match would have returned "OrphanApp".
        service->setActive(true);
        inactive->setActive(false);

        // From here on each product to be left out differs from a good one in one respect: hidden,
        // removed, of a purchase type, or in another account. Several of them are pinned too, so
        // being pinned alone must not be enough to get into the pinned list.
        auto app = product("App", 2, account);
        app->setAppleIdentifier("111");
        app->setPinnedToDashboard(true);
        auto mac = product("Mac", 1, account);
        mac->setPinnedToDashboard(true);
        auto hidden = product("Hidden", 2, account);
        hidden->setHidden(true);
        hidden->setPinnedToDashboard(true);
        auto removed = product("Removed", 4, account);
        removed->setRemovedFromStore(true);
        auto purchase = product("Purchase", 6, account);
        purchase->setPinnedToDashboard(true);
        product("Subscription", 7, account);
        product("ForeignApp", 2, foreign)->setPinnedToDashboard(true);
        // Has no store identifier. It still counts as a regular product, and it is the one a
        // search with an empty identifier would wrongly return if absent matched absent.
        auto noId = product("NoIdentifier", 2, account);
        // A flag stored as absent is neither YES nor NO: such a product is no regular one.
        auto unknownFlag = product("UnknownFlag", 2, account);
        unknownFlag->setHiddenApp(std::nullopt);
        (void)noId;
    });
    saveAll();
    on(context, [&] {
        // Looked up through the active owner, which leads to the account that holds "App" and
        // "Mac". The pointer from the first block was local to it.
        auto account = tvk_findFirstInContext<TVKConnectAccount>(context, "tarvekAccount.active == YES", {});
        ASSERT_NE(account, nullptr);
        EXPECT_EQ(sortedNamesOf(TVKProduct::findPinnedProductsForAccount(account, context)), (QStringList{"App", "Mac"}));
        // A missing account gives an empty list. It must not be read as "products without an
        // account" or as "all accounts".
        EXPECT_TRUE(TVKProduct::findPinnedProductsForAccount(nullptr, context).isEmpty());

        const QStringList regular = sortedNamesOf(TVKProduct::findAllRegularProductsInContext(context));
        EXPECT_TRUE(regular.contains("App"));
        EXPECT_TRUE(regular.contains("Mac"));
        EXPECT_TRUE(regular.contains("NoIdentifier"));
        for (const char* excluded : {"Hidden", "Removed", "Purchase", "Subscription", "ForeignApp", "OrphanApp", "UnknownFlag"})
            EXPECT_FALSE(regular.contains(excluded)) << excluded;

        auto found = TVKProduct::findProductWithAppleIdentifier("111", context);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name(), QStringLiteral("App"));
        EXPECT_EQ(TVKProduct::findProductWithAppleIdentifier("999", context), nullptr);
        // No identifier finds nothing, not a product without one.
        EXPECT_EQ(TVKProduct::findProductWithAppleIdentifier(QString(), context), nullptr);

        // The count goes by name and, if one is given, by account, so "ForeignApp" is 0 in this
        // account and 1 without an account. With no context the answer is absent, which a caller
        // can tell from a true 0.
        EXPECT_EQ(TVKProduct::countOfProductsInContext(context, "App", account), 1u);
        EXPECT_EQ(TVKProduct::countOfProductsInContext(context, "ForeignApp", account), 0u);
        EXPECT_EQ(TVKProduct::countOfProductsInContext(context, "ForeignApp", nullptr), 1u);
        EXPECT_EQ(TVKProduct::countOfProductsInContext(nullptr, "App", nullptr), std::nullopt);
    });
}

TEST_F(Products, SaleDateAggregatesOverAllProducts) {
    on(context, [&] {
        // With no products there is no date at all, and the result is null instead of some
        // earliest or latest possible date.
        EXPECT_TRUE(TVKProduct::firstSaleDateForAnyProductIncludingIadsWithContext(context).isNull());
        EXPECT_TRUE(TVKProduct::lastSaleDateForAnyProductIncludingIAdsWithContext(context).isNull());
    });
    on(context, [&] {
        // The first date is the earlier of 1 January 2014 and 1 June 2013, so B decides it. The
        // last date is the later of A's sale on 1 May and B's ad date of 1 July, so the ad date
        // decides. Products lacking a date must not pull either result towards nothing.
        auto a = product("A", 2);
        a->setFirstSaleDate(utc(2014, 1, 1));
        a->setLastSaleDate(utc(2014, 5, 1));
        auto b = product("B", 2);
        b->setFirstSaleDate(utc(2013, 6, 1));
        b->setFirstIAdSaleDate(utc(2012, 1, 1));  // ad dates do not count for the first date
        b->setLastIAdSaleDate(utc(2014, 7, 1));
        product("C", 2);  // no dates at all
    });
    saveAll();
    on(context, [&] {
        EXPECT_EQ(TVKProduct::firstSaleDateForAnyProductIncludingIadsWithContext(context), utc(2013, 6, 1));
        EXPECT_EQ(TVKProduct::lastSaleDateForAnyProductIncludingIAdsWithContext(context), utc(2014, 7, 1));
    });
}

TEST_F(Products, LastRankingDateFallsBackToSalesThenNow) {
    // The last fallback is the current time. With a clock held by the test, and in force while the
    // scope lives, the result can be compared for equality instead of within a tolerance.
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    platform::store::ObjectId ranked, sold, idle;
    on(context, [&] {
        auto a = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto b = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto c = tvk_insertIntoContext<TVKConnectAccount>(context);
        // This account has two ranking dates and a later sale date. The newest ranking date wins
        // although the sale is more recent, since sales are looked at only where no ranking date
        // exists.
        auto p1 = product("1", 2, a);
        p1->setLastRankingServerUpdateDate(Date::fromReferenceSeconds(500000000.75));
        p1->setLastSaleDate(Date::fromReferenceSeconds(600000000.0));
        product("2", 2, a)->setLastRankingServerUpdateDate(Date::fromReferenceSeconds(400000000.0));
        product("3", 2, b)->setLastSaleDate(Date::fromReferenceSeconds(300000000.5));
        product("4", 2, c);
        // The ids leave the block and are used after the save, so they must be permanent before
        // they are copied out.
        tvk_obtainPermanentIdsForObjects(context, {a, b, c});
        ranked = a->objectId();
        sold = b->objectId();
        idle = c->objectId();
    });
    saveAll();
    on(context, [&] {
        // The fraction of a second is cut off, not rounded: 500000000.75 gives 500000000 and not
        // 500000001. The sale date in the next line loses its half second in the same way.
        EXPECT_EQ(TVKProduct::lastRankingDateForAccountId(ranked, context), Date::fromReferenceSeconds(500000000.0));
        EXPECT_EQ(TVKProduct::lastRankingDateForAccountId(sold, context), Date::fromReferenceSeconds(300000000.0));
        EXPECT_EQ(TVKProduct::lastRankingDateForAccountId(idle, context), clock.now());
    });
}

TEST_F(Products, DatesIncludingAdsAndCountriesWithSales) {
    on(context, [&] {
        auto p = product("P", 2);
        EXPECT_TRUE(p->firstSaleDateIncludingIAd().isNull());
        p->setLastIAdSaleDate(utc(2014, 3, 5));
        EXPECT_EQ(p->lastSaleDateIncludingIAd(), utc(2014, 3, 5));  // only the ad date present
        // With both kinds of date present the outer ones count: 1 January is earlier than the ad
        // date of 1 March, and 1 April is later than the ad date of 5 March.
        p->setFirstSaleDate(utc(2014, 1, 1));
        p->setFirstIAdSaleDate(utc(2014, 3, 1));
        p->setLastSaleDate(utc(2014, 4, 1));
        EXPECT_EQ(p->firstSaleDateIncludingIAd(), utc(2014, 1, 1));
        EXPECT_EQ(p->lastSaleDateIncludingIAd(), utc(2014, 4, 1));

        EXPECT_TRUE(p->countryIdentifiersWithSales().isEmpty());
        p->setCountryIdentifiersWithSalesString("");
        EXPECT_TRUE(p->countryIdentifiersWithSales().isEmpty());
        // Adding {1, 2} to {2, 3} leaves the 2 where it is and appends the 1, which gives "2,3,1".
        // The order is that of arrival and the list is not sorted; the stored text and the parsed
        // list have to agree on it.
        p->setCountryIdentifiersWithSales({2, 3});
        p->addCountryIdentifiersWithSales({1, 2});
        EXPECT_EQ(p->countryIdentifiersWithSalesString(), QStringLiteral("2,3,1"));
        EXPECT_EQ(p->countryIdentifiersWithSales(), (QList<qint64>{2, 3, 1}));
        p->setCountryIdentifiersWithSalesString("840, x,276,,840");  // junk pieces are skipped
        EXPECT_EQ(p->countryIdentifiersWithSales(), (QList<qint64>{840, 276}));
    });
}

TEST_F(Products, RevenueWindowsAddTheInAppPurchasesExactly) {
    on(context, [&] {
        // The app's own share is read from the totals that include ads, while its purchases give
        // their plain revenue. The values are therefore set under different names on the app and
        // on the purchases.
        auto app = product("App", 2);
        auto totals = tvk_insertIntoContext<TVKProductTotals>(context);
        app->setTotals(totals);
        totals->setLast7DaysTotalRevenueWithIAds(dec("10.10"));
        totals->setTotalRevenueWithIAds(dec("99999999999999999999999999999999999.5"));
        totals->setLastDayTotalRevenueWithIAds(dec("1.01"));

        auto withTotals = product("IAP1", 6);
        auto t1 = tvk_insertIntoContext<TVKProductTotals>(context);
        withTotals->setTotals(t1);
        t1->setLast7DaysTotalRevenue(dec("0.20"));
        t1->setTotalRevenue(dec("0.25"));
        t1->setLastDayTotalRevenue(dec("0.02"));
        auto withoutTotals = product("IAP2", 7);  // no totals yet: counts 0
        auto absentValue = product("IAP3", 6);
        // Totals exist here but hold no values. Like the purchase without totals, this one has to
        // count as 0 and must not turn the whole sum into nothing.
        absentValue->setTotals(tvk_insertIntoContext<TVKProductTotals>(context));
        // The parent relation is what ties the purchases to the app. Without it the app would
        // report its own revenue alone, and the number of purchases at the end would not be 3.
        for (const auto& p : {withTotals, withoutTotals, absentValue}) p->setParent(app);

        // For seven days 10.10 and 0.20 make 10.30, and the purchases alone give 0.20, which
        // equals 0.2 because values are compared and not digits. For the last day 1.01 and 0.02
        // make 1.03.
        EXPECT_EQ(app->last7DaysOfRevenueIncludingInAppPurchases(), dec("10.30"));
        EXPECT_EQ(app->last7DaysOfRevenueFromInAppPurchases(), dec("0.2"));
        EXPECT_EQ(app->lastDayOfRevenueIncludingInAppPurchases(), dec("1.03"));
        // No product has a value for these windows, and the sum is then a plain zero.
        EXPECT_EQ(app->last14DaysOfRevenueIncludingInAppPurchases(), Decimal());
        EXPECT_EQ(app->lastYearOfRevenueFromInAppPurchases(), Decimal());
        // 36 digits plus 0.25: beyond 38 significant digits, rounded half to even.
        EXPECT_EQ(app->totalRevenueIncludingInAppPurchases().toString(),
                  QStringLiteral("99999999999999999999999999999999999.75"));
        // The first key is read from the app and the second from its purchases, so the two may
        // name different windows: 10.10 for the app and 0.25 for the purchases give 10.35.
        EXPECT_EQ(app->lastDaysOfRevenueIncludingInAppPurchasesForTotalsKey("last7DaysTotalRevenueWithIAds", "totalRevenue"),
                  dec("10.35"));
        EXPECT_EQ(withoutTotals->totalRevenueIncludingInAppPurchases(), Decimal());
        EXPECT_EQ(app->numberOfInAppPurchases(), 3);
    });
}

// An in-app purchase is placed by its parent first and by its own name second. "Zulu" therefore
// comes right after "Alpha" and ahead of "Kilo", and "bravo" follows "Mike" although it would come
// before it by name.
TEST_F(Products, SortingPutsEachInAppPurchaseAfterItsApp) {
    on(context, [&] {
        auto alpha = product("Alpha", 2);
        auto zulu = product("Zulu", 6);
        zulu->setParent(alpha);
        auto mike = product("Mike", 2);
        auto bravo = product("bravo", 6);  // lower case: case does not matter
        bravo->setParent(mike);
        auto charlie = product("Charlie", 7);
        charlie->setParent(mike);
        auto lost = product("Kilo", 6);  // no parent: placed by its own name
        auto twinA = product("Same", 1);
        twinA->setAppleIdentifier("2");
        // The shown names are set so that they differ in case alone and count as equal. That
        // leaves the store identifiers to decide, and "1" puts the second twin first.
        twinA->setNameToDisplay("Same");
        auto twinB = product("Same", 2);
        twinB->setAppleIdentifier("1");
        twinB->setNameToDisplay("same");

        // The starting order puts purchases before their apps and the twins the wrong way round,
        // so a sort that left the list alone could not pass.
        QList<std::shared_ptr<TVKProduct>> list{charlie, mike, lost, twinA, bravo, zulu, twinB, alpha};
        TVKProduct::sortProducts(list);
        EXPECT_EQ(namesOf(list), (QStringList{"Alpha", "Zulu", "Kilo", "Mike", "bravo", "Charlie", "Same", "Same"}));
        // Both twins have "Same" as their name, so the list of names can't tell them apart and the
        // object itself has to be checked.
        EXPECT_EQ(list[6], twinB);  // equal names: by store identifier

        // The pairs are asked in both directions where it matters, since a sort needs an order
        // that agrees with its reverse. "Zulu" comes before "Mike" because its parent "Alpha"
        // does, whatever its own name says.
        EXPECT_EQ(alpha->compare(alpha), 0);
        EXPECT_LT(alpha->compare(zulu), 0);
        EXPECT_GT(zulu->compare(alpha), 0);
        EXPECT_LT(zulu->compare(mike), 0);
        EXPECT_GT(mike->compare(zulu), 0);
        EXPECT_LT(zulu->compare(bravo), 0);  // different parents: by parents
    });
}

TEST_F(Products, StoreLinksAndStoreFronts) {
    const QString host = QStringLiteral("links.example");
    on(context, [&] {
        auto app = product("App", 2);
        EXPECT_FALSE(app->storeURL(host).isValid());  // no identifier
        app->setAppleIdentifier("123");
        EXPECT_EQ(app->storeURL(host).toString(), "http://" + host + "/WebObjects/MZStore.woa/wa/viewSoftware?id=123&mt=8");
        EXPECT_FALSE(app->storeURL(QString()).isValid());  // no host
        auto book = product("Book", 5);
        book->setAppleIdentifier("456");
        EXPECT_EQ(book->storeURL(host).toString(), "http://" + host + "/us/book/id456?mt=11");
        auto purchase = product("IAP", 6);
        purchase->setAppleIdentifier("789");
        // A purchase gives no link even with a well-formed identifier, so here it is the type that
        // decides.
        EXPECT_FALSE(purchase->storeURL(host).isValid());
        // An identifier the store could not know gives no link at all: none that
        // moves it elsewhere, none of a million digits for the browser to refuse.
        for (const QString& identifier : {QStringLiteral("1@evil.example/x?id=2&"), QStringLiteral("12a"), QStringLiteral(" 123"),
                                          QString(20, u'9'), QString(1'000'000, u'7')}) {
            // Only the first 30 characters go into the failure text; otherwise the identifier of a
            // million digits would be printed whole.
            SCOPED_TRACE(identifier.left(30).toStdString());
            // The app and the book build links of different shapes, one with the identifier in the
            // query and one with it in the path. Both have to refuse a bad identifier.
            for (const auto& product : {app, book}) {
                product->setAppleIdentifier(identifier);
                EXPECT_TRUE(product->storeURL(host).isEmpty());
            }
        }
        // Nineteen digits pass and the twenty in the list above do not. This value is larger than
        // a signed 64-bit number can hold, so it has to reach the link as text, digit for digit.
        app->setAppleIdentifier(QString(19, u'9'));  // the longest sendable
        EXPECT_EQ(QUrlQuery(app->storeURL(host)).queryItemValue("id"), QString(19, u'9'));

        // The standard defaults are shared by the whole process. The preference is cleared here so
        // that an earlier value can't decide the first check, and again at the end so that this
        // test leaves none behind.
        auto& defaults = platform::UserDefaults::standard();
        defaults.setValue(TVKPreferredStoreFrontDefaults, QVariant());
        const StoreFront* us = StoreFront::storeFrontForCountryCode("US");
        ASSERT_NE(us, nullptr);
        EXPECT_EQ(app->preferredStoreFront(), us);
        app->setPreferredStoreCountryIdentifier(999999);  // unknown: US
        EXPECT_EQ(app->preferredStoreFront(), us);
        app->setPreferredStoreCountryIdentifier(276);
        EXPECT_EQ(app->preferredStoreFront()->countryCode(), QStringLiteral("DE"));
        // The product's own choice is taken away, so the preference in the defaults is what leads
        // to GB in the next check.
        app->setPreferredStoreCountryIdentifier(std::nullopt);
        defaults.setValue(TVKPreferredStoreFrontDefaults, 826);
        EXPECT_EQ(app->preferredStoreFront()->countryCode(), QStringLiteral("GB"));
        defaults.setValue(TVKPreferredStoreFrontDefaults, QVariant());
    });
}

TEST_F(Products, IconsColoursAndRankingRows) {
    on(context, [&] {
        auto app = product("App", 2);
        // Without icon bytes the product shows its default image, which is also the result to
        // expect later when the bytes can't be decoded.
        const QImage fallback = app->icon();
        EXPECT_EQ(fallback, app->defaultImage());
        app->setIconData(testing_support::pngBytes(4, 4, Qt::red));
        EXPECT_EQ(app->icon().pixelColor(1, 1), QColor(Qt::red));  // setting the bytes drops the cache
        EXPECT_EQ(app->smallIcon(), app->icon());
        // The qualified call goes round the product's own setter, which is the one that drops the
        // cached image. The red icon therefore stays until productDataUpdated() is called.
        app->TVKProductBase::setIconData(testing_support::pngBytes(4, 4, Qt::blue));  // changed without the product's setter
        EXPECT_EQ(app->icon().pixelColor(1, 1), QColor(Qt::red));
        app->productDataUpdated();
        EXPECT_EQ(app->icon().pixelColor(1, 1), QColor(Qt::blue));
        // The bytes are replaced by something that is no image. The icon falls back to the default
        // one and must not stay at the blue one shown before.
        app->setIconData("not an image");
        EXPECT_EQ(app->icon(), app->defaultImage());

        struct ColorCase {
            const char* css;
            std::optional<QColor> color;
        };
        // Covers long and short hex, a colour name and the rgb() form. A component of 300 lies
        // outside 0 to 255 and makes the whole colour invalid; it is not cut down to 255.
        const ColorCase colors[] = {
            {"#ff0000", QColor(255, 0, 0)},    {"#0f0", QColor(0, 255, 0)}, {"blue", QColor(0, 0, 255)},
            {"rgb(1, 2, 3)", QColor(1, 2, 3)}, {"no colour", std::nullopt}, {"rgb(300, 0, 0)", std::nullopt},
        };
        EXPECT_EQ(app->nativeGraphColor(), std::nullopt);
        // The cases run on one product, so an unreadable text after a good one also shows that the
        // former colour is not kept.
        for (const auto& c : colors) {
            app->setGraphColor(QString::fromUtf8(c.css));
            EXPECT_EQ(app->nativeGraphColor(), c.color) << c.css;
        }

        const Date day = utc(2014, 2, 3, 9, 30);
        auto daily = app->dailyRankingForRank(7, day);
        ASSERT_NE(daily, nullptr);
        // The new row is already tied to the product, and its maximum rank starts out as the rank
        // it was made with. The time of 9:30 stays in its date as given and is not cut to the
        // start of the day.
        EXPECT_EQ(daily->product(), app);
        EXPECT_EQ(daily->rank(), std::optional<qint64>(7));
        EXPECT_EQ(daily->maxRank(), std::optional<qint64>(7));
        EXPECT_EQ(daily->date(), day);
        auto hourly = app->hourlyRankingForRank(3, day);
        ASSERT_NE(hourly, nullptr);
        EXPECT_EQ(hourly->product(), app);
        EXPECT_EQ(hourly->rank(), std::optional<qint64>(3));
        EXPECT_EQ(app->hourlyRankings().size(), 1);
    });
}

TEST_F(Products, IconListensForProductDataUpdatesOnTheMainThread) {
    // The context belongs to the main thread, on which the test runs, so the product is used
    // directly here and not inside on(...).
    auto main = tvk_mainThreadChildContext(root);
    std::shared_ptr<TVKProduct> app;
    app = tvk_insertIntoContext<TVKProduct>(main);
    app->setIconData(testing_support::pngBytes(4, 4, Qt::red));
    // Reading the icon first puts the red image in the cache. Without this the green one would be
    // decoded on first use and the check at the end would prove nothing.
    EXPECT_EQ(app->icon().pixelColor(0, 0), QColor(Qt::red));
    app->TVKProductBase::setIconData(testing_support::pngBytes(4, 4, Qt::green));
    // No product is named in the notification and productDataUpdated() is not called here. The
    // next line reads the icon at once, so the cache has to be dropped by the time post() returns.
    platform::NotificationCenter::defaultCenter().post({KXProductDataUpdatedNotification, {}, nullptr, {}});
    EXPECT_EQ(app->icon().pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(Products, CompetitorLinksLookupsAndRankings) {
    struct UrlCase {
        const char* url;
        const char* identifier;
    };
    const UrlCase urls[] = {
        {"https://store.example/us/app/name/id284882215?mt=8", "284882215"},
        {"http://store.example/WebObjects/MZStore.woa/wa/viewSoftware?id=123&mt=8", "123"},
        {"  98765 ", "98765"},
        {"Some App", "Some App"},  // no identifier in it: the text itself
    };
    on(context, [&] {
        auto app = product("App", 2);
        // The rival has no country of its own in this test: the lookup further down takes it from
        // the product it competes with, and 276 becomes "DE" there.
        app->setPreferredStoreCountryIdentifier(276);
        auto rival = tvk_insertIntoContext<TVKCompetitiveProduct>(context);
        rival->setProduct(app);
        EXPECT_TRUE(rival->urlValue().isEmpty());
        for (const auto& c : urls) {
            // The old name and icon are put back for each case, since they have to be gone once a
            // new link is set: they described the product the former identifier stood for. The
            // name passed along with the link is not taken over either.
            rival->setName("Old");
            rival->setIconData(testing_support::pngBytes(4, 4, Qt::red));
            rival->setUrlValue({{"url", QString::fromUtf8(c.url)}, {"name", "ignored"}});
            EXPECT_EQ(rival->appleIdentifier(), QString::fromUtf8(c.identifier));
            EXPECT_TRUE(rival->name().isNull());
            EXPECT_TRUE(rival->iconData().isNull());
            EXPECT_EQ(rival->icon(), rival->defaultImage());
        }
        rival->setName("Named");
        rival->setUrlValue({{"url", ""}});  // clears only the identifier
        EXPECT_TRUE(rival->appleIdentifier().isNull());
        EXPECT_EQ(rival->name(), QStringLiteral("Named"));
        // The map holds only what is present: after the identifier was cleared the name is left
        // alone in it, and it was empty while neither was set.
        EXPECT_EQ(rival->urlValue(), (QVariantMap{{"name", "Named"}}));
        EXPECT_EQ(rival->nameToDisplay(), QStringLiteral("Named"));

        // Lookups: none without an identifier; an answer updates name and icon.
        QStringList asked;
        // The callback is kept and called by the test later, the way an answer from the network
        // would arrive after the request. It can be called several times to try different answers
        // on one competitor.
        std::function<void(std::optional<TVKCompetitiveProductInfo>)> answer;
        const auto lookup = [&](const QString& id, const QString& country, auto callback) {
            asked << id + "/" + country;
            answer = callback;
        };
        rival->updateProductInfoFromITunes(lookup);
        EXPECT_TRUE(asked.isEmpty());
        rival->setAppleIdentifier("555");
        rival->updateProductInfoFromITunes(nullptr);  // no lookup, nothing asked
        rival->updateProductInfoFromITunes(lookup);
        // A single entry shows that the call without an identifier and the one without a lookup
        // asked nothing.
        EXPECT_EQ(asked, QStringList{"555/DE"});
        // An absent answer stands for a lookup that found nothing. The name already there has to
        // survive it.
        answer(std::nullopt);
        EXPECT_EQ(rival->name(), QStringLiteral("Named"));
        answer(TVKCompetitiveProductInfo{"Rival", testing_support::pngBytes(4, 4, Qt::blue)});
        EXPECT_EQ(rival->name(), QStringLiteral("Rival"));
        EXPECT_EQ(rival->icon().pixelColor(0, 0), QColor(Qt::blue));
        answer(TVKCompetitiveProductInfo{"Rival 2", {}});  // no icon bytes: the icon stays
        EXPECT_EQ(rival->icon().pixelColor(0, 0), QColor(Qt::blue));

        // Hour rows start their day in Los Angeles: 06:00 UTC is still the day before there.
        auto hour = rival->hourlyRankingForRank(4, utc(2014, 2, 3, 6));
        ASSERT_NE(hour, nullptr);
        // At eight hours behind UTC, 06:00 on 3 February is 22:00 on 2 February in Los Angeles.
        // That day began there at midnight, which is 08:00 UTC on 2 February.
        EXPECT_EQ(hour->startOfDay(), utc(2014, 2, 2, 8));
        EXPECT_EQ(hour->competitiveProduct(), rival);
        auto day = rival->dailyRankingForRank(9, utc(2014, 2, 3));
        EXPECT_EQ(day->maxRank(), std::optional<qint64>(9));
        EXPECT_EQ(rival->dailyRankings().size(), 1);
    });
}
