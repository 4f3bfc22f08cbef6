/*
 * Builds small layer trees and checks their geometry, stacking, hit testing and painting, mostly
 * against exact numbers. Solid-coloured layers stand in for real content, so one pixel tells which
 * layer ended up on top, and hit tests at the same points must agree with the picture. The pixel
 * tests lay the tree out and paint it into an image; the hit tests and conversions query the
 * layers directly. The last test leaves the tree for text sizing and for a widget that keeps its
 * hosted layer at its own size.
 */
#include "platform/plot/hosting_view.h"
#include "platform/plot/plot_layer.h"
#include "platform/plot/text_layer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace platform::plot;

namespace {

class FilledLayer : public Layer {
public:
    explicit FilledLayer(QColor color) : m_color(color) {}
    void drawInContext(QPainter& painter) override { painter.fillRect(bounds(), m_color); }

private:
    QColor m_color;
};

std::shared_ptr<FilledLayer> filled(QColor color, QRectF frame, double z = 0) {
    auto layer = std::make_shared<FilledLayer>(color);
    layer->setAnchorPoint({0, 0});
    layer->setFrame(frame);
    layer->setZPosition(z);
    return layer;
}

// Layout runs before drawing so that pending frame changes are settled first. The white ground
// makes an untouched pixel read as white.
QImage render(Layer& root, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    root.layoutIfNeeded();
    root.render(painter);
    return image;
}

}  // namespace

TEST(PlotLayer, FrameFollowsAnchorAndConversionsRoundTrip) {
    auto root = filled(Qt::white, {0, 0, 200, 100});
    auto child = std::make_shared<Layer>();
    child->setBounds({0, 0, 40, 20});
    child->setAnchorPoint({1, 0});
    child->setPosition({100, 10});
    // The anchor is a fraction of the size, and the position says where it lies in the superlayer:
    // left is 100 - 1 * 40 = 60, top is 10 - 0 * 20 = 10.
    EXPECT_EQ(child->frame(), QRectF(60, 10, 40, 20));
    root->addSublayer(child);
    auto grandchild = std::make_shared<Layer>(QRectF(5, 5, 10, 10));
    child->addSublayer(grandchild);

    // Each step up adds a frame origin: (1, 2) + (5, 5) = (6, 7) in the child, then + (60, 10) =
    // (66, 17) in the root. A null target converts to the top of the tree, here the root.
    EXPECT_EQ(grandchild->convertPointToLayer({1, 2}, root.get()), QPointF(66, 17));
    EXPECT_EQ(grandchild->convertPointToLayer({1, 2}, nullptr), QPointF(66, 17));
    EXPECT_EQ(grandchild->convertPointFromLayer({66, 17}, root.get()), QPointF(1, 2));
    EXPECT_EQ(child->convertPointFromLayer({1, 2}, grandchild.get()), QPointF(6, 7));

    // Moving a layer to another superlayer leaves the first.
    auto other = std::make_shared<Layer>();
    other->addSublayer(grandchild);
    EXPECT_TRUE(child->sublayers().empty());
    EXPECT_EQ(grandchild->superlayer(), other.get());
}

TEST(PlotLayer, DepthDecidesDrawingAndHitsEqualDepthsKeepOrder) {
    auto root = filled(Qt::white, {0, 0, 100, 100});
    auto red = filled(Qt::red, {10, 10, 50, 50}, 5);
    auto blue = filled(Qt::blue, {30, 30, 50, 50});
    auto green = filled(Qt::green, {30, 30, 10, 10});  // same depth as blue, added later
    root->addSublayer(red);
    root->addSublayer(blue);
    root->addSublayer(green);

    const QImage image = render(*root, {100, 100});
    EXPECT_EQ(image.pixelColor(45, 45), QColor(Qt::red));  // depth 5 over blue
    EXPECT_EQ(image.pixelColor(70, 70), QColor(Qt::blue));
    // All three layers cover this point. Red was added first, so only its depth can put it on top.
    EXPECT_EQ(image.pixelColor(35, 35), QColor(Qt::red));

    EXPECT_EQ(root->hitTest({45, 45}), red.get());
    EXPECT_EQ(root->hitTest({70, 70}), blue.get());
    red->setHidden(true);
    EXPECT_EQ(root->hitTest({35, 35}), green.get());
    EXPECT_EQ(root->hitTest({45, 45}), blue.get());
    EXPECT_EQ(root->hitTest({5, 5}), root.get());
    EXPECT_EQ(root->hitTest({150, 5}), nullptr);

    // A sublayer hanging outside its superlayer is still found, unless masked.
    auto label = filled(Qt::black, {90, 90, 30, 30});
    // The frame counts from blue's corner at (30, 30), so the label spans 120 to 150 in the root,
    // outside both blue and the root.
    blue->addSublayer(label);
    EXPECT_EQ(root->hitTest({125, 125}), label.get());
    blue->setMasksToBounds(true);
    EXPECT_EQ(root->hitTest({125, 125}), nullptr);
}

TEST(PlotLayer, OpacityAndShadowReachThePixels) {
    auto root = filled(Qt::white, {0, 0, 60, 60});
    auto half = filled(Qt::black, {0, 0, 20, 20});
    half->setOpacity(0.5);
    root->addSublayer(half);
    auto shadowed = filled(Qt::white, {30, 30, 20, 20});
    shadowed->setShadow({Qt::black, 2, QPointF(4, 4), 1});
    root->addSublayer(shadowed);

    const QImage image = render(*root, {60, 60});
    // Half black over white gives 127.5, hence the tolerance.
    EXPECT_NEAR(image.pixelColor(10, 10).red(), 128, 2);
    EXPECT_EQ(image.pixelColor(40, 40), QColor(Qt::white));  // the layer over its shadow
    // The shadow is the layer's square moved by (4, 4), so it spans 34 to 54 and shows past the
    // layer's edge at 50. The loose bound allows for the blur.
    EXPECT_LT(image.pixelColor(52, 52).red(), 200);  // the shadow beyond it
    EXPECT_EQ(image.pixelColor(28, 28), QColor(Qt::white));  // nothing up and left
}

TEST(PlotLayer, TextLayerSizesToItsTextAndHostFillsTheWidget) {
    TextLayer text(QStringLiteral("Sales"), TextStyle{QStringLiteral("Helvetica Neue Bold"), 12, Qt::black});
    // Text widths depend on the fonts installed, so only a lower bound and a comparison are
    // checked.
    EXPECT_GT(text.bounds().width(), 10);
    EXPECT_EQ(text.textStyle().font().weight(), QFont::Bold);
    TextLayer longer(QStringLiteral("Sales and more"), text.textStyle());
    EXPECT_GT(longer.bounds().width(), text.bounds().width());

    GraphHostingView view;
    view.resize(300, 200);
    view.show();  // a hidden widget gets its resize events only when shown
    auto graph = std::make_shared<Layer>();
    view.setHostedGraph(graph);
    EXPECT_EQ(graph->frame(), QRectF(0, 0, 300, 200));
    int changes = 0;
    // Connected after the first sizing, so the count covers the second resize alone.
    QObject::connect(&view, &GraphHostingView::frameChanged, [&] { ++changes; });
    view.resize(320, 200);
    EXPECT_EQ(graph->frame(), QRectF(0, 0, 320, 200));
    EXPECT_EQ(changes, 1);
}
