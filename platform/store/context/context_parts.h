#pragma once
// The inside of a context (internal to the store): its front, ManagedObjectContext,
// hands each job to one of these parts, and the parts reach each other here.

#include "platform/store/context/change_merger.h"
#include "platform/store/context/fetch_overlay.h"
#include "platform/store/context/pending_changes.h"
#include "platform/store/context/relationships.h"
#include "platform/store/context/root_writer.h"

#include <memory>

namespace platform::store::internal {

struct ContextParts {
    ContextParts(ManagedObjectContext& front, ContextParts* parent) : front(front), parent(parent) {}
    ContextParts(const ContextParts&) = delete;
    ContextParts& operator=(const ContextParts&) = delete;

    ContextParts& root() {
        ContextParts* at = this;
        while (at->parent) at = at->parent;
        return *at;
    }

    ManagedObjectContext& front;
    ContextParts* const parent;  // the parent context's parts (the front keeps it alive); null for the root
    PendingChanges pending{*this};
    Relationships relationships{*this};
    FetchOverlay fetch{*this};
    ChangeMerger merger{*this};
    std::unique_ptr<RootWriter> writer;  // the root only
};

}  // namespace platform::store::internal
