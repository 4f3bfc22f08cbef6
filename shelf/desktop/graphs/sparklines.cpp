/*
 * Draws small line charts and arranges them as selectable tiles. The collection view makes an item
 * for each content object; the item reads the object's "values", turns them into doubles and hands
 * them to the sparkline in its tile. The sparkline renders into a cached image, while the box
 * around it draws the border and the hover or selection glow. The collection view holds the
 * selection as a sorted list of indexes without duplicates and pushes it down to the items, which
 * highlight box and sparkline together.
 */
#include "shelf/desktop/graphs/sparklines.h"

#include "desktop/kit/theme/colors.h"
#include "desktop/kit/silk_drawing.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/key_value_coding.h"

#include "platform/foundation/guarded_call.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

QColor lineColor() { return kxf_colorWithSimpleRed(0, 92, 156); }
QColor areaColor() { return kxf_colorWithSimpleRed(224, 235, 243); }
QColor borderColor(bool highlighted) {
    return highlighted ? QColor::fromRgbF(0.5f, 0.5f, 0.5f) : QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3);
}

QPen flatPen(const QColor& color, double width) {
    QPen pen(color, width);
    // Flat caps end the line exactly at its end points instead of extending it by half its width.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

bool isPlainNumber(const QVariant& value) {
    switch (value.metaType().id()) {
        // A Bool counts as a number, so true is plotted as 1; numeric strings are not in the list
        // and are left out.
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

// The largest value as the plot scales it; 0 when there are none.
float largestValue(const QList<double>& values) {
    // Narrowed to float before anyone compares it with 0, so a maximum too small for a float, such
    // as 1e-50, counts as 0 and is drawn as the flat line.
    return values.isEmpty() ? 0.0f : float(*std::max_element(values.begin(), values.end()));
}

QSize backingSize(const QSizeF& size, qreal ratio) { return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio)); }

}  // namespace

// --- SparkLineView ---

SparkLineView::SparkLineView(QWidget* parent) : QWidget(parent) {}

void SparkLineView::setValues(const QList<double>& values) {
    m_values = values;
    // The cache check in drawCachedImage compares only sizes, so a change of values or highlight
    // must drop the image here or the old picture would stay.
    m_cachedImage = QImage();
    update();
}

void SparkLineView::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    m_cachedImage = QImage();
    update();
}

// Accepts a list of doubles as it is, or a variant list of Decimals and plain numbers. Other
// entries are skipped without leaving a gap, so 1, "2", 3 gives the two points 1 and 3; any other
// type gives an empty list.
QList<double> SparkLineView::valuesFromVariant(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QList<double>>()) return value.value<QList<double>>();
    QList<double> values;
    if (value.metaType() != QMetaType::fromType<QVariantList>()) return values;
    for (const QVariant& entry : value.toList()) {
        if (entry.metaType() == QMetaType::fromType<platform::Decimal>()) values << entry.value<platform::Decimal>().toDouble();
        else if (isPlainNumber(entry)) values << entry.toDouble();
    }
    return values;
}

QPainterPath SparkLineView::linePath(const QSizeF& size, const QList<double>& values) {
    // The plot grows upward from the bottom edge; Qt's y grows downward.
    const double width = size.width();
    const double bottom = size.height();
    const double plotHeight = size.height() - kTopMargin;
    QPainterPath path;
    const float largest = largestValue(values);
    // No values, or a largest value of 0, would make the scale below divide by zero; a level line
    // is drawn instead.
    if (largest == 0.0f) {
        // Just above the bottom border, whole: on the edge itself the border covered
        // one half and the bounds cut off the other.
        const double y = bottom - 1 - kLineWidth / 2;
        path.moveTo(0, y);
        path.lineTo(width, y);
        return path;
    }
    // Puts the largest value at kTopMargin + 2 below the top edge and 0 on the bottom edge. With a
    // width of 100 and the values 0, 5, 10 the points lie at x = 0, 50 and 100, the middle one
    // halfway between those two heights.
    const double scale = (plotHeight - 2) / double(largest);
    // A single value has no step, as the division below would be by zero. It gives a level line,
    // always at the height of a largest value, whatever the number is.
    if (values.size() == 1) {
        path.moveTo(0, bottom - values.first() * scale);
        path.lineTo(width, bottom - values.first() * scale);
        return path;
    }
    const double step = width / double(values.size() - 1);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QPointF point(double(i) * step, bottom - values[i] * scale);
        if (i == 0) path.moveTo(point);
        else path.lineTo(point);
    }
    return path;
}

// The order matters: background, line, area, then the border, which stays visible over the ends of
// the line and the edges of the area.
void SparkLineView::drawSparkline(QPainter& painter, const QSizeF& size, const QList<double>& values, bool highlighted) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(), size), Qt::white);
    QPainterPath path = linePath(size, values);
    painter.strokePath(path, flatPen(lineColor(), kLineWidth));
    if (largestValue(values) != 0.0f) {
        // The area goes over the lower half of the line.
        path.lineTo(size.width(), size.height());
        path.lineTo(0, size.height());
        path.closeSubpath();
        painter.fillPath(path, areaColor());
    }
    QPainterPath border;
    // A pen of width 1 is centred on its path, so moving in by half a unit keeps the whole stroke
    // inside the bounds.
    border.addRect(QRectF(QPointF(), size).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.strokePath(border, flatPen(borderColor(highlighted), 1));
    painter.restore();
}

void SparkLineView::drawCachedImage(QPainter& painter, qreal devicePixelRatio) {
    const QSizeF bounds = size();
    // At a ratio of 1.25 a width of 101 gives 126.25, rounded to 126 pixels; dividing back gives
    // 100.8, which is why the bounds are kept separately.
    const QSize pixels = backingSize(bounds, devicePixelRatio);
    // Compared by the bounds drawn for, not the bitmap's own point size: at a fractional
    // ratio the rounded pixels do not give the bounds back.
    const bool matches = !m_cachedImage.isNull() && m_cachedImage.size() == pixels && m_cachedBounds == bounds;
    if (!matches) {
        m_cachedBounds = bounds;
        // At least one pixel each way, since an empty size would give a null image that cannot be
        // painted on.
        m_cachedImage = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        // Set before painting, so that drawSparkline can work in the widget's own units at every
        // ratio.
        m_cachedImage.setDevicePixelRatio(devicePixelRatio);
        m_cachedImage.fill(Qt::transparent);
        QPainter imagePainter(&m_cachedImage);
        drawSparkline(imagePainter, bounds, m_values, m_highlighted);
        ++m_renderCount;
    }
    painter.drawImage(QRectF(QPointF(), bounds), m_cachedImage);
}

void SparkLineView::paintEvent(QPaintEvent*) {
    platform::guarded("SparkLineView::paintEvent", [&] {
        QPainter painter(this);
        drawCachedImage(painter, devicePixelRatioF());
    });
}

// --- SparklineBoxView ---

SparklineBoxView::SparklineBoxView(QWidget* parent) : QWidget(parent), m_contentView(new QWidget(this)) { placeContentView(); }

void SparklineBoxView::setContentViewMargins(const QMargins& margins) {
    m_contentMargins = margins;
    placeContentView();
}

void SparklineBoxView::placeContentView() { m_contentView->setGeometry(rect().marginsRemoved(m_contentMargins)); }

QPainterPath SparklineBoxView::borderPath() const {
    const QRectF inset = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    // Only a box that reacts to the pointer and to selection has round corners.
    if (m_showHoverAndHighlight) path.addRoundedRect(inset, kCornerRadius, kCornerRadius);
    else path.addRect(inset);
    return path;
}

void SparklineBoxView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath border = borderPath();
    if (m_showHoverAndHighlight && (m_highlighted || m_hovered)) {
        // A glow inside the border: its stroke with a shadow, kept within the box.
        const float white = m_highlighted ? 0.88f : 0.5f;
        painter.save();
        painter.setClipPath(border);
        const SilkShadow shadow{QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3), 3, QPointF()};
        tvk_makeTransparencyLayerWithBlock(
            painter, [&](QPainter& layer) { layer.strokePath(border, QPen(QColor::fromRgbF(white, white, white), 1)); }, shadow);
        painter.restore();
    }
    // Drawn after the restore, as the clip runs along the middle of this stroke and would cut off
    // its outer half.
    painter.strokePath(border, QPen(borderColor(m_highlighted), 1));
}

void SparklineBoxView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContentView();
}

void SparklineBoxView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The pointer is followed only while the application is active.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) return;
    m_hovered = true;
    update();
}

void SparklineBoxView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

// --- SparklineCollectionViewItem ---

SparklineCollectionViewItem::SparklineCollectionViewItem(QWidget* view, QObject* parent) : QObject(parent), m_view(view) {}

SparklineCollectionViewItem::~SparklineCollectionViewItem() { disconnect(m_valuesChanged); }

// Looks at the first direct child only, so a tile's view must have its box in first place;
// otherwise the item has neither box nor sparkline.
SparklineBoxView* SparklineCollectionViewItem::containerView() const {
    if (!m_view) return nullptr;
    const QList<QWidget*> children = m_view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : qobject_cast<SparklineBoxView*>(children.first());
}

SparkLineView* SparklineCollectionViewItem::sparklineView() const {
    SparklineBoxView* container = containerView();
    if (!container) return nullptr;
    for (QWidget* child : container->contentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* sparkline = qobject_cast<SparkLineView*>(child)) return sparkline;
    return nullptr;
}

void SparklineCollectionViewItem::setRepresentedObject(const QVariant& object) {
    m_representedObject = object;
    // Until bindSparklineValues has been called the object is only stored; binding then reads it.
    if (!m_bound) return;
    watchRepresentedObject();
    refreshBoundValues();
}

void SparklineCollectionViewItem::bindSparklineValues() {
    m_bound = true;
    watchRepresentedObject();
    refreshBoundValues();
}

// Connects the change signal of the object's "values" property to refreshBoundValues. Anything
// that is not a QObject, or whose property is missing or has no change signal, is read once when
// set and not followed.
void SparklineCollectionViewItem::watchRepresentedObject() {
    // The former connection goes first, or changes of the previous object would still refresh this
    // tile.
    disconnect(m_valuesChanged);
    m_valuesChanged = {};
    if (!m_representedObject.canConvert<QObject*>()) return;
    QObject* object = m_representedObject.value<QObject*>();
    if (!object) return;
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty("values");
    if (index < 0 || !meta->property(index).hasNotifySignal()) return;
    // Looked up by its text, so refreshBoundValues must remain a slot, and a new name has to be
    // changed here as well.
    const QMetaMethod refresh = metaObject()->method(metaObject()->indexOfSlot("refreshBoundValues()"));
    m_valuesChanged = connect(object, meta->property(index).notifySignal(), this, refresh);
}

void SparklineCollectionViewItem::refreshBoundValues() {
    SparkLineView* sparkline = sparklineView();
    if (!sparkline) return;
    QVariant values;
    if (m_representedObject.canConvert<QObject*>()) {
        // A null object leaves the variant invalid, which becomes an empty list and so the flat
        // line.
        if (QObject* object = m_representedObject.value<QObject*>()) values = object->property("values");
    } else {
        values = platform::valueForKeyPath(m_representedObject, QStringLiteral("values"));
    }
    sparkline->setValues(SparkLineView::valuesFromVariant(values));
}

void SparklineCollectionViewItem::setSelectable(bool selectable) {
    if (SparklineBoxView* container = containerView()) container->setShowHoverAndHighlight(selectable);
    m_selectable = selectable;
}

void SparklineCollectionViewItem::setSelected(bool selected) {
    // Items that cannot be selected ignore the call and keep the state they had.
    if (!m_selectable) return;
    m_selected = selected;
    SparkLineView* sparkline = sparklineView();
    if (!sparkline) return;
    // The box cannot be null here, because sparklineView finds a sparkline only inside one.
    containerView()->setHighlighted(selected);
    sparkline->setHighlighted(selected);
    m_view->update();
}

// --- SparklineCollectionView ---

SparklineCollectionView::SparklineCollectionView(QWidget* parent) : TVKCollectionView(parent) {}

SparklineCollectionView::~SparklineCollectionView() = default;

// Builds the nesting that containerView and sparklineView search for: view, box, content view,
// sparkline. A tile made by m_itemViewMaker needs the same nesting to show values.
QWidget* SparklineCollectionView::makeStandardItemView(const QSize& size) {
    auto* view = new QWidget;
    view->resize(size);
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new SparklineBoxView;
    layout->addWidget(box);
    auto* contentLayout = new QHBoxLayout(box->contentView());
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(new SparkLineView);
    // Applies the layout now, so the parts have their sizes before the tile is first shown.
    layout->activate();
    return view;
}

SparklineCollectionViewItem* SparklineCollectionView::itemAtIndex(qsizetype index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

SparklineCollectionViewItem* SparklineCollectionView::newItemForRepresentedObject(const QVariant& object) {
    QWidget* view = m_itemViewMaker ? m_itemViewMaker() : makeStandardItemView(m_itemSize);
    auto* item = new SparklineCollectionViewItem(view, this);
    item->setRepresentedObject(object);
    if (item->sparklineView()) item->bindSparklineValues();
    item->setSelectable(m_selectable);
    return item;
}

void SparklineCollectionView::setContent(const QVariantList& content) {
    // The old items are kept aside until their views have been replaced, and are deleted after
    // that.
    const QList<SparklineCollectionViewItem*> old = m_items;
    m_content = content;
    m_items.clear();
    QList<QWidget*> views;
    for (const QVariant& object : content) {
        SparklineCollectionViewItem* item = newItemForRepresentedObject(object);
        m_items << item;
        if (item->view()) views << item->view();
    }
    setSubviews(views);  // deletes the old tiles' views
    qDeleteAll(old);
    const qsizetype before = m_selectionIndexes.size();
    // The selection is kept by position, not by object: with 1 and 4 selected, new content of
    // three tiles leaves 1 selected.
    m_selectionIndexes.removeIf([&](int index) { return index >= m_items.size(); });
    // The new items know nothing of the selection yet, so it is applied even if no index was
    // dropped.
    applySelection();
    if (m_selectionIndexes.size() != before) emit selectionIndexesChanged();
}

void SparklineCollectionView::setSelectionIndexes(const QList<int>& indexes) {
    // A click between tiles asks for an empty selection; the tiles keep theirs.
    if (indexes.isEmpty()) return;
    QList<int> selection;
    for (int index : indexes)
        if (index >= 0 && index < m_items.size()) selection << index;
    // Sorting makes equal selections compare equal and lets unique find the duplicates: with five
    // tiles, 3, 1, 3, 9 becomes 1, 3.
    std::sort(selection.begin(), selection.end());
    selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
    if (selection == m_selectionIndexes) return;
    m_selectionIndexes = selection;
    applySelection();
    emit selectionIndexesChanged();
}

void SparklineCollectionView::applySelection() {
    for (qsizetype i = 0; i < m_items.size(); ++i) m_items[i]->setSelected(m_selectionIndexes.contains(int(i)));
}

// Starts at the innermost widget under the point and climbs through its parents until one is a
// tile's view; -1 means that the point lies between tiles.
qsizetype SparklineCollectionView::indexOfItemViewAt(const QPoint& point) const {
    for (QWidget* child = childAt(point); child && child != this; child = child->parentWidget())
        for (qsizetype i = 0; i < m_items.size(); ++i)
            if (m_items[i]->view() == child) return i;
    return -1;
}

void SparklineCollectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_selectable) {
        TVKCollectionView::mousePressEvent(event);
        return;
    }
    const qsizetype index = indexOfItemViewAt(event->position().toPoint());
    // A click beside the tiles passes an empty list, which setSelectionIndexes ignores, so the
    // selection stays.
    setSelectionIndexes(index < 0 ? QList<int>() : QList<int>{int(index)});
    event->accept();
}
