// Tooltip lines and legend series of an XY graph.
#include "desktop/graphs/xy_graph_texts.h"

#include <gtest/gtest.h>

using platform::Decimal;

// The set carries three formatters at once so that the result shows which one each tooltip line
// uses.
TEST(XYGraphTexts, TooltipLinesAreTheSeriesTheXAndTheDetail) {
    TVKPlotSet set;
    TVKPlotPtr sales = set.addPlot("Sales", {{"a", Decimal::fromInt64(1500)}});
    set.setXFormatter([](const TVKXValue& x) { return QStringLiteral("day ") + x.text(); });
    set.setYFormatter([](const Decimal& y) { return y.toString() + QStringLiteral(" units"); });
    set.setYDetailFormatter([](const Decimal& y) { return y.toString() + QStringLiteral(" sold"); });
    // The last line is "1500 sold" and not "1500 units": where both y formatters are set, the
    // tooltip takes the detail one.
    EXPECT_EQ(tvk_graphs::tooltipLines(set, *sales, "a"), (QStringList{"Sales", "day a", "1500 sold"}));

    // Tooltip values take the place of the series name alone; the formatted x and the detailed y
    // still follow them.
    sales->setTooltipValues({"Sales", "Germany"});
    EXPECT_EQ(tvk_graphs::tooltipLines(set, *sales, "a"), (QStringList{"Sales", "Germany", "day a", "1500 sold"}));
}

TEST(XYGraphTexts, LegendListsVisibleSeriesInOrder) {
    TVKPlotSet set;
    TVKPlotPtr a = set.addPlot("b-first", {{"x", Decimal::fromInt64(1)}});
    TVKPlotPtr b = set.addPlot("a-hidden", {{"x", Decimal::fromInt64(1)}});
    TVKPlotPtr c = set.addPlot("c-last", {{"x", Decimal::fromInt64(1)}});
    // Hiding is a flag on the plot, which stays in the set; the legend filters it out and keeps
    // the order of adding.
    b->setHidden(true);
    EXPECT_EQ(tvk_graphs::legendPlots(set), (QList<TVKPlotPtr>{a, c}));
}

TEST(XYGraphTexts, StackTotalsSkipZeroAndUseTheYFormatter) {
    TVKPlotSet set;
    set.addPlot("a", {{"x", Decimal::fromInt64(5)}, {"y", Decimal::fromInt64(0)}});
    set.addPlot("b", {{"x", Decimal::fromInt64(0)}});
    set.addPlot("c", {{"x", Decimal::fromInt64(7)}});
    // At "x" the stack is 5 + 0 + 7 = 12. At "y" the only value is 0, so there is no total and no
    // label.
    EXPECT_EQ(tvk_graphs::stackTotalLabel(set, "x"), QStringLiteral("12"));
    EXPECT_FALSE(tvk_graphs::stackTotalLabel(set, "y").has_value());
    set.setYFormatter([](const Decimal& y) { return QStringLiteral("$") + y.toString(); });
    // The formatter gets the finished sum, not each part, so the sign appears once.
    EXPECT_EQ(tvk_graphs::stackTotalLabel(set, "x"), QStringLiteral("$12"));
}

TEST(XYGraphTexts, DataLabelsNeedRoomExceptAtTheLargestValue) {
    struct Case {
        qsizetype labels;
        bool atLargest;
        double widest, distance;
        bool kept;
    };
    // A label as wide as the distance (40 in 40) is kept, one wider (41 in 40) is not. Being at
    // the largest value, or being the only label, overrides the width.
    const Case cases[] = {
        {10, false, 30, 40, true}, {10, false, 40, 40, true}, {10, false, 41, 40, false},
        {10, true, 41, 40, true},  {1, false, 41, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.labels << " " << c.atLargest << " " << c.widest);
        EXPECT_EQ(tvk_graphs::keepsDataLabel(c.labels, c.atLargest, c.widest, c.distance), c.kept);
    }
}
