#include "desktop/modules/analysis/product_events_model.h"

#include "desktop/modules/analysis/product_events.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/screen_save.h"

#include "common/model/product_group.h"
#include "common/model/tvk_event.h"
#include "common/model/tvk_product.h"

#include <QWidget>

ProductEventsModel::ProductEventsModel(ManagedObjectContextPtr windowContext, std::shared_ptr<Alerts> alerts, QObject* parent)
    : QObject(parent), m_context(std::move(windowContext)), m_alerts(alerts ? std::move(alerts) : std::make_shared<Alerts>()) {}

ProductEventsModel::~ProductEventsModel() = default;

void ProductEventsModel::setProductGroup(const ProductGroup* group, qint64 dataScope) {
    std::shared_ptr<TVKProduct> product;
    if (group && product_events::showEvents(*group, dataScope))
        product = group->regularProductsIncludingRemovedFromStore().constFirst();
    m_eventProduct = product;
    reloadEvents();
}

void ProductEventsModel::reloadEvents() {
    m_events = product_events::eventsOfProduct(m_eventProduct);
    emit eventsReloaded();
}

void ProductEventsModel::changed() {
    reloadEvents();
    emit eventsChanged();
}

void ProductEventsModel::save() {
    QPointer<ProductEventsModel> self(this);
    // Refused, the list shows again the events the store holds.
    screens::saveOrReport(m_context, m_alerts, m_anchor, [self] {
        if (self) self->changed();
    });
}

std::shared_ptr<TVKEvent> ProductEventsModel::addEvent() {
    if (!m_eventProduct || !m_context) return nullptr;
    const auto event = product_events::insertEvent(m_eventProduct, m_rangeStart);
    if (!event) return nullptr;
    tvk_obtainPermanentIdsForObjects(m_context, {event});
    save();
    reloadEvents();
    if (m_events.contains(event)) emit eventAdded(event);
    emit eventsChanged();
    return event;
}

void ProductEventsModel::removeEvent(const std::shared_ptr<TVKEvent>& event) {
    if (!event || event->isDeleted() || !m_context) return;
    platform::Error error;
    if (!tvk_delete(event, &error)) {
        m_alerts->presentError(m_anchor, screens::notSaved(error));
        changed();
        return;
    }
    save();
    changed();
}

void ProductEventsModel::renameEvent(const std::shared_ptr<TVKEvent>& event, const QString& name) {
    if (!event) return;
    if (event->name() != name) event->setName(name);
    if (!event->hasChanges()) return;
    if (event->name().isEmpty()) event->setName(product_events::untitledEventName());
    save();
    changed();
}

void ProductEventsModel::setEventType(const std::shared_ptr<TVKEvent>& event, qint64 type) {
    if (event) event->setType(type);
    save();
    changed();
}
