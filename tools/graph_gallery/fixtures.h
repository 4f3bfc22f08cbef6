#pragma once
// Small plot sets every graph kind of the gallery draws from, the same on every run
// and in every time zone: fourteen days from Monday 2 March 2026 (UTC) with the two
// weekends highlighted and three events, three products, a ranking with its y axis
// inverted, a share of five countries for a pie, and sparkline values.

#include "common/analytics/plots/tvk_plot.h"

#include <QImage>
#include <QList>
#include <QString>

namespace graph_gallery::fixtures {

// The days, in order; x labels read "Mar 2".
QList<TVKXValue> days();
bool isWeekend(const TVKXValue& x);

// The events on the dated sets: label and bundle picture by day index.
struct Event {
    int day = 0;
    QString label;
    QString image;
};
QList<Event> events();

// Daily units of one product.
TVKPlotSet bars();
// Daily units of three products, coloured from the palette.
TVKPlotSet stackedBars();
// Daily revenue of three products.
TVKPlotSet lines();
// Cumulative units of two products, for filled areas.
TVKPlotSet areas();
// The daily chart position of two products (1 is the top; the y axis is inverted).
TVKPlotSet ranking();
// Units by country over the whole range: one plot, text x values, sorted by sum.
TVKPlotSet pie();
// The same units with last year's beside them, which lack France: a disc and a ring.
TVKPlotSet pieRings();
// Products as x values with their icons, the first two masked as app icons.
TVKPlotSet products();

// Sparklines: a rising trend, a single value, all zeros and none.
struct Sparkline {
    QString name;
    QList<double> values;
};
QList<Sparkline> sparklines();

// A bundle picture at its own size (null when the bundle lacks it).
QImage picture(const QString& name);

}  // namespace graph_gallery::fixtures
