#include "desktop/modules/analysis/events_section.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_event.h"
#include "common/model/tvk_product.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/popup_list.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/silk_table.h"
#include "desktop/modules/analysis/product_events.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/screen_save.h"
#include "platform/foundation/bundle_images.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/dispatch_queue.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QToolButton>

#include <algorithm>

using platform::store::ObjectId;

namespace {

enum Column { NameColumn, DateColumn, TypeColumn, ColumnCount };

QString untitledEvent() { return QCoreApplication::translate("AnalysisTab", "Untitled Event"); }

}  // namespace

ProductEventsSection::ProductEventsSection(ManagedObjectContextPtr rootContext, ManagedObjectContextPtr windowContext,
                                           QWidget* parent, std::shared_ptr<Alerts> alerts)
    : SilkHeaderView(parent),
      m_root(std::move(rootContext)),
      m_context(std::move(windowContext)),
      m_alerts(alerts ? std::move(alerts) : std::make_shared<Alerts>()) {
    setAccessibleName(tr("Events"));
    setCollapsible(true);

    m_model = new QStandardItemModel(0, ColumnCount, this);
    m_model->setHorizontalHeaderLabels({tr("Name"), tr("Date"), tr("Type")});
    m_table = new SilkTableView;
    m_table->setAccessibleName(tr("Events Table"));
    m_table->setModel(m_model);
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
    connect(m_nameField, &QLineEdit::editingFinished, this, [this] {
        const auto event = selectedEvent();
        if (!event || m_filling) return;
        if (event->name() != m_nameField->text()) event->setName(m_nameField->text());
        saveChangesToEvent();
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_filling) showSelection();
    });
    reloadEvents();
}

ProductEventsSection::~ProductEventsSection() = default;

void ProductEventsSection::setProductGroup(const ProductGroup* group, qint64 dataScope) {
    std::shared_ptr<TVKProduct> product;
    if (group && product_events::showEvents(*group, dataScope))
        product = group->regularProductsIncludingRemovedFromStore().constFirst();
    m_eventProduct = product;
    reloadEvents();
}

std::shared_ptr<TVKEvent> ProductEventsSection::selectedEvent() const {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    const int row = rows.constFirst().row();
    return row < m_events.size() ? m_events[row] : nullptr;
}

void ProductEventsSection::reloadEvents() {
    const std::shared_ptr<TVKEvent> selected = selectedEvent();
    m_events = product_events::eventsOfProduct(m_eventProduct);
    m_filling = true;
    m_model->removeRows(0, m_model->rowCount());
    // Event days are Pacific days, like every date of the tab; the locale writes them.
    const auto format = platform::DateFormatter::withStyles(platform::DateFormatter::Style::Medium,
                                                            platform::DateFormatter::Style::None, tvk_pacificUSTimeZone());
    int selectedRow = -1;
    for (const auto& event : m_events) {
        QList<QStandardItem*> items;
        items << new QStandardItem(event->name());
        items << new QStandardItem(format.stringFromDate(event->start()));
        items << new QStandardItem(TVKEvent::nameForEventType(event->eventType()));
        if (event == selected) selectedRow = m_model->rowCount();
        m_model->appendRow(items);
    }
    if (selectedRow >= 0) m_table->selectRow(selectedRow);
    m_filling = false;
    m_add->setEnabled(m_eventProduct != nullptr);
    updateEventsTitle();
    showSelection();
}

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

void ProductEventsSection::updateEventsTitle() { setTitle(product_events::eventsTitle(m_events.size())); }

void ProductEventsSection::finished() {
    if (m_onEventsChanged) m_onEventsChanged();
}

void ProductEventsSection::addEvent() {
    if (!m_eventProduct || !m_root) return;
    const ObjectId productId = m_eventProduct->objectId();
    const platform::Date start = m_rangeStart;
    QPointer<ProductEventsSection> self(this);
    tvk_performBlock(m_root, [self, productId, start](const ManagedObjectContextPtr& root) {
        if (!root) return;
        platform::Error error;
        const ObjectId eventId = product_events::addEvent(root, productId, start, &error);
        // Queued behind the window context's merge of this save.
        platform::DispatchQueue::main().async([self, eventId, error] {
            if (!self) return;
            if (eventId.isNull()) self->m_alerts->presentError(self, screens::notSaved(error));
            self->reloadEvents();
            if (!eventId.isNull()) self->selectEventWithId(eventId);
            self->finished();
        });
    });
}

void ProductEventsSection::removeEvent() {
    const auto event = selectedEvent();
    if (!event || !m_root) return;
    const ObjectId eventId = event->objectId();
    QPointer<ProductEventsSection> self(this);
    tvk_performBlock(m_root, [self, eventId](const ManagedObjectContextPtr& root) {
        if (!root) return;
        platform::Error error;
        const bool removed = product_events::removeEvent(root, eventId, &error);
        if (!removed) root->rollback();  // what the store refused must not wait for the next save
        platform::DispatchQueue::main().async([self, removed, error] {
            if (!self) return;
            if (!removed) self->m_alerts->presentError(self, screens::notSaved(error));
            self->reloadEvents();
            self->finished();
        });
    });
}

void ProductEventsSection::saveChangesToEvent() {
    const auto event = selectedEvent();
    if (!event || !event->hasChanges()) return;
    if (event->name().isEmpty()) event->setName(untitledEvent());
    saveEvents();
    reloadEvents();
    finished();
}

void ProductEventsSection::saveEvents() {
    QPointer<ProductEventsSection> self(this);
    // Refused, the list shows again the events the store holds.
    screens::saveOrReport(m_context, m_alerts, this, [self] {
        if (self) self->reloadEvents();
    });
}

void ProductEventsSection::selectEventWithId(const ObjectId& eventId) {
    const auto object = std::dynamic_pointer_cast<TVKEvent>(tvk_existingObjectWithId(m_context, eventId));
    const int row = object ? int(m_events.indexOf(object)) : -1;
    if (row < 0) return;
    m_table->selectRow(row);
    m_nameField->setFocus(Qt::OtherFocusReason);
    m_nameField->selectAll();
}

void ProductEventsSection::loadTypeList() {
    if (m_typeList) return;
    m_typeList = new TVKPopupListViewController(this);
    QList<QVariantMap> items;
    for (qint64 type : TVKEvent::eventTypes()) {
        QVariantMap item;
        item.insert(QStringLiteral("name"), TVKEvent::nameForEventType(type));
        item.insert(QStringLiteral("image"), platform::bundleImage(TVKEvent::imageNameForEventType(type)));
        item.insert(QStringLiteral("eventType"), type);
        items << item;
    }
    std::stable_sort(items.begin(), items.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return a.value(QStringLiteral("name")).toString().localeAwareCompare(b.value(QStringLiteral("name")).toString()) < 0;
    });
    m_typeList->setList(items);
    m_typeList->setMasksImage(true);
}

void ProductEventsSection::showEventPopupList(QWidget* sender) {
    loadTypeList();
    m_typeListEvent = selectedEvent();
    m_typeList->setCallback(
        [this](const QVariantMap& item) { chooseEventType(item.value(QStringLiteral("eventType")).toLongLong()); });
    if (sender) m_typeList->showListRelativeToRect(sender->rect(), sender, Qt::RightEdge);
}

void ProductEventsSection::chooseEventType(qint64 type) {
    if (m_typeListEvent) m_typeListEvent->setType(type);
    m_typeListEvent.reset();
    saveEvents();
    reloadEvents();
    finished();
}
