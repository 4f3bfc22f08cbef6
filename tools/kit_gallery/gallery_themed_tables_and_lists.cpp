// Themed tables and rows, the outline and its cells, the segmented control with menus,
// the source-list view, the themed text and button cells, and the pop-over list.
#include "tools/kit_gallery/gallery.h"

#include "desktop/kit/popover.h"
#include "desktop/kit/popup_list.h"
#include "shelf/desktop/kit/source_list.h"
#include "desktop/kit/themed_button_cells.h"
#include "desktop/kit/themed_table.h"
#include "desktop/kit/themed_text_cells.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QHoverEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>

#include <functional>

namespace kit_gallery {

namespace {

// Has the same name as the template in the buttons gallery but belongs to this file alone, through
// the unnamed namespace.
template <typename W>
W* sized(W* widget, int w, int h) {
    widget->resize(w, h);
    return widget;
}

// Like the sample icon of the buttons gallery, but with the colours chosen by the caller, so
// groups, rows and buttons can be told apart. At a side of 40 the pen is 4 wide and the circle's
// box runs from 10 to 30.
QImage icon(int side, QColor from, QColor to) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, side / 10.0));
    painter.drawEllipse(QRectF(side * 0.25, side * 0.25, side * 0.5, side * 0.5));
    return image;
}

// A table that owns its model.
TVKTableView* themedTable(int rows) {
    auto* view = new TVKTableView;
    // The view exists first, so it can be named as the model's parent directly. setModel on its
    // own would not take ownership.
    auto* model = new QStandardItemModel(rows, 2, view);
    model->setHorizontalHeaderLabels({"Product", "Units"});
    const char* names[] = {"Field Notes", "Tide Tables", "Star Charts", "Pocket Atlas", "Trail Guide"};
    for (int r = 0; r < rows; ++r) {
        // The names repeat after five rows through the remainder, so a larger count does not run
        // past the array: row 5 would read "Field Notes" again.
        model->setItem(r, 0, new QStandardItem(names[r % 5]));
        // Units fall by 17 per row, so row 3 shows 120 - 51 = 69.
        model->setItem(r, 1, new QStandardItem(QString::number(120 - r * 17)));
    }
    view->setModel(model);
    // The colours are given as names, not values, and the plain and alternate names are set as a
    // pair. The single rows further down use the same pair, so they match the rows of this table.
    view->setBackgroundColorName("sourceListTableViewBackgroundColor");
    view->setAlternateBackgroundColorName("sourceListTableViewAlternateBackgroundColor");
    view->setColumnWidth(0, 140);
    view->setColumnWidth(1, 70);
    return sized(view, 230, 150);
}

void addTables(const AddShot& add) {
    add("themed_table", "normal", themedTable(3));
    add("themed_table", "selected", [] {
        auto* view = themedTable(4);
        view->selectRow(1);
        return view;
    }());
    add("themed_table", "disabled", [] {
        auto* view = themedTable(3);
        view->setEnabled(false);
        return view;
    }());
    // Each entry is one shot: its state name, the row number to pretend to be, and the two flags.
    // Rows 0 and 1 are there for their parity, one even and one odd, and the transparent look is
    // shown only in combination with a selection.
    struct Row {
        const char* state;
        int row;
        bool selected, transparent;
    } rows[] = {{"even", 0, false, false},
                {"odd", 1, false, false},
                {"selected", 2, true, false},
                {"transparent_selected", 3, true, true}};
    for (const Row& r : rows) {
        auto* row = sized(new TVKTableRowView, 160, 24);
        row->setBackgroundColorName("sourceListTableViewBackgroundColor");
        row->setAlternateBackgroundColorName("sourceListTableViewAlternateBackgroundColor");
        // The row view stands alone here, with no table to tell it its position, so the number is
        // supplied by hand.
        row->setRow(r.row);
        row->setSelected(r.selected);
        row->setTransparent(r.transparent);
        add("themed_table_row", r.state, row);
    }
}

// The outline's delegate: the "Archive" group shows no triangle. Lives as long as the view.
class OutlineDelegate : public QObject, public KXOutlineViewDelegate {
public:
    using QObject::QObject;
    // Compares the displayed text, so it depends on the group being spelled "Archive" in outline()
    // below. The answer is true for everything else, child rows included, and the optional is
    // never left empty.
    std::optional<bool> outlineViewShowDisclosureArrowForItem(KXOutlineView*, const QModelIndex& item) override {
        return item.data().toString() != "Archive";
    }
};

// Builds a tree of two groups with the same two children each. Groups carry the blue icon and
// children the orange one, so the level of a row can be seen from its icon.
KXOutlineView* outline() {
    auto* view = new KXOutlineView;
    auto* model = new QStandardItemModel(view);
    const QImage blue = icon(40, QColor(0x3d, 0x8b, 0xd8), QColor(0x2a, 0x5c, 0xa0));
    const QImage orange = icon(40, QColor(0xe8, 0x84, 0x2e), QColor(0xd0, 0x45, 0x3a));
    for (const char* group : {"Apps", "Archive"}) {
        auto* item = new QStandardItem(group);
        item->setData(blue, Qt::DecorationRole);
        for (const char* child : {"Field Notes", "Tide Tables"}) {
            auto* sub = new QStandardItem(child);
            sub->setData(orange, Qt::DecorationRole);
            item->appendRow(sub);
        }
        model->appendRow(item);
    }
    view->setModel(model);
    view->setHeaderHidden(true);
    // The outline delegate answers questions about the tree, while the item delegate below draws
    // the cells. The view is passed as parent to both, since a Qt view does not own the item
    // delegate it is given.
    view->setOutlineDelegate(new OutlineDelegate(view));
    auto* cell = new KXImageAndTextCell(view);
    view->setItemDelegate(cell);
    // Expands what the model holds at this moment, so it has to come after setModel. The selected
    // shot also counts on it when it picks a row by number.
    view->expandAll();
    return sized(view, 200, 150);
}

void addSourceList(const AddShot& add) {
    add("outline", "normal", outline());
    add("outline", "selected", [] {
        auto* view = outline();
        // With all groups open the rows read Apps, Field Notes, Tide Tables, Archive and so on, so
        // row 1 is the first child of Apps, not the second group.
        view->setCurrentIndex(view->itemAtRow(1));
        return view;
    }());
    add("outline", "disabled", [] {
        auto* view = outline();
        view->setEnabled(false);
        return view;
    }());
    // The same two segments are built both times: index 0 selects the plain one and index 1 the
    // one with a menu.
    for (int selected : {0, 1}) {
        auto* control = sized(new KXPopUpMenuSegmentedControl, 200, 24);
        // The control is the menu's parent, so the menu goes away with it.
        auto* menu = new QMenu(control);
        menu->addAction("Weekly");
        control->addSegment("Day");
        control->addSegment("Range", menu);
        // Comes after both segments are added, so that index 1 exists when it is selected.
        control->setSelectedSegment(selected);
        add("segmented_menu_control", selected ? "menu_segment_selected" : "normal", control);
    }
    add("source_list_view", "normal", sized(new SourceListView, 120, 80));
}

// A dark card behind white theme texts.
class Dark : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x4a, 0x4f, 0x55)); }
};

// Puts a widget on a dark card with a margin of 6 on each side, so the child gets 12 less each
// way: a 220 by 40 card leaves 208 by 28. The card becomes the parent and is what the caller adds.
template <typename W>
QWidget* onDark(W* child, int w, int h) {
    auto* card = sized(new Dark, w, h);
    // Reparenting happens before the card is shown, so the child appears together with it.
    child->setParent(card);
    child->setGeometry(6, 6, w - 12, h - 12);
    return card;
}

void addCells(const AddShot& add) {
    const QString title = "Downloads this week";
    add("themed_text_field", "normal", [&] {
        auto* text = new TVKTextField(title);
        text->setStyleName("activityPaneTitle");
        return onDark(text, 220, 40);
    }());
    add("themed_text_field", "shrunk_to_fit", [&] {
        auto* text = new TVKTextField(title);
        text->setStyleName("activityPaneTitle");
        // The same text now has 130 - 12 = 118 pixels instead of 208, and scaling is allowed, so
        // the text can shrink to fit.
        text->setCanScaleText(true);
        return onDark(text, 130, 40);
    }());
    add("themed_text_field", "cut_at_smallest_size", [&] {
        // A longer text in only 70 - 12 = 58 by 14 pixels, chosen so that shrinking alone is not
        // enough.
        auto* text = new TVKTextField(title + " and last week");
        text->setStyleName("activityPaneTitle");
        text->setCanScaleText(true);
        return onDark(text, 70, 26);
    }());
    const QImage picture = icon(114, QColor(0x3d, 0x8b, 0xd8), QColor(0xe0, 0x6c, 0x2a));
    for (int mode = 0; mode < 3; ++mode) {
        auto* image = sized(new TVKMaskedImageView, 72, 72);
        image->setImage(picture);
        // The modes build on each other: 0 has neither effect, 1 has the border, and 2 has the
        // border and the shadow. A shadow without a border is not shown.
        image->setDrawBorder(mode >= 1);
        image->setDrawShadow(mode == 2);
        add("masked_image", mode == 0 ? "normal" : mode == 1 ? "border" : "border_and_shadow", image);
    }
    // One rise and one fall; the sign picks the state name, so 3 is "up" and -12 is "down".
    for (double change : {3.0, -12.0}) {
        auto* ranking = sized(new TVKRankingTextField, 70, 24);
        ranking->setValue(change);
        add("ranking_change", change > 0 ? "up" : "down", ranking);
    }
    add("badge", "normal", [] {
        auto* badge = new TVKBadgeLabel("NEW");
        // The badge is as large as its own text asks for, so the shot has no empty space around
        // it.
        return sized(badge, badge->sizeHint().width(), badge->sizeHint().height());
    }());
    for (bool down : {false, true}) {
        auto* back = new TVKBackButton("Products");
        back->setDown(down);
        add("back_button", down ? "pressed" : "normal", sized(back, back->sizeHint().width(), back->sizeHint().height()));
    }
    for (double size : {22.0, 14.0}) {
        auto* popUp = new TVKPopUpButton;
        popUp->addItems({"Revenue", "Units"});
        popUp->setFontSize(size);
        // The test is strict, so 22 gives "normal" and 14 itself gives "small". The frame stays
        // 160 by 32 for both, which leaves the font size as the difference.
        add("popup_button", size > 14 ? "normal" : "small", sized(popUp, 160, 32));
    }
    for (bool enabled : {true, false}) {
        auto* button = sized(new TVKImageButton, 30, 30);
        // The two states are given different pictures, so the image in the shot tells which name
        // the button used.
        button->setImageName("rank_up");
        button->setDisabledImageName("rank_down");
        button->setEnabled(enabled);
        add("image_button", enabled ? "normal" : "disabled", button);
    }
    for (bool enabled : {true, false}) {
        auto* button = sized(new CenteredButton("Export"), 120, 28);
        button->setImage(icon(40, QColor(0x5a, 0xa0, 0x2c), QColor(0x3b, 0x7d, 0xd8)));
        button->setEnabled(enabled);
        add("centered_button", enabled ? "normal" : "disabled", button);
    }
    add("embossed_text", "normal", [] {
        auto* card = sized(new QWidget, 140, 30);
        // Lets the plain card paint the grey set in its palette, which the embossed label lies on.
        card->setAutoFillBackground(true);
        QPalette palette = card->palette();
        palette.setColor(QPalette::Window, QColor(0xb9, 0xbc, 0xbf));
        card->setPalette(palette);
        (new EmbossedTextLabel("Top products", card))->setGeometry(0, 0, 140, 30);
        return card;
    }());
    add("vertically_aligned_text", "normal", sized(new VerticallyAlignedTextLabel("Total revenue"), 140, 26));
}

// The pop-over list as shown, inside a card that hosts it.
QWidget* popupList(const std::function<void(TVKPopupListViewController&)>& configure, int selectedRow = -1, int hoveredRow = -1) {
    // The card hosts the anchor, the controller and the list, and is what gets returned. A row
    // number of -1, the default for both, means that no row is selected or hovered.
    auto* card = sized(new QWidget, 240, 190);
    card->setAutoFillBackground(true);
    QPalette palette = card->palette();
    palette.setColor(QPalette::Window, QColor(0xf4, 0xf4, 0xf2));
    card->setPalette(palette);
    auto* anchor = new QLabel("Sort by", card);
    anchor->setGeometry(80, 4, 80, 20);
    anchor->setAlignment(Qt::AlignCenter);
    auto* controller = new TVKPopupListViewController(card, card);
    const QImage blue = icon(40, QColor(0x3d, 0x8b, 0xd8), QColor(0x2a, 0x5c, 0xa0));
    controller->setList({{{"name", "Units"}, {"image", blue}},
                         {{"name", "Revenue"}, {"image", blue}},
                         {{"name", "Updates"}, {"image", blue}},
                         {{"name", "Refunds"}, {"image", blue}}});
    // Selecting a row below changes the selection, which would otherwise be a reason for the list
    // to close before the shot is taken.
    controller->setDontCloseOnSelectionChange(true);
    // Runs after the four default rows are set and before the list is shown, so a caller can
    // replace the rows or switch an option and have it count from the first display.
    configure(*controller);
    // The rectangle is in the anchor's own coordinates, which is why the anchor is passed with it.
    // The list opens from the bottom edge.
    controller->showListRelativeToRect(anchor->rect(), anchor, Qt::BottomEdge);
    // Selection and hover come after showing, so they act on a list that has its rows and its
    // geometry.
    if (selectedRow >= 0) controller->listView()->setCurrentRow(selectedRow);
    if (hoveredRow >= 0) {
        QListWidget* list = controller->listView();
        // Gives the row's centre in viewport coordinates, the system the event needs. The row must
        // exist, since item() returns null for a number outside the list.
        const QPointF point = list->visualItemRect(list->item(hoveredRow)).center();
        // The earlier position of -1, -1 lies outside the viewport, so the pointer appears to have
        // just come in.
        QHoverEvent hover(QEvent::HoverMove, point, list->viewport()->mapToGlobal(point), QPointF(-1, -1));
        // Delivers the event at once and does not take ownership, so an event on the stack is
        // enough and the hover is in effect before the card is returned.
        QCoreApplication::sendEvent(list->viewport(), &hover);
    }
    return card;
}

void addPopupList(const AddShot& add) {
    add("popup_list", "normal", popupList([](TVKPopupListViewController&) {}));
    // Rows count from 0: 1 selects "Revenue" here, and the 2 in the next call hovers "Updates"
    // with nothing selected.
    add("popup_list", "selected", popupList([](TVKPopupListViewController&) {}, 1));
    add("popup_list", "hovered", popupList([](TVKPopupListViewController&) {}, -1, 2));
    add("popup_list", "masked_images", popupList([](TVKPopupListViewController& c) { c.setMasksImage(true); }));
    // More rows than the card holds: the list keeps within it and scrolls.
    add("popup_list", "scrolling", popupList([](TVKPopupListViewController& c) {
            // Replaces the four default rows with ten that have a name and no image, so the shot
            // also shows rows without icons.
            QList<QVariantMap> rows;
            for (const char* name :
                 {"Units", "Revenue", "Updates", "Refunds", "Downloads", "Sessions", "Crashes", "Ratings", "Reviews", "Returns"})
                rows.append({{"name", name}});
            c.setList(rows);
        }));
    add("popover", "arrow_left", [] {
        auto* popover = new TVKPopover(nullptr, false);
        // The popover is anchored to the right edge of its target, so it stands to the right and
        // its arrow points back to the left, hence the state name.
        popover->setAnchorEdge(Qt::RightEdge);
        popover->setContentSize(QSize(120, 56));
        return popover;
    }());
}

}  // namespace

// The entry point for these shots. The helpers share names with those of the buttons gallery, but
// each unnamed namespace keeps its own, so these calls reach the versions above.
void addThemedTablesAndLists(const AddShot& add) {
    addTables(add);
    addSourceList(add);
    addCells(add);
    addPopupList(add);
}

}  // namespace kit_gallery
