#pragma once
// The graph data model: a plot is one named series of y values keyed by x value;
// a plot set is an ordered collection of plots on one x axis with the settings a
// graph view needs to draw it (axis order, formatting callbacks, highlight bands,
// per-x colours and pictures, event annotations, inverted ranks, hidden zeros,
// hourly labels). Nothing here draws; colours are QColor values and pictures are
// bundle image names.
//
// Plots are shared (std::shared_ptr): a derived set holds the source's own plot
// objects. A derived set, and a copy of a set, share its annotations, images,
// masked values and colours by value. A set fills caches when read, so it is used
// by one thread at a time.

#include "common/analytics/plots/tvk_x_value.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

using TVKPlotValues = QHash<TVKXValue, platform::Decimal>;

class TVKPlot {
public:
    TVKPlot(const QString& name, TVKPlotValues values);

    const QString& identifier() const { return m_identifier; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // Reads as the name while unset.
    QString displayName() const { return m_displayName.isNull() ? m_name : m_displayName; }
    void setDisplayName(const QString& name) { m_displayName = name; }
    const TVKPlotValues& values() const { return m_values; }
    void setValues(TVKPlotValues values) { m_values = std::move(values); }
    std::optional<platform::Decimal> value(const TVKXValue& x) const;
    const QStringList& tooltipValues() const { return m_tooltipValues; }
    void setTooltipValues(const QStringList& values) { m_tooltipValues = values; }
    const std::optional<QColor>& color() const { return m_color; }
    void setColor(const std::optional<QColor>& color) { m_color = color; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }

    // Decimal sum of all y values from 0.
    platform::Decimal sum() const;
    // The largest positive y value (first met wins ties), none when no value is
    // positive; and its x value.
    std::optional<platform::Decimal> maxY() const;
    std::optional<TVKXValue> xValueForMaxY() const;
    QString description() const;

private:
    QString m_identifier;
    QString m_name;
    QString m_displayName;
    TVKPlotValues m_values;
    QStringList m_tooltipValues;
    std::optional<QColor> m_color;
    bool m_hidden = false;
};

using TVKPlotPtr = std::shared_ptr<TVKPlot>;

// The six colours a plot set starts with; whoever makes a set for the user's
// graphs gives it the user's palette (TVKPlotSet::setPalette).
QList<QColor> tvk_defaultGraphPalette();

struct TVKAnnotation {
    TVKXValue value;
    QString label;
    QString image;  // bundle image name
};

class TVKPlotSet {
public:
    enum SortStyle : qint32 { Ascending = 0, Descending = 1, BySumDescending = 2 };
    using XFormatter = std::function<QString(const TVKXValue&)>;
    using YFormatter = std::function<QString(const platform::Decimal&)>;
    using HighlightTest = std::function<bool(const TVKXValue&)>;

    static inline const QString kDefaultImageName = QStringLiteral("default_app_72");

    TVKPlotSet() = default;

    // --- Building and settings ---
    void addPlot(const TVKPlotPtr& plot);
    TVKPlotPtr addPlot(const QString& name, TVKPlotValues values);
    qint32 sortStyle() const { return m_sortStyle; }
    void setSortStyle(qint32 style);
    void setXFormatter(XFormatter f) { m_xFormatter = std::move(f); }
    void setYFormatter(YFormatter f) { m_yFormatter = std::move(f); }
    void setYDetailFormatter(YFormatter f) { m_yDetailFormatter = std::move(f); }
    void setHighlightTest(HighlightTest f) { m_highlightTest = std::move(f); }
    const XFormatter& xFormatter() const { return m_xFormatter; }
    const YFormatter& yFormatter() const { return m_yFormatter; }
    const YFormatter& yDetailFormatter() const { return m_yDetailFormatter; }
    const HighlightTest& highlightTest() const { return m_highlightTest; }
    bool invertYAxis() const { return m_invertYAxis; }
    void setInvertYAxis(bool on) { m_invertYAxis = on; }
    bool skipZeroValues() const { return m_skipZeroValues; }
    void setSkipZeroValues(bool on) { m_skipZeroValues = on; }
    bool showHours() const { return m_showHours; }
    void setShowHours(bool on) { m_showHours = on; }
    // The zone whose calendar names date x values (empty: the user's zone). Stored
    // days are Pacific ones, so a graph of them labels them in that zone.
    const QString& dateZoneName() const { return m_dateZoneName; }
    void setDateZoneName(const QString& zone) { m_dateZoneName = zone; }
    void setPlotLabels(const QList<TVKXValue>& labels) {
        m_plotLabels = labels;
        m_labelPositions.reset();
    }
    // A missing (invalid) colour is ignored.
    void setColor(const QColor& color, const TVKXValue& x);
    // An empty name removes the entry; mask adds the value to the masked ones.
    void setImage(const QString& imageName, const TVKXValue& x, bool mask);
    // A null value or image name is not stored; a null label is stored as "".
    void addAnnotation(const TVKXValue& x, const QString& label, const QString& imageName);

    // --- Lookups ---
    const QList<TVKPlotPtr>& plots() const { return m_plots; }
    TVKPlotPtr plotWithIdentifier(const QString& identifier) const { return m_plotsByIdentifier.value(identifier); }
    TVKPlotPtr plotWithName(const QString& name) const;
    const QSet<TVKXValue>& xValues() const { return m_xValues; }

    // --- Axis and values ---
    const QList<TVKXValue>& xAxis();
    QList<TVKXValue> sortedXAxis() const;
    const QList<TVKXValue>& plotLabels();
    bool hasData() { return !plotLabels().isEmpty(); }
    // Missing: none, or 0 when zeros are not skipped; a stored 0 with zeros skipped: NaN.
    std::optional<platform::Decimal> yValue(const TVKPlot& plot, const TVKXValue& x) const;
    platform::Decimal ySum(const TVKXValue& x, const QList<TVKPlotPtr>& plots) const;
    platform::Decimal ySum(const TVKXValue& x) const { return ySum(x, m_plots); }
    TVKXValue xValueForPlot(const TVKPlot& plot, qsizetype index);
    static std::optional<double> numericValueForValue(const TVKXValue& x);
    double numericValueForPlot(const TVKPlot& plot, qsizetype index);
    double numericValueForLabelIndex(qsizetype index);
    platform::Decimal minimumXValue();
    platform::Decimal minimumYValue() const { return platform::Decimal(); }
    platform::Decimal maximumYValue();
    std::optional<TVKXValue> xValueForMaximumYValue();
    platform::Decimal maximumYSum();
    bool highlightIndex(qsizetype index);
    // 0 without labels.
    platform::Decimal highlightWidth();
    // The colours of plots and values without their own, in order; derived sets
    // keep it. Beyond its end a plot or value is black.
    const QList<QColor>& palette() const { return m_palette; }
    void setPalette(QList<QColor> palette) { m_palette = std::move(palette); }
    std::optional<QColor> colorForPlot(const TVKPlot& plot) const;
    QColor colorForIndex(qsizetype index);
    QString imageForValue(const TVKXValue& x) const { return m_imagesByKeyPtr->value(x, kDefaultImageName); }
    bool shouldMaskImageForValue(const TVKXValue& x) const { return m_maskedImageValues->contains(x); }
    bool hasAnnotations() const { return !m_annotations->isEmpty(); }
    void enumerateAnnotations(const std::function<void(const TVKXValue&, const QString&, const QString&)>& block) const;

    // --- Collections (shared with derived sets) ---
    const QList<TVKAnnotation>& annotations() const { return *m_annotations; }
    void setAnnotations(const QList<TVKAnnotation>& list) { *m_annotations = list; }
    const QHash<TVKXValue, QString>& imagesByKey() const { return *m_imagesByKeyPtr; }
    void setImagesByKey(const QHash<TVKXValue, QString>& images) { *m_imagesByKeyPtr = images; }
    const QHash<TVKXValue, QColor>& colorsByValue() const { return *m_colorsByValue; }
    void setColorsByValue(const QHash<TVKXValue, QColor>& colors) { *m_colorsByValue = colors; }
    const QSet<TVKXValue>& maskedImageValues() const { return *m_maskedImageValues; }
    void setMaskedImageValues(const QSet<TVKXValue>& values) { *m_maskedImageValues = values; }

    // --- Formatting ---
    QString formatValue(const TVKXValue& x, bool longFormat) const;
    QString formattedXValue(const TVKXValue& x, bool longFormat) const { return formatValue(x, longFormat); }
    QString formattedLabelAtIndex(qsizetype index, bool longFormat) { return formatValue(plotLabels().at(index), longFormat); }
    QString formattedYValue(const TVKPlot& plot, const TVKXValue& x) const;
    QString formattedYDetailValue(const TVKPlot& plot, const TVKXValue& x) const;
    QString description() const;

    // --- Derivations: each gives a new set with this set's settings ---
    // Empty, with the sort style, flags and callbacks copied and the annotations,
    // images, masked values and colours by value shared; no labels.
    static TVKPlotSet withSettingsFrom(const TVKPlotSet& source);
    // The n plots with the largest sums, then "Other" with the rest at every x. A set
    // marked as holding its n largest plots already keeps its plots as they stand.
    TVKPlotSet plotSetWithPlotCount(qsizetype n);
    // Marks the set as made of its n largest plots by sum, largest first, and the
    // rest summed as "Other" (a computation that never makes the rest's plots).
    void setLargestPlotCount(qsizetype n) { m_largestPlotCount = n; }
    std::optional<qsizetype> largestPlotCount() const { return m_largestPlotCount; }
    // Every plot cut to the n x values with the largest sums plus "kTVKOtherName";
    // the plots themselves are changed (the source is not drawn afterwards).
    TVKPlotSet plotSetWithValueCount(qsizetype n);
    TVKPlotSet plotSetByCombiningPlotsIntoPlotNamed(const QString& name) const;
    TVKPlotSet plotSetWithNamedPlots(const QSet<QString>& names) const;

    // The localised name of the remainder plot.
    static QString otherName();

private:
    void discardAxisAndMaxima();
    void computeMaximumYValue();
    // Where a value stands among the labels (else on the x axis), from 0.
    qsizetype labelPosition(const TVKXValue& x);

    QList<TVKPlotPtr> m_plots;
    QHash<QString, TVKPlotPtr> m_plotsByIdentifier;
    QSet<TVKXValue> m_xValues;
    std::optional<QList<TVKXValue>> m_xAxis;
    QHash<QString, QList<TVKXValue>> m_xAxisForPlotCache;
    std::optional<platform::Decimal> m_maximumYValue;
    std::optional<platform::Decimal> m_maximumYSum;
    std::optional<TVKXValue> m_xValueForMaximumYValue;
    bool m_invertYAxis = false;
    bool m_skipZeroValues = false;
    bool m_showHours = false;
    QString m_dateZoneName;
    qint32 m_sortStyle = Ascending;
    std::optional<qsizetype> m_largestPlotCount;
    XFormatter m_xFormatter;
    YFormatter m_yFormatter;
    YFormatter m_yDetailFormatter;
    HighlightTest m_highlightTest;
    std::optional<QList<TVKXValue>> m_plotLabels;
    std::optional<QHash<TVKXValue, qsizetype>> m_labelPositions;
    QList<QColor> m_palette = tvk_defaultGraphPalette();
    std::shared_ptr<QList<TVKAnnotation>> m_annotations = std::make_shared<QList<TVKAnnotation>>();
    std::shared_ptr<QHash<TVKXValue, QString>> m_imagesByKeyPtr = std::make_shared<QHash<TVKXValue, QString>>();
    std::shared_ptr<QHash<TVKXValue, QColor>> m_colorsByValue = std::make_shared<QHash<TVKXValue, QColor>>();
    std::shared_ptr<QSet<TVKXValue>> m_maskedImageValues = std::make_shared<QSet<TVKXValue>>();
};
