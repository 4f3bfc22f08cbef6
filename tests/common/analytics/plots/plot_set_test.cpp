// The plot and plot set model and its derivations: x values of three kinds,
// y values with hidden zeros, axis orders, maxima, colours, labels, highlight
// widths, formatting, and the top-n, combined and named derivations.
#include "common/analytics/plots/tvk_plot.h"

#include <gtest/gtest.h>

#include <cmath>

// Readable failure messages.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to stand in the same
// namespace as TVKXValue, the global one. Otherwise a failure would print raw bytes.
static void PrintTo(const TVKXValue& x, std::ostream* out) { *out << x.toString().toStdString(); }
namespace platform {
// Decimal lives in platform, so its overload must be declared there too for the lookup to find it.
static void PrintTo(const Decimal& d, std::ostream* out) { *out << d.toString().toStdString(); }
}  // namespace platform

using platform::Date;
using platform::Decimal;

namespace {

// Going through text keeps test values exact: "0.5" or "12.5" never passes through a binary
// double.
Decimal d(const char* text) { return Decimal::fromString(std::string_view(text)); }
// Steps are a fixed 86400 seconds, so a larger n is a later date and two values differ by exactly
// 86400 times the difference of their n.
Date day(int n) { return Date::fromUnixSeconds(1362124800.0 + 86400.0 * n); }  // 1 March 2013 08:00 UTC + n days

// Uses the raw toString, not formatValue, so the remainder marker appears here under its own key
// and not as "Other".
QStringList texts(const QList<TVKXValue>& values) {
    QStringList out;
    for (const auto& v : values) out << v.toString();
    return out;
}
// Keeps the order of plots(), so comparing the result checks the order of the plots as well as
// which ones are there.
QStringList names(const TVKPlotSet& set) {
    QStringList out;
    for (const auto& p : set.plots()) out << p->name();
    return out;
}

}  // namespace

// Equality, hash and order have to agree, since x values serve both as hash keys and as sorted
// axis entries. The cases also fix the order between kinds: dates before numbers, numbers before
// texts.
TEST(TVKXValue, KindsHashAndCompareExactly) {
    struct Case {
        const char* name;
        TVKXValue a, b;
        bool equal;
        int order;  // sign of a <=> b
    } cases[] = {
        {"same instant", day(0), Date::fromUnixSeconds(day(0).unixSeconds()), true, 0},
        {"one second apart", day(0), Date::fromUnixSeconds(day(0).unixSeconds() + 1), false, -1},
        {"1 and 1.0", TVKXValue(d("1")), TVKXValue(d("1.0")), true, 0},
        {"15 and 360", TVKXValue(15), TVKXValue(360), false, -1},
        {"text and its number", TVKXValue("1"), TVKXValue(1), false, 1},
        {"texts by code units", TVKXValue("B"), TVKXValue("a"), false, -1},
        {"date before number", day(5), TVKXValue(1), false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Only equal values must share a hash. Unequal ones may collide, so nothing is asserted
        // about their hashes.
        if (c.equal) {
            EXPECT_EQ(qHash(c.a), qHash(c.b));
        }
        // The result of <=> is a comparison category that can only be compared with a literal 0,
        // so it is reduced to -1, 0 or 1 to match the table.
        const auto o = c.a <=> c.b;
        EXPECT_EQ(o < 0 ? -1 : (o > 0 ? 1 : 0), c.order);
    }
    // Four values go in and three stay: 2 and 2.00 are the same number, while the text "2" and the
    // date are keys of their own.
    QSet<TVKXValue> set{TVKXValue(d("2")), TVKXValue(d("2.00")), TVKXValue("2"), TVKXValue(day(2))};
    EXPECT_EQ(set.size(), 3);
}

// With no plots the decimal getters answer zero and the lookup of an x value answers an empty
// optional, so callers need no check for plots beforehand.
TEST(TVKPlotSet, EmptySetHasNoLabelsAndZeroExtremes) {
    TVKPlotSet set;
    EXPECT_TRUE(set.plotLabels().isEmpty());
    EXPECT_FALSE(set.hasData());
    EXPECT_EQ(set.maximumYValue(), Decimal());
    EXPECT_EQ(set.maximumYSum(), Decimal());
    EXPECT_EQ(set.minimumXValue(), Decimal());
    EXPECT_FALSE(set.xValueForMaximumYValue());
    EXPECT_EQ(set.highlightWidth(), Decimal());
}

// Without skipping, a stored zero and an absent x value both read as 0. With skipping they part:
// the stored zero becomes NaN and the absent one an empty optional.
TEST(TVKPlotSet, YValuesWithAndWithoutSkippedZeros) {
    struct Case {
        bool skip;
        TVKXValue x;
        const char* expected;  // "missing", "nan" or the decimal
    } cases[] = {
        {false, TVKXValue("zero"), "0"},  {false, TVKXValue("none"), "0"},      {false, TVKXValue("five"), "5"},
        {true, TVKXValue("zero"), "nan"}, {true, TVKXValue("none"), "missing"}, {true, TVKXValue("five"), "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.skip ? "skip " : "keep ") + c.x.text().toStdString());
        TVKPlotSet set;
        set.setSkipZeroValues(c.skip);
        auto plot = set.addPlot("p", {{TVKXValue("zero"), d("0")}, {TVKXValue("five"), d("5")}});
        const auto v = set.yValue(*plot, c.x);
        // The empty optional is tested first because dereferencing it to ask for isNaN would be
        // undefined behaviour.
        const QString got = !v ? "missing" : (v->isNaN() ? "nan" : v->toString());
        EXPECT_EQ(got, QString(c.expected));
    }
    // The two plots list x and y in opposite orders, so the sums must match by x value and not by
    // position: y gives 2 + 3 = 5.
    TVKPlotSet set;
    set.setSkipZeroValues(true);
    set.addPlot("a", {{TVKXValue("x"), d("0")}, {TVKXValue("y"), d("2")}});
    set.addPlot("b", {{TVKXValue("y"), d("3")}, {TVKXValue("x"), d("4")}});
    EXPECT_EQ(set.ySum(TVKXValue("y")), d("5"));
    // A skipped zero adds nothing to a sum; it does not make the sum NaN.
    EXPECT_EQ(set.ySum(TVKXValue("x")), d("4"));
    // The larger of the two sums, 5 at y and 4 at x.
    EXPECT_EQ(set.maximumYSum(), d("5"));
}

// The marker for the remainder sorts as ordinary text in the ascending and descending styles. Only
// the order by sum treats it specially.
TEST(TVKPlotSet, AxisOrdersOfTheThreeSortStyles) {
    TVKPlotSet set;
    set.addPlot("a", {{TVKXValue("B"), d("1")}, {TVKXValue(kTVKOtherName), d("100")}, {TVKXValue("C"), d("7")}});
    set.addPlot("b", {{TVKXValue("A"), d("3")}, {TVKXValue("B"), d("1")}});
    // Ascending is the style of a new set. B occurs in both plots but appears once, and the marker
    // comes last because its lower-case k sorts after the capitals.
    EXPECT_EQ(texts(set.xAxis()), QStringList({"A", "B", "C", "kTVKOtherName"}));
    set.setSortStyle(TVKPlotSet::Descending);
    EXPECT_EQ(texts(set.xAxis()), QStringList({"kTVKOtherName", "C", "B", "A"}));
    set.setSortStyle(TVKPlotSet::BySumDescending);
    // The sums are C 7, A 3 and B 1 + 1 = 2. The marker's 100 would put it first if it were ranked
    // like the others.
    EXPECT_EQ(texts(set.xAxis()), QStringList({"C", "A", "B", "kTVKOtherName"}));  // the remainder last, whatever its sum
    set.setSortStyle(17);  // any other style sorts by sum
    EXPECT_EQ(texts(set.xAxis()), QStringList({"C", "A", "B", "kTVKOtherName"}));

    // The dates are added as 3, 1, 2, an order that is neither ascending nor descending, so
    // insertion order cannot pass for a sorted one.
    TVKPlotSet dates;
    dates.addPlot("a", {{day(3), d("1")}, {day(1), d("1")}, {day(2), d("1")}});
    dates.setSortStyle(TVKPlotSet::Descending);
    EXPECT_EQ(dates.xAxis(), QList<TVKXValue>({day(3), day(2), day(1)}));
    // The expected value is the first date on the axis, day 3 in this descending order, given as
    // Unix seconds.
    EXPECT_EQ(dates.minimumXValue(), Decimal::fromDouble(day(3).unixSeconds()));
    const TVKPlot& plot = *dates.plots().first();
    EXPECT_EQ(dates.xValueForPlot(plot, 0), TVKXValue(day(3)));
    // The index counts along the set's axis, so 2 means day 1, where insertion order would give
    // day 2. Dates are placed at their own Unix seconds, not at index + 1.
    EXPECT_EQ(dates.numericValueForPlot(plot, 2), day(1).unixSeconds());

    TVKPlotSet numbers;
    numbers.addPlot("n", {{TVKXValue(15), d("1")}, {TVKXValue(360), d("2")}});
    // Label 1 is 360, but its position is 2. The size of a number has no influence on where it
    // stands.
    EXPECT_EQ(numbers.numericValueForLabelIndex(1), 2.0);  // index + 1 for anything but dates
}

// A series that lacks some x values keeps the others where the axis puts them:
// its bars and points line up with the labels and with the other series.
TEST(TVKPlotSet, TextAndNumberValuesArePlacedByTheSetsAxis) {
    struct Case {
        const char* name;
        QList<TVKXValue> full;  // the first plot has every x value
        // Its x values must all occur in full and be listed in axis order, since the index into
        // this list is also used as the index into the plot.
        QList<TVKXValue> gappy;  // the second lacks some
        QList<double> expected;  // the second plot's positions
        bool fixLabels;  // the labels are set, not taken from the axis
    } cases[] = {
        {"text, middle missing",
         {TVKXValue("A"), TVKXValue("B"), TVKXValue("C")},
         {TVKXValue("A"), TVKXValue("C")},
         {1, 3},
         false},
        {"text, first missing",
         {TVKXValue("A"), TVKXValue("B"), TVKXValue("C")},
         {TVKXValue("B"), TVKXValue("C")},
         {2, 3},
         false},
        {"numbers, first missing", {TVKXValue(7), TVKXValue(30), TVKXValue(90)}, {TVKXValue(30), TVKXValue(90)}, {2, 3}, false},
        {"labels set", {TVKXValue("A"), TVKXValue("B"), TVKXValue("C")}, {TVKXValue("C")}, {3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVKPlotSet set;
        // Different y values, 1 and 2, go into the two plots, but every position expected below
        // depends on x alone.
        TVKPlotValues full, gappy;
        for (const TVKXValue& x : c.full) full.insert(x, d("1"));
        for (const TVKXValue& x : c.gappy) gappy.insert(x, d("2"));
        set.addPlot("full", full);
        const TVKPlotPtr second = set.addPlot("gappy", gappy);
        // This has to come before the first call of plotLabels, which would otherwise fix the
        // labels from the axis.
        if (c.fixLabels) set.setPlotLabels(c.full);
        QList<double> positions;
        for (qsizetype i = 0; i < c.gappy.size(); ++i) positions << set.numericValueForPlot(*second, i);
        // With A and C present and B missing, C stays at 3. Counting only the plot's own values
        // would move it to 2, under B's label.
        EXPECT_EQ(positions, c.expected);
        // Each value stands on its own label.
        for (qsizetype i = 0; i < c.gappy.size(); ++i) {
            // Goes the other way round: from the plot's index to its x value, to that value's
            // label, and back to a position that must be the same.
            const qsizetype label = set.plotLabels().indexOf(set.xValueForPlot(*second, i));
            EXPECT_EQ(set.numericValueForLabelIndex(label), positions.at(i));
        }
    }

    // Ordered by sum, the lacking series follows the axis too.
    TVKPlotSet bySum;
    // Here the sums are big 9, mid 5 and small 1 + 1 = 2, so the only value of b belongs in third
    // place.
    bySum.setSortStyle(TVKPlotSet::BySumDescending);
    bySum.addPlot("a", {{TVKXValue("big"), d("9")}, {TVKXValue("mid"), d("5")}, {TVKXValue("small"), d("1")}});
    const TVKPlotPtr b = bySum.addPlot("b", {{TVKXValue("small"), d("1")}});
    EXPECT_EQ(bySum.numericValueForPlot(*b, 0), 3.0);
}

// Both a on day 2 and b on day 3 reach 9, which is the tie that decides which x value is reported.
TEST(TVKPlotSet, MaximaFavourTheEarlierPlotAndOnlyPositiveValues) {
    TVKPlotSet set;
    set.addPlot("a", {{day(1), d("2")}, {day(2), d("9")}});
    set.addPlot("b", {{day(3), d("9")}, {day(2), d("-4")}});
    set.addPlot("hidden", {{day(1), d("1")}})->setHidden(true);
    EXPECT_EQ(set.maximumYValue(), d("9"));
    // The first plot to reach the maximum keeps it; an equal value in a later plot does not
    // replace it.
    EXPECT_EQ(set.xValueForMaximumYValue(), TVKXValue(day(2)));
    EXPECT_EQ(set.maximumYSum(), d("9"));  // day 3: 9; day 2: 9 - 4; day 1: 2 + 1
    set.addPlot("c", {{day(4), d("12.5")}});  // discards the cached maxima
    EXPECT_EQ(set.maximumYValue(), d("12.5"));

    // Neither 0 nor -3 counts as a maximum. The set then reports zero, but both the x value and
    // the plot's own maxY are empty.
    TVKPlotSet nonPositive;
    nonPositive.addPlot("a", {{day(1), d("0")}, {day(2), d("-3")}});
    EXPECT_EQ(nonPositive.maximumYValue(), Decimal());
    EXPECT_FALSE(nonPositive.xValueForMaximumYValue());
    EXPECT_FALSE(nonPositive.plots().first()->maxY());
}

// Palette colours go by the name order of the plots without a colour of their own, and a plot
// beyond the last palette entry is black.
TEST(TVKPlotSet, PaletteColoursByNameOrderAndBlackBeyondIt) {
    TVKPlotSet set;
    QList<TVKPlotPtr> plots;
    // Added in reverse name order, so position in the list and palette slot differ: index 6 is "a"
    // and takes slot 0.
    for (const char* name : {"g", "f", "e", "d", "c", "b", "a"}) plots << set.addPlot(name, {{TVKXValue(1), d("1")}});
    // This name sorts before "a", yet "a" still gets the first palette colour. A plot with its own
    // colour uses up no slot.
    auto own = set.addPlot("0 own", {{TVKXValue(1), d("1")}});
    own->setColor(QColor(Qt::magenta));
    const QList<QColor> palette = tvk_defaultGraphPalette();
    // An assertion that stops the test, because palette.at(5) below needs six entries.
    ASSERT_EQ(palette.size(), 6);
    EXPECT_EQ(set.colorForPlot(*plots.at(6)), palette.at(0));  // "a"
    EXPECT_EQ(set.colorForPlot(*plots.at(1)), palette.at(5));  // "f", sixth by name
    EXPECT_EQ(set.colorForPlot(*plots.at(0)), QColor(0, 0, 0, 255));  // "g", seventh
    EXPECT_EQ(set.colorForPlot(*own), QColor(Qt::magenta));
    // It shares the name "a" with a plot of the set but was never added, so having the same name
    // is not enough to get a colour.
    const TVKPlot stranger("a", {});
    EXPECT_FALSE(set.colorForPlot(stranger));

    set.setColor(QColor(Qt::red), TVKXValue(1));
    // An invalid colour does not clear the earlier one, so red is still found for label 0, whose
    // value is 1.
    set.setColor(QColor(), TVKXValue(1));  // ignored
    EXPECT_EQ(set.colorForIndex(0), QColor(Qt::red));
}

// The user's palette travels with the set it was given to, into what is derived
// from it, and leaves other sets alone.
TEST(TVKPlotSet, AGivenPaletteColoursItsSetAndWhatIsDerivedFromIt) {
    // Two colours for three plots, so the third by name falls off the end of the palette.
    const QList<QColor> users = {QColor(Qt::darkCyan), QColor(Qt::darkYellow)};
    TVKPlotSet set;
    const auto b = set.addPlot("b", {{TVKXValue(1), d("1")}});
    const auto a = set.addPlot("a", {{TVKXValue(1), d("2")}});
    set.addPlot("c", {{TVKXValue(1), d("3")}});
    set.setPalette(users);
    // The plot "a" was added second but comes first by name, so it takes the first of the given
    // colours.
    EXPECT_EQ(set.colorForPlot(*a), users.at(0));
    EXPECT_EQ(set.colorForPlot(*b), users.at(1));
    EXPECT_EQ(set.colorForIndex(0), users.at(0));
    // Index 2 lies beyond the two colours, and the answer is black, not a wrap back to the first.
    EXPECT_EQ(set.colorForIndex(2), QColor(0, 0, 0, 255));

    // The sums are a 2, b 1 and c 3, so c is kept and a and b merge into "Other", which takes the
    // last colour of the given palette and not of the default one.
    const TVKPlotSet top = set.plotSetWithPlotCount(1);
    EXPECT_EQ(top.palette(), users);
    EXPECT_EQ(top.plots().last()->color(), users.last());  // "Other"
    // A new set still starts with the default palette, so setPalette changes no shared state.
    EXPECT_EQ(TVKPlotSet().palette(), tvk_defaultGraphPalette());
}

// Labels are taken from the axis at the first request and then held, while xAxis keeps following
// the plots.
TEST(TVKPlotSet, LabelsAreFixedOnceAskedOrAsSet) {
    TVKPlotSet set;
    set.addPlot("a", {{day(1), d("1")}});
    // This call is what fixes the labels. Without it the label list below would hold both days.
    EXPECT_EQ(set.plotLabels().size(), 1);
    set.addPlot("b", {{day(2), d("1")}});
    EXPECT_EQ(set.plotLabels(), QList<TVKXValue>({day(1)}));
    EXPECT_EQ(set.xAxis().size(), 2);
    // Labels that are set replace the fixed ones and keep the given order, even if unsorted and
    // absent from every plot.
    set.setPlotLabels({day(9), day(8)});
    EXPECT_EQ(set.plotLabels(), QList<TVKXValue>({day(9), day(8)}));
}

// Two dates give one day's width whether they are an hour or a week apart. A single date gives its
// own Unix seconds, and numbers and texts give 1.
TEST(TVKPlotSet, HighlightWidths) {
    struct Case {
        const char* name;
        QList<TVKXValue> labels;
        double expected;
    } cases[] = {
        {"days a week apart", {day(0), day(7)}, 86400},
        {"hours", {Date::fromUnixSeconds(3600), Date::fromUnixSeconds(7200)}, 86400},
        {"one date", {day(0)}, day(0).unixSeconds()},
        {"numbers", {TVKXValue(360), TVKXValue(180), TVKXValue(90)}, 1},
        {"texts", {TVKXValue("a"), TVKXValue("b")}, 1},
        {"one text", {TVKXValue("a")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVKPlotSet set;
        // No plots are added, so the width comes from the labels alone.
        set.setPlotLabels(c.labels);
        EXPECT_EQ(set.highlightWidth().toDouble(), c.expected);
    }
    TVKPlotSet set;
    set.setPlotLabels({day(0), day(1)});
    // Without a highlight test no label is highlighted. Once set, the test receives the label's x
    // value and not its index.
    EXPECT_FALSE(set.highlightIndex(0));
    set.setHighlightTest([](const TVKXValue& x) { return x == TVKXValue(day(1)); });
    EXPECT_TRUE(set.highlightIndex(1));
}

// Checks run from the built-in texts to the custom formatters, and the order matters because each
// formatter stays in force once set.
TEST(TVKPlotSet, FormattingOfXAndYValues) {
    TVKPlotSet set;
    auto plot = set.addPlot("p", {{TVKXValue(360), d("2.50")}});
    EXPECT_EQ(set.formatValue(TVKXValue(360), false), "360");
    // The marker's key is never meant for display, so formatting turns it into "Other".
    EXPECT_EQ(set.formatValue(TVKXValue(kTVKOtherName), false), "Other");
    EXPECT_EQ(set.formatValue(TVKXValue("Game"), true), "Game");
    EXPECT_FALSE(set.formatValue(TVKXValue(day(0)), false).isEmpty());
    // The stored 2.50 is shown as 2.5, without the trailing zero.
    EXPECT_EQ(set.formattedYValue(*plot, TVKXValue(360)), "2.5");
    set.setYFormatter([](const Decimal& v) { return "$" + v.toString(); });
    // Until a detail formatter is set, the detail text falls back on the ordinary y formatter.
    EXPECT_EQ(set.formattedYDetailValue(*plot, TVKXValue(360)), "$2.5");
    set.setYDetailFormatter([](const Decimal& v) { return "detail " + v.toString(); });
    EXPECT_EQ(set.formattedYDetailValue(*plot, TVKXValue(360)), "detail 2.5");
    // An x formatter also takes over the labels: index 0 would otherwise read "360".
    set.setXFormatter([](const TVKXValue&) { return QStringLiteral("x"); });
    EXPECT_EQ(set.formattedLabelAtIndex(0, false), "x");
}

TEST(TVKPlotSet, ImagesAndAnnotations) {
    TVKPlotSet set;
    EXPECT_EQ(set.imageForValue(TVKXValue("a")), "default_app_72");
    set.setImage("icon_a", TVKXValue("a"), true);
    EXPECT_EQ(set.imageForValue(TVKXValue("a")), "icon_a");
    EXPECT_TRUE(set.shouldMaskImageForValue(TVKXValue("a")));
    // A null image name removes the entry, so the lookup returns to the default picture.
    set.setImage(QString(), TVKXValue("a"), false);
    EXPECT_EQ(set.imageForValue(TVKXValue("a")), "default_app_72");

    // A null label is stored as an empty string that is not null, and the annotation is kept
    // because it has a picture.
    set.addAnnotation(day(1), QString(), "icon_event_launch");
    set.addAnnotation(day(2), "sale", QString());  // no picture: nothing to draw
    // A null x value gives no place on the axis, so this one is dropped too and one of the three
    // remains.
    set.addAnnotation(TVKXValue(), "nowhere", "icon");
    ASSERT_EQ(set.annotations().size(), 1);
    EXPECT_EQ(set.annotations().first().label, "");
    EXPECT_FALSE(set.annotations().first().label.isNull());
}

// --- Derivations ---

namespace {

// Plots "a" (sum 6), "b" (sum 60), "c" (sum 15), "d" (sum 1) over days 1 to 3.
TVKPlotSet fourPlots() {
    // Added up by day the plots give 11, 37 and 34, which the derivations below expect wherever
    // all four are merged.
    TVKPlotSet set;
    set.addPlot("a", {{day(1), d("1")}, {day(2), d("2")}, {day(3), d("3")}});
    set.addPlot("b", {{day(1), d("10")}, {day(2), d("20")}, {day(3), d("30")}});
    set.addPlot("c", {{day(2), d("15")}});
    set.addPlot("d", {{day(3), d("1")}});
    return set;
}

}  // namespace

// Plots are ranked by their total, largest first, and "Other" follows the kept ones. With n = 2 it
// holds a and d: 1, 2 and 3 + 1 = 4.
TEST(TVKPlotSetDerivations, TopPlotsWithTheRestAsOther) {
    struct Case {
        qsizetype n;
        QStringList names;
        // An empty list means that no remainder is expected, as when n is at least the number of
        // plots.
        QList<const char*> other;  // at days 1 to 3
    } cases[] = {
        {4, {"b", "c", "a", "d"}, {}},
        {9, {"b", "c", "a", "d"}, {}},
        {2, {"b", "c", "Other"}, {"1", "2", "4"}},
        {0, {"Other"}, {"11", "37", "34"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        TVKPlotSet source = fourPlots();
        const TVKPlotSet derived = source.plotSetWithPlotCount(c.n);
        EXPECT_EQ(names(derived), c.names);
        // The source keeps its four plots, since this derivation builds a new set.
        EXPECT_EQ(source.plots().size(), 4);
        if (c.other.isEmpty()) continue;
        const auto other = derived.plots().last();
        ASSERT_EQ(other->values().size(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(other->value(day(i + 1)), d(c.other.at(i)));
        EXPECT_EQ(other->color(), tvk_defaultGraphPalette().last());
    }
}

// A source plot already called "Other" is too small to be kept here, so it merges with the rest:
// one plot of that name results, and its cyan is not carried over.
TEST(TVKPlotSetDerivations, OtherTakesTheLastPaletteColourOverASourcePlotOfThatName) {
    TVKPlotSet source = fourPlots();
    source.addPlot("Other", {{day(1), d("0.5")}})->setColor(QColor(Qt::cyan));
    const TVKPlotSet derived = source.plotSetWithPlotCount(1);
    ASSERT_EQ(names(derived), QStringList({"b", "Other"}));
    EXPECT_EQ(derived.plots().last()->color(), tvk_defaultGraphPalette().last());
    EXPECT_EQ(derived.plots().last()->value(day(1)), d("1.5"));  // "a" and the source's "Other"
}

TEST(TVKPlotSetDerivations, TopValuesWithTheRestUnderTheMarker) {
    TVKPlotSet untouched;
    untouched.addPlot("a", {{TVKXValue("x"), d("1")}, {TVKXValue("y"), d("2")}});
    // Both values fit into the count, so no marker entry is added.
    const TVKPlotSet all = untouched.plotSetWithValueCount(2);
    EXPECT_EQ(all.plots().first()->values().size(), 2);
    EXPECT_FALSE(all.plots().first()->value(TVKXValue(kTVKOtherName)));

    TVKPlotSet source;
    source.setSortStyle(TVKPlotSet::BySumDescending);
    auto a = source.addPlot("a", {{TVKXValue("x"), d("10")}, {TVKXValue("y"), d("5")}, {TVKXValue("z"), d("1")}});
    auto b = source.addPlot("b", {{TVKXValue("x"), d("3")}});
    // The sums are x 13, y 5 and z 1, so only x is kept and the marker collects y and z: 5 + 1 = 6
    // in a.
    TVKPlotSet derived = source.plotSetWithValueCount(1);
    EXPECT_EQ(a->values(), TVKPlotValues({{TVKXValue("x"), d("10")}, {TVKXValue(kTVKOtherName), d("6")}}));
    // Nothing of b was cut off, but it still gets the marker, with 0.
    EXPECT_EQ(b->values(), TVKPlotValues({{TVKXValue("x"), d("3")}, {TVKXValue(kTVKOtherName), d("0")}}));
    EXPECT_EQ(source.plots().first()->values(), a->values());  // the source's own plots are cut
    EXPECT_EQ(texts(derived.xAxis()), QStringList({"x", "kTVKOtherName"}));
    EXPECT_EQ(derived.formattedLabelAtIndex(1, false), "Other");
}

TEST(TVKPlotSetDerivations, CombiningSumsOverThePlotsThatHaveTheValue) {
    TVKPlotSet one;
    one.addPlot("a", {{day(1), d("1.5")}});
    const TVKPlotSet single = one.plotSetByCombiningPlotsIntoPlotNamed("Sales");
    // A single plot also comes back under the new name, with its values unchanged.
    ASSERT_EQ(names(single), QStringList({"Sales"}));
    EXPECT_EQ(single.plots().first()->values(), one.plots().first()->values());

    // The source set is a temporary that ends with this statement, so the combined set must hold
    // everything read from it below.
    const TVKPlotSet combined = fourPlots().plotSetByCombiningPlotsIntoPlotNamed("All");
    const auto& v = combined.plots().first()->values();
    EXPECT_EQ(v, TVKPlotValues({{day(1), d("11")}, {day(2), d("37")}, {day(3), d("34")}}));
    // Unlike "Other", a combined plot is given no colour of its own.
    EXPECT_FALSE(combined.plots().first()->color());
}

// The settings are made before deriving, so that the derived sets can be compared with them.
TEST(TVKPlotSetDerivations, NamedPlotsAndSharedSettings) {
    TVKPlotSet source = fourPlots();
    source.setInvertYAxis(true);
    source.setSkipZeroValues(true);
    source.setShowHours(true);
    source.setSortStyle(TVKPlotSet::Descending);
    source.addPlot("PIN", {{day(0), d("400")}})->setHidden(true);
    source.setPlotLabels({day(0)});

    TVKPlotSet kept = source.plotSetWithNamedPlots({"c", "a", "nothing"});
    // The result follows the source's order, not the order of the request, and an unknown name is
    // passed over.
    EXPECT_EQ(names(kept), QStringList({"a", "c"}));
    EXPECT_EQ(kept.plots().first(), source.plots().first());  // the same plot object
    EXPECT_TRUE(kept.invertYAxis() && kept.skipZeroValues() && kept.showHours());
    EXPECT_EQ(kept.sortStyle(), TVKPlotSet::Descending);
    // A hidden plot can still be picked by name.
    EXPECT_EQ(names(source.plotSetWithNamedPlots({"PIN"})), QStringList({"PIN"}));

    TVKPlotSet none = source.plotSetWithNamedPlots({"nothing"});
    EXPECT_TRUE(none.plots().isEmpty());
    EXPECT_FALSE(none.hasData());  // labels are not taken over

    // Annotations and colours by value are shared with the source: what is added to the derived
    // set shows up in both.
    kept.addAnnotation(day(2), "launch", "icon_event_launch");
    kept.setColor(QColor(Qt::blue), TVKXValue(day(2)));
    EXPECT_EQ(source.annotations().size(), 1);
    EXPECT_EQ(source.colorsByValue().value(TVKXValue(day(2))), QColor(Qt::blue));
}
