/*
 * Routes key presses, context menus and mouse presses through optional delegates. The delegates
 * are plain pointers that the widgets do not own, so one must outlive its widget or be reset to
 * null first.
 */
#include "desktop/kit/delegating_table_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

bool DelegatingTableViewDelegate::tableViewKeyDown(DelegatingTableView*, QKeyEvent*) { return false; }

std::optional<QMenu*> DelegatingTableViewDelegate::tableViewMenuForRow(DelegatingTableView*, int) { return std::nullopt; }

DelegatingTableView::DelegatingTableView(QWidget* parent) : QTableView(parent) {}

void DelegatingTableView::keyPressEvent(QKeyEvent* event) {
    if (m_delegate && m_delegate->tableViewKeyDown(this, event)) return;
    QTableView::keyPressEvent(event);
}

std::optional<QMenu*> DelegatingTableView::menuForPosition(const QPoint& viewportPosition) {
    if (!m_delegate) return std::nullopt;
    // Only the height counts, so a point beside the last column still finds its row.
    return m_delegate->tableViewMenuForRow(this, rowAt(viewportPosition.y()));
}

void DelegatingTableView::contextMenuEvent(QContextMenuEvent* event) {
    const std::optional<QMenu*> menu = menuForPosition(event->pos());
    if (!menu) return QTableView::contextMenuEvent(event);
    // An engaged but null menu shows nothing, yet the event still counts as handled.
    if (*menu) (*menu)->exec(event->globalPos());
    event->accept();
}

DelegatingTextField::DelegatingTextField(QWidget* parent) : QLineEdit(parent) {}

void DelegatingTextField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    if (m_delegate) m_delegate->textFieldMouseDown(this);
}
