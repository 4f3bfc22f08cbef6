// The shared XY measures: y plot range, fixed-interval y grid and x label thinning,
// each as a table of cases including the edges with no room and no positive value.
#include "desktop/graphs/xy_axis_layout.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tvk_graphs;

TEST(XYAxisLayout, YRangeAndGridFollowTheLargestValue) {
    struct Case {
        double maximum;
        bool inverted;
        double location, length, interval, visible;
    };
    const Case cases[] = {
        {1234, false, 0, 1480.8, 1000, 10000},
        {400, true, 400, -480, 100, 1000},
        {1000, false, 0, 1200, 1000, 1000},
        {7, false, 0, 8.4, 1, 10},
        {0.5, false, 0, 0.6, 0.1, 1},
        {0, false, 0, 0, 0, 0},
        {-5, false, 0, -6, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        const PlotRange range = yPlotRange(c.maximum, c.inverted);
        EXPECT_DOUBLE_EQ(range.location, c.location);
        EXPECT_NEAR(range.length, c.length, 1e-9);
        const YGrid grid = yGrid(c.maximum);
        EXPECT_NEAR(grid.interval, c.interval, 1e-12);
        EXPECT_NEAR(grid.visibleLength, c.visible, 1e-12);
        EXPECT_EQ(grid.hasLines(), c.interval > 0);
    }
    EXPECT_FALSE(yGrid(std::numeric_limits<double>::quiet_NaN()).hasLines());
    EXPECT_FALSE(yGrid(std::numeric_limits<double>::infinity()).hasLines());
}

TEST(XYAxisLayout, LabelStepThinsToTheRoom) {
    struct Case {
        int count;
        double room;
        int step;
    };
    const Case cases[] = {
        {30, 10, 3}, {30, 30, 1}, {30, 45.5, 1}, {30, 9.5, 4}, {30, 0.4, 30},
        {30, 0, 30}, {1, 0, 1},   {0, 1, 1},     {30, -2, 30}, {30, std::numeric_limits<double>::quiet_NaN(), 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.room);
        EXPECT_EQ(labelStep(c.count, c.room), c.step);
    }
}

TEST(XYAxisLayout, LabelRoomIsSpanOverWidthAndZeroWithoutAnAxis) {
    struct Case {
        int count;
        double span, width, room;
    };
    const Case cases[] = {
        {0, 0, 10, 1}, {30, 500, 50, 10}, {30, 525, 50, 10.5}, {1, 0, 40, 0}, {30, 0, 40, 0}, {30, 500, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.span << " " << c.width);
        EXPECT_DOUBLE_EQ(labelRoom(c.count, c.span, c.width), c.room);
    }
}

TEST(XYAxisLayout, ThinnedLabelsLieWhollyInsideTheAxis) {
    // Thirty labels 20 apart from x = 10, each 30 wide, on a 600 wide axis with
    // room for ten: every third, the first and any crossing the right edge dropped.
    auto placement = [](int i) { return LabelPlacement{10.0 + 20.0 * i, 30.0}; };
    const std::vector<int> kept = thinnedLabelIndices(30, 10, 600, placement);
    EXPECT_EQ(kept, (std::vector<int>{3, 6, 9, 12, 15, 18, 21, 24, 27}));

    const std::vector<int> narrow = thinnedLabelIndices(30, 10, 540, placement);
    EXPECT_EQ(narrow, (std::vector<int>{3, 6, 9, 12, 15, 18, 21, 24}));

    // No room: only label 0 is considered.
    auto centred = [](int i) { return LabelPlacement{100.0 + i, 20.0}; };
    EXPECT_EQ(thinnedLabelIndices(30, 0, 600, centred), (std::vector<int>{0}));
    EXPECT_TRUE(thinnedLabelIndices(0, 1, 600, centred).empty());
}

TEST(XYAxisLayout, ThinnedLabelsNeverOverlap) {
    // The room is measured on the first label; later labels of long ranges are wider
    // ("Sep 30, 2014" after "Jan 1"). Ten labels 40 apart, the first 30 wide, the
    // others 60: the step alone would keep all ten, drawn over each other.
    auto wider = [](int i) { return LabelPlacement{20.0 + 40.0 * i, i == 0 ? 30.0 : 60.0}; };
    const std::vector<int> kept = thinnedLabelIndices(10, 10, 600, wider);
    EXPECT_EQ(kept, (std::vector<int>{0, 2, 4, 6, 8}));

    // Whatever the spacing and widths, no two kept labels share a point.
    for (double spacing : {3.0, 7.5, 12.0, 25.0, 61.0})
        for (double width : {20.0, 44.0, 90.0}) {
            auto placement = [&](int i) { return LabelPlacement{width / 2 + spacing * i, width + (i % 3) * 9.0}; };
            const std::vector<int> shown = thinnedLabelIndices(400, 5000 / width, 5000, placement);
            for (size_t k = 1; k < shown.size(); ++k) {
                const LabelPlacement a = placement(shown[k - 1]), b = placement(shown[k]);
                EXPECT_LT(a.centre + a.width / 2, b.centre - b.width / 2)
                    << "spacing " << spacing << " width " << width << " labels " << shown[k - 1] << ", " << shown[k];
            }
        }
}
