// The collection grid: how items are filed into rows, where they go, the minimum
// size and the size inside a scroll area.
#include "desktop/kit/collection_view.h"

#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {

// Builds small grids of plain fixed-size widgets and compares what the grid reports and where it
// puts them with hand-worked numbers. Each test sets padding, column count and spacing mode on a
// fresh grid, adds items in order, then reads back rows, positions and minimum size. No layout
// call is made in between, so the setters and addSubview must leave the result current by
// themselves. The last test puts the grid in a scroll area, where its size comes from the viewport
// and its own minimum.
QWidget* item(int width, int height) {
    auto* widget = new QWidget;
    widget->resize(width, height);
    return widget;
}

QList<qsizetype> rowSizes(const TVKCollectionView& grid) {
    QList<qsizetype> sizes;
    for (const auto& row : grid.rows()) sizes << row.size();
    return sizes;
}

TEST(CollectionView, FilesItemsIntoRowsOfTheColumnCount) {
    struct Case {
        int columns;
        int items;
        QList<qsizetype> rows;
    } cases[] = {
        {2, 5, {2, 2, 1}}, {2, 6, {2, 2, 2}}, {3, 4, {3, 1}}, {1, 2, {1, 1}}, {0, 2, {1, 1}},  // less than 1 is 1
        {-3, 1, {1}},
    };
    for (const Case& c : cases) {
        TVKCollectionView grid;
        grid.setColumnCount(c.columns);
        // Items fill a row before the next one starts: with 3 columns, 4 items give rows of 3 and
        // 1.
        for (int i = 0; i < c.items; ++i) grid.addSubview(item(10, 10));
        EXPECT_EQ(rowSizes(grid), c.rows) << c.columns << " " << c.items;
    }
}

// The expected minimum width counts the padding of 30 around and between the columns: 30 + 100 +
// 30 + 100 + 30 = 290. Positions use the spacing of 32 instead: 30 + 100 + 32 = 162. Rows lie one
// vertical padding apart, 82 + 50 + 82 = 214, so the spacing's 45 enters no expected value.
// Centring starts at (500 - 230) / 2 = 135, which goes negative at width 0: -115.
TEST(CollectionView, GeometryTable) {
    struct Case {
        const char* name;
        int width;
        bool centred;
        bool dynamic;
        int columns;
        QList<QPoint> origins;
        QSizeF minimum;
    } cases[] = {
        {"centred", 500, true, false, 2, {{135, 82}, {267, 82}}, {290, 82 + 50 + 82}},
        {"left", 500, false, false, 2, {{30, 82}, {162, 82}}, {290, 214}},
        {"rows", 500, false, false, 1, {{30, 82}, {30, 214}}, {160, 82 + 50 + 82 + 50 + 82}},
        // Dynamic: the last of a row is flush right; the gap is (500 - 290) / 1.
        {"dynamic", 500, false, true, 2, {{30, 82}, {400, 82}}, {290, 214}},
        {"dynamic one column", 500, false, true, 1, {{500 - 100, 82}, {400, 214}}, {160, 346}},
        {"narrow", 0, true, true, 2, {{-115, 82}, {-100, 82}}, {290, 214}},
    };
    for (const Case& c : cases) {
        TVKCollectionView grid;
        grid.resize(c.width, 400);
        grid.setContentPadding(QSizeF(30, 82));
        grid.setContentSpacing(QSizeF(32, 45));
        grid.setCentersContent(c.centred);
        grid.setColumnCount(c.columns);
        QList<QWidget*> items{item(100, 50), item(100, 50)};
        for (QWidget* w : items) grid.addSubview(w);
        // Switched on after the items are in, so the setter has to move widgets that are already
        // placed.
        grid.setUseDynamicSpacing(c.dynamic);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grid.minimumFrameSize(), c.minimum);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(items[i]->pos(), c.origins[i]) << i;
        EXPECT_EQ(items[0]->size(), QSize(100, 50));
    }
}

// The dynamic gap is shared among columns - 1 gaps, which would mean dividing by zero for one
// column, so the result is fixed at 0.
TEST(CollectionView, SpacingIsZeroWithFewerThanTwoColumnsForAnyWidth) {
    for (const int width : {0, 1, 50, 500}) {
        for (const int columns : {-1, 0, 1}) {
            TVKCollectionView grid;
            grid.resize(width, 10);
            grid.setColumnCount(columns);
            grid.setUseDynamicSpacing(true);
            grid.addSubview(item(100, 50));
            EXPECT_EQ(grid.spacing(), 0) << width << " " << columns;
        }
    }
    TVKCollectionView empty;
    empty.setContentPadding(QSizeF(30, 82));
    empty.setBottomPadding(7);
    // With no items the width is 0 despite the side padding, and the height is the top padding
    // plus the bottom padding, 82 + 7.
    EXPECT_EQ(empty.minimumFrameSize(), QSizeF(0, 89));
}

TEST(CollectionView, RowsTakeTheTallestItemAndTheTitleIsCentred) {
    TVKCollectionView grid;
    grid.resize(400, 400);
    grid.setContentPadding(QSizeF(10, 20));
    grid.setColumnCount(2);
    auto* title = new QLabel("Summary");
    title->resize(80, 16);
    grid.setTitleView(title);
    QWidget* a = item(50, 30);
    QWidget* b = item(50, 70);
    QWidget* c = item(50, 10);
    for (QWidget* w : {a, b, c}) grid.addSubview(w);
    // The first row is as high as its tallest item, b with 70, although a is only 30 high.
    EXPECT_EQ(c->pos(), QPoint(10, 20 + 70 + 20));
    EXPECT_EQ(title->pos(), QPoint(160, 28));
    EXPECT_EQ(grid.rows().size(), 2);  // the title is no item

    QWidget* d = item(40, 40);
    // Replaces the items, so d starts again at the first place, while the title set earlier stays.
    grid.setSubviews({d});
    EXPECT_EQ(grid.rows().size(), 1);
    EXPECT_EQ(d->pos(), QPoint(10, 20));
    EXPECT_EQ(grid.titleView(), title);
    EXPECT_EQ(title->parentWidget(), &grid);
}

TEST(CollectionView, InAScrollAreaTakesTheViewportOrItsMinimumSize) {
    QScrollArea area;
    area.resize(400, 300);
    auto* grid = new TVKCollectionView;
    grid->setContentPadding(QSizeF(30, 82));
    grid->setColumnCount(2);
    area.setWidget(grid);
    area.show();
    grid->addSubview(item(100, 50));
    const QSize viewport = area.viewport()->size();
    EXPECT_EQ(grid->size(), viewport);  // taller than the content
    // Eight items in 2 columns make 4 rows, 610 high, which no longer fits an area 300 high.
    for (int i = 0; i < 7; ++i) grid->addSubview(item(100, 50));
    // The viewport is asked again because a vertical scroll bar can narrow it, so the size saved
    // above may be out of date.
    EXPECT_EQ(grid->width(), area.viewport()->width());
    EXPECT_EQ(grid->height(), 4 * (82 + 50) + 82);  // more rows than fit: its minimum, and it scrolls
    area.resize(500, 900);
    EXPECT_EQ(grid->size(), area.viewport()->size());
}

}  // namespace
