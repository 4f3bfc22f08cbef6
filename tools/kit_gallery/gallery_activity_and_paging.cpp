// The gallery's shots of the chevron button, the activity controls, the paging and
// layout views and the small views, each in its main states.
#include "tools/kit_gallery/gallery.h"

#include "desktop/kit/activity_button.h"
#include "desktop/kit/chevron_button.h"
#include "desktop/kit/collection_view.h"
#include "desktop/kit/fading_scroll_view.h"
#include "desktop/kit/grip_view.h"
#include "desktop/kit/modal_dialog_button.h"
#include "desktop/kit/paging_scroll_view.h"
#include "desktop/kit/paging_selection_view.h"
#include "shelf/desktop/kit/progress_test_view.h"
#include "desktop/kit/stack_layouts.h"

#include <QLabel>
#include <QPushButton>

namespace kit_gallery {

namespace {

// Hover has no look of its own in these views; the shot shows that it changes nothing.
void markHovered(QWidget* widget) { widget->setAttribute(Qt::WA_UnderMouse); }

// Each state gets a new button from make, because add gives the previous one to the gallery, which
// deletes it. State must therefore be set before the call to add.
void addChevrons(const AddShot& add) {
    const auto make = [](bool right = false) {
        auto* button = new TVKSilkChevronButton(QStringLiteral("Daily Sales"));
        button->setAlignRight(right);
        // At exactly the hinted width there is no spare room for alignment to show, so the
        // right-aligned button gets 60 more.
        button->resize(right ? button->sizeHint().width() + 60 : button->sizeHint().width(), 30);
        return button;
    };
    add("chevron_button", "normal", make());
    auto* hovered = make();
    markHovered(hovered);
    add("chevron_button", "hovered", hovered);
    auto* pressed = make();
    // Gives the held-down look directly, with no mouse event needed.
    pressed->setDown(true);
    add("chevron_button", "pressed", pressed);
    auto* disabled = make();
    disabled->setEnabled(false);
    disabled->setFontColor(QColor(150, 150, 150));
    add("chevron_button", "disabled", disabled);
    add("chevron_button", "align_right", make(true));
    auto* small = make();
    small->setFontSize(13);
    small->setFontColor(QColor(70, 70, 70));
    small->setFontShadowColor(QColor(255, 255, 255, 200));
    small->setChevronImageName(QStringLiteral("chevron_sorting"));
    // make sized the button for its default font and chevron, so the hint is read again after both
    // have changed.
    small->resize(small->sizeHint().width(), 22);
    add("chevron_button", "small_sorting", small);
}

// Makes 32 shots: eight states for each of three button styles, then four for each of two
// indicator styles. The style number goes into the view name, as in "activity_button_style2",
// which keeps the file names of the styles apart.
void addActivity(const AddShot& add) {
    for (const int style : {0, 1, 2}) {
        const QString view = QStringLiteral("activity_button_style%1").arg(style);
        const auto make = [style] {
            auto* button = new TVKActivityButton(QStringLiteral("Download"));
            button->setStyle(style);
            button->resize(120, 24);
            return button;
        };
        add(view, "normal", make());
        auto* hovered = make();
        markHovered(hovered);
        add(view, "hovered", hovered);
        auto* pressed = make();
        pressed->setDown(true);
        add(view, "pressed", pressed);
        auto* disabled = make();
        disabled->setEnabled(false);
        add(view, "disabled", disabled);
        // Naming std::pair in the first entry fixes the element type for the whole list; with bare
        // braces throughout, the type could not be deduced. The values run from 0 to 1, so 0.5 is
        // the half-way state.
        for (const auto& [state, value] : {std::pair{"progress_0", 0.0}, {"progress_half", 0.5}, {"progress_1", 1.0}}) {
            auto* button = make();
            button->setInProgress(true);
            button->setProgress(value);
            add(view, state, button);
        }
        auto* waiting = make();
        waiting->setInProgress(true);
        // The waiting state needs both flags and is given no progress value.
        waiting->setIndeterminateProgress(true);
        add(view, "indeterminate", waiting);
    }
    for (const int style : {0, 1}) {
        const QString view = QStringLiteral("activity_indicator_style%1").arg(style);
        for (const auto& [state, value] : {std::pair{"progress_0", 0.0}, {"progress_half", 0.5}, {"progress_1", 1.0}}) {
            auto* indicator = new TVKActivityIndicator;
            indicator->setStyle(style);
            // Unlike the button, the indicator gets its value here without setInProgress; its
            // indeterminate shot below does call it.
            indicator->setProgress(value);
            indicator->resize(200, 20);
            add(view, state, indicator);
        }
        auto* waiting = new TVKActivityIndicator;
        waiting->setStyle(style);
        waiting->setInProgress(true);
        waiting->setIndeterminateProgress(true);
        waiting->resize(200, 20);
        add(view, "indeterminate", waiting);
    }
}

// Makes a plain labelled block to fill the containers below. Callers that pass {} as the size give
// an invalid QSize of (-1, -1), so such a block depends on its container for its size; the others
// arrive with the size they should have.
QWidget* colouredBlock(const QColor& colour, QSize size, const QString& text = {}) {
    auto* block = new QLabel(text);
    block->setAlignment(Qt::AlignCenter);
    // A child widget does not fill its background by default, so without this the palette colour
    // would not show.
    block->setAutoFillBackground(true);
    // Works on a copy of the palette, so the other colour roles stay as they were.
    QPalette palette = block->palette();
    palette.setColor(QPalette::Window, colour);
    block->setPalette(palette);
    block->resize(size);
    return block;
}

void addProgressPanel(const AddShot& add) {
    auto* panel = new TVKProgressTestView;
    panel->adjustSize();
    add("progress_test_view", "normal", panel);
    auto* running = new TVKProgressTestView;
    running->runProgressTest();
    // Comes after the test has started, so the size is taken from the panel in its running state.
    running->adjustSize();
    add("progress_test_view", "progress_half", running);
}

// Page numbers count from 0 in the state name and in scrollToPage but from 1 in the text, so
// "page_0" shows "Page 1". The hues 40, 110 and 180 tell the pages apart.
void addPaging(const AddShot& add) {
    for (const int page : {0, 1, 2}) {
        auto* view = new TVKPagingScrollView;
        view->resize(260, 140);
        for (int i = 0; i < 3; ++i)
            view->addPage(colouredBlock(QColor::fromHsv(40 + 70 * i, 90, 235), {}, QStringLiteral("Page %1").arg(i + 1)));
        // All three pages must be in before this call, as page 2 does not exist until the loop has
        // ended.
        view->scrollToPage(page, false);
        add("paging_scroll_view", QStringLiteral("page_%1").arg(page), view);
    }
    auto* single = new TVKPagingScrollView;
    single->resize(260, 140);
    single->addPage(colouredBlock(QColor(230, 230, 240), {}, QStringLiteral("Only page")));
    add("paging_scroll_view", "one_page", single);
}

// Six palettes, the way the preferences offer them.
class GalleryChoices : public TVKPagingSelectionViewDelegate {
public:
    // Count, titles and picture names all come from the one list, so an index means the same
    // palette in each of them.
    size_t numberOfObjectsForPagingSelectionView(TVKPagingSelectionView&) override { return names().size(); }
    QString titleForPagingSelectionView(TVKPagingSelectionView&, size_t index) override {
        // A copy, so raising the first letter leaves the shared list alone: "autumn" becomes
        // "Autumn" here while the picture name keeps the small letter. The name must not be empty,
        // because its first character is written to.
        QString title = names()[qsizetype(index)];
        title[0] = title[0].toUpper();
        return title;
    }
    QString imageNameForPagingSelectionView(TVKPagingSelectionView&, size_t index) override {
        // The index 1 gives "prefs_graph_autumn".
        return QStringLiteral("prefs_graph_") + names()[qsizetype(index)];
    }
    void selectionChangedForPagingSelectionView(TVKPagingSelectionView&) override {}

private:
    static const QStringList& names() {
        // Built on first use and then shared by all calls, so returning a reference is sound.
        static const QStringList list{"default", "autumn", "countryside", "euroliner", "flowerbed", "flyboy"};
        return list;
    }
};

void addPagingSelection(const AddShot& add) {
    // Static because the views get its bare address and live on after this function returns. It
    // also lets the lambda use it without a capture.
    static GalleryChoices choices;
    const auto make = [](int width, size_t selected) {
        auto* view = new TVKPagingSelectionView;
        view->setDelegate(&choices);
        view->resize(width, 96);
        // Follows setDelegate, since the choices that the index refers to come from the delegate.
        view->setSelectedIndex(selected, false);
        return view;
    };
    add("paging_selection_view", "normal", make(440, TVKPagingSelectionView::kNoSelection));
    add("paging_selection_view", "selected", make(440, 1));
    add("paging_selection_view", "wide", make(700, 2));
    // Room for one choice between the scroll buttons.
    add("paging_selection_view", "narrow", make(161, 0));
    auto* scrolled = make(440, TVKPagingSelectionView::kNoSelection);
    // Qt delivers the resize event at show, so the view knows its width of 440 before the
    // selection moves to 5, the last of the six choices.
    scrolled->show();
    scrolled->setSelectedIndex(5, false);
    add("paging_selection_view", "scrolled_to_last", scrolled);
}

// The same four states as the chevron button, each on a new button sized to its own hint.
void addDialogButtons(const AddShot& add) {
    const auto make = [] {
        auto* button = new TVKModalDialogButton(QStringLiteral("Continue"));
        button->resize(button->sizeHint());
        return button;
    };
    add("modal_dialog_button", "normal", make());
    auto* hovered = make();
    markHovered(hovered);
    add("modal_dialog_button", "hovered", hovered);
    auto* pressed = make();
    pressed->setDown(true);
    add("modal_dialog_button", "pressed", pressed);
    auto* disabled = make();
    disabled->setEnabled(false);
    add("modal_dialog_button", "disabled", disabled);
}

void addCollectionAndLayouts(const AddShot& add) {
    // One flag drives two opposite settings: the first round centres the content with fixed
    // spacing, the second spaces it dynamically without centring.
    for (const bool dynamic : {false, true}) {
        auto* grid = new TVKCollectionView;
        grid->resize(360, 420);
        grid->setContentPadding(QSizeF(20, 50));
        grid->setContentSpacing(QSizeF(16, 16));
        grid->setColumnCount(2);
        grid->setCentersContent(!dynamic);
        grid->setUseDynamicSpacing(dynamic);
        auto* title = new QLabel(QStringLiteral("Summary"));
        // A new label has no fitted size of its own yet, so it is sized to its text before the
        // grid takes it.
        title->adjustSize();
        grid->setTitleView(title);
        // Five blocks in two columns leave the last row half full. Their heights alternate between
        // 60 and 70, so the two full rows hold unequal neighbours.
        for (int i = 0; i < 5; ++i)
            grid->addSubview(
                colouredBlock(QColor::fromHsv(200 + 25 * i, 70, 235), QSize(120, 60 + 10 * (i % 2)), QString::number(i + 1)));
        add("collection_view", dynamic ? "dynamic_spacing" : "centred", grid);
    }

    auto* stack = new TVKVerticalLayoutView;
    // The height of 10 is only a start: the three blocks need 40 + 60 + 20 = 120 plus any spacing,
    // so the shot shows how the view deals with its height. The blocks are likewise just 10 wide
    // in a view of 220.
    stack->resize(220, 10);
    for (const int height : {40, 60, 20}) stack->addSubview(colouredBlock(QColor(200, 220, 240), QSize(10, height)));
    add("vertical_layout_view", "normal", stack);

    auto* fitting = new TVKFittingLayoutView;
    fitting->resize(200, 10);
    fitting->addSubview(colouredBlock(QColor(240, 210, 200), QSize(80, 30)));
    QWidget* tall = colouredBlock(QColor(200, 240, 210), QSize(80, 80));
    // Puts the tall block beside the first one. Together they reach 180 across and 80 down, inside
    // the width of 200 but well past the starting height of 10.
    tall->move(100, 0);
    fitting->addSubview(tall);
    add("fitting_layout_view", "normal", fitting);

    for (const int selected : {0, 2}) {
        auto* group = new TVKSegmentedButtonView;
        for (const char* title : {"Day", "Week", "Month"}) group->addSubview(new QPushButton(title));
        // The buttons have to exist first: index 2 is "Month", the last of the three.
        group->setSelectedIndex(size_t(selected));
        group->adjustSize();
        add("segmented_button_view", selected == 0 ? "first_selected" : "last_selected", group);
    }
    auto* disabled = new TVKSegmentedButtonView;
    for (const char* title : {"Day", "Week", "Month"}) disabled->addSubview(new QPushButton(title));
    // Qt passes the disabled state on to child widgets, so the buttons need no calls of their own.
    disabled->setEnabled(false);
    disabled->adjustSize();
    add("segmented_button_view", "disabled", disabled);

    for (const bool coloured : {false, true}) {
        auto* fading = new TVKFadingScrollView;
        fading->setFrameShape(QFrame::NoFrame);
        fading->resize(220, 120);
        auto* credits =
            new QLabel(QStringLiteral("Design\nDevelopment\nTesting\nTranslations\nThanks to\n"
                                      "everyone who wrote in\nand to the early users"));
        credits->setAlignment(Qt::AlignHCenter);
        // Gives the label an opaque ground of its own inside the scroll area.
        credits->setAutoFillBackground(true);
        fading->setWidget(credits);
        // Lets the label follow the width of the viewport, so its centred lines are centred in the
        // view, while it can still be taller than the visible 120.
        fading->setWidgetResizable(true);
        // The plain shot keeps the default colours with a band of 10; the coloured one takes 24,
        // which leaves room to see both colours of each band.
        fading->setFadeHeight(coloured ? 24 : 10);
        if (coloured) {
            fading->setTopFadeColor(QColor(90, 140, 220));
            fading->setTopFadeColor2(QColor(220, 90, 140));
            fading->setBottomFadeColor(QColor(90, 180, 120));
            fading->setBottomFadeColor2(QColor(240, 200, 80));
        }
        add("fading_scroll_view", coloured ? "coloured_bands" : "normal", fading);
    }

    auto* grip = new TVKGripView;
    grip->resize(grip->sizeHint());
    add("grip_view", "normal", grip);
}

}  // namespace

// The groups share no widgets, so one can be moved or dropped without touching the others; the
// order here is the order in which their shots reach add.
void addActivityAndPaging(const AddShot& add) {
    addChevrons(add);
    addActivity(add);
    addProgressPanel(add);
    addPaging(add);
    addPagingSelection(add);
    addDialogButtons(add);
    addCollectionAndLayouts(add);
}

}  // namespace kit_gallery
