/*
 * Resolves the step's product selection in two passes, first fetching a group through the step's
 * context, then narrowing it with the subclass's per-product test.
 */
#include "common/download_import/product_group_step.h"

#include "common/model/tvk_product.h"

std::shared_ptr<ProductGroup> TVKProductGroupStep::loadProductGroup() {
    QList<std::shared_ptr<TVKProduct>> products;
    if (!m_productIds.isEmpty()) {
        products = tvk_typed<TVKProduct>(tvk_objectsForIds(m_productIds.values(), context()));
    } else {
        products = TVKProduct::findAllRegularProductsInContext(context());
    }
    auto group = ProductGroup::productGroupWithProducts(products);
    // Force skips the narrowing to regularProducts() too, not just the test.
    if (m_forceDownload) return group;
    QList<std::shared_ptr<TVKProduct>> wanted;
    for (const auto& product : group->regularProducts())
        if (shouldDownloadForProduct(product)) wanted.append(product);
    // Unlike empty ids, an empty list here does not widen to all products.
    return ProductGroup::productGroupWithProducts(wanted);
}
