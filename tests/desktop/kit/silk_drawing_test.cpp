// The Silk palette and drawing helpers: rounding of ratings, the corner path, the
// header band's shape per style, triangles, slices, layers and the app-icon mask,
// probed on offscreen images.
#include "desktop/kit/silk_drawing.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Width and height are logical: 100 x 30 at ratio 2 gives 200 x 60 pixels, and the ratio set on
// the image makes a painter use logical coordinates too. The fill is required, because a new
// QImage holds undefined pixels.
QImage canvas(int w, int h, qreal ratio = 1.0, QColor fill = Qt::transparent) {
    QImage image(int(w * ratio), int(h * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(fill);
    return image;
}

// Takes a logical point and rounds down to the pixel that holds it: 28.8 at ratio 2 is 57.6, hence
// row 57. The point has to lie inside the image.
QColor at(const QImage& image, double x, double y) {
    const qreal r = image.devicePixelRatio();
    return image.pixelColor(int(x * r), int(y * r));
}

// The tolerance applies to each channel separately and includes its limit. Alpha counts as well,
// so a transparent pixel does not pass for an opaque one of the same colour.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QImage solid(int side, QColor color) { return canvas(side, side, 1.0, color); }

}  // namespace

TEST(SilkDrawing, RatingsRoundToTheNearestHalfWithQuartersRoundingUp) {
    // The steps lie at a quarter and three quarters: 0.24 gives nothing, 0.25 a half, 0.74 still a
    // half and 0.75 a full star. So 4.99 becomes 5 full stars. Ratings outside the scale are held
    // to it: 9 counts as 5 and -2 as 0.
    struct Case {
        double rating;
        int full, half;
    } cases[] = {{0, 0, 0},    {0.2, 0, 0},  {0.24, 0, 0}, {0.25, 0, 1}, {0.74, 0, 1}, {0.75, 1, 0}, {1, 1, 0}, {3.2, 3, 0},
                 {3.24, 3, 0}, {3.25, 3, 1}, {3.74, 3, 1}, {3.75, 4, 0}, {4.99, 5, 0}, {5, 5, 0},    {9, 5, 0}, {-2, 0, 0}};
    for (const Case& c : cases) {
        const StarCount count = tvk_starCount(c.rating);
        EXPECT_EQ(count.full, c.full) << c.rating;
        EXPECT_EQ(count.half, c.half) << c.rating;
    }
}

TEST(SilkDrawing, StarsTakeTheirSideFromTheFirstPicturePresentAndReturnTheEndX) {
    QImage image = canvas(200, 40);
    QPainter painter(&image);
    // Three different sides, so the resulting end position tells which picture was measured.
    const QImage full = solid(10, Qt::red), half = solid(12, Qt::green), empty = solid(14, Qt::blue);
    // Missing full star: the half star's width (12) sets the side.
    QRectF end = tvk_drawStars(painter, 2.5, QRectF(20, 0, 200, 40), QImage(), half, empty, false, 2);
    // The width of the returned rectangle holds the end x itself, not a distance from the left: 20
    // + 2 + 5 * 14 = 92. The spacing after the last star is included.
    EXPECT_DOUBLE_EQ(end.width(), 20 + 2 + 5 * (12 + 2));  // starts the spacing in from the rect's left
    end = tvk_drawStars(painter, 2.5, QRectF(0, 0, 200, 40), QImage(), QImage(), empty, true, 0);
    // Centred, the five 14-pixel stars take 70, so they run from 100 - 35 = 65 to 135.
    EXPECT_DOUBLE_EQ(end.width(), 100 - 35 + 70);
    painter.end();
    // This is inside the first star, which a rating of 2.5 makes a full one. With neither a full
    // nor a half picture given, the empty star's blue is drawn in its place.
    EXPECT_EQ(at(image, 100 - 35 + 1, 20), QColor(Qt::blue));
}

TEST(SilkDrawing, StarPlacesStayInsideTheRectWithoutOverlapping) {
    struct Case {
        QRectF rect;
        double side;
        bool center;
        double spacing;
        // Traced for the second row: 50 less 5 spacings of 1 leaves 45, so the side shrinks to 9,
        // and the top (18 - 9) / 2 = 4.5 is rounded down to 4. In the centred row, five stars and
        // four gaps take 74, so the first starts at (100 - 74) / 2 = 13. A spacing of -3 counts as
        // 0: 70 wide, starting at 15.
        QRectF first;
    } cases[] = {
        {QRectF(0, 0, 76, 18), 14, false, 1, QRectF(1, 2, 14, 14)},
        {QRectF(10, 0, 50, 18), 14, false, 1, QRectF(11, 4, 9, 9)},  // too narrow: smaller stars
        {QRectF(0, 0, 70, 8), 11, false, 2, QRectF(2, 0, 8, 8)},  // too low: likewise
        {QRectF(0, 0, 100, 16), 14, true, 1, QRectF(13, 1, 14, 14)},
        {QRectF(0, 0, 100, 16), 14, true, -3, QRectF(15, 1, 14, 14)},  // no overlap for a negative spacing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.width() << "x" << c.rect.height() << " spacing " << c.spacing);
        const QList<QRectF> places = tvk_starRects(c.rect, c.side, c.center, c.spacing);
        // Stops the test here on a wrong count, since the loop below indexes five places.
        ASSERT_EQ(places.size(), 5);
        EXPECT_EQ(places.first(), c.first);
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(c.rect.contains(places[i])) << i;
            if (i > 0) {
                EXPECT_DOUBLE_EQ(places[i].left(), places[i - 1].right() + std::max(0.0, c.spacing)) << i;
            }
        }
    }
    // A null rectangle has no room, so no place may come back with an area.
    for (const QRectF& place : tvk_starRects(QRectF(), 14, false, 1)) EXPECT_TRUE(place.isEmpty());
}

// A high-density tile lands at the origin given in logical pixels: a 4-point tile with
// a red top row, offset by 1, 2 and 3 points, starts its red rows 2, 4 and 6 device
// rows down, and repeats every 8.
TEST(SilkDrawing, PatternOriginIsLogicalAtRatioTwo) {
    QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::white);
    // Colours one device row, half a point high, so an origin that is wrong by a single device row
    // is noticed.
    for (int x = 0; x < 8; ++x) tile.setPixelColor(x, 0, Qt::red);
    tile.setDevicePixelRatio(2);
    for (const int offset : {1, 2, 3}) {
        QImage out(40, 40, QImage::Format_ARGB32_Premultiplied);
        out.setDevicePixelRatio(2);
        out.fill(Qt::black);
        QPainter painter(&out);
        tvk_fillPatternInRect(painter, QRectF(0, 0, 20, 20), tile, QPointF(0, offset));
        painter.end();
        QList<int> red;
        for (int y = 0; y < 40; ++y)
            if (out.pixelColor(5, y) == QColor(Qt::red)) red << y;
        ASSERT_FALSE(red.isEmpty()) << offset;
        EXPECT_EQ(red.first(), 2 * offset) << offset;
        // 40 rows hold five repeats of 8. Even for offset 3 the last one fits, with red at 6, 14,
        // 22, 30 and 38.
        EXPECT_EQ(red.size(), 5) << offset;
    }
}

TEST(SilkDrawing, ContinuousCornersAreCutToFitAndZeroGivesTheRectangle) {
    const QRectF rect(10, 20, 100, 40);
    const QPainterPath plain = tvk_bezierPathWithIOS7RoundedRect(rect, 0);
    EXPECT_EQ(plain.boundingRect(), rect);
    // A point 0.2 from the corner is still inside, so radius 0 gives truly square corners.
    EXPECT_TRUE(plain.contains(QPointF(10.2, 20.2)));

    // A radius far too large is limited by the shorter side, and the path must still span the
    // whole rectangle.
    const QPainterPath huge = tvk_bezierPathWithIOS7RoundedRect(rect, 1000);
    EXPECT_NEAR(huge.boundingRect().width(), 100, 1e-6);
    EXPECT_NEAR(huge.boundingRect().height(), 40, 1e-6);
    EXPECT_FALSE(huge.contains(QPointF(11, 21)));  // the corner is cut away
    EXPECT_TRUE(huge.contains(rect.center()));
    // The cut radius: the flat top edge starts 1.5287 * r from the corner, r = 40/2/1.5287.
    const double r = 40 / 2 / kContinuousCornerFactor;
    // With that radius the factor cancels out and the offset is 40 / 2 = 20, so the path starts at
    // x = 30. This relies on the path's first element being the start of the top edge.
    EXPECT_NEAR(huge.elementAt(0).x, 10 + kContinuousCornerFactor * r, 1e-6);

    // An empty and a negative width: the path is not compared with anything, the call only has to
    // return one whose bounds can be read.
    for (const QRectF& empty : {QRectF(0, 0, 0, 0), QRectF(5, 5, -3, 10)})
        EXPECT_NO_FATAL_FAILURE(tvk_bezierPathWithIOS7RoundedRect(empty, 4).boundingRect());
}

TEST(SilkDrawing, HeaderStylesGiveTheirColourAndShape) {
    // Styles 7 and -1 do not exist and must fall back to the colour and shape of style 0.
    struct Case {
        int style;
        QColor color;
        bool squareBottom, line;
    } cases[] = {{0, silkRgb(0.75, 0.67, 0.55), false, false}, {1, silkRgb(0.68, 0.67, 0.62), true, true},
                 {2, silkRgb(0.46, 0.45, 0.42), true, false},  {3, silkRgb(0.93, 0.93, 0.92), false, false},
                 {7, silkRgb(0.75, 0.67, 0.55), false, false}, {-1, silkRgb(0.75, 0.67, 0.55), false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(tvk_headerColorForStyle(c.style), c.color) << c.style;
        for (qreal ratio : {1.0, 2.0}) {
            QImage image = canvas(100, 30, ratio);
            QPainter painter(&image);
            tvk_drawSilkHeaderInRect(painter, QRectF(0, 0, 100, 30), c.style, 100);
            painter.end();
            EXPECT_TRUE(near(at(image, 50, 15), c.color)) << c.style;
            // The canvas starts out transparent, so white here means that the header itself paints
            // white behind its rounded corners.
            EXPECT_EQ(at(image, 0.2, 0.2), QColor(Qt::white)) << c.style;  // top corners always round
            // Style 1 ends in a line along the bottom, so its corner is probed 2 points higher, at
            // 26.8, to hit the band and not the line.
            const QColor bottomCorner = at(image, 0.2, 28.8 - (c.line ? 2 : 0));
            EXPECT_EQ(near(bottomCorner, c.color), c.squareBottom) << c.style;
            EXPECT_EQ(near(at(image, 50, 29.5), silkRgb(0.80, 0.79, 0.76)), c.line) << c.style;
        }
    }
}

TEST(SilkDrawing, DisclosureTrianglesPointTowardTheirEdge) {
    // apexSide lies beyond the tip and must stay black; baseSide lies within the triangle and must
    // be white. For edge 0, that is black at x = 2 and white at x = 14, so a triangle pointing the
    // other way fails.
    struct Case {
        int edge;
        QPointF apexSide, baseSide;
    } cases[] = {{0, {2, 10}, {14, 10}}, {1, {10, 2}, {10, 14}}, {2, {18, 10}, {6, 10}}, {3, {10, 18}, {10, 6}}};
    for (const Case& c : cases) {
        QImage image = canvas(20, 20, 2.0, Qt::black);
        QPainter painter(&image);
        tvk_drawDisclosureTriangleInRect(painter, QRectF(0, 0, 20, 20), c.edge);
        painter.end();
        EXPECT_EQ(at(image, c.baseSide.x(), c.baseSide.y()), QColor(Qt::white)) << c.edge;
        EXPECT_EQ(at(image, c.apexSide.x(), c.apexSide.y()), QColor(Qt::black)) << c.edge;
    }
    // Edges run from 0 to 3; any drawing for 4 would be a guess, so the path is empty.
    EXPECT_TRUE(tvk_disclosureTrianglePath(QRectF(0, 0, 20, 20), 4).isEmpty());
}

TEST(SilkDrawing, AppIconMaskKeepsThePictureInsideTheShapeOnly) {
    const QImage red = solid(64, Qt::red);
    const QImage masked = tvk_imageWithAppIconMaskForSize(red, QSizeF(57, 57), false, 2.0);
    // The size is given in points and the result in pixels: 57 * 2 = 114. The probes below depend
    // on it, so a wrong size ends the test.
    ASSERT_EQ(masked.size(), QSize(114, 114));
    EXPECT_EQ(at(masked, 28, 28), QColor(Qt::red));
    EXPECT_EQ(at(masked, 0.5, 0.5).alpha(), 0);
    // A size of zero gives a null image, which callers can test for.
    EXPECT_TRUE(tvk_imageWithAppIconMaskForSize(red, QSizeF(0, 0), true).isNull());
}

TEST(SilkDrawing, SlicesAndPatternsStayInsideAndSurviveEmptySizes) {
    QImage image = canvas(60, 24, 2.0, Qt::black);
    QPainter painter(&image);
    tvk_drawThreePartImage(painter, QRectF(0, 0, 60, 24), "button_normal_left", "button_normal_center", "button_normal_right");
    // Widths of 0, 1 and 5 are tried to see that slices with too little room are still handled
    // without trouble.
    for (double w : {0.0, 1.0, 5.0})
        tvk_drawThreePartImage(painter, QRectF(0, 0, w, w), "button_normal_left", "button_normal_center", "button_normal_right");
    const QImage nine = solid(12, Qt::green);
    // The side margins need 4 + 4 = 8, so a width of 2 leaves a negative middle that the drawing
    // has to survive.
    for (double w : {0.0, 2.0, 40.0}) tvk_drawNinePartImage(painter, QRectF(0, 0, w, w), nine, QMarginsF(4, 4, 4, 4));
    painter.end();
    EXPECT_NE(at(image, 30, 12), QColor(Qt::black));

    // The pattern's tile starts at the origin, not at the rectangle.
    QImage tile = canvas(4, 4, 1.0, Qt::blue);
    tile.setPixelColor(0, 0, Qt::red);
    QImage filled = canvas(20, 20);
    QPainter fill(&filled);
    tvk_fillPatternInRect(fill, QRectF(5, 5, 15, 15), tile, QPointF(1, 2));
    fill.end();
    // From origin (1, 2), the red corner repeats every 4 pixels: x = 1, 5, 9 and y = 2, 6, 10.
    // Counted from the rectangle's corner (5, 5), it would fall on (9, 9) instead and this pixel
    // would be blue.
    EXPECT_EQ(filled.pixelColor(9, 10), QColor(Qt::red));
    EXPECT_EQ(filled.pixelColor(8, 10), QColor(Qt::blue));
    // The rectangle starts at (5, 5), so the pixel just before it must remain untouched.
    EXPECT_EQ(filled.pixelColor(4, 4).alpha(), 0);
}

TEST(SilkDrawing, TransparencyLayerCastsOneShadowAroundTheGroup) {
    QImage image = canvas(40, 40, 2.0, Qt::white);
    QPainter painter(&image);
    tvk_makeTransparencyLayerWithBlock(
        painter,
        [](QPainter& p) {
            p.fillRect(QRectF(10, 10, 20, 20), Qt::red);
            p.fillRect(QRectF(12, 12, 16, 16), Qt::green);
        },
        SilkShadow{Qt::black, 3, {}});
    painter.end();
    EXPECT_EQ(at(image, 20, 20), QColor(Qt::green));
    // (11, 11) is in the red rim between the two squares. Were a shadow cast for each fill, the
    // green square's would darken the red here, so the exact colour proves that the group was
    // shaded as a whole.
    EXPECT_EQ(at(image, 11, 11), QColor(Qt::red));
    // One point left of the group, the blurred shadow has no exact value to expect, so it only has
    // to be darker than the white canvas. At (2, 2), 8 points away, nothing of it may remain.
    const QColor shade = at(image, 9, 20);
    EXPECT_LT(shade.red(), 250);  // the shadow falls just outside the group
    EXPECT_EQ(at(image, 2, 2), QColor(Qt::white));
}

TEST(SilkDrawing, SnapshotAndRemovalOfAView) {
    QWidget parent;
    auto* layout = new QHBoxLayout(&parent);
    auto* child = new QWidget;
    // Makes the child paint a background of its own, which a plain QWidget does not do by default.
    child->setAutoFillBackground(true);
    layout->addWidget(child);
    parent.resize(50, 30);
    EXPECT_FALSE(tvk_layerFromContents(&parent).isNull());
    EXPECT_TRUE(tvk_layerFromContents(nullptr).isNull());

    tvk_removeFromSuperviewWithConstraints(child);
    // Removal has to undo both ties, the parent and the layout item; a leftover item would go on
    // taking part in the layout.
    EXPECT_EQ(child->parentWidget(), nullptr);
    EXPECT_EQ(layout->count(), 0);
    // Without a parent nothing else will delete the child, so after the removal it belongs to the
    // caller.
    delete child;
    tvk_removeFromSuperviewWithConstraints(nullptr);
}
