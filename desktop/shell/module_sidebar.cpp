/*
 * Keeps one selected index for a column of module items and turns it into what each item draws.
 * Clicks, the navigation keys and the accessible press end in setSelectionIndex, which stores the
 * index, hands it to the items through applySelection and then signals. Each item passes the
 * selection on to its view and its module, masked while the column is inactive, and the module's
 * imageChanged makes the view repaint. Replacing the content deletes the old items and views but
 * leaves the modules to their parent.
 */
#include "desktop/shell/module_sidebar.h"

#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/theme/theme.h"

#include "platform/foundation/bundle_images.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

// --- TVKModule ---

TVKModule::TVKModule(const QString& title, const QString& imageName, ModuleType type, QObject* parent)
    : QObject(parent), m_title(title), m_imageName(imageName), m_type(type) {}

namespace {
// Translated once, when the module is made: the title is stored, so a translator installed later
// does not change it.
QString moduleTitle(const char* text) { return QCoreApplication::translate("TVKModule", text); }
}  // namespace

TVKModule* TVKModule::dashboardModule(QObject* parent) {
    return new TVKModule(moduleTitle("Dashboard"), QStringLiteral("dashboard_icon"), ModuleType::Dashboard, parent);
}
TVKModule* TVKModule::statsModule(QObject* parent) {
    return new TVKModule(moduleTitle("Stats"), QStringLiteral("stats_icon"), ModuleType::Stats, parent);
}
TVKModule* TVKModule::detailsModule(QObject* parent) {
    return new TVKModule(moduleTitle("Details"), QStringLiteral("details_icon"), ModuleType::Details, parent);
}
TVKModule* TVKModule::financesModule(QObject* parent) {
    return new TVKModule(moduleTitle("Finances"), QStringLiteral("finances_icon"), ModuleType::Finances, parent);
}
// The position in this list must equal the ModuleType value, because the sidebar index is read as
// the type.
QList<TVKModule*> TVKModule::makeModules(QObject* parent) {
    return {dashboardModule(parent), statsModule(parent), detailsModule(parent), financesModule(parent)};
}

void TVKModule::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    emit imageChanged();
}

void TVKModule::setSelectable(bool selectable) {
    if (selectable == m_selectable) return;
    m_selectable = selectable;
    emit imageChanged();
}

// Inactive wins over selected: "stats_icon" gives "stats_icon_inactive" in an inactive column,
// whatever m_selected says.
QString TVKModule::currentImageName() const {
    if (!m_selectable) return inactiveImageName();
    return m_selected ? selectedImageName() : m_imageName;
}

QImage TVKModule::image(qreal devicePixelRatio) const { return platform::bundleImage(currentImageName(), devicePixelRatio); }

// --- TVKModuleView ---

TVKModuleView::TVKModuleView(TVKModule* module, QWidget* parent) : QWidget(parent), m_module(module) {
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    tvk_installAccessibleViews();
    setAccessibleName(module->title());
    // The view keeps no copy of the icon; paintEvent fetches it again, so a repaint is enough to
    // follow the module.
    connect(module, &TVKModule::imageChanged, this, qOverload<>(&QWidget::update));
}

// The view does not know its own index, so it looks itself up among the column's items. Outside a
// column, or in an inactive one, the press does nothing.
void TVKModuleView::accessiblePress() {
    auto* column = qobject_cast<TVKModuleCollectionView*>(parentWidget());
    if (!column || !column->isSelectable()) return;
    for (int i = 0; i < column->items().size(); ++i)
        if (column->items().at(i)->view() == this) column->setSelectionIndex(i);
}

void TVKModuleView::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void TVKModuleView::setTextColor(const QColor& color) {
    if (color == m_textColor) return;
    m_textColor = color;
    update();
}

void TVKModuleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The device's ratio: a picture may be drawn into an image of another ratio than the screen's.
    const qreal ratio = painter.device()->devicePixelRatioF();
    // save and restore keep the Multiply mode set below away from the icon and the title, which
    // are drawn afterwards.
    if (m_selected) {
        painter.save();
        QImage background = platform::bundleImage(QStringLiteral("selected_item"), ratio);
        background.setDevicePixelRatio(ratio);
        painter.drawImage(QPointF(0, 0), background);
        // The edge: a white line darkening nothing, under a soft black shadow that does.
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        // At the fixed width of 72 the shadow covers x 68 to 72, going from clear to half-opaque
        // black at the right edge.
        const qreal edge = width();
        QLinearGradient shadow(edge - 4, 0, edge, 0);
        shadow.setColorAt(0, QColor(0, 0, 0, 0));
        shadow.setColorAt(1, QColor(0, 0, 0, 128));
        painter.fillRect(QRectF(edge - 4, 0, 4, height()), shadow);
        painter.restore();
    }
    // m_module is a QPointer and turns null if the module is deleted before its view; the
    // selection background is still painted then.
    if (!m_module) return;
    QImage icon = m_module->image(ratio);
    icon.setDevicePixelRatio(ratio);
    const QSizeF iconSize = icon.deviceIndependentSize();
    painter.drawImage(QPointF((width() - iconSize.width()) / 2.0, 5), icon);
    painter.setFont(silkFont(QStringLiteral("Helvetica Neue"), 11));
    painter.setPen(m_textColor.isValid() ? m_textColor : QColor(Qt::gray));
    painter.drawText(QRectF(0, 37, width(), 15), Qt::AlignHCenter | Qt::AlignVCenter, m_module->title());
    // The keyboard's place: a ring around the selected module while the column has the focus.
    if (m_selected && parentWidget() && parentWidget()->hasFocus()) {
        QPen ring(palette().color(QPalette::Highlight), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The insets leave room for the 2-wide pen, which is centred on the outline: in a 72 by 56
        // view the outline runs from (2, 2) to (69, 54).
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -3, -2), 4, 4);
    }
}

// --- TVKModuleCollectionViewItem ---

TVKModuleCollectionViewItem::TVKModuleCollectionViewItem(TVKModule* module, TVKModuleCollectionView* collectionView)
    : QObject(collectionView),
      m_module(module),
      m_collectionView(collectionView),
      m_view(new TVKModuleView(module, collectionView)) {
    m_view->setTextColor(textColor());
}

// m_selected keeps the real selection even while the column is inactive, so reactivating it brings
// the highlight back. The title colour follows m_selected rather than the shown state, so it must
// be stored before textColor is asked.
void TVKModuleCollectionViewItem::setSelected(bool selected) {
    m_selected = selected;
    const bool shown = m_collectionView->isSelectable() && selected;
    m_view->setSelected(shown);
    m_view->setTextColor(textColor());
    m_module->setSelected(shown);
    m_module->setSelectable(m_collectionView->isSelectable());
}

QColor TVKModuleCollectionViewItem::textColor() const {
    return TVKColorList::sharedColorList().colorWithKey(m_selected ? QStringLiteral("sidebarSelectedFontColor")
                                                                   : QStringLiteral("sidebarUnselectedFontColor"));
}

// --- TVKModuleCollectionView ---

TVKModuleCollectionView::TVKModuleCollectionView(QWidget* parent) : QWidget(parent) {
    // Reached by Tab, moved through with the arrow keys: a keyboard alone can switch
    // modules. A click does not take the focus from a field being edited.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Before the name: setting it may already ask for the column's interface.
    tvk_installAccessibleViews();
    setAccessibleName(QStringLiteral("Modules"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
}

void TVKModuleCollectionView::setContent(const QList<TVKModule*>& modules) {
    for (TVKModuleCollectionViewItem* item : std::as_const(m_items)) {
        // The view is a child of the column, not of the item, so deleting the item alone would
        // leave it in the layout.
        delete item->view();
        delete item;
    }
    m_items.clear();
    auto* column = static_cast<QVBoxLayout*>(layout());
    for (TVKModule* module : modules) {
        auto* item = new TVKModuleCollectionViewItem(module, this);
        // The item count before the append is the slot just above the trailing stretch, which
        // therefore stays last and keeps the modules at the top.
        column->insertWidget(m_items.size(), item->view());
        m_items << item;
    }
    // An index that still fits survives the new content; index 3 with only two modules becomes -1.
    // No signal is sent for this, so a caller that replaces the content has to read selectionIndex
    // itself.
    if (m_selectionIndex >= m_items.size()) m_selectionIndex = -1;
    applySelection();
}

TVKModuleCollectionViewItem* TVKModuleCollectionView::itemAtIndex(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// The index and the items are updated before the signal, so a slot already sees the new state.
// With four modules, 7 is treated as -1, and answers false if nothing was selected before. An
// inactive column accepts the change too, but does not show it until it is active.
bool TVKModuleCollectionView::setSelectionIndex(int index) {
    if (index < 0 || index >= m_items.size()) index = -1;
    if (index == m_selectionIndex) return false;
    m_selectionIndex = index;
    applySelection();
    emit selectionIndexChanged(index);
    return true;
}

void TVKModuleCollectionView::setSelectable(bool selectable) {
    m_selectable = selectable;
    applySelection();
}

void TVKModuleCollectionView::applySelection() {
    for (int i = 0; i < m_items.size(); ++i) m_items.at(i)->setSelected(i == m_selectionIndex);
}

// Four modules give 72 by 224.
QSize TVKModuleCollectionView::sizeHint() const { return {TVKModuleView::kWidth, int(m_items.size()) * TVKModuleView::kHeight}; }

// The selection stops at both ends instead of wrapping. With nothing selected (-1), Up gives
// max(0, -2) and Down gives min(3, 0) for four modules, so either one picks the first.
void TVKModuleCollectionView::keyPressEvent(QKeyEvent* event) {
    int index = m_selectionIndex;
    switch (event->key()) {
        case Qt::Key_Up:
            index = std::max(0, index - 1);
            break;
        case Qt::Key_Down:
            index = std::min(int(m_items.size()) - 1, index + 1);
            break;
        case Qt::Key_Home:
            index = 0;
            break;
        case Qt::Key_End:
            index = int(m_items.size()) - 1;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    if (m_selectable && !m_items.isEmpty()) setSelectionIndex(index);
    // The navigation keys count as handled even when the column is inactive or empty, so they do
    // not travel on to the parent widget.
    event->accept();
}

// The focus ring is painted by the item's view but depends on the column's focus, so the views
// have to repaint when that changes.
void TVKModuleCollectionView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    for (TVKModuleCollectionViewItem* item : std::as_const(m_items)) item->view()->update();
}

void TVKModuleCollectionView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    for (TVKModuleCollectionViewItem* item : std::as_const(m_items)) item->view()->update();
}

// The item views do not handle mouse presses, so Qt passes these up to the column with the
// position in its coordinates, the same ones geometry() uses.
void TVKModuleCollectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_selectable) return;
    const QPoint point = event->position().toPoint();
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->view()->geometry().contains(point)) {
            setSelectionIndex(i);
            return;
        }
    }
}
