/*
 * Turns plain numbers into the y range, y grid and x label choice of a graph, keeping no state.
 * For x labels the caller gets a room from labelRoom and hands it to thinnedLabelIndices, which
 * takes its stride from labelStep. The y functions stand on their own.
 */
#include "desktop/graphs/xy_axis_layout.h"

#include <cmath>
#include <limits>

namespace tvk_graphs {

namespace {
constexpr double kYHeadroom = 1.2;
}

PlotRange yPlotRange(double maximumY, bool inverted) {
    if (inverted) return {maximumY, -maximumY * kYHeadroom};
    return {0.0, maximumY * kYHeadroom};
}

YGrid yGrid(double maximumY) {
    if (!(maximumY > 0) || !std::isfinite(maximumY)) return {};
    const double magnitude = std::log10(maximumY);
    // A maximum of 250 gives lines every 100 up to 1000; exactly 100 gives a single interval of
    // 100.
    return {std::pow(10.0, std::floor(magnitude)), std::pow(10.0, std::ceil(magnitude))};
}

double labelRoom(int labelCount, double labelSpan, double labelWidth) {
    if (labelCount <= 0) return 1;
    if (!(labelWidth > 0) || !std::isfinite(labelSpan) || labelSpan <= 0) return 0;
    return labelSpan / labelWidth;
}

int labelStep(int labelCount, double room) {
    if (labelCount <= 0) return 1;
    if (labelCount <= room) return 1;
    if (!(room > 0)) return labelCount;
    // Ten labels with room for 4 give 2.5, so step 3 and candidates 0, 3, 6 and 9.
    const double step = std::ceil(labelCount / room);
    return step >= labelCount ? labelCount : int(step);
}

std::vector<int> thinnedLabelIndices(int labelCount, double room, double axisWidth,
                                     const std::function<LabelPlacement(int)>& placement) {
    std::vector<int> kept;
    const int step = labelStep(labelCount, room);
    // The room is measured on one label; dates of long ranges differ in width, so a
    // label that would touch the one before it is left out too.
    double lastRight = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < labelCount; i += step) {
        const LabelPlacement label = placement(i);
        const double left = label.centre - label.width / 2;
        const double right = label.centre + label.width / 2;
        // A label left out does not move lastRight: the next is checked against the last one kept.
        if (left < 0 || right > axisWidth || left <= lastRight) continue;
        kept.push_back(i);
        lastRight = right;
    }
    return kept;
}

}  // namespace tvk_graphs
