/*
 * Paints a table in theme colours and decides which mouse, wheel and menu events reach Qt's own
 * handling. At each paint the table first fills the exposed area, then QTableView calls the cell
 * delegate, which asks the table for a row style and lays background, selection and content over
 * each other. Colour names are looked up at paint time, so changing one takes only a viewport
 * update. A transparent table skips the background fills but still draws its selection.
 */
#include "desktop/kit/themed_table.h"

#include "desktop/kit/theme/theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

// An empty name, or one the theme does not have, yields white, so callers always get a valid
// colour to fill with.
QColor tvk_themeColorOrWhite(const QString& key) {
    const QColor color = key.isEmpty() ? QColor() : TVKColorList::sharedColorList().colorWithKey(key);
    return color.isValid() ? color : QColor(Qt::white);
}

// No value leads to the default handling in contextMenuEvent; a null pointer would mean that no
// menu appears at all.
std::optional<QMenu*> TVKTableViewDelegate::tableViewContextMenuForRow(TVKTableView*, int) { return std::nullopt; }

// --- row view ---

std::optional<QColor> TVKRowStyle::backgroundColor() const {
    if (transparent) return std::nullopt;
    // Rows count from 0: row 1 takes the alternate colour, row 2 the main one. Without an
    // alternate name every row has the main colour.
    const bool odd = row % 2 != 0;
    return tvk_themeColorOrWhite(odd && !alternateBackgroundColorName.isEmpty() ? alternateBackgroundColorName
                                                                                : backgroundColorName);
}

QColor TVKRowStyle::selectionColor() const {
    return tvk_themeColorOrWhite(transparent ? QStringLiteral("transparentTableViewSelectionColor")
                                             : QStringLiteral("tableViewSelectionColor"));
}

void TVKRowStyle::drawBackgroundInRect(QPainter& painter, const QRectF& rect) const {
    if (const std::optional<QColor> color = backgroundColor()) painter.fillRect(rect, *color);
}

void TVKRowStyle::drawSelectionInRect(QPainter& painter, const QRectF& rect) const { painter.fillRect(rect, selectionColor()); }

TVKTableRowView::TVKTableRowView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

void TVKTableRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_style.drawBackgroundInRect(painter, rect());
    if (m_style.selected) m_style.drawSelectionInRect(painter, rect());
}

// --- cell view ---

TVKTableCellView::TVKTableCellView(QWidget* parent) : QWidget(parent) {}

void TVKTableCellView::setBackgroundStyle(TVKBackgroundStyle style) {
    if (m_coloredTextField && m_coloredTextField->isEnabled()) {
        const QColor color = style == TVKBackgroundStyle::Dark ? QApplication::palette().color(QPalette::Window)
                                                               : tvk_themeColorOrWhite(QStringLiteral("inAppPurchaseTextColor"));
        QPalette palette = m_coloredTextField->palette();
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::WindowText, color);
        m_coloredTextField->setPalette(palette);
    }
    m_backgroundStyle = style;
    update();
}

// --- cells of the table ---

TVKTableCellDelegate::TVKTableCellDelegate(TVKTableView* table) : QStyledItemDelegate(table), m_table(table) {}

void TVKTableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    const TVKRowStyle row = m_table->rowStyle(index.row(), selected);
    row.drawBackgroundInRect(*painter, option.rect);
    if (selected) row.drawSelectionInRect(*painter, option.rect);

    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // The selection is already painted, and with these flags left on the style could draw its own
    // highlight over it. The clearing has to follow initStyleOption, which fills in the model's
    // background brush.
    cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    cell.backgroundBrush = Qt::NoBrush;
    if (row.interiorBackgroundStyle() == TVKBackgroundStyle::Dark) cell.palette.setColor(QPalette::Text, Qt::white);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

// --- table ---

TVKTableView::TVKTableView(QWidget* parent) : QTableView(parent) {
    // setItemDelegate takes no ownership; the delegate is freed with the table because its
    // constructor makes the table its parent.
    setItemDelegate(new TVKTableCellDelegate(this));
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->hide();
    updateOpacity();
}

void TVKTableView::setBackgroundColorName(const QString& name) {
    m_backgroundColorName = name;
    viewport()->update();
}

void TVKTableView::setAlternateBackgroundColorName(const QString& name) {
    m_alternateBackgroundColorName = name;
    viewport()->update();
}

void TVKTableView::setTransparent(bool transparent) {
    m_transparent = transparent;
    updateOpacity();
    viewport()->update();
}

void TVKTableView::updateOpacity() {
    // Transparent tables show what is behind them, so Qt must not fill for us.
    viewport()->setAutoFillBackground(!m_transparent);
    // With this attribute Qt does not clear the viewport before painting, so
    // drawBackgroundInClipRect has to cover the area.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, !m_transparent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground, m_transparent);
}

// The space below the last row takes the colour the next row would have, which carries the stripes
// on. With 3 rows the next one is row 3, odd, so the alternate colour is used; with 4 it is the
// main colour. No model counts as 0 rows.
std::optional<QColor> TVKTableView::backgroundFillColor() const {
    if (m_transparent) return std::nullopt;
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const bool odd = rows % 2 == 1;
    return tvk_themeColorOrWhite(odd && !m_alternateBackgroundColorName.isEmpty() ? m_alternateBackgroundColorName
                                                                                  : m_backgroundColorName);
}

void TVKTableView::drawBackgroundInClipRect(QPainter& painter, const QRectF& clip) const {
    if (const std::optional<QColor> color = backgroundFillColor()) painter.fillRect(clip, *color);
}

TVKRowStyle TVKTableView::rowStyle(int row, bool selected) const {
    return TVKRowStyle{m_backgroundColorName, m_alternateBackgroundColorName, m_transparent, row, selected};
}

void TVKTableView::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before the base class opens its own, since a widget
        // can have only one active painter at a time.
        QPainter painter(viewport());
        drawBackgroundInClipRect(painter, event->rect());
    }
    QTableView::paintEvent(event);
}

void TVKTableView::mousePressEvent(QMouseEvent* event) {
    // While this flag is set the event is left unaccepted, so Qt can offer it to the parent
    // widget. Double clicks and the wheel follow the same rule, which lets an enclosing scroll
    // area do the scrolling.
    if (m_ignoreScrolling) {
        event->ignore();
        return;
    }
    // Presses count only on rows; a right press never selects or starts editing.
    if (!indexAt(event->position().toPoint()).isValid() || event->button() == Qt::RightButton) {
        // Accepted without calling the base class, so a press on empty space keeps the current
        // selection and does not travel on to the parent.
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TVKTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (m_ignoreScrolling) {
        event->ignore();
        return;
    }
    if (!indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void TVKTableView::wheelEvent(QWheelEvent* event) {
    if (m_ignoreScrolling) {
        event->ignore();
        return;
    }
    QTableView::wheelEvent(event);
}

std::optional<QMenu*> TVKTableView::menuForPosition(const QPoint& viewportPosition) {
    // Only the height counts here: a point to the right of the last column still belongs to its
    // row, whereas indexAt in the mouse handlers finds nothing there. Below the last row rowAt
    // gives -1 and the table's own menu is used.
    const int row = rowAt(viewportPosition.y());
    if (row < 0) return m_tableMenu;
    if (m_delegate)
        if (std::optional<QMenu*> menu = m_delegate->tableViewContextMenuForRow(this, row)) return menu;
    return std::nullopt;
}

void TVKTableView::contextMenuEvent(QContextMenuEvent* event) {
    const std::optional<QMenu*> menu = menuForPosition(event->pos());  // viewport coordinates
    // No value goes to the base class. A value holding a null pointer shows nothing, yet the event
    // is still accepted and goes no further.
    if (!menu) return QTableView::contextMenuEvent(event);
    if (*menu) (*menu)->exec(event->globalPos());
    event->accept();
}
