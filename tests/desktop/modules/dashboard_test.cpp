// The Dashboard: which products get a widget and in which order, the sort kept per
// account, the loads and their merges, the update notice, the values the load
// captures before it is queued, and the screen's widgets, commands and background.
#include "desktop/modules/dashboard/dashboard_module.h"
#include "desktop/modules/dashboard/dashboard_widget.h"

#include "module_test_support.h"
#include "support/store_work.h"

#include "desktop/kit/chevron_button.h"
#include "desktop/kit/decorative_scroll_views.h"
#include "desktop/modules/common/account_header.h"
#include "desktop/kit/paging_scroll_view.h"
#include "desktop/kit/popover.h"
#include "desktop/modules/details/configure_product_popover.h"

#include "common/model/model_registration.h"
#include "common/model/tvk_product_totals.h"
#include "desktop/modules/dashboard/dashboard_query.h"

#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QImageReader>
#include <QSemaphore>
#include <QVBoxLayout>

#include <thread>

using module_test::dec;
using module_test::ObjectId;
using module_test::waitFor;

namespace {

struct ProductRow {
    QString name;
    qint64 type = TVKProduct::kTypeIPhoneApp;
    bool pinned = false;
    bool hidden = false;
    const char* totalRevenue = "0";
    const char* lastDayRevenue = "0";
    qint64 lastDayUnits = 0;
    qint64 totalUnits = 0;
    platform::Date firstSale = {};
    QString displayName = {};
};

class Dashboard : public module_test::ModuleTest {
protected:
    ObjectId makeAccount(const QString& name, const QList<ProductRow>& products) {
        return inStore([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName(name);
            for (const ProductRow& row : products) {
                auto p = addProduct(c, account, row.name, row.type);
                p->setPinnedToDashboard(row.pinned);
                p->setHiddenApp(row.hidden);
                p->setFirstSaleDate(row.firstSale);
                if (!row.displayName.isEmpty()) p->setDisplayName(row.displayName);
                p->totals()->setTotalRevenueWithIAds(dec(row.totalRevenue));
                p->totals()->setLastDayTotalRevenueWithIAds(dec(row.lastDayRevenue));
                p->totals()->setLastDayTotalUnits(row.lastDayUnits);
                p->totals()->setTotalUnits(row.totalUnits);
            }
            return permanentId(c, account);
        });
    }
    std::unique_ptr<TVKAccountDashboardModel> model(const ObjectId& account) {
        return std::make_unique<TVKAccountDashboardModel>(services, context, inWindow<TVKConnectAccount>(account));
    }
    // Loads and waits for the merge.
    static void load(TVKAccountDashboardModel& m) {
        const int before = m.mergeCount();
        m.reloadData();
        ASSERT_TRUE(waitFor([&] { return m.mergeCount() > before; }));
    }
    static QStringList names(const QList<TVKDashboardEntryPtr>& entries) {
        QStringList out;
        for (const auto& e : entries) out << (e->product ? e->product->name() : QStringLiteral("(gone)"));
        return out;
    }
    static std::string joined(const QStringList& list) { return list.join(",").toStdString(); }
    // A private child of a second root over the store file, whose work is counted.
    ManagedObjectContextPtr watchedChild(testing_support::StoreWork& work) {
        platform::Error error;
        const auto root =
            work.openRoot(dir.filePath(QStringLiteral("Data.tarvek/Tarvek.storedata")), tvk_currentManagedObjectModel(&error));
        return root ? tvk_backgroundThreadChildContext(root) : nullptr;
    }
};

TEST_F(Dashboard, ShowsPinnedProductsFirstAndAtMostAHundredUnlessMoreArePinned) {
    struct Case {
        const char* name;
        int products, pinned;
        int wantShown, wantPinnedFirst;
    };
    const QList<Case> cases = {
        {"120 products, 3 pinned", 120, 3, 100, 3},
        {"101 pinned of 105", 105, 101, 101, 101},
        {"50 products", 50, 0, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ProductRow> rows;
        for (int i = 0; i < c.products; ++i) {
            ProductRow row;
            row.name = QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'));
            row.pinned = i >= c.products - c.pinned;  // the pinned ones earn least
            row.totalRevenue = i < 10 ? "900" : "5";
            rows << row;
        }
        auto m = model(makeAccount(c.name, rows));
        load(*m);
        const auto arranged = m->arrangedWidgets();
        EXPECT_EQ(arranged.size(), c.wantShown);
        int pinnedFirst = 0;
        while (pinnedFirst < arranged.size() && arranged[pinnedFirst]->product->pinned()) ++pinnedFirst;
        EXPECT_EQ(pinnedFirst, c.wantPinnedFirst);
        for (int i = pinnedFirst; i < arranged.size(); ++i) EXPECT_FALSE(arranged[i]->product->pinned());
        if (c.pinned < 100 && c.products > 10) {
            // The best earners follow the pinned ones.
            EXPECT_EQ(arranged[pinnedFirst]->product->name(), "P000");
        }
    }
}

TEST_F(Dashboard, NeverShowsInAppPurchasesSubscriptionsOrHiddenProducts) {
    auto m = model(makeAccount("A", {{"App"},
                                     {"Coins", TVKProduct::kTypeInAppPurchase, true},
                                     {"Monthly", TVKProduct::kTypeInAppSubscription},
                                     {"Hidden", TVKProduct::kTypeIPhoneApp, true, true},
                                     {"Book", TVKProduct::kTypeIBook}}));
    load(*m);
    EXPECT_EQ(joined(names(m->arrangedWidgets())), "App,Book");
}

TEST_F(Dashboard, EachSortOrdersWithItsTieBreaks) {
    using platform::Date;
    const Date old = Date::fromUnixSeconds(1.3e9), newer = Date::fromUnixSeconds(1.4e9);
    // name, type, pinned, hidden, total revenue, last day revenue, last day units, total units, first sale
    const QList<ProductRow> rows = {
        {"beta", 2, false, false, "50", "5", 1, 10, old},
        {"Beta", 2, false, false, "50", "9", 3, 30, newer},
        {"alpha", 2, false, false, "70", "5", 3, 20, old},
        {"alpha", 3, false, false, "10", "5", 3, 20, newer},
        {"gamma", 2, false, false, "50", "5", 0, 0, Date()},
        // Two of one shown name: the last day's revenue decides, then the total.
        {"t1", 2, false, false, "100", "1", 0, 5, Date(), "twin"},
        {"t2", 2, false, false, "1", "2", 0, 4, Date(), "twin"},
    };
    const ObjectId account = makeAccount("A", rows);
    struct Case {
        int sortType;
        const char* want;
    };
    // Same names of other types ("alpha") show their type; the twins show their own names here.
    const QList<Case> cases = {
        {TVKDashboardSortTotalRevenue, "t1,alpha (iPhone),Beta,beta,gamma,alpha (iPad),t2"},
        {TVKDashboardSortSales, "Beta,alpha (iPad),alpha (iPhone),beta,t1,t2,gamma"},
        {TVKDashboardSortMostRecent, "Beta,alpha (iPad),alpha (iPhone),beta,t1,t2,gamma"},
        {TVKDashboardSortName, "Beta,alpha (iPad),alpha (iPhone),beta,gamma,t2,t1"},
        {TVKDashboardSortYesterdaysRevenue, "Beta,alpha (iPhone),beta,gamma,alpha (iPad),t2,t1"},
        {7, "*"},
    };
    auto m = model(account);
    m->setLoaded(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortType);
        const int before = m->mergeCount();
        m->setSortType(c.sortType);
        ASSERT_TRUE(waitFor([&] { return m->mergeCount() > before; }));
        QStringList shown;
        for (const auto& e : m->arrangedWidgets())
            shown << (e->product->nameToDisplay() == "twin" ? e->product->name() : e->product->nameToDisplay());
        if (QLatin1String(c.want) == QLatin1String("*")) {
            // No keys for a foreign value: every product, by pinned state alone.
            EXPECT_EQ(shown.size(), 7);
        } else {
            EXPECT_EQ(joined(shown), c.want);
        }
    }
    EXPECT_EQ(TVKDashboardSorting::sortTypes(), (QList<int>{0, 4, 1, 2, 3}));
    EXPECT_EQ(TVKDashboardSorting::nameForSortType(4), "Yesterday's Revenue");
    EXPECT_TRUE(TVKDashboardSorting::nameForSortType(5).isNull());
}

// A large catalogue: sorting every product for the hundred widgets costs the store
// the same few trips whatever the number of products (each product once counted its
// namesakes and asked for its own in-app purchases).
TEST_F(Dashboard, ALargeCatalogueIsSortedWithoutATripToTheStorePerProduct) {
    QHash<int, ObjectId> accounts;
    for (const int size : {120, 480}) {
        QList<ProductRow> rows;
        for (int i = 0; i < size; ++i) rows << ProductRow{QString("Title %1").arg(i, 5, 10, QChar('0'))};
        rows[3].totalRevenue = "5";
        rows << ProductRow{rows[3].name, TVKProduct::kTypeIPadApp};  // a twin, shown with its type
        accounts.insert(size, makeAccount(QString("Catalogue %1").arg(size), rows));
    }
    testing_support::StoreWork work;
    const auto child = watchedChild(work);
    ASSERT_TRUE(child);
    QHash<int, qint64> statements;
    for (const int size : {120, 480}) {
        DashboardLoadResult result;
        const qint64 before = work.statements();
        child->performAndWait([&] { result = loadDashboard(child, {accounts.value(size), TVKDashboardSortTotalRevenue, {}}); });
        statements.insert(size, work.statements() - before);
        ASSERT_EQ(result.productIds.size(), TVKDashboardSorting::kMaximumWidgets);
        child->performAndWait([&] {
            QStringList firstNames;
            for (const auto& id : result.productIds.mid(0, 3))
                firstNames << std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(child, id))->nameToDisplay();
            EXPECT_EQ(firstNames, QStringList({"Title 00003 (iPhone)", "Title 00000", "Title 00001"}));
        });
    }
    EXPECT_LE(statements.value(480), statements.value(120) + 4) << statements.value(120) << " then " << statements.value(480);
}

// The merge on the main thread reads the shown products and their totals in two
// fetches: one trip each to a store's queue that a download keeps busy would stall
// the window for each product.
TEST_F(Dashboard, AMergeReadsItsProductsAndTotalsInTwoFetches) {
    QList<ProductRow> rows;
    for (int i = 0; i < 150; ++i) rows << ProductRow{QString("Title %1").arg(i, 3, 10, QChar('0'))};
    const ObjectId account = makeAccount("Catalogue", rows);
    testing_support::StoreWork work;
    platform::Error error;
    const auto root =
        work.openRoot(dir.filePath(QStringLiteral("Data.tarvek/Tarvek.storedata")), tvk_currentManagedObjectModel(&error));
    ASSERT_TRUE(root);
    const auto background = tvk_backgroundThreadChildContext(root);
    DashboardLoadResult result;
    background->performAndWait([&] { result = loadDashboard(background, {account, TVKDashboardSortTotalRevenue, {}}); });
    ASSERT_EQ(result.productIds.size(), TVKDashboardSorting::kMaximumWidgets);
    const auto mainContext = tvk_mainThreadChildContext(root);
    TVKAccountDashboardModel m(services, mainContext,
                               std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(mainContext, account)));
    const qint64 before = work.statements();
    m.merge(result);
    EXPECT_LE(work.statements() - before, 2);
    const auto entries = m.arrangedWidgets();
    ASSERT_EQ(entries.size(), TVKDashboardSorting::kMaximumWidgets);
    const qint64 merged = work.statements();
    QSet<QString> names;
    for (const auto& entry : entries) {
        ASSERT_TRUE(entry->product && entry->totals);
        EXPECT_EQ(entry->totals, entry->product->totals());
        EXPECT_EQ(entry->totals->totalUnits(), 0);
        names << entry->product->name();
    }
    EXPECT_EQ(names.size(), TVKDashboardSorting::kMaximumWidgets);
    EXPECT_EQ(work.statements(), merged);  // all read by the merge
}

// A large catalogue of titles at the 4,096-character limit: the load reads the
// products a part at a time and keeps only those it shows, so no fetch of it holds
// the whole catalogue with its names; the widgets and their order stay those of
// the whole catalogue.
TEST_F(Dashboard, ALargeCatalogueOfLongTitlesIsLoadedAPartAtATime) {
    const int size = 1100;
    const auto title = [](int i) { return QString("Title %1 ").arg(i, 5, 10, QChar('0')).leftJustified(4096, QChar('t')); };
    QList<ProductRow> rows;
    for (int i = 0; i < size; ++i) {
        ProductRow row{title(i)};
        // The best earners lie in every part; one pinned product earns least.
        row.totalRevenue = i % 250 == 7 ? "9" : "5";
        row.pinned = i == size - 1;
        if (row.pinned) row.totalRevenue = "1";
        rows << row;
    }
    rows << ProductRow{title(1), TVKProduct::kTypeIPadApp};  // a twin: both show their type
    const ObjectId account = makeAccount(QStringLiteral("Long titles"), rows);

    testing_support::StoreWork work;
    const auto child = watchedChild(work);
    ASSERT_TRUE(child);
    // The select of products with their values; a fetch of ids names no name, and the
    // names read for the shared ones go by a row at a time, not as products.
    work.countRowsOfStatementsWith(
        {QStringLiteral("FROM \"TVKProduct\" t0"), QStringLiteral("t0.\"_entity\""), QStringLiteral("t0.\"name\"")});
    struct Case {
        int sortType;
        QStringList first;
    };
    const auto shown = [&](int i) { return title(i).left(11); };
    const QList<Case> cases = {
        {TVKDashboardSortTotalRevenue, {shown(1099), shown(7), shown(257), shown(507), shown(757), shown(1007), shown(0)}},
        {TVKDashboardSortName, {shown(1099), shown(0), shown(1), shown(1), shown(2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortType);
        DashboardLoadResult result;
        child->performAndWait([&] { result = loadDashboard(child, {account, c.sortType, {}}); });
        ASSERT_EQ(result.productIds.size(), TVKDashboardSorting::kMaximumWidgets);
        child->performAndWait([&] {
            QStringList first;
            for (const auto& id : result.productIds.mid(0, c.first.size()))
                first << std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(child, id))->nameToDisplay().left(11);
            EXPECT_EQ(first, c.first);
            const auto twin = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(child, result.productIds.at(2)));
            if (c.sortType == TVKDashboardSortName) {
                EXPECT_TRUE(twin->nameToDisplay().endsWith(QStringLiteral(" (iPad)")));
            }
        });
        for (const auto& id : result.productIds) {
            EXPECT_FALSE(result.data.value(id).isEmpty());
            EXPECT_EQ(result.sortValues.value(id).size(),
                      TVKDashboardSorting::sortDescriptorsForProductForSortType(c.sortType).size());
        }
    }
    EXPECT_LE(work.mostRowsOfOneStatement(), size / 2);
}

TEST_F(Dashboard, TheSortIsKeptPerAccountAndSurvivesAnAccountSwitch) {
    const ObjectId a = makeAccount("A", {{"One"}}), b = makeAccount("B", {{"Two"}});
    auto m = model(a);
    m->restoreSortType();
    EXPECT_EQ(m->sortType(), 0);
    m->setSortType(TVKDashboardSortMostRecent);
    const QString keyA = "DashboardSortTypeKey" + a.uriRepresentation();
    EXPECT_EQ(defaults->integerForKey(keyA), 2);
    EXPECT_EQ(m->sortButtonTitle(), "Sort by: Most Recent");

    m->setConnectAccount(inWindow<TVKConnectAccount>(b));
    EXPECT_EQ(m->sortType(), TVKDashboardSortMostRecent);  // not read again for the new account
    m->setSortType(TVKDashboardSortName);
    EXPECT_EQ(defaults->integerForKey("DashboardSortTypeKey" + b.uriRepresentation()), 3);
    EXPECT_EQ(defaults->integerForKey(keyA), 2);
}

TEST_F(Dashboard, PostsTheUpdateAfterEveryLoadButTheFirstAndKeepsEntries) {
    const ObjectId a = makeAccount("A", {{"One"}, {"Two"}}), b = makeAccount("B", {{"Three"}});
    auto m = model(a);
    int posts = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(TVKDashboardUpdatedNotification,
                                                                           [&](const platform::Notification& n) {
                                                                               EXPECT_EQ(n.sender, m.get());
                                                                               ++posts;
                                                                           });
    load(*m);
    EXPECT_EQ(posts, 0);
    const auto first = m->arrangedWidgets();
    load(*m);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(m->arrangedWidgets(), first);  // the same entry objects
    m->setConnectAccount(inWindow<TVKConnectAccount>(b));
    ASSERT_TRUE(waitFor([&] { return joined(names(m->arrangedWidgets())) == "Three"; }));
    EXPECT_EQ(posts, 1);
    load(*m);
    EXPECT_EQ(posts, 2);
    // A vanished product's entry goes at the next load.
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, b));
        addProduct(c, account, "Four");
    });
    load(*m);
    EXPECT_EQ(m->arrangedWidgets().size(), 2);
}

// The widget's commands are the model's: without any widget, a pin arranges the
// entries at once and a pin and an icon reach the store file.
TEST_F(Dashboard, PinsAndSetsIconsThroughTheStoreWithoutAWidget) {
    const ObjectId a = makeAccount("A", {{"First", 2, false, false, "9"}, {"Second"}});
    auto m = model(a);
    load(*m);
    int changes = 0;
    QObject::connect(m.get(), &TVKAccountDashboardModel::widgetsChanged, [&] { ++changes; });
    const auto second = m->arrangedWidgets().last()->product;
    ASSERT_EQ(second->name(), "Second");
    m->setPinned(second, true, nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(joined(names(m->arrangedWidgets())), "Second,First");
    m->setIconData(second, QByteArray("icon bytes"), nullptr);
    const ObjectId id = second->objectId();
    const auto stored = [&] {
        bool written = false;
        root->performAndWait([&] {
            const auto p = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(root, id));
            written = !root->hasChanges() && p && p->pinnedToDashboard() && p->iconData() == "icon bytes";
        });
        return written;
    };
    EXPECT_TRUE(waitFor(stored));
    EXPECT_EQ(module_test::refusalsOf(*services.alerts), 0);
}

// The load takes the account, the sort and the currency as they were when it was
// asked for, whatever the main thread changes while it waits in the queue.
TEST_F(Dashboard, TheLoadUsesWhatWasCapturedBeforeItWasQueued) {
    const ObjectId a = makeAccount("A", {{"Cheap", 2, false, false, "2", "2"}, {"Dear", 2, false, false, "9", "9"}});
    auto m = model(a);
    m->setLoaded(true);
    QSemaphore gate;
    auto blocker = services.dataModel->doWithManagedObjectContextOnThread(
        [&](const TVKOperationState&, const ManagedObjectContextPtr&) { gate.acquire(); });
    m->setSortType(TVKDashboardSortName);  // queued behind the blocker with "Name" and "$"
    m->setLoaded(false);
    defaults->setValue("SelectedCurrency", "EUR");
    m->setSortType(TVKDashboardSortTotalRevenue);  // no load of its own
    gate.release();
    ASSERT_TRUE(waitFor([&] { return m->mergeCount() == 1; }));
    EXPECT_EQ(joined(names(*m->widgets())), "Cheap,Dear");
    const QString value = m->widgets()->first()->widgetData.value(0).value("value").toString();
    EXPECT_EQ(value.toStdString(), "$2");
}

// Where the screen asks to move: the account window's side of the module context.
struct RecordingNavigator : ModuleNavigator {
    void showProducts(const QList<ObjectId>& products) override { moves << QVariant::fromValue(products); }
    void showPartner(const ObjectId& partner) override { moves << QVariant::fromValue(partner); }
    void showPartnerShare(const ObjectId& share) override { moves << QVariant::fromValue(share); }
    QVariantList moves;
};

class DashboardScreen : public Dashboard {
protected:
    void SetUp() override {
        Dashboard::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
    }
    void TearDown() override {
        module.reset();
        window.reset();
        Dashboard::TearDown();
    }
    void open(const ObjectId& account) {
        ModuleContext mc{&services, context, inWindow<TVKConnectAccount>(account), &navigator};
        module = std::make_unique<TVKAccountDashboardController>(mc);
        module->setZoomDuration(0);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(module->view());
        window->show();
        ASSERT_TRUE(waitFor([&] { return module->model()->mergeCount() > 0; }));
        QApplication::processEvents();
    }
    RecordingNavigator navigator;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<TVKAccountDashboardController> module;
};

TEST_F(DashboardScreen, WidgetsShowTheirRowsAndKeepTheirIdentityAcrossLoads) {
    const ObjectId a = makeAccount("A", {{"Ranked", 2, false, false, "10", "3", 4, 40}, {"Plain"}});
    open(a);
    ASSERT_EQ(module->widgetControllers().size(), 2);
    auto* widget = module->widgetControllers().first();
    EXPECT_EQ(widget->product()->name(), "Ranked");
    // With revenue and no ranking: "Total Sales", the ranking page without value, upgrades.
    EXPECT_EQ(widget->pagingView()->numberOfPages(), 3);
    EXPECT_EQ(module->widgetControllers().last()->pagingView()->numberOfPages(), 2);
    widget->pagingView()->scrollToPage(2, false);
    module->reloadData();
    ASSERT_TRUE(waitFor([&] { return module->model()->mergeCount() == 2; }));
    EXPECT_EQ(module->widgetControllers().first(), widget);
    EXPECT_EQ(widget->pagingView()->currentPage(), 2);
    EXPECT_EQ(module->headerController()->displayRevenueString(), "$10");
    EXPECT_EQ(module->headerController()->headerTitle(), "Dashboard");

    // Pinning puts a product first at once and is saved.
    module->widgetControllers().last()->pinToDashboard();
    EXPECT_EQ(module->widgetControllers().first()->product()->name(), "Plain");
}

// The widget's saves, refused by the store: the person is told once, through the
// alerts, with the store's reason, and the grid shows what the store holds.
TEST_F(DashboardScreen, APinAndAnIconTheStoreRefusesAreReportedOnceAndNotShownAsKept) {
    const ObjectId a = makeAccount("A", {{"Ranked", 2, false, false, "10", "3", 4, 40}, {"Plain"}});
    open(a);
    services.alerts->answerNextWith(0);
    const auto refusals = [&] { return module_test::refusalsOf(*services.alerts); };
    module_test::refuse(document->storePath(),
                        "CREATE TRIGGER refuse BEFORE UPDATE ON TVKProduct BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");

    auto* plain = module->widgetControllers().last();
    const auto plainId = plain->product()->objectId();
    plain->pinToDashboard();
    ASSERT_TRUE(waitFor([&] { return refusals() > 0; }));
    ASSERT_TRUE(waitFor([&] { return module->widgetControllers().first()->product()->name() == "Ranked"; }));
    EXPECT_FALSE(inWindow<TVKProduct>(plainId)->pinnedToDashboard());

    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("icon.png"));
    ASSERT_TRUE(image.save(path));
    auto* widget = module->widgetControllers().first();
    const auto iconId = widget->product()->objectId();
    EXPECT_TRUE(widget->storeIconFromFile(path));
    ASSERT_TRUE(waitFor([&] { return refusals() > 1; }));
    QTest::qWait(100);
    EXPECT_EQ(refusals(), 2);  // once each
    EXPECT_TRUE(inWindow<TVKProduct>(iconId)->iconData().isEmpty());
    module_test::refuse(document->storePath(), "DROP TRIGGER refuse;");
}

TEST_F(DashboardScreen, ADoubleClickZoomsOnlyInsideTheFrameOrTheIconSquare) {
    TVKWidgetView view;
    view.resize(270, 290);
    int zooms = 0;
    view.setDoubleClickAction([&] { ++zooms; });
    struct Case {
        QPoint at;
        bool counts;
    };
    const QList<Case> cases = {{{100, 100}, true}, {{5, 5}, true},      {{94, 94}, true},
                               {{5, 200}, false},  {{265, 100}, false}, {{100, 286}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x() * 1000 + c.at.y());
        zooms = 0;
        QTest::mouseDClick(&view, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(zooms, c.counts ? 1 : 0);
    }
    // A single click does nothing; the third click of a triple click starts nothing new.
    zooms = 0;
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(zooms, 0);
}

TEST_F(DashboardScreen, AChosenIconIsStoredAtAHundredPointsSquare) {
    open(makeAccount("A", {{"App"}}));
    auto* widget = module->widgetControllers().first();
    services.alerts->answerNextWith(0);
    const auto stored = [&](const QSize& size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath(QStringLiteral("icon.png"));
        image.save(path);
        EXPECT_TRUE(widget->storeIconFromFile(path));
        QBuffer buffer;
        buffer.setData(widget->product()->iconData());
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), "png");  // stored as the Details header stores it
        return reader.read().size();
    };
    EXPECT_EQ(stored(QSize(512, 512)), QSize(100, 100));
    EXPECT_EQ(stored(QSize(100, 100)), QSize(100, 100));
    EXPECT_EQ(stored(QSize(300, 120)), QSize(100, 100));
    const QByteArray before = widget->product()->iconData();
    const QString text = dir.filePath(QStringLiteral("notes.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    EXPECT_FALSE(widget->storeIconFromFile(text));
    ASSERT_EQ(services.alerts->recorded().size(), 1);
    EXPECT_EQ(services.alerts->recorded().first().message, "Tarvek failed to open the selected file. Is it an image file ?");
    EXPECT_EQ(widget->product()->iconData(), before);
}

QAction* actionTitled(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title) return action;
    return nullptr;
}

TEST_F(DashboardScreen, ConfigureOpensTheProductConfigurationPopoverFromTheWidget) {
    open(makeAccount("A", {{"Puzzle"}, {"Racer"}}));
    auto* widget = module->widgetControllers().last();
    ASSERT_EQ(widget->product()->name(), "Racer");
    std::unique_ptr<QMenu> menu(widget->commandMenu());
    QAction* configure = actionTitled(menu.get(), "Configure…");
    ASSERT_TRUE(configure);
    EXPECT_TRUE(configure->isEnabled());
    configure->trigger();
    menu.reset();  // the widget's own; it may go with the widget

    TVKConfigureProductController* popover = widget->productConfigController();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(popover->popover());
    EXPECT_TRUE(popover->popover()->isVisible());
    EXPECT_EQ(popover->product()->objectId(), widget->product()->objectId());
    auto* name = popover->view()->findChild<QLabel*>(QStringLiteral("productName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Racer");

    // Hiding the product there takes it off the dashboard when the pop-over closes.
    popover->setProductHidden(true);
    const int merges = module->model()->mergeCount();
    popover->popover()->close();
    ASSERT_TRUE(waitFor([&] { return module->model()->mergeCount() > merges; }));
    ASSERT_EQ(module->widgetControllers().size(), 1);
    EXPECT_EQ(module->widgetControllers().first()->product()->name(), "Puzzle");
}

TEST_F(DashboardScreen, AWidgetMovesToDetailsAndToThePartnersThroughItsModulesNavigator) {
    open(makeAccount("A", {{"Puzzle"}, {"Racer"}}));
    auto* widget = module->widgetControllers().last();
    ASSERT_EQ(widget->product()->name(), "Racer");
    std::unique_ptr<QMenu> menu(widget->commandMenu());
    QAction* analysis = actionTitled(menu.get(), "Show Analysis");
    ASSERT_TRUE(analysis);
    analysis->trigger();
    ASSERT_EQ(navigator.moves.size(), 1);
    EXPECT_EQ(navigator.moves[0].value<QList<ObjectId>>(), QList<ObjectId>{widget->product()->objectId()});

    // The configuration's partner row: a product without partners leads to the
    // partners with nothing chosen.
    actionTitled(menu.get(), "Configure…")->trigger();
    menu.reset();
    ASSERT_TRUE(widget->productConfigController());
    widget->productConfigController()->goToPartnerView(0);
    ASSERT_EQ(navigator.moves.size(), 2);
    EXPECT_TRUE(navigator.moves[1].value<ObjectId>().isNull());
    EXPECT_FALSE(widget->productConfigController()->popover()->isVisible());
}

TEST_F(DashboardScreen, TheBackgroundPictureStylesTheSortButton) {
    open(makeAccount("A", {{"App"}}));
    struct Case {
        QString background;
        bool shadow;
        QColor text;
    };
    // Dark on the light backgrounds, light on Graphite (their contrast is measured on
    // the drawn pixels in the accessibility end-to-end test).
    const QColor dark = QColor::fromRgbF(0.10f, 0.10f, 0.11f), light = QColor::fromRgbF(0.92f, 0.92f, 0.93f);
    const QList<Case> cases = {{"dashboard_background_2", true, light},
                               {"dashboard_background_3", false, dark},
                               {"dashboard_background_4", false, dark},
                               {"dashboard_background", true, QColor::fromRgbF(0.30f, 0.30f, 0.31f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background.toStdString());
        defaults->setValue(TVKDashboardBackgroundDefaults, c.background);
        EXPECT_EQ(module->dashboardScrollView()->backgroundImageName(), c.background);
        EXPECT_EQ(module->sortButton()->fontShadowColor().has_value(), c.shadow);
        EXPECT_EQ(module->sortButton()->fontColor().rgb(), c.text.rgb());
    }

    // A picture chosen on another thread reaches the screen on the main thread.
    const int loads = module->model()->mergeCount();
    std::thread([&] { defaults->setValue(TVKDashboardBackgroundDefaults, QStringLiteral("dashboard_background_3")); }).join();
    EXPECT_EQ(module->dashboardScrollView()->backgroundImageName(), QStringLiteral("dashboard_background"));
    ASSERT_TRUE(waitFor(
        [&] { return module->dashboardScrollView()->backgroundImageName() == QStringLiteral("dashboard_background_3"); }));
    EXPECT_EQ(module->sortButton()->fontColor().rgb(), dark.rgb());
    // The widgets load again too (the model watches the same default).
    EXPECT_TRUE(waitFor([&] { return module->model()->mergeCount() > loads; }));
}

TEST_F(DashboardScreen, ClosingItsOwnWindowEmptiesItAndAnotherWindowDoesNot) {
    open(makeAccount("A", {{"App"}, {"Other"}}));
    QWidget other;
    other.show();
    other.close();
    QApplication::processEvents();
    EXPECT_EQ(module->widgetControllers().size(), 2);
    window->close();
    QApplication::processEvents();
    EXPECT_TRUE(module->widgetControllers().isEmpty());
    EXPECT_TRUE(module->model()->widgets()->isEmpty());
}

}  // namespace
