// The Silk tables: header pills and sort triangles per sort state, bands below and
// above the rows, selected rows, and the delegate's keys and menus.
#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/silk_table.h"

#include "kit_test_support.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

using kit_test::at;
using kit_test::near;
using kit_test::render;

namespace {

// The header and the viewport are drawn into images and judged mostly by single pixels, at points
// worked out from pillRect, triangleRect and rowPitch(). Most tests start from a fresh Table, so
// selection and sort state do not carry over. Row numbers decide the band colours, and the count
// goes on below the last row and backwards above the first. The tests at the end send keys, menu
// positions and a focus event, and look at what reaches the delegate or the signal.
const QColor kDark = silkRgb(0.47, 0.46, 0.42);
const QColor kLightPill = silkRgb(0.75, 0.75, 0.71);

// Three rows and two columns, short enough to leave empty space below the last row for the bands.
// The model is declared before the view, so the view, which points to it, is destroyed first.
struct Table {
    QStandardItemModel model{3, 2};
    SilkTableView view;

    Table() {
        model.setHorizontalHeaderLabels({"Name", "Units"});
        for (int r = 0; r < 3; ++r) {
            model.setItem(r, 0, new QStandardItem(QString("Row %1").arg(r)));
            model.setItem(r, 1, new QStandardItem(QString::number(r)));
        }
        view.setModel(&model);
        view.resize(240, 200);
        view.setColumnWidth(0, 120);
        view.setColumnWidth(1, 100);
    }
};

}  // namespace

TEST(SilkTable, HeaderSortStatesShowPillAndTriangle) {
    // The expected values are those of column 0. A hidden indicator counts as unsorted and not
    // ascending even though its order is Ascending, and so does an indicator that stands on column
    // 1.
    struct Case {
        bool shown;
        int section;
        Qt::SortOrder order;
        bool sorted, ascending;
    } cases[] = {{false, 0, Qt::AscendingOrder, false, false},
                 {true, 0, Qt::AscendingOrder, true, true},
                 {true, 0, Qt::DescendingOrder, true, false},
                 {true, 1, Qt::AscendingOrder, false, false}};
    for (const Case& c : cases) {
        Table table;
        SilkTableHeaderView* header = table.view.silkHeader();
        ASSERT_NE(header, nullptr);
        header->setSortIndicatorShown(c.shown);
        header->setSortIndicator(c.section, c.order);
        EXPECT_EQ(header->isSorted(0), c.sorted);
        EXPECT_EQ(header->isAscending(0), c.ascending);
        EXPECT_EQ(header->height(), SilkTableHeaderView::kHeight);

        const QImage image = render(header, 2.0);
        const QRectF section = header->sectionRect(0);
        const QRectF pill = SilkTableHeaderView::pillRect(section);
        // The pill leaves 1 free on the left and 2 on the right of the 120-wide section, 120 - 3 =
        // 117.
        EXPECT_EQ(pill, QRectF(1, 6, 117, 20));
        EXPECT_TRUE(near(at(image, pill.right() - 2, pill.center().y() + 5), c.sorted ? kDark : kLightPill));
        EXPECT_EQ(at(image, 60, 2), QColor(Qt::white));  // above the pill
        const QRectF triangle = SilkTableHeaderView::triangleRect(section);
        // The width sets the triangle's depth (a third of it on each side of the middle):
        // up puts the wide base 3.7 below the middle and the tip 3.7 above it.
        const double mx = triangle.center().x(), my = triangle.center().y();
        // Both samples lie 3 to the right of the middle, where the triangle is wide enough near
        // its base but not near its tip. White below therefore means pointing up, white above
        // means pointing down, and an unsorted column shows neither.
        const bool whiteBelow = at(image, mx + 3, my + 2.5) == QColor(Qt::white);
        const bool whiteAbove = at(image, mx + 3, my - 2.5) == QColor(Qt::white);
        const bool pastTipAbove = at(image, mx, my - 4.5) == QColor(Qt::white);
        const bool pastTipBelow = at(image, mx, my + 4.5) == QColor(Qt::white);
        EXPECT_FALSE(pastTipAbove || pastTipBelow);
        EXPECT_EQ(whiteBelow, c.sorted && c.ascending);
        EXPECT_EQ(whiteAbove, c.sorted && !c.ascending);
    }
}

// The rows of device pixels, inside the rectangle, with near-white pixels: their
// middle in logical pixels.
double whiteMiddle(const QImage& image, const QRectF& rect) {
    const double r = image.devicePixelRatio();
    int top = -1, bottom = -1;
    for (int y = int(rect.top() * r); y < int(rect.bottom() * r); ++y)
        for (int x = int(rect.left() * r); x < int(rect.right() * r); ++x)
            if (image.pixelColor(x, y).lightness() > 235) {
                // The first hit fixes the top, while later rows keep moving the bottom; one
                // near-white pixel is enough for a row.
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    // The 1 adds the height of the last row itself: rows 20 to 31 at ratio 2 give (20 + 31 + 1) /
    // 2 / 2 = 13. With no hit, -1 lies far from the pill's middle and fails the comparison.
    return top < 0 ? -1 : (top + bottom + 1) / 2.0 / r;
}

TEST(SilkTable, TitleAndTriangleSitOnThePillsMiddle) {
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        Table table;
        SilkTableHeaderView* header = table.view.silkHeader();
        header->setSortIndicatorShown(true);
        // Column 0 has to be sorted, since an unsorted one has no white triangle to measure.
        header->setSortIndicator(0, Qt::DescendingOrder);
        const QImage image = render(header, ratio);
        const QRectF section = header->sectionRect(0);
        const QRectF pill = SilkTableHeaderView::pillRect(section);
        const QRectF triangle = SilkTableHeaderView::triangleRect(section);
        // "Name" has capitals and no descenders: its ink is centred on the pill.
        const QRectF title(pill.x() + 4, pill.y(), triangle.left() - 4 - pill.x(), pill.height());
        // The title's rectangle ends where the triangle begins, so the two are measured apart. The
        // tolerance leaves room for rounding to whole pixels at ratio 1.
        EXPECT_NEAR(whiteMiddle(image, title), pill.center().y(), 0.75);
        EXPECT_NEAR(whiteMiddle(image, QRectF(triangle.left(), pill.y(), triangle.width(), pill.height())), pill.center().y(),
                    0.75);
    }
}

TEST(SilkTable, SelectedColumnAndCustomDrawing) {
    Table table;
    SilkTableHeaderView* header = table.view.silkHeader();
    // A QTableView ignores selectColumn while it selects by rows, so the behaviour is set first.
    table.view.setSelectionBehavior(QAbstractItemView::SelectColumns);
    table.view.selectColumn(1);
    EXPECT_TRUE(header->isHighlighted(1));
    QRectF drawnIn;
    header->addCustomDrawingForColumn(0, [&](QPainter& painter, const QRectF& rect) {
        drawnIn = rect;
        painter.fillRect(rect, Qt::red);
    });
    const QImage image = render(header);
    // The rectangle starts 9 inside the pill and ends at its right edge, 10 + 108 = 118.
    EXPECT_EQ(drawnIn, QRectF(10, 6, 108, 20));  // the pill's height, inside it
    EXPECT_EQ(at(image, 20, 15), QColor(Qt::red));
    EXPECT_TRUE(near(at(image, 200, 20), kDark));
}

TEST(SilkTable, BandsContinueTheRowsBelowTheLastOne) {
    Table table;
    table.view.setOddTableRowColor(QColor(10, 200, 10));
    const QImage image = render(table.view.viewport());
    const int pitch = table.view.rowPitch();
    EXPECT_EQ(at(image, 50, 3 * pitch + 5), QColor(10, 200, 10));  // row index 3 is odd
    EXPECT_TRUE(near(at(image, 50, 4 * pitch + 5), tvk_evenTableRowColor()));
    EXPECT_EQ(at(image, 0, 4 * pitch + 5), QColor(Qt::white));  // the bands start at x = 1
    // The rows themselves: even grey, odd white.
    EXPECT_TRUE(near(at(image, 50, 5), tvk_evenTableRowColor()));
    // The odd colour set above goes to the bands past the last row; row 1 itself stays white.
    EXPECT_EQ(at(image, 50, pitch + 5), QColor(Qt::white));

    table.view.setAlternatingRowColors(false);
    const QImage plain = render(table.view.viewport(), 1.0, Qt::red);
    EXPECT_FALSE(near(at(plain, 50, 4 * pitch + 5), tvk_evenTableRowColor()));
}

TEST(SilkTable, PullingDownPaintsBandsAboveTheFirstRow) {
    Table table;
    const int pitch = table.view.rowPitch();
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    QPainter painter(&image);
    painter.translate(0, 100);  // row 0 starts 100 pixels down
    // Two and a half pitches touch three bands. Numbering goes on upwards, so -1 is odd and white,
    // -2 even and grey, -3 white again. With a pitch of 20 the samples are at y = 90, 70 and 50,
    // and the one at 30 must still be red.
    table.view.drawBackgroundForBouncingScrollInClipRect(painter, QRectF(0, -2.5 * pitch, 200, 2.5 * pitch));
    painter.end();
    EXPECT_EQ(image.pixelColor(50, 100 - pitch / 2), QColor(Qt::white));
    EXPECT_TRUE(near(image.pixelColor(50, 100 - pitch - pitch / 2), tvk_evenTableRowColor()));
    EXPECT_EQ(image.pixelColor(50, 100 - 2 * pitch - pitch / 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(50, 100 - 3 * pitch - pitch / 2), QColor(Qt::red));  // three bands only
}

TEST(SilkTable, SelectedRowsTurnDarkWithWhiteText) {
    Table table;
    table.view.selectRow(0);
    const QImage image = render(table.view.viewport());
    // x = 118 is close to the right end of the 120-wide first column, away from its short text.
    EXPECT_TRUE(near(at(image, 118, 5), kDark));
    SilkTableCellDelegate* cells = table.view.cellDelegate();
    EXPECT_EQ(cells->textColorFor(true), QColor(Qt::white));
    EXPECT_EQ(cells->textColorFor(false), silkRgb(0.40, 0.39, 0.37));
    cells->setTextColor(QColor(Qt::blue));
    EXPECT_EQ(cells->textColorFor(false), QColor(Qt::blue));
    EXPECT_EQ(cells->backgroundColor(3, false), QColor(Qt::white));
    cells->setRoundedSelection(true);
    // With rounded selection a selected row's background keeps its ordinary band colour instead of
    // turning dark.
    EXPECT_TRUE(near(cells->backgroundColor(0, true), tvk_evenTableRowColor()));
}

namespace {

// Takes the Down key on request and records the row a menu was asked for; -2 means not asked yet,
// as -1 stands for a place without a row. Outside the rows it returns an optional that holds a
// null menu, which differs from an empty optional.
class KeysAndMenus : public DelegatingTableViewDelegate {
public:
    bool handleKeys = false;
    int menuRow = -2;
    QMenu menu;
    bool tableViewKeyDown(DelegatingTableView*, QKeyEvent* event) override { return handleKeys && event->key() == Qt::Key_Down; }
    std::optional<QMenu*> tableViewMenuForRow(DelegatingTableView*, int row) override {
        menuRow = row;
        return row >= 0 ? &menu : nullptr;
    }
};

}  // namespace

TEST(DelegatingTableView, TheDelegateSeesKeysAndRowMenusFirst) {
    Table table;
    KeysAndMenus delegate;
    table.view.setTableDelegate(&delegate);
    table.view.setCurrentIndex(table.model.index(0, 0));

    delegate.handleKeys = true;
    QTest::keyClick(&table.view, Qt::Key_Down);
    EXPECT_EQ(table.view.currentIndex().row(), 0);
    delegate.handleKeys = false;
    QTest::keyClick(&table.view, Qt::Key_Down);
    EXPECT_EQ(table.view.currentIndex().row(), 1);

    const int pitch = table.view.rowPitch();
    EXPECT_EQ(table.view.menuForPosition(QPoint(10, pitch + 3)), std::optional<QMenu*>(&delegate.menu));
    EXPECT_EQ(delegate.menuRow, 1);
    // Ten pitches down there is no row, yet the delegate is asked, with -1, and its null menu is
    // passed on as an answer.
    EXPECT_EQ(table.view.menuForPosition(QPoint(10, 10 * pitch)), std::optional<QMenu*>(nullptr));
    EXPECT_EQ(delegate.menuRow, -1);
    // Without a delegate the optional is empty: nobody answered. Clearing it also matters because
    // the delegate, declared after the table, is destroyed before it.
    table.view.setTableDelegate(nullptr);
    EXPECT_FALSE(table.view.menuForPosition(QPoint(10, 3)).has_value());
}

TEST(SilkTable, EditingFieldReportsEveryEnd) {
    SilkTableViewTextField field;
    QSignalSpy ended(&field, &SilkTableViewTextField::controlDidEndEditing);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    // The field is not shown and cannot get real focus, so the event that begins an edit is sent
    // by hand.
    QApplication::sendEvent(&field, &focusIn);
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(field.palette().color(QPalette::Text), silkRgb(0.40, 0.39, 0.37));
}
