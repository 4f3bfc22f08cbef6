#pragma once
// The Silk look's palette and the stateless drawing helpers the kit's views share.
// Everything draws into the painter it is given, in that painter's logical
// coordinates (y grows downward), and leaves the painter's state as it found it
// unless it says otherwise. Sizes are logical pixels; pictures are rendered at the
// painter's device pixel ratio so they stay sharp on dense screens.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QWidget;

// Where the keyboard is: a ring in the highlight colour along the inside of a control's
// bounds, for controls that draw themselves.
void tvk_drawFocusRing(QPainter& painter, const QRect& bounds, const QWidget& control);

// The palette: a fresh colour on each call, never taken from the theme.
QColor tvk_formContainerBackgroundColor();
QColor tvk_formContainerTitleColor();
QColor tvk_formContainerGridBackgroundColor();
QColor tvk_evenTableRowColor();
QColor tvk_oddTableRowColor();
QColor tvk_titleBoxTitleBackgroundColor();
QColor tvk_searchHeaderBackgroundColor();
QColor tvk_selectedSegmentColor();
QColor tvk_unselectedSegmentColor();

// Colours the kit writes as red, green and blue from 0 to 1.
inline QColor silkRgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// The pill buttons' dark fill and the cells' text, shared by the table, its buttons and the pop-up list.
inline const QColor kSilkDarkTone = silkRgb(0.47, 0.46, 0.42);
inline const QColor kSilkCellText = silkRgb(0.40, 0.39, 0.37);

// "Helvetica Neue", "Helvetica Neue Medium", "Helvetica Neue Light" at a size.
QFont silkFont(const QString& face, double size);

// The header band: four styles (any other value is style 0). The band has its top
// corners rounded; styles 1 and 2 square its bottom corners and style 1 adds a line
// along its bottom edge across the whole view width.
QColor tvk_headerColorForStyle(int style);
void tvk_drawSilkHeaderInRect(QPainter& painter, const QRectF& rect, int style, const QColor& headerColor, double viewWidth);
void tvk_drawSilkHeaderInRect(QPainter& painter, const QRectF& rect, int style, double viewWidth);

// Rectangle edges: 0 minimum x, 1 minimum y (up), 2 maximum x, 3 maximum y (down).
// A white triangle pointing toward the edge; an edge above 3 draws nothing.
QPainterPath tvk_disclosureTrianglePath(const QRectF& rect, int edge);
void tvk_drawDisclosureTriangleInRect(QPainter& painter, const QRectF& rect, int edge);

// Five star places, the rating rounded to the nearest half (0.25 and 0.75 round up).
// The star side is the width of the first picture present. Returns the rectangle from
// the rect's origin to the x after the last star. Ratings above 5 draw five full stars.
QRectF tvk_drawStars(QPainter& painter, double rating, const QRectF& rect, const QImage& star, const QImage& halfStar,
                     const QImage& emptyStar, bool center, double spacing);
// Where the five stars of that side go: centred in the rect or from its left edge
// (after the spacing), the spacing between them; they never overlap (a negative
// spacing counts as none) and shrink, never grow, to stay inside the rect.
QList<QRectF> tvk_starRects(const QRectF& rect, double side, bool center, double spacing);
// The number of full and half stars the rating draws.
struct StarCount {
    int full = 0;
    int half = 0;
};
StarCount tvk_starCount(double rating);

// A filled circle of the diameter centred on the rectangle, in the painter's brush colour.
void tvk_drawDotInRect(QPainter& painter, const QRectF& rect, double diameter);

// The continuous-corner rounded rectangle: the radius is cut so corners never overlap;
// 0 gives the plain rectangle. Negative sizes count as 0.
constexpr double kContinuousCornerFactor = 1.52866483;
QPainterPath tvk_bezierPathWithIOS7RoundedRect(const QRectF& rect, double cornerRadius);

// The image scaled into a width-by-height app-icon shape (corner radius width * 10/57),
// optionally with a faint white border; a null image for an empty size.
QImage tvk_imageWithAppIconMaskForSize(const QImage& image, const QSizeF& size, bool drawBorder, qreal devicePixelRatio = 1.0);

// Slices. Three parts: the caps at their own width (shrunk evenly when the rectangle is
// narrower than both), the centre stretched between them, all as high as the rectangle.
void tvk_drawThreePartImage(QPainter& painter, const QRectF& rect, const QString& left, const QString& center,
                            const QString& right);
// Nine parts from one picture: the margins (logical pixels) stay unscaled corners and
// edges, the middle stretches; margins wider than the rectangle are cut to fit.
void tvk_drawNinePartImage(QPainter& painter, const QRectF& rect, const QImage& image, const QMarginsF& margins);
// The device pixel ratio the painter's pixels land at: that of the surface really
// drawn on, which differs from the widget's own while a widget renders into an image.
qreal silkTargetRatio(const QPainter& painter);
// Tiles the picture over the rectangle with a tile's top-left corner at the origin.
void tvk_fillPatternInRect(QPainter& painter, const QRectF& rect, const QImage& pattern, const QPointF& origin);
// A bundle picture at the painter's pixel ratio.
QImage silkImage(const QString& name, const QPainter& painter);

// A shadow: colour, blur radius and offset in logical pixels (y downward).
struct SilkShadow {
    QColor color = Qt::black;
    double blurRadius = 0;
    QPointF offset;
};

// A transparency layer: what is drawn between begin and end goes into an offscreen
// image at the painter's resolution, which is then composited onto the painter as one
// shape (its shadow, when given, falls around the group, not around each part).
class TransparencyLayer {
public:
    explicit TransparencyLayer(QPainter& target, std::optional<SilkShadow> shadow = std::nullopt);
    ~TransparencyLayer();  // ends the layer if end() was not called
    TransparencyLayer(const TransparencyLayer&) = delete;
    TransparencyLayer& operator=(const TransparencyLayer&) = delete;

    // The painter to draw the group with, in the target's coordinates.
    QPainter& painter();
    void end();

private:
    QPainter& m_target;
    std::optional<SilkShadow> m_shadow;
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
};

void tvk_makeTransparencyLayerWithBlock(QPainter& painter, const std::function<void(QPainter&)>& block,
                                        std::optional<SilkShadow> shadow = std::nullopt);

// The shadow a drawing casts: its alpha blurred, tinted with the shadow's colour.
QImage silkShadowImage(const QImage& source, const SilkShadow& shadow);

// A picture of the view as it is drawn now (at the screen's pixel ratio).
QImage tvk_layerFromContents(QWidget* view);
// Takes the view out of its parent's layout and away from its parent; a null view is ignored.
void tvk_removeFromSuperviewWithConstraints(QWidget* view);
