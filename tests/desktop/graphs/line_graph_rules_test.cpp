// The line and area graph's rules: measures and x range, record values with area
// stacking, symbols, the symbol hit box and the tooltip decisions of a hover.
#include "desktop/graphs/line_graph_rules.h"

#include "desktop/graphs/xy_graph_view_controller.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tvk_graphs;
using platform::Decimal;
using HoverCase = std::tuple<bool, bool, bool, bool, bool, HoverAction, bool>;

namespace {

constexpr double kDay = 86400;

TVKPlotValues valuesOf(std::initializer_list<std::pair<int, int>> pairs) {
    TVKPlotValues values;
    for (const auto& [x, y] : pairs) values.insert(TVKXValue(x), Decimal::fromInt64(y));
    return values;
}

}  // namespace

TEST(LineGraphRules, MeasuresAndXRange) {
    // One label: span 1, padding 1.
    LineGraphMeasures one = lineGraphMeasures(5, 5, 1);
    EXPECT_EQ(one.span, 1);
    EXPECT_EQ(one.padding, 1);
    PlotRange range = lineGraphXRange(5, 5, one.padding, 0.5);
    EXPECT_DOUBLE_EQ(range.location, 5 - 1 - 0.5);
    EXPECT_DOUBLE_EQ(range.location + range.length, 6);

    // Ten daily labels: nine days over ten labels.
    LineGraphMeasures ten = lineGraphMeasures(0, 9 * kDay, 10);
    EXPECT_DOUBLE_EQ(ten.span, 9 * kDay);
    EXPECT_DOUBLE_EQ(ten.padding, 0.9 * kDay);

    // The title's 100 points over a 500-point host take a fifth of the span;
    // a host without a width yet keeps the previous room.
    EXPECT_DOUBLE_EQ(titleWidthInXUnits(100, 500, ten.span, 7), ten.span / 5);
    EXPECT_EQ(titleWidthInXUnits(100, 0, ten.span, 7), 7);
}

TEST(LineGraphRules, SymbolsStopAboveSixtyOneValuesInAnySeries) {
    auto setWith = [](int firstCount, int secondCount) {
        TVKPlotSet set;
        TVKPlotValues a, b;
        for (int i = 0; i < firstCount; ++i) a.insert(TVKXValue(i), Decimal::fromInt64(1));
        for (int i = 0; i < secondCount; ++i) b.insert(TVKXValue(i), Decimal::fromInt64(1));
        set.addPlot("a", a);
        set.addPlot("b", b);
        return set;
    };
    EXPECT_FALSE(skipsSymbolDrawing(setWith(61, 3)));
    EXPECT_TRUE(skipsSymbolDrawing(setWith(3, 62)));

    EXPECT_FALSE(lineGraphSymbol(true, Qt::red, false));
    const auto plain = lineGraphSymbol(false, Qt::red, false);
    const auto weekend = lineGraphSymbol(false, Qt::red, true);
    ASSERT_TRUE(plain && weekend);
    EXPECT_EQ(plain->size, QSizeF(7, 7));
    EXPECT_EQ(plain->fill, QColor(Qt::red));
    EXPECT_EQ(plain->lineColor, QColor::fromRgbF(1, 1, 1, 0.8f));
    EXPECT_EQ(weekend->lineColor, QColor::fromRgbF(0.96f, 0.94f, 0.87f));
}

TEST(LineGraphRules, AreasStackOverEarlierSeriesHiddenOnesIncluded) {
    TVKPlotSet set;
    TVKPlotPtr first = set.addPlot("first", valuesOf({{1, 3}, {2, 1}}));
    TVKPlotPtr second = set.addPlot("second", valuesOf({{1, 4}}));
    TVKPlotPtr third = set.addPlot("third", valuesOf({{2, 10}}));
    first->setHidden(true);

    EXPECT_EQ(lineGraphValue(set, *first, 0, 1, true), 3);
    EXPECT_EQ(lineGraphValue(set, *second, 0, 1, true), 7);  // on the hidden first
    EXPECT_EQ(lineGraphValue(set, *second, 0, 1, false), 4);
    // The second series has no value at x 2: it counts 0.
    EXPECT_EQ(lineGraphValue(set, *third, 0, 1, true), 11);
    // A number x stands at its label's index + 1, though it is the series' first value.
    EXPECT_EQ(lineGraphValue(set, *third, 0, 0, true), 2);

    // A zero the set skips is a gap, and adds nothing to the areas above it.
    set.setSkipZeroValues(true);
    first->setValues(valuesOf({{1, 0}}));
    EXPECT_TRUE(std::isnan(lineGraphValue(set, *first, 0, 1, true)));
    EXPECT_EQ(lineGraphValue(set, *second, 0, 1, true), 4);
}

TEST(LineGraphRules, AnUnknownFieldRaisesTheGraphingError) {
    TVKPlotSet set;
    TVKPlotPtr plot = set.addPlot("p", valuesOf({{1, 3}}));
    try {
        lineGraphValue(set, *plot, 0, 2, false);
        FAIL() << "no exception";
    } catch (const TVKGraphingError& e) {
        EXPECT_EQ(e.name(), "TarvekGraphingError");
        EXPECT_EQ(e.reason(), "An unrecognized field was requested for the graph. field:2 index: 0");
    }
}

TEST(LineGraphRules, ThePointerMustHitTheSymbolWithinTwoPoints) {
    const QPointF centre(50, 50);
    const auto symbol = lineGraphSymbol(false, Qt::red, false);
    // 1 point outside the 7-point symbol: on it; the spot is just above the box.
    const auto spot = spotOverSymbol({50 + 3.5 + 1, 50}, centre, symbol);
    ASSERT_TRUE(spot);
    EXPECT_EQ(*spot, QPointF(50, 50 - 5.5 - 1));
    EXPECT_FALSE(spotOverSymbol({50, 50 + 3.5 + 3}, centre, symbol));

    // Without symbols the box is 4 x 4 around the value.
    EXPECT_EQ(symbolHitBox(centre, std::nullopt), QRectF(48, 48, 4, 4));
    EXPECT_TRUE(spotOverSymbol({51.5, 51.5}, centre, std::nullopt));
    EXPECT_FALSE(spotOverSymbol({52.5, 50}, centre, std::nullopt));
}

TEST(LineGraphRules, HoverDecisions) {
    // scatter, over symbol, tooltip's plot, tooltip's index, has controller -> action, handled
    const HoverCase cases[] = {
        {false, true, false, false, true, HoverAction::None, false},  // the highlight bars
        {true, false, true, true, true, HoverAction::Close, false},  // left the open point
        {true, false, true, false, false, HoverAction::None, false},  // nothing made yet
        {true, false, false, false, true, HoverAction::None, false},  // another plot's miss
        {true, true, true, true, true, HoverAction::Keep, true},  // same symbol
        {true, true, true, false, true, HoverAction::Replace, false},  // the neighbour
        {true, true, false, false, false, HoverAction::Replace, false},  // the first hover
    };
    for (const auto& [scatter, over, plot, index, controller, action, handled] : cases) {
        SCOPED_TRACE(testing::Message() << scatter << over << plot << index << controller);
        const HoverDecision decision = lineGraphHover(scatter, over, plot, index, controller);
        EXPECT_EQ(decision.action, action);
        EXPECT_EQ(decision.handled, handled);
    }
}
