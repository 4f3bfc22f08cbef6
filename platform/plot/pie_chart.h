#pragma once
// A pie, or a ring around an empty middle, drawn with QPainter: one slice per
// record, each as wide as its share of the records' total, laid out from a start
// angle in either direction, filled with a linear gradient, and labelled with a
// text at the middle of the slice. The records come from callbacks, asked at each
// draw; nothing is cached. Angles are in radians, counter-clockwise from the
// positive x direction as on screen; the centre is in the painter's coordinates.
// Main thread only.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace platform {

class PieChart {
public:
    enum class Direction { Clockwise, CounterClockwise };

    // A linear gradient across the slice's bounding box, start colour first, along
    // the angle in degrees (counter-clockwise; 0 runs left to right).
    struct Fill {
        QColor start;
        QColor end;
        double angle = 0;
    };
    struct TextStyle {
        QFont font;
        QColor color = Qt::black;
    };
    // Offset with y upward, as the angles: (0, -1) falls one point below the text.
    struct Shadow {
        QColor color = Qt::black;
        double blurRadius = 0;
        QPointF offset;
    };
    struct DataSource {
        std::function<qsizetype()> recordCount;
        // Negative, infinite and not-a-number values make no slice.
        std::function<double(qsizetype)> sliceValue;
        std::function<Fill(qsizetype)> sliceFill;
        // None: the slice has no label.
        std::function<std::optional<QString>(qsizetype)> labelText;
    };
    struct Slice {
        qsizetype record = 0;
        double startAngle = 0;
        double endAngle = 0;  // less than the start when laid out clockwise
    };

    const QString& identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    const DataSource& dataSource() const { return m_dataSource; }
    void setDataSource(DataSource source) { m_dataSource = std::move(source); }
    QPointF centre() const { return m_centre; }
    void setCentre(QPointF centre) { m_centre = centre; }
    double outerRadius() const { return m_outerRadius; }
    void setOuterRadius(double radius) { m_outerRadius = radius; }
    double innerRadius() const { return m_innerRadius; }
    void setInnerRadius(double radius) { m_innerRadius = radius; }
    double startAngle() const { return m_startAngle; }
    void setStartAngle(double radians) { m_startAngle = radians; }
    Direction direction() const { return m_direction; }
    void setDirection(Direction direction) { m_direction = direction; }
    // Labels stand at outer radius + offset from the centre (negative: inside).
    double labelOffset() const { return m_labelOffset; }
    void setLabelOffset(double offset) { m_labelOffset = offset; }
    // On: a label that would reach past its own slice (a slice too thin, or the label
    // outside the rim) is not drawn, so labels never overlap each other or a neighbour.
    bool keepsLabelsInsideSlices() const { return m_keepsLabelsInsideSlices; }
    void setKeepsLabelsInsideSlices(bool on) { m_keepsLabelsInsideSlices = on; }
    const TextStyle& labelStyle() const { return m_labelStyle; }
    void setLabelStyle(const TextStyle& style) { m_labelStyle = style; }
    const std::optional<Shadow>& labelShadow() const { return m_labelShadow; }
    void setLabelShadow(const std::optional<Shadow>& shadow) { m_labelShadow = shadow; }

    // One slice per record (of no width for a value that makes none); none at all
    // unless the values add up to more than 0.
    QList<Slice> slices() const;
    // Where the record's label is centred, at the middle angle of its slice; none
    // without slices.
    std::optional<QPointF> labelCentre(qsizetype record) const;
    // The box the record's label text takes, centred on its label centre; none
    // without a slice or a text.
    std::optional<QRectF> labelRect(qsizetype record) const;
    // Whether the box lies wholly inside the slice, between its edges and its radii.
    bool sliceContains(const Slice& slice, const QRectF& box) const;

    void draw(QPainter& painter) const;
    // The two halves of draw(), so several pies can keep their labels above every slice.
    void drawSlices(QPainter& painter) const;
    void drawLabels(QPainter& painter) const;

private:
    QString m_identifier;
    DataSource m_dataSource;
    QPointF m_centre;
    double m_outerRadius = 0;
    double m_innerRadius = 0;
    double m_startAngle = 0;
    Direction m_direction = Direction::CounterClockwise;
    double m_labelOffset = 0;
    bool m_keepsLabelsInsideSlices = false;
    TextStyle m_labelStyle;
    std::optional<Shadow> m_labelShadow;
};

}  // namespace platform
