/*
 * Gives a table its Silk look: pill-shaped headers, its own cells, stripes that run on beyond the
 * rows, and a cell editor that reports its end once. The view's constructor puts in the header and
 * the delegate, and the delegate makes the editor. On a repaint the view lays the stripes first
 * and then calls its base class, so the rows come out on top. The header looks up sorting and
 * custom drawing by logical index, so these follow a column that is moved.
 */
#include "desktop/kit/silk_table.h"

#include "desktop/kit/silk_drawing.h"

#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor kLightPill = silkRgb(0.75, 0.75, 0.71);

}  // namespace

SilkTableHeaderView::SilkTableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // A header made by hand does not take clicks by default, unlike the one a table makes for
    // itself.
    setSectionsClickable(true);
    setHighlightSections(false);
    setFixedHeight(kHeight);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QSize SilkTableHeaderView::sizeHint() const { return QSize(QHeaderView::sizeHint().width(), kHeight); }

void SilkTableHeaderView::addCustomDrawingForColumn(int column, DrawBlock block) {
    m_drawBlocks.insert(column, std::move(block));
    viewport()->update();
}

bool SilkTableHeaderView::isSorted(int logicalIndex) const {
    // The sort section keeps a number even while no indicator is shown, so the number alone could
    // mark a column that is not sorted.
    return isSortIndicatorShown() && sortIndicatorSection() == logicalIndex;
}

bool SilkTableHeaderView::isAscending(int logicalIndex) const {
    return isSorted(logicalIndex) && sortIndicatorOrder() == Qt::AscendingOrder;
}

// There may be no selection model before the table has a model. A column lights up only when all
// its cells are selected.
bool SilkTableHeaderView::isHighlighted(int logicalIndex) const {
    QItemSelectionModel* selection = selectionModel();
    return selection && selection->isColumnSelected(logicalIndex, rootIndex());
}

// A section from 0 to 100 gives a pill from 1 to 98, so neighbouring pills stand 3 apart; its
// triangle runs from 82 to 93.
QRectF SilkTableHeaderView::pillRect(const QRectF& section) {
    return QRectF(section.x() + 1, section.y() + 6, std::max(0.0, section.width() - 3), 20);
}

QRectF SilkTableHeaderView::triangleRect(const QRectF& section) {
    const QRectF pill = pillRect(section);
    return QRectF(pill.right() - 16, pill.center().y() - 2.5, 11, 5);
}

QRectF SilkTableHeaderView::titleRect(const QRectF& section) {
    const QRectF pill = pillRect(section);
    return QRectF(pill.x() + 9, pill.y(), std::max(0.0, pill.width() - 9), pill.height());
}

QRectF SilkTableHeaderView::sectionRect(int logicalIndex) const {
    return QRectF(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), height());
}

// Takes the place of the base class's painting. The white fill is what shows between the pills and
// past the last section.
void SilkTableHeaderView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), Qt::white);
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical)) continue;
        const QRect section = sectionRect(logical).toRect();
        if (section.width() > 0 && section.intersects(event->rect())) paintSection(&painter, section, logical);
    }
}

void SilkTableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const QRectF pill = pillRect(rect);
    const bool sorted = isSorted(logicalIndex);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(sorted || isHighlighted(logicalIndex) ? kSilkDarkTone : kLightPill);
    painter->drawRoundedRect(pill, 4, 4);

    const QRectF text = titleRect(rect);
    if (const auto block = m_drawBlocks.constFind(logicalIndex); block != m_drawBlocks.constEnd() && *block) {
        painter->save();
        (*block)(*painter, text);
        painter->restore();
    } else if (model()) {
        const QFont font = silkFont("Helvetica Neue", 11);
        const QFontMetricsF metrics(font);
        // Clear of the triangle, and centred on the capitals' middle: titles rarely
        // reach below the baseline, so the line's own middle would sit high.
        const double room = (sorted ? triangleRect(rect).left() - 4 : text.right() - 4) - text.left();
        // In a section from 0 to 100 the title starts at 10, which leaves it 82 - 4 - 10 = 68 when
        // sorted and 98 - 4 - 10 = 84 when not.
        const QString title = metrics.elidedText(model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString(),
                                                 Qt::ElideRight, std::max(0.0, room));
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->setClipRect(pill);
        painter->drawText(QPointF(text.left(), text.center().y() + metrics.capHeight() / 2), title);
        painter->setClipping(false);
    }
    if (sorted) tvk_drawDisclosureTriangleInRect(*painter, triangleRect(rect), isAscending(logicalIndex) ? 1 : 3);
    painter->restore();
}

SilkTableCellDelegate::SilkTableCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// With the rounded selection a selected row keeps its stripe, which shows around the rounded
// corners.
QColor SilkTableCellDelegate::backgroundColor(int row, bool selected) const {
    if (selected && !m_roundedSelection) return kSilkDarkTone;
    return row % 2 != 0 ? QColor(Qt::white) : tvk_evenTableRowColor();
}

QColor SilkTableCellDelegate::textColorFor(bool selected) const {
    if (selected) return Qt::white;
    return m_textColor.value_or(kSilkCellText);
}

// Draws the cell without the base class, so only the display text appears: no icon, check box or
// focus frame.
void SilkTableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->save();
    if (!m_transparent) painter->fillRect(option.rect, backgroundColor(index.row(), selected));
    if (selected && m_roundedSelection) {
        // One rounded rectangle over the whole row: inner cells draw their part of it.
        QRectF row = option.rect;
        const int columns = index.model() ? index.model()->columnCount(index.parent()) : 1;
        // The 8 pixels push the rounded end, of radius 3, out of the cell, where the clip cuts it
        // off. Of three columns the first keeps its left corners, the last its right ones and the
        // middle none.
        if (index.column() > 0) row.setLeft(row.left() - 8);
        if (index.column() < columns - 1) row.setRight(row.right() + 8);
        painter->setClipRect(option.rect);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(kSilkDarkTone);
        painter->drawRoundedRect(row, 3, 3);
        painter->setClipping(false);
    }
    const QFont font = m_customTextStyle ? option.font : silkFont("Helvetica Neue", 14);
    painter->setFont(font);
    painter->setPen(textColorFor(selected));
    const QRect text = option.rect.adjusted(4, 0, -4, 0);
    const QString value = index.data(Qt::DisplayRole).toString();
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(value, Qt::ElideRight, std::max(0, text.width())));
    painter->restore();
}

QWidget* SilkTableCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    // Without a custom style paint uses the same font, so the text keeps its look as editing
    // starts. The base delegate can fill and read the field through QLineEdit's user property, its
    // text.
    auto* field = new SilkTableViewTextField(parent);
    field->setFont(m_customTextStyle ? parent->font() : silkFont("Helvetica Neue", 14));
    return field;
}

SilkTableView::SilkTableView(QWidget* parent) : DelegatingTableView(parent) {
    setHorizontalHeader(new SilkTableHeaderView(this));
    verticalHeader()->hide();
    setCornerButtonEnabled(false);
    setShowGrid(false);
    // Also the switch for the stripes: drawBackgroundInClipRect does nothing without it.
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    m_cellDelegate = new SilkTableCellDelegate(this);
    setItemDelegate(m_cellDelegate);
    verticalHeader()->setDefaultSectionSize(24);
}

SilkTableHeaderView* SilkTableView::silkHeader() const { return qobject_cast<SilkTableHeaderView*>(horizontalHeader()); }

// At least 1, because the stripe loops step by this and would not end at 0.
int SilkTableView::rowPitch() const { return std::max(1, verticalHeader()->defaultSectionSize()); }

QColor SilkTableView::bandColor(int row) const {
    if (row % 2 == 0) return tvk_evenTableRowColor();
    return m_oddColor.value_or(tvk_oddTableRowColor());
}

void SilkTableView::drawBackgroundForBouncingScrollInClipRect(QPainter& painter, const QRectF& clip) const {
    const double top = -verticalOffset();  // row 0's top in viewport coordinates
    if (clip.y() >= top) return;
    const int pitch = rowPitch();
    // With the rows pulled 50 down, a pitch of 24 and a clip from 0, the bands lie at 26, 2 and
    // -22; a fourth would end at -22, so the loop stops. The first takes the odd colour, as it
    // touches the even row 0.
    for (int j = 1; top - double(j) * pitch + pitch > clip.y(); ++j) {
        const QColor color = j % 2 != 0 ? tvk_oddTableRowColor() : tvk_evenTableRowColor();
        painter.fillRect(QRectF(1, top - double(j) * pitch, clip.width(), pitch), color);
    }
}

void SilkTableView::drawBackgroundInClipRect(QPainter& painter, const QRectF& clip) const {
    if (!alternatingRowColors()) return;
    painter.fillRect(clip, Qt::white);
    drawBackgroundForBouncingScrollInClipRect(painter, clip);
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const int pitch = rowPitch();
    // Rows may have their own heights: the bands start under the last one.
    double y = rows > 0 ? rowViewportPosition(rows - 1) + rowHeight(rows - 1) : -double(verticalOffset());
    // k goes on from the row count, so after five rows the first band is odd and the stripes do
    // not break.
    for (int k = rows; y < clip.bottom(); ++k, y += pitch) painter.fillRect(QRectF(1, y, clip.width(), pitch), bandColor(k));
}

void SilkTableView::paintEvent(QPaintEvent* event) {
    {
        // This painter must end before the base class paints on the same viewport, hence the inner
        // block.
        QPainter painter(viewport());
        drawBackgroundInClipRect(painter, event->rect());
    }
    DelegatingTableView::paintEvent(event);
}

SilkTableViewTextField::SilkTableViewTextField(QWidget* parent) : QLineEdit(parent) {}

void SilkTableViewTextField::focusInEvent(QFocusEvent* event) {
    m_editing = true;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, kSilkCellText);
    setPalette(palette);
    QLineEdit::focusInEvent(event);
}

// Reports once per editing: Return followed by the loss of focus emits a single signal, and only a
// new focus arms it again. The flag drops before the emit, because a listener that closes the
// editor takes its focus away and leads back here.
void SilkTableViewTextField::endEditing() {
    if (!m_editing) return;
    m_editing = false;
    emit controlDidEndEditing(this);
}

void SilkTableViewTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    endEditing();
}

void SilkTableViewTextField::keyPressEvent(QKeyEvent* event) {
    QLineEdit::keyPressEvent(event);
    // Escape is reported like the other keys; the signal carries the field but not the cause.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) endEditing();
}
