// Folder tabs: the strip and tab geometry, what the data source hears, clicks that
// hit a tab only on its drawn shape (the body and the selected tab in front), and
// pixels of the textures and highlights.
#include "desktop/kit/folder_view.h"

#include "kit_test_support.h"

#include "platform/foundation/bundle_images.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Source : TVKFolderViewDataSource {
    QList<TVKFolderTab> tabs;
    QList<int> heard;
    QList<TVKFolderTab> tabsForFolderView(TVKFolderView*) override { return tabs; }
    void selectedTabChanged(TVKFolderView*, int index) override { heard << index; }
};

QList<TVKFolderTab> someTabs(int count) {
    const QString patterns[] = {QStringLiteral("tab_texture_green"), QStringLiteral("tab_texture_gold"),
                                QStringLiteral("tab_texture_orange")};
    QList<TVKFolderTab> tabs;
    for (int i = 0; i < count; ++i) tabs << TVKFolderTab(QStringLiteral("Tab %1").arg(i), Qt::white, patterns[i % 3]);
    return tabs;
}

struct Folder {
    Source source;
    TVKFolderView view;
    QImage image;
    Folder(int tabs, QSize size, int selected = 0) {
        source.tabs = someTabs(tabs);
        view.resize(size);
        view.setDataSource(&source);
        view.setSelectedIndex(selected);
        source.heard.clear();
        image = kit_test::render(&view);
    }
};

TEST(FolderView, PlacesTheStripAndTabs) {
    Folder folder(2, QSize(600, 120));
    const QRectF strip = folder.view.tabRect();
    EXPECT_EQ(strip, QRectF(165, 120 - 43 - 74, 270, 74));
    EXPECT_EQ(folder.view.rectForTabIndex(0), QRectF(149, 120 - 74, 145, 74));
    EXPECT_EQ(folder.view.rectForTabIndex(1), QRectF(274, 120 - 74, 145, 74));
    // An odd leftover is rounded outward to whole pixels.
    folder.view.resize(601, 120);
    EXPECT_EQ(folder.view.tabRect(), QRectF(165, 3, 271, 74));
}

TEST(FolderView, TellsTheDataSourceOfEverySelection) {
    Folder folder(3, QSize(600, 120));
    const std::pair<int, int> cases[] = {{2, 2}, {2, 2}, {7, 0}, {-1, 0}, {3, 0}, {1, 1}};
    QList<int> expected;
    for (const auto& [asked, stored] : cases) {
        folder.view.setSelectedIndex(asked);
        EXPECT_EQ(folder.view.selectedIndex(), stored) << "asked " << asked;
        expected << stored;
    }
    EXPECT_EQ(folder.source.heard, expected);
    EXPECT_EQ(folder.view.indexesInZOrder(), (QList<int>{1, 0, 2}));
}

TEST(FolderView, AClickHitsATabOnlyOnItsDrawnShape) {
    // Three tabs in 601 x 120: the strip from x 103, tab i from 87 + 125 i and from y 46;
    // the body below y 77, and below y 57 left and right of the strip.
    struct Case {
        QPoint point;
        int selectedBefore;
        int hit;  // -1: no tab
        const char* what;
    };
    const Case cases[] = {
        {{159, 52}, 1, 0, "top of an unselected tab"},
        {{220, 75}, 1, 1, "overlap: the selected tab is in front"},
        {{220, 75}, 0, 0, "overlap: the selected tab is in front (the other one)"},
        {{300, 100}, 0, -1, "the body, with a tab behind it"},
        {{50, 60}, 1, -1, "the left shoulder"},
        {{215, 48}, 0, -1, "inside tab 1's rectangle, outside its rounded corner"},
        {{50, 30}, 0, -1, "above the shoulder, beside the tabs"},
        {{409, 52}, 0, 2, "top of the last tab"},
    };
    for (const Case& c : cases) {
        Folder folder(3, QSize(601, 120), c.selectedBefore);
        QTest::mouseClick(&folder.view, Qt::LeftButton, Qt::NoModifier, c.point);
        EXPECT_EQ(folder.view.selectedIndex(), c.hit < 0 ? c.selectedBefore : c.hit) << c.what;
        EXPECT_EQ(folder.source.heard, c.hit < 0 ? QList<int>() : QList<int>{c.hit}) << c.what;
    }
}

TEST(FolderView, TheBodyTakesClicksOnlyOnceDrawn) {
    Source source;
    source.tabs = someTabs(2);
    TVKFolderView view;
    view.resize(600, 120);
    view.setDataSource(&source);
    EXPECT_FALSE(view.pointIsOnFolder(QPointF(300, 100)));
    kit_test::render(&view);
    EXPECT_TRUE(view.pointIsOnFolder(QPointF(300, 100)));
    EXPECT_FALSE(view.pointIsOnFolder(QPointF(300, 50)));
    // A click on the body changes nothing and tells nobody.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
    EXPECT_TRUE(source.heard.isEmpty());
}

bool greyish(const QColor& c) { return std::abs(c.red() - c.blue()) < 12 && c.red() < 180; }
bool greenish(const QColor& c) { return c.green() > c.red() + 20 && c.green() > c.blue() + 20; }
bool goldish(const QColor& c) { return c.red() > c.blue() + 60 && c.green() > c.blue() + 40; }

TEST(FolderView, TexturesFollowTheSelectedTab) {
    Folder folder(3, QSize(601, 120), 1);
    // Tab 1 (gold) and the body share its texture; tab 0 behind is grey.
    EXPECT_TRUE(goldish(kit_test::at(folder.image, 234, 76)));
    EXPECT_TRUE(goldish(kit_test::at(folder.image, 300, 110)));
    EXPECT_TRUE(goldish(kit_test::at(folder.image, 20, 70)));
    EXPECT_TRUE(greyish(kit_test::at(folder.image, 159, 73)));
    // Beside the tabs, above the shoulders, nothing is drawn.
    EXPECT_TRUE(kit_test::near(kit_test::at(folder.image, 20, 10), Qt::white, 3));

    Folder empty(0, QSize(300, 100));
    EXPECT_TRUE(greenish(kit_test::at(empty.image, 150, 90)));
    EXPECT_TRUE(greenish(kit_test::at(empty.image, 20, 50)));
}

// At ratio 2 the selected tab and the body show one texture tiled from the view's
// corner: every device row of the tab, above the body, matches the tile's row there,
// as the body's rows do.
TEST(FolderView, TheSelectedTabsTextureLinesUpWithTheBodysAtRatioTwo) {
    for (const int selected : {0, 1, 2}) {
        SCOPED_TRACE(selected);
        Folder folder(3, QSize(560, 110), selected);
        const QImage image = kit_test::render(&folder.view, 2);
        const QImage tile = platform::bundleImage(folder.source.tabs[selected].pattern(), 2);
        ASSERT_EQ(tile.devicePixelRatio(), 2);
        const auto tileAt = [&](int x, int y) { return tile.pixelColor(x % tile.width(), y % tile.height()); };
        const QRectF tab = folder.view.rectForTabIndex(selected);
        // A column of the tab left of its title, from just under its top to the body.
        const int tabX = int(2 * (tab.x() + 29));
        int mismatches = 0;
        for (int y = int(2 * (tab.y() + 4)); y < int(2 * (110 - 43)); ++y)
            mismatches += !kit_test::near(image.pixelColor(tabX, y), tileAt(tabX, y), 6);
        EXPECT_EQ(mismatches, 0) << "tab column at device x " << tabX;
        // The body, below the tabs.
        mismatches = 0;
        for (int y = int(2 * (110 - 30)); y < 2 * 110; ++y)
            mismatches += !kit_test::near(image.pixelColor(40, y), tileAt(40, y), 6);
        EXPECT_EQ(mismatches, 0) << "body column";
    }
}

TEST(FolderView, TheLowerHighlightStartsPastTheSelectedTabsCorner) {
    const std::tuple<int, double, double> cases[] = {{0, 12, 395 - 7 - 19}, {1, 23, 395 - 7 - 19}, {2, 23, 395 - 17}};
    for (const auto& [selected, from, to] : cases) {
        Folder folder(3, QSize(601, 120), selected);
        const double x = folder.view.tabRect().x();
        const auto [a, b] = folder.view.lowerHighlightSpan();
        EXPECT_DOUBLE_EQ(a - x, from) << "selected " << selected;
        EXPECT_DOUBLE_EQ(b - x, to) << "selected " << selected;
    }
    // The line itself: lighter on the body's top row just past its start than just before it.
    Folder folder(3, QSize(601, 120), 1);
    const double start = folder.view.tabRect().x() + 23;
    const QColor lit = kit_test::at(folder.image, start + 3, 77.5);
    const QColor below = kit_test::at(folder.image, start + 3, 79.5);
    const QColor before = kit_test::at(folder.image, start - 4, 77.5);
    EXPECT_GT(lit.lightness(), below.lightness() + 40);
    EXPECT_LT(before.lightness(), lit.lightness() - 40);
}

TEST(FolderView, TheOverlayCoversTheBottomAndIsReplaced) {
    Folder folder(2, QSize(500, 120));
    folder.view.show();
    auto* overlay = new QWidget;
    folder.view.setOverlayView(overlay);
    EXPECT_EQ(overlay->geometry(), QRect(0, 57, 500, 63));
    folder.view.resize(400, 150);
    EXPECT_EQ(overlay->geometry(), QRect(0, 87, 400, 63));
    QPointer<QWidget> old = overlay;
    folder.view.setOverlayView(new QWidget);
    EXPECT_TRUE(old.isNull());
}

TEST(FolderView, DrawsAtAnySizeDownToNothing) {
    for (const QSize size : {QSize(0, 0), QSize(10, 0), QSize(0, 10), QSize(40, 30)})
        for (int tabs : {0, 1, 3}) {
            Folder folder(tabs, size);
            folder.view.tabIndexAtPoint(QPointF(1, 1));
        }
}

}  // namespace
