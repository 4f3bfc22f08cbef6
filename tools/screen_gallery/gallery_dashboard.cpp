/*
 * Takes a live account window through the states of its dashboard and grabs the window, or a
 * single widget, after each change. The first merge of data has to be in before anything else;
 * then come the sort orders, a pinned product, the first widget's pages, the zoom panel, the
 * configuration pop-over, the backgrounds and an empty account. The steps share one window, so
 * each tidies up before the next begins. Changes to stored objects are made in the window's own
 * context, and the caller has to roll them back.
 */
#include "tools/screen_gallery/gallery_dashboard.h"

#include "desktop/modules/dashboard/dashboard_module.h"
#include "desktop/modules/dashboard/dashboard_widget.h"
#include "desktop/modules/dashboard/dashboard_zoom.h"
#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/paging_scroll_view.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"
#include "tools/gallery_common/gallery_writer.h"

#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Runs the event loop for at least the given time, so that a change is laid out and painted before
// the grab.
void settle(int ms = 80) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Tests the condition before handling events, so one that already holds returns at once. It gives
// up after the time limit and returns false; callers that ignore the result go on with whatever
// the window shows by then.
bool waitFor(const std::function<bool()>& condition, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Loads again and waits for the merge.
void reload(TVKAccountDashboardController& dashboard) {
    // The count is read before the load starts, so a merge that finishes quickly is still noticed:
    // from 4, the wait ends at 5.
    const int before = dashboard.model()->mergeCount();
    dashboard.reloadData();
    waitFor([&] { return dashboard.model()->mergeCount() > before; });
    settle();
}

}  // namespace

// The window must already be open on an account. Without a dashboard controller nothing is changed
// and no image is made.
void addDashboardShots(gallery_common::GalleryWriter& writer, TVKAccountWindowController* window) {
    KXMainViewController* mainView = window->mainViewController();
    auto* dashboard = dynamic_cast<TVKAccountDashboardController*>(mainView->viewControllerForModuleType(ModuleType::Dashboard));
    if (!dashboard) return;
    mainView->selectModule(ModuleType::Dashboard);
    QWidget* top = window->window();
    waitFor([&] { return dashboard->model()->mergeCount() > 0; });
    settle(150);
    const QString group = QStringLiteral("dashboard");

    // The new order shows only after a reload, so each type is set, loaded and then grabbed.
    for (int sortType : TVKDashboardSorting::sortTypes()) {
        dashboard->model()->setSortType(sortType);
        reload(*dashboard);
        writer.addImage(group, QStringLiteral("sort_%1").arg(sortType),
                        QStringLiteral("sorted by %1").arg(TVKDashboardSorting::nameForSortType(sortType)),
                        top->grab().toImage());
    }
    // Fixes the order for the shots that follow, so that the first widget does not depend on which
    // sort type the loop ended with.
    dashboard->model()->setSortType(TVKDashboardSortTotalRevenue);
    reload(*dashboard);

    const auto widgets = dashboard->widgetControllers();
    // The third product is used because its move to the front is easy to see. The code holds on to
    // the product, not its widget, since the list of widgets can change with each reload.
    if (widgets.size() >= 3) {
        // Pinned in the window's context only (rolled back by the caller).
        auto third = widgets[2]->product();
        third->setPinnedToDashboard(true);
        reload(*dashboard);
        writer.addImage(group, QStringLiteral("pinned"), QStringLiteral("\"%1\" pinned: first").arg(third->nameToDisplay()),
                        top->grab().toImage());
        third->setPinnedToDashboard(false);
        reload(*dashboard);
    }

    if (!dashboard->widgetControllers().isEmpty()) {
        TVKAccountDashboardWidgetController* widget = dashboard->widgetControllers().first();
        // Pages count from 0 here but from 1 in the image names: page 0 becomes widget_page_1.
        for (int page = 0; page < widget->pagingView()->numberOfPages(); ++page) {
            widget->pagingView()->scrollToPage(page, false);
            settle(30);
            writer.addImage(group, QStringLiteral("widget_page_%1").arg(page + 1),
                            QStringLiteral("the first widget, page %1").arg(page + 1), widget->grab().toImage());
        }
        widget->pagingView()->scrollToPage(0, false);

        // Half-turned: the widget turning away, then the panel turning in.
        widget->setZoomDuration(1000);
        // The very long duration set above holds the flip in its turning-in state while its
        // progress is set by hand.
        widget->zoomInOnApp();
        // Becomes null if the overlay is destroyed, which is why the conditions test it before
        // asking for its state.
        QPointer<TVKDashboardZoomView> overlay = widget->zoomViewHost();
        if (waitFor([&] { return overlay && overlay->state() == TVKDashboardZoomView::State::FlippingIn; })) {
            // The image names carry tenths: 0.3 gives zoom_turning_3 and 0.7 gives zoom_turning_7.
            for (double t : {0.3, 0.7}) {
                overlay->setFlipProgress(t);
                settle(30);
                writer.addImage(group, QStringLiteral("zoom_turning_%1").arg(int(t * 10)),
                                QStringLiteral("the flip at %1 of its course").arg(t), top->grab().toImage());
            }
            overlay->close(false);
            settle(30);
        }
        // With no duration the panel need not play its flip, so the wait is for the open state.
        // The overlay is fetched again because the one from the flip was closed.
        widget->setZoomDuration(0);
        widget->zoomInOnApp();
        overlay = widget->zoomViewHost();
        if (waitFor([&] { return overlay && overlay->state() == TVKDashboardZoomView::State::Open; })) {
            settle(150);
            writer.addImage(group, QStringLiteral("zoom_open"), QStringLiteral("the zoomed panel"), top->grab().toImage());
            overlay->close(false);
            settle(30);
        }
        widget->setZoomDuration(0.6);

        // A product without rankings in the country shown: the ranking half says why.
        for (TVKAccountDashboardWidgetController* other : dashboard->widgetControllers()) {
            // Opens one widget after another until a panel shows its ranking note. If none does,
            // the image is left out.
            other->setZoomDuration(0);
            other->zoomInOnApp();
            QPointer<TVKDashboardZoomView> shown = other->zoomViewHost();
            TVKAccountDashboardZoomController* zoom = other->zoomController();
            const bool open = waitFor([&] { return shown && shown->state() == TVKDashboardZoomView::State::Open; });
            settle(150);
            // The note is looked at only once the panel is open; before that its state would say
            // nothing about the rankings.
            const bool noted = open && zoom && zoom->rankingNote() && !zoom->rankingNote()->isHidden();
            if (noted)
                writer.addImage(group, QStringLiteral("zoom_ranking_note"),
                                QStringLiteral("the zoomed panel of a product without rankings in the country shown"),
                                top->grab().toImage());
            if (shown) shown->close(false);
            settle(30);
            // Put back before the loop can end, so the widget that matched gets its normal
            // duration again too.
            other->setZoomDuration(0.6);
            if (noted) break;
        }

        // "Configure…" of the widget's command button: the product's configuration pop-over.
        std::unique_ptr<QMenu> menu(widget->commandMenu());
        // The menu is never shown: the action is found by its exact text, with the single ellipsis
        // character, and triggered directly. If the label changes, nothing is triggered here.
        for (QAction* action : menu ? menu->actions() : QList<QAction*>())
            if (action->text() == QStringLiteral("Configure…")) action->trigger();
        if (TVKConfigureProductController* configure = widget->productConfigController(); configure && configure->popover()) {
            settle(150);
            writer.addImage(group, QStringLiteral("configure_popover"),
                            QStringLiteral("\u201CConfigure\u2026\u201D of the first widget: the product's configuration "
                                           "pop-over under its command button"),
                            gallery_common::grabWithPopup(top, configure->popover()));
            configure->popover()->close();
            settle(30);
        }
    }

    platform::UserDefaults* defaults = window->services().defaults;
    // The services may come without defaults; the background shots are then skipped.
    if (defaults) {
        const QStringList names = {"dashboard_background", "dashboard_background_2", "dashboard_background_3",
                                   "dashboard_background_4"};
        for (int i = 0; i < names.size(); ++i) {
            // The window picks up the background from the defaults, so writing the value is enough
            // to change it.
            defaults->setValue(TVKDashboardBackgroundDefaults, names[i]);
            waitFor([&] { return dashboard->model()->mergeCount() > 0; });
            settle();
            writer.addImage(group, QStringLiteral("background_%1").arg(i + 1), names[i], top->grab().toImage());
        }
        defaults->remove(TVKDashboardBackgroundDefaults);
    }

    // An account without products, never saved.
    const auto previous = window->connectAccount();
    auto empty = tvk_insertIntoContext<TVKConnectAccount>(window->managedObjectContext());
    empty->setName(QStringLiteral("New Account"));
    // The new account is tied to the shared one of the same context, so both ends of the link live
    // in one place.
    empty->setTarvekAccount(TVKTarvekAccount::sharedAccountForContext(window->managedObjectContext()));
    window->setConnectAccount(empty);
    // An empty list of widgets still counts as loaded, so the test asks whether there is a list at
    // all, not whether it has entries.
    waitFor([&] { return dashboard->model()->widgets().has_value(); });
    settle(150);
    writer.addImage(group, QStringLiteral("no_products"), QStringLiteral("an account without products"), top->grab().toImage());
    // The window goes back to its former account before the caller's rollback removes the one
    // inserted here.
    window->setConnectAccount(previous);
    settle(150);
}
