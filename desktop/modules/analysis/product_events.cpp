/*
 * Decides whether a product's events apply to the current view, and lists, creates and deletes
 * those events in the store. insertEvent only fills in a new object in the product's own context;
 * addEvent wraps it with a lookup of the product, a save, and a rollback when the save is refused.
 * removeEvent deletes and saves but does not roll back, so its caller has to do that when it
 * answers false.
 */
#include "desktop/modules/analysis/product_events.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_event.h"
#include "common/model/tvk_product.h"
#include "platform/foundation/clock.h"

#include <QCoreApplication>

#include <algorithm>

using platform::store::ObjectId;

namespace product_events {

bool showEvents(const ProductGroup& group, qint64 dataScope) {
    return dataScope == 0 && group.regularProductsIncludingRemovedFromStore().size() == 1;
}

QString untitledEventName() { return QCoreApplication::translate("AnalysisTab", "Untitled Event"); }

QString eventsTitle(qsizetype count) {
    if (count == 0) return QCoreApplication::translate("AnalysisTab", "Events");
    return QCoreApplication::translate("AnalysisTab", "Events - %1 Total").arg(count);
}

QList<std::shared_ptr<TVKEvent>> eventsOfProduct(const std::shared_ptr<TVKProduct>& product) {
    if (!product) return {};
    QList<std::shared_ptr<TVKEvent>> events = product->events();
    // Stable, so events with the same start keep the order the product gave them.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a->start() < b->start(); });
    return events;
}

std::shared_ptr<TVKEvent> insertEvent(const std::shared_ptr<TVKProduct>& product, const platform::Date& start) {
    if (!product || !product->context()) return nullptr;
    auto event = tvk_insertIntoContext<TVKEvent>(product->context()->shared_from_this());
    event->setProduct(product);
    event->setName(untitledEventName());
    event->setStart(start ? start : platform::Clock::current().now());
    return event;
}

ObjectId addEvent(const ManagedObjectContextPtr& root, const ObjectId& productId, const platform::Date& start,
                  platform::Error* error) {
    // A product that is gone, or an id of another class, casts to null; insertEvent then answers
    // null and the caller gets a null id with error untouched.
    const auto event = insertEvent(std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(root, productId)), start);
    if (!event) return ObjectId();
    if (!tvk_saveWithParent(root, error)) {
        // Without this the refused event would stay pending in the root context and go along with
        // its next save.
        root->rollback();
        return ObjectId();
    }
    return event->objectId();
}

bool removeEvent(const ManagedObjectContextPtr& root, const ObjectId& eventId, platform::Error* error) {
    platform::Error local;
    auto event = root->existingObjectWithId(eventId, &local);
    if (!event) {
        qWarning("Store error retrieving event for deletion: %s", qPrintable(local.localizedDescription()));
        if (error) *error = local;
        return false;
    }
    if (!tvk_delete(event, error)) return false;
    return tvk_saveWithParent(root, error);
}

}  // namespace product_events
