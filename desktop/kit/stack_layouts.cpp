/*
 * Keeps container sizes and button states in step with the children. The stack and the fitting
 * view filter their children's events: a resize, arrival or removal leads to relayout() or fit(),
 * which set a fixed height from the children's current heights. The stack's m_layingOut stops the
 * resizes that relayout() causes from starting it again. The segmented view keeps its choice in
 * the buttons' checked flags, with m_buttons giving each its index.
 */
#include "desktop/kit/stack_layouts.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
bool isSizeChange(QEvent* event) { return event->type() == QEvent::Resize; }
}  // namespace

TVKVerticalLayoutView::TVKVerticalLayoutView(QWidget* parent) : QWidget(parent) {}

void TVKVerticalLayoutView::addSubview(QWidget* view) {
    if (!view) return;
    // Taken only while the stack is empty: a margin set later changes the height, but the children
    // keep this top until one is added to an empty stack again.
    if (m_items.isEmpty()) m_firstTop = m_verticalMargin;
    m_items.append({view, m_horizontalMargin});
    view->setParent(this);
    view->installEventFilter(this);
    view->show();
    relayout();
}

void TVKVerticalLayoutView::setSubviews(const QList<QWidget*>& views) {
    const QList<Item> old = m_items;
    // Cleared before the deletions, so the ChildRemoved event of each deleted child finds no item
    // and starts no layout. Views in both lists survive and are added again, with the current
    // horizontal margin.
    m_items.clear();
    for (const Item& item : old)
        if (item.view && !views.contains(item.view.data())) delete item.view.data();
    for (QWidget* view : views) addSubview(view);
    relayout();
}

void TVKVerticalLayoutView::setVerticalMargin(double margin) {
    m_verticalMargin = margin;
    relayout();
}

int TVKVerticalLayoutView::fittingHeight() const {
    // Children 40 and 20 high with a margin of 25 give 25 + 50 + 30 = 105; the last child's
    // padding is the space below it.
    double height = m_verticalMargin;
    for (const Item& item : m_items)
        if (item.view) height += item.view->height() + kVerticalPadding;
    return int(std::lround(height));
}

QSize TVKVerticalLayoutView::sizeHint() const { return QSize(QWidget::sizeHint().width(), fittingHeight()); }

bool TVKVerticalLayoutView::eventFilter(QObject* watched, QEvent* event) {
    if (isSizeChange(event) && !m_layingOut) relayout();
    return QWidget::eventFilter(watched, event);
}

void TVKVerticalLayoutView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void TVKVerticalLayoutView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // A deleted child has already cleared its QPointer when this event comes; one moved to another
    // parent is still found by its address.
    if (event->type() != QEvent::ChildRemoved) return;
    // A removed child's successor moves up to the one before it.
    const auto removed = std::remove_if(m_items.begin(), m_items.end(),
                                        [&](const Item& item) { return !item.view || item.view.data() == event->child(); });
    if (removed == m_items.end()) return;
    m_items.erase(removed, m_items.end());
    relayout();
}

void TVKVerticalLayoutView::relayout() {
    if (m_layingOut) return;
    m_layingOut = true;
    double top = m_firstTop;
    for (const Item& item : m_items) {
        if (!item.view) continue;
        const int margin = int(std::lround(item.horizontalMargin));
        const int width = std::max(0, this->width() - 2 * margin);
        item.view->setGeometry(margin, int(std::lround(top)), width, item.view->height());
        // The height is read after setGeometry(), since a child may choose a new one when its
        // width changes; the filter ignores that resize while m_layingOut is set.
        top += item.view->height() + kVerticalPadding;
    }
    const int height = fittingHeight();
    setFixedHeight(height);
    updateGeometry();
    m_layingOut = false;
}

TVKFittingLayoutView::TVKFittingLayoutView(QWidget* parent) : QWidget(parent) { setFixedHeight(0); }

void TVKFittingLayoutView::addSubview(QWidget* view) {
    if (!view) return;
    view->setParent(this);
    view->installEventFilter(this);
    view->show();
    fit();
}

int TVKFittingLayoutView::fittingHeight() const {
    int height = 0;
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) height = std::max(height, child->height());
    return height;
}

bool TVKFittingLayoutView::eventFilter(QObject* watched, QEvent* event) {
    if (isSizeChange(event)) fit();
    return QWidget::eventFilter(watched, event);
}

void TVKFittingLayoutView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildRemoved) fit();
}

void TVKFittingLayoutView::fit() { setFixedHeight(fittingHeight()); }

TVKSegmentedButtonView::TVKSegmentedButtonView(QWidget* parent) : QWidget(parent), m_row(new QHBoxLayout(this)) {
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
}

TVKSegmentedButtonView::~TVKSegmentedButtonView() {
    // The buttons go with the widget, after this object's own parts.
    for (QAbstractButton* button : std::as_const(m_buttons)) disconnect(button, nullptr, this, nullptr);
}

void TVKSegmentedButtonView::addSubview(QWidget* view) {
    if (!view) return;
    m_row->addWidget(view);
    auto* button = qobject_cast<QAbstractButton*>(view);
    if (!button) return;
    button->setCheckable(true);
    // An auto-exclusive button that is on refuses setChecked(false), which turnOnOnly() needs.
    button->setAutoExclusive(false);
    m_buttons.append(button);
    connect(button, &QAbstractButton::clicked, this, [this, button] { buttonSelected(button); });
    connect(button, &QObject::destroyed, this, [this, button] { m_buttons.removeAll(button); });
    // On exactly when it is the chosen one, reckoned with this button included.
    button->setChecked(size_t(m_buttons.size() - 1) == selectedIndex());
}

size_t TVKSegmentedButtonView::selectedIndex() const {
    for (qsizetype i = m_buttons.size() - 1; i >= 0; --i)
        if (m_buttons[i]->isChecked()) return size_t(i);
    return 0;
}

void TVKSegmentedButtonView::setSelectedIndex(size_t index) { turnOnOnly(index); }

void TVKSegmentedButtonView::turnOnOnly(size_t index) {
    for (qsizetype i = 0; i < m_buttons.size(); ++i) m_buttons[i]->setChecked(size_t(i) == index);
}

void TVKSegmentedButtonView::buttonSelected(QAbstractButton* button) {
    const qsizetype index = m_buttons.indexOf(button);
    if (index < 0) return;
    // The click has already toggled the button, so a click on the chosen one switched it off and
    // this turns it on again; listeners are told even then. setChecked() emits no clicked signal,
    // so it does not lead back here.
    turnOnOnly(size_t(index));
    emit selectedIndexChanged();
    if (onSelectionChanged) onSelectionChanged(selectedIndex());
}
