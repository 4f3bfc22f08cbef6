// The palette and drawing helpers, buttons, header view, form, tables, cells and boxes.
#include "tools/kit_gallery/gallery.h"

#include "desktop/kit/silk_boxes.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/silk_cells.h"
#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/silk_form_container.h"
#include "desktop/kit/silk_header_view.h"
#include "desktop/kit/silk_table.h"
#include "platform/foundation/bundle_images.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QStandardItemModel>

#include <functional>

namespace kit_gallery {

namespace {

// A view that draws with a function: for the stateless helpers.
class Canvas : public QWidget {
public:
    // Takes the drawing as a function and keeps its own copy, because painting happens later than
    // construction and may happen more than once. The drawings handed in here capture nothing, so
    // they hold no reference that could go stale between the two.
    explicit Canvas(std::function<void(QPainter&)> draw) : m_draw(std::move(draw)) {}

protected:
    // Clears to white first, then hands the same painter to the stored function. Translucent
    // strokes, such as the swatch outlines in the palette shot, therefore blend against a known
    // colour. The painter is new on each paint, so a brush or render hint that a drawing leaves
    // set does not carry over into the next one.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        m_draw(painter);
    }

private:
    std::function<void(QPainter&)> m_draw;
};

// Returns the very pointer it was given, with its concrete type. That lets a construction be sized
// inside an argument list, or be kept in a variable whose subclass setters can still be called.
template <typename W>
W* sized(W* widget, int w, int h) {
    widget->resize(w, h);
    return widget;
}

// Builds a test picture from numbers alone, so it needs no image resource. The details scale with
// the side: at 128 the pen is 12.8 wide and the circle's box runs from 32 to 96.
QImage sampleIcon(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, QColor(0x3d, 0x8b, 0xd8));
    gradient.setColorAt(1, QColor(0xe0, 0x6c, 0x2a));
    // A new QImage has undefined pixels, so this fill has to cover the whole square before the
    // ring is drawn. Both gradient colours are opaque, which leaves the finished icon without any
    // transparent area.
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, side / 10.0));
    painter.drawEllipse(QRectF(side * 0.25, side * 0.25, side * 0.5, side * 0.5));
    return image;
}

void addDrawing(const AddShot& add) {
    add("palette", "normal",
        sized(new Canvas([](QPainter& p) {
                  // The colours come from function calls made at paint time, not from constants
                  // copied here, so the swatches follow whatever the palette functions return.
                  const QColor colors[] = {tvk_formContainerBackgroundColor(),
                                           tvk_formContainerTitleColor(),
                                           tvk_formContainerGridBackgroundColor(),
                                           tvk_evenTableRowColor(),
                                           tvk_oddTableRowColor(),
                                           tvk_titleBoxTitleBackgroundColor(),
                                           tvk_searchHeaderBackgroundColor(),
                                           tvk_selectedSegmentColor()};
                  // Swatches are 28 wide and start 34 apart, which leaves gaps of 6. Eight of them
                  // put the last one at 8 + 7 * 34 = 246, ending at 274 inside the 290 wide
                  // canvas. A further colour would start at 280 and need a wider canvas.
                  int x = 8;
                  for (const QColor& color : colors) {
                      p.fillRect(QRectF(x, 8, 28, 28), color);
                      p.setPen(QColor(0, 0, 0, 40));
                      // The half-pixel offset and the size of 27 centre a one-pixel line on the
                      // swatch's outermost pixels. The outline thus stays within the 28 pixel
                      // square and keeps a pale colour visible against the white canvas.
                      p.drawRect(QRectF(x + 0.5, 8.5, 27, 27));
                      x += 34;
                  }
              }),
              290, 44));
    add("header_band", "normal",
        sized(new Canvas([](QPainter& p) {
                  // Style doubles as the row number: bands 30 high start at 8, 46, 84 and 122, so
                  // the last ends at 152 of 160. The final argument, 216, equals the canvas width,
                  // while the band itself is 200 wide with 8 on either side.
                  for (int style = 0; style < 4; ++style)
                      tvk_drawSilkHeaderInRect(p, QRectF(8, 8 + style * 38, 200, 30), style, 216);
              }),
              216, 160));
    add("drawing_helpers", "normal",
        sized(new Canvas([](QPainter& p) {
                  // This bar is the backdrop for the triangles below. It spans 8 to 128, and the
                  // four 14 pixel triangles start at 12, 40, 68 and 96, so the last ends at 110,
                  // still on the bar.
                  p.fillRect(QRectF(8, 8, 120, 20), tvk_formContainerTitleColor());
                  for (int edge = 0; edge < 4; ++edge)
                      tvk_drawDisclosureTriangleInRect(p, QRectF(12 + edge * 28, 11, 14, 14), edge);
                  const QImage full = silkImage("star_full", p), half = silkImage("star_half", p),
                               empty = silkImage("star_empty", p);
                  // A rating of 3.5 is chosen because a whole number would leave the half-star
                  // image without a case to show.
                  tvk_drawStars(p, 3.5, QRectF(140, 8, 100, 20), full, half, empty, true, 2);
                  // The dot call takes no colour argument, so the brush is put on the painter
                  // beforehand.
                  p.setBrush(tvk_searchHeaderBackgroundColor());
                  tvk_drawDotInRect(p, QRectF(250, 8, 20, 20), 8);
                  // Smoothing is turned on here and not reset, so it applies to everything drawn
                  // below on this painter, while the triangles, stars and dot above are drawn
                  // before it is set.
                  p.setRenderHint(QPainter::Antialiasing);
                  p.fillPath(tvk_bezierPathWithIOS7RoundedRect(QRectF(8, 40, 57, 57), 12), tvk_searchHeaderBackgroundColor());
                  // The source is made at 114 pixels because the target is 57 points at a scale of
                  // 2.0, and 57 * 2 = 114. Changing the size or the scale means changing the
                  // icon's side with it.
                  p.drawImage(QRectF(80, 40, 57, 57),
                              tvk_imageWithAppIconMaskForSize(sampleIcon(114), QSizeF(57, 57), true, 2.0));
                  // Both fills go to the painter passed into the block, not to the outer one, so
                  // they form one layer with one shadow setting. The orange square is inset by 6
                  // on each side of the white one: 166 - 160 = 6 and 40 - 12 = 28.
                  tvk_makeTransparencyLayerWithBlock(
                      p,
                      [](QPainter& layer) {
                          layer.fillRect(QRectF(160, 46, 40, 40), Qt::white);
                          layer.fillRect(QRectF(166, 52, 28, 28), QColor(0xe0, 0x6c, 0x2a));
                      },
                      SilkShadow{Qt::black, 4, {0, 1}});
                  tvk_drawThreePartImage(p, QRectF(214, 52, 70, 24), "button_normal_left", "button_normal_center",
                                         "button_normal_right");
                  QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
                  // The fill gives every pixel a defined value before the corner block is painted
                  // over it.
                  tile.fill(tvk_evenTableRowColor());
                  // The unnamed painter is destroyed at the end of this statement, so painting on
                  // the tile has ended before the tile is used as a pattern. The 4 by 4 block
                  // marks just one quarter, which makes the tile's origin visible in the result.
                  QPainter(&tile).fillRect(0, 0, 4, 4, tvk_searchHeaderBackgroundColor());
                  // The area is 16 high, two tiles of 8, so the repeat shows vertically as well as
                  // across. The offset of 2, 2 is not a multiple of the tile size, so it can be
                  // told apart from no offset.
                  tvk_fillPatternInRect(p, QRectF(8, 104, 276, 16), tile, QPointF(2, 2));
              }),
              292, 128));
}

void addButtons(const AddShot& add) {
    // Both styles go through the same three states. The lambdas capture the loop variable by
    // reference, which works because each is called on the spot and returns a finished widget
    // before the loop moves on.
    for (int style : {0, 2}) {
        // Style 2 gets its own view name. Without it, its three states would carry the same view
        // and state names as those of style 0.
        const QString view = style == 2 ? "dark_button" : "button";
        add(view, "normal", [&] {
            auto* b = sized(new SilkButton("Download"), 120, 24);
            b->setStyle(style);
            return b;
        }());
        add(view, "pressed", [&] {
            auto* b = sized(new SilkButton("Download"), 120, 24);
            b->setStyle(style);
            // Holds the pressed look directly, with no mouse event needed, so it is still there
            // when the shot is drawn.
            b->setDown(true);
            return b;
        }());
        add(view, "disabled", [&] {
            auto* b = sized(new SilkButton("Download"), 120, 24);
            b->setStyle(style);
            b->setEnabled(false);
            return b;
        }());
    }
    // The one-character titles get a narrower button, 30 instead of 120, at the same height of 24.
    add("button", "plus", sized(new SilkButton("+"), 30, 24));
    add("button", "minus", sized(new SilkButton("-"), 30, 24));
    add("button", "arrow", [] {
        auto* b = sized(new SilkButton("Account"), 140, 24);
        b->setDrawDisclosureArrow(true);
        return b;
    }());

    add("toggle_button", "normal", sized(new SilkToggleButton("30 Days"), 82, 20));
    add("toggle_button", "selected", [] {
        auto* b = sized(new SilkToggleButton("30 Days"), 82, 20);
        b->setChecked(true);
        return b;
    }());
    add("toggle_button", "disabled", [] {
        auto* b = sized(new SilkToggleButton("30 Days"), 82, 20);
        // The toggle is checked as well as disabled, so this shot shows the disabled look on top
        // of the selected one, not a disabled button in its unselected state.
        b->setChecked(true);
        b->setEnabled(false);
        return b;
    }());

    // The square and the round variant differ in the one setter, with the same title and size, so
    // what differs between the two sets of pictures comes from the circle style.
    for (bool circle : {false, true}) {
        const QString view = circle ? "circle_check_box" : "check_box";
        add(view, "normal", [&] {
            auto* b = sized(new SilkCheckBox("Show totals"), 130, 20);
            b->setCircleStyle(circle);
            return b;
        }());
        add(view, "selected", [&] {
            auto* b = sized(new SilkCheckBox("Show totals"), 130, 20);
            b->setCircleStyle(circle);
            b->setChecked(true);
            return b;
        }());
    }
    add("table_button", "normal", sized(new SilkTableButton("Edit"), 70, 24));
    add("table_button", "selected", [] {
        // The widget handed over is this backdrop, and the button is its child, so the two are
        // drawn and destroyed together. Both measure 70 by 24, which means the backdrop shows just
        // where the button leaves pixels unpainted.
        auto* canvas = new QWidget;
        // A plain QWidget paints its Window colour as a child only with this flag set; the palette
        // change below relies on it.
        canvas->setAutoFillBackground(true);
        QPalette palette = canvas->palette();
        palette.setColor(QPalette::Window, tvk_selectedSegmentColor());
        canvas->setPalette(palette);
        auto* b = new SilkTableButton("Edit", canvas);
        // The button is told about the dark backdrop explicitly. The flag and the palette colour
        // are set separately, so they have to be kept in step by hand.
        b->setDarkBackground(true);
        b->resize(70, 24);
        canvas->resize(70, 24);
        return canvas;
    }());

    add("pop_up_button", "normal", [] {
        auto* b = sized(new SilkPopUpButton, 140, 24);
        b->addItems({"United States", "Germany"});
        return b;
    }());
    add("pop_up_button", "truncated", [] {
        auto* b = sized(new SilkPopUpButton, 100, 24);
        // The text needs far more than the 100 pixels set above, which forces the button to deal
        // with a title that does not fit.
        b->addItems({"A title far wider than the button"});
        return b;
    }());
    add("segmented_control", "normal", sized(new SilkSegmentedControl({"Day", "Week", "Month"}), 210, 24));
    add("segmented_control", "selected", [] {
        auto* s = sized(new SilkSegmentedControl({"Day", "Week", "Month"}), 210, 24);
        // Segments are counted from 0, so 1 is "Week", the middle one, which has a neighbour on
        // both sides.
        s->setSelectedSegment(1);
        return s;
    }());
    // Built with no titles and still given the full size, so the control has to draw itself with
    // no segments at all.
    add("segmented_control", "empty", sized(new SilkSegmentedControl, 210, 24));
}

// Shared setup for the header shots: a caller picks the style, the title and whether the section
// folds, then changes the result further if its state needs it. The starting size is the same for
// all, so the shots can be compared.
SilkHeaderView* headerView(int style, const QString& title, bool collapsible) {
    auto* header = new SilkHeaderView;
    header->setStyle(style);
    header->setTitle(title);
    header->setCollapsible(collapsible);
    header->resize(260, 120);
    // The constraint repeats the height given to resize. The collapsed shot later replaces the
    // constraint, so the two numbers are equal only in the unfolded state.
    header->setHeightConstraint(120);
    auto* label = new QLabel("Content of the section");
    header->setContentView(label);
    return header;
}

void addHeaderAndForm(const AddShot& add) {
    add("header_view", "normal", headerView(0, "Events", true));
    add("header_view", "style_1", headerView(1, "Partners", false));
    add("header_view", "style_2", headerView(2, "Ranking", false));
    add("header_view", "collapsed", [] {
        SilkHeaderView* header = headerView(0, "Events", true);
        // The duration has to be set before setCollapsed, which is what starts the fold. At 1 the
        // animation has next to no time to be caught halfway.
        header->setAnimationDuration(1);
        header->setCollapsed(true);
        // The gallery shows the end state of the fold.
        header->setHeightConstraint(SilkHeaderView::kBandHeight);
        return header;
    }());
    add("header_view", "footer", [] {
        SilkHeaderView* header = headerView(1, "Competition", false);
        // The two leading spaces indent the text, since the label is given no margin.
        auto* footer = new QLabel("  Footer");
        header->setFooterView(footer);
        return header;
    }());
    add("color_well", "normal", [] {
        auto* well = sized(new SilkColorWell, 44, 24);
        well->setColor(QColor(0xe0, 0x6c, 0x2a));
        return well;
    }());
    add("color_well", "disabled", [] {
        auto* well = sized(new SilkColorWell, 44, 24);
        well->setColor(QColor(0x3d, 0x8b, 0xd8));
        well->setEnabled(false);
        return well;
    }());
    add("form_container", "normal", [] {
        auto* form = sized(new SilkFormContainer, 520, 140);
        form->setTitle("North Star Publishing");
        // The first argument is the key and the second the visible label. The key is what setValue
        // uses below to find the field, so both calls must spell it alike.
        form->addFormField("contactName", "Contact", nullptr);
        form->addFormField("phoneNumber", "Phone", nullptr);
        form->addFormField("email", "Email", nullptr);
        // The value comes first and the key second, the reverse of the order in addFormField. The
        // fields are added before this, so that each value has a field to go to.
        form->setValue("Ada Byron", "contactName");
        form->setValue("+1 555 0100", "phoneNumber");
        form->setValue("ada@example.com", "email");
        return form;
    }());
    add("form_container", "disabled", [] {
        // One field instead of three, hence the lower height of 96 against 140. The field gets no
        // value, so the shot combines an empty form with one that cannot be edited.
        auto* form = sized(new SilkFormContainer, 520, 96);
        form->setTitle("No partner");
        form->addFormField("contactName", "Contact", nullptr);
        form->setEditable(false);
        return form;
    }());
}

// Makes a table of three text columns whose figures follow from the row number, so two calls with
// the same count give the same content. Selection and sorting are left to the callers.
SilkTableView* table(int rows) {
    auto* model = new QStandardItemModel(rows, 3);
    model->setHorizontalHeaderLabels({"Product", "Units", "Revenue"});
    for (int r = 0; r < rows; ++r) {
        model->setItem(r, 0, new QStandardItem(QString("Product %1").arg(r + 1)));
        // Units drop by 7 and revenue by 55 per row: row 0 reads 120 and $900.00, row 3 reads 120
        // - 21 = 99 and 900 - 165 = $735.00. Both columns therefore run from high to low.
        model->setItem(r, 1, new QStandardItem(QString::number(120 - r * 7)));
        model->setItem(r, 2, new QStandardItem(QString("$%1.00").arg(900 - r * 55)));
    }
    auto* view = new SilkTableView;
    view->setModel(model);
    // A Qt view does not take ownership of its model. The model was made before the view existed,
    // so it is handed over here and is deleted along with the view.
    model->setParent(view);
    view->resize(320, 200);
    // Widths can be set only once the model has supplied the columns. They add up to 130 + 80 +
    // 100 = 310 of the 320 available, and the last column takes up what is left.
    view->setColumnWidth(0, 130);
    view->setColumnWidth(1, 80);
    view->setColumnWidth(2, 100);
    // The columns fill the width, so the rows' bands end where the bands below them do.
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

void addTables(const AddShot& add) {
    add("table", "normal", table(4));
    add("table", "sorted_ascending", [] {
        SilkTableView* view = table(4);
        view->horizontalHeader()->setSortIndicatorShown(true);
        // Columns are counted from 0, so 1 is Units. The arrow also needs the line above, because
        // a header keeps the sort column without drawing it while the indicator is switched off.
        view->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
        return view;
    }());
    add("table", "selected", [] {
        SilkTableView* view = table(4);
        view->horizontalHeader()->setSortIndicatorShown(true);
        // Revenue in descending order agrees with the way the rows are built, from 900 downwards.
        view->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
        view->selectRow(1);
        return view;
    }());
    add("table", "rounded_selection", [] {
        SilkTableView* view = table(3);
        view->cellDelegate()->setRoundedSelection(true);
        view->setOddTableRowColor(QColor::fromRgbF(0.96f, 0.96f, 0.96f));
        // Row 2 is the last of three, so the rounded selection is shown with a row above it and
        // empty table below.
        view->selectRow(2);
        return view;
    }());
}

void addCells(const AddShot& add) {
    // The text and size stay the same for both styles, so the two pictures differ by style alone.
    for (int style : {0, 1}) {
        add("text_field", style == 1 ? "style_1" : "normal", [&] {
            auto* field = sized(new SilkTextField, 180, 26);
            field->setStyle(style);
            field->setText("Tarvek Pro");
            return field;
        }());
    }
    add("simple_text_field", "normal", [] {
        auto* field = sized(new SilkSimpleTextField, 180, 24);
        field->setText("Plain text");
        return field;
    }());
    add("simple_text_field", "disabled", [] {
        auto* field = sized(new SilkSimpleTextField, 180, 24);
        field->setText("Plain text");
        field->setEnabled(false);
        return field;
    }());
    // One icon serves several views, so it is made once, outside the lambdas. They refer to it
    // rather than copy it, and each runs before this function returns. At 128 pixels it is larger
    // than the 40 and 96 pixel views that show it.
    const QImage icon = sampleIcon(128);
    add("highlight_image", "normal", [&] {
        auto* view = sized(new SilkHighlightImageView, 40, 40);
        view->setImage(icon);
        return view;
    }());
    add("highlight_image", "masked", [&] {
        auto* view = sized(new SilkHighlightImageView, 40, 40);
        // The sample icon is opaque across its whole square and so has no outline in its alpha.
        // The masked shots load a bundled picture instead.
        view->setImage(platform::bundleImage("add_collection", 1.0));
        view->setMasksImage(true);
        return view;
    }());
    add("highlight_image", "rounded", [&] {
        auto* view = sized(new SilkHighlightImageView, 40, 40);
        view->setImage(icon);
        view->setRoundsImage(true);
        return view;
    }());
    add("highlight_image", "selected", [&] {
        auto* view = sized(new SilkHighlightImageView, 40, 40);
        // Here the view fills its own background from its palette, where the table button used a
        // parent for that. The dark flag below is again a separate setting that has to match the
        // colour.
        view->setAutoFillBackground(true);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, tvk_selectedSegmentColor());
        view->setPalette(palette);
        view->setImage(platform::bundleImage("add_collection", 1.0));
        view->setMasksImage(true);
        view->setDarkBackground(true);
        return view;
    }());
    add("image_well", "normal", [&] {
        auto* well = sized(new SilkImageWell, 96, 96);
        well->setImage(icon);
        return well;
    }());
    add("image_well", "app_icon", [&] {
        auto* well = sized(new SilkImageWell, 96, 96);
        well->setImage(icon);
        well->setMaskAppIcon(true);
        return well;
    }());
    add("search_field", "normal", [] {
        auto* field = sized(new SilkSearchField, 180, 22);
        // A line edit shows its placeholder while it has no text, so this field is left empty and
        // the next shot sets text instead.
        field->setPlaceholderText("Search");
        return field;
    }());
    add("search_field", "text", [] {
        auto* field = sized(new SilkSearchField, 180, 22);
        field->setText("weather");
        return field;
    }());
}

void addBoxes(const AddShot& add) {
    add("box", "normal", sized(new SilkBox, 160, 80));
    add("title_box", "normal", sized(new SilkTitleBox("Summary"), 200, 120));
    add("search_box", "normal", sized(new SilkSearchBox("Share with partners"), 220, 60));
    // Built without a title but at the same size as the titled box, so the two can be compared
    // directly.
    add("search_box", "untitled", sized(new SilkSearchBox, 220, 60));
    add("rounded_view", "normal", sized(new SilkRoundedView, 160, 40));
    add("rounded_view", "highlighted", [] {
        auto* view = sized(new SilkRoundedView, 160, 40);
        view->setHighlightBox(true);
        return view;
    }());
    add("rounded_view", "header_color", [] {
        auto* view = sized(new SilkRoundedView, 160, 40);
        view->setHeaderColor(tvk_searchHeaderBackgroundColor());
        return view;
    }());
    add("horizontal_rule", "normal", sized(new SilkHorizontalRule, 160, 8));
    add("highlight_box", "normal", sized(new SilkHighlightBox, 160, 60));
    // The orientation is the direction in which the panes follow each other: Vertical puts one
    // above the other, hence "stacked", and Horizontal puts them next to each other.
    for (Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        auto* split = new SilkSplitView(orientation);
        split->addWidget(new QLabel(" First pane"));
        split->addWidget(new QLabel(" Second pane"));
        split->resize(200, 120);
        add("split_view", orientation == Qt::Vertical ? "stacked" : "side_by_side", split);
    }
    for (bool expanded : {true, false}) {
        // The height is chosen here to suit the state, 90 when open and 25 when folded. Content
        // that needs more room would need a larger first number.
        auto* info = sized(new SilkExpandableInfoView, 280, expanded ? 90 : 25);
        // A round badge, as the screens' info toggles are.
        auto* toggle = new QLabel(QStringLiteral("i"));
        toggle->setAlignment(Qt::AlignCenter);
        toggle->setFixedSize(18, 18);
        // The radius of 9 is half the fixed side of 18, which turns the square into a circle. A
        // change to one number calls for a change to the other.
        toggle->setStyleSheet(QStringLiteral("background: #8a9096; color: white; border-radius: 9px; font-weight: bold;"));
        info->setAttachedView(toggle);
        info->setExpanded(expanded);
        info->setContentsView(new QLabel("Estimated from the last 30 days."));
        add("info_bubble", expanded ? "expanded" : "folded", info);
    }
}

}  // namespace

// The one function here that is visible outside; the helpers sit in the unnamed namespace, so
// names such as addTables and addCells can be used again in another gallery file. Shots are added
// in the order of these calls.
void addButtonsAndBoxes(const AddShot& add) {
    addDrawing(add);
    addButtons(add);
    addHeaderAndForm(add);
    addTables(add);
    addCells(add);
    addBoxes(add);
}

}  // namespace kit_gallery
