// The Details module on a real store: the lists, the group handed to the selected
// tab, the saved tab and list state, the header, the commands, drops and icons, and
// the left pane's slides and collapsible collections.
#include "details_test_support.h"
#include "painted_text.h"

#include "desktop/graphs/graph_notifications.h"
#include "desktop/modules/analysis/analysis_tab.h"
#include "desktop/modules/analysis/ranking_detail_summary.h"
#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/modules/details/reviews_tab.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/main_view_controller.h"
#include "desktop/kit/split_view_controller.h"

#include "common/model/tvk_competitive_product.h"
#include "common/services/remote/remote_services.h"

#include "support/test_helpers.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>

#include <sqlite3.h>

namespace {

using namespace details_test;

// One product gives the single row "Solo" and a group of one. With "Duo" added there are three
// rows for two products, and the leading row, selected at the start, stands for both.
TEST_F(DetailsTest, AllProductsLeadsOnlyListsOfTwoOrMoreAndSelectsEveryProduct) {
    makeAccount({"Solo"});
    {
        // This scope ends the first module before the second product is stored, so the next module
        // builds its list afresh from the store.
        auto module = makeModule();
        EXPECT_EQ(rowNames(module->currentList()), QStringList({"Solo"}));
        ASSERT_TRUE(module->productGroup());
        EXPECT_EQ(module->productGroup()->products().size(), 1);
    }
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        // The account is looked up again by id because objects have to come from the context they
        // are changed in.
        addProduct(c, std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, accountId)), "Duo")
            ->setAppleIdentifier("500000002");
    });
    // A new list (nothing saved) starts on its first row.
    defaults->remove(TVKProductListContext::kDetailsAutosaveName);
    auto module = makeModule();
    EXPECT_EQ(rowNames(module->currentList()), QStringList({"All Products", "Duo", "Solo"}));
    EXPECT_EQ(module->currentList()->selectedRows(), QList<int>({0}));
    EXPECT_EQ(module->productGroup()->products().size(), 2);
}

// "alpha" and "Alpha" count as equal, since case is ignored: a comparison by character code would
// have put "Beta" between them. The tie is then broken by the object's URI, which makes the order
// the same at each start.
TEST_F(DetailsTest, EqualNamesSortByTheirObjectUris) {
    const auto ids = makeAccount({"alpha", "Beta", "Alpha"});
    auto module = makeModule();
    const auto rows = module->currentList()->rows();
    // Four rows are the "All Products" row and three products, so the two equal names stand at 1
    // and 2.
    ASSERT_EQ(rows.size(), 4);
    const QString first = TVKProductListController::uriOf(rows[1].object);
    const QString second = TVKProductListController::uriOf(rows[2].object);
    EXPECT_LT(first, second);
    // Which of the two spellings comes first depends on their URIs, so the names are compared in
    // lower case.
    EXPECT_EQ(rowNames(module->currentList()).mid(1, 2).join(',').toLower(), "alpha,alpha");
    EXPECT_EQ(rowNames(module->currentList()).last(), "Beta");
}

// handOverCount(i) tells how many times tab i was given a group. Analysis is tab 0 and Reviews tab
// 1; a new selection must raise the count of the shown tab by one and leave the other at zero.
TEST_F(DetailsTest, TheGroupGoesOnlyToTheSelectedTabAndOnlyWhenItChanged) {
    makeAccount({"One", "Two"});
    // Written before the module is made, so that it opens on Analysis whatever its default.
    defaults->setValue(TVKDetailsModule::kSelectedFolderKey, 0);
    auto module = makeModule();
    TVKProductListController* list = module->currentList();
    // Opening the module may already have handed over a group, so later counts are compared with
    // this one.
    const int analysisBefore = module->handOverCount(0);
    EXPECT_EQ(module->handOverCount(1), 0);

    list->selectRowsByUser({1});
    EXPECT_EQ(module->handOverCount(0), analysisBefore + 1);
    const auto group = module->productGroup();
    list->selectRowsByUser({1});  // the same products again
    // The same group object is kept, not merely an equal one, when the selection names the same
    // products.
    EXPECT_EQ(module->productGroup(), group);
    EXPECT_EQ(module->handOverCount(0), analysisBefore + 1);
    EXPECT_EQ(module->handOverCount(1), 0);

    // The Reviews tab receives the group chosen while Analysis was shown.
    int graphHides = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(TVKGraphWillHideNotification, module.get(),
                                                                           [&](const platform::Notification&) { ++graphHides; });
    // Changing the tab does three things checked below: the newly shown tab gets the current
    // group, a graph-will-hide notification is posted once, and the tab's index is saved.
    module->selectTab(TVKDetailsModule::kReviewsTab);
    EXPECT_EQ(module->reviewsTab()->productGroup(), group);
    EXPECT_EQ(module->currentProductModule(), module->tabAt(1));
    EXPECT_EQ(graphHides, 1);
    EXPECT_EQ(defaults->integerForKey(TVKDetailsModule::kSelectedFolderKey), 1);
}

// 5 and -1 lie outside the tabs and give Analysis (0), while 1 is a real tab and is kept.
TEST_F(DetailsTest, ASavedTabBeyondTheTabsSelectsAnalysis) {
    makeAccount({"One"});
    for (const auto& [saved, shown] : {std::pair{5, 0}, std::pair{1, 1}, std::pair{-1, 0}}) {
        // The saved index is read as the module is built, so it has to be in the defaults before
        // makeModule().
        defaults->setValue(TVKDetailsModule::kSelectedFolderKey, saved);
        auto module = makeModule();
        EXPECT_EQ(module->selectedTab(), shown) << saved;
        EXPECT_EQ(module->currentProductModule(), module->tabAt(shown)) << saved;
        // Only the Analysis tab shows a date range.
        EXPECT_EQ(module->currentProductModule()->supportsDates(), shown == TVKDetailsModule::kAnalysisTab);
        EXPECT_EQ(module->currentDatedTab() != nullptr, shown == TVKDetailsModule::kAnalysisTab);
    }
}

// The Reviews view is taken away when a tab is selected, not when the selection changes. The test
// therefore sees it still shown after "Coins" is selected and gone after selectTab(), even though
// the tab asked for is Reviews itself.
TEST_F(DetailsTest, AnInAppPurchaseOnlyGroupHidesReviewsAtTheNextTabChange) {
    const auto ids = makeAccount({"Game"});
    addCoinsTo(ids[0]);
    auto module = makeModule();
    EXPECT_TRUE(module->reviewsViewShown());
    // Row 0 is "Game" itself: with a single product there is no "All Products" row before it.
    module->currentList()->showInAppPurchasesOfRow(0);
    // currentList() is asked again because the purchases have a list of their own, pushed over the
    // product list.
    TVKProductListController* purchases = module->currentList();
    ASSERT_NE(purchases, nullptr);
    EXPECT_EQ(rowNames(purchases), QStringList({"Coins"}));
    purchases->selectRowsByUser({0});
    EXPECT_TRUE(module->productGroup()->inAppPurchase());
    EXPECT_TRUE(module->reviewsViewShown());  // the selection alone changes nothing
    module->selectTab(TVKDetailsModule::kReviewsTab);
    EXPECT_FALSE(module->reviewsViewShown());
}

// The "N in-app purchases ›" line under a product is a control of its own: a click on
// it opens that product's purchases; a click on the product's name only selects it.
TEST_F(DetailsTest, AClickOnTheInAppPurchaseLineOfARowOpensThatProductsPurchases) {
    const auto ids = makeAccount({"Apple", "Game"});
    addCoinsTo(ids[1]);
    auto module = makeModule();
    TVKProductListController* list = module->currentList();
    QListWidget* view = list->listView();
    // The row is found by name, so the test does not depend on what the list puts before it.
    const int game = int(rowNames(list).indexOf("Game"));
    ASSERT_GE(game, 0);
    // visualItemRect() answers in the viewport's coordinates, which is why the clicks below are
    // sent to the viewport and not to the list widget.
    const QRect row = view->visualItemRect(view->item(game));
    ASSERT_GT(row.height(), 40);  // the row offers its purchases on a second line

    // Both clicks use the same x and differ in height alone: 10 below the row's top falls on the
    // name, 8 above its bottom on the purchase line.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 50, row.top() + 10));
    EXPECT_EQ(module->currentList(), list);
    EXPECT_EQ(view->currentRow(), game);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 50, row.bottom() - 8));
    TVKProductListController* purchases = module->currentList();
    ASSERT_NE(purchases, list);
    EXPECT_EQ(rowNames(purchases), QStringList({"Coins"}));
}

// Two products of 12.50 and 7 units each make 25 and 14. With the setting on, the header has these
// totals at once; with it off, it waits for the range figures of the Analysis tab and leaves its
// titles null until they come.
TEST_F(DetailsTest, HeaderTitlesAndFiguresFollowShowTotalSales) {
    const auto ids = makeAccount({"One", "Two"});
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        for (const auto& id : ids) {
            auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, id));
            product->totals()->setTotalRevenueWithIAds(module_test::dec("12.50"));
            product->totals()->setTotalUnits(7);
        }
    });
    defaults->setValue(TVKDetailsModule::kShowTotalsKey, true);
    auto module = makeModule();
    EXPECT_EQ(module->totalUnits(), 14);
    EXPECT_EQ(module->totalRevenue(), module_test::dec("25"));
    EXPECT_EQ(module->displayRevenueTitle(), "total revenue");
    EXPECT_EQ(module->displayUnitsTitle(), "total units");
    EXPECT_EQ(module->displayUnitsString(), "14");

    // Changed while the module is open: the header follows the setting without being built again.
    defaults->setValue(TVKDetailsModule::kShowTotalsKey, false);
    EXPECT_TRUE(module->displayRevenueTitle().isNull());  // the range figures are not there yet
    EXPECT_TRUE(module->displayUnitsTitle().isNull());
    // The figures count for the header because they carry the identifier of the group it shows;
    // under another identifier they would not be taken as its range.
    module->setSelectedRangeFigures("$3", "2", module->productGroup()->uniqueIdentifier());
    EXPECT_EQ(module->displayRevenueTitle(), "revenue");
    EXPECT_EQ(module->displayUnitsTitle(), "units");
    EXPECT_EQ(module->displayRevenueString(), "$3");
}

// Three modules follow one another on the same store and defaults. The first leaves Apple
// selected; the second finds Apple and leaves Gems selected in Game's purchases; the third must
// open on that purchase list with Gems selected.
TEST_F(DetailsTest, TheSelectionAndAnOpenPurchaseListComeBackAfterARestart) {
    const auto ids = makeAccount({"Apple", "Game"});
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto game = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids[1]));
        for (const char* name : {"Coins", "Gems"}) {
            auto purchase = addProduct(c, game->connectAccount(), name, TVKProduct::kTypeInAppPurchase);
            purchase->setAppleIdentifier(QStringLiteral("5000%1").arg(name));
            purchase->setParent(game);
        }
    });
    {
        // Each scope destroys its module before the next one is made, as closing and starting
        // again would.
        auto module = makeModule();
        module->currentList()->selectRowsByUser({1});  // Apple
    }
    {
        auto module = makeModule();
        EXPECT_EQ(module->currentList()->selectedApps().value(0), object<TVKProduct>(ids[0]));
        // The top list reads "All Products", "Apple", "Game", so Game is row 2. Its purchase list
        // also has a leading row, which makes Gems row 2 there.
        const int gameRow = 2;
        module->currentList()->showInAppPurchasesOfRow(gameRow);
        module->currentList()->selectRowsByUser({2});  // Gems
    }
    auto module = makeModule();
    TVKProductListController* list = module->currentList();
    EXPECT_EQ(list->headerText(), "Game");
    // The selection is checked in the list and, below, in the group, since the group is what the
    // header and the tabs work from.
    ASSERT_EQ(list->selectedApps().size(), 1);
    EXPECT_EQ(list->selectedApps()[0]->name(), "Gems");
    EXPECT_EQ(module->productGroup()->products().value(0)->name(), "Gems");
}

// A top-level product cannot be selected in the purchase list that is open. select() has to leave
// that list first: the header goes from "Game" back to "Products" before Apple is selected.
TEST_F(DetailsTest, SetSelectedAppsReturnsToTheTopLevelListFirst) {
    const auto ids = makeAccount({"Apple", "Game"});
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto game = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids[1]));
        addProduct(c, game->connectAccount(), "Coins", TVKProduct::kTypeInAppPurchase)->setParent(game);
    });
    auto module = makeModule();
    module->currentList()->showInAppPurchasesOfRow(2);
    ASSERT_EQ(module->currentList()->headerText(), "Game");
    // The products are passed as object ids, not as objects, so the caller need not share the
    // module's context.
    module->select({{Module::kSelectedProductsKey, QVariant::fromValue(QList<ObjectId>{ids[0]})}});
    EXPECT_EQ(module->currentList()->headerText(), "Products");
    EXPECT_EQ(module->productGroup()->products().value(0), object<TVKProduct>(ids[0]));
}

// Sorted, the rows are "All Products", "One", "Three", "Two". The menu depends on the selection
// after the right click, which contextMenuForRow() settles first.
TEST_F(DetailsTest, MenusForOneAndSeveralRows) {
    makeAccount({"One", "Two", "Three"});
    auto module = makeModule();
    TVKProductListController* list = module->currentList();
    // Separators are written as "-", so a comparison of the whole list checks the grouping of the
    // entries too.
    auto titles = [](QMenu* menu) {
        QStringList result;
        for (QAction* action : menu->actions()) result.append(action->isSeparator() ? "-" : action->text());
        return result;
    };
    // An unselected row is selected alone first.
    std::unique_ptr<QMenu> one(list->contextMenuForRow(2));
    EXPECT_EQ(list->selectedRows(), QList<int>({2}));
    EXPECT_EQ(titles(one.get()).first(), "Rename");
    EXPECT_TRUE(titles(one.get()).contains("Hide Product"));
    // Right-clicking inside a multiple selection keeps it.
    list->selectRowsByUser({1, 2});
    std::unique_ptr<QMenu> several(list->contextMenuForRow(1));
    EXPECT_EQ(list->selectedRows(), QList<int>({1, 2}));
    // Rename and Hide Product act on one product and are left out for several.
    EXPECT_EQ(titles(several.get()), QStringList({"Create Collection with Products", "-", "Show Hidden Products"}));
    EXPECT_EQ(list->contextMenuForRow(0), nullptr);  // All Products
}

// With One hidden, a single product is left, so the "All Products" row goes as well and one row
// remains out of three.
TEST_F(DetailsTest, HidingAProductRemovesItsRowUnlessHiddenProductsAreShown) {
    const auto ids = makeAccount({"One", "Two"});
    auto module = makeModule();
    TVKProductListController* list = module->currentList();
    list->toggleProductHidden(object<TVKProduct>(ids[0]));
    EXPECT_EQ(rowNames(list), QStringList({"Two"}));  // and no All Products row
    // The open list observes this setting: its rows are back on the next line without a turn of
    // the event loop.
    defaults->setValue(TVKProductListModel::kShowHiddenAppsKey, true);
    EXPECT_EQ(rowNames(list), QStringList({"All Products", "One", "Two"}));
    // Row 1 is One, shown though it is hidden, so its entry offers the opposite action.
    std::unique_ptr<QMenu> menu(list->contextMenuForRow(1));
    QStringList texts;
    for (QAction* action : menu->actions()) texts.append(action->text());
    EXPECT_TRUE(texts.contains("Show Product"));
}

// A text of blanks counts as empty and changes nothing. "Zed" becomes the display name, and the
// list sorts by it: the product moves from row 1 to row 2, after "Two".
TEST_F(DetailsTest, RenamingToAnEmptyTextKeepsTheOldName) {
    const auto ids = makeAccount({"One", "Two"});
    auto module = makeModule();
    TVKProductListController* list = module->currentList();
    list->finishRename(1, "   ");
    EXPECT_EQ(object<TVKProduct>(ids[0])->nameToDisplay(), "One");
    EXPECT_EQ(rowNames(list), QStringList({"All Products", "One", "Two"}));
    list->finishRename(1, "Zed");
    EXPECT_EQ(object<TVKProduct>(ids[0])->displayName(), "Zed");
    EXPECT_EQ(rowNames(list), QStringList({"All Products", "Two", "Zed"}));
}

// acceptDrop() returns the number of products it accepted, 0 for a refused payload. Refusal must
// also leave no trace, so the number of collections and the products in the existing one are
// checked as well.
TEST_F(DetailsTest, DropsAddOnlyTheCollectionAccountsOwnProducts) {
    const auto ids = makeAccount({"One", "Two", "Three"});
    // A second account with one product, kept by id so that its URI can be offered to the first
    // account's collections.
    const ObjectId otherProduct = inStore([&](const ManagedObjectContextPtr& c) {
        auto other = tvk_insertIntoContext<TVKConnectAccount>(c);
        other->setName("Other");
        return permanentId(c, addProduct(c, other, "Theirs"));
    });
    auto module = makeModule();
    TVKProductListController* products = module->currentList();
    TVKProductListController* collections = module->collectionList();
    ASSERT_NE(collections, nullptr);
    ASSERT_EQ(collections->rows().size(), 1);  // Add new collection

    // Three products dropped on "Add new collection" make one "Untitled" collection.
    std::unique_ptr<QMimeData> data(products->dragDataForRows({1, 2, 3}));
    ASSERT_TRUE(data);
    EXPECT_EQ(collections->acceptDrop(data.get(), 0), 3);
    // The new collection takes row 0 and pushes "Add new collection" down to row 1, the row the
    // refused drops below are aimed at.
    ASSERT_EQ(collections->rows().size(), 2);
    auto collection = std::dynamic_pointer_cast<TVKCollection>(collections->rows()[0].object);
    EXPECT_EQ(collection->name(), "Untitled");
    EXPECT_EQ(collection->products().size(), 3);
    // The new collection's name is already being edited, so the person can type over "Untitled".
    EXPECT_EQ(collections->editingRow(), 0);

    // Again on the collection: a set, nothing doubles.
    EXPECT_EQ(collections->acceptDrop(data.get(), 0), 3);
    EXPECT_EQ(collection->products().size(), 3);

    // A payload naming another account, or this account with a foreign product, adds nothing.
    const QString accountUri = TVKProductListController::uriOf(object<TVKConnectAccount>(accountId));
    const QString foreignUri = TVKProductListController::uriOf(object<TVKProduct>(otherProduct));
    const struct {
        const char* name;
        QString account;
    } cases[] = {{"other account's payload", TVKProductListController::uriOf(object<TVKProduct>(otherProduct))},
                 {"foreign product", accountUri}};
    for (const auto& c : cases) {
        QMimeData foreign;
        // Row 1 would make a new collection if the payload were accepted, and the count of rows
        // would then be 3.
        details::writeProductDrag(&foreign, c.account, {foreignUri});
        EXPECT_EQ(collections->acceptDrop(&foreign, 1), 0) << c.name;
        EXPECT_EQ(collections->rows().size(), 2) << c.name;
    }
    // The URI belongs to one of the account's own products, but it stands alone under the product
    // type, without the account that writeProductDrag() is given. Such a payload is refused whole.
    QMimeData plain;
    plain.setData(details::kProductMimeType, TVKProductListController::uriOf(object<TVKProduct>(ids[0])).toUtf8());
    EXPECT_EQ(collections->acceptDrop(&plain, 1), 0);
    EXPECT_EQ(collection->products().size(), 3);
}

// An emptied collection has nothing left to list, so its product list closes by itself and the
// module returns to "Products".
TEST_F(DetailsTest, RemovingTheLastProductOfACollectionGoesBack) {
    const auto ids = makeAccount({"One", "Two"});
    addCollection("Games", {ids[0]});
    auto module = makeModule();
    // Selecting a row of the Collections list opens that collection, which makes its product list
    // the current one.
    module->collectionList()->selectRowsByUser({0});
    TVKProductListController* games = module->currentList();
    ASSERT_EQ(games->headerText(), "Games");
    EXPECT_EQ(rowNames(games), QStringList({"One"}));
    games->removeFromCollection(object<TVKProduct>(ids[0]));
    // The return to the previous list gets a turn of the event loop before it is checked.
    QApplication::processEvents();
    EXPECT_EQ(module->currentList()->headerText(), "Products");
}

// An open collection comes back at a reload of Details and at the next start; once
// the person went back from it, neither a reload (the end of an import, a rounding
// change) nor the next start opens it again.
TEST_F(DetailsTest, ACollectionReopensOnlyWhileItIsOpen) {
    const auto ids = makeAccount({"One", "Two"});
    addCollection("Games", {ids[0]});
    // Checks header, rows and group together. An ASSERT in a lambda leaves the lambda and not the
    // test, so the calls are wrapped in ASSERT_NO_FATAL_FAILURE.
    const auto shows = [](TVKDetailsModule& module, const QString& header, const QStringList& rows) {
        TVKProductListController* list = module.currentList();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->headerText(), header);
        EXPECT_EQ(rowNames(list), rows);
        ASSERT_TRUE(module.productGroup());
        // The leading row is no product: three rows stand for a group of two, a single row for a
        // group of one.
        EXPECT_EQ(module.productGroup()->products().size(), rows.size() > 1 ? rows.size() - 1 : rows.size());
    };
    const QStringList products = {"All Products", "One", "Two"};
    {
        auto module = makeModule();
        module->collectionList()->selectRowsByUser({0});
        // The slide must have ended before the reload, so that the reload meets a settled
        // navigation stack.
        ASSERT_TRUE(module_test::waitFor([&] { return !module->outerNavigation()->isAnimating(); }));
        ASSERT_NO_FATAL_FAILURE(shows(*module, "Games", {"One"}));
        module->reloadData();
        ASSERT_NO_FATAL_FAILURE(shows(*module, "Games", {"One"}));
    }
    {
        // The collection was open when the last module went away, so this one must open on it
        // without a selection being made.
        auto module = makeModule();
        ASSERT_NO_FATAL_FAILURE(shows(*module, "Games", {"One"}));
        QAbstractButton* back = module->outerNavigation()->backButton();
        ASSERT_TRUE(back && back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        ASSERT_TRUE(module_test::waitFor([&] { return !module->outerNavigation()->isAnimating(); }));
        ASSERT_NO_FATAL_FAILURE(shows(*module, "Products", products));
        module->reloadData();
        ASSERT_NO_FATAL_FAILURE(shows(*module, "Products", products));
        // The rounding change takes another way into the module than the direct reloadData()
        // above, and must leave the list closed too.
        platform::NotificationCenter::defaultCenter().post(details::kRoundingChangedNotification, this);
        ASSERT_NO_FATAL_FAILURE(shows(*module, "Products", products));
    }
    // The third start shows that going back was saved, not just remembered by the module that did
    // it.
    auto module = makeModule();
    ASSERT_NO_FATAL_FAILURE(shows(*module, "Products", products));
}

// The names of the store file's collections, as the next start reads them.
QStringList collectionNamesInFile(const QString& storePath) {
    QStringList names;
    sqlite3* db = nullptr;
    // A separate, read-only connection sees what has been saved to the file and none of the
    // window's unsaved changes. If the file cannot be opened or read, the list stays empty and the
    // caller's comparison fails.
    if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT \"name\" FROM \"TVKCollection\" ORDER BY 1", -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        // A failed prepare leaves the statement null, which sqlite3_finalize() accepts.
        sqlite3_finalize(statement);
    }
    // Outside the condition because SQLite usually gives out a handle even when opening fails, and
    // that handle has to be closed as well.
    sqlite3_close(db);
    return names;
}

// A collection's product list names the collection in the navigation header, where
// the name can be edited: the new name is kept in the store at once and the
// Collections list shows it; a blank edit keeps the old one.
TEST_F(DetailsTest, ACollectionRenamedInTheHeaderIsStoredAndListedUnderItsNewName) {
    const auto ids = makeAccount({"One", "Two"});
    addCollection("Games", {ids[0]});
    auto module = makeModule();
    TVKProductListController* collections = module->collectionList();
    // Opening the collection puts its name in the outer navigation header; the editable title is
    // that collection's name.
    collections->selectRowsByUser({0});
    ASSERT_EQ(module->currentList()->headerText(), "Games");
    QApplication::processEvents();

    // Edits as a person would: select the text, delete it, type, press Return. The field is asked
    // for again at each edit and returned, so the caller reads its text after the edit was taken.
    const auto editTitle = [&](const QString& typed) {
        TVKHeaderTextField* title = module->outerNavigation()->headerTextField();
        EXPECT_EQ(title->accessibleName(), "Title");
        EXPECT_FALSE(title->isReadOnly());
        title->selectAll();
        // Clears the field first, so that the typed text is the whole of the new name.
        QTest::keyClick(title, Qt::Key_Backspace);
        QTest::keyClicks(title, typed);
        QTest::keyClick(title, Qt::Key_Return);
        return title;
    };
    // The blanks around the name are cut: "  Arcade " is kept as "Arcade".
    TVKHeaderTextField* title = editTitle("  Arcade ");
    EXPECT_EQ(title->text(), "Arcade");
    EXPECT_TRUE(module_test::waitFor([&] { return collectionNamesInFile(document->storePath()) == QStringList{"Arcade"}; }));
    // The rename leaves nothing unsaved in the window's context, so a later save has no part in
    // keeping it.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_TRUE(module_test::waitFor([&] { return rowNames(collections).value(0) == "Arcade"; }));

    title = editTitle("   ");
    EXPECT_EQ(title->text(), "Arcade");
    // The file already holds "Arcade", so waiting for that name would succeed at once. A fixed
    // pause gives a mistaken write the time to show itself.
    QTest::qWait(50);
    EXPECT_EQ(collectionNamesInFile(document->storePath()), QStringList{"Arcade"});
    EXPECT_EQ(rowNames(collections).value(0), "Arcade");
}

// One product without rankings or competitors, graphed by its rankings: in the module
// at the account window's default size, "Add a Competitor..." is in sight under the
// graph without scrolling.
// Straight from the daily scope, and after the weekly scope hid the events section
// (its showing again runs when the ranking graph folds it).
TEST_F(DetailsTest, AddACompetitorIsInSightAtTheDefaultWindowSize) {
    // A single product makes the opening selection that product alone, which the ranking pane
    // needs to offer competitors.
    makeAccount({"Solo"});
    // A new module for each round, so that the second does not inherit the folded events section
    // of the first.
    for (const bool weeklyFirst : {false, true}) {
        SCOPED_TRACE(weeklyFirst ? "after the weekly scope" : "from the daily scope");
        auto module = makeModule();
        // The module gets what the default window leaves it: the width without the sidebar and the
        // height without the bottom bar.
        module->view()->resize(TVKAccountWindowController::kDefaultWidth - KXMainViewController::kSidebarWidth,
                               TVKAccountWindowController::kDefaultHeight - KXMainViewController::kBottomBarHeight);
        auto* analysis = dynamic_cast<KXProductDashboardViewController*>(module->tabAt(TVKDetailsModule::kAnalysisTab));
        ASSERT_TRUE(analysis);
        ProductEventsSection* events = analysis->eventsSection();
        // Brings the events section into its hidden state first. The wait covers the end of the
        // animation too, since a section still moving would be a different starting point.
        if (weeklyFirst) {
            analysis->chooseProperty(QStringLiteral("totalRevenue"));
            analysis->chooseReportTypeItem({{"index", 1}});
            ASSERT_TRUE(module_test::waitFor([&] { return !events->isVisible() && !events->isAnimating(); }));
        }
        analysis->chooseProperty(QStringLiteral("rankings"));
        TVKRankingDetailSummaryViewController* pane = analysis->rankingPane();
        ASSERT_TRUE(pane);
        // The pane learns that there are no competitors some time after the property is chosen,
        // and the button belongs to that state.
        ASSERT_TRUE(module_test::waitFor([&] { return pane->noCompetitionView()->isVisible(); }));
        QApplication::processEvents();
        QPushButton* add = nullptr;
        // Buttons with this name may exist without being shown, so visibility is part of the
        // search.
        for (auto* button : module->view()->findChildren<QPushButton*>())
            if (button->accessibleName() == "Add a Competitor..." && button->isVisible()) add = button;
        ASSERT_TRUE(add);
        auto* scroll = module->view()->findChild<QScrollArea*>(QStringLiteral("detailsScrollView"));
        ASSERT_TRUE(scroll);
        // Once the events section above it has shown again and folded: its showing may
        // start only after the ranking graph has come.
        EXPECT_TRUE(module_test::waitFor([&] { return events->isVisible() && events->collapsed() && !events->isAnimating(); }));
        QApplication::processEvents();
        // Folded, the section takes up no more than its header band; a taller one would push the
        // button down.
        EXPECT_EQ(events->height(), SilkHeaderView::kBandHeight);
        // The button's rectangle is translated into the viewport's coordinates. If the viewport
        // contains it entirely, it is in sight without scrolling.
        const QRect button(add->mapTo(scroll->viewport(), QPoint(0, 0)), add->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(button))
            << button.y() << "+" << button.height() << " in " << scroll->viewport()->height();
    }
}

// A QLabel left to guess the format would show this name in bold without its tags. Plain text
// keeps the characters as the product has them, in the header and in the list.
TEST_F(DetailsTest, ProductNamesAreShownAsPlainText) {
    makeAccount({"<b>Bold</b> & <i>more</i>"});
    auto module = makeModule();
    EXPECT_EQ(module->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(module->nameLabel()->text(), "<b>Bold</b> & <i>more</i>");
    EXPECT_EQ(rowNames(module->currentList()).value(0), "<b>Bold</b> & <i>more</i>");
}

// A name longer than the header has room for ends with "…", a gap short of the revenue
// figure beside it, and comes back whole when the header widens.
TEST_F(DetailsTest, TheHeaderEndsALongNameWithAnEllipsisShortOfTheFigures) {
    const QString name = QStringLiteral(
        "The Complete Field Guide to Harbours, Lighthouses, Ferries and Tides of the Northern Coasts, Illustrated");
    const auto ids = makeAccount({name});
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids[0]));
        product->totals()->setTotalRevenueWithIAds(module_test::dec("4.90"));
        product->totals()->setTotalUnits(7);
    });
    // The totals are there as soon as the module is, so the header has a revenue figure to keep
    // clear of.
    defaults->setValue(TVKDetailsModule::kShowTotalsKey, true);
    auto module = makeModule();
    auto* header = module->view()->findChild<QWidget*>(QStringLiteral("detailsHeader"));
    ASSERT_TRUE(header);
    const QString figure = module->displayRevenueString();
    ASSERT_FALSE(figure.isEmpty());
    const QFontMetricsF metrics(module->nameLabel()->font());
    // Makes sure that the name is long enough for the test to mean something, whatever font is in
    // use.
    ASSERT_GT(metrics.horizontalAdvance(name), header->width() / 2);

    // Looks for text as it was painted, which may differ from the label's text. An empty argument
    // finds the name by its first 12 characters, since a shortened name cannot be matched whole;
    // nullopt means that nothing of the kind was drawn.
    const auto drawn = [&](const QString& text) -> std::optional<painted_text::Run> {
        for (const auto& run : painted_text::paintedBy(header).runs)
            if (run.text == text || (text.isEmpty() && run.text.startsWith(name.left(12)))) return run;
        return std::nullopt;
    };
    for (const int width : {1100, 760}) {
        module->view()->resize(width, 700);
        QApplication::processEvents();
        const auto shown = drawn(QString());
        const auto revenue = drawn(figure);
        ASSERT_TRUE(shown && revenue) << width;
        testing_support::keepTestPicture(header->grab().toImage(), QStringLiteral("details_header_%1.png").arg(width));
        EXPECT_TRUE(shown->text.endsWith(QChar(0x2026))) << shown->text.toStdString();
        // Without its last character, the ellipsis, the drawn text must be an unaltered beginning
        // of the name.
        EXPECT_TRUE(name.startsWith(shown->text.chopped(1))) << shown->text.toStdString();
        // A run starts at its baseline's x, so adding its advance gives the right end. At least 12
        // must lie between that and the start of the revenue figure.
        const double end = shown->baseline.x() + metrics.horizontalAdvance(shown->text);
        EXPECT_LE(end + 12, revenue->baseline.x()) << width << ": " << shown->text.toStdString();
        EXPECT_EQ(module->nameLabel()->text(), name);  // the whole name, for the screen reader
    }

    // Wide enough for the whole name: the shortening is worked out again from the full text, not
    // from what was last drawn.
    module->view()->resize(3000, 700);
    QApplication::processEvents();
    const auto whole = drawn(QString());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->text, name);
}

// Pictures of 512, 100 and 40 a side are all stored as 100 by 100, so a smaller one is brought to
// that size as well. A file that is no picture gives false and one alert, and leaves the stored
// icon as it was.
TEST_F(DetailsTest, ChosenIconsAreStoredAtMostOneHundredPointsSquare) {
    const auto ids = makeAccount({"One"});
    auto module = makeModule();
    for (const int side : {512, 100, 40}) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath(QStringLiteral("icon%1.png").arg(side));
        ASSERT_TRUE(image.save(path));
        ASSERT_TRUE(module->chooseIconFromFile(path));
        const QImage stored = QImage::fromData(object<TVKProduct>(ids[0])->iconData());
        EXPECT_EQ(stored.size(), QSize(100, 100)) << side;
    }
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    // Taken before the refused file, to compare the bytes and not just whether an icon is there.
    const QByteArray before = object<TVKProduct>(ids[0])->iconData();
    EXPECT_FALSE(module->chooseIconFromFile(text.fileName()));
    EXPECT_EQ(alertMessages(), QStringList({"Tarvek failed to open the selected file. Is it an image file ?"}));
    EXPECT_EQ(object<TVKProduct>(ids[0])->iconData(), before);
}

TEST_F(DetailsTest, TheHeaderIconsMenuChoosesTheProductsIconFromAFile) {
    const auto ids = makeAccount({"One", "Two"});
    auto module = makeModule();
    // Row 2 is the second product. The first must stay without an icon, which shows that the
    // choice goes to the selected product.
    module->currentList()->selectRowsByUser({2});  // Two
    QImage image(300, 300, QImage::Format_ARGB32);
    image.fill(QColor(20, 140, 60));
    const QString path = dir.filePath(QStringLiteral("picked.png"));
    ASSERT_TRUE(image.save(path));

    QLabel* icon = nullptr;
    for (auto* label : module->view()->findChildren<QLabel*>())
        if (label->accessibleName() == "Product Icon") icon = label;
    ASSERT_TRUE(icon);
    // With this policy Qt builds the context menu from the label's own actions, so triggering the
    // first of them is the same as choosing its entry.
    EXPECT_EQ(icon->contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction* choose = icon->actions().value(0);
    ASSERT_TRUE(choose);
    EXPECT_EQ(choose->text(), "Choose Icon…");
    choose->trigger();

    // The open panel, answered as a person would.
    QFileDialog* panel = nullptr;
    // The panel does not block: trigger() has returned while it is open, and it is found among the
    // visible top-level windows.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) panel = dialog;
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->windowTitle().endsWith(":Choose Icon"));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Choose");
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    panel->selectFile(path);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(panel)->accept();  // the panel's Choose button
    QApplication::processEvents();

    const QImage stored = QImage::fromData(object<TVKProduct>(ids[1])->iconData());
    EXPECT_EQ(stored.size(), QSize(100, 100));
    // The centre pixel shows that the stored picture is the chosen one, scaled from 300 to 100.
    EXPECT_EQ(stored.pixelColor(50, 50), QColor(20, 140, 60));
    EXPECT_TRUE(object<TVKProduct>(ids[0])->iconData().isEmpty());
    EXPECT_EQ(icon->pixmap().toImage().pixelColor(icon->pixmap().width() / 2, icon->pixmap().height() / 2), QColor(20, 140, 60));
    // The product's row in the list shows the new picture too, without a restart.
    QListWidget* list = module->currentList()->listView();
    // The item is read again at each try, because the list may replace its rows when the product
    // changes.
    const auto rowIcon = [&] { return list->item(2)->icon().pixmap(16, 16).toImage().pixelColor(8, 8); };
    EXPECT_TRUE(module_test::waitFor([&] { return rowIcon() == QColor(20, 140, 60); }));
}

// What the header shows for each row: a selection of several products (the
// "All Products" row of the top list or of an in-app purchase list) is named after
// the account and shows the account's icon; one app shows its own. A picture can be
// chosen only for one product, never silently for the first of several.
TEST_F(DetailsTest, TheHeaderNamesAndPicturesTheSelectionAndAPictureIsChosenOnlyForOneProduct) {
    // Game and the account get pictures of different colours and the purchases none, so the colour
    // in the header tells whose picture is shown.
    const auto ids = makeAccount({"Apple", "Game"});
    const QColor accountColor(30, 60, 200), gameColor(200, 120, 10);
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto game = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids[1]));
        game->setIconData(testing_support::pngBytes(100, 100, gameColor));
        game->connectAccount()->setIconData(testing_support::pngBytes(100, 100, accountColor));
        for (const char* name : {"Coins", "Gems"}) {
            auto purchase = addProduct(c, game->connectAccount(), name, TVKProduct::kTypeInAppPurchase);
            purchase->setAppleIdentifier(QStringLiteral("5000%1").arg(name));
            purchase->setParent(game);
        }
    });
    auto module = makeModule();
    QLabel* icon = nullptr;
    for (auto* label : module->view()->findChildren<QLabel*>())
        if (label->accessibleName() == "Product Icon") icon = label;
    ASSERT_TRUE(icon);
    QAction* choose = icon->actions().value(0);
    ASSERT_TRUE(choose);
    // One pixel from the middle is enough, as the test pictures have a single colour.
    const auto shown = [&] {
        const QImage image = icon->pixmap().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };

    struct Row {
        bool purchases;  // in Game's in-app purchase list
        int row;
        QString name;
        QColor picture;
        bool canChoose;
    };
    // Coins has no picture and shows the account's, yet one can be chosen for it: that depends on
    // a single product being selected, not on whose picture is in the header.
    for (const Row& row : {Row{false, 0, "Studio", accountColor, false},  // All Products
                           Row{false, 2, "Game", gameColor, true},
                           Row{true, 0, "Studio", accountColor, false},  // All Products of Game's purchases
                           Row{true, 1, "Coins", accountColor, true}}) {
        // Game's purchases are opened once, at the third case; by the fourth the header already
        // says "Game" and the list stays.
        if (row.purchases && module->currentList()->headerText() != "Game") module->currentList()->showInAppPurchasesOfRow(2);
        module->currentList()->selectRowsByUser({row.row});
        QApplication::processEvents();
        const std::string where = (row.purchases ? "purchases row " : "products row ") + std::to_string(row.row);
        EXPECT_EQ(module->nameLabel()->text(), row.name) << where;
        EXPECT_EQ(shown(), row.picture) << where;
        EXPECT_EQ(choose->isEnabled(), row.canChoose) << where;
    }
}

// A new picture of the account shows in the header at once while the selection
// (All Products) has no picture of its own: one set in this window, and one a
// download brings.
TEST_F(DetailsTest, TheAccountsNewPictureReachesTheHeaderAtOnce) {
    makeAccount({"Apple", "Game"});
    auto module = makeModule();
    QLabel* icon = nullptr;
    for (auto* label : module->view()->findChildren<QLabel*>())
        if (label->accessibleName() == "Product Icon") icon = label;
    ASSERT_TRUE(icon);
    module->currentList()->selectRowsByUser({0});
    QApplication::processEvents();
    // A header without a picture gives a null image, which has no pixels to read; an invalid
    // colour stands for it and equals neither test colour.
    const auto shown = [&] {
        const QImage image = icon->pixmap().toImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    const QColor downloaded(30, 160, 90), chosen(200, 60, 30);
    ASSERT_NE(shown(), downloaded);
    // Saved through the store and not through the window's object, as a download would, so the
    // change has to be merged first and the test waits for it.
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, accountId));
        account->setIconData(testing_support::pngBytes(100, 100, downloaded));
    });
    EXPECT_TRUE(module_test::waitFor([&] { return shown() == downloaded; }));

    // Told before the event loop turns again.
    object<TVKConnectAccount>(accountId)->setIconData(testing_support::pngBytes(100, 100, chosen));
    EXPECT_EQ(shown(), chosen);
}

// The split of the product lists over the collections.
TVKSplitViewController* listSplit(TVKDetailsModule& module) {
    // The first controller of the outer navigation is the split itself; the cast gives null if
    // something else stands there.
    return qobject_cast<TVKSplitViewController*>(module.outerNavigation()->viewControllers().front().get());
}

// The disclosure button sits in the Collections header and moves the divider of the split around
// it. Its accessible name states what the next click will do, so it changes with the state.
TEST_F(DetailsTest, TheCollectionsCollapseAndExpandFromTheirHeaderAnimatedAndTheDividerIsKept) {
    makeAccount({"One", "Two"});
    auto module = makeModule();
    TVKSplitViewController* split = listSplit(*module);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->autosaveName(), "SourceListSplitView");
    QAbstractButton* disclosure = module->collectionList()->disclosureButton();
    ASSERT_TRUE(disclosure);
    EXPECT_EQ(disclosure->accessibleName(), "Hide Collections");
    // The height and the open position are taken before the first click; the collapsed position is
    // reckoned from one, and expanding must return to the other.
    const double height = split->splitView()->height();
    const double open = split->splitView()->splitPosition();

    QTest::mouseClick(disclosure, Qt::LeftButton);
    EXPECT_TRUE(split->isAnimating());  // the divider moves over 0.3 s in the running module
    ASSERT_TRUE(module_test::waitFor([&] { return !split->isAnimating(); }));
    EXPECT_TRUE(split->collapsed());
    // Collapsed, the lower pane keeps collapseHeight(), so the divider stands that far above the
    // bottom.
    EXPECT_NEAR(split->splitView()->splitPosition(), height - split->collapseHeight(), 1.5);
    EXPECT_TRUE(module->collectionList()->collapsed());
    EXPECT_EQ(disclosure->accessibleName(), "Show Collections");

    QTest::mouseClick(disclosure, Qt::LeftButton);
    ASSERT_TRUE(module_test::waitFor([&] { return !split->isAnimating(); }));
    EXPECT_FALSE(split->collapsed());
    EXPECT_NEAR(split->splitView()->splitPosition(), open, 1.5);

    // A divider the user moved comes back with the next module.
    split->splitView()->setSplitPosition(height - 200);
    QApplication::processEvents();
    EXPECT_NEAR(defaults->value("SourceListSplitView").toDouble(), height - 200, 1.5);
    // The old module goes first, so that the next one takes the position from the defaults alone.
    module.reset();
    auto reopened = makeModule();
    EXPECT_NEAR(listSplit(*reopened)->splitView()->splitPosition(), height - 200, 1.5);
}

// The list is at least 134 points wide and at most 0.7 of the divider's reach, and
// the right pane keeps 700 points, while the divider is dragged and as the window
// is resized.
TEST_F(DetailsTest, TheListsDividerKeepsTheListWithinItsLimits) {
    makeAccount({"Game"});
    auto module = makeModule();
    // The module's view is itself the splitter, with the lists at index 0 and the right pane at 1.
    auto* split = qobject_cast<QSplitter*>(module->view());
    ASSERT_TRUE(split);
    ASSERT_EQ(split->accessibleName(), "Details Module");
    QWidget* list = split->widget(0);
    QWidget* right = split->widget(1);
    struct Step {
        const char* what;
        int windowWidth;
        int dragTo;  // -1: no drag
        int listAtLeast, listAtMost;
    };
    // The upper bounds are 0.7 × 3000 = 2100 and 0.7 × 2800 = 1960. At 1100 the right pane's 700
    // is the tighter limit: 1100 - 700 = 400, below 0.7 × 1100 = 770. The lower bounds leave room
    // for the divider's own width. The steps share one splitter, so the second starts from the
    // wide list the first one left.
    const Step steps[] = {
        {"dragged right on a wide window: 0.7 of the reach", 3000, 2900, 2090, 2100},
        {"the window narrows: the limit follows", 2800, -1, 1950, 1960},
        {"dragged right on a narrow window: the right pane keeps 700", 1100, 1090, 380, 400},
        {"dragged left: the list keeps 134", 1100, 5, 134, 134},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        split->resize(step.windowWidth, 700);
        QApplication::processEvents();
        // The resize is handled before the drag, so that the limits already match the new width.
        if (step.dragTo >= 0) dragDivider(split, QPoint(step.dragTo, split->height() / 2));
        EXPECT_GE(list->width(), step.listAtLeast);
        EXPECT_LE(list->width(), step.listAtMost);
        EXPECT_GE(right->width(), 700);
    }
}

// Purchases slide in within the inner navigation, which belongs to the product lists; the outer
// one holds the split around them.
TEST_F(DetailsTest, ListsSlideInAndOutInTheRunningModule) {
    const auto ids = makeAccount({"Apple", "Game"});
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto game = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids[1]));
        addProduct(c, game->connectAccount(), "Coins", TVKProduct::kTypeInAppPurchase)->setParent(game);
    });
    auto module = makeModule();
    TVKNavigationController* inner = module->currentList()->navigationController();
    ASSERT_TRUE(inner);
    module->currentList()->showInAppPurchasesOfRow(2);
    EXPECT_TRUE(inner->isAnimating());
    // The new list is current from the start of the slide, so callers need not wait for the
    // animation to work with it.
    EXPECT_EQ(module->currentList()->headerText(), "Game");
    ASSERT_TRUE(module_test::waitFor([&] { return !inner->isAnimating(); }));
    // After the slide the list must fill the content area exactly, with no offset left from the
    // animation.
    EXPECT_EQ(module->currentList()->view()->geometry(), inner->contentView()->rect());

    // The outer header's back button walks back through the inner stack, sliding.
    ASSERT_TRUE(module->outerNavigation()->backButton());
    module->outerNavigation()->headerButtonClicked();
    EXPECT_TRUE(inner->isAnimating());
    ASSERT_TRUE(module_test::waitFor([&] { return !inner->isAnimating(); }));
    EXPECT_EQ(module->currentList()->headerText(), "Products");
}

}  // namespace

namespace {

using namespace details_test;

TEST_F(DetailsTest, OnlyASingleProductHasAStorePage) {
    // The store's host comes from the remote configuration, which is replaced before the module is
    // made, so that the page is built on a known host.
    RemoteConfig config = RemoteConfig::builtIn();
    config.storeWebHost = QStringLiteral("apps.example.com");
    services.remotes = std::make_shared<const RemoteServices>(config);
    makeAccount({"One", "Two"});
    auto module = makeModule();
    // The opening selection covers two products, and a page for one of them would be arbitrary; an
    // invalid URL stands for no page.
    EXPECT_FALSE(module->storePage().isValid());  // All Products
    module->currentList()->selectRowsByUser({1});
    const QUrl page = module->storePage();
    ASSERT_TRUE(page.isValid());
    EXPECT_TRUE(page.toString().contains(module->productGroup()->products()[0]->appleIdentifier()));
}

}  // namespace

namespace {

using namespace details_test;

// Counts read as English: one review, three reviews; one in-app purchase, two.
TEST_F(DetailsTest, CountsReadAsEnglishSingularsAndPlurals) {
    // Apple gets one purchase and one review, Game two purchases and three reviews, so both forms
    // of both words appear.
    const auto ids = makeAccount({"Apple", "Game"});
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        const QList<std::pair<int, QStringList>> purchases = {{0, {"Hat"}}, {1, {"Coins", "Gems"}}};
        for (const auto& [index, names] : purchases) {
            auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids[index]));
            for (const QString& name : names) {
                auto purchase = addProduct(c, product->connectAccount(), name, TVKProduct::kTypeInAppPurchase);
                purchase->setAppleIdentifier(QStringLiteral("5000%1").arg(name));
                purchase->setParent(product);
            }
            for (int i = 0; i < (index == 0 ? 1 : 3); ++i) tvk_insertIntoContext<TVKReview>(c)->setProduct(product);
        }
    });
    auto module = makeModule();
    TVKProductListController* list = module->currentList();
    // Gathered by product name, so the check does not depend on the order of the rows. The
    // purchase line is read from the item's data at Qt::UserRole + 2.
    QMap<QString, QString> lines;
    for (int row = 0; row < list->listView()->count(); ++row) {
        const QListWidgetItem* item = list->listView()->item(row);
        lines.insert(item->text(), item->data(Qt::UserRole + 2).toString());
    }
    EXPECT_EQ(lines.value("Apple"), "1 in-app purchase ›");
    EXPECT_EQ(lines.value("Game"), "2 in-app purchases ›");

    // Collects the text of each label in the module. contains() compares whole strings, so "1
    // reviews" would not pass for "1 review".
    const auto headerTexts = [&] {
        QStringList out;
        for (const QLabel* label : module->view()->findChildren<QLabel*>()) out << label->text();
        return out;
    };
    const QStringList names = rowNames(list);
    list->selectRowsByUser({int(names.indexOf("Apple"))});
    EXPECT_TRUE(headerTexts().contains("1 review")) << headerTexts().join('|').toStdString();
    list->selectRowsByUser({int(names.indexOf("Game"))});
    EXPECT_TRUE(headerTexts().contains("3 reviews")) << headerTexts().join('|').toStdString();
}

}  // namespace

// Every kind of save the Details module makes (the product lists, the header icon,
// the configuration pop-over, the Reviews tab), refused by the store file: the person
// is told once, through the application's alerts, with the store's reason, and the
// module shows what the store still holds.
namespace {

using namespace details_test;

// The store file is made to refuse by a trigger put in from outside, so that the module runs its
// normal saving code and meets a real SQLite error.
class RefusedSaves : public DetailsTest {
protected:
    // Read from the alerts object the module shares through its services, so a refusal counts once
    // it was reported there.
    int refusals() const { return module_test::refusalsOf(*services.alerts); }
};

TEST_F(RefusedSaves, ACollectionNameTheStoreRefusesIsToldAndTheHeaderShowsTheKeptName) {
    makeAccount({"One"});
    addCollection("Games", {});
    auto module = makeModule();
    module->collectionList()->selectRowsByUser({0});
    QApplication::processEvents();
    // The trigger is put in after the collection was stored and opened; earlier, it might have
    // stood in the way of the preparation.
    module_test::refuse(document->storePath(),
                        "CREATE TRIGGER refuse BEFORE UPDATE ON TVKCollection BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    TVKHeaderTextField* title = module->outerNavigation()->headerTextField();
    title->selectAll();
    QTest::keyClicks(title, "Arcade");
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(module_test::waitFor([&] { return refusals() > 0; }));
    // The field first shows the typed "Arcade"; it has to return to the name the store still
    // holds.
    EXPECT_TRUE(module_test::waitFor([&] { return module->outerNavigation()->headerTextField()->text() == "Games"; }));
    // A second report of the same refusal would come late, so there is a pause before the count is
    // taken as final.
    QTest::qWait(100);
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(rowNames(module->collectionList()).value(0), "Games");
    module_test::refuse(document->storePath(), "DROP TRIGGER refuse;");
}

TEST_F(RefusedSaves, EachSaveIsReportedOnceAndNotShownAsKept) {
    const auto ids = makeAccount({"One", "Two"});
    // Stored before the triggers exist, so the last case has a review to mark as read.
    const ObjectId review = inStore([&](const ManagedObjectContextPtr& c) {
        auto made = tvk_insertIntoContext<TVKReview>(c);
        made->setProduct(std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, ids[0])));
        made->setTitle(QStringLiteral("Fine"));
        return permanentId(c, made);
    });
    auto module = makeModule();
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString icon = dir.filePath(QStringLiteral("icon.png"));
    ASSERT_TRUE(image.save(icon));
    // Made on its own, outside the module, but with the same alerts, so its refusals are counted
    // along with the others.
    TVKConfigureProductController configure(services.alerts);

    // The first three cases all change a product row, so they share this trigger; the other two
    // need one on their own tables.
    const char* products = "CREATE TRIGGER refuse BEFORE UPDATE ON TVKProduct BEGIN SELECT RAISE(ABORT, 'disk is full'); END;";
    // act makes the change; shownAsKept tells whether the window still presents it afterwards, so
    // it must answer false once the store has refused.
    struct Case {
        const char* name;
        const char* refusal;
        std::function<void()> act;
        std::function<bool()> shownAsKept;
    };
    const Case cases[] = {
        {"rename in the list", products, [&] { module->currentList()->finishRename(1, QStringLiteral("Renamed")); },
         [&] {
             return object<TVKProduct>(ids[0])->nameToDisplay() == "Renamed" ||
                    rowNames(module->currentList()).contains("Renamed");
         }},
        {"hide from the list", products, [&] { module->currentList()->toggleProductHidden(object<TVKProduct>(ids[1])); },
         [&] { return object<TVKProduct>(ids[1])->hidden(); }},
        {"the header icon", products,
         [&] {
             module->currentList()->selectRowsByUser({1});
             // True here means that the picture could be read; the refused save is told
             // separately, through the alerts.
             EXPECT_TRUE(module->chooseIconFromFile(icon));
         },
         [&] { return !object<TVKProduct>(ids[0])->iconData().isEmpty(); }},
        {"a competitor in the pop-over",
         "CREATE TRIGGER refuse BEFORE INSERT ON TVKCompetitiveProduct BEGIN SELECT RAISE(ABORT, 'disk is full'); END;",
         [&] {
             configure.setProduct(object<TVKProduct>(ids[0]));
             // Adding a competitor inserts a row instead of updating one, hence the BEFORE INSERT
             // trigger of this case.
             const QString address = QStringLiteral("https://apps.example.com/us/app/rival/id284882215?mt=8");
             configure.addCompetitor(&address);
         },
         [&] { return !object<TVKProduct>(ids[0])->competitiveProducts().isEmpty(); }},
        {"a review marked read",
         "CREATE TRIGGER refuse BEFORE UPDATE ON TVKReview BEGIN SELECT RAISE(ABORT, 'disk is full'); END;",
         [&] { module->reviewsTab()->toggleReadUnread(object<TVKReview>(review)); },
         [&] { return object<TVKReview>(review)->wasRead(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Alerts of the case before are forgotten, so that each case counts from zero.
        services.alerts->clearRecorded();
        module_test::refuse(document->storePath(), c.refusal);
        c.act();
        ASSERT_TRUE(module_test::waitFor([&] { return refusals() > 0; }));
        QTest::qWait(100);
        EXPECT_EQ(refusals(), 1);
        EXPECT_FALSE(c.shownAsKept());
        // The triggers all have the same name, so this one must go before the next case can create
        // its own; it would also refuse that case's saves.
        module_test::refuse(document->storePath(), "DROP TRIGGER refuse;");
    }
}

}  // namespace
