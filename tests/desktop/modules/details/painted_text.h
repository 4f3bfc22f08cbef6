/*
 * Captures a widget's text and pictures with their positions, so tests can check where something
 * is drawn without comparing pixels. paintedBy renders the widget into a RecordingDevice, whose
 * engine receives the painter's calls and appends them to one Painted shared by reference. The
 * engine follows the painter's transform and maps each recorded position with it, which brings the
 * children's drawing into the rendered widget's coordinates.
 */
#pragma once
// What a widget paints, as text runs and pictures with where they land: the widget
// is rendered into a device whose engine records each draw call instead of pixels.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QTextItem>
#include <QWidget>

#include <vector>

namespace painted_text {

struct Run {
    QString text;
    QPointF baseline;  // where the run starts, in the widget's coordinates
};
struct Picture {
    QRectF rect;
    // Copies of one pixmap share this key, so it tells whether two places show the same picture.
    qint64 cacheKey = 0;
};
struct Painted {
    std::vector<Run> runs;
    std::vector<Picture> pictures;
};

class RecordingEngine : public QPaintEngine {
public:
    // Claiming every feature makes QPainter pass transforms on instead of emulating them, so the
    // engine has to apply them itself.
    explicit RecordingEngine(Painted& out) : QPaintEngine(QPaintEngine::AllFeatures), m_out(out) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        // An update flags just the parts that changed; without the flag the last transform stays
        // in force.
        if (state.state() & QPaintEngine::DirtyTransform) m_transform = state.transform();
    }
    void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF&) override {
        m_out.pictures.push_back({m_transform.mapRect(r), pixmap.cacheKey()});
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override {
        m_out.pictures.push_back({m_transform.mapRect(r), image.cacheKey()});
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        m_out.runs.push_back({item.text(), m_transform.map(p)});
    }
    // Shapes are swallowed, as only text and pictures are recorded.
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawPath(const QPainterPath&) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    Type type() const override { return QPaintEngine::User; }

private:
    Painted& m_out;
    QTransform m_transform;
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(QSize size, Painted& out) : m_size(size), m_engine(out) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return m_size.width();
            case PdmHeight:
                return m_size.height();
            case PdmWidthMM:
                // Integer form of width * 25.4 / 96, to agree with the 96 dpi below: 960 pixels
                // give 254 mm.
                return m_size.width() * 254 / 960;
            case PdmHeightMM:
                return m_size.height() * 254 / 960;
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                // The same ratio of 1 in Qt's fixed-point scale; the default 0 would read as a
                // ratio of zero.
                return int(QPaintDevice::devicePixelRatioFScale());
            default:
                return 0;
        }
    }

private:
    QSize m_size;
    // Mutable because the const paintEngine() must hand out a pointer to a non-const engine.
    mutable RecordingEngine m_engine;
};

// Everything the widget paints (children included).
inline Painted paintedBy(QWidget* widget) {
    // Declared before the device, whose engine holds a reference to it.
    Painted out;
    RecordingDevice device(widget->size(), out);
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

}  // namespace painted_text
