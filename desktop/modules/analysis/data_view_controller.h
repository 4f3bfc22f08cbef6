#pragma once
// The base of the Details module's tab controllers that read the document: the
// open document and the window's main-queue context, both held weakly (a tab never
// keeps its document or window alive). Main thread.

#include "common/model/managed_object_extensions.h"

#include <memory>

class TVKDocument;

class TVKDataViewController {
public:
    TVKDataViewController(const std::shared_ptr<TVKDocument>& document, const ManagedObjectContextPtr& context)
        : m_document(document), m_context(context) {}
    virtual ~TVKDataViewController() = default;

    // Null once the owner is gone.
    std::shared_ptr<TVKDocument> tvkDocument() const { return m_document.lock(); }
    ManagedObjectContextPtr managedObjectContext() const { return m_context.lock(); }

private:
    std::weak_ptr<TVKDocument> m_document;
    std::weak_ptr<platform::store::ManagedObjectContext> m_context;
};
