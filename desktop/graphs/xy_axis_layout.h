#pragma once
// The measures an XY graph shares between its kinds: the y plot range, the y grid
// at a fixed power-of-ten interval, and the thinning of x text labels to what fits
// the axis. Plain functions, so that every edge has one stated outcome.

#include <functional>
#include <vector>

namespace tvk_graphs {

struct PlotRange {
    double location = 0;
    double length = 0;
};

// Location 0 and length 1.2 x the largest value; an inverted (ranking) range
// starts at the largest value and runs down by the same length.
PlotRange yPlotRange(double maximumY, bool inverted);

struct YGrid {
    double interval = 0;  // 0: no grid lines, ticks or labels
    double visibleLength = 0;  // from 0 up
    bool hasLines() const { return interval > 0; }
};

// Grid lines every 10^floor(log10 M), shown from 0 to 10^ceil(log10 M). A largest
// value of 0 or below (or not finite) has no grid.
YGrid yGrid(double maximumY);

// How many labels fit: the axis distance between the first and last label's x
// divided by the width of one label; 1 without labels. Never negative.
double labelRoom(int labelCount, double labelSpan, double labelWidth);

// Every step-th label is considered: 1 when all fit, else ceil(count / room). With
// no room at all only label 0 is considered (the step is the count).
int labelStep(int labelCount, double room);

struct LabelPlacement {
    double centre = 0;  // plot-area x of the label's value
    double width = 0;  // the label's width
};

// The indices of the labels shown: every step-th one, kept only when it lies
// wholly inside the axis (left edge not below 0, right edge not beyond the width)
// and clear of the label kept before it (labels of one axis differ in width).
std::vector<int> thinnedLabelIndices(int labelCount, double room, double axisWidth,
                                     const std::function<LabelPlacement(int)>& placement);

}  // namespace tvk_graphs
