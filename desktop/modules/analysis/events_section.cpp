/*
 * Lists events in a table, with a footer that adds, removes, renames and retypes them. Edits go to
 * the ProductEventsModel, and the rows are rebuilt when it signals eventsReloaded, not by the edit
 * methods themselves. m_shown holds the events in row order, which is how a selected row is turned
 * back into its event. The name field and the type button follow the selection through
 * showSelection, and m_filling tells the handlers to ignore changes the section makes itself.
 */
#include "desktop/modules/analysis/events_section.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/model/tvk_event.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/popup_list.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/silk_table.h"
#include "desktop/modules/analysis/product_events.h"
#include "desktop/modules/analysis/product_events_model.h"
#include "platform/foundation/bundle_images.h"
#include "platform/foundation/date_formatter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QToolButton>

#include <algorithm>

using platform::store::ObjectId;

namespace {

// ColumnCount stands last and so equals the number of columns, 3. The order has to match the
// header labels in setUp and the items fillRows appends.
enum Column { NameColumn, DateColumn, TypeColumn, ColumnCount };

}  // namespace

ProductEventsSection::ProductEventsSection(ManagedObjectContextPtr rootContext, ManagedObjectContextPtr windowContext,
                                           QWidget* parent, std::shared_ptr<Alerts> alerts)
    : SilkHeaderView(parent),
      m_eventsModel(new ProductEventsModel(std::move(rootContext), std::move(windowContext), std::move(alerts), this)) {
    setUp();
}

// The section only points at the caller's model here and does not delete it.
ProductEventsSection::ProductEventsSection(ProductEventsModel& model, QWidget* parent)
    : SilkHeaderView(parent), m_eventsModel(&model) {
    setUp();
}

void ProductEventsSection::setUp() {
    setAccessibleName(tr("Events"));
    setCollapsible(true);
    m_eventsModel->setAlertAnchor(this);

    m_model = new QStandardItemModel(0, ColumnCount, this);
    m_model->setHorizontalHeaderLabels({tr("Name"), tr("Date"), tr("Type")});
    m_table = new SilkTableView;
    m_table->setAccessibleName(tr("Events Table"));
    m_table->setModel(m_model);
    // Whole rows, one at a time: selectedEvent looks at a single row, and names are edited in the
    // footer's field instead of the cells.
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_table->verticalHeader()->setMinimumSectionSize(kRowHeight);
    // The name takes what the date and the type leave.
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(DateColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(TypeColumn, QHeaderView::Fixed);
    header->resizeSection(DateColumn, 120);
    header->resizeSection(TypeColumn, 150);
    setContentView(m_table);

    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(5, 3, 5, 3);
    row->setSpacing(4);
    m_add = new SilkButton(QStringLiteral("+"));
    m_add->setAccessibleName(tr("Add Event"));
    m_remove = new SilkButton(QStringLiteral("-"));
    m_remove->setAccessibleName(tr("Remove Event"));
    m_nameField = new QLineEdit;
    m_nameField->setAccessibleName(tr("Event Name"));
    m_nameField->setPlaceholderText(tr("Event Name"));
    m_typeButton = new QToolButton;
    m_typeButton->setAccessibleName(tr("Event Type"));
    m_typeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_typeButton->setArrowType(Qt::NoArrow);
    m_typeButton->setIconSize(QSize(16, 16));
    row->addWidget(m_add);
    row->addWidget(m_remove);
    row->addSpacing(8);
    row->addWidget(m_nameField, 1);
    row->addWidget(m_typeButton);
    setFooterView(footer);

    connect(m_add, &QPushButton::clicked, this, &ProductEventsSection::addEvent);
    connect(m_remove, &QPushButton::clicked, this, &ProductEventsSection::removeEvent);
    connect(m_typeButton, &QToolButton::clicked, this, [this] { showEventPopupList(m_typeButton); });
    // editingFinished comes on Return and also when the field loses the focus, so moving elsewhere
    // in the window saves the name too.
    connect(m_nameField, &QLineEdit::editingFinished, this, [this] {
        if (!m_filling) saveChangesToEvent();
    });
    // setModel gives the table a new selection model, so this has to be connected after it;
    // setting another model later would leave the connection on the old one.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_filling) showSelection();
    });
    connect(m_eventsModel, &ProductEventsModel::eventsReloaded, this, &ProductEventsSection::fillRows);
    // selectEventWithId searches m_shown, so a new event can be selected only if eventsReloaded
    // has rebuilt the rows before eventAdded arrives.
    connect(m_eventsModel, &ProductEventsModel::eventAdded, this,
            [this](const std::shared_ptr<TVKEvent>& event) { selectEventWithId(event->objectId()); });
    connect(m_eventsModel, &ProductEventsModel::eventsChanged, this, [this] {
        if (m_onEventsChanged) m_onEventsChanged();
    });
    // A model passed in may already hold events, and the footer needs its first enabled state even
    // when there are none.
    fillRows();
}

ProductEventsSection::~ProductEventsSection() = default;

void ProductEventsSection::setProductGroup(const ProductGroup* group, qint64 dataScope) {
    m_eventsModel->setProductGroup(group, dataScope);
}

bool ProductEventsSection::showEvents() const { return m_eventsModel->showEvents(); }

std::shared_ptr<TVKProduct> ProductEventsSection::eventProduct() const { return m_eventsModel->eventProduct(); }

QList<std::shared_ptr<TVKEvent>> ProductEventsSection::events() const { return m_eventsModel->events(); }

void ProductEventsSection::setRangeStart(const platform::Date& start) { m_eventsModel->setRangeStart(start); }

void ProductEventsSection::reloadEvents() { m_eventsModel->reloadEvents(); }

std::shared_ptr<TVKEvent> ProductEventsSection::selectedEvent() const {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    const int row = rows.constFirst().row();
    // While fillRows swaps the lists, the table can still have more rows than m_shown; a row past
    // the end gives null.
    return row < m_shown.size() ? m_shown[row] : nullptr;
}

void ProductEventsSection::fillRows() {
    // Read before m_shown is replaced, because the selected row only means something against the
    // old list.
    const std::shared_ptr<TVKEvent> selected = selectedEvent();
    m_shown = m_eventsModel->events();
    m_filling = true;
    m_model->removeRows(0, m_model->rowCount());
    // Event days are Pacific days, like every date of the tab; the locale writes them.
    const auto format = platform::DateFormatter::withStyles(platform::DateFormatter::Style::Medium,
                                                            platform::DateFormatter::Style::None, tvk_pacificUSTimeZone());
    int selectedRow = -1;
    for (const auto& event : m_shown) {
        QList<QStandardItem*> items;
        items << new QStandardItem(event->name());
        items << new QStandardItem(format.stringFromDate(event->start()));
        items << new QStandardItem(TVKEvent::nameForEventType(event->eventType()));
        // Matched by object, not by id. The row count before the append is the number the new row
        // will get: 0 for the first event. If the selected event is gone, selectedRow stays -1 and
        // nothing is selected.
        if (event == selected) selectedRow = m_model->rowCount();
        m_model->appendRow(items);
    }
    if (selectedRow >= 0) m_table->selectRow(selectedRow);
    m_filling = false;
    m_add->setEnabled(m_eventsModel->showEvents());
    setTitle(product_events::eventsTitle(m_shown.size()));
    // Called once, after the flag is lowered: showSelection lowers m_filling itself when it is
    // done, so calling it amid the filling would let the handlers in too early.
    showSelection();
}

// With no event selected, the field is emptied, the button goes back to "Type" without an icon,
// and everything but adding is disabled.
void ProductEventsSection::showSelection() {
    const auto event = selectedEvent();
    m_filling = true;
    m_nameField->setText(event ? event->name() : QString());
    m_filling = false;
    m_nameField->setEnabled(event != nullptr);
    m_remove->setEnabled(event != nullptr);
    m_typeButton->setEnabled(event != nullptr);
    m_typeButton->setText(event ? TVKEvent::nameForEventType(event->eventType()) : tr("Type"));
    const QImage icon = event ? event->eventImage() : QImage();
    m_typeButton->setIcon(icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
}

void ProductEventsSection::addEvent() { m_eventsModel->addEvent(); }

// With nothing selected the model is handed null; the button is disabled then, but a direct call
// can still get here.
void ProductEventsSection::removeEvent() { m_eventsModel->removeEvent(selectedEvent()); }

void ProductEventsSection::saveChangesToEvent() { m_eventsModel->renameEvent(selectedEvent(), m_nameField->text()); }

void ProductEventsSection::selectEventWithId(const ObjectId& eventId) {
    qsizetype row = -1;
    for (qsizetype i = 0; i < m_shown.size() && row < 0; ++i)
        if (m_shown[i]->objectId() == eventId) row = i;
    if (row < 0) return;
    // Selecting the row runs showSelection, which fills and enables the name field. That must come
    // first, since a disabled field cannot take the focus and selectAll needs the new text.
    m_table->selectRow(int(row));
    m_nameField->setFocus(Qt::OtherFocusReason);
    m_nameField->selectAll();
}

// Built on first use and then kept, so later openings reuse the same items.
void ProductEventsSection::loadTypeList() {
    if (m_typeList) return;
    m_typeList = new TVKPopupListViewController(this);
    QList<QVariantMap> items;
    for (qint64 type : TVKEvent::eventTypes()) {
        QVariantMap item;
        item.insert(QStringLiteral("name"), TVKEvent::nameForEventType(type));
        item.insert(QStringLiteral("image"), platform::bundleImage(TVKEvent::imageNameForEventType(type)));
        // The type number travels inside the item, so sorting by name cannot separate the two, and
        // the callback in showEventPopupList reads it back from there.
        item.insert(QStringLiteral("eventType"), type);
        items << item;
    }
    // Ordered as the locale orders the names; types with equal names keep their order from
    // eventTypes.
    std::stable_sort(items.begin(), items.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return a.value(QStringLiteral("name")).toString().localeAwareCompare(b.value(QStringLiteral("name")).toString()) < 0;
    });
    m_typeList->setList(items);
    m_typeList->setMasksImage(true);
}

void ProductEventsSection::showEventPopupList(QWidget* sender) {
    loadTypeList();
    // The event is held from the moment of opening, so a selection that changes while the list is
    // up does not redirect the choice to another event.
    m_typeListEvent = selectedEvent();
    m_typeList->setCallback(
        [this](const QVariantMap& item) { chooseEventType(item.value(QStringLiteral("eventType")).toLongLong()); });
    if (sender) m_typeList->showListRelativeToRect(sender->rect(), sender, Qt::RightEdge);
}

void ProductEventsSection::chooseEventType(qint64 type) {
    // Moving empties the member, so a second choice without reopening the list passes null. The
    // local pointer keeps the event alive through the model's call, even if the rows are rebuilt
    // meanwhile.
    const auto event = std::move(m_typeListEvent);
    m_typeListEvent.reset();
    m_eventsModel->setEventType(event, type);
}
