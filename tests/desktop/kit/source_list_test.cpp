// Source list and outline: hidden disclosure triangles (drawn and clicked), Escape
// with and without an edit, menus per item, the icon-and-text cell's geometry and
// disabled icon, the segmented control's menu segments and the source-list blue.
#include "shelf/desktop/kit/source_list.h"

#include "kit_test_support.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using kit_test::at;
using kit_test::near;
using kit_test::render;

namespace {

// Two groups with children; the delegate hides the second group's triangle.
struct Outline : KXOutlineViewDelegate {
    // Members are destroyed in reverse order of declaration, so the model, declared first,
    // outlives the view that reads it.
    QStandardItemModel model;
    KXOutlineView view;
    QMenu defaultMenu;
    QMenu itemMenu;
    // While this is false the delegate declines to answer about menus, and the view falls back on
    // its default menu.
    bool answerMenu = false;

    // Builds three top-level rows: Apps at 0, Books at 1 and Loose at 2. Each group has one child,
    // such as "Apps 1", and starts folded. The tests address items by visible row, so these
    // numbers hold only until a group is expanded.
    Outline() {
        for (const char* group : {"Apps", "Books"}) {
            auto* item = new QStandardItem(group);
            item->appendRow(new QStandardItem(QString(group) + " 1"));
            model.appendRow(item);
        }
        model.appendRow(new QStandardItem("Loose"));
        view.setModel(&model);
        view.setHeaderHidden(true);
        view.setOutlineDelegate(this);
        view.setDefaultMenu(&defaultMenu);
        view.resize(200, 200);
    }
    // Answers for every item, never with nullopt. It also says yes for Loose, which still gets no
    // triangle because it has no children: a yes from the delegate is not enough by itself.
    std::optional<bool> outlineViewShowDisclosureArrowForItem(KXOutlineView*, const QModelIndex& item) override {
        return item.data().toString() != "Books";
    }
    // The optional carries three different answers: nullopt leaves the choice to the view, a menu
    // is used as it is, and a null pointer inside the optional means no menu at all. Turning that
    // null into nullopt would bring the default menu back.
    std::optional<QMenu*> outlineViewContextMenuForItem(KXOutlineView*, const QModelIndex& item) override {
        if (!answerMenu) return std::nullopt;
        return item.data().toString() == "Apps" ? &itemMenu : nullptr;
    }
};

}  // namespace

TEST(KXOutlineView, TheDelegateHidesSingleTriangles) {
    Outline outline;
    outline.view.show();
    // Taken while everything is folded. Expanding row 0 adds rows below it, so this rectangle is
    // still right for the click further down.
    const QRect apps = outline.view.frameOfOutlineCellAtRow(0);
    EXPECT_FALSE(apps.isEmpty());
    EXPECT_TRUE(outline.view.frameOfOutlineCellAtRow(1).isNull());  // hidden by the delegate
    EXPECT_TRUE(outline.view.frameOfOutlineCellAtRow(2).isNull());  // no children
    EXPECT_TRUE(outline.view.frameOfOutlineCellAtRow(7).isNull());  // no such row

    // The hidden triangle is not clickable; the shown one is.
    const QRect books = outline.view.visualRect(outline.view.itemAtRow(1));
    // An item's rectangle in a tree view starts after the indentation, so 8 pixels to its left is
    // where the triangle would be. The click must still select the row, which shows that it landed
    // on Books and was not simply lost.
    QTest::mouseClick(outline.view.viewport(), Qt::LeftButton, {}, QPoint(books.left() - 8, books.center().y()));
    EXPECT_FALSE(outline.view.isExpanded(outline.view.itemAtRow(1)));
    EXPECT_EQ(outline.view.currentIndex(), outline.view.itemAtRow(1));
    QTest::mouseClick(outline.view.viewport(), Qt::LeftButton, {}, apps.center());
    EXPECT_TRUE(outline.view.isExpanded(outline.view.itemAtRow(0)));
    // The child now occupies row 1, which pushes Books from row 1 to row 2.
    EXPECT_EQ(outline.view.itemAtRow(1).data().toString(), "Apps 1");

    // Without a delegate every expandable row has its triangle.
    outline.view.setOutlineDelegate(nullptr);
    // Row 2 is Books here, the group whose triangle was hidden above, and not Loose as it was
    // before the expansion.
    EXPECT_FALSE(outline.view.frameOfOutlineCellAtRow(2).isEmpty());
}

TEST(KXOutlineView, EscapeAbandonsAnEditAndIsKeptOtherwise) {
    Outline outline;
    outline.view.show();
    const QModelIndex loose = outline.view.itemAtRow(2);
    outline.view.setCurrentIndex(loose);
    outline.view.edit(loose);
    ASSERT_TRUE(outline.view.isEditing());
    // For an item being edited, indexWidget() returns the open editor; for plain text that is a
    // line edit.
    auto* editor = qobject_cast<QLineEdit*>(outline.view.indexWidget(loose));
    ASSERT_NE(editor, nullptr);
    // This changes the editor only. The model would receive the text on commit, so finding "Loose"
    // afterwards proves that the edit was dropped.
    editor->setText("Renamed");
    outline.view.cancelOperation();
    EXPECT_FALSE(outline.view.isEditing());
    EXPECT_EQ(loose.data().toString(), "Loose");

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Events start out accepted. Without this call the check below would pass even if nothing had
    // handled the key.
    escape.ignore();
    QApplication::sendEvent(&outline.view, &escape);
    EXPECT_TRUE(escape.isAccepted());  // not handed on
    EXPECT_EQ(loose.data().toString(), "Loose");
}

TEST(KXOutlineView, MenusPerItemOrTheDefault) {
    Outline outline;
    const int apps = outline.view.visualRect(outline.view.itemAtRow(0)).center().y();
    const int books = outline.view.visualRect(outline.view.itemAtRow(1)).center().y();
    EXPECT_EQ(outline.view.menuForPosition(QPoint(40, apps)), &outline.defaultMenu);  // no say
    outline.answerMenu = true;
    EXPECT_EQ(outline.view.menuForPosition(QPoint(40, apps)), &outline.itemMenu);
    // The delegate's null is respected here and not replaced by the default menu.
    EXPECT_EQ(outline.view.menuForPosition(QPoint(40, books)), nullptr);  // no menu
    // 190 lies below the three rows of the 200 high view. A position without an item has no text,
    // so the delegate's answer would have been null; getting the default menu shows that its
    // answer is not used here.
    EXPECT_EQ(outline.view.menuForPosition(QPoint(40, 190)), &outline.defaultMenu);  // empty area
}

namespace {
// The default side of 40 is larger than the icons drawn in the 22 high rows, so a cell that
// forgets to scale is noticed.
QImage square(QColor color, int side = 40) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}
}  // namespace

TEST(KXImageAndTextCell, IconAndTextGeometry) {
    QStandardItemModel model(2, 1);
    QTableView table;
    table.setModel(&model);
    table.verticalHeader()->setDefaultSectionSize(22);
    table.verticalHeader()->setMinimumSectionSize(22);
    KXImageAndTextCell cell;
    // The size follows the table's row height: 20 is 2 less than the 22 set above. Without a view
    // it is a fixed 25.
    EXPECT_EQ(KXImageAndTextCell::imageSizeFromView(&table), 20);
    EXPECT_EQ(KXImageAndTextCell::imageSizeFromView(nullptr), 25);

    // The expected figures follow from the icon size. The part is icon + 3 + inset wide, so a
    // table with inset 4 gives 20 + 3 + 4 = 27. The text then starts at 10 + 3 + 27 = 40, where 10
    // is the frame's left edge. Without an icon the editor starts at 10 + 6 + inset.
    struct Case {
        const QWidget* view;
        quint64 inset;
        double partWidth, textX, editorXNoIcon;
    } cases[] = {
        {&table, 0, 23, 10 + 3 + 23, 10 + 6}, {nullptr, 0, 28, 10 + 3 + 28, 10 + 6}, {&table, 4, 27, 10 + 3 + 27, 10 + 10}};
    const QRectF frame(10, 30, 200, 22);
    for (const Case& c : cases) {
        cell.setInset(c.inset);
        const QRectF part = cell.iconFrame(frame, c.view);
        EXPECT_EQ(part.width(), c.partWidth);
        EXPECT_EQ(part.x(), 10 + 3 + c.inset);
        EXPECT_EQ(part.height(), 20);
        const QRectF text = cell.textFrame(frame, c.view, true, 14);
        EXPECT_EQ(text.x(), c.textX);
        // The text is centred vertically: the frame's middle is 30 + 11 = 41, and half of the text
        // height 14 is taken off, giving 34.
        EXPECT_EQ(text.y(), 30 + 11 - 7);
        // Without an icon no room is kept for one. The editor below starts 3 further right than
        // this text, at 16 against 13 for inset 0.
        EXPECT_EQ(cell.textFrame(frame, c.view, false, 14).x(), 10 + c.inset + 3);
        const QRectF editing = cell.editingFrame(frame, c.view, false, 14);
        EXPECT_EQ(editing.x(), c.editorXNoIcon);
        // Whatever the inset, the editor ends 2 before the frame's right edge at 210: 16 + 192 and
        // 20 + 188 both give 208.
        EXPECT_EQ(editing.width(), 200 - 6 - double(c.inset) - 2);
    }
    // A zero frame gives no negative sizes.
    const QRectF none = cell.textFrame(QRectF(), nullptr, true, 0);
    EXPECT_GE(none.width(), 0);
}

TEST(KXImageAndTextCell, IconLargerSideFillsTheHeightAndFadesWhenDisabled) {
    QImage canvas(100, 40, QImage::Format_ARGB32_Premultiplied);
    QImage wide(40, 20, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::black);
    for (bool enabled : {true, false}) {
        // Cleared on each pass, since the faded icon would otherwise be blended over the black one
        // from the pass before.
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        KXImageAndTextCell::drawImageInFrame(painter, wide, QRectF(10, 5, 30, 20), enabled);
        painter.end();
        // Larger side (width 40) scaled to 20: the icon is 20 x 10 at (10, 5).
        const QColor inside = at(canvas, 28, 13);
        // The disabled icon is drawn at 60 percent: black over white leaves 255 x 0.4 = 102 in
        // each channel.
        EXPECT_TRUE(near(inside, enabled ? QColor(Qt::black) : QColor(102, 102, 102), 4)) << inside.name().toStdString();
        // One point past the right edge at 30, and on the next line one past the lower edge at 15.
        // Stretching the icon to fill the frame would blacken at least one of them.
        EXPECT_EQ(at(canvas, 31, 13), QColor(Qt::white));
        EXPECT_EQ(at(canvas, 20, 16), QColor(Qt::white));
    }
}

TEST(KXImageAndTextCell, DrawsTheDecorationInATable) {
    QStandardItemModel model(1, 1);
    auto* item = new QStandardItem("Revenue");
    item->setData(square(Qt::red), Qt::DecorationRole);
    model.setItem(0, 0, item);
    QTableView table;
    table.setModel(&model);
    table.verticalHeader()->hide();
    table.horizontalHeader()->hide();
    table.verticalHeader()->setDefaultSectionSize(22);
    table.setColumnWidth(0, 150);
    table.resize(170, 60);
    KXImageAndTextCell cell;
    table.setItemDelegate(&cell);
    const QImage image = render(&table);
    const QRect r = table.visualRect(model.index(0, 0));
    // visualRect() is relative to the viewport, while the picture shows the whole table, so the
    // corner has to be mapped first.
    const QPoint origin = table.viewport()->mapTo(&table, r.topLeft());
    EXPECT_TRUE(near(at(image, origin.x() + 3 + 10, origin.y() + 11), Qt::red));
    // The icon covers 3 to 23 from the cell's left edge. Drawn at its full 40 it would reach 43
    // and colour this point red.
    EXPECT_FALSE(near(at(image, origin.x() + 3 + 22, origin.y() + 11), Qt::red));
    // A view does not own its delegate, and the cell is declared after the table and so destroyed
    // first. It is detached while both still exist.
    table.setItemDelegate(nullptr);
}

TEST(KXPopUpMenuSegmentedControl, MenuSegmentsShowTheirMenuAndSendNoAction) {
    KXPopUpMenuSegmentedControl control;
    QMenu menu;
    menu.addAction("Weekly");
    control.addSegment("Day");
    control.addSegment("Range", &menu);
    control.resize(160, 24);
    control.show();
    QSignalSpy actions(&control, &KXPopUpMenuSegmentedControl::action);
    QSignalSpy menus(&control, &KXPopUpMenuSegmentedControl::menuRequested);
    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(0).center());
    EXPECT_EQ(actions.size(), 1);
    EXPECT_TRUE(control.sendsAction());
    // The menu has to open without blocking: a modal one would keep this call from returning, and
    // the checks below would not be reached.
    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(1).center());
    EXPECT_EQ(actions.size(), 1);
    EXPECT_EQ(menus.size(), 1);
    EXPECT_FALSE(control.sendsAction());
    EXPECT_TRUE(menu.isVisible());
    // An open popup would keep grabbing mouse input, so it is closed before going on.
    menu.close();
    control.resize(0, 0);
    // With no area there is no segment to hit, not even at the origin.
    EXPECT_EQ(control.segmentAt(QPoint(0, 0)), -1);
}

TEST(SourceListView, FillsWithTheSourceListBlue) {
    SourceListView view;
    view.resize(30, 30);
    // Compared exactly and not with near(), so a shift of one step in a single channel fails.
    EXPECT_EQ(at(render(&view, 2.0, Qt::red), 15, 15), QColor(209, 215, 226));
}
