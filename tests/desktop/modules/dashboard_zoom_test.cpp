// The zoom: the flip's geometry, the panel's margins, its graphs and store front,
// and every way it closes.
#include "desktop/modules/dashboard/dashboard_module.h"
#include "desktop/modules/dashboard/dashboard_widget.h"
#include "desktop/modules/dashboard/dashboard_zoom.h"

#include "module_test_support.h"

#include "desktop/graphs/bar_graph_view_controller.h"
#include "desktop/graphs/line_graph_view_controller.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/shell/shell_notifications.h"

#include "common/catalogue/store_front.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/tvk_product_totals.h"
#include "support/analytics_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using module_test::dec;
using module_test::ObjectId;
using module_test::waitFor;

namespace {

// Works on plain rectangles, with no window or store. The face's own picture size goes in beside
// the two rectangles, because the transform maps picture coordinates, starting at (0, 0), onto the
// window.
TEST(DashboardFlip, FacesTurnFromTheStartRectangleToTheTarget) {
    const QRectF from(100, 100, 240, 260), to(150, 75, 900, 570);
    const QSizeF picture(240, 260);
    bool facing = false;
    // At the start the widget's face covers its own rectangle; at the end the panel's
    // face covers the target.
    QTransform t = tvk_flipTransform(from, to, picture, 0, true, 1.3, &facing);
    EXPECT_TRUE(facing);
    // Mapped corners come back as floating point, so the bounding rectangle is rounded to whole
    // pixels before it is compared.
    EXPECT_EQ(t.mapRect(QRectF(QPointF(), picture)).toRect(), from.toRect());
    // The panel's picture already has the target's size, so at progress 1 the mapping comes down
    // to a move by (150, 75) with no scaling left.
    t = tvk_flipTransform(from, to, QSizeF(900, 570), 1, false, 1.3, &facing);
    EXPECT_TRUE(facing);
    EXPECT_EQ(t.mapRect(QRectF(0, 0, 900, 570)).toRect(), to.toRect());
    // Each face shows only while it looks at the viewer: the widget before half-way,
    // the panel after.
    const struct {
        // Half-way itself is not in the table: at 0.5 both faces stand on edge and neither clearly
        // looks at the viewer.
        double t;
        bool widget, panel;
    } cases[] = {{0.25, true, false}, {0.75, false, true}};
    for (const auto& c : cases) {
        // Only the facing flag matters in this loop, so the returned transforms are dropped and
        // both faces can share one picture size.
        tvk_flipTransform(from, to, picture, c.t, true, 1.3, &facing);
        EXPECT_EQ(facing, c.widget) << c.t;
        tvk_flipTransform(from, to, picture, c.t, false, 1.3, &facing);
        EXPECT_EQ(facing, c.panel) << c.t;
    }
    // Half-way it is grown by the scale factor: its middle column (on edge, at the
    // centre of the turn) is that much taller than the rectangle of that moment.
    const QTransform half = tvk_flipTransform(from, to, picture, 0.5, true, 1.3);
    // The rectangle of the moment is the plain average of the two: x 125, y 87.5, 570 wide and 415
    // high. The middle column must therefore measure 415 * 1.3 = 539.5, centred on x = 410.
    const QRectF mid(from.x() + (to.x() - from.x()) / 2, from.y() + (to.y() - from.y()) / 2, (from.width() + to.width()) / 2,
                     (from.height() + to.height()) / 2);
    const QPointF top = half.map(QPointF(picture.width() / 2, 0)),
                  bottom = half.map(QPointF(picture.width() / 2, picture.height()));
    EXPECT_NEAR(bottom.y() - top.y(), mid.height() * 1.3, 0.5);
    EXPECT_NEAR((top + bottom).x() / 2, mid.center().x(), 0.5);
}

// Holds one window with one dashboard module inside it. A test calls open() first, since widget()
// and zoomOpen() rely on the single widget it waits for.
class DashboardZoom : public module_test::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
    }
    void TearDown() override {
        // The module goes before the window that shows its view, and both go before the base
        // fixture, whose services and context the module was given.
        module.reset();
        window.reset();
        ModuleTest::TearDown();
    }
    // One product with the given 7-day revenue, and its own preferred country.
    ObjectId open(const char* weekRevenue = "0", std::optional<qint64> preferredCountry = std::nullopt) {
        // Only the id leaves the store's block. The objects made there belong to that context, and
        // the window's context looks the product up again by its id.
        const ObjectId product = inStore([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            account->setName("A");
            auto p = addProduct(c, account, "Zoomed");
            // This total decides what the zoom graphs: the tests expect units for "0" and revenue
            // for "3.5".
            p->totals()->setLast7DaysTotalRevenue(dec(weekRevenue));
            if (preferredCountry) p->setPreferredStoreCountryIdentifier(*preferredCountry);
            permanentId(c, account);
            return permanentId(c, p);
        });
        // The navigator is left out, as no test here asks the screen to move elsewhere.
        ModuleContext mc{&services, context, inWindow<TVKProduct>(product)->connectAccount()};
        module = std::make_unique<TVKAccountDashboardController>(mc);
        // With no zoom duration the tests wait for data and events, not for an animation to run.
        module->setZoomDuration(0);
        // A widget takes only one layout, so open() can run once per window; a test that opens
        // again must make a new window first.
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(module->view());
        window->show();
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. A
        // failed wait is recorded, and the test goes on to widget().
        EXPECT_TRUE(waitFor([&] { return module->widgetControllers().size() == 1; }));
        return product;
    }
    TVKAccountDashboardWidgetController* widget() const { return module->widgetControllers().first(); }
    // Zooms and waits until the panel is open.
    TVKDashboardZoomView* zoomOpen() {
        // The overlay exists as soon as this call returns, but it stays in the Waiting state until
        // its data has arrived.
        widget()->zoomInOnApp();
        TVKDashboardZoomView* overlay = widget()->zoomViewHost();
        EXPECT_TRUE(overlay);
        // The null check keeps a missing overlay, already reported above, from being dereferenced
        // on every poll.
        EXPECT_TRUE(waitFor([&] { return overlay && overlay->state() == TVKDashboardZoomView::State::Open; }));
        return overlay;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<TVKAccountDashboardController> module;
};

TEST_F(DashboardZoom, OpensOnceTheDataIsLoadedInsideTheMarginsAndKeepsThemOnResize) {
    open();
    QPointer<TVKDashboardZoomView> overlay = zoomOpen();
    QWidget* area = overlay->parentWidget();
    EXPECT_EQ(overlay->geometry(), area->rect());
    const QRect panel = overlay->toView()->geometry();
    // The margins are fixed, not proportional: an area of 1200 by 700 would give a panel of 900 by
    // 550.
    EXPECT_EQ(panel, area->rect().adjusted(150, 75, -150, -75));
    EXPECT_TRUE(overlay->toView()->isVisible());
    // The panel takes the widget's place while it is open; closing must show the widget again,
    // which the next test checks.
    EXPECT_FALSE(widget()->widgetView()->isVisible());
    EXPECT_NEAR(overlay->backgroundAlpha(), 0.8, 1e-9);
    window->resize(1400, 900);
    // The resize reaches the overlay through the event loop, hence the wait. The panel gets no
    // wait of its own, so it must be placed by the time the overlay has its new size.
    ASSERT_TRUE(waitFor([&] { return overlay->geometry() == area->rect(); }));
    EXPECT_EQ(overlay->toView()->geometry(), area->rect().adjusted(150, 75, -150, -75));

    // Clicks on the dimmed margin and the wheel change nothing.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(20, 20));
    // The click at (20, 20) falls within both margins, 150 at the side and 75 at the top, so it
    // hits the overlay and not the panel.
    EXPECT_EQ(overlay->state(), TVKDashboardZoomView::State::Open);

    // A palette change reloads the graphs without flipping again.
    const int loads = widget()->zoomController()->loadCount();
    // The load count is read before this change, so that a reload which finishes quickly is still
    // seen as an increase.
    defaults->setValue(TVKColorList::kGraphColorDefaultsKey, 2);
    ASSERT_TRUE(waitFor([&] { return widget()->zoomController()->loadCount() > loads; }));
    EXPECT_EQ(overlay->state(), TVKDashboardZoomView::State::Open);
}

TEST_F(DashboardZoom, ClosesThroughTheButtonEscapeOrAModuleChange) {
    open();
    // The order matters: both module changes come last, so that path >= ModuleChangeOpen selects
    // the two of them.
    enum Path { Button, Escape, ModuleChangeOpen, ModuleChangeWaiting };
    // All four paths share one module and widget, so each pass must leave the widget able to zoom
    // again.
    for (Path path : {Button, Escape, ModuleChangeOpen, ModuleChangeWaiting}) {
        SCOPED_TRACE(int(path));
        QPointer<TVKDashboardZoomView> overlay;
        if (path == ModuleChangeWaiting) {
            widget()->zoomInOnApp();  // not open yet: its data is still on the way
            overlay = widget()->zoomViewHost();
            // Makes sure the overlay really is still waiting; if it were open, this pass would
            // only repeat the one before.
            ASSERT_EQ(overlay->state(), TVKDashboardZoomView::State::Waiting);
        } else {
            overlay = zoomOpen();
        }
        if (path == Button) widget()->zoomController()->closeButton()->click();
        if (path == Escape) QTest::keyClick(overlay, Qt::Key_Escape);
        if (path >= ModuleChangeOpen) {
            // The window is the sender. Observers must act within this call, because the state is
            // checked with no event loop in between.
            platform::NotificationCenter::defaultCenter().post(KXModuleChangedNotification, window.get());
            // At once, without an animation.
            EXPECT_EQ(overlay->state(), TVKDashboardZoomView::State::Closed);
        }
        // The overlay is deleted some time after it closes; the QPointer turns null at that
        // moment, and the widget is checked only then.
        ASSERT_TRUE(waitFor([&] { return overlay.isNull(); }));
        EXPECT_TRUE(widget()->widgetView()->isVisible());
    }
}

TEST_F(DashboardZoom, GraphsUnitsOrRevenueInThePreferredStoreFront) {
    const StoreFront* us = StoreFront::storeFrontForCountryCode("US");
    const StoreFront* de = StoreFront::storeFrontForCountryCode("DE");
    ASSERT_TRUE(us && de);
    struct Case {
        const char* name;
        const char* weekRevenue;
        // The product's own country and the default one are separate settings; each row fills in
        // at most one of them.
        std::optional<qint64> own;
        QVariant byDefault;
        QString property;
        const StoreFront* front;
    };
    // The two outcomes are independent: revenue picks the property, the country settings pick the
    // store front. The second row changes both at once.
    const QList<Case> cases = {
        {"no revenue, nothing chosen", "0", {}, QVariant(), "totalUnits", us},
        {"revenue, the default store front", "3.5", {}, QVariant::fromValue(*de->countryIdentifier()), "totalRevenue", de},
        {"its own country", "0", *de->countryIdentifier(), QVariant(), "totalUnits", de},
        // A stored country that names none ranks in the US, not in every country.
        {"a stored country that names none", "0", 99999, QVariant(), "totalUnits", us},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->setValue(TVKPreferredStoreFrontDefaults, c.byDefault);
        // The old module must go before the window assignment below deletes the window its view
        // sits in, the same order as in TearDown().
        module.reset();
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        open(c.weekRevenue, c.own);
        QPointer<TVKDashboardZoomView> overlay = zoomOpen();
        TVKAccountDashboardZoomController* zoom = widget()->zoomController();
        EXPECT_EQ(zoom->propertyToGraph(), c.property);
        // Compares pointers, so the zoom must return the very objects that the country code lookup
        // gives.
        EXPECT_EQ(zoom->rankingStoreFronts(), QList<const StoreFront*>{c.front});
        TVKPlotSet* sales = zoom->barGraph()->plotSet();
        ASSERT_TRUE(sales);
        // The axis rounds to whole numbers with grouping: 1234.4 reads "1,234" as units and
        // "$1,234" as revenue. Only revenue brings a second formatter for details.
        EXPECT_EQ(sales->yFormatter()(dec("1234.4")).toStdString(), c.property == "totalUnits" ? "1,234" : "$1,234");
        EXPECT_EQ(bool(sales->yDetailFormatter()), c.property == "totalRevenue");
        // No rankings were stored for this product, yet its ranking graph still gets a plot set.
        EXPECT_TRUE(zoom->rankingGraph()->plotSet());
        EXPECT_EQ(zoom->barGraph()->graphTitle(), "Sales");
        EXPECT_EQ(zoom->rankingGraph()->graphTitle(), "Ranking");
        EXPECT_EQ(zoom->rankingGraph()->yAxisPosition(), 2u);
        overlay->close(false);
    }
}

// Ranked only in Germany while the zoom shows the United States: the ranking half says
// so in words, in place of an empty graph; ranked in the country shown, the graph is back.
TEST_F(DashboardZoom, ARankingHalfWithoutALineSaysWhy) {
    const StoreFront* us = StoreFront::storeFrontForCountryCode("US");
    const StoreFront* de = StoreFront::storeFrontForCountryCode("DE");
    ASSERT_TRUE(us && de);
    struct Case {
        const char* name;
        QList<const StoreFront*> rankedIn;
        QString note;  // empty: the graph shows
    };
    // No country is chosen on the product here, so the zoom shows the United States. A German
    // ranking alone gives the longer note, no ranking gives the short one, and a ranking in both
    // countries gives none.
    const QList<Case> cases = {
        {"ranked elsewhere only",
         {de},
         "No rankings in United States in these 14 days, only in other countries. "
         "The store front in the preferences picks the country shown."},
        {"ranked nowhere", {}, "No rankings in United States in these 14 days."},
        {"ranked in the country shown", {us, de}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.reset();
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        const ObjectId product = open();
        inStore([&](const ManagedObjectContextPtr& ctx) {
            // The product is fetched again through this block's own context, since the new rows
            // must be linked to an object of the same context.
            auto p = std::dynamic_pointer_cast<TVKProduct>(ctx->existingObjectWithId(product));
            testing_support::AnalyticsBuilder b(ctx);
            const platform::Date day = platform::Date::now();
            b.daily(p, day, {});
            // Two days before today lies well inside the 14 days the note speaks of, so the
            // country alone decides which note appears.
            for (const StoreFront* front : c.rankedIn)
                b.ranking("TVKAppRankingDay", p, kxf_dateByAddingDays(day, -2), *front->countryIdentifier(), 12);
            return 0;
        });
        QPointer<TVKDashboardZoomView> overlay = zoomOpen();
        TVKAccountDashboardZoomController* zoom = widget()->zoomController();
        zoom->reloadData();
        // Read after reloadData() has returned, so the wait counts on the load finishing later,
        // from the event loop.
        const int loads = zoom->loadCount();
        ASSERT_TRUE(waitFor([&] { return zoom->loadCount() > loads; }));
        QLabel* note = zoom->rankingNote();
        ASSERT_TRUE(note);
        // Visibility is asked relative to the zoom's view, which leaves the state of the window
        // out of it. Exactly one of note and graph may show.
        EXPECT_EQ(note->isVisibleTo(zoom->view()), !c.note.isEmpty());
        EXPECT_EQ(zoom->rankingGraph()->view()->isVisibleTo(zoom->view()), c.note.isEmpty());
        if (!c.note.isEmpty()) {
            // The words are read as assistive software receives them, so the note has to carry
            // them in its accessible name.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(note)->text(QAccessible::Name), c.note);
        }
        overlay->close(false);
    }
}

}  // namespace
