#pragma once
// Sparklines: small trend lines in a grid of tiles. A SparklineCollectionView shows
// one SparklineCollectionViewItem per represented object; the item's view holds a
// framed SparklineBoxView with a SparkLineView inside. Nothing in the application
// makes them on its own; they serve the layouts that place them. Main thread only.

#include "desktop/kit/collection_view.h"

#include <QImage>
#include <QList>
#include <QMargins>
#include <QMetaObject>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QSize>
#include <QVariant>
#include <QWidget>

#include <functional>

class QPainter;

// One trend line over the view's width, the largest value near the top, with the
// area under it filled. Drawn once into a bitmap per size and pixel ratio and then
// only copied; new values, a new highlight, a new size or a new ratio draw it again.
class SparkLineView : public QWidget {
    Q_OBJECT
public:
    // Room left free above the plot.
    static constexpr double kTopMargin = 5;
    static constexpr double kLineWidth = 2;

    explicit SparkLineView(QWidget* parent = nullptr);

    const QList<double>& values() const { return m_values; }
    // Drops the drawn bitmap, also for the same values, and redisplays.
    void setValues(const QList<double>& values);
    bool highlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    // The numbers of a bound value: a QList<double>, or a QVariantList whose numbers
    // (plain or Decimal) are kept and other entries left out; empty for anything else.
    static QList<double> valuesFromVariant(const QVariant& value);

    // The bitmap of the last drawing (null when it was dropped).
    const QImage& cachedImage() const { return m_cachedImage; }
    // How many times the line was drawn into a bitmap.
    int renderCount() const { return m_renderCount; }

    // Copies the bitmap into the bounds, drawing it first when it does not match the
    // bounds' size at this pixel ratio. paintEvent calls it with the screen's ratio.
    void drawCachedImage(QPainter& painter, qreal devicePixelRatio);

    // The whole drawing in a size-sized box at the painter's origin (y downward).
    static void drawSparkline(QPainter& painter, const QSizeF& size, const QList<double>& values, bool highlighted);
    // The stroked line alone: across the plot at the values' heights, or the flat line
    // just above the bottom border when there is nothing to scale (no values, largest 0).
    static QPainterPath linePath(const QSizeF& size, const QList<double>& values);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> m_values;
    bool m_highlighted = false;
    QImage m_cachedImage;
    QSizeF m_cachedBounds;
    int m_renderCount = 0;
};

// The frame of a tile: a hairline border, rounded and lit on hover and highlight when
// showHoverAndHighlight is on. Its children go into contentView(), which fills the
// box less the content margins.
class SparklineBoxView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 5;

    explicit SparklineBoxView(QWidget* parent = nullptr);

    QWidget* contentView() const { return m_contentView; }
    QMargins contentViewMargins() const { return m_contentMargins; }
    void setContentViewMargins(const QMargins& margins);

    bool hovered() const { return m_hovered; }
    // Plain setters: the owner redisplays.
    bool highlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    bool showHoverAndHighlight() const { return m_showHoverAndHighlight; }
    void setShowHoverAndHighlight(bool show) { m_showHoverAndHighlight = show; }

    // The border: the bounds inset by half a pixel, rounded with showHoverAndHighlight.
    QPainterPath borderPath() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void placeContentView();

    QWidget* m_contentView = nullptr;
    QMargins m_contentMargins{5, 5, 5, 5};
    bool m_hovered = false;
    bool m_highlighted = false;
    bool m_showHoverAndHighlight = false;
};

// One tile of the grid: its view, the object it shows and its selection. The view's
// first child is the container box; the sparkline is the first SparkLineView among
// the container's content view's children.
class SparklineCollectionViewItem : public QObject {
    Q_OBJECT
public:
    explicit SparklineCollectionViewItem(QWidget* view, QObject* parent = nullptr);
    ~SparklineCollectionViewItem() override;

    QWidget* view() const { return m_view; }
    SparklineBoxView* containerView() const;
    SparkLineView* sparklineView() const;

    const QVariant& representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant& object);
    // The sparkline shows the represented object's "values" (a map entry, an object's
    // key, or a QObject property), and follows a QObject property's change signal.
    void bindSparklineValues();

    bool selectable() const { return m_selectable; }
    // Also turns the container's hover and highlight on or off.
    void setSelectable(bool selectable);
    bool selected() const { return m_selected; }
    // Ignored unless the item is selectable; the container and the sparkline are
    // highlighted with the selection.
    void setSelected(bool selected);

private slots:
    void refreshBoundValues();

private:
    void watchRepresentedObject();

    QPointer<QWidget> m_view;
    QVariant m_representedObject;
    bool m_bound = false;
    QMetaObject::Connection m_valuesChanged;
    bool m_selectable = false;
    bool m_selected = false;
};

// The grid of sparkline tiles, one per object of its content, laid out by the kit's
// collection grid. A click selects the tile under it when the view is selectable; an
// empty selection is never applied, so a click between tiles keeps the selection.
class SparklineCollectionView : public TVKCollectionView {
    Q_OBJECT
public:
    using ItemViewMaker = std::function<QWidget*()>;

    explicit SparklineCollectionView(QWidget* parent = nullptr);
    ~SparklineCollectionView() override;

    // A view of itemSize() with a box filling it and a sparkline filling the box.
    static QWidget* makeStandardItemView(const QSize& size);
    QSize itemSize() const { return m_itemSize; }
    void setItemSize(const QSize& size) { m_itemSize = size; }
    // Makes each tile's view; the standard view when unset.
    void setItemViewMaker(ItemViewMaker maker) { m_itemViewMaker = std::move(maker); }

    // Given to the items made from now on.
    bool selectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }

    const QVariantList& content() const { return m_content; }
    // Replaces every tile; selected indexes past the new end are dropped.
    void setContent(const QVariantList& content);
    const QList<SparklineCollectionViewItem*>& items() const { return m_items; }
    SparklineCollectionViewItem* itemAtIndex(qsizetype index) const;

    // Sorted, without repeats, within the content.
    const QList<int>& selectionIndexes() const { return m_selectionIndexes; }
    // An empty set is ignored; indexes outside the content are left out.
    virtual void setSelectionIndexes(const QList<int>& indexes);

    // A tile for the object: the view from the maker, its sparkline bound to the
    // object's "values", selectable when the collection view is.
    virtual SparklineCollectionViewItem* newItemForRepresentedObject(const QVariant& object);

signals:
    void selectionIndexesChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applySelection();
    qsizetype indexOfItemViewAt(const QPoint& point) const;

    QSize m_itemSize{120, 60};
    ItemViewMaker m_itemViewMaker;
    bool m_selectable = false;
    QVariantList m_content;
    QList<SparklineCollectionViewItem*> m_items;
    QList<int> m_selectionIndexes;
};
