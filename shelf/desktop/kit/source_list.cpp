/*
 * Implements an outline view, an item delegate that draws an icon beside text, a segmented control
 * with optional menus and a plain coloured background. The outline asks its delegate per item
 * about the triangle and the context menu, and falls back to its own behaviour when there is no
 * answer. The item delegate derives its icon, text and editor frames from the same inset and the
 * view's row height, so painting and editing stay aligned. The segmented control uses one
 * rectangle calculation for painting, hit testing and placing menus.
 */
#include "shelf/desktop/kit/source_list.h"

#include "desktop/kit/theme/colors.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/kit/silk_drawing.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

// No value means no opinion, which showsTriangle reads as shown.
std::optional<bool> KXOutlineViewDelegate::outlineViewShowDisclosureArrowForItem(KXOutlineView*, const QModelIndex&) {
    return std::nullopt;
}

// No value leaves the view's default menu in place, whereas a returned null pointer means no menu
// for this item.
std::optional<QMenu*> KXOutlineViewDelegate::outlineViewContextMenuForItem(KXOutlineView*, const QModelIndex&) {
    return std::nullopt;
}

// --- outline ---

KXOutlineView::KXOutlineView(QWidget* parent) : QTreeView(parent) {
    // The selected row in the theme's selection colour, as in the themed tables,
    // rather than the platform's accent.
    QColor selection = TVKColorList::sharedColorList().colorWithKey(QStringLiteral("tableViewSelectionColor"));
    // A theme without this colour gives an invalid one, so a mid grey stands in.
    if (!selection.isValid()) selection = QColor(102, 102, 102);
    QPalette palette = this->palette();
    // Both groups are set so that the selection looks the same when the window loses focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, selection);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    setPalette(palette);
}

// Counts rows as displayed, so children of collapsed items are skipped. It walks down from the
// first top-level item, which makes the cost grow with the row number. With one expanded parent of
// two children, row 0 is the parent and row 2 its second child. A negative row, a missing model or
// a row past the end gives an invalid index.
QModelIndex KXOutlineView::itemAtRow(int row) const {
    if (!model() || row < 0) return {};
    QModelIndex index = model()->index(0, 0, rootIndex());
    for (int i = 0; i < row && index.isValid(); ++i) index = indexBelow(index);
    return index;
}

// The delegate is asked about column 0 whichever column the index is in, so a row has one answer.
// Drawing, hit testing and the cell frame all go through here and must agree.
bool KXOutlineView::showsTriangle(const QModelIndex& index) const {
    if (!m_delegate || !index.isValid()) return true;
    const std::optional<bool> shows =
        m_delegate->outlineViewShowDisclosureArrowForItem(const_cast<KXOutlineView*>(this), index.siblingAtColumn(0));
    return shows.value_or(true);
}

QRect KXOutlineView::frameOfOutlineCellAtRow(int row) const {
    const QModelIndex index = itemAtRow(row);
    if (!index.isValid() || !model()->hasChildren(index) || !showsTriangle(index)) return {};
    const QRect item = visualRect(index);
    // The triangle lies in the strip one indentation wide just left of the item: an item starting
    // at 40 with an indentation of 20 gives 20 to 40.
    return QRect(item.left() - indentation(), item.top(), indentation(), item.height());
}

void KXOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    if (showsTriangle(index)) return QTreeView::drawBranches(painter, rect, index);
    // Keep the branch lines of the levels above; leave out this item's triangle.
    painter->save();
    // This item's own triangle takes the last indentation of the rectangle, so a width of 60 with
    // an indentation of 20 is clipped to its first 40.
    painter->setClipRect(rect.adjusted(0, 0, -indentation(), 0));
    QTreeView::drawBranches(painter, rect, index);
    painter->restore();
}

// Intercepts presses on the strip where a hidden triangle would be, before the base class can
// treat them as expand or collapse. Other presses go on to the base class unchanged.
void KXOutlineView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(QPoint(visualRect(indexAt(point)).left(), point.y()));
    if (index.isValid() && !showsTriangle(index)) {
        const QRect item = visualRect(index);
        const QRect triangle(item.left() - indentation(), item.top(), indentation(), item.height());
        if (triangle.contains(point)) {
            // A hidden triangle is not clickable: the press only selects the row.
            setCurrentIndex(index);
            event->accept();
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

// Does nothing unless an editor is open. Closing does not commit, so the typed text never reaches
// the model, and the focus returns to the outline for further key presses.
void KXOutlineView::cancelOperation() {
    if (state() != QAbstractItemView::EditingState) return;
    if (QWidget* editor = indexWidget(currentIndex())) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    setFocus(Qt::OtherFocusReason);
}

void KXOutlineView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancelOperation();
        // Accepted even when nothing was being edited, so Escape does not travel on to the parent
        // widget.
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Empty space, a missing delegate and a delegate without an opinion all lead to the default menu,
// which may itself be null.
QMenu* KXOutlineView::menuForPosition(const QPoint& viewportPosition) {
    const QModelIndex index = indexAt(viewportPosition);
    if (!index.isValid() || !m_delegate) return m_defaultMenu;
    return m_delegate->outlineViewContextMenuForItem(this, index.siblingAtColumn(0)).value_or(m_defaultMenu);
}

void KXOutlineView::contextMenuEvent(QContextMenuEvent* event) {
    if (QMenu* menu = menuForPosition(event->pos()))  // viewport coordinates
        menu->exec(event->globalPos());
    // Accepted with or without a menu, so a parent does not open its own instead.
    event->accept();
}

// --- image and text cell ---

KXImageAndTextCell::KXImageAndTextCell(QObject* parent) : QStyledItemDelegate(parent) {}

// Gives the side of the icon's square: the row height less 2, so a table with rows of 24 gives 22.
// A null view counts as neither table nor list and gets the fixed value.
double KXImageAndTextCell::imageSizeFromView(const QWidget* view) {
    // Tables and outlines give their row height; anything else the standard 25.
    double rowHeight = 0;
    if (const auto* table = qobject_cast<const QTableView*>(view)) {
        rowHeight = table->verticalHeader()->defaultSectionSize();
    } else if (const auto* list = qobject_cast<const QAbstractItemView*>(view)) {
        // Such views have no common row height, so the first row under the root is measured and
        // stands for the others.
        const QAbstractItemModel* model = list->model();
        if (model && model->rowCount(list->rootIndex()) > 0)
            rowHeight = list->visualRect(model->index(0, 0, list->rootIndex())).height();
        // With no rows, or a first row without height, the height is estimated from the font.
        if (rowHeight <= 0) rowHeight = list->fontMetrics().height() + 4;
    } else {
        return 25;
    }
    return std::max(0.0, rowHeight - 2);
}

double KXImageAndTextCell::centeredVerticalOrigin(const QRectF& frame, double height) {
    return frame.y() + frame.height() / 2 - height / 2;
}

// The slot for the icon, at the frame's full height. Its left edge includes the inset, and its
// width holds the icon's side plus the inset and 3 more.
QRectF KXImageAndTextCell::iconPart(const QRectF& frame, const QWidget* view) const {
    const double side = imageSizeFromView(view);
    const double inset = double(m_inset);
    return QRectF(frame.x() + 3 + inset, frame.y(), inset + side + 3, frame.height());
}

// The top is centred by the view's row height, while the height comes from the frame: with both at
// 24, the part starts 1 below the frame's top and is 22 high.
QRectF KXImageAndTextCell::iconFrame(const QRectF& frame, const QWidget* view) const {
    QRectF part = iconPart(frame, view);
    part.moveTop(centeredVerticalOrigin(frame, imageSizeFromView(view)));
    part.setHeight(std::max(0.0, frame.height() - 2));
    return part;
}

QRectF KXImageAndTextCell::textFrame(const QRectF& frame, const QWidget* view, bool hasImage, double textHeight) const {
    const double inset = double(m_inset);
    QRectF part;
    if (hasImage) {
        // With no inset and an icon side of 22, the split is 25, so text in a frame 200 wide
        // starts at 28 and has 172 left. Without an image it starts at 3 and has 197.
        const double split = inset + imageSizeFromView(view) + 3;
        part = QRectF(frame.x() + 3 + split, frame.y(), std::max(0.0, frame.width() - 3 - split), frame.height());
    } else {
        part = QRectF(frame.x() + inset + 3, frame.y(), std::max(0.0, frame.width() - inset - 3), frame.height());
    }
    return QRectF(part.x(), centeredVerticalOrigin(part, textHeight), part.width(), textHeight);
}

QRectF KXImageAndTextCell::editingFrame(const QRectF& frame, const QWidget* view, bool hasImage, double textHeight) const {
    QRectF editing;
    if (hasImage) {
        editing = textFrame(frame, view, true, textHeight);
    } else {
        // The editor sits 3 points right of the drawn text, as the layouts expect.
        const double inset = double(m_inset);
        const QRectF part(frame.x() + 6 + inset, frame.y(), std::max(0.0, frame.width() - 6 - inset), frame.height());
        editing = QRectF(part.x(), centeredVerticalOrigin(part, textHeight), part.width(), textHeight);
    }
    // Leaves 2 free at the right edge, and a narrow frame stops at zero width instead of going
    // negative.
    editing.setWidth(std::max(0.0, editing.width() - 2));
    return editing;
}

void KXImageAndTextCell::drawImageInFrame(QPainter& painter, const QImage& icon, const QRectF& rect, bool enabled) {
    if (icon.isNull() || rect.height() <= 0) return;
    const QSizeF size = icon.deviceIndependentSize();
    if (size.width() <= 0 || size.height() <= 0) return;
    // Fits the image into a square as high as the rectangle, whose width is not consulted. A 64 by
    // 32 image at height 22 becomes 22 by 11, drawn from the top left corner.
    const double scale = std::min(rect.height() / size.width(), rect.height() / size.height());
    painter.save();
    painter.setOpacity(enabled ? 1.0 : 0.6);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect.topLeft(), size * scale), icon);
    painter.restore();
}

// The item's own decoration wins over the cell's shared image, which serves items with none or
// with one of another type. The type is checked exactly, since each kind needs its own conversion.
QImage KXImageAndTextCell::imageFor(const QModelIndex& index) const {
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QImage>() && decoration.typeId() == QMetaType::QImage) return decoration.value<QImage>();
    if (decoration.typeId() == QMetaType::QPixmap) return decoration.value<QPixmap>().toImage();
    if (decoration.typeId() == QMetaType::QIcon) return decoration.value<QIcon>().pixmap(64).toImage();
    return m_image;
}

void KXImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    // Fills in the item's text, font and palette, which the drawing below relies on.
    initStyleOption(&cell, index);
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    // Only the background and selection come from the style. The icon and text are drawn by hand
    // so that they land in the frames the editor also uses.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, view);

    const QImage icon = imageFor(index);
    const bool enabled = option.state & QStyle::State_Enabled;
    const QRectF frame = option.rect;
    if (!icon.isNull()) drawImageInFrame(*painter, icon, iconFrame(frame, view), enabled);
    const QFontMetricsF metrics(cell.font);
    const QRectF text = textFrame(frame, view, !icon.isNull(), metrics.height());
    const QPalette::ColorGroup group = enabled ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(
        cell.palette.color(group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(cell.text, Qt::ElideRight, text.width()));
    painter->restore();
}

// Takes the row height from the font and uses it as the icon's side too, without measuring the
// view. A font height of 16 gives 22, and with no inset an icon adds 28, so text 50 wide asks for
// 87.
QSize KXImageAndTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics metrics(option.font);
    const int height = metrics.height() + 6;
    const int icon = imageFor(index).isNull() ? 0 : 3 + int(m_inset) + height + 3;
    return QSize(3 + int(m_inset) + icon + metrics.horizontalAdvance(index.data().toString()) + 6, height);
}

void KXImageAndTextCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
    // The editor may be taller than a line of text, and is then centred on the row by its own
    // height.
    const double height = std::max<double>(editor->sizeHint().height(), QFontMetricsF(option.font).height());
    const QRectF frame = editingFrame(option.rect, option.widget, !imageFor(index).isNull(), height);
    // Rounds outwards to whole pixels, so the editor covers the whole computed frame.
    editor->setGeometry(frame.toAlignedRect());
}

// --- segmented control ---

KXPopUpMenuSegmentedControl::KXPopUpMenuSegmentedControl(QWidget* parent) : QWidget(parent) {}

// Returns the new segment's index, which the signals, the selection and the menu lookup use.
int KXPopUpMenuSegmentedControl::addSegment(const QString& label, QMenu* menu) {
    m_segments.append({label, menu});
    updateGeometry();
    update();
    return int(m_segments.size()) - 1;
}

void KXPopUpMenuSegmentedControl::setSelectedSegment(int segment) {
    // An index out of range clears the selection, with -1 standing for none.
    m_selected = segment >= 0 && segment < count() ? segment : -1;
    update();
}

QMenu* KXPopUpMenuSegmentedControl::menuForSegment(int segment) const {
    return segment >= 0 && segment < count() ? m_segments[segment].menu : nullptr;
}

QRect KXPopUpMenuSegmentedControl::segmentRect(int segment) const {
    if (segment < 0 || segment >= count()) return {};
    const int n = count();
    // Both edges come from the same formula, so neighbours meet without gaps and the last ends at
    // the full width. A width of 100 with three segments gives 33, 33 and 34.
    const int left = width() * segment / n;
    const int right = width() * (segment + 1) / n;
    return QRect(left, 0, right - left, height());
}

int KXPopUpMenuSegmentedControl::segmentAt(const QPoint& point) const {
    for (int i = 0; i < count(); ++i)
        if (segmentRect(i).contains(point)) return i;
    return -1;
}

QSize KXPopUpMenuSegmentedControl::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = 0;
    // Segments share the width equally, so the widest label sets the size of all: labels of 30 and
    // 50 ask for 74 each, 148 together.
    for (const Segment& segment : m_segments) width = std::max(width, metrics.horizontalAdvance(segment.label) + 24);
    return QSize(std::max(1, width * int(m_segments.size())), 24);
}

void KXPopUpMenuSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count(); ++i) {
        // Half a pixel inwards puts the one-pixel outline on pixel centres, which keeps it sharp
        // under antialiasing.
        const QRectF r = QRectF(segmentRect(i)).adjusted(0.5, 0.5, -0.5, -0.5);
        if (r.width() <= 0 || r.height() <= 0) continue;
        const bool selected = i == m_selected;
        painter.setPen(tvk_unselectedSegmentColor().darker(130));
        painter.setBrush(selected ? tvk_selectedSegmentColor() : tvk_unselectedSegmentColor());
        painter.drawRect(r);
        painter.setPen(selected ? Qt::white : QColor(Qt::black));
        QString label = m_segments[i].label;
        if (m_segments[i].menu) label += QStringLiteral(" \u25BE");
        painter.drawText(r, Qt::AlignCenter, painter.fontMetrics().elidedText(label, Qt::ElideRight, int(r.width())));
    }
}

// Selects first, then either opens the segment's menu or emits action, never both. Other buttons
// and presses outside the segments go to the base class.
void KXPopUpMenuSegmentedControl::mousePressEvent(QMouseEvent* event) {
    const int segment = segmentAt(event->position().toPoint());
    if (segment < 0 || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setSelectedSegment(segment);
    if (QMenu* menu = menuForSegment(segment)) {
        const QPoint global = mapToGlobal(segmentRect(segment).bottomLeft());
        // Emitted before the menu opens, so a directly connected slot can still change its
        // entries.
        emit menuRequested(segment, global);
        menu->popup(global);
    } else {
        emit action(segment);
    }
    event->accept();
}

// --- source list ---

SourceListView::SourceListView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

QColor SourceListView::sourceListColor() { return kxf_colorWithSimpleRed(209, 215, 226); }

void SourceListView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), sourceListColor());
}
