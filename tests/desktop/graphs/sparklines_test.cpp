// Sparklines: pixel probes of the line, the area and the border, the bitmap cache
// and when it is drawn again, the box's frame, and the selection rules of the tiles.
#include "shelf/desktop/graphs/sparklines.h"

#include "platform/foundation/decimal.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QRgb kLine = qRgb(0, 92, 156);
const QRgb kArea = qRgb(224, 235, 243);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kGrey = qRgb(128, 128, 128);
const QRgb kLightGrey = qRgb(170, 170, 170);

// The drawing of a 100 x 40 view on a canvas two rows taller, so anything drawn
// below the bounds would show.
QImage drawn(const QList<double>& values, bool highlighted = false) {
    QImage image(100, 42, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SparkLineView::drawSparkline(painter, QSizeF(100, 40), values, highlighted);
    return image;
}

QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y); }

// A represented object whose values announce their changes.
class Series : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList values READ values NOTIFY valuesChanged)
public:
    QVariantList values() const { return m_values; }
    void setValues(const QVariantList& values) {
        m_values = values;
        emit valuesChanged();
    }
signals:
    void valuesChanged();

private:
    QVariantList m_values;
};

QVariant objectWithValues(const QVariantList& values) { return QVariantMap{{"values", values}}; }

void click(QWidget* widget, const QPoint& point) {
    QMouseEvent press(QEvent::MouseButtonPress, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

}  // namespace

// 100 x 40: the plot is 35 high and the largest value lands 2 below its top, at y 7.
TEST(SparkLineDrawing, PlotsValuesAcrossTheWidthScaledToTheLargest) {
    // Points (0, 7), (50, 7), (100, 23.5): flat along the top, then down to half height.
    const QImage image = drawn({4, 4, 2});
    EXPECT_EQ(at(image, 25, 5), kWhite);
    EXPECT_EQ(at(image, 25, 6), kLine);  // the line's upper half
    EXPECT_EQ(at(image, 25, 7), kArea);  // the area covers its lower half
    EXPECT_EQ(at(image, 25, 30), kArea);
    EXPECT_EQ(at(image, 90, 12), kWhite);  // above the falling part, the line is near y 20
    EXPECT_EQ(at(image, 90, 30), kArea);
    EXPECT_EQ(at(image, 50, 41), qRgba(0, 0, 0, 0));  // nothing below the bounds
}

TEST(SparkLineDrawing, SingleValueIsAHorizontalLineAcrossTheWholeWidth) {
    for (double value : {0.5, 7.0, 1200.0}) {
        SCOPED_TRACE(value);
        const QImage image = drawn({value});
        for (int x : {1, 50, 98}) {
            EXPECT_EQ(at(image, x, 5), kWhite);
            EXPECT_EQ(at(image, x, 6), kLine);
            EXPECT_EQ(at(image, x, 20), kArea);
        }
    }
    const QPainterPath line = SparkLineView::linePath(QSizeF(100, 40), {3});
    EXPECT_EQ(line.elementAt(0), QPointF(0, 7));
    EXPECT_EQ(line.elementAt(1), QPointF(100, 7));
}

TEST(SparkLineDrawing, NothingToScaleDrawsTheFlatLineWholeAboveTheBottomBorder) {
    const QList<QList<double>> cases = {{}, {0}, {0, 0, 0}};
    for (const QList<double>& values : cases) {
        SCOPED_TRACE(values.size());
        const QPainterPath line = SparkLineView::linePath(QSizeF(100, 40), values);
        ASSERT_EQ(line.elementCount(), 2);
        EXPECT_EQ(line.elementAt(0), QPointF(0, 38));
        EXPECT_EQ(line.elementAt(1), QPointF(100, 38));
        const QImage image = drawn(values);
        // Both of the line's rows show inside the border; there is no area, nothing
        // else inside and nothing below the bounds.
        for (int x : {2, 50, 97}) {
            EXPECT_EQ(at(image, x, 37), kLine);
            EXPECT_EQ(at(image, x, 38), kLine);
        }
        EXPECT_EQ(at(image, 50, 39), kLightGrey);
        EXPECT_EQ(at(image, 50, 36), kWhite);
        EXPECT_EQ(at(image, 50, 10), kWhite);
        EXPECT_EQ(at(image, 50, 40), qRgba(0, 0, 0, 0));
    }
}

TEST(SparkLineDrawing, BorderIsGreyWhenHighlightedAndLightGreyWhenNot) {
    EXPECT_EQ(at(drawn({1, 2}), 0, 20), kLightGrey);
    EXPECT_EQ(at(drawn({1, 2}), 99, 20), kLightGrey);
    EXPECT_EQ(at(drawn({1, 2}, true), 0, 20), kGrey);
    EXPECT_EQ(at(drawn({1, 2}, true), 50, 0), kGrey);
}

TEST(SparkLineView, ReadsNumbersFromBoundValues) {
    using platform::Decimal;
    EXPECT_EQ(SparkLineView::valuesFromVariant(QVariant::fromValue(QList<double>{1.5, 2})), (QList<double>{1.5, 2}));
    EXPECT_EQ(SparkLineView::valuesFromVariant(
                  QVariantList{1, 2.5, QString("3"), QVariant::fromValue(Decimal::fromInt64(4)), QVariant()}),
              (QList<double>{1, 2.5, 4}));
    EXPECT_TRUE(SparkLineView::valuesFromVariant(QVariant()).isEmpty());
    EXPECT_TRUE(SparkLineView::valuesFromVariant(QString("1,2")).isEmpty());
}

TEST(SparkLineView, DrawsIntoItsBitmapOnlyWhenSomethingChanged) {
    SparkLineView view;
    view.resize(100, 40);
    view.setValues({2, 4});
    QImage target(200, 80, QImage::Format_ARGB32);
    QPainter painter(&target);

    view.drawCachedImage(painter, 1);
    view.drawCachedImage(painter, 1);
    EXPECT_EQ(view.renderCount(), 1);
    EXPECT_EQ(view.cachedImage().size(), QSize(100, 40));

    view.resize(120, 40);
    view.drawCachedImage(painter, 1);
    EXPECT_EQ(view.renderCount(), 2);
    EXPECT_EQ(view.cachedImage().size(), QSize(120, 40));

    // A screen of another ratio: a bitmap in its pixels, sharp (the line's upper half
    // is two pixel rows at 2x).
    view.setValues({3});
    view.drawCachedImage(painter, 2);
    EXPECT_EQ(view.renderCount(), 3);
    const QImage& cached = view.cachedImage();
    EXPECT_EQ(cached.size(), QSize(240, 80));
    EXPECT_EQ(cached.devicePixelRatio(), 2);
    EXPECT_EQ(cached.pixel(60, 11), kWhite);
    EXPECT_EQ(cached.pixel(60, 12), kLine);
    EXPECT_EQ(cached.pixel(60, 13), kLine);
    EXPECT_EQ(cached.pixel(60, 14), kArea);
    view.drawCachedImage(painter, 2);
    EXPECT_EQ(view.renderCount(), 3);

    // The same values or highlight again still drop the bitmap.
    view.setValues({3});
    EXPECT_TRUE(view.cachedImage().isNull());
    view.drawCachedImage(painter, 2);
    EXPECT_EQ(view.renderCount(), 4);
    view.setHighlighted(false);
    view.drawCachedImage(painter, 2);
    EXPECT_EQ(view.renderCount(), 5);
}

TEST(SparkLineView, PaintingCopiesTheBitmap) {
    SparkLineView view;
    view.resize(100, 40);
    view.setValues({5});
    const QImage first = view.grab().toImage();
    const QImage second = view.grab().toImage();
    EXPECT_EQ(view.renderCount(), 1);
    EXPECT_EQ(first.pixel(50, 6), kLine);
    EXPECT_EQ(second, first);
}

namespace {

// The box drawn over white.
QImage drawnBox(bool show, bool highlighted) {
    SparklineBoxView box;
    box.resize(60, 40);
    box.setShowHoverAndHighlight(show);
    box.setHighlighted(highlighted);
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    box.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

TEST(SparklineBoxView, FramesRoundedAndLitOnlyWithHoverAndHighlight) {
    struct Case {
        bool show;
        bool highlighted;
        QRgb edge;  // the middle of the left edge
        bool corner;  // the top-left pixel is part of the frame
        bool glow;  // a shadow inside the edge
    };
    const Case cases[] = {
        {false, false, kLightGrey, true, false},
        {false, true, kGrey, true, false},
        {true, false, kLightGrey, false, false},
        {true, true, kGrey, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.show << c.highlighted);
        const QImage image = drawnBox(c.show, c.highlighted);
        EXPECT_EQ(image.pixel(0, 20), c.edge);
        EXPECT_EQ(image.pixel(0, 0) != kWhite, c.corner);
        EXPECT_EQ(qGray(image.pixel(2, 20)) < 250, c.glow);
        EXPECT_EQ(image.pixel(30, 20), kWhite);
    }
}

TEST(SparklineBoxView, HoveredBetweenEnteringAndLeaving) {
    SparklineBoxView box;
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&box, &enter);
    EXPECT_TRUE(box.hovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&box, &leave);
    EXPECT_FALSE(box.hovered());
}

TEST(SparklineCollectionViewItem, FindsItsContainerAndSparkline) {
    std::unique_ptr<QWidget> standard(SparklineCollectionView::makeStandardItemView(QSize(120, 60)));
    SparklineCollectionViewItem item(standard.get());
    ASSERT_NE(item.containerView(), nullptr);
    ASSERT_NE(item.sparklineView(), nullptr);
    EXPECT_EQ(item.sparklineView()->parentWidget(), item.containerView()->contentView());

    // A first child that is not a box: no container, no sparkline, and selection is
    // plain.
    QWidget plain;
    new QWidget(&plain);
    new SparklineBoxView(&plain);
    SparklineCollectionViewItem other(&plain);
    EXPECT_EQ(other.containerView(), nullptr);
    EXPECT_EQ(other.sparklineView(), nullptr);
    other.setSelectable(true);
    other.setSelected(true);
    EXPECT_TRUE(other.selected());
}

TEST(SparklineCollectionViewItem, SelectionHighlightsOnlyWhenSelectable) {
    std::unique_ptr<QWidget> view(SparklineCollectionView::makeStandardItemView(QSize(120, 60)));
    SparklineCollectionViewItem item(view.get());
    SparklineBoxView* box = item.containerView();
    SparkLineView* sparkline = item.sparklineView();

    item.setSelected(true);
    EXPECT_FALSE(item.selected());
    EXPECT_FALSE(box->highlighted());
    EXPECT_FALSE(sparkline->highlighted());

    item.setSelectable(true);
    EXPECT_TRUE(box->showHoverAndHighlight());
    item.setSelected(true);
    EXPECT_TRUE(item.selected());
    EXPECT_TRUE(box->highlighted());
    EXPECT_TRUE(sparkline->highlighted());

    item.setSelected(false);
    EXPECT_FALSE(box->highlighted());
    EXPECT_FALSE(sparkline->highlighted());

    item.setSelectable(false);
    EXPECT_FALSE(box->showHoverAndHighlight());
}

TEST(SparklineCollectionView, TilesShowTheirObjectsValues) {
    SparklineCollectionView grid;
    Series series;
    series.setValues({1, 2});
    grid.setContent({objectWithValues({3, 1, 4}), QVariant::fromValue<QObject*>(&series), QVariantMap{}});
    ASSERT_EQ(grid.items().size(), 3);
    EXPECT_EQ(grid.rows().value(0).size(), 1);  // the grid holds the tiles' views
    EXPECT_EQ(grid.itemAtIndex(0)->sparklineView()->values(), (QList<double>{3, 1, 4}));
    EXPECT_EQ(grid.itemAtIndex(1)->sparklineView()->values(), (QList<double>{1, 2}));
    EXPECT_TRUE(grid.itemAtIndex(2)->sparklineView()->values().isEmpty());

    series.setValues({9});
    EXPECT_EQ(grid.itemAtIndex(1)->sparklineView()->values(), (QList<double>{9}));

    grid.itemAtIndex(0)->setRepresentedObject(objectWithValues({8, 8}));
    EXPECT_EQ(grid.itemAtIndex(0)->sparklineView()->values(), (QList<double>{8, 8}));
}

TEST(SparklineCollectionView, ItemsAreSelectableWhenTheViewIs) {
    SparklineCollectionView grid;
    grid.setContent({objectWithValues({1})});
    EXPECT_FALSE(grid.itemAtIndex(0)->selectable());
    EXPECT_FALSE(grid.itemAtIndex(0)->containerView()->showHoverAndHighlight());

    // Not selectable: the indexes are kept but no tile lights up.
    grid.setSelectionIndexes({0});
    EXPECT_EQ(grid.selectionIndexes(), QList<int>{0});
    EXPECT_FALSE(grid.itemAtIndex(0)->selected());

    grid.setSelectable(true);
    grid.setContent({objectWithValues({1}), objectWithValues({2})});
    EXPECT_TRUE(grid.itemAtIndex(1)->selectable());
    EXPECT_TRUE(grid.itemAtIndex(1)->containerView()->showHoverAndHighlight());
    EXPECT_TRUE(grid.itemAtIndex(0)->selected());  // the kept index applies to the new tile
}

TEST(SparklineCollectionView, AnEmptySelectionIsNeverApplied) {
    SparklineCollectionView grid;
    grid.setSelectable(true);
    grid.setContent({objectWithValues({1}), objectWithValues({2}), objectWithValues({3})});
    int changes = 0;
    QObject::connect(&grid, &SparklineCollectionView::selectionIndexesChanged, [&] { ++changes; });

    grid.setSelectionIndexes({2, 1, 7, 2});
    EXPECT_EQ(grid.selectionIndexes(), (QList<int>{1, 2}));
    EXPECT_FALSE(grid.itemAtIndex(0)->selected());
    EXPECT_TRUE(grid.itemAtIndex(1)->selected());
    EXPECT_TRUE(grid.itemAtIndex(1)->sparklineView()->highlighted());

    grid.setSelectionIndexes({});
    EXPECT_EQ(grid.selectionIndexes(), (QList<int>{1, 2}));
    EXPECT_TRUE(grid.itemAtIndex(2)->selected());
    EXPECT_EQ(changes, 1);

    // The content shrinks: indexes past its end go.
    grid.setContent({objectWithValues({1}), objectWithValues({2})});
    EXPECT_EQ(grid.selectionIndexes(), QList<int>{1});
    EXPECT_EQ(changes, 2);
}

TEST(SparklineCollectionView, ClickSelectsTheTileAndAClickBetweenTilesKeepsIt) {
    SparklineCollectionView grid;
    grid.setColumnCount(2);
    grid.setContentPadding(QSizeF(10, 10));
    grid.setContentSpacing(QSizeF(10, 10));
    grid.resize(400, 200);
    grid.setSelectable(true);
    grid.setContent({objectWithValues({1}), objectWithValues({2})});
    grid.show();
    SparklineCollectionViewItem* second = grid.itemAtIndex(1);
    ASSERT_EQ(second->view()->pos(), QPoint(140, 10));

    // On the sparkline inside the second tile: the press travels up to the grid.
    SparkLineView* sparkline = second->sparklineView();
    click(sparkline, QPoint(5, 5));
    EXPECT_EQ(grid.selectionIndexes(), QList<int>{1});
    EXPECT_TRUE(second->selected());

    click(&grid, QPoint(300, 150));
    EXPECT_EQ(grid.selectionIndexes(), QList<int>{1});

    click(grid.itemAtIndex(0)->view(), QPoint(2, 2));
    EXPECT_EQ(grid.selectionIndexes(), QList<int>{0});
    EXPECT_FALSE(second->selected());

    // Not selectable: clicks select nothing.
    grid.setSelectable(false);
    click(&grid, QPoint(145, 15));
    EXPECT_EQ(grid.selectionIndexes(), QList<int>{0});
}

#include "sparklines_test.moc"
