#include "common/download_import/steps_store/download_icons_step.h"

#include "common/download_import/steps_store/store_front_requests.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/public_store/press_kit.h"
#include "common/catalogue/store_front.h"

std::shared_ptr<DownloadIconsStep> DownloadIconsStep::stepWithForceUpdateIcons(bool force,
                                                                               const std::weak_ptr<TVKDocument>& document) {
    auto step = ImportStep::stepWithDocument<DownloadIconsStep>(document);
    step->setForceUpdateIcons(force);
    return step;
}

void DownloadIconsStep::runStep() {
    if (failedWithoutRemotes()) return;
    const QList<ProductPtr> all = TVKProduct::findAllRegularProductsInContext(context());
    QList<ProductPtr> products;
    if (m_forceUpdateIcons) {
        updateProgressMessage(QStringLiteral("Forcing update of icons..."), true);
        products = all;
    } else {
        for (const ProductPtr& product : all)
            if (product->iconData().isEmpty() || product->genres().isEmpty()) products.append(product);
        if (!products.isEmpty()) updateProgressMessage(QStringLiteral("Downloading product icons..."), true);
    }
    if (PressKit::isPressAccount(TVKTarvekAccount::sharedAccountForContext(context())))
        remotes()->pressKit().updateIconsAndGenresForProducts(products);
    else updateIconsForProducts(products);
    done();
}

void DownloadIconsStep::updateIconsForProducts(const QList<ProductPtr>& products) {
    for (const ProductPtr& product : products) {
        // Told once here; each store front below would otherwise be asked in vain.
        if (!StoreFrontRequests::isAskable(product)) continue;
        updateProgressMessage(QStringLiteral("Updating icons & categories for %1...").arg(product->name()), true);
        const auto preferred = product->preferredStoreCountryIdentifier();
        if (preferred && updateDataForProduct(product, StoreFront::storeFrontForCountryIdentifier(*preferred))) continue;
        tryOtherStoreFronts(StoreFront::storeFrontsForCountryIdentifiers(product->countryIdentifiersWithSales()), product);
    }
}

bool DownloadIconsStep::updateDataForProduct(const ProductPtr& product, const StoreFront* storeFront) {
    if (!storeFront) return false;
    const std::optional<SearchResult> result =
        StoreFrontRequests(remotes()->config().publicStoreUrl).searchResultForProduct(*storeFront, product);
    if (!result) return false;
    result->updateProduct(product);
    return true;
}

bool DownloadIconsStep::tryOtherStoreFronts(const QList<const StoreFront*>& storeFronts, const ProductPtr& product) {
    for (const StoreFront* storeFront : storeFronts)
        if (storeFront && storeFront->name() == QLatin1String("United States")) {
            if (updateDataForProduct(product, storeFront)) return true;
            break;
        }
    for (const StoreFront* storeFront : storeFronts)
        if (storeFront && storeFront->isTopStoreFront() && updateDataForProduct(product, storeFront)) return true;
    return false;
}
