/*
 * Keeps the event list of one product in step with the store while events are added, removed,
 * renamed and retyped. Additions and removals hop to the root context's queue carrying only ids
 * and dates, then return to the main queue, where rootChangeDone reports a refusal and rereads the
 * list. Renames and type changes edit the window context's objects directly and go through save().
 * Both paths end in changed().
 */
#include "desktop/modules/analysis/product_events_model.h"

#include "desktop/modules/analysis/product_events.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/screen_save.h"

#include "common/model/product_group.h"
#include "common/model/tvk_event.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/dispatch_queue.h"

#include <QWidget>

using platform::store::ObjectId;

ProductEventsModel::ProductEventsModel(ManagedObjectContextPtr rootContext, ManagedObjectContextPtr windowContext,
                                       std::shared_ptr<Alerts> alerts, QObject* parent)
    : QObject(parent),
      m_root(std::move(rootContext)),
      m_context(std::move(windowContext)),
      m_alerts(alerts ? std::move(alerts) : std::make_shared<Alerts>()) {}

ProductEventsModel::~ProductEventsModel() = default;

void ProductEventsModel::setProductGroup(const ProductGroup* group, qint64 dataScope) {
    // Stays null for a null group, several products or another scope; eventsOfProduct then gives
    // an empty list, so the old product's events disappear.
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
    // The list is read first, so that listeners of eventsChanged find the new events in events().
    reloadEvents();
    emit eventsChanged();
}

void ProductEventsModel::save() {
    // The refusal handler may run after this model is gone, hence the guarded pointer.
    QPointer<ProductEventsModel> self(this);
    // Refused, the list shows again the events the store holds.
    screens::saveOrReport(m_context, m_alerts, m_anchor, [self] {
        if (self) self->changed();
    });
}

void ProductEventsModel::rootChangeDone(const platform::Error& refusal) {
    if (!refusal.isNull()) m_alerts->presentError(m_anchor, screens::notSaved(refusal));
    changed();
}

void ProductEventsModel::addEvent() {
    if (!m_eventProduct || !m_root) return;
    // Id and start are copied here because the block runs on the root's queue, where neither the
    // window context's product nor this model's fields may be touched; self is only dereferenced
    // back on the main queue.
    const ObjectId productId = m_eventProduct->objectId();
    const platform::Date start = m_rangeStart;
    QPointer<ProductEventsModel> self(this);
    tvk_performBlock(m_root, [self, productId, start](const ManagedObjectContextPtr& root) {
        if (!root) return;
        platform::Error error;
        const ObjectId eventId = product_events::addEvent(root, productId, start, &error);
        // Queued behind the window context's merge of this save.
        platform::DispatchQueue::main().async([self, eventId, error] {
            if (!self) return;
            self->rootChangeDone(eventId.isNull() ? error : platform::Error());
            if (eventId.isNull()) return;
            const auto event = std::dynamic_pointer_cast<TVKEvent>(tvk_existingObjectWithId(self->m_context, eventId));
            // The shown product may have changed while the save ran. Its list was just reread by
            // rootChangeDone, so an event missing from it belongs to another selection and is not
            // announced.
            if (event && self->m_events.contains(event)) emit self->eventAdded(event);
        });
    });
}

void ProductEventsModel::removeEvent(const std::shared_ptr<TVKEvent>& event) {
    if (!event || !m_root) return;
    const ObjectId eventId = event->objectId();
    QPointer<ProductEventsModel> self(this);
    tvk_performBlock(m_root, [self, eventId](const ManagedObjectContextPtr& root) {
        if (!root) return;
        platform::Error error;
        const bool removed = product_events::removeEvent(root, eventId, &error);
        if (!removed) root->rollback();  // what the store refused must not wait for the next save
        platform::DispatchQueue::main().async([self, removed, error] {
            // The list is reread after a refusal too, so it matches the store either way.
            if (self) self->rootChangeDone(removed ? platform::Error() : error);
        });
    });
}

void ProductEventsModel::renameEvent(const std::shared_ptr<TVKEvent>& event, const QString& name) {
    if (!event) return;
    if (event->name() != name) event->setName(name);
    // Asks the event, not the name, so other unsaved changes to it are saved even when the name is
    // the same.
    if (!event->hasChanges()) return;
    // Clearing "Launch" to an empty name first marks the event changed, then stores "Untitled
    // Event" here, before the save.
    if (event->name().isEmpty()) event->setName(product_events::untitledEventName());
    save();
    changed();
}

void ProductEventsModel::setEventType(const std::shared_ptr<TVKEvent>& event, qint64 type) {
    if (event) event->setType(type);
    save();
    changed();
}
