// The Details module's rules without widgets: star texts, bar widths, version order,
// the translation language, header titles, the split's limit, the pop-over's section
// heights, the list menus and the product drag payload.
#include "desktop/modules/details/details_rules.h"

#include <QLocale>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace details;

namespace {

// A rating goes to the nearest half star and a tie goes up: 3.7 becomes 3.5 and shows three stars
// and the half sign, 1.25 becomes 1.5 and 2.75 becomes 3. Both ties are exact in binary, so
// floating-point noise does not decide them.
TEST(DetailsRules, StarTextRoundsToTheNearestHalf) {
    const QString star(QChar(0x2605));
    const QString half(QChar(0x00BD));
    const struct {
        double rating;
        QString text;
    } cases[] = {{3.7, star.repeated(3) + half},
                 {4.8, star.repeated(5)},
                 {1.25, star + half},
                 {0.2, QString("")},
                 {2.75, star.repeated(3)}};
    for (const auto& c : cases) EXPECT_EQ(starText(c.rating), c.text) << c.rating;
    // A missing rating must give a null string. isNull() is asked because QString's == treats null
    // and empty alike and would accept either.
    EXPECT_TRUE(starText(std::nullopt).isNull());
}

TEST(DetailsRules, BreakdownBarsAreFilledInWholePointsRoundedUp) {
    EXPECT_EQ(filledBarWidth(1.0, 150), 150);
    EXPECT_EQ(filledBarWidth(0.5, 150), 75);
    // 0.501 of 150 is 75.15, so a fraction of a point already fills the next one, while the exact
    // 75 above stays 75.
    EXPECT_EQ(filledBarWidth(0.501, 150), 76);
    EXPECT_EQ(filledBarWidth(0.0, 150), 0);
}

TEST(DetailsRules, VersionsSortAsPlainStringsAndTheListStartsWithAllVersions) {
    // Versions compare character by character: "1.10" comes before "1.9" because '1' is lower than
    // '9' in the third place. The repeated 1.9 is kept once.
    const QStringList sorted = sortedVersions({"1.9", "1.10", "1.9", "", "2.0"});
    EXPECT_EQ(sorted, QStringList({"1.10", "1.9", "2.0"}));
    // versionListTitles turns the ascending order round: 1.0, 1.1, 2.0 becomes 2.0, 1.1, 1.0 below
    // the fixed first title.
    EXPECT_EQ(versionListTitles(sortedVersions({"1.0", "2.0", "1.1"})), QStringList({"All Versions", "2.0", "1.1", "1.0"}));
    // 1.9 sorts after 1.10, so it counts as the last version.
    EXPECT_EQ(sortedVersions({"1.10", "1.9"}).last(), "1.9");
}

TEST(DetailsRules, TranslationLanguageIsTheFirstPreferredCutToTwoCharacters) {
    EXPECT_EQ(translationLanguageCode({"pt-BR", "en-US"}), "pt");
    EXPECT_EQ(translationLanguageCode({"de"}), "de");
    EXPECT_EQ(translationLanguageCode({}), "en");
    EXPECT_EQ(translationLanguageCode({"zh-Hant"}), "zh");
    // The C and POSIX locales name no language.
    for (const QStringList& none :
         {QStringList{"C"}, QStringList{"POSIX"}, QStringList{"c"}, QStringList{""}, QLocale::c().uiLanguages()})
        EXPECT_EQ(translationLanguageCode(none), "en") << none.join(',').toStdString();
    EXPECT_EQ(translationLanguageCode({"EN-gb"}), "en");
}

TEST(DetailsRules, HeaderTitlesFollowTheTotalsSettingAndThePublishedFigures) {
    const HeaderTitles on = headerTitles(true, false, false);
    EXPECT_EQ(on.revenue, "total revenue");
    EXPECT_EQ(on.units, "total units");
    // With the first argument false the titles hinge on the two flags after it: both set give the
    // plain words, neither set gives null titles.
    const HeaderTitles off = headerTitles(false, true, true);
    EXPECT_EQ(off.revenue, "revenue");
    EXPECT_EQ(off.units, "units");
    const HeaderTitles unpublished = headerTitles(false, false, false);
    EXPECT_TRUE(unpublished.revenue.isNull());
    EXPECT_TRUE(unpublished.units.isNull());
}

TEST(DetailsRules, TheListNeverTakesTheRightPanesLastSevenHundredPoints) {
    EXPECT_EQ(maxListWidth(1000, 1000), 300);  // W - 700 wins over 0.7 P
    EXPECT_EQ(maxListWidth(400, 1500), 280);  // 0.7 P wins
    // 1200.6 - 700 is 500.6 and 0.7 of 999.9 is 699.93; the smaller one wins and loses its
    // fraction, where rounding would give 501.
    EXPECT_EQ(maxListWidth(999.9, 1200.6), 500);
}

TEST(DetailsRules, PopoverSectionHeightsByRowCount) {
    // Pairs of row count and height: none and one row both take 66, the second and third add 28
    // apiece, and after that the height stays at 122.
    const int partners[][2] = {{0, 66}, {1, 66}, {2, 94}, {3, 122}, {5, 122}};
    for (const auto& c : partners) EXPECT_EQ(partnerSectionHeight(c[0]), c[1]) << c[0];
    const int competitors[][2] = {{0, 60}, {1, 96}, {2, 124}, {3, 152}, {4, 152}};
    for (const auto& c : competitors) EXPECT_EQ(competitorSectionHeight(c[0]), c[1]) << c[0];
}

// Flattens a menu to strings so that order, wording and separators are compared in one go. A check
// mark does not show up here and has to be tested on the entry itself.
QStringList titles(const QList<MenuEntry>& entries) {
    QStringList result;
    for (const auto& entry : entries) result.append(entry.separator ? QStringLiteral("-") : entry.title);
    return result;
}

TEST(DetailsRules, ProductMenusForOneAndSeveralRows) {
    ProductMenuState one;
    one.hasDisplayName = true;
    one.collectionsWithout = {"Games"};
    EXPECT_EQ(titles(productMenuEntries(one)),
              QStringList({"Rename", "Reset Display Name", "-", "Configure Product...", "Hide Product", "Open in iTunes", "-",
                           "Create Collection with Product", "Add to Collection", "-", "Show Hidden Products"}));

    // Against the menu above, the hidden flag turns "Hide Product" into "Show Product", and
    // without a display name there is nothing to reset. This purchase in a collection's list also
    // gets neither the iTunes nor the create and add entries, but can be removed from the
    // collection.
    ProductMenuState hiddenPurchase;
    hiddenPurchase.hidden = true;
    hiddenPurchase.inAppPurchase = true;
    hiddenPurchase.inCollectionList = true;
    EXPECT_EQ(titles(productMenuEntries(hiddenPurchase)), QStringList({"Rename", "-", "Configure Product...", "Show Product", "-",
                                                                       "Remove from Collection", "-", "Show Hidden Products"}));

    // Several rows: no separator opens the menu, and no "Add to Collection" without collections.
    ProductMenuState several;
    several.plural = true;
    several.showHiddenApps = true;
    const auto entries = productMenuEntries(several);
    EXPECT_EQ(titles(entries), QStringList({"Create Collection with Products", "-", "Show Hidden Products"}));
    // Showing hidden products is reported by the check mark; the entry's title is the same as in
    // the menus above.
    EXPECT_TRUE(entries.last().checked);
}

TEST(DetailsRules, DropsAreTakenOnlyFromTheSameAccountsOwnPayload) {
    QMimeData data;
    writeProductDrag(&data, "x-store://A/TVKConnectAccount/p1", {"x-store://A/TVKProduct/p1", "x-store://A/TVKProduct/p2"});
    EXPECT_EQ(productUrisFromDrop(&data, "x-store://A/TVKConnectAccount/p1").size(), 2);
    EXPECT_TRUE(productUrisFromDrop(&data, "x-store://A/TVKConnectAccount/p2").isEmpty());

    // These payloads carry the right MIME type but the wrong content: no JSON, JSON without an
    // account, and a string where the list of products belongs. They must come back as an empty
    // list.
    const struct {
        const char* name;
        QByteArray payload;
    } bad[] = {{"plain list", "x-store://A/TVKProduct/p1\nx-store://A/TVKProduct/p2"},
               {"no account", R"({"products":["x-store://A/TVKProduct/p1"]})"},
               {"not a list", R"({"account":"x-store://A/TVKConnectAccount/p1","products":"x"})"}};
    for (const auto& c : bad) {
        QMimeData foreign;
        foreign.setData(kProductMimeType, c.payload);
        EXPECT_TRUE(productUrisFromDrop(&foreign, "x-store://A/TVKConnectAccount/p1").isEmpty()) << c.name;
    }
    // A valid product URI offered as plain text is refused too, because the product MIME type is
    // absent.
    QMimeData text;
    text.setText("x-store://A/TVKProduct/p1");
    EXPECT_TRUE(productUrisFromDrop(&text, "x-store://A/TVKConnectAccount/p1").isEmpty());
}

}  // namespace
