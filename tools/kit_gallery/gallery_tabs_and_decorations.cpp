// The gallery's shots of the folder tabs, the backgrounds and decorative views, the
// star rating and summary box, and the small interactive views.
#include "tools/kit_gallery/gallery.h"

#include "desktop/kit/background_views.h"
#include "desktop/kit/decorative_scroll_views.h"
#include "desktop/kit/folder_view.h"
#include "desktop/kit/small_interactive_views.h"
#include "desktop/kit/star_view.h"
#include "shelf/desktop/kit/summary_box.h"

#include "platform/foundation/bundle_images.h"

#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kit_gallery {

namespace {

// Hover has no look of its own in some views; the shot shows that it changes nothing.
void markHovered(QWidget* widget) { widget->setAttribute(Qt::WA_UnderMouse); }

// A data source that lives as long as the folder view it serves.
class GallerySource : public QObject, public TVKFolderViewDataSource {
public:
    // The tabs are moved in, and the view to be served is passed as the parent, which is what ties
    // the two lifetimes together.
    GallerySource(QList<TVKFolderTab> tabs, QObject* parent) : QObject(parent), m_tabs(std::move(tabs)) {}
    // Returns the list by value, so the view gets its own and cannot change the one kept here. The
    // same tabs come back on every call, whichever view asks.
    QList<TVKFolderTab> tabsForFolderView(TVKFolderView*) override { return m_tabs; }
    // Left empty on purpose: the interface calls for it, but a still picture has nothing to update
    // when the selection moves.
    void selectedTabChanged(TVKFolderView*, int) override {}

private:
    QList<TVKFolderTab> m_tabs;
};

// Each tab has a different texture name, so the picture shows which tab is which even without
// reading the titles. Three is the smallest count that has a first, a middle and a last tab.
QList<TVKFolderTab> financeTabs() {
    return {TVKFolderTab(QStringLiteral("Reconcile"), Qt::white, QStringLiteral("tab_texture_green")),
            TVKFolderTab(QStringLiteral("Partners"), Qt::white, QStringLiteral("tab_texture_gold")),
            TVKFolderTab(QStringLiteral("Reports"), Qt::white, QStringLiteral("tab_texture_orange"))};
}

void addFolderTabs(const AddShot& add) {
    // Builds a folder view from a list of tabs and the index to select. States that need more than
    // that, such as hovered or disabled, change the returned view before it is added.
    const auto make = [](QList<TVKFolderTab> tabs, int selected) {
        auto* view = new TVKFolderView;
        view->resize(560, 110);
        // The source goes in before the index is set, so that the index refers to tabs the view
        // can already ask for.
        view->setDataSource(new GallerySource(std::move(tabs), view));
        view->setSelectedIndex(selected);
        return view;
    };
    add("folder_view", "selected_first", make(financeTabs(), 0));
    add("folder_view", "selected_middle", make(financeTabs(), 1));
    add("folder_view", "selected_last", make(financeTabs(), 2));
    auto* hovered = make(financeTabs(), 1);
    // Sets the attribute that underMouse() reads, without sending an enter event. A view that
    // reacts to events alone would not notice it.
    markHovered(hovered);
    add("folder_view", "hovered", hovered);
    auto* disabled = make(financeTabs(), 0);
    disabled->setEnabled(false);
    add("folder_view", "disabled", disabled);
    // With two tabs, index 1 is both the second and the last, so there is no tab after the
    // selected one.
    add("folder_view", "two_tabs",
        make({TVKFolderTab(QStringLiteral("Analysis"), Qt::white, QStringLiteral("tab_texture_green")),
              TVKFolderTab(QStringLiteral("Reviews"), Qt::white, QStringLiteral("tab_texture_gold"))},
             1));
    // An empty list with index 0: the index points at no tab, so the view has to draw its body
    // with nothing selected.
    add("folder_view", "no_tabs", make({}, 0));
    auto* overlaid = make(financeTabs(), 2);
    auto* overlay = new QLabel(QStringLiteral("Controls on the folder body"));
    overlay->setAlignment(Qt::AlignCenter);
    // White text, because the label has no background of its own and lies directly on the folder
    // body.
    overlay->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    overlaid->setOverlayView(overlay);
    add("folder_view", "with_overlay", overlaid);
}

void addStars(const AddShot& add) {
    // The arguments are the rating, then the light style, then the well. The size varies as well,
    // so a call has to give one that suits its style, such as 90 by 16 for the well.
    const auto make = [](double stars, bool light, bool well, QSize size) {
        auto* view = new TVKStarView;
        view->setNumberOfStars(stars);
        view->setLightStyle(light);
        view->setStarWell(well);
        view->resize(size);
        return view;
    };
    add("star_view", "empty", make(0, false, false, QSize(76, 18)));
    // The state name spells the rating with an underscore for the decimal point: 3.5 becomes
    // "3_5".
    add("star_view", "rating_3_5", make(3.5, false, false, QSize(76, 18)));
    add("star_view", "rating_5", make(5, false, false, QSize(76, 18)));
    add("star_view", "light_4_5", make(4.5, true, false, QSize(70, 16)));
    add("star_view", "well_2_5", make(2.5, false, true, QSize(90, 16)));

    // The locale is fixed, so the separators in the picture do not depend on the settings of the
    // machine that draws it.
    auto formatter =
        std::make_shared<platform::NumberFormatter>(platform::NumberFormatter::Style::Decimal, QStringLiteral("en_US"));
    // With at least two decimals, 1234.5 is padded to end in .50, while 98765.25 already has both,
    // so the figures line up in form.
    formatter->setMinimumFractionDigits(2);
    // The rows and the options share one map, and the options sit under a key of their own. The
    // map keeps its entries in key order, so Country comes before Proceeds and Units, whatever
    // order they are written in here. The text value shows a row that is not a number.
    QVariantMap data{{QStringLiteral("Units"), 1234.5},
                     {QStringLiteral("Proceeds"), 98765.25},
                     {QStringLiteral("Country"), QStringLiteral("United Kingdom")},
                     {SummaryBox::kOptionsKey,
                      QVariantMap{{QStringLiteral("title"), QStringLiteral("Summary")},
                                  {QStringLiteral("formatter"), QVariant::fromValue(SummaryBox::Formatter(formatter))}}}};
    auto* box = new SummaryBox(data);
    // The box works out its own height from the data, so rows can be added above without changing
    // a number here. The cast drops any fraction of a pixel.
    box->resize(260, int(box->calculatedHeight()));
    add("summary_box", "normal", box);
}

void addBackgrounds(const AddShot& add) {
    // One flag drives both the shadow and the top line, so the second shot shows them together and
    // neither appears alone.
    const auto image = [](bool decorated) {
        auto* view = new TVKImageBackgroundView;
        view->setBackgroundImageName(QStringLiteral("dashboard_background_3"));
        view->setHasShadow(decorated);
        view->setTopBorder(decorated);
        view->resize(200, 90);
        return view;
    };
    add("image_background_view", "normal", image(false));
    add("image_background_view", "shadow_and_top_line", image(true));

    const auto header = [](bool hide) {
        auto* view = new TVKHeaderView;
        view->setHideBottomLine(hide);
        view->resize(300, 56);
        return view;
    };
    add("tiled_header_view", "normal", header(false));
    add("tiled_header_view", "hide_bottom_line", header(true));

    // The background belongs to the scroll view, not to the label inside it. The margin of 20
    // keeps the label's text clear of its own edge.
    auto* scroll = new TVKScrollView;
    scroll->setBackgroundImageName(QStringLiteral("dashboard_background"));
    auto* card = new QLabel(QStringLiteral("Content on the tiled background"));
    card->setMargin(20);
    scroll->setWidget(card);
    scroll->resize(260, 120);
    add("scroll_view", "normal", scroll);

    // The two colour keys are set even when the gradient is off, so the "off" shot differs from
    // the normal one by the flag alone and shows that the keys by themselves do not decide it.
    const auto gradient = [](bool on) {
        auto* box = new TVKGradientBox;
        box->setHasGradient(on);
        box->setGradientStartingColorKey(QStringLiteral("backdropGradientStart"));
        box->setGradientEndingColorKey(QStringLiteral("backdropGradientEnd"));
        box->resize(160, 90);
        return box;
    };
    add("gradient_box", "normal", gradient(true));
    add("gradient_box", "off", gradient(false));

    const auto coloured = [](bool shadow) {
        auto* view = new TVKColoredBackgroundView;
        view->setBackgroundColor(QColor(236, 238, 240));
        view->setDrawShadow(shadow);
        // The border colour is set only along with the shadow. In the normal shot it stays at
        // whatever the view starts with.
        if (shadow) view->setTopBorderColor(QColor(170, 170, 170));
        view->resize(200, 60);
        return view;
    };
    add("colored_background_view", "normal", coloured(false));
    add("colored_background_view", "shadow_and_top_border", coloured(true));

    auto* divider = new TVKDividerView;
    // Tall and narrow, 20 by 100, since this line runs vertically; the rule below gets the
    // opposite shape, 200 by 12.
    divider->resize(20, 100);
    add("divider_view", "normal", divider);
    auto* rule = new TVKHorizontalRule;
    rule->resize(200, 12);
    add("themed_horizontal_rule", "normal", rule);
    auto* grey = new GradientBackgroundView;
    grey->resize(160, 90);
    add("gradient_background_view", "normal", grey);
    auto* white = new WhiteBackgroundView;
    white->resize(160, 60);
    add("white_background_view", "normal", white);

    // The first page added becomes the current one, so that is the page in the picture. The second
    // is there so that the view has something to switch to, and its absence from the shot is
    // expected.
    auto* tabs = new TVKTransparentTabView;
    tabs->addTab(new QLabel(QStringLiteral("The first page, without tabs or frame")), QStringLiteral("One"));
    tabs->addTab(new QLabel(QStringLiteral("The second page")), QStringLiteral("Two"));
    tabs->resize(260, 60);
    add("transparent_tab_view", "normal", tabs);

    const auto scroller = [](bool pressed) {
        auto* bar = new TVKTransparentScroller(Qt::Vertical);
        // The range comes before the value because a scroll bar clamps a value to the range it has
        // at that moment.
        bar->setRange(0, 100);
        // By Qt's usual proportions the handle takes 40 / (100 + 40), about two sevenths of the
        // groove, and a value of 30 places it 30 percent of the way along its travel. Both ends of
        // the groove stay visible.
        bar->setPageStep(40);
        bar->setValue(30);
        bar->setSliderDown(pressed);
        bar->resize(14, 140);
        return bar;
    };
    add("transparent_scroller", "normal", scroller(false));
    add("transparent_scroller", "pressed", scroller(true));

    // The wheel handling cannot be seen in a still picture, so this shot covers just the frame and
    // the content.
    auto* passThrough = new TVKPassThroughScrollView;
    passThrough->setWidget(new QLabel(QStringLiteral("Wheel events go to the enclosing view")));
    passThrough->resize(260, 60);
    add("pass_through_scroll_view", "normal", passThrough);
}

// Scales without keeping the proportions, which is the default for scaled(), so the result is
// exactly 64 by 64, like the views that show it. A null image stays null when scaled. The picture
// is fetched again on each call.
QImage galleryIcon() { return platform::bundleImage(QStringLiteral("dashboard_background_2")).scaled(64, 64); }

void addSmallViews(const AddShot& add) {
    // Puts a scroll area and an accessory into one view, then scrolls by the given amount. Callers
    // pass 0 for the resting position and 6 for a slight shift.
    const auto syncing = [](int scrolled) {
        auto* view = new TVKPositionSyncingView;
        view->resize(260, 140);
        auto* scroll = new QScrollArea(view);
        scroll->setGeometry(0, 0, 260, 140);
        // The blank lines make the label taller than the 140 pixel scroll area. Without that the
        // bar would have no range, and the value set below would be clamped to 0.
        auto* content = new QLabel(QStringLiteral("Scrolled content\n\n\n\n\n\n\n\n\n\n\n\n\nEnd"));
        content->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        content->setMargin(8);
        scroll->setWidget(content);
        view->setScrollView(scroll);
        auto* accessory = new QLabel(QStringLiteral("Accessory"));
        accessory->setStyleSheet(QStringLiteral("background: #3b7bd4; color: white; padding: 3px;"));
        view->setAccessoryView(accessory);
        // The view is built in code, so this setup call is made by hand. It comes after both the
        // scroll view and the accessory are set, so that it finds them in place, and before the
        // bar is moved.
        view->awakeFromNib();
        scroll->verticalScrollBar()->setValue(scrolled);
        return view;
    };
    add("position_syncing_view", "normal", syncing(0));
    add("position_syncing_view", "scrolled", syncing(6));

    const auto pickable = [](bool over) {
        auto* view = new TVKPickableImageView;
        view->setImage(galleryIcon());
        // This view has a setter for its hover state, so the shot uses that and not markHovered.
        view->setMouseOver(over);
        view->resize(64, 64);
        return view;
    };
    add("pickable_image_view", "normal", pickable(false));
    add("pickable_image_view", "hovered", pickable(true));

    auto* clickable = new KXClickableImageView;
    clickable->setImage(galleryIcon());
    clickable->resize(64, 64);
    add("clickable_image_view", "normal", clickable);

    auto* partLink = new KXHyperLinkTextField;
    // The text holds <, > and &, which mean something in rich text, so the shot shows whether they
    // come out as plain characters.
    partLink->setPlainText(QStringLiteral("Read <the terms> & conditions first"));
    // The link starts at character 5 and is 11 long: counting from 0, "<" is at 5 and ">" at 15,
    // so it covers "<the terms>" with both brackets. Changing the sentence means counting again.
    partLink->addHyperLink(QStringLiteral("https://example.com/terms"), 5, 11);
    // The hint is read after the text and link are in place, since it depends on them. The extra
    // 10 by 6 leaves a little room around the text.
    partLink->resize(partLink->sizeHint() + QSize(10, 6));
    add("hyperlink_text_field", "part_link", partLink);
    auto* wholeLink = new KXHyperLinkTextField;
    wholeLink->setPlainText(QStringLiteral("Open in the store"));
    wholeLink->setLinkUrl(QStringLiteral("https://example.com/store"));
    wholeLink->setOmitUnderline(true);
    wholeLink->setLinkColor(QColor(40, 120, 60));
    // Called once the address, underline and colour are all set, so that the setup sees the final
    // values. The size is taken after it for the same reason.
    wholeLink->awakeFromNib();
    wholeLink->resize(wholeLink->sizeHint() + QSize(10, 6));
    add("hyperlink_text_field", "whole_link", wholeLink);

    auto* panel = new KXClosablePanel;
    // Giving the panel to the layout's constructor installs the layout on it, and the label added
    // next becomes the panel's child.
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(new QLabel(QStringLiteral("A panel that closes on Ctrl+W")));
    panel->resize(240, 60);
    add("closable_panel", "normal", panel);

    const auto popUp = [](bool enabled) {
        auto* button = new TVKDelegatingPopUpButton;
        button->addItems({QStringLiteral("All Countries"), QStringLiteral("Top Countries")});
        button->setEnabled(enabled);
        // The width depends on the titles, so the hint is read after the items are added.
        button->resize(button->sizeHint());
        return button;
    };
    add("delegating_pop_up_button", "normal", popUp(true));
    auto* hovered = popUp(true);
    markHovered(hovered);
    add("delegating_pop_up_button", "hovered", hovered);
    add("delegating_pop_up_button", "disabled", popUp(false));
}

}  // namespace

// The entry point for these shots. Each helper receives the same callback and uses no result of
// another, so their order decides only the order in which the shots are added.
void addTabsAndDecorations(const AddShot& add) {
    addFolderTabs(add);
    addStars(add);
    addBackgrounds(add);
    addSmallViews(add);
}

}  // namespace kit_gallery
