// The Stats module on a real document and real widgets: which cards a load places
// and how they are titled, the range kept in the defaults, when it loads, the
// palette redraw, the Rankings card's tables and its category after a range change.
#include "desktop/modules/stats/stats_module.h"

#include "desktop/modules/module_test_support.h"

#include "desktop/graphs/annotation_layer.h"
#include "desktop/graphs/bar_graph_view_controller.h"
#include "desktop/graphs/pie_graph_view_controller.h"
#include "desktop/kit/chevron_button.h"
#include "desktop/kit/collection_view.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/modules/analysis/ranking_table_cell_view.h"
#include "desktop/modules/common/account_header.h"
#include "desktop/modules/stats/stats_rankings_view.h"
#include "desktop/modules/stats/stats_widget_view.h"

#include "common/framework/utilities/dates/date_extensions.h"
#include "platform/plot/text_layer.h"
#include "common/model/tvk_product_totals.h"

#include "support/totals_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <thread>

using module_test::dec;
using module_test::ObjectId;
using module_test::waitFor;

namespace {

// Data is written through inStore and inStoreDo, while the module reads through the window's own
// context. Objects therefore pass between the two as ids and are looked up again with inWindow.
class StatsScreen : public module_test::ModuleTest {
protected:
    // An account whose products earned `revenue` (nullptr: nothing) and sold `units`
    // in the past seven days; ranked nowhere.
    ObjectId makeAccount(const QList<std::tuple<QString, const char*, qint64>>& products) {
        return inStore([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName("Account");
            for (const auto& [name, revenue, units] : products) {
                auto p = addProduct(c, account, name);
                // A null revenue leaves the revenue figures unset instead of storing zero. Units
                // are stored either way, including 0.
                if (revenue) {
                    p->totals()->setLast7DaysTotalRevenue(dec(revenue));
                    p->totals()->setLast7DaysTotalRevenueWithIAds(dec(revenue));
                }
                p->totals()->setLast7DaysTotalUnits(units);
            }
            return permanentId(c, account);
        });
    }

    std::unique_ptr<TVKStatsViewController> makeModule(const ObjectId& account) {
        // A null id builds the module without an account, for the test that sets the account
        // later.
        ModuleContext mc{&services, context, account.isNull() ? nullptr : inWindow<TVKConnectAccount>(account)};
        return std::make_unique<TVKStatsViewController>(mc);
    }

    // Shows the view and waits until the load of the range has been applied and the
    // queue is quiet.
    static void loadAndWait(TVKStatsViewController& module, int range) {
        // Asking for the view is what sets loading off; the module has started no load before
        // that.
        module.view()->resize(1100, 900);
        // Checking the range matters because a stored range causes two loads, and the first result
        // may not be the wanted one. The rebuild count guards the first display only: after a
        // later range change it is already above zero, and the range alone tells the results
        // apart.
        ASSERT_TRUE(waitFor([&] {
            const auto& result = module.model()->result();
            return result && result->dateRange == range && module.rebuildCount() > 0;
        }));
        QTest::qWait(50);
    }

    // A card may have a chevron button in place of a plain title, as Rankings does once it has
    // categories. The button's text is then what the user reads, so it takes precedence over
    // title().
    static QStringList titles(const TVKStatsViewController& module) {
        QStringList out;
        for (auto* w : module.widgets()) {
            auto* button = qobject_cast<TVKSilkChevronButton*>(w->titleView());
            out << (button ? button->text() : w->title());
        }
        return out;
    }
    // True for a card with something to draw, false for one that only states that there is nothing
    // to show.
    static QList<bool> contents(const TVKStatsViewController& module) {
        QList<bool> out;
        for (auto* w : module.widgets()) out << (w->contentView() != nullptr);
        return out;
    }
};

// The cards, in grid order, by what the account sold and the range.
TEST_F(StatsScreen, CardsAndTitlesFollowWhatTheRangeHolds) {
    struct Case {
        const char* what;
        QList<std::tuple<QString, const char*, qint64>> products;
        int range;
        QStringList titles;
        QList<bool> contents;
    };
    // Without revenue the first two cards go by units and the third says revenue is missing; with
    // revenue they go by money and Top Sales moves to third. All Time drops the "for the past 7
    // days" wording. Rankings has contents even with no sales, since it then carries its own
    // message.
    const QList<Case> cases = {
        {"no sales",
         {{"App", nullptr, 0}},
         0,
         {"No sales for the past 7 days", "No sales for the past 7 days", "No revenue for the past 7 days", "Rankings"},
         {false, false, false, true}},
        {"no sales, All Time",
         {{"App", nullptr, 0}},
         5,
         {"No sales to show", "No sales to show", "No revenue to show", "Rankings"},
         {false, false, false, true}},
        {"free products only",
         {{"Free", nullptr, 30}, {"Gratis", nullptr, 5}},
         0,
         {"Top Sales", "Percent of Sales", "No revenue for the past 7 days", "Rankings"},
         {true, true, false, true}},
        {"revenue",
         {{"Paid", "12.5", 3}, {"Free", nullptr, 30}},
         0,
         {"Top Grossing Products", "Percent of Revenue", "Top Sales", "Rankings"},
         {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The range has to be in the defaults before the module is made and shown, because the
        // load takes it from there.
        defaults->setValue(TVKStatsDateRanges::kDefaultsKey, quint64(c.range));
        auto module = makeModule(makeAccount(c.products));
        loadAndWait(*module, c.range);
        EXPECT_EQ(titles(*module), c.titles);
        EXPECT_EQ(contents(*module), c.contents);
        // Nothing ranked: the Rankings card says so.
        ASSERT_TRUE(module->notRankedContents());
        EXPECT_TRUE(module->notRankedContents()->label()->text().contains("None of your apps are ranked"));
        // Two columns, in the order placed.
        const auto rows = module->collectionView()->rows();
        // Four cards in two columns make two rows. The check also guards the access to rows[0].
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].size(), 2);
    }
}

// Seven products: five bars with the products' icons, then "Other", labelled by its
// name: it is no product and carries no app's picture.
TEST_F(StatsScreen, TheOtherBarIsLabelledOtherNotWithAnAppIcon) {
    QList<std::tuple<QString, const char*, qint64>> products;
    // Revenue and units order the apps differently. Six apps earn 10 and App 6 only 3, yet App 6
    // sells most, 11 units against 5 for App 0. So "Other" gathers different products in the two
    // graphs and must end both.
    for (int i = 0; i < 7; ++i) products << std::tuple{QString("App %1").arg(i), i < 6 ? "10" : "3", qint64(5 + i)};
    auto module = makeModule(makeAccount(products));
    loadAndWait(*module, 0);
    for (TVKBarGraphViewController* graph : {module->topGrossingGraph(), module->topDownloadsGraph()}) {
        ASSERT_TRUE(graph && graph->graph());
        QStringList kinds;
        for (const auto& label : graph->graph()->xAxis().axisLabels()) {
            // Text labels are recorded by their wording and picture labels as "icon". A label of
            // another kind adds nothing, so the list would come out short and the comparison fail.
            if (auto* text = dynamic_cast<platform::plot::TextLayer*>(label.content.get())) kinds << text->text();
            else if (dynamic_cast<TVKAnnotationLayer*>(label.content.get())) kinds << "icon";
        }
        EXPECT_EQ(kinds, QStringList({"icon", "icon", "icon", "icon", "icon", "Other"}));
    }
}

// In the smallest account window (960 × 600 less the sidebar and the bottom bar) the
// grid does not fit: it scrolls, and scrolled to the end every card can be seen whole.
TEST_F(StatsScreen, TheGridScrollsToEveryCardInTheSmallestWindow) {
    auto module = makeModule(makeAccount({{"Paid", "12.5", 3}, {"Free", nullptr, 30}}));
    QWidget* view = module->view();
    view->resize(888, 566);
    view->show();
    // loadAndWait is not used here because it would resize the view to 1100 by 900, where the test
    // needs the small window.
    ASSERT_TRUE(waitFor([&] { return module->rebuildCount() > 0; }));
    QTest::qWait(50);
    auto* area = view->findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    // The scroll area itself has to lie inside the view. If it stuck out, its far edge would be
    // cut off however far it was scrolled.
    EXPECT_LE(area->geometry().right(), view->width());
    EXPECT_LE(area->geometry().bottom(), view->height());
    // The maximum is read only after the cards have been placed, since the scroll range depends on
    // the size of the grid.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    QTest::qWait(20);
    const QRect visible = area->viewport()->rect();
    const TVKStatsWidgetView* last = module->widgets().last();
    // The card's corner is translated into viewport coordinates, so its whole rectangle can be
    // compared with the visible part. The last card sits at the lower right of the grid, the
    // hardest place to reach.
    EXPECT_TRUE(visible.contains(QRect(last->mapTo(area->viewport(), QPoint(0, 0)), last->size())));
    area->verticalScrollBar()->setValue(0);
    area->horizontalScrollBar()->setValue(0);
    QTest::qWait(20);
    const TVKStatsWidgetView* first = module->widgets().first();
    // One pixel is enough here: it shows that the top left corner of the grid comes back when both
    // bars return to zero.
    EXPECT_TRUE(visible.contains(QRect(first->mapTo(area->viewport(), QPoint(0, 0)), QSize(1, 1))));
}

TEST_F(StatsScreen, TheHeaderShowsTheRangesRevenueAndUnits) {
    // The units of both products add up, 3 + 1,234 = 1,237, while the revenue comes from "Paid"
    // alone. 12.5 is shown with two decimals.
    auto module = makeModule(makeAccount({{"Paid", "12.5", 3}, {"Free", nullptr, 1234}}));
    loadAndWait(*module, 0);
    TVKAccountHeaderController* header = module->headerController();
    EXPECT_EQ(header->headerTitle(), "Statistics");
    EXPECT_EQ(header->revenueString(), "$12.50");
    EXPECT_EQ(header->unitsString(), "1,237");
    EXPECT_EQ(header->unitsTitle(), "units");
    EXPECT_EQ(header->revenueTitle(), "revenue");
}

TEST_F(StatsScreen, AStoredRangeLoadsTwiceAndTheGridEndsWithTheSecondLoad) {
    defaults->setValue(TVKStatsDateRanges::kDefaultsKey, quint64(5));
    auto module = makeModule(makeAccount({{"App", nullptr, 0}}));
    loadAndWait(*module, 5);
    // With the first range a module starts a single load, but a stored 5 makes it two. This is why
    // loadAndWait looks for a result of range 5 and does not settle for the first to arrive.
    EXPECT_EQ(module->model()->loadsStarted(), 2);
    EXPECT_EQ(module->model()->selectedDateRange(), 5);
    EXPECT_EQ(module->titleButton()->text(), "All Time");
    // "to show" is the wording for All Time, so the grid was built from the second load.
    EXPECT_EQ(titles(*module).value(0), "No sales to show");

    // A stored value outside the six reads as the first range, and is stored so.
    defaults->setValue(TVKStatsDateRanges::kDefaultsKey, quint64(9));
    auto other = makeModule(makeAccount({{"App", nullptr, 0}}));
    loadAndWait(*other, 0);
    EXPECT_EQ(other->model()->selectedDateRange(), 0);
    EXPECT_EQ(other->titleButton()->text(), "Past Seven Days");
    // The correction is written back, so the defaults no longer hold the 9.
    EXPECT_EQ(defaults->integerForKey(TVKStatsDateRanges::kDefaultsKey), 0);
}

TEST_F(StatsScreen, LoadsOnlyOnceTheViewIsLoadedAndOnMergedProductUpdates) {
    const ObjectId accountId = makeAccount({{"App", "1", 1}});
    auto module = makeModule(ObjectId());
    module->setConnectAccount(inWindow<TVKConnectAccount>(accountId));
    // Gives a queued load time to start, so that the zero below means something. Setting an
    // account alone must not load, as nothing is on screen yet.
    QTest::qWait(20);
    EXPECT_EQ(module->model()->loadsStarted(), 0);
    loadAndWait(*module, 0);
    EXPECT_EQ(module->model()->loadsStarted(), 1);

    // A product inserted without updates of others does not reload.
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto p = tvk_insertIntoContext<TVKProduct>(c);
        p->setName("New");
    });
    // That nothing happens can only be shown by letting time pass, so this waits a fixed while
    // instead of for a condition.
    QTest::qWait(100);
    EXPECT_EQ(module->model()->loadsStarted(), 1);

    // A product of this window renamed in another window does.
    const auto shown = inWindow<TVKConnectAccount>(accountId)->products();
    // Confirms that the window holds the product under its old name, so the reload below follows
    // from the rename.
    ASSERT_EQ(shown.size(), 1);
    ASSERT_EQ(shown.first()->name(), "App");
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        // Searches by the old name, which leaves out the product "New" added above and finds
        // exactly one.
        auto products = tvk_findInContext<TVKProduct>(c, "name == %@", {"App"});
        ASSERT_TRUE(products && products->size() == 1);
        products->first()->setName("Renamed");
    });
    ASSERT_TRUE(waitFor([&] { return module->model()->loadsStarted() == 2; }));
}

TEST_F(StatsScreen, AnotherPaletteRedrawsTheGraphsWithoutALoad) {
    // A product with both revenue and units is needed, or some of the three graphs would not
    // exist.
    auto module = makeModule(makeAccount({{"Paid", "12.5", 3}}));
    loadAndWait(*module, 0);
    ASSERT_TRUE(module->topGrossingGraph() && module->topDownloadsGraph() && module->salesByProductGraph());
    // Kept for comparison: a new palette must recolour what is already loaded and leave this count
    // as it is.
    const int loads = module->model()->loadsStarted();
    // The stored number is an index into TVKColorList::graphColors(), so 2 selects the third
    // palette.
    defaults->setValue(TVKColorList::kGraphColorDefaultsKey, qint64(2));
    QTest::qWait(50);
    EXPECT_EQ(module->paletteRedrawCount(), 1);
    EXPECT_EQ(module->model()->loadsStarted(), loads);
    const auto& autumn = TVKColorList::graphColors()[2];
    EXPECT_EQ(module->topGrossingGraph()->plotSet()->palette(), autumn);
    EXPECT_EQ(module->topDownloadsGraph()->plotSet()->palette(), autumn);
    EXPECT_EQ(module->salesByProductGraph()->plotSet().palette(), autumn);

    // A palette chosen on another thread is drawn on the main thread, never on the
    // thread that wrote it.
    std::thread([&] { defaults->setValue(TVKColorList::kGraphColorDefaultsKey, qint64(1)); }).join();
    // The writing thread has ended by now, yet the count is unchanged: the redraw has not run on
    // that thread and still waits for the main one.
    EXPECT_EQ(module->paletteRedrawCount(), 1);
    // Waiting lets the main thread's event loop run, which is when the queued redraw takes place.
    ASSERT_TRUE(module_test::waitFor([&] { return module->paletteRedrawCount() == 2; }));
    EXPECT_EQ(module->topGrossingGraph()->plotSet()->palette(), TVKColorList::graphColors()[1]);
}

TEST_F(StatsScreen, RankingsShowTheFirstCategoryAgainAfterARangeChange) {
    const platform::Date end = testing_support::pacific(2013, 5, 20);
    const ObjectId accountId = inStore([&](const ManagedObjectContextPtr& c) {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
        // Adds one day's chart position. The record is created by entity name, so its fields are
        // set by key and a misspelt key would not be caught by the compiler.
        const auto ranking = [&](const std::shared_ptr<TVKProduct>& p, const platform::Date& day, qint64 country,
                                 const char* genre, qint64 rank) {
            auto r = tvk_insertIntoContext("TVKAppRankingDay", c);
            r->setValueForKey("product", platform::objectVariant(p));
            r->setValueForKey("date", QVariant::fromValue(day));
            r->setValueForKey("countryIdentifier", QVariant::fromValue(country));
            r->setValueForKey("rank", QVariant::fromValue(rank));
            r->setValueForKey("genreId", QString(genre));
            r->setValueForKey("appType", "iPhone");
            r->setValueForKey("saleType", "Free");
        };
        // Six days back makes a span of seven days counting both ends, 14 to 20 May. Only these
        // two days get positions, and the change is the difference between them.
        const platform::Date start = kxf_dateBySubtractingDays(end, 6);
        // Entertainment (the first category): two risers and a faller; Games: one faller.
        for (int i = 0; i < 3; ++i) {
            auto p = addProduct(c, account, QString("Show %1").arg(i));
            p->setLastRankingServerUpdateDate(end);
            ranking(p, start, 840, "6016", 50);
            // A smaller number is a better place. Show 0 goes from 50 to 40 and rises 10, Show 1
            // goes to 39 and rises 11, and Show 2 drops to 60 and falls 10.
            ranking(p, end, 840, "6016", i < 2 ? 40 - i : 60);
        }
        auto show = addProduct(c, account, "Game");
        // The game drops from 5 to 9 in another country and genre, so the second category has one
        // faller and no riser.
        ranking(show, start, 276, "6014", 5);
        ranking(show, end, 276, "6014", 9);
        return permanentId(c, account);
    });
    auto module = makeModule(accountId);
    loadAndWait(*module, 0);
    const QStringList categories = module->model()->rankings().userCategories();
    ASSERT_EQ(categories.size(), 2);
    ASSERT_TRUE(module->rankingsContents() && module->rankChevronButton());
    EXPECT_EQ(module->rankChevronButton()->text(), "Rankings: " + categories[0]);
    TVKStatsRankingsContents* contents = module->rankingsContents();
    // The last row is 31 high and the one before it 29, so two risers make 60 and a single faller
    // makes 31.
    EXPECT_EQ(contents->positiveRanksTable()->height(), 60);
    EXPECT_EQ(contents->negativeRanksTable()->height(), 31);
    // The gap is there only while both tables have rows; it becomes 0 further down, when the first
    // table is empty.
    EXPECT_EQ(contents->tableSpacing(), 10);
    // The biggest rise comes first, so Show 1 with 11 stands ahead of Show 0 with 10.
    EXPECT_EQ(contents->positiveRanksTable()->rows().value(0).name, "Show 1");
    EXPECT_EQ(contents->positiveRanksTable()->rows().value(0).change, 11);
    // Each row is a mover cell: the first and last rows shape the table's outline, the
    // change column is green for a riser and red for a faller.
    const auto& risers = contents->positiveRanksTable()->cells();
    const auto& fallers = contents->negativeRanksTable()->cells();
    ASSERT_EQ(risers.size(), 2);
    ASSERT_EQ(fallers.size(), 1);
    EXPECT_TRUE(risers[0]->firstRow() && !risers[0]->lastRow());
    EXPECT_TRUE(!risers[1]->firstRow() && risers[1]->lastRow());
    // A lone row is first and last at once, so it shapes both ends of the outline.
    EXPECT_TRUE(fallers[0]->firstRow() && fallers[0]->lastRow());
    EXPECT_EQ(risers[0]->objectValue().value("name").toString(), "Show 1");
    EXPECT_EQ(risers[0]->changeValue(), 11);
    EXPECT_EQ(fallers[0]->changeValue(), -10);
    EXPECT_EQ(risers[0]->geometry(), QRect(0, 0, contents->positiveRanksTable()->width(), 29));
    EXPECT_EQ(risers[1]->geometry().height(), 31);
    EXPECT_FALSE(fallers[0]->flagName().isEmpty());
    const auto changeColumnColour = [](TVKRankingTableCellView* cell) {
        // Draws the cell into an image and takes one pixel from the change column at half height.
        // The position is fixed, so a new column layout means adjusting it.
        return cell->grab().toImage().pixelColor(343, cell->height() / 2);
    };
    const QColor up = changeColumnColour(risers[0]), down = changeColumnColour(fallers[0]);
    // Only a clear lead of one colour channel is asked for, more than 20, so small changes of
    // shade pass. The colour's name is printed on failure.
    EXPECT_GT(up.green(), up.red() + 20) << up.name().toStdString();
    EXPECT_GT(down.red(), down.green() + 20) << down.name().toStdString();

    // Switching the category refills the same contents object, so the pointer taken above still
    // serves for the next checks.
    module->setSelectedCategoryName(categories[1]);
    EXPECT_EQ(module->rankChevronButton()->text(), "Rankings: " + categories[1]);
    EXPECT_EQ(contents->positiveRanksTable()->height(), 0);
    EXPECT_EQ(contents->tableSpacing(), 0);
    EXPECT_TRUE(contents->appsLabel()->text().contains("1 app"));

    // Changing the range on the model starts a load and also stores the choice, which the last
    // check reads back from the defaults.
    module->model()->setSelectedDateRange(1);
    loadAndWait(*module, 1);
    // The button is asked for again because the card has been through another load. The second
    // category chosen before must not carry over to the new range.
    ASSERT_TRUE(module->rankChevronButton());
    EXPECT_EQ(module->rankChevronButton()->text(), "Rankings: " + categories[0]);
    EXPECT_EQ(defaults->integerForKey(TVKStatsDateRanges::kDefaultsKey), 1);
}

}  // namespace
