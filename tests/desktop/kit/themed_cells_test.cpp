// Themed cells: shrinking text by 1 pixel down to the floor then an ellipsis, the
// size with a shadow and two lines, the masked icon's cache, ranking arrows and
// colours, the badge's pill, the back button's pressed look, the pop-up button's
// chevron, the disabled picture and the small text views.
#include "desktop/kit/theme/theme.h"
#include "desktop/kit/themed_button_cells.h"
#include "desktop/kit/themed_text_cells.h"
#include "platform/foundation/bundle_images.h"

#include "kit_test_support.h"

#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using kit_test::at;
using kit_test::near;
using kit_test::render;

namespace {

// The style must have a font, since it is dereferenced unchecked. The advance is not rounded, so
// it can be compared with a frame to a fraction of a pixel.
double width(const QString& text, const TextStyle& style) { return QFontMetricsF(*style.font).horizontalAdvance(text); }

// A text that measures about `target` pixels in the style.
QString textOfWidth(const TextStyle& style, double target) {
    // Each step measures the text with one more "m" before adding it, so the result is never wider
    // than the target. It stays empty if a single "m" is already too wide.
    QString text;
    while (width(text + "m", style) <= target) text += "m";
    return text;
}

}  // namespace

TEST(TVKTextField, ShrinksOnePixelAtATimeToTheLargestFittingSize) {
    const TextStyle style = *TVKColorList::sharedColorList().fontAttributesForKey("activityPaneTitle");
    // A 130-pixel text in a 100-pixel frame has to shrink to roughly three quarters of its size,
    // so the full size cannot pass by chance.
    const QString text = textOfWidth(style, 130);
    const QRectF frame(0, 0, 100, 30);
    // The result is a separate style; the one passed in keeps its size, which the next checks
    // compare against.
    const TextStyle scaled = TVKTextField::scaleText(text, style, frame);
    const int size = scaled.font->pixelSize();
    EXPECT_LT(size, style.font->pixelSize());
    EXPECT_LE(width(text, scaled), 100);
    // Fitting alone would also hold for a size that is far too small. Raising a copy by one pixel
    // shows that the chosen size is the largest that fits.
    TextStyle larger = scaled;
    larger.font->setPixelSize(size + 1);
    EXPECT_GT(width(text, larger), 100);  // one more pixel would not fit

    TVKTextField field(text);
    field.setStyleName("activityPaneTitle");
    EXPECT_EQ(field.drawnStyle(frame).font->pixelSize(), style.font->pixelSize());  // not allowed to shrink
    field.setCanScaleText(true);
    EXPECT_EQ(field.drawnStyle(frame).font->pixelSize(), size);
    // Shrinking is still allowed at this point. Without a style name the field falls back to its
    // own font, and that font is left at its size.
    field.setStyleName(QString());
    EXPECT_EQ(field.drawnStyle(frame).font, field.font());  // its own text never shrinks
}

TEST(TVKTextField, ShrinkingStopsAtTheFloorForAnyWidth) {
    const TextStyle style = *TVKColorList::sharedColorList().fontAttributesForKey("activityPaneTitle");
    // No size fits a width of 0 or -5, so only the floor can end the shrinking there.
    for (double available : {40.0, 1.0, 0.0, -5.0}) {
        const TextStyle scaled = TVKTextField::scaleText("A long title that cannot fit", style, QRectF(0, 0, available, 20));
        EXPECT_EQ(scaled.font->pixelSize(), TVKTextField::kMinimumFontSize) << available;
    }
    // At the floor the text is cut with an ellipsis and nothing spills past the frame.
    TVKTextField field("A long title that cannot fit at all");
    field.setStyleName("activityPaneTitle");
    field.setCanScaleText(true);
    field.resize(40, 12);
    const QImage image = render(&field, 1.0, Qt::black);
    // Column 39 is the last one inside the 40-pixel field. A glyph chopped by the edge instead of
    // shortened by the ellipsis would colour it.
    for (int y = 0; y < 12; ++y) EXPECT_EQ(at(image, 39, y), QColor(Qt::black));
    // A field with no area must still get through painting.
    field.resize(0, 0);
    EXPECT_NO_FATAL_FAILURE(render(&field));
}

TEST(TVKTextField, SizeCountsTheShadowAndASecondLine) {
    TVKTextField field("Downloads");
    field.setStyleName("activityPaneTitle");
    const TextStyle style = field.textStyle();
    // The shadow is dereferenced for the expected sizes, so its absence has to stop the test here.
    ASSERT_TRUE(style.shadow.has_value());
    const double w = width("Downloads", style);
    const double h = QFontMetricsF(*style.font).height();
    // The shadow adds whole pixels whichever way it falls: the sign is dropped and a fraction cut,
    // so an offset of -2.5 would count as 2.
    const double sw = std::trunc(std::abs(style.shadow->offset.width()));
    const double sh = std::trunc(std::abs(style.shadow->offset.height()));
    EXPECT_EQ(field.cellSizeForBounds(QSizeF(1000, 10)), QSizeF(w + sw, h + sh));
    // The text is wider than 10 and the height has room for two lines, so two are counted. The
    // width stays that of the whole text and is not cut to the bounds.
    EXPECT_EQ(field.cellSizeForBounds(QSizeF(10, 1000)), QSizeF(w + sw, 2 * h + sh));
    // Just as narrow, but a height of 1 has no room for a second line, so the size is that of one
    // line.
    EXPECT_EQ(field.cellSizeForBounds(QSizeF(10, 1)), QSizeF(w + sw, h + sh));
}

TEST(TVKTextField, BothNamesOfTheStyleAreTold) {
    TVKTextField field;
    QSignalSpy spy(&field, &TVKTextField::styleNameChanged);
    // Both setters write one property: the value set under this name is read back as styleName and
    // told by the same signal.
    field.setFontAttributesName("activityPaneTitle");
    EXPECT_EQ(field.styleName(), "activityPaneTitle");
    EXPECT_EQ(spy.size(), 1);
    // Setting the value it already has through the other setter must not signal again.
    field.setStyleName("activityPaneTitle");
    EXPECT_EQ(spy.size(), 1);
}

TEST(TVKMaskedImageView, BuildsOncePerSizeAndRatio) {
    QImage red(64, 64, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    TVKMaskedImageView view;
    view.setImage(red);
    view.resize(40, 40);
    // Two paints at the same size and ratio must share one build.
    render(&view);
    render(&view);
    EXPECT_EQ(view.cacheBuilds(), 1);
    const QImage at2 = view.cachedImageForSize(QSizeF(40, 40), 2.0);  // another pixel ratio
    EXPECT_EQ(view.cacheBuilds(), 2);
    // The picture is built in device pixels: 40 at a ratio of 2 gives 80.
    EXPECT_EQ(at2.size(), QSize(80, 80));
    view.cachedImageForSize(QSizeF(40, 40), 2.0);
    EXPECT_EQ(view.cacheBuilds(), 2);
    view.setDrawShadow(true);  // keeps the cache, but the size changes
    // The shadow takes 5 pixels on each side, which leaves 40 - 10 = 30.
    EXPECT_EQ(view.imageRect(), QRectF(5, 5, 30, 30));
    // Asking for the earlier size again still finds its picture, so switching the shadow on did
    // not drop the cache by itself.
    view.cachedImageForSize(QSizeF(40, 40), 2.0);
    EXPECT_EQ(view.cacheBuilds(), 2);
    // Painting now asks for the 30 by 30 picture, which has not been built yet.
    render(&view);
    EXPECT_EQ(view.cacheBuilds(), 3);
    view.setDrawBorder(true);  // drops it
    view.cachedImageForSize(QSizeF(30, 30), 1.0);
    EXPECT_EQ(view.cacheBuilds(), 4);

    view.setDrawShadow(false);
    view.setDrawBorder(false);
    const QImage plain = render(&view, 1.0, Qt::blue);
    // Without the border nothing is masked, so the red reaches the corner.
    EXPECT_TRUE(near(at(plain, 1, 1), Qt::red));
    view.setDrawBorder(true);
    const QImage shaped = render(&view, 1.0, Qt::blue);
    EXPECT_TRUE(near(at(shaped, 0, 0), Qt::blue, 40));  // the rounded corner is cut away
    EXPECT_TRUE(near(at(shaped, 20, 20), Qt::red, 40));
    // At 8 by 8 the inset of 5 on each side leaves 8 - 10 = -2, a negative size that painting has
    // to survive.
    for (QSize size : {QSize(0, 0), QSize(8, 8)}) {  // shadow inset larger than the view
        view.setDrawShadow(true);
        view.resize(size);
        EXPECT_NO_FATAL_FAILURE(render(&view));
    }
}

TEST(TVKRankingTextField, ArrowColourAndSignFollowTheChange) {
    // Zero counts as up. A negative value is shown without its sign, since the arrow and the
    // colour already tell the direction.
    struct Case {
        double value;
        bool up;
        QString text;
        QColor color;
    } cases[] = {{3, true, "3", QColor::fromRgbF(0.5f, 0.67f, 0.34f)},
                 {0, true, "0", QColor::fromRgbF(0.5f, 0.67f, 0.34f)},
                 {-12, false, "12", QColor::fromRgbF(0.64f, 0.16f, 0.22f)}};
    for (const Case& c : cases) {
        TVKRankingTextField field;
        field.setValue(c.value);
        field.resize(80, 24);
        EXPECT_EQ(field.isUp(), c.up);
        EXPECT_EQ(field.displayText(), c.text);
        EXPECT_EQ(field.textColor(), c.color);
        const QSize arrow = platform::bundleImageSize(c.up ? "rank_up" : "rank_down");
        const QRectF image = field.imageRect(QRectF(0, 0, 80, 24));
        const double tw = QFontMetricsF(field.font()).horizontalAdvance(c.text);
        // Arrow and text are centred together around 40: with a 20-pixel text and a 10-pixel arrow
        // the arrow would start at 25. The 2-pixel gap before the text is not part of this sum.
        EXPECT_DOUBLE_EQ(image.x(), 40 - (tw + arrow.width()) / 2.0);
        // The up arrow sits 2 pixels lower than exact centring would put it; the down arrow is not
        // shifted.
        EXPECT_DOUBLE_EQ(image.y(), 12 - arrow.height() / 2.0 + (c.up ? 2 : 0));
        EXPECT_DOUBLE_EQ(field.textOrigin(QRectF(0, 0, 80, 24)).x(), image.right() + 2);
    }
    TVKRankingTextField formatted;
    // The formatter is handed the value without its sign, so -4 gives "4 places".
    formatted.setFormatter([](double v) { return QString("%1 places").arg(v); });
    formatted.setValue(-4);
    EXPECT_EQ(formatted.displayText(), "4 places");
}

TEST(TVKBadgeLabel, PillAroundTheText) {
    TVKBadgeLabel badge("12");
    const double tw = QFontMetricsF(badge.font()).horizontalAdvance("12");
    // The height is a fixed 8 and does not come from the font metrics.
    EXPECT_EQ(badge.textSize(), QSizeF(tw, 8));
    // 13 is the 3 pixels left of the pill plus its 10 of padding. The text width is rounded up so
    // the pill fits: a text of 11.5 gives a hint of 25, and the pill ends at 24.5.
    EXPECT_EQ(badge.sizeHint(), QSize(int(std::ceil(tw)) + 13, 12));
    EXPECT_EQ(badge.pillRect(), QRectF(3, 0, tw + 10, 12));
    badge.resize(badge.sizeHint());
    const QImage image = render(&badge, 2.0, Qt::white);
    EXPECT_EQ(at(image, 1, 6), QColor(Qt::white));  // left of the pill
    EXPECT_NE(at(image, badge.pillRect().center().x(), 1), QColor(Qt::white));  // the pill
}

TEST(TVKBackButton, PressedUsesTheSelectedPictures) {
    TVKBackButton button("Back");
    button.resize(button.sizeHint());
    EXPECT_EQ(button.bezelImageNames().first(), "back_button_left");
    const QImage normal = render(&button);
    // setDown changes the pressed state without a click, so no press or release handling takes
    // part.
    button.setDown(true);
    EXPECT_EQ(button.bezelImageNames(),
              QStringList({"back_button_left_selected", "back_button_middle_selected", "back_button_right_selected"}));
    const QImage pressed = render(&button);
    // Comparing the same pixel in both renders shows that the selected names reach the painting,
    // not only the list.
    EXPECT_NE(at(normal, 8, button.height() / 2), at(pressed, 8, button.height() / 2));
}

TEST(TVKPopUpButton, ValueFontAndChevronPlace) {
    TVKPopUpButton button;
    button.addItems({"Revenue", "Units"});
    EXPECT_EQ(button.fontSize(), 22);
    // The size also picks the face: medium at 22, regular at 14.
    EXPECT_EQ(button.valueFont().family(), tvk_fontWithFace("Helvetica Neue Medium", 22).family());
    EXPECT_EQ(button.valueFont().weight(), tvk_fontWithFace("Helvetica Neue Medium", 22).weight());
    button.setFontSize(14);
    EXPECT_EQ(button.valueFont().weight(), tvk_fontWithFace("Helvetica Neue", 14).weight());
    const QSize chevron = platform::bundleImageSize("chevron_analysis");
    // The chevron follows the text of the current item, which is the first one added.
    const double tw = QFontMetricsF(button.valueFont()).horizontalAdvance("Revenue");
    const QRectF r = button.chevronRect(QRectF(0, 0, 200, 30));
    // Both coordinates are floored to land on whole pixels: a text of 70.6 puts the chevron at 78,
    // and a chevron 7 high would sit at 11, not 11.5.
    EXPECT_EQ(r, QRectF(std::floor(tw) + 8, std::floor((30.0 - chevron.height()) / 2), chevron.width(), chevron.height()));
    button.resize(200, 30);
    const QImage image = render(&button, 1.0, Qt::white);
    EXPECT_NE(at(image, r.center().x(), r.center().y()), QColor(Qt::white));
    EXPECT_EQ(at(image, 199, 2), QColor(Qt::white));  // no bezel
}

TEST(TVKImageButton, DisabledShowsItsOwnPicture) {
    TVKImageButton button;
    button.setImageName("rank_up");
    EXPECT_EQ(button.drawnImageName(), "rank_up");
    button.setEnabled(false);
    EXPECT_EQ(button.drawnImageName(), "rank_up");  // no disabled picture set
    // Set while the button is disabled, the name takes effect at once. Enabling the button returns
    // to the first picture without setting it again.
    button.setDisabledImageName("rank_down");
    EXPECT_EQ(button.drawnImageName(), "rank_down");
    button.setEnabled(true);
    EXPECT_EQ(button.drawnImageName(), "rank_up");
}

TEST(SmallTextCells, Geometry) {
    CenteredButton button("Export");
    button.resize(120, 30);
    EXPECT_EQ(button.titleRect(), QRectF(0, 0, 120, 30));
    QImage icon(10, 10, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::red);
    button.setImage(icon);
    // The picture is scaled to a square of the button's height less 2 at the top and bottom, 30 -
    // 4 = 26, whatever its own size.
    EXPECT_EQ(button.imageRect(), QRectF(4, 2, 26, 26));
    // The title begins where the picture ends, at 4 + 26 = 30, and gets the remaining 90 pixels.
    EXPECT_EQ(button.titleRect(), QRectF(30, 0, 90, 30));
    EXPECT_TRUE(near(at(render(&button), 17, 15), Qt::red));
    // The picture still claims its space, so the title's width would turn negative here; it is
    // held at 0.
    button.resize(0, 0);
    EXPECT_EQ(button.titleRect().width(), 0);

    EmbossedTextLabel embossed("apps");
    embossed.resize(100, 30);
    const double th = QFontMetricsF(embossed.font()).height();
    // The text sits 1 pixel below the centre: a height of 16 gives 7 + 1 = 8. It starts at 3 but
    // keeps the full width of 100, so the rectangle reaches past the right edge.
    EXPECT_EQ(embossed.textRect(), QRectF(3, (30 - th) / 2 + 1, 100, th));

    VerticallyAlignedTextLabel aligned("Total");
    aligned.resize(100, 30);
    // The text area starts 3.5 pixels down and loses that much height.
    EXPECT_EQ(aligned.textRect(), QRectF(0, 3.5, 100, 26.5));
    aligned.resize(0, 0);
    // With no height to take 3.5 from, the result stops at 0 instead of going negative.
    EXPECT_EQ(aligned.textRect().height(), 0);
}
