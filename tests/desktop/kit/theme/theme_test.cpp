// The theme: built-in colours and styles, overrides from a style file, palettes, and
// the colour texts it reads and writes.
#include "desktop/kit/theme/theme.h"

#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder, which goes away with the fixture. No style file exists
// in it until writeStyle runs, so a theme built before that has only the built-in styles.
struct ThemeTest : ::testing::Test {
    QTemporaryDir folder;
    QString stylePath() const { return folder.filePath("style.plist"); }
    // ASSERT_TRUE leaves only this helper. A failed write marks the test as failed, but the test
    // body goes on with no file or an old one.
    void writeStyle(const QVariantMap& styles) { ASSERT_TRUE(platform::writePropertyListToFile(styles, stylePath())); }
};

// QColor keeps each channel in 16 bits, so 0.58 comes back as about 0.579995; the tolerance
// absorbs that rounding.
void expectColor(const QColor& actual, double r, double g, double b, double a = 1.0) {
    EXPECT_NEAR(actual.redF(), r, 1e-3);
    EXPECT_NEAR(actual.greenF(), g, 1e-3);
    EXPECT_NEAR(actual.blueF(), b, 1e-3);
    EXPECT_NEAR(actual.alphaF(), a, 1e-3);
}

}  // namespace

TEST_F(ThemeTest, BuiltInStylesResolveToFontsColoursShadowsAndAlignments) {
    TVKColorList theme("TarvekColors", stylePath());  // no style file
    // The exact count means that adding or removing a built-in style needs a change here. The
    // colour count further down works the same way.
    EXPECT_EQ(theme.styleNames().size(), 28);

    const auto label = theme.fontAttributesForKey("headerLabelText");
    // Both the style and its parts can be absent, so they are asserted before they are
    // dereferenced; ASSERT leaves the test, where EXPECT would go on into an empty value.
    ASSERT_TRUE(label);
    ASSERT_TRUE(label->font && label->color && label->shadow);
    // A style without an alignment of its own leaves the member empty instead of filling in left,
    // so the two cases stay distinct.
    EXPECT_FALSE(label->alignment);
    EXPECT_EQ(label->font->family(), "Helvetica Neue");
    EXPECT_EQ(label->font->pixelSize(), 14);
    EXPECT_EQ(label->font->weight(), QFont::Normal);
    expectColor(*label->color, 0.58, 0.58, 0.58);
    expectColor(label->shadow->color, 0.05, 0.05, 0.05, 0.9);
    EXPECT_EQ(label->shadow->blurRadius, 2);
    // The offset is stored with y pointing up, so -2 means down. Qt's y axis points down, which is
    // why qtOffset() turns (0, -2) into (0, 2).
    EXPECT_EQ(label->shadow->offset, QSizeF(0, -2));
    EXPECT_EQ(label->shadow->qtOffset(), QPointF(0, 2));  // below the text

    const auto right = theme.fontAttributesForKey("headerLabelTextRight");
    ASSERT_TRUE(right && right->alignment);
    EXPECT_EQ(*right->alignment, Qt::AlignRight);

    const auto rank = theme.fontAttributesForKey("accountDashboardCurrentRankText");
    ASSERT_TRUE(rank && rank->font && rank->alignment);
    EXPECT_EQ(rank->font->weight(), QFont::Bold);
    EXPECT_EQ(rank->font->pixelSize(), 30);
    EXPECT_EQ(*rank->alignment, Qt::AlignHCenter);
    EXPECT_FALSE(rank->shadow);
    expectColor(*rank->color, 0.39, 0.42, 0.44);

    const auto news = theme.fontAttributesForKey("activityPaneNewsText");
    ASSERT_TRUE(news && news->font);
    EXPECT_EQ(news->font->weight(), QFont::Light);

    EXPECT_FALSE(theme.fontAttributesForKey("noSuchStyle"));
    expectColor(theme.colorWithKey("transparentTableViewSelectionColor"), 0.4, 0.4, 0.4, 0.3);
    // Zero alpha does not wipe the other channels: the grey of 0.8 must survive in a fully clear
    // colour.
    expectColor(theme.colorWithKey("backdropGradientEnd"), 0.8, 0.8, 0.8, 0.0);
    // An unknown colour key gives an invalid QColor, while an unknown style key gives an empty
    // optional, so callers test the two differently.
    EXPECT_FALSE(theme.colorWithKey("noSuchColour").isValid());
    EXPECT_EQ(theme.allKeys().size(), 14);

    // A static call: this style is fetched without a theme object and not through a key.
    const TextStyle about = TVKColorList::fontAttributesForAboutTitle();
    ASSERT_TRUE(about.font && about.color && about.shadow);
    EXPECT_EQ(about.font->family(), "Bree Serif");
    expectColor(*about.color, 0.56, 0.22, 0.0);
}

TEST_F(ThemeTest, StyleDrawsItsShadowBelowTheTextInItsColour) {
    TVKColorList theme("TarvekColors", stylePath());
    const auto style = theme.fontAttributesForKey("accountHeaderTotalText");  // white on a dark shadow, right
    ASSERT_TRUE(style);
    QImage image(200, 60, QImage::Format_ARGB32);
    // This green has red 0 and green 128, so a bare background pixel counts neither as white (all
    // above 230) nor as dark (all below 40).
    image.fill(QColor(0, 128, 0));
    {
        // The inner block ends the painter before the pixels are read back from the image.
        QPainter painter(&image);
        style->draw(painter, QRectF(0, 0, 200, 60), "88");
    }
    int white = 0, dark = 0, whiteLeftOfCentre = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Smoothed glyph edges blend with the background and may match neither test. Only
            // minimum counts are checked below, since exact ones depend on the font in use.
            if (c.red() > 230 && c.green() > 230 && c.blue() > 230) {
                ++white;
                // 100 is half of the 200-pixel width. Two right-aligned digits must lie wholly in
                // the other half.
                if (x < 100) ++whiteLeftOfCentre;
            }
            if (c.red() < 40 && c.green() < 40 && c.blue() < 40) ++dark;
        }
    EXPECT_GT(white, 20);
    EXPECT_GT(dark, 5);  // the shadow shows below the text
    EXPECT_EQ(whiteLeftOfCentre, 0);  // right-aligned
}

TEST_F(ThemeTest, OverridesReplaceWholeStylesWithTheirDefaults) {
    // The file is written before the theme is built because the constructor reads it. The values
    // mix numbers and texts on purpose of coverage: fontSize is the text "17", shadowRadius the
    // number 4, and both must be understood.
    writeStyle({
        {"activityPaneTitle", QVariantMap{{"fontColor", "rgba(255,0,0,0.50)"}}},
        {"headerTotalText", QVariantMap{{"fontName", "Helvetica Neue Bold"}}},
        {"headerSubtotalText", QVariantMap{{"fontName", "No Such Face Anywhere"}, {"fontSize", "17"}}},
        {"headerLabelText", QVariantMap{{"shadowColor", "rgba(0,0,255,1.00)"}}},
        {"headerLabelTextRight",
         QVariantMap{
             {"shadowColor", "rgba(0,0,0,1.00)"}, {"shadowRadius", 4}, {"shadowOffset", "{1, -3}"}, {"paragraphStyle", "left"}}},
        {"sourceListButtonText", QVariantMap{{"paragraphStyle", ""}, {"fontColor", "rgba(1,2,3)"}}},
        {"brandNewStyle", QVariantMap{{"paragraphStyle", "center"}}},
        {"accountPickerTitleText", QString("not a dictionary")},
    });
    TVKColorList theme("TarvekColors", stylePath());

    const auto title = theme.fontAttributesForKey("activityPaneTitle");
    ASSERT_TRUE(title && title->color);
    expectColor(*title->color, 1, 0, 0, 0.5);
    // The entry names only a colour, so the built-in font, shadow and alignment are gone: an
    // override is not merged with the style it replaces.
    EXPECT_FALSE(title->font);
    EXPECT_FALSE(title->shadow);
    EXPECT_FALSE(title->alignment);

    const auto total = theme.fontAttributesForKey("headerTotalText");
    ASSERT_TRUE(total && total->font);
    // With a font name but no size, the size becomes 13. The weight comes from the face name,
    // "Helvetica Neue Bold".
    EXPECT_EQ(total->font->pixelSize(), 13);
    EXPECT_EQ(total->font->weight(), QFont::Bold);
    EXPECT_FALSE(total->color);

    const auto fallback = theme.fontAttributesForKey("headerSubtotalText");
    ASSERT_TRUE(fallback && fallback->font);
    // An unknown face falls back to Helvetica Neue, yet the size given next to it is kept.
    EXPECT_EQ(fallback->font->family(), "Helvetica Neue");
    EXPECT_EQ(fallback->font->pixelSize(), 17);

    const auto shadowOnly = theme.fontAttributesForKey("headerLabelText");
    ASSERT_TRUE(shadowOnly && shadowOnly->shadow);
    // A shadow colour alone is enough to make a shadow; the radius then defaults to 2 and the
    // offset to (2, 2).
    EXPECT_EQ(shadowOnly->shadow->blurRadius, 2);
    EXPECT_EQ(shadowOnly->shadow->offset, QSizeF(2, 2));
    expectColor(shadowOnly->shadow->color, 0, 0, 1);
    EXPECT_FALSE(shadowOnly->font);

    const auto full = theme.fontAttributesForKey("headerLabelTextRight");
    ASSERT_TRUE(full && full->shadow && full->alignment);
    EXPECT_EQ(full->shadow->blurRadius, 4);
    // The text "{1, -3}" is read as width and height with the signs kept, in the same y-up sense
    // as the built-in offsets.
    EXPECT_EQ(full->shadow->offset, QSizeF(1, -3));
    EXPECT_EQ(*full->alignment, Qt::AlignLeft);

    const auto empty = theme.fontAttributesForKey("sourceListButtonText");
    ASSERT_TRUE(empty && empty->color);
    // An empty paragraphStyle sets no alignment and does not spoil the rest of the entry. The
    // colour text has no fourth part and reads as opaque.
    EXPECT_FALSE(empty->alignment);
    expectColor(*empty->color, 1 / 255.0, 2 / 255.0, 3 / 255.0, 1.0);

    // A name that is not among the built-in styles is added to the table.
    const auto added = theme.fontAttributesForKey("brandNewStyle");
    ASSERT_TRUE(added && added->alignment);
    EXPECT_EQ(*added->alignment, Qt::AlignHCenter);

    // Skipped: the built-in style stays.
    const auto kept = theme.fontAttributesForKey("accountPickerTitleText");
    ASSERT_TRUE(kept && kept->font);
    EXPECT_EQ(kept->font->pixelSize(), 14);
}

TEST_F(ThemeTest, ReloadAppliesTheFileOverTheCurrentTable) {
    // The theme is built while the file is still missing, so it starts from the built-in table and
    // sees the file only on a later reload.
    TVKColorList theme("TarvekColors", stylePath());
    writeStyle({{"headerTotalText", QVariantMap{{"fontColor", "rgba(0,255,0,1.00)"}}}});
    platform::UserDefaults defaults(folder.filePath("defaults.conf"));
    // The call stores the new path in the defaults and reloads, but from the path the theme
    // already has: the green checked below was written to stylePath().
    theme.setDebugStylePath("/somewhere/debug.plist", defaults);
    EXPECT_EQ(defaults.stringForKey("DebugStylePath"), "/somewhere/debug.plist");
    const auto total = theme.fontAttributesForKey("headerTotalText");
    ASSERT_TRUE(total && total->color);
    expectColor(*total->color, 0, 1, 0);
    EXPECT_FALSE(total->font);

    // A later file without the entry does not bring the built-in style back.
    writeStyle({});
    // The table is not rebuilt from the built-in styles here. An empty file has nothing to apply,
    // so the entry stays as the first file left it, without a font.
    theme.reload();
    EXPECT_FALSE(theme.fontAttributesForKey("headerTotalText")->font);
}

TEST_F(ThemeTest, CurrentPaletteFollowsThePreferenceAndFallsBackForIndexesOutOfRange) {
    platform::UserDefaults defaults(folder.filePath("defaults.conf"));
    ASSERT_EQ(TVKColorList::graphColors().size(), 6);
    for (const auto& palette : TVKColorList::graphColors()) EXPECT_EQ(palette.size(), 6);
    // Nothing has been stored yet, which must give the default palette.
    EXPECT_EQ(TVKColorList::currentGraphColors(defaults), TVKColorList::defaultGraphColors());

    // Six palettes take the indexes 0 to 5, so 6 is the first one past the end; it, -1 and a huge
    // index fall back to the default.
    const struct {
        QVariant stored;
        const TVKColorList::Palette& expected;
    } cases[] = {
        {0, TVKColorList::defaultGraphColors()},       {1, TVKColorList::autumnGraphColors()},
        {2, TVKColorList::countrysideGraphColors()},   {3, TVKColorList::eurolinerGraphColors()},
        {4, TVKColorList::flowerbedGraphColors()},     {5, TVKColorList::flyboyGraphColors()},
        {6, TVKColorList::defaultGraphColors()},       {-1, TVKColorList::defaultGraphColors()},
        {1000000, TVKColorList::defaultGraphColors()},
    };
    for (const auto& c : cases) {
        // The key is overwritten in each round, so a palette remembered from an earlier call would
        // fail the next case.
        defaults.setValue(TVKColorList::kGraphColorDefaultsKey, c.stored);
        EXPECT_EQ(TVKColorList::currentGraphColors(defaults), c.expected) << c.stored.toInt();
    }
    // The loop compares palettes only with each other's accessors; these two lines pin actual
    // colour values.
    expectColor(TVKColorList::flyboyGraphColors().first(), 0.22, 0.4, 0.57);
    expectColor(TVKColorList::flowerbedGraphColors().at(1), 0.97, 0.45, 0.68);
}

TEST(Colors, WebAndCssTexts) {
    // The CSS text drops fractions: 0.5 * 255 = 127.5 becomes 127. Alpha is written with two
    // decimals.
    EXPECT_EQ(kxf_colorToCSSColor(QColor::fromRgbF(0.5, 0.5, 0.5, 1)), "rgba(127,127,127,1.00)");
    EXPECT_EQ(kxf_colorToCSSColor(kxf_colorWithSimpleRed(128, 64, 255, 0.25)), "rgba(128,64,255,0.25)");
    // An invalid colour gives a null string, not merely an empty one.
    EXPECT_TRUE(kxf_colorToCSSColor(QColor()).isNull());

    const QColor half = kxf_colorWithCSSColor(kxf_colorToCSSColor(QColor::fromRgbF(0.2, 0.4, 0.6, 0.5)));
    EXPECT_NEAR(half.alphaF(), 0.5, 1e-3);
    const QColor spaced = kxf_colorWithCSSColor("rgba( 10 , 20,30 , 0.75 )");
    EXPECT_EQ(kxf_colorToCSSColor(spaced), "rgba(10,20,30,0.75)");
    EXPECT_NEAR(kxf_colorWithCSSColor("rgba(10,20,30)").alphaF(), 1.0, 1e-6);
    // A part that is no number reads as 0, and 999 is capped at 255.
    EXPECT_EQ(kxf_colorToCSSColor(kxf_colorWithCSSColor("rgba(x,20,999,0.5)")), "rgba(0,20,255,0.50)");

    const QColor orange = kxf_colorWithWebColor("#ff8000");
    EXPECT_NEAR(orange.redF(), 1.0, 1e-4);
    EXPECT_NEAR(orange.greenF(), 128 / 255.0, 1e-4);
    EXPECT_NEAR(orange.blueF(), 0.0, 1e-4);
    // The web reader wants "#" and six digits. A missing "#" or a seventh digit gives black, not
    // an invalid colour.
    EXPECT_EQ(kxf_colorWithWebColor("ff8000"), QColor(Qt::black));
    EXPECT_EQ(kxf_colorWithWebColor("#ff80000"), QColor(Qt::black));
    EXPECT_EQ(kxf_colorToWebColor(orange), "#ff8000");
    // The CSS text of this same grey says 127, so the two formats can differ by one for one
    // colour.
    EXPECT_EQ(kxf_colorToWebColor(QColor::fromRgbF(0.5, 0.5, 0.5)), "#808080");  // halves round up
    EXPECT_TRUE(kxf_colorToWebColor(QColor()).isNull());

    EXPECT_EQ(kxf_colorToWebColor(kxf_colorWithSimpleHue(120, 1, 1)), "#00ff00");
    // Hue is given in degrees, and a full turn of 360 lands on red.
    EXPECT_EQ(kxf_colorToWebColor(kxf_colorWithSimpleHue(360, 1, 1)), "#ff0000");
    // A shadow asked for with an invalid colour becomes black.
    EXPECT_EQ(tvk_shadowWithColor(QColor(), 3, {1, 1}).color, QColor(Qt::black));
}
