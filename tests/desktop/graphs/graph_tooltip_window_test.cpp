// The graph tooltip: its size from the lines, the rows' fonts, where it stands over
// the spot, following a scroll, the reasons it closes, and its drawing.
#include "support/test_helpers.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/graphs/graph_notifications.h"
#include "desktop/graphs/graph_tooltip_window.h"
#include "desktop/kit/themed_table.h"
#include "platform/foundation/notification_center.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using Controller = TVKGraphTooltipWindowController;

// A shown top-level window with an anchor view inside it.
struct Host {
    QWidget window;
    QWidget* anchor;

    // By default the anchor lies wholly inside the 400 by 300 window, so the whole of it is
    // visible. The window is its Qt parent and deletes it.
    explicit Host(QPoint at = QPoint(200, 150), QRect anchorGeometry = QRect(50, 40, 300, 200)) {
        window.setGeometry(QRect(at, QSize(400, 300)));
        anchor = new QWidget(&window);
        anchor->setGeometry(anchorGeometry);
        window.show();
        // A non-fatal check, since gtest's fatal assertions cannot be used in a constructor. The
        // events left over from showing are then handled here, so that a late resize is not taken
        // for one that should close a balloon.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }
};

// A window whose anchor is the content of a scroll area, larger than its viewport.
struct ScrollHost {
    QWidget window;
    QScrollArea* area;
    QWidget* anchor;

    // The content of 1000 by 1000 is larger than the viewport in both directions, so both scroll
    // bars have a range that covers the offsets the test uses. setWidget() hands the content to
    // the scroll area, which in turn belongs to the window.
    ScrollHost() {
        window.setGeometry(200, 150, 400, 300);
        area = new QScrollArea(&window);
        area->setGeometry(0, 0, 400, 300);
        anchor = new QWidget;
        anchor->resize(1000, 1000);
        area->setWidget(anchor);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }
};

// Counts the close callbacks and checks they name the controller.
struct Closes {
    int count = 0;
    Controller* last = nullptr;
    // The callback keeps a pointer to this object, so it must still exist whenever the watched
    // controller closes.
    void watch(Controller& controller) {
        controller.setOnTooltipDidClose([this](Controller* c) {
            ++count;
            last = c;
        });
    }
};

// Where the pointer's tip must be: the middle of the bottom edge, in global pixels.
QPointF tipOf(QWidget* balloon) {
    // Adds the height to y instead of using QRect::bottom(), which is one pixel less. Dividing by
    // 2.0 keeps the half pixel of an odd width: x 100 and width 185 give 192.5.
    const QRect frame = balloon->geometry();
    return QPointF(frame.x() + frame.width() / 2.0, frame.y() + frame.height());
}

QString repeated(const QString& text, int times) {
    QStringList parts;
    for (int i = 0; i < times; ++i) parts << text;
    return parts.join(QLatin1Char(' '));
}

}  // namespace

TEST(TVKGraphTooltipWindow, SizeFollowsTheLines) {
    const QFontMetricsF metrics(tvk_fontWithFace(QStringLiteral("Helvetica Neue"), 13));
    const QString middling = QStringLiteral("Revenue in United Kingdom, 12.5");
    const double middlingWidth = metrics.horizontalAdvance(middling);
    // The line must fall strictly between the smallest width of 184 and the largest of 290, with
    // 20 for the margins. Otherwise its case would only test a limit again. The long line must
    // exceed 290 - 20 = 270 in the same way.
    ASSERT_GT(middlingWidth + 20, 184);
    ASSERT_LT(middlingWidth + 20, 290);
    const QString longLine = repeated(QStringLiteral("Very long series name"), 6);
    ASSERT_GT(metrics.horizontalAdvance(longLine), 270);

    // The expected heights fit 28 plus 19 per line, with a minimum of 84. Two lines would need 66
    // and get 84, three need 85, and five need 123.
    struct Case {
        QStringList lines;
        QSize expected;
    } cases[] = {
        {{}, QSize(184, 84)},
        {{QStringLiteral("Apps")}, QSize(184, 84)},
        {{QStringLiteral("A"), QStringLiteral("B")}, QSize(184, 84)},
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, QSize(184, 85)},
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E")},
         QSize(184, 123)},
        {{QStringLiteral("Apps"), middling}, QSize(int(std::ceil(middlingWidth)) + 20, 84)},
        {{longLine}, QSize(290, 84)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.join(QLatin1Char('|')).toStdString());
        // The size is checked both as the static calculation and as it arrives in the window and
        // the balloon view, so the three cannot drift apart.
        EXPECT_EQ(Controller::sizeForValues(c.lines), c.expected);
        Controller controller;
        controller.setValues(c.lines);
        EXPECT_EQ(controller.window()->size(), c.expected);
        EXPECT_EQ(controller.balloonView()->size(), c.expected);
    }
}

TEST(TVKGraphTooltipWindow, RowsShowTheLinesInTheirFonts) {
    const QFont regular13 = tvk_fontWithFace(QStringLiteral("Helvetica Neue"), 13);
    const QFont light12 = tvk_fontWithFace(QStringLiteral("Helvetica Neue Light"), 12);
    const QFont medium14 = tvk_fontWithFace(QStringLiteral("Helvetica Neue Medium"), 14);
    struct Case {
        QStringList lines;
        // The first line is regular and the last one medium, with light for those between. A
        // single line is first and last at once and takes the regular font.
        std::vector<QFont> fonts;
    } cases[] = {
        {{QStringLiteral("Only")}, {regular13}},
        {{QStringLiteral("Name"), QStringLiteral("$1.00")}, {regular13, medium14}},
        {{QStringLiteral("Name"), QStringLiteral("Mon, 3 March"), QStringLiteral("$1.00")}, {regular13, light12, medium14}},
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")},
         {regular13, light12, light12, medium14}},
    };
    // If the font lookup gave the same font for these faces and sizes, the comparisons of the rows
    // below would prove little.
    ASSERT_NE(light12, regular13);
    ASSERT_NE(medium14, regular13);

    // One controller serves the cases in turn, with one to four lines, so the row count has to
    // follow each setValues() and no row of an earlier case may remain.
    Controller controller;
    TVKTableView* table = controller.tooltipTable();  // the lines set after loading reload it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.join(QLatin1Char('|')).toStdString());
        controller.setValues(c.lines);
        const QAbstractItemModel* model = table->model();
        ASSERT_EQ(model->rowCount(), c.lines.size());
        for (int row = 0; row < c.lines.size(); ++row) {
            const QModelIndex index = model->index(row, 0);
            EXPECT_EQ(index.data().toString(), c.lines[row]);
            EXPECT_EQ(index.data(Qt::FontRole).value<QFont>(), c.fonts[size_t(row)]) << "row " << row;
            EXPECT_EQ(index.data(Qt::ForegroundRole).value<QColor>(), QColor(101, 100, 95));
            EXPECT_FALSE(model->flags(index) & Qt::ItemIsSelectable);
            // The same 19 by which the balloon's height grows per line; the two must change
            // together or the rows no longer fit the body.
            EXPECT_EQ(table->rowHeight(row), 19);
        }
        // The rows lie inside the body, above the pointer.
        const QRectF body = TVKGraphTooltipView::bodyRect(controller.window()->size());
        EXPECT_TRUE(body.contains(QRectF(table->geometry())));
    }
    EXPECT_TRUE(table->transparent());
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::NoSelection);
}

TEST(TVKGraphTooltipWindow, ShowPutsThePointersTipOnTheSpot) {
    Host host;
    Controller controller;
    controller.setValues({QStringLiteral("Apps"), QStringLiteral("$5.00")});
    // In the anchor's own coordinates. The width of 184 is even, so the balloon's left edge can
    // stand exactly 92 pixels left of the spot and the tip can be compared without a tolerance.
    const QPointF spot(100, 80);
    controller.showWithPoint(spot, host.anchor);

    QWidget* balloon = controller.window();
    ASSERT_TRUE(balloon->isVisible());
    EXPECT_EQ(tipOf(balloon), host.anchor->mapToGlobal(spot));
    EXPECT_EQ(balloon->size(), QSize(184, 84));
    EXPECT_EQ(controller.anchorView(), host.anchor);
    EXPECT_EQ(controller.anchorPoint(), spot);
    EXPECT_EQ(controller.parentWindow(), &host.window);
    EXPECT_EQ(balloon->windowHandle()->transientParent(), host.window.windowHandle());
    // The balloon stands right beside the pointer. If it took mouse input, the graph below would
    // lose its moves; if it took activation, the parent window would be deactivated, and that
    // closes the balloon.
    EXPECT_TRUE(balloon->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(balloon->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_FALSE(balloon->isActiveWindow());

    // It fades in from nothing.
    EXPECT_EQ(controller.fadeAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_LT(balloon->windowOpacity(), 1.0);
    // Waits until the balloon is opaque, so that the drop below 1.0 after the second show can only
    // come from a new fade.
    ASSERT_SOON((balloon->windowOpacity()) == (1.0));

    // A second show moves it and fades it in again; a wider line widens it about the tip.
    controller.setValues({repeated(QStringLiteral("Very long series name"), 6)});
    // Half of the new width is 145, and 240.5 - 145 = 95.5 is not a whole pixel, so the tip may be
    // off by up to 0.5 in x. In y the values are whole and the match is exact.
    const QPointF next(240.5, 150);
    controller.showWithPoint(next, host.anchor);
    EXPECT_LT(balloon->windowOpacity(), 1.0);
    EXPECT_EQ(balloon->width(), 290);
    EXPECT_NEAR(tipOf(balloon).x(), host.anchor->mapToGlobal(next).x(), 0.5);
    EXPECT_EQ(tipOf(balloon).y(), host.anchor->mapToGlobal(next).y());

    // New lines while shown resize it about the tip.
    const QPointF tip = tipOf(balloon);
    controller.setValues({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_EQ(balloon->size(), QSize(184, 85));
    EXPECT_NEAR(tipOf(balloon).x(), tip.x(), 0.5);
    EXPECT_EQ(tipOf(balloon).y(), tip.y());
}

TEST(TVKGraphTooltipWindow, MovesWithItsWindow) {
    Host host;
    Host other(QPoint(700, 150));
    Controller controller;
    const QPointF spot(100, 80);
    controller.showWithPoint(spot, host.anchor);
    QWidget* balloon = controller.window();

    // A move of a window that is not the parent must leave the balloon in place.
    other.window.move(other.window.pos() + QPoint(40, 40));
    QCoreApplication::processEvents();
    EXPECT_EQ(tipOf(balloon), host.anchor->mapToGlobal(spot));

    // A move of the parent carries the balloon along and keeps it open, unlike a resize, which
    // closes it. mapToGlobal() already includes the new position, so the same spot is the right
    // comparison.
    host.window.move(host.window.pos() + QPoint(30, -20));
    QCoreApplication::processEvents();
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(tipOf(balloon), host.anchor->mapToGlobal(spot));
}

TEST(TVKGraphTooltipWindow, PointOutsideTheVisibleRectDoesNothing) {
    // The anchor reaches past the window's right edge at x 350 of the anchor.
    Host host(QPoint(200, 150), QRect(50, 40, 500, 200));
    // In turn: left of the anchor, above it, on its bottom edge, on the visible right edge, beyond
    // that edge, and on the anchor's own right edge. The near edges count as inside and the far
    // ones as outside.
    const QPointF outside[] = {{-1, 10}, {10, -0.5}, {10, 200}, {350, 10}, {360, 10}, {500, 10}};
    for (const QPointF& point : outside) {
        SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
        Controller controller;
        Closes closes;
        closes.watch(controller);
        controller.showWithPoint(point, host.anchor);
        EXPECT_EQ(controller.anchorView(), nullptr);
        // isWindowLoaded() is asked first, so window() is only reached once a window is there.
        EXPECT_FALSE(controller.isWindowLoaded() && controller.window()->isVisible());

        // A shown balloon stays where it is.
        controller.showWithPoint(QPointF(20, 30), host.anchor);
        const QRect placed = controller.window()->geometry();
        controller.showWithPoint(point, host.anchor);
        EXPECT_TRUE(controller.window()->isVisible());
        EXPECT_EQ(controller.window()->geometry(), placed);
        EXPECT_EQ(controller.anchorPoint(), QPointF(20, 30));
        // A refused point is not a close: the callback stays silent and the earlier anchor point
        // is kept.
        EXPECT_EQ(closes.count, 0);
    }
    // Up to the visible rectangle's far edges it shows.
    for (const QPointF& point : {QPointF(349.5, 199.5), QPointF(0, 0)}) {
        Controller controller;
        controller.showWithPoint(point, host.anchor);
        EXPECT_TRUE(controller.window()->isVisible());
        EXPECT_EQ(tipOf(controller.window()), host.anchor->mapToGlobal(point).toPoint());
    }
}

TEST(TVKGraphTooltipWindow, FollowsTheScrollAndClosesWhenTheSpotLeaves) {
    ScrollHost host;
    Controller controller;
    Closes closes;
    closes.watch(controller);
    controller.setValues({QStringLiteral("Apps")});
    const QPointF spot(150, 150);
    controller.showWithPoint(spot, host.anchor);
    QWidget* balloon = controller.window();
    const QPoint shownAt = balloon->pos();
    // The scroll bounds are the visible part of the content in the content's own coordinates: the
    // top left is the scroll offset and the size is that of the viewport.
    EXPECT_EQ(controller.scrollBounds().topLeft(), QPointF(0, 0));
    EXPECT_EQ(controller.scrollBounds().size(), QSizeF(host.area->viewport()->size()));

    // No events are processed after setValue(), so the balloon has to move within the same call.
    // Scrolling down by 40 moves the content, and with it the balloon, up by 40.
    host.area->verticalScrollBar()->setValue(40);
    EXPECT_EQ(balloon->pos(), shownAt - QPoint(0, 40));
    host.area->horizontalScrollBar()->setValue(25);
    EXPECT_EQ(balloon->pos(), shownAt - QPoint(25, 40));
    EXPECT_EQ(tipOf(balloon), host.anchor->mapToGlobal(spot));
    EXPECT_EQ(controller.scrollBounds().topLeft(), QPointF(25, 40));
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(closes.count, 0);

    // Scrolling back down moves it down again.
    host.area->verticalScrollBar()->setValue(10);
    // Compared with the position at the first show, not with the last step: the offsets are now 25
    // across and 10 down, so an error adding up over several scrolls would be seen.
    EXPECT_EQ(balloon->pos(), shownAt - QPoint(25, 10));

    // The spot scrolls above the viewport.
    host.area->verticalScrollBar()->setValue(151);
    // At an offset of 151 the spot's y of 150 is one pixel above the viewport. The balloon closes
    // by itself, calls back once and forgets its anchor, point and scroll bounds.
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_EQ(closes.count, 1);
    EXPECT_EQ(closes.last, &controller);
    EXPECT_EQ(controller.anchorView(), nullptr);
    EXPECT_EQ(controller.anchorPoint(), QPointF());
    EXPECT_EQ(controller.scrollBounds(), QRectF());

    // The observation went with it.
    host.area->verticalScrollBar()->setValue(0);
    // The spot is back in view at offset 0, yet the balloon neither opens again nor reports a
    // second close.
    EXPECT_EQ(closes.count, 1);
    EXPECT_FALSE(balloon->isVisible());

    // Moved to an anchor outside any scroll area, it no longer follows the old one.
    controller.showWithPoint(spot, host.anchor);
    Host plain;
    // Showing at a new anchor without closing first has to drop the old scroll area as well. Empty
    // scroll bounds mean that no scroll area is followed.
    controller.showWithPoint(QPointF(20, 20), plain.anchor);
    EXPECT_EQ(controller.scrollBounds(), QRectF());
    const QPoint placed = balloon->pos();
    host.area->verticalScrollBar()->setValue(30);
    EXPECT_EQ(balloon->pos(), placed);
    EXPECT_TRUE(balloon->isVisible());
}

TEST(TVKGraphTooltipWindow, ParentWindowResizedOrDeactivatedCloses) {
    enum class Action { Resize, Deactivate };
    // Each action is tried on the parent and on an unrelated window, so a balloon that closed on
    // the events of some other window would fail as surely as one that stayed open on its
    // parent's.
    struct Case {
        const char* name;
        Action action;
        bool onParent;
        bool closes;
    } cases[] = {
        {"other window resized", Action::Resize, false, false},
        {"other window deactivated", Action::Deactivate, false, false},
        {"parent resized", Action::Resize, true, true},
        {"parent deactivated", Action::Deactivate, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host parent;
        Host other(QPoint(700, 150));
        Controller controller;
        Closes closes;
        closes.watch(controller);
        controller.showWithPoint(QPointF(100, 100), parent.anchor);
        ASSERT_TRUE(controller.window()->isVisible());

        QWidget& target = c.onParent ? parent.window : other.window;
        if (c.action == Action::Resize) {
            target.resize(target.width() + 30, target.height() + 10);
        } else {
            // The event is sent straight to the window instead of activating another one, so the
            // result does not depend on the window system.
            QEvent deactivate(QEvent::WindowDeactivate);
            QApplication::sendEvent(&target, &deactivate);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(!controller.window()->isVisible(), c.closes);
        // Hiding, calling back and forgetting the anchor belong together: the three checks change
        // as one or not at all.
        EXPECT_EQ(closes.count, c.closes ? 1 : 0);
        EXPECT_EQ(controller.anchorView() == nullptr, c.closes);
    }
}

TEST(TVKGraphTooltipWindow, HiddenWhileTheApplicationIsInactive) {
    Host host;
    Controller controller;
    Closes closes;
    closes.watch(controller);
    controller.showWithPoint(QPointF(100, 100), host.anchor);
    QWidget* balloon = controller.window();
    const QRect placed = balloon->geometry();

    // The signal is emitted by hand, so the balloon goes through the change of state without the
    // application losing its place in front.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(balloon->isVisible());
    // Being hidden is not being closed. The callback stays silent and the anchor is kept, which is
    // what lets the balloon come back at the same place.
    EXPECT_EQ(closes.count, 0);
    EXPECT_EQ(controller.anchorView(), host.anchor);

    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(balloon->geometry(), placed);

    // Closed while away: it stays closed on return.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    // Closing works on a hidden balloon too and counts once. It must also cancel the return, or
    // the next activation would show a balloon without an anchor.
    controller.close();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_EQ(closes.count, 1);
}

TEST(TVKGraphTooltipWindow, ClosedBalloonIgnoresItsFormerParent) {
    Host first;
    Host second(QPoint(700, 150));
    Controller controller;
    Closes closes;
    closes.watch(controller);
    controller.showWithPoint(QPointF(100, 100), first.anchor);
    // A second show moves the balloon to another window without a close in between, so the close
    // count is still 0 further down.
    controller.showWithPoint(QPointF(100, 100), second.anchor);
    EXPECT_EQ(controller.parentWindow(), &second.window);
    // The window system's link has to follow the new parent too, not just the controller's own
    // record of it.
    EXPECT_EQ(controller.window()->windowHandle()->transientParent(), second.window.windowHandle());

    // The first window is no longer the parent, so its resize, which would have closed the balloon
    // before, has no effect.
    first.window.resize(500, 400);
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(closes.count, 0);

    controller.close();
    EXPECT_EQ(controller.window()->windowHandle()->transientParent(), nullptr);
    second.window.resize(500, 400);
    QCoreApplication::processEvents();
    // The one close is the explicit call. After it the balloon no longer listens to the second
    // window, whose resize would otherwise count again.
    EXPECT_EQ(closes.count, 1);
}

TEST(TVKGraphTooltipWindow, GraphWillHideClosesEveryOpenBalloon) {
    Host host;
    Controller first;
    Controller second;
    Closes firstCloses;
    Closes secondCloses;
    firstCloses.watch(first);
    secondCloses.watch(second);
    first.showWithPoint(QPointF(50, 50), host.anchor);
    second.showWithPoint(QPointF(150, 50), host.anchor);

    // Only the address of this variable matters. It belongs to no graph, which shows that the
    // balloons close whoever the sender is.
    const int sender = 0;
    platform::NotificationCenter::defaultCenter().post(TVKGraphWillHideNotification, &sender);
    // Checked without processing events, so both balloons must have closed by the time post()
    // returns.
    EXPECT_FALSE(first.window()->isVisible());
    EXPECT_FALSE(second.window()->isVisible());
    EXPECT_EQ(firstCloses.count, 1);
    EXPECT_EQ(secondCloses.count, 1);
    EXPECT_EQ(first.anchorView(), nullptr);
}

TEST(TVKGraphTooltipWindow, CloseWithoutShowStillCallsBack) {
    Controller controller;
    Closes closes;
    closes.watch(controller);
    controller.close();
    // The callback comes for the call to close(), not for a visible balloon going away.
    EXPECT_EQ(closes.count, 1);
    EXPECT_EQ(closes.last, &controller);

    Host host;
    controller.showWithPoint(QPointF(10, 10), host.anchor);
    controller.close();
    controller.close();
    // One close before a show, one of the shown balloon and one more when it was already closed
    // make three.
    EXPECT_EQ(closes.count, 3);
    EXPECT_FALSE(controller.window()->isVisible());

    // Without a callback a close is quiet.
    Controller bare;
    // The callback is optional, so closing has to cope with none being set.
    bare.showWithPoint(QPointF(10, 10), host.anchor);
    bare.close();
    EXPECT_FALSE(bare.window()->isVisible());
}

TEST(TVKGraphTooltipWindow, BalloonDrawing) {
    Controller controller;
    controller.setValues({QStringLiteral("A")});
    TVKGraphTooltipView* view = controller.balloonView();
    const int w = view->width();
    const int h = view->height();
    // The probes below count in pixels from the edges, so they hold only for this smallest size.
    ASSERT_EQ(QSize(w, h), QSize(184, 84));

    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background that render() draws by default. Pixels
    // the balloon does not paint therefore keep an alpha of 0, which the checks of the corners and
    // the pointer strip rely on.
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    testing_support::keepTestPicture(image, QStringLiteral("graph_tooltip_balloon.png"));

    auto alpha = [&](int x, int y) { return image.pixelColor(x, y).alpha(); };
    const QColor body = image.pixelColor(20, 20);
    // An alpha of 217 is about 85 percent. The image stores colours multiplied by their alpha, and
    // reading them back rounds, hence the tolerance of 2.
    EXPECT_NEAR(body.alpha(), 217, 2);
    EXPECT_NEAR(body.red(), 242, 2);
    EXPECT_EQ(body.red(), body.green());
    EXPECT_EQ(body.green(), body.blue());
    // The rows draw no background of their own.
    const QRect table = controller.tooltipTable()->geometry();
    // An exact match: even a translucent fill of the table's own would raise the alpha above that
    // of the body.
    EXPECT_EQ(image.pixelColor(table.left() + 4, table.center().y()), body);

    // Rounded top corners, the pointer strip clear but for the triangle.
    EXPECT_LT(alpha(0, 0), 100);
    EXPECT_LT(alpha(w - 1, 0), 100);
    EXPECT_EQ(alpha(1, h - 2), 0);
    EXPECT_EQ(alpha(w - 2, h - 2), 0);
    // Fifteen pixels to either side of the middle and six above the bottom edge is already outside
    // the triangle, so the strip must be empty there.
    EXPECT_EQ(alpha(w / 2 - 15, h - 6), 0);
    EXPECT_EQ(alpha(w / 2 + 15, h - 6), 0);
    // The triangle has the same alpha as the body. Where the two fills overlapped, an alpha of 217
    // over 217 would come to about 249 and show as a darker seam.
    EXPECT_NEAR(alpha(w / 2, h - 11), 217, 2);  // just under the body
    // The triangle is narrow here and its smoothed edges take up much of a pixel, so only a lower
    // limit is checked.
    EXPECT_GT(alpha(w / 2, h - 2), 100);  // near the tip
    EXPECT_NEAR(alpha(w / 2, h - 13), 217, 2);  // the body's bottom row

    // A picture of a full balloon over a graph-like grey, for people to look at.
    controller.setValues(
        {QStringLiteral("Productivity Apps"), QStringLiteral("Monday, 3 March 2014"), QStringLiteral("$1,234.56")});
    // Twice the pixels at a device pixel ratio of 2, so the balloon keeps its logical size and is
    // drawn with finer detail. Nothing is asserted about this picture.
    QImage picture(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(QColor(120, 130, 140));
    view->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    testing_support::keepTestPicture(picture, QStringLiteral("graph_tooltip_three_lines.png"));
}
