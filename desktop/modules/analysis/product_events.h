#pragma once
// The Analysis tab's events without a screen: when a product's events are shown,
// the section's title, a new event, and adding and removing events in a context of
// the store with their save.

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "common/model/managed_object_extensions.h"

#include <QList>
#include <QString>

#include <memory>

class ProductGroup;
class TVKEvent;
class TVKProduct;

namespace product_events {

// One regular product (removed ones count, in-app purchases and hidden ones do not)
// at the daily scope.
bool showEvents(const ProductGroup& group, qint64 dataScope);
// A new event's name, and the name an event left without one is saved with.
QString untitledEventName();
// "Events", or "Events - n Total".
QString eventsTitle(qsizetype count);
// The product's events, oldest first; call on the product's context queue.
QList<std::shared_ptr<TVKEvent>> eventsOfProduct(const std::shared_ptr<TVKProduct>& product);

// Inserts "Untitled Event" for the product at `start` (now when none) into the
// product's context, unsaved.
std::shared_ptr<TVKEvent> insertEvent(const std::shared_ptr<TVKProduct>& product, const platform::Date& start);
// insertEvent in the root context, saved at once; answers the new event's id, none when it could not be saved.
platform::store::ObjectId addEvent(const ManagedObjectContextPtr& root, const platform::store::ObjectId& productId,
                                   const platform::Date& start, platform::Error* error = nullptr);
// Deletes the event and saves; false (and nothing deleted) when it cannot be found.
bool removeEvent(const ManagedObjectContextPtr& root, const platform::store::ObjectId& eventId, platform::Error* error = nullptr);

}  // namespace product_events
