#pragma once
// Fills in the icons and store categories (genres) of the user's products from the
// public store's lookup: each product is looked up in its preferred store, then
// among its stores with sales the United States store, then the top stores, until
// one store finds it. Without force only products that lack an icon or genres are
// asked for, and of those only the ones a store found or not yet asked since the
// application started (a product no store knows is asked once a start, not at every
// download). For the press account the press kit stands in. The step never fails;
// a store that does not answer counts as a miss.
//
// The bar counts the products. A stop (a quit) is heard between products; what was
// looked up is saved a hundred products at a time and at the stop, so it is not
// asked again.

#include "common/download_import/import_step.h"

#include <QList>

#include <memory>

class StoreFront;
class TVKProduct;

class DownloadIconsStep : public ImportStep {
public:
    using ProductPtr = std::shared_ptr<TVKProduct>;

    DownloadIconsStep() = default;
    static std::shared_ptr<DownloadIconsStep> stepWithForceUpdateIcons(bool force, const std::weak_ptr<TVKDocument>& document);

    ImportStepType type() const override { return ImportStepType::Account; }
    bool forceUpdateIcons() const { return m_forceUpdateIcons; }
    void setForceUpdateIcons(bool value) { m_forceUpdateIcons = value; }

    void updateIconsForProducts(const QList<ProductPtr>& products);
    // True when the store's lookup gave a record (then applied to the product).
    bool updateDataForProduct(const ProductPtr& product, const StoreFront* storeFront);
    bool tryOtherStoreFronts(const QList<const StoreFront*>& storeFronts, const ProductPtr& product);

protected:
    void runStep() override;

private:
    bool m_forceUpdateIcons = false;
};
