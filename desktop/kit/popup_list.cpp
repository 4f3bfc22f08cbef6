/*
 * Shows a list of named items, with optional pictures, in a pop-over and hands the chosen item's
 * map to a callback. The pop-over and list view are built on first use; each showing refills the
 * rows from the item list, measures them and places the pop-over. Clicks and typed names both end
 * in the list's selection change, which closes the pop-over unless told not to and then calls
 * back. Row numbers double as indexes into the item list.
 */
#include "desktop/kit/popup_list.h"

#include "desktop/kit/popover.h"
#include "desktop/kit/silk_cells.h"
#include "desktop/kit/silk_drawing.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace {

QFont listFont() { return silkFont(QStringLiteral("Helvetica Neue"), 14); }

// Accepts a QImage or a QPixmap; a missing or other value gives a null image, and the cell then
// hides its picture.
QImage itemImage(const QVariantMap& item) {
    const QVariant image = item.value(QStringLiteral("image"));
    if (image.typeId() == QMetaType::QImage) return image.value<QImage>();
    if (image.typeId() == QMetaType::QPixmap) return image.value<QPixmap>().toImage();
    return {};
}

// The rounded row: a dark rounded selection, a light one under the pointer.
class RoundedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints the background only, since the cell widget lying on the row draws the picture and
    // name. Selection wins over hovering, and a row with neither is left unpainted.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        if (!selected && !hovered) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected ? kSilkDarkTone : tvk_evenTableRowColor());
        painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 3, 3);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The height is what counts; the width of 1 keeps a row from asking for more than the list
        // has.
        return QSize(1, TVKPopupListViewController::kRowHeight);
    }
};

// The name, drawn by hand so that its colour follows the row whatever the palette.
class NameView : public QWidget {
public:
    NameView(const QString& name, QWidget* parent) : QWidget(parent), m_name(name) { setFont(listFont()); }
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(m_color);
        // A name wider than the view is cut with an ellipsis at its end.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(m_name, Qt::ElideRight, width()));
    }

private:
    QString m_name;
    QColor m_color = kSilkCellText;
};

// A row's contents: the item's picture and its name.
class PopupListCellView : public QWidget {
public:
    PopupListCellView(const QVariantMap& item, bool masksImage, bool roundsImage) {
        // Lets the pointer through to the list beneath, which needs it for hovering and for
        // selecting the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("PopupListCellView"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 0, 6, 0);
        layout->setSpacing(6);
        m_image = new SilkHighlightImageView(this);
        m_image->setImage(itemImage(item));
        m_image->setMasksImage(masksImage);
        m_image->setRoundsImage(roundsImage);
        m_image->setFixedSize(20, 20);
        // A hidden widget takes no room in the layout, so a name without a picture moves to the
        // left margin.
        m_image->setVisible(!m_image->image().isNull());
        m_name = new NameView(item.value(QStringLiteral("name")).toString(), this);
        layout->addWidget(m_image);
        layout->addWidget(m_name, 1);
        // Sets the starting colours; it touches both children and so must follow their creation.
        setSelected(false);
    }
    void setSelected(bool selected) {
        m_image->setDarkBackground(selected);
        m_name->setColor(selected ? QColor(Qt::white) : kSilkCellText);
    }

private:
    SilkHighlightImageView* m_image;
    NameView* m_name;
};

}  // namespace

TVKPopupListViewController::TVKPopupListViewController(QObject* parent, QWidget* popoverHost)
    : QObject(parent), m_host(popoverHost) {}

TVKPopupListViewController::~TVKPopupListViewController() {
    // The timer's callback uses this object, so it is cancelled before anything goes away.
    // Deleting the pop-over takes the list view with it.
    m_resetTimer.cancel();
    delete m_popover.data();
}

// Builds the pop-over and list once; later calls return at once. Methods that may run before the
// first showing call this first.
void TVKPopupListViewController::load() {
    if (m_popover) return;
    m_popover = new TVKPopover(m_host, m_host == nullptr);
    // An embedded pop-over is an ordinary child and would otherwise appear together with its host.
    if (m_host) m_popover->hide();
    m_listView = new QListWidget;
    m_listView->setObjectName(QStringLiteral("PopupListView"));
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setUniformItemSizes(true);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listView->setMouseTracking(true);
    // A view does not own its delegate, so the list is made its parent to have it deleted.
    m_listView->setItemDelegate(new RoundedRowDelegate(m_listView));
    // Lets the pop-over's white body show through behind the rows.
    m_listView->viewport()->setAutoFillBackground(false);
    m_listView->viewport()->setAttribute(Qt::WA_Hover);
    m_listView->installEventFilter(this);
    m_popover->setContentWidget(m_listView);
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        updateRowBackgrounds();
        // Row colours follow every change, but changes made while the rows are being rebuilt are
        // not reported as choices.
        if (!m_reloading) selectionDidChange();
    });
    connect(m_popover, &TVKPopover::closed, this, [this] { m_resetTimer.cancel(); });
}

TVKPopover* TVKPopupListViewController::popover() {
    load();
    return m_popover;
}

QListWidget* TVKPopupListViewController::listView() {
    load();
    return m_listView;
}

// Adds one row per item in list order, which selectionDidChange and keyDown rely on. Clearing
// deletes the old rows along with their cell widgets.
void TVKPopupListViewController::reloadRows() {
    m_reloading = true;
    m_listView->clear();
    for (const QVariantMap& item : m_list) {
        auto* row = new QListWidgetItem(item.value(QStringLiteral("name")).toString(), m_listView);
        row->setData(Qt::DisplayRole, QString());  // the cell view shows the name
        row->setData(Qt::AccessibleTextRole, item.value(QStringLiteral("name")).toString());  // a reader reads it
        row->setSizeHint(QSize(1, kRowHeight));
        m_listView->setItemWidget(row, new PopupListCellView(item, m_masksImage, m_roundsImage));
    }
    m_reloading = false;
}

void TVKPopupListViewController::updateRowBackgrounds() {
    // A row may have no cell widget, so null is skipped. The cast holds because reloadRows sets
    // only this kind of widget.
    for (int i = 0; i < m_listView->count(); ++i)
        if (auto* cell = static_cast<PopupListCellView*>(m_listView->itemWidget(m_listView->item(i))))
            cell->setSelected(m_listView->item(i)->isSelected());
}

int TVKPopupListViewController::contentWidth() {
    load();
    // With no names to measure, the list keeps its present width.
    if (m_list.isEmpty()) return m_listView->width();
    const QFontMetricsF metrics(listFont());
    double widest = 0;
    for (const QVariantMap& item : m_list)
        widest = std::max(widest, metrics.horizontalAdvance(item.value(QStringLiteral("name")).toString()));
    // The cell takes 6 + 20 + 6 + 6 = 38 beside the name, so 50 leaves 12 spare. A widest name of
    // 100.2 gives 151; rounding up keeps a fraction from cutting the name.
    return int(std::ceil(widest + 50));
}

void TVKPopupListViewController::showListRelativeToRect(const QRect& rect, QWidget* view, Qt::Edge preferredEdge) {
    load();
    // Letters typed during an earlier showing do not carry over.
    m_resetTimer.cancel();
    m_typeAhead.reset();
    // Not shown yet, so clearing the selection is no choice.
    reloadRows();
    m_listView->clearSelection();
    m_listView->setCurrentRow(-1, QItemSelectionModel::Clear);
    QSize size(contentWidth(), kRowHeight * int(m_list.size()));
    // Must come before the question below, which limits the size stored in the pop-over.
    m_popover->setContentSize(size);
    // More rows than the screen holds: the list scrolls, with its bar beside the names.
    const bool scrolls = m_popover->shownContentSizeAt(rect, view, preferredEdge).height() < size.height();
    m_listView->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (scrolls) {
        // The bar takes its width from the rows, so the content grows by the same amount and the
        // names keep their room.
        size.rwidth() += m_listView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_listView);
        m_popover->setContentSize(size);
    }
    // Named after the control that opened it ("Store Front", "Sort By", ...).
    if (view) m_popover->setAccessibleName(view->accessibleName());
    m_popover->showRelativeToRect(rect, view, preferredEdge);
}

bool TVKPopupListViewController::showingPopover() const { return m_popover && m_popover->isVisible(); }

void TVKPopupListViewController::closeListPopover() {
    m_resetTimer.cancel();
    if (m_popover) m_popover->close();
}

// Runs for clicks, arrow keys and typed names alike. While the pop-over is hidden nothing is
// reported, so preparing the list for a showing is silent.
void TVKPopupListViewController::selectionDidChange() {
    if (!showingPopover()) return;
    // Closing comes before the callback, so the callback runs with the list already gone unless
    // m_dontClose is set. Closing leaves the selection intact for the lines below.
    if (!m_dontClose) closeListPopover();
    const QList<QListWidgetItem*> selected = m_listView->selectedItems();
    if (selected.isEmpty() || !m_callback) return;
    const int row = m_listView->row(selected.first());
    // The bounds check covers an item list that has become shorter since the rows were built.
    if (row >= 0 && row < m_list.size()) m_callback(m_list[row]);
}

// Returns true for keys used here; arrows, Escape and others give false and go on to the list
// view.
bool TVKPopupListViewController::keyDown(QKeyEvent* event) {
    const QString c = event->text();
    const int key = event->key();
    if (c == QStringLiteral("\n") || c == QStringLiteral("\r") || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Return only closes: the selected row was already reported when it became selected.
        closeListPopover();
        return true;
    }
    if ((!c.isEmpty() && (c[0].unicode() == 8 || c[0].unicode() == 127)) || key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        // Deletes the whole typed prefix, not just its last letter; the selection stays.
        m_typeAhead.reset();
        return true;
    }
    // Letters or digits begin a name; once begun, a space or a sign continues it
    // ("United K", "Côte d'Ivoire").
    const bool begins = std::any_of(c.begin(), c.end(), [](QChar ch) { return ch.isLetterOrNumber(); });
    // Needs a prefix already begun, so a leading space is left to the list view. all_of is true
    // for empty text, hence the separate check that keeps arrow keys out.
    const bool continues = m_typeAhead && !c.isEmpty() && std::all_of(c.begin(), c.end(), [](QChar ch) { return ch.isPrint(); });
    if (!begins && !continues) return false;

    // Both sides are compared in lower case. Typing "u" and then "n" makes "un", and the first
    // item in list order that starts with it is taken, such as "United Kingdom". Without a match
    // the prefix is kept and the selection stays.
    m_typeAhead = m_typeAhead.value_or(QString()) + c.toLower();
    m_resetTimer.start(kTypeAheadReset, false, [this] { resetTypeAhead(); });
    for (int row = 0; row < m_list.size(); ++row) {
        if (m_list[row].value(QStringLiteral("name")).toString().toLower().startsWith(*m_typeAhead)) {
            // This fires selectionDidChange at once, so the first match closes the pop-over and
            // calls back unless m_dontClose is set. Closing also cancels the timer just started,
            // leaving the prefix for the next showing to clear.
            m_listView->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
            m_listView->scrollToItem(m_listView->item(row));
            break;
        }
    }
    return true;
}

bool TVKPopupListViewController::eventFilter(QObject* watched, QEvent* event) {
    // Returning true stops the key before the list view sees it, so the view's own keyboard search
    // does not act on the same letters.
    if (watched == m_listView && event->type() == QEvent::KeyPress) return keyDown(static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
}
