// The two kinds of shot widgets: a painter callback and a hosted layer tree.
#include "tools/graph_gallery/gallery.h"

#include "platform/plot/hosting_view.h"

#include <QPainter>

namespace graph_gallery {

namespace {

// Supplies the two widgets a shot can be made of: one that runs a stored callback at each repaint,
// over white and with antialiasing on, and a hosting view around a layer tree. Both come back
// without a parent, so the receiver must delete them. The callback has to keep alive whatever it
// captures.
class PaintedShot : public QWidget {
public:
    explicit PaintedShot(std::function<void(QPainter&, const QRectF&)> paint) : m_paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // An empty function leaves a white shot; calling it unchecked would throw.
        if (m_paint) m_paint(painter, QRectF(rect()));
    }

private:
    std::function<void(QPainter&, const QRectF&)> m_paint;
};

}  // namespace

QWidget* paintedShot(QSize size, std::function<void(QPainter&, const QRectF&)> paint) {
    auto* widget = new PaintedShot(std::move(paint));
    widget->resize(size);
    return widget;
}

QWidget* layerShot(QSize size, const platform::plot::LayerPtr& graph) {
    auto* view = new platform::plot::GraphHostingView;
    view->resize(size);
    view->setHostedGraph(graph);
    return view;
}

}  // namespace graph_gallery
