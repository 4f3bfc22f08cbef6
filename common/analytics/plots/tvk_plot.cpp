/*
 * Holds named series of decimal values and merges them into a set that answers what a chart needs:
 * a common x axis, drawing positions, maxima, colours and formatted text. Adding a plot collects
 * its x values and drops the axis and maxima, which are rebuilt when next read. Labels start as a
 * copy of the axis, and positions follow from the labels: dates stand at their Unix seconds, other
 * values at their label's place counted from 1. Many getters fill caches, so even reading can
 * change the set.
 */
#include "common/analytics/plots/tvk_plot.h"

#include "common/framework/utilities/formatting/formatters.h"
#include "common/framework/utilities/text/string_extensions.h"
#include "platform/foundation/date_formatter.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

using platform::Decimal;

// The fresh identifier keeps plots with the same name apart in the maps that a set keys by
// identifier.
TVKPlot::TVKPlot(const QString& name, TVKPlotValues values)
    : m_identifier(kxf_stringWithUUID()), m_name(name), m_values(std::move(values)) {}

// An empty result means that no value is stored, which yValue() needs to tell apart from a stored
// zero.
std::optional<Decimal> TVKPlot::value(const TVKXValue& x) const {
    const auto it = m_values.constFind(x);
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
}

Decimal TVKPlot::sum() const {
    Decimal total;
    for (const Decimal& v : m_values) total += v;
    return total;
}

// Only values above zero count, so a plot of zeros and negatives has no maximum. Values are
// compared as doubles, but the stored decimal is returned. On a tie the first one met stays.
std::optional<Decimal> TVKPlot::maxY() const {
    std::optional<Decimal> best;
    for (const Decimal& v : m_values)
        if (v.toDouble() > 0 && (!best || v.toDouble() > best->toDouble())) best = v;
    return best;
}

// Uses the same order and the same strict comparison as maxY(), so that both describe the same
// point when a maximum occurs twice.
std::optional<TVKXValue> TVKPlot::xValueForMaxY() const {
    std::optional<TVKXValue> at;
    double best = 0;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        const double v = it.value().toDouble();
        if (v > 0 && (!at || v > best)) {
            best = v;
            at = it.key();
        }
    }
    return at;
}

QString TVKPlot::description() const {
    QStringList values;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        values << it.key().toString() + QStringLiteral(" = ") + it.value().toString();
    return QStringLiteral("name: %1 values: {%2}").arg(m_name, values.join(QStringLiteral(", ")));
}

QList<QColor> tvk_defaultGraphPalette() {
    return {QColor(0x3b, 0x7d, 0xd8), QColor(0xe8, 0x6a, 0x1f), QColor(0x4c, 0xaf, 0x50),
            QColor(0xd3, 0x2f, 0x2f), QColor(0x8e, 0x5e, 0xc8), QColor(0x90, 0x90, 0x90)};
}

// --- Building and settings ---

void TVKPlotSet::addPlot(const TVKPlotPtr& plot) {
    if (!plot) return;
    m_plots << plot;
    m_plotsByIdentifier.insert(plot->identifier(), plot);
    // The axis is the union of all plots' x values; a value shared by several plots appears once.
    for (auto it = plot->values().constBegin(); it != plot->values().constEnd(); ++it) m_xValues.insert(it.key());
    discardAxisAndMaxima();
}

// The caller and the set share the returned plot, so later changes to it are seen by the set.
TVKPlotPtr TVKPlotSet::addPlot(const QString& name, TVKPlotValues values) {
    auto plot = std::make_shared<TVKPlot>(name, std::move(values));
    addPlot(plot);
    return plot;
}

void TVKPlotSet::discardAxisAndMaxima() {
    m_xAxis.reset();
    m_maximumYValue.reset();
    m_maximumYSum.reset();
    m_xValueForMaximumYValue.reset();
}

// The lists per plot are in axis order and must go with the axis. The maxima do not depend on the
// order and are kept.
void TVKPlotSet::setSortStyle(qint32 style) {
    m_sortStyle = style;
    m_xAxis.reset();
    m_xAxisForPlotCache.clear();
}

void TVKPlotSet::setColor(const QColor& color, const TVKXValue& x) {
    // An invalid colour leaves an earlier one for this value in place.
    if (!color.isValid()) return;
    m_colorsByValue->insert(x, color);
}

void TVKPlotSet::setImage(const QString& imageName, const TVKXValue& x, bool mask) {
    // An empty name removes the stored image, so the value has no entry at all rather than an
    // empty one.
    if (imageName.isEmpty()) m_imagesByKeyPtr->remove(x);
    else m_imagesByKeyPtr->insert(x, imageName);
    if (mask) m_maskedImageValues->insert(x);
}

void TVKPlotSet::addAnnotation(const TVKXValue& x, const QString& label, const QString& imageName) {
    // An annotation without its place or picture cannot be drawn.
    if (x.isNull() || imageName.isNull()) return;
    // A null label is stored as an empty string, so readers get a label that is not null.
    m_annotations->append({x, label.isNull() ? QStringLiteral("") : label, imageName});
}

// Names need not be unique; the plot added first wins, and no match gives null.
TVKPlotPtr TVKPlotSet::plotWithName(const QString& name) const {
    for (const auto& plot : m_plots)
        if (plot->name() == name) return plot;
    return nullptr;
}

// --- Axis and values ---

QList<TVKXValue> TVKPlotSet::sortedXAxis() const {
    QList<TVKXValue> axis(m_xValues.constBegin(), m_xValues.constEnd());
    if (m_sortStyle == Ascending || m_sortStyle == Descending) {
        std::sort(axis.begin(), axis.end());
        if (m_sortStyle == Descending) std::reverse(axis.begin(), axis.end());
        return axis;
    }
    // Each sum visits the plots, so it is worked out once per x value here instead of at each
    // comparison in the sort.
    QList<std::pair<double, TVKXValue>> sums;
    sums.reserve(axis.size());
    for (const TVKXValue& x : axis) sums.append({ySum(x).toDouble(), x});
    std::stable_sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    axis.clear();
    for (const auto& s : sums) axis << s.second;
    // The collected rest goes last whatever its size: Other 50, A 30, B 20 gives A, B, Other. If
    // it is absent, removeOne() returns false and nothing is appended.
    const TVKXValue other(kTVKOtherName);
    if (axis.removeOne(other)) axis << other;
    return axis;
}

// The reference points into the cache; adding a plot or setting the sort style ends its validity.
const QList<TVKXValue>& TVKPlotSet::xAxis() {
    if (!m_xAxis) m_xAxis = sortedXAxis();
    return *m_xAxis;
}

const QList<TVKXValue>& TVKPlotSet::plotLabels() {
    // The labels are a copy, taken from the axis when none are present yet, and are a list of
    // their own from then on.
    if (!m_plotLabels) m_plotLabels = xAxis();
    return *m_plotLabels;
}

// With zeros skipped, a stored 0 becomes NaN and a missing value stays empty. Otherwise a missing
// value reads as 0, so each plot has a number at each x.
std::optional<Decimal> TVKPlotSet::yValue(const TVKPlot& plot, const TVKXValue& x) const {
    const std::optional<Decimal> v = plot.value(x);
    if (m_skipZeroValues) {
        if (v && v->isZero()) return Decimal::notANumber();
        return v;
    }
    return v ? *v : Decimal();
}

Decimal TVKPlotSet::ySum(const TVKXValue& x, const QList<TVKPlotPtr>& plots) const {
    Decimal total;
    // A skipped zero reads as NaN so that no point is drawn; in a sum it adds nothing.
    for (const auto& plot : plots)
        if (const auto v = yValue(*plot, x); v && !v->isNaN()) total += *v;
    return total;
}

// The index counts the plot's own points in axis order, not the places on the axis. With axis A,
// B, C and a plot holding A and C, index 1 gives C. It must be below the number of those points.
TVKXValue TVKPlotSet::xValueForPlot(const TVKPlot& plot, qsizetype index) {
    auto it = m_xAxisForPlotCache.find(plot.identifier());
    if (it == m_xAxisForPlotCache.end()) {
        QList<TVKXValue> own;
        for (const TVKXValue& x : xAxis())
            if (plot.values().contains(x)) own << x;
        it = m_xAxisForPlotCache.insert(plot.identifier(), own);
    }
    return it->at(index);
}

// An empty result tells callers to place the value by its label position instead.
std::optional<double> TVKPlotSet::numericValueForValue(const TVKXValue& x) {
    if (x.isDate()) return x.date().unixSeconds();
    return std::nullopt;
}

// Dates keep their true distances in time. For text labels A, B, C and a plot without B, index 1
// is C, whose label position 2 gives 3.
double TVKPlotSet::numericValueForPlot(const TVKPlot& plot, qsizetype index) {
    const TVKXValue x = xValueForPlot(plot, index);
    if (const std::optional<double> seconds = numericValueForValue(x)) return *seconds;
    // Placed where its label stands, not by the plot's own count: a plot that lacks
    // one value leaves a gap there rather than shifting the rest left.
    return double(labelPosition(x) + 1);
}

qsizetype TVKPlotSet::labelPosition(const TVKXValue& x) {
    // Built once, so that placing each point does not search the whole label list. If a label
    // occurs twice, its last position is the one kept.
    if (!m_labelPositions) {
        QHash<TVKXValue, qsizetype> positions;
        const QList<TVKXValue>& labels = plotLabels();
        positions.reserve(labels.size());
        for (qsizetype i = 0; i < labels.size(); ++i) positions.insert(labels.at(i), i);
        m_labelPositions = std::move(positions);
    }
    if (const auto it = m_labelPositions->constFind(x); it != m_labelPositions->constEnd()) return *it;
    // Labels set without this value: its place on the axis.
    return xAxis().indexOf(x);
}

// Uses the same scale as numericValueForPlot(), so labels and points line up: seconds for a date,
// index + 1 for anything else.
double TVKPlotSet::numericValueForLabelIndex(qsizetype index) {
    return numericValueForValue(plotLabels().at(index)).value_or(double(index + 1));
}

Decimal TVKPlotSet::minimumXValue() {
    // The check protects the access to label 0. Text labels begin at 1.
    if (plotLabels().isEmpty()) return Decimal();
    return Decimal::fromDouble(numericValueForLabelIndex(0));
}

// Sets the value and its place together, so the two cannot come from different states of the set.
void TVKPlotSet::computeMaximumYValue() {
    Decimal best;
    std::optional<TVKXValue> at;
    if (hasData()) {
        for (const auto& plot : m_plots) {
            const auto m = plot->maxY();
            // The strict comparison keeps the earlier plot on a tie. With no positive value, the
            // maximum is zero and there is no place for it.
            if (m && m->toDouble() > best.toDouble()) {
                best = *m;
                at = plot->xValueForMaxY();
            }
        }
    }
    m_maximumYValue = best;
    m_xValueForMaximumYValue = at;
}

Decimal TVKPlotSet::maximumYValue() {
    if (!m_maximumYValue) computeMaximumYValue();
    return *m_maximumYValue;
}

std::optional<TVKXValue> TVKPlotSet::xValueForMaximumYValue() {
    // Tests the value rather than the place, because the place can be empty even after it has been
    // worked out.
    if (!m_maximumYValue) computeMaximumYValue();
    return m_xValueForMaximumYValue;
}

// The highest total at one x, as needed for stacked values. With 3 and 4 at one x and 5 and 1 at
// the next, the totals are 7 and 6, so this gives 7 while maximumYValue() gives 5.
Decimal TVKPlotSet::maximumYSum() {
    if (!m_maximumYSum) {
        Decimal best;
        if (hasData())
            for (const TVKXValue& x : xAxis()) {
                const Decimal s = ySum(x);
                if (s.toDouble() > best.toDouble()) best = s;
            }
        m_maximumYSum = best;
    }
    return *m_maximumYSum;
}

bool TVKPlotSet::highlightIndex(qsizetype index) {
    // Without a test, the labels are not built and the index is not used.
    if (!m_highlightTest) return false;
    return m_highlightTest(plotLabels().at(index));
}

Decimal TVKPlotSet::highlightWidth() {
    const QList<TVKXValue>& labels = plotLabels();
    const qsizetype n = labels.size();
    if (n == 0) return Decimal();
    if (n == 1) return Decimal::fromDouble(numericValueForLabelIndex(0));
    // Dates are measured in seconds, so the width is one day whatever the gap between the last two
    // labels.
    if (labels.last().isDate()) return Decimal::fromInt64(86400);
    // Text labels stand one apart, so this gives 1.
    return Decimal::fromDouble(numericValueForLabelIndex(n - 1)) - Decimal::fromDouble(numericValueForLabelIndex(n - 2));
}

// A plot's own colour wins. The others take palette colours by name order, so colours do not
// depend on the order of adding: "Beta" and "Alpha" get entries 1 and 0. A new plot with an
// earlier name moves the later ones along.
std::optional<QColor> TVKPlotSet::colorForPlot(const TVKPlot& plot) const {
    if (plot.color()) return plot.color();
    QList<const TVKPlot*> colourless;
    for (const auto& p : m_plots)
        if (!p->color()) colourless << p.get();
    std::stable_sort(colourless.begin(), colourless.end(),
                     [](const TVKPlot* a, const TVKPlot* b) { return a->name() < b->name(); });
    // The search compares addresses, so the plot must be the very object held by the set; a copy
    // gives no colour.
    const qsizetype position = colourless.indexOf(&plot);
    if (position < 0) return std::nullopt;
    if (position < m_palette.size()) return m_palette.at(position);
    return QColor(0, 0, 0, 255);
}

QColor TVKPlotSet::colorForIndex(qsizetype index) {
    const TVKXValue& x = xAxis().at(index);
    // A colour stored for a value follows it when the sort order changes, whereas a palette colour
    // belongs to the place on the axis.
    const auto stored = m_colorsByValue->constFind(x);
    if (stored != m_colorsByValue->constEnd()) return *stored;
    // Callers stay inside the palette; beyond it, black as for plots.
    return index < m_palette.size() ? m_palette.at(index) : QColor(0, 0, 0, 255);
}

// Calls the block at once for each annotation, in the order added. The block must not add
// annotations, as that could invalidate the running loop.
void TVKPlotSet::enumerateAnnotations(const std::function<void(const TVKXValue&, const QString&, const QString&)>& block) const {
    for (const TVKAnnotation& a : *m_annotations) block(a.value, a.label, a.image);
}

// --- Formatting ---

QString TVKPlotSet::otherName() { return QCoreApplication::translate("TVKPlotSet", "Other"); }

namespace {
// The same four styles as the shared formatters, in a named zone; one set per thread.
QString zonedDateString(const platform::Date& date, const QString& zone, bool hours, bool longFormat) {
    using Style = platform::DateFormatter::Style;
    // Formatters are kept because creating one for each label would be wasteful; a set per thread
    // needs no lock.
    thread_local QHash<QString, platform::DateFormatter> formatters;
    // The two letters separate the four styles within a zone: "Europe/Paris" by day in the long
    // form gives "Europe/Parisdl".
    const QString key = zone + QLatin1Char(hours ? 'h' : 'd') + QLatin1Char(longFormat ? 'l' : 's');
    auto it = formatters.find(key);
    if (it == formatters.end()) {
        // The long form uses the full date style only without hours; with hours it is one step
        // shorter, leaving room for the time.
        const Style dateStyle = hours ? (longFormat ? Style::Long : Style::Short) : (longFormat ? Style::Full : Style::Short);
        const Style timeStyle = hours ? Style::Short : Style::None;
        it =
            formatters.insert(key, platform::DateFormatter::withStyles(dateStyle, timeStyle, platform::TimeZone::withName(zone)));
    }
    return it->stringFromDate(date);
}
}  // namespace

QString TVKPlotSet::formatValue(const TVKXValue& x, bool longFormat) const {
    // A formatter set by the caller takes precedence over everything below, including the
    // translated name for the rest.
    if (m_xFormatter) return m_xFormatter(x);
    // The stored key stays untranslated so that sorting can find it in any language; only the
    // displayed text is translated.
    if (x.isText()) return x.text() == kTVKOtherName ? otherName() : x.text();
    if (x.isDate()) {
        // A named zone overrides the shared formatters.
        if (!m_dateZoneName.isEmpty()) return zonedDateString(x.date(), m_dateZoneName, m_showHours, longFormat);
        const platform::DateFormatter& f =
            m_showHours ? (longFormat ? Formatters::longDateTimeFormatter() : Formatters::shortDateTimeFormatter())
                        : (longFormat ? Formatters::fullDateFormatter() : Formatters::shortDateFormatter());
        return f.stringFromDate(x.date());
    }
    return x.toString();
}

namespace {
QString plain(const std::optional<Decimal>& v) { return v ? v->toString() : QString(); }
}  // namespace

QString TVKPlotSet::formattedYValue(const TVKPlot& plot, const TVKXValue& x) const {
    const auto v = yValue(plot, x);
    // A missing value never reaches the formatter, but a skipped zero arrives as NaN, so the
    // formatter has to cope with that.
    if (m_yFormatter && v) return m_yFormatter(*v);
    return plain(v);
}

// Falls back from the detail formatter to the ordinary one and then to the plain number, so a set
// with one formatter uses it for both texts.
QString TVKPlotSet::formattedYDetailValue(const TVKPlot& plot, const TVKXValue& x) const {
    const auto v = yValue(plot, x);
    if (!v) return QString();
    if (m_yDetailFormatter) return m_yDetailFormatter(*v);
    if (m_yFormatter) return m_yFormatter(*v);
    return v->toString();
}

QString TVKPlotSet::description() const {
    QStringList plots;
    for (const auto& p : m_plots) plots << p->description();
    // The plots' text is inserted last, so a percent sequence in a plot name is not replaced by a
    // later arg().
    return QStringLiteral("sort style: %1 values: (%2)").arg(m_sortStyle).arg(plots.join(QStringLiteral(", ")));
}
