// The XY graph controller's build: ranges, paddings, axes and labels, the title,
// the highlight bands, data labels, the relabelling after resizes and the error of
// an unknown field. Exercised through the bar graph, its only user besides lines.
#include "desktop/graphs/annotation_layer.h"
#include "desktop/graphs/bar_graph_view_controller.h"

#include "graph_fixtures.h"

#include "platform/foundation/calendar.h"
#include "platform/plot/text_layer.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace graph_fixtures;
using platform::plot::Axis;
using platform::plot::TextLayer;

namespace {

// Builds one series of two bars, "a" with the given value and "b" with half of it, so the first is
// the maximum when the value is positive. The highlight test accepts both x values, which gives
// the band checks a band at index 0.
TVKPlotSet singleValue(double value, bool inverted = false) {
    TVKPlotSet set;
    set.addPlot("only", {{"a", Decimal::fromDouble(value)}, {"b", Decimal::fromDouble(value / 2)}});
    set.setPlotLabels({"a", "b"});
    set.setInvertYAxis(inverted);
    set.setHighlightTest([](const TVKXValue&) { return true; });
    return set;
}

// Collects the texts of an axis in label order. Labels whose content is not a text layer are
// passed over, so the count can be lower than the number of axis labels.
QStringList labelTexts(const Axis& axis) {
    QStringList texts;
    for (const auto& label : axis.axisLabels())
        if (auto* text = dynamic_cast<TextLayer*>(label.content.get())) texts << text->text();
    return texts;
}

}  // namespace

TEST(XYGraphViewController, ASetWithoutLabelsLeavesTheHostedGraphAndANewSetReplacesIt) {
    TVKBarGraphViewController controller;
    EXPECT_EQ(controller.graph(), nullptr);
    // A set without labels builds nothing, so the graph stays null on a new controller and,
    // further down, the graph already hosted stays in place.
    controller.setPlotSet(TVKPlotSet());
    EXPECT_EQ(controller.graph(), nullptr);

    controller.setPlotSet(threeSeries());
    const auto first = controller.graph();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(controller.hostView()->hostedGraph(), first);
    controller.setPlotSet(TVKPlotSet());
    EXPECT_EQ(controller.graph(), first);
    EXPECT_EQ(controller.hostView()->hostedGraph(), first);

    controller.setPlotSet(threeSeries());
    // Every set that has labels gets a new graph object, even when its data equals that of the set
    // before.
    EXPECT_NE(controller.graph(), first);
    // Highlight plot first, then one bar plot per series.
    ASSERT_EQ(controller.graph()->allPlots().size(), 4u);
    EXPECT_EQ(controller.graph()->allPlots()[0]->identifier(), "TVKHighlightPlot");
}

TEST(XYGraphViewController, YRangesGridAndHighlightBands) {
    struct Case {
        double largest;
        bool inverted;
        platform::plot::PlotRange range;
        double interval, visible, band;
    };
    // 1234 gives a length of 1234 x 1.2 = 1480.8, a grid step of 1000 and a visible length of ten
    // steps. Inverted, 400 starts at 400 and runs by -480, so it ends at -80 and zero lies inside
    // the range.
    const Case cases[] = {
        {1234, false, {0, 1480.8}, 1000, 10000, 1480.8},
        {400, true, {400, -480}, 100, 1000, 480},
        {0, false, {0, 0}, 0, 0, 0},  // nothing above zero: no grid at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.largest);
        TVKBarGraphViewController controller;
        controller.setYAxisPosition(1);
        controller.setPlotSet(singleValue(c.largest, c.inverted));
        // The lengths are decimal: 1234 x 1.2 is exactly 1480.8.
        EXPECT_EQ(controller.maximumYValue(), Decimal::fromDouble(c.largest));
        // The length is signed: for the inverted case the controller reports -480.
        EXPECT_EQ(controller.yAxisLength(), Decimal::fromDouble(c.range.length));
        // The text is compared as well because a binary rounding tail in the decimal would pass a
        // comparison with a tolerance.
        EXPECT_EQ(controller.yAxisLength().toString(), QString::number(c.range.length));
        const auto& space = controller.graph()->defaultPlotSpace();
        EXPECT_NEAR(space.yRange().location, c.range.location, 1e-9);
        EXPECT_NEAR(space.yRange().length, c.range.length, 1e-9);
        Axis& y = controller.graph()->yAxis();
        EXPECT_DOUBLE_EQ(y.majorIntervalLength, c.interval);
        EXPECT_DOUBLE_EQ(y.visibleRange->length, c.visible);
        // The bands reach from 0 to the plot range's length, whichever way it runs.
        auto* bands = barPlot(controller, "TVKHighlightPlot");
        // For the inverted case the plot range length is -480 but the tip of the band is +480.
        EXPECT_NEAR(bands->cachedNumber(platform::plot::BarPlot::Tip, 0), c.band, 1e-9);
        EXPECT_DOUBLE_EQ(bands->baseOf(0), 0);
        // A grid step of 0 must lead to no ticks at all; stepping along the axis by 0 would never
        // reach its end.
        if (c.largest == 0) {
            EXPECT_TRUE(y.effectiveTickLocations().empty());
        }
    }
}

TEST(XYGraphViewController, YAxisPositionPadsItsSideAndLabelsTheGrid) {
    struct Case {
        unsigned position;
        double left, right;
        QStringList labels;
    };
    // Position 0 shows no y labels and keeps 10 on both sides; 1 widens the left side to 40 and 2
    // the right. The range is 14.4 long with a step of 10, so only 0 and 10 fall inside it.
    const Case cases[] = {
        {0, 10, 10, {}},
        {1, 40, 10, {"0", "10"}},
        {2, 10, 40, {"0", "10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        TVKBarGraphViewController controller;
        controller.setYAxisPosition(c.position);
        controller.setPlotSet(threeSeries());
        const QMarginsF padding = controller.graph()->plotAreaPadding();
        EXPECT_DOUBLE_EQ(padding.left(), c.left);
        EXPECT_DOUBLE_EQ(padding.right(), c.right);
        EXPECT_EQ(labelTexts(controller.graph()->yAxis()), c.labels);
    }
    TVKBarGraphViewController thousands;
    thousands.setYAxisPosition(1);
    thousands.setPlotSet(singleValue(1234));
    // The range ends at 1480.8, so the grid lines are 0 and 1000, and the thousand is shortened to
    // "1K".
    EXPECT_EQ(labelTexts(thousands.graph()->yAxis()), QStringList({"0", "1K"}));
}

TEST(XYGraphViewController, BottomPaddingMakesRoomForPicturesAndEvents) {
    struct Case {
        bool images, events;
        double bottom;
    };
    // Events take at least 50, more where their markers need it under the labels
    // (EventTicksStopBelowTheLabelsAndTheAxisIsTheZeroLine checks that they fit).
    for (const Case& c : {Case{false, false, 20}, Case{true, false, 35}, Case{false, true, 50}, Case{true, true, 50}}) {
        TVKPlotSet set = threeSeries();
        if (c.events) set.addAnnotation(TVKXValue("b"), "Launch", "default_app_72");
        TVKBarGraphViewController controller;
        controller.setUseImageLabels(c.images);
        controller.setPlotSet(set);
        if (c.events) {
            // With events the padding depends on the depth of the markers, so only its lower bound
            // is fixed here.
            EXPECT_GE(controller.graph()->plotAreaPadding().bottom(), c.bottom);
        } else {
            EXPECT_DOUBLE_EQ(controller.graph()->plotAreaPadding().bottom(), c.bottom);
        }
        // Pictures: one label per x value, never thinned.
        if (c.images) {
            // Event markers are axis labels too: three x values and one event make 4.
            EXPECT_EQ(controller.graph()->xAxis().axisLabels().size(), c.events ? 4u : 3u);
        }
    }
}

TEST(XYGraphViewController, EventLabelsStandAtNoonOfTheirDayAndEarlierOnesLieAbove) {
    TVKPlotSet set = dailySet(10);
    // Late in the evening of day 3 and early on day 6, local time.
    const platform::Calendar calendar = platform::Calendar::current();
    // Gives the moment at the full hour of a day in the current calendar. Only year, month and day
    // are taken from the fixture's date, so its own time of day does not leak into the result.
    auto at = [&](int dayIndex, int hour) {
        platform::DateComponents c = calendar.components(
            platform::CalendarUnit::Year | platform::CalendarUnit::Month | platform::CalendarUnit::Day, day(dayIndex));
        c.hour = hour;
        return calendar.dateFromComponents(c);
    };
    set.addAnnotation(at(3, 23), "Update", "default_app_72");
    set.addAnnotation(at(6, 1), "Sale", "default_app_72");
    TVKBarGraphViewController controller;
    controller.setPlotSet(set);
    const auto& labels = controller.graph()->xAxis().axisLabels();
    ASSERT_GE(labels.size(), 2u);
    // Event markers come after the x labels in the list, so the last two entries are the two
    // events, the earlier date first.
    const auto& first = labels[labels.size() - 2];
    const auto& second = labels[labels.size() - 1];
    // The events were at 23:00 and 01:00 but both ticks are at 12:00 of the same local day. An
    // event late in the evening therefore does not drift towards the next day's bar.
    EXPECT_DOUBLE_EQ(first.tickLocation, at(3, 12).unixSeconds());
    EXPECT_DOUBLE_EQ(second.tickLocation, at(6, 12).unixSeconds());
    // The earlier event has the higher z position, so where two markers overlap the earlier one is
    // drawn over the later one.
    EXPECT_DOUBLE_EQ(first.content->zPosition(), 10000);
    EXPECT_DOUBLE_EQ(second.content->zPosition(), 5000);
    // Under the row of x labels.
    EXPECT_DOUBLE_EQ(first.offset, controller.eventMarkerOffset(controller.graph()->xAxis()));
    EXPECT_GT(first.offset, controller.xLabelsDepth(controller.graph()->xAxis()));
}

// Under the axis: the date labels, then the event markers whose ticks point up at
// their day but stop short of the labels' row; the axis itself is the zero line of
// the y grid, so the graph shows one line along its foot.
TEST(XYGraphViewController, EventTicksStopBelowTheLabelsAndTheAxisIsTheZeroLine) {
    for (const bool images : {false, true}) {
        SCOPED_TRACE(images ? "picture labels" : "text labels");
        TVKPlotSet set = dailySet(14, 10);
        // Days 0, 3, 6, 9 and 12 get an event, which makes the five ticks expected below.
        for (int d = 0; d < 14; d += 3) set.addAnnotation(day(d), "Event", "default_app_72");
        TVKBarGraphViewController controller(TVKXYGraphViewController::Layout::GraphHostingView);
        controller.setUseImageLabels(images);
        // The controller is shown at its size before it gets the set, so the graph is built for
        // 620 by 300. The 300 is also the lower limit for the marker boxes.
        showAt(controller, 620, 300);
        controller.setPlotSet(set);
        ASSERT_NE(controller.graph(), nullptr);
        auto& graph = *controller.graph();
        // Frames are settled by the layout pass, so it has to run before positions are converted.
        graph.layoutIfNeeded();
        // Converted to the same outer coordinates as hostPoint, the axis line must lie at the
        // height of data value 0.
        const double axisY = graph.plotArea()->convertPointToLayer(QPointF(0, graph.xAxis().axisLinePosition()), nullptr).y();
        EXPECT_DOUBLE_EQ(axisY, hostPoint(controller, 0, 0).y());

        // These rectangles are all converted to the outermost coordinates, because labels, tick
        // lines and marker pictures lie in different layers and could not be compared in their
        // own.
        QList<QRectF> labels, ticks, boxes;
        for (const auto& label : controller.graph()->xAxis().axisLabels()) {
            auto* marker = dynamic_cast<TVKAnnotationLayer*>(label.content.get());
            // The tick line is what tells an event marker from an x label. An annotation layer
            // without a line is counted with the x labels.
            if (marker && marker->annotationLineLayer()) {
                label.content->layoutIfNeeded();
                ticks << marker->annotationLineLayer()->convertRectToLayer(marker->annotationLineLayer()->bounds(), nullptr);
                boxes << marker->imageLayer()->convertRectToLayer(marker->imageLayer()->bounds(), nullptr);
            } else {
                labels << label.content->convertRectToLayer(label.content->bounds(), nullptr);
            }
        }
        ASSERT_EQ(ticks.size(), 5);
        ASSERT_FALSE(labels.isEmpty());
        // Starting at the axis keeps the limit from lying above it, whatever the labels measure.
        double labelsBottom = axisY;
        for (const QRectF& label : labels) {
            EXPECT_GE(label.top(), axisY);
            labelsBottom = std::max(labelsBottom, label.bottom());
        }
        for (qsizetype i = 0; i < ticks.size(); ++i) {
            // From top to bottom the order is axis, x labels, tick, marker picture. The tick must
            // keep at least 6 of height, so it cannot pass by shrinking to nothing between labels
            // and picture.
            EXPECT_GT(ticks[i].top(), labelsBottom) << "tick " << i;
            EXPECT_GE(ticks[i].height(), 6) << "tick " << i;
            EXPECT_LT(ticks[i].bottom(), boxes[i].top()) << "tick " << i;
            EXPECT_LE(boxes[i].bottom(), 300) << "box " << i;
        }

        // One line at the foot: in the plot area left of the first bar, the rows
        // of ink around the axis are those of one antialiased line.
        const QImage image = render(controller);
        // Three pixels right of the start of the x range is inside the plot area but still before
        // the first bar, so a bar cannot count as ink.
        const int x = int(hostPoint(controller, graph.defaultPlotSpace().xRange().location, 0).x()) + 3;
        int inkRows = 0;
        // Scans from 6 rows above the axis to 1 below it and counts pixels darker than near white.
        // One line that falls between two pixel rows tints both, hence at most 2; a separate grid
        // line beside the axis would add more.
        for (int y = int(axisY) - 6; y <= int(axisY) + 1; ++y)
            if (qGray(image.pixel(x, y)) < 250) ++inkRows;
        EXPECT_LE(inkRows, 2);
    }
}

TEST(XYGraphViewController, TextLabelsThinToTheAxisAndComeBackAfterAResize) {
    TVKPlotSet set;
    TVKPlotValues values;
    QList<TVKXValue> labels;
    for (int i = 0; i < 30; ++i) {
        // The number is padded to two digits, L00 to L29, so the names have equal length and sort
        // in the order of the numbers.
        const QString name = QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0'));
        values.insert(name, Decimal::fromInt64(1));
        labels << name;
    }
    set.addPlot("one", values);
    set.setPlotLabels(labels);

    TVKBarGraphViewController controller(TVKXYGraphViewController::Layout::GraphHostingView);
    showAt(controller, 400, 200);
    controller.setPlotSet(set);
    // Reads the tick locations afresh on each call, so the same lambda serves before and after the
    // resize.
    auto ticks = [&] {
        std::vector<double> t;
        for (const auto& label : controller.graph()->xAxis().axisLabels()) t.push_back(label.tickLocation);
        return t;
    };
    const std::vector<double> narrow = ticks();
    ASSERT_GE(narrow.size(), 2u);
    EXPECT_LT(narrow.size(), 30u);
    // The kept labels must be evenly spaced: the first gap is the step, and each later gap is
    // compared with it. A step above 1 means that labels in between were left out.
    const double step = narrow[1] - narrow[0];
    EXPECT_GT(step, 1);
    for (size_t i = 1; i < narrow.size(); ++i) EXPECT_DOUBLE_EQ(narrow[i] - narrow[i - 1], step);
    controller.graph()->layoutIfNeeded();
    for (const auto& label : controller.graph()->xAxis().axisLabels()) {
        // Frames are measured against the plot area, so a label that sticks out at either end
        // fails even if the widget has padding there.
        const QRectF frame = label.content->frame();
        EXPECT_GE(frame.left(), 0);
        EXPECT_LE(frame.right(), controller.graph()->defaultPlotSpace().plotAreaSize().width());
    }

    // Many resizes in a row relabel once, a moment later, at the new width.
    const auto graph = controller.graph();
    controller.hostView()->resize(3000, 200);
    // The resize only marks the labels as out of date. The old ones are still in place after the
    // second resize, which shows that nothing was relabelled in between.
    EXPECT_TRUE(controller.needsRelabel());
    controller.hostView()->resize(4000, 200);
    EXPECT_EQ(ticks().size(), narrow.size());
    // The relabelling's timer, however late a busy machine runs it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.needsRelabel(); }, 60000));
    // Relabelling changes the labels of the existing graph and does not build a new one. At a
    // width of 4000 all 30 labels fit.
    EXPECT_EQ(controller.graph(), graph);
    EXPECT_EQ(ticks().size(), 30u);
}

TEST(XYGraphViewController, TitleIsAnnotatedAtTheLowerLeftAndDrawnThere) {
    TVKBarGraphViewController controller(TVKXYGraphViewController::Layout::GraphHostingView);
    showAt(controller, 340, 170);
    controller.setFontColor(Qt::black);
    controller.setPlotSet(threeSeries());
    EXPECT_EQ(controller.titleAnnotation(), nullptr);
    // The picture without a title is the baseline for the pixel comparison below.
    const QImage plain = render(controller);
    controller.setGraphTitle(QStringLiteral("Downloads"));
    ASSERT_NE(controller.titleAnnotation(), nullptr);
    // The title is displaced 28 to the right and 29 up from the lower left corner, so in the 170
    // high view its bottom edge lies at 170 - 29 = 141.
    EXPECT_EQ(controller.titleAnnotation()->displacement, QPointF(28, -29));
    const QImage titled = render(controller);
    const QRectF title = controller.titleAnnotation()->content->frame();
    EXPECT_DOUBLE_EQ(title.left(), 28);
    EXPECT_DOUBLE_EQ(title.bottom(), 170 - 29);
    // The title moved the bars right (its room), so compare only the title's own row
    // left of the first bar.
    int changed = 0;
    for (int y = int(title.top()); y < int(title.bottom()); ++y)
        for (int x = 28; x < int(title.right()); ++x)
            if (titled.pixel(x, y) != plain.pixel(x, y)) ++changed;
    // More than ten changed pixels are asked for, so a stray difference in antialiasing does not
    // pass as a drawn title.
    EXPECT_GT(changed, 10);
}

TEST(XYGraphViewController, HiddenSeriesDrawNothingLeaveTheLegendAndStillCountInTheRange) {
    TVKPlotSet set = threeSeries();
    set.plots()[2]->setHidden(true);
    TVKBarGraphViewController controller;
    controller.setPlotSet(set);
    ASSERT_NE(controller.legendView(), nullptr);
    EXPECT_EQ(controller.legendView()->delegate(), &controller);
    // The legend gets its series and colours from the controller as its delegate, so both calls
    // are made here the way the legend would make them.
    EXPECT_EQ(controller.plotsForLegend(controller.legendView()), QList<TVKPlotPtr>({set.plots()[0], set.plots()[1]}));
    EXPECT_EQ(controller.colorForPlot(controller.legendView(), set.plots()[0]), QColor(255, 0, 0));
    EXPECT_EQ(controller.legendView()->textForPlot(set.plots()[0]->identifier()), "red");
    // A hidden series has no legend entry, and the legend answers with an empty text for its
    // identifier.
    EXPECT_TRUE(controller.legendView()->textForPlot(set.plots()[2]->identifier()).isEmpty());
    // The layout without a legend skips every legend step; it is also asked for by name.
    for (auto* bare : {new TVKBarGraphViewController(TVKXYGraphViewController::Layout::GraphHostingView),
                       new TVKBarGraphViewController(QStringLiteral("GraphHostingView"))}) {
        bare->setPlotSet(set);
        EXPECT_EQ(bare->legendView(), nullptr);
        EXPECT_NE(bare->hostView()->hostedGraph(), nullptr);
        // The list creates both controllers before the first pass, and each pass deletes its own.
        delete bare;
    }
    // The controller is a temporary that ends with this check, so its legend pointer is only
    // compared and not kept.
    EXPECT_NE(TVKBarGraphViewController(QStringLiteral("BarGraphView")).legendView(), nullptr);
    // 14.4 is 12 x 1.2. Hiding a series must not rescale the axis, so its values still count in
    // the maximum.
    EXPECT_NEAR(controller.graph()->defaultPlotSpace().yRange().length, 14.4, 1e-9);
    auto* blue = barPlot(controller, set.plots()[2]->identifier());
    // The hidden plot stays in the graph, but its tips are NaN and a bar without a number has no
    // rectangle.
    EXPECT_TRUE(std::isnan(blue->cachedNumber(platform::plot::BarPlot::Tip, 1)));
    EXPECT_FALSE(blue->barRect(1));
}

TEST(XYGraphViewController, AnUnknownFieldRaisesTheGraphingError) {
    TVKBarGraphViewController controller;
    controller.setPlotSet(threeSeries());
    // Both kinds of plot are asked, the highlight bands and a data series, since each must reject
    // field 3 with the same message.
    for (const QString& identifier : {QStringLiteral("TVKHighlightPlot"), controller.plotSet()->plots()[0]->identifier()}) {
        auto* plot = controller.graph()->plotWithIdentifier(identifier);
        try {
            controller.numberForPlot(*plot, 3, 2);
            // Reached only when the call returns normally; without it a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const TVKGraphingError& error) {
            EXPECT_EQ(error.name(), "TarvekGraphingError");
            EXPECT_EQ(error.reason(), "An unrecognized field was requested for the graph. field:3 index: 2");
        }
    }
}

TEST(XYGraphViewController, TooltipLinesNameTheSeriesTheLongXAndTheDetailedY) {
    TVKPlotSet set = threeSeries();
    set.setYDetailFormatter([](const Decimal& d) { return QStringLiteral("%1 units").arg(d.toString()); });
    TVKBarGraphViewController controller;
    controller.setPlotSet(set);
    // The set has no tooltip values, so the series name "red" leads, and the 5 goes through the
    // detail formatter.
    EXPECT_EQ(controller.tooltipValuesForPlot(*set.plots()[0], TVKXValue("b")), QStringList({"red", "b", "5 units"}));
}

TEST(XYGraphViewController, DataLabelsNeedRoomBetweenBarsExceptAtTheLargestValue) {
    // Returns the indexes of the bars that carry a data label. The label list has an empty slot
    // where a label was left out, so positions in it match the days.
    auto labelledDays = [](TVKBarGraphViewController& controller) {
        std::vector<qsizetype> days;
        const auto& labels = barPlot(controller, controller.plotSet()->plots()[0]->identifier())->dataLabels();
        for (size_t i = 0; i < labels.size(); ++i)
            if (labels[i]) days.push_back(qsizetype(i));
        return days;
    };
    TVKPlotSet set = dailySet(60, 10);
    // The values are copied, changed and set again as a whole. Day 30 then holds the largest
    // value, 1000.
    set.plots()[0]->setValues([&] {
        TVKPlotValues values = set.plots()[0]->values();
        values[day(30)] = Decimal::fromInt64(1000);
        return values;
    }());
    TVKBarGraphViewController narrow(TVKXYGraphViewController::Layout::GraphHostingView);
    showAt(narrow, 300, 150);
    narrow.setPlotSet(set);
    // Sixty days in a width of 300 leave less than 5 for each bar, too narrow for a label, so only
    // the largest value keeps its own.
    EXPECT_EQ(labelledDays(narrow), std::vector<qsizetype>({30}));

    TVKPlotSet few = dailySet(5, 10);
    TVKBarGraphViewController wide(TVKXYGraphViewController::Layout::GraphHostingView);
    showAt(wide, 600, 150);
    wide.setPlotSet(few);
    // Five days share a width of 600 and their labels are short, so every bar keeps one.
    EXPECT_EQ(labelledDays(wide).size(), 5u);

    // Each set is measured by its own largest label, not by the one shown before.
    TVKPlotSet huge = dailySet(5, 10);
    huge.plots()[0]->setValues([&] {
        TVKPlotValues values = huge.plots()[0]->values();
        values[day(2)] = Decimal::fromInt64(1000000000000);
        return values;
    }());
    wide.setPlotSet(huge);
    // The label of a million million is wider than the distance between bars, so the other four go
    // and day 2 stays as the largest.
    EXPECT_EQ(labelledDays(wide), std::vector<qsizetype>({2}));
    // Going back to the small set brings all five labels back. A width remembered from the large
    // set would still suppress them.
    wide.setPlotSet(few);
    EXPECT_EQ(labelledDays(wide).size(), 5u);
}

TEST(XYGraphViewController, TheLegendGrowsToTheRowsItsSeriesNeed) {
    TVKPlotSet set;
    for (int i = 0; i < 12; ++i)
        set.addPlot(QStringLiteral("A rather long series name %1").arg(i), {{"a", Decimal::fromInt64(i + 1)}});
    set.setPlotLabels({"a"});
    TVKBarGraphViewController controller;
    showAt(controller, 600, 300);
    // Before any set is given the legend has the height of one row, 16 + 8 = 24.
    EXPECT_EQ(controller.legendView()->height(), 24);
    controller.setPlotSet(set);
    const unsigned rows = controller.legendView()->currentLayout().rows;
    EXPECT_GE(rows, 2u);
    // Each row adds 16 to a fixed 8, so two rows give 40 and three give 56.
    EXPECT_EQ(controller.legendView()->height(), int(rows * 16 + 8));
}
