// Event markers and image labels: picture size cap, parts by style, the placement of
// tick, label and band, highlight and z order, hit tests, and pixel probes of the
// box, the tick, the band and the app-icon mask.
#include "desktop/graphs/annotation_layer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

using platform::plot::Layer;
using platform::plot::LayerPtr;

namespace {

// A transparent picture with an opaque blue square in its middle, so the box shows
// around it.
QImage glyph(int width, int height, qreal ratio = 1.0) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(width / 2 - 2, height / 2 - 2, 4, 4), Qt::blue);
    painter.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

QImage solid(int side, QColor color) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The holder the axis would be: 200 × 100 at the origin, the marker's bottom left at
// the point given.
struct Scene {
    LayerPtr holder = std::make_shared<Layer>(QRectF(0, 0, 200, 100));
    TVKAnnotationLayerPtr marker;

    Scene(const QString& label, const QImage& image, qint32 style, QPointF bottomLeft = {50, 60})
        : marker(TVKAnnotationLayer::annotationLayerWithLabel(label, image, style)) {
        marker->setPosition(bottomLeft);
        holder->addSublayer(marker);
        holder->layoutIfNeeded();
    }

    QImage render(QColor canvas = QColor(0, 0, 80)) {
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(canvas);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        holder->layoutIfNeeded();
        holder->render(painter);
        return image;
    }

    QRectF frameInHolder(const Layer* layer) const { return layer->convertRectToLayer(layer->bounds(), holder.get()); }
};

::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 2) {
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

const QColor kGrey(173, 173, 173);
const QColor kOrange(235, 133, 0);
const QColor kCanvas(0, 0, 80);

bool isWithin(const Layer* hit, const Layer* layer) {
    for (const Layer* l = hit; l; l = l->superlayer())
        if (l == layer) return true;
    return false;
}

}  // namespace

TEST(AnnotationLayer, PictureIsCappedAtTwentyFourPointsEachWay) {
    const struct {
        QImage image;
        QSizeF shown;
    } cases[] = {
        {glyph(40, 30), {24, 24}},
        {glyph(16, 16), {16, 16}},
        {glyph(30, 10), {24, 10}},
        {glyph(64, 32, 2.0), {24, 16}},  // logical size, not pixels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image.width());
        auto layer = TVKAnnotationLayer::annotationLayerWithLabel("x", c.image, 0);
        EXPECT_EQ(layer->imageLayer()->bounds().size(), c.shown);
        EXPECT_EQ(layer->bounds(), QRectF(QPointF(0, 0), c.shown));
        EXPECT_EQ(layer->anchorPoint(), QPointF(0, 1));
    }
}

TEST(AnnotationLayer, EventMarkerAndImageLabelHaveTheirOwnParts) {
    auto marker = TVKAnnotationLayer::annotationLayerWithLabel("Launch", glyph(16, 16), 0);
    ASSERT_NE(marker->annotationLineLayer(), nullptr);
    const std::vector<LayerPtr>& parts = marker->sublayers();
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].get(), marker->textBackgroundLayer());
    EXPECT_EQ(parts[1].get(), marker->textLayer());
    EXPECT_EQ(parts[2].get(), marker->annotationLineLayer());
    EXPECT_EQ(parts[3].get(), marker->imageLayer());
    EXPECT_TRUE(near(marker->textStyle().color, QColor::fromRgbF(0.89f, 0.42f, 0.0f), 0));
    EXPECT_EQ(marker->textStyle().fontName, "Helvetica Neue");
    EXPECT_TRUE(marker->imageLayer()->drawBackgroundColor());
    EXPECT_EQ(marker->textLayer()->text(), "Launch");
    EXPECT_EQ(marker->textLayer()->opacity(), 0);
    EXPECT_EQ(marker->textBackgroundLayer()->opacity(), 0);
    EXPECT_EQ(marker->imageLayer()->shadow().color, QColor(Qt::white));
    EXPECT_EQ(marker->imageLayer()->shadow().radius, 1);

    auto icon = TVKAnnotationLayer::annotationLayerWithLabel("", glyph(24, 24), 1);
    EXPECT_EQ(icon->annotationLineLayer(), nullptr);
    ASSERT_EQ(icon->sublayers().size(), 3u);
    EXPECT_EQ(icon->sublayers()[2].get(), icon->imageLayer());
    EXPECT_FALSE(icon->imageLayer()->drawBackgroundColor());
    EXPECT_EQ(icon->textStyle().color, QColor(Qt::black));
    EXPECT_TRUE(icon->label().isEmpty());

    // Changing the style later rebuilds nothing.
    icon->setStyle(0);
    EXPECT_EQ(icon->annotationLineLayer(), nullptr);
}

TEST(AnnotationLayer, TickStandsAboveThePictureAndTheLabelBesideIt) {
    Scene scene("Launch", glyph(16, 16), 0, {50, 60});
    TVKAnnotationLayer& marker = *scene.marker;
    EXPECT_EQ(scene.frameInHolder(&marker), QRectF(50, 44, 16, 16));
    EXPECT_EQ(scene.frameInHolder(marker.imageLayer()), QRectF(50, 44, 16, 16));
    // floor(16/2 - 3/2) = 6 from the left; its bottom one point above the picture.
    EXPECT_EQ(scene.frameInHolder(marker.annotationLineLayer()), QRectF(56, 19, 3, 24));

    const QSizeF text = marker.textLayer()->bounds().size();
    ASSERT_GT(text.width(), 0);
    const QRectF label = scene.frameInHolder(marker.textLayer());
    EXPECT_EQ(label.left(), 50 + 18);  // floor(16 + 2.5)
    const double expectedBottom = 60 - std::max(0.0, 8 - text.height() / 2);
    EXPECT_DOUBLE_EQ(label.bottom(), expectedBottom);
    const QRectF band = scene.frameInHolder(marker.textBackgroundLayer());
    EXPECT_EQ(band, QRectF(68, 44, text.width() + 2.5, 16));

    // A label taller than a small picture stands on the picture's bottom edge.
    Scene small("Launch", glyph(6, 6), 0, {50, 60});
    EXPECT_DOUBLE_EQ(small.frameInHolder(small.marker->textLayer()).bottom(), 60);
    EXPECT_EQ(small.frameInHolder(small.marker->textBackgroundLayer()).height(), 6);
}

TEST(AnnotationLayer, LabelPastTheHoldersRightEdgeMovesLeftOfThePicture) {
    const double textWidth = Scene("A long event label", glyph(16, 16), 0).marker->textLayer()->bounds().width();
    // The label starts 18 right of the marker; it fits exactly when its right edge
    // is the holder's.
    const double fitting = 200 - 18 - textWidth;
    const struct {
        double x;
        bool left;
    } cases[] = {{10, false}, {fitting, false}, {fitting + 1, true}, {190, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Scene scene("A long event label", glyph(16, 16), 0, {c.x, 60});
        const QRectF label = scene.frameInHolder(scene.marker->textLayer());
        const QRectF band = scene.frameInHolder(scene.marker->textBackgroundLayer());
        if (c.left) {
            EXPECT_DOUBLE_EQ(label.right(), c.x - 2);
            EXPECT_DOUBLE_EQ(band.right(), c.x - 3);
        } else {
            EXPECT_DOUBLE_EQ(label.left(), c.x + 18);
            EXPECT_DOUBLE_EQ(band.left(), label.left());
        }
        EXPECT_DOUBLE_EQ(band.width(), textWidth + 2.5);
    }

    // Without a holder the label stays on the right.
    auto alone = TVKAnnotationLayer::annotationLayerWithLabel("A long event label", glyph(16, 16), 0);
    alone->layoutIfNeeded();
    EXPECT_EQ(alone->textLayer()->frame().left(), 18);
}

TEST(AnnotationLayer, HighlightShowsTheLabelRaisesTheMarkerAndRestoresItsDepth) {
    Scene scene("Launch", glyph(16, 16), 0);
    TVKAnnotationLayer& marker = *scene.marker;
    marker.setZPosition(5);
    marker.mouseEnteredGraphLayer();
    EXPECT_TRUE(marker.highlighted());
    EXPECT_TRUE(marker.imageLayer()->highlighted());
    EXPECT_EQ(marker.zPosition(), TVKAnnotationLayer::kHighlightedZPosition);
    EXPECT_EQ(marker.textLayer()->opacity(), 1);
    EXPECT_EQ(marker.textBackgroundLayer()->opacity(), 1);

    marker.setHighlighted(true);
    EXPECT_EQ(marker.zPosition(), 10001);
    marker.mouseExitedGraphLayer();
    EXPECT_FALSE(marker.highlighted());
    EXPECT_EQ(marker.zPosition(), 5);
    EXPECT_EQ(marker.textLayer()->opacity(), 0);
    EXPECT_EQ(marker.textBackgroundLayer()->opacity(), 0);

    // The depth is taken once: a later highlight still returns to it.
    marker.setZPosition(7);
    marker.setHighlighted(true);
    marker.setHighlighted(false);
    EXPECT_EQ(marker.zPosition(), 5);

    // Each change redraws the box.
    const int before = marker.imageLayer()->displayRequests();
    marker.setHighlighted(true);
    EXPECT_GT(marker.imageLayer()->displayRequests(), before);
}

TEST(AnnotationLayer, OnlyThePictureIsHit) {
    Scene scene("Launch", glyph(16, 16), 0, {50, 60});
    TVKAnnotationLayer& marker = *scene.marker;
    marker.setHighlighted(true);
    scene.holder->layoutIfNeeded();

    const QRectF label = scene.frameInHolder(marker.textLayer());
    const struct {
        const char* where;
        QPointF point;
        bool hits;
    } cases[] = {
        {"picture", {58, 52}, true},
        {"picture corner", {50.5, 44.5}, true},
        {"tick", {57, 30}, false},
        {"visible label", label.center(), false},
        {"label band below the label", {label.left() + 1, 59}, false},
        {"elsewhere", {150, 90}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        Layer* hit = marker.hitTest(c.point);
        EXPECT_EQ(hit != nullptr, c.hits);
        if (hit) {
            EXPECT_TRUE(isWithin(hit, &marker));
        }
        EXPECT_EQ(isWithin(scene.holder->hitTest(c.point), &marker), c.hits);
    }
}

TEST(AnnotationLayer, BoxIsGreyAndTurnsOrangeWhileHighlighted) {
    Scene scene("Launch", glyph(16, 16), 0, {50, 60});
    // The picture spans x 50..66, y 44..60; its opaque middle is 56..60 × 50..54.
    const QImage normal = scene.render();
    EXPECT_TRUE(near(normal.pixelColor(53, 47), kGrey));
    EXPECT_TRUE(near(normal.pixelColor(63, 57), kGrey));
    EXPECT_TRUE(near(normal.pixelColor(58, 52), QColor(Qt::blue)));
    // The tick: 3 wide at x 56..59, from y 19 to 43: white with a grey right column.
    EXPECT_TRUE(near(normal.pixelColor(56, 30), QColor(Qt::white)));
    EXPECT_TRUE(near(normal.pixelColor(57, 30), QColor(Qt::white)));
    EXPECT_TRUE(near(normal.pixelColor(58, 30), kGrey));
    EXPECT_TRUE(near(normal.pixelColor(60, 30), kCanvas, 40));  // past the tick: only the shadow's fringe
    EXPECT_TRUE(near(normal.pixelColor(57, 15), kCanvas));
    // The label and its band are hidden; the band's last column lies past the text.
    const QRectF band = scene.frameInHolder(scene.marker->textBackgroundLayer());
    const QPoint bandEnd(int(band.right()) - 1, 52);
    EXPECT_TRUE(near(normal.pixelColor(bandEnd), kCanvas));

    scene.marker->setHighlighted(true);
    const QImage lit = scene.render();
    EXPECT_TRUE(near(lit.pixelColor(53, 47), kOrange));
    EXPECT_TRUE(near(lit.pixelColor(63, 57), kOrange));
    EXPECT_TRUE(near(lit.pixelColor(58, 30), kGrey));
    // The white band behind the label, as high as the picture.
    EXPECT_TRUE(near(lit.pixelColor(bandEnd), QColor(Qt::white)));
    EXPECT_TRUE(near(lit.pixelColor(bandEnd.x(), int(band.top()) - 2), kCanvas));
    // Somewhere in the label, orange text.
    const QRectF label = scene.frameInHolder(scene.marker->textLayer());
    bool orangeText = false;
    for (int x = int(label.left()); x < int(label.right()) && !orangeText; ++x)
        for (int y = int(label.top()); y < int(label.bottom()) && !orangeText; ++y) {
            const QColor c = lit.pixelColor(x, y);
            orangeText = c.red() > 180 && c.blue() < 100 && c.green() < 170;
        }
    EXPECT_TRUE(orangeText);
}

TEST(AnnotationLayer, ImageLabelHasNoBoxAndIsClippedToTheAppIconShapeWhenMasked) {
    Scene scene("", solid(24, Qt::red), 1, {50, 60});
    // The picture spans x 50..74, y 36..60.
    const QImage plain = scene.render();
    EXPECT_TRUE(near(plain.pixelColor(50, 36), QColor(Qt::red)));
    EXPECT_TRUE(near(plain.pixelColor(50, 48), QColor(Qt::red)));
    EXPECT_TRUE(near(plain.pixelColor(62, 30), kCanvas));  // no tick

    scene.marker->setMaskImage(true);
    EXPECT_TRUE(scene.marker->imageLayer()->maskImage());
    const QImage masked = scene.render();
    // The corner is cut away; the white shadow's fringe may tint it.
    EXPECT_GT(masked.pixelColor(50, 36).blue(), 60);
    EXPECT_TRUE(near(masked.pixelColor(62, 48), QColor(Qt::red)));
    // The faint white border lightens the edge.
    const QColor edge = masked.pixelColor(50, 48);
    EXPECT_GT(edge.green(), 10);
    EXPECT_GT(edge.red(), 200);

    scene.marker->setMaskImage(false);
    EXPECT_TRUE(near(scene.render().pixelColor(50, 36), QColor(Qt::red)));
}
