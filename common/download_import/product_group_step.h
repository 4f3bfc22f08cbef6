#pragma once
// The base of the steps that work on a selection of products (the ranking and
// review downloads): the products' object ids (none for all regular products of
// the active service account) and whether the per-product test is skipped.
// loadProductGroup builds the group in the step's context, on its queue.

#include "common/download_import/import_step.h"
#include "common/model/product_group.h"

#include "platform/store/object_id.h"

#include <QSet>

class TVKProduct;

class TVKProductGroupStep : public ImportStep {
public:
    using ProductIds = QSet<platform::store::ObjectId>;

    template <class Step>
    static std::shared_ptr<Step> stepWithProductIds(const ProductIds& productIds, bool forceDownload,
                                                    const std::weak_ptr<TVKDocument>& document) {
        auto step = ImportStep::stepWithDocument<Step>(document);
        step->setProductIds(productIds);
        step->setForceDownload(forceDownload);
        return step;
    }

    const ProductIds& productIds() const { return m_productIds; }
    void setProductIds(const ProductIds& ids) { m_productIds = ids; }
    bool forceDownload() const { return m_forceDownload; }
    void setForceDownload(bool value) { m_forceDownload = value; }

    // The products of the ids (or all regular products); without force, only the
    // group's regular products for which shouldDownloadForProduct answers true, in
    // the group's order.
    std::shared_ptr<ProductGroup> loadProductGroup();
    virtual bool shouldDownloadForProduct(const std::shared_ptr<TVKProduct>& product) const = 0;

protected:
    TVKProductGroupStep() = default;

private:
    ProductIds m_productIds;
    bool m_forceDownload = false;
};
