#include "common/download_import/steps_store/download_icons_step.h"

#include "common/download_import/steps_store/store_front_requests.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/public_store/press_kit.h"
#include "common/catalogue/store_front.h"

#include <QMutex>
#include <QSet>

#include <future>

std::shared_ptr<DownloadIconsStep> DownloadIconsStep::stepWithForceUpdateIcons(bool force,
                                                                               const std::weak_ptr<TVKDocument>& document) {
    auto step = ImportStep::stepWithDocument<DownloadIconsStep>(document);
    step->setForceUpdateIcons(force);
    return step;
}

namespace {

// How many products' lookups are saved at once: a stopped step keeps what it found.
constexpr qsizetype kLookupsPerSave = 100;

// The products no store found since the application started (by their object's
// address, which names the store): an unforced run asks them once, not at every
// download of the same start. Any thread.
class UnfoundProducts {
public:
    static UnfoundProducts& shared() {
        static UnfoundProducts unfound;
        return unfound;
    }
    bool contains(const QString& product) const {
        QMutexLocker locker(&m_lock);
        return m_products.contains(product);
    }
    void insert(const QString& product) {
        QMutexLocker locker(&m_lock);
        m_products.insert(product);
    }
    void remove(const QString& product) {
        QMutexLocker locker(&m_lock);
        m_products.remove(product);
    }

private:
    mutable QMutex m_lock;
    QSet<QString> m_products;
};

}  // namespace

void DownloadIconsStep::runStep() {
    if (failedWithoutRemotes()) return;
    const QList<ProductPtr> all = TVKProduct::findAllRegularProductsInContext(context());
    if (stepCancelled()) return;
    QList<ProductPtr> products;
    if (m_forceUpdateIcons) {
        updateProgressMessage(QStringLiteral("Forcing update of icons..."), true);
        products = all;
    } else {
        UnfoundProducts& unfound = UnfoundProducts::shared();
        for (const ProductPtr& product : all)
            if ((product->iconData().isEmpty() || product->genres().isEmpty()) &&
                !unfound.contains(product->objectId().uriRepresentation()))
                products.append(product);
        if (!products.isEmpty()) updateProgressMessage(QStringLiteral("Downloading product icons..."), true);
    }
    if (PressKit::isPressAccount(TVKTarvekAccount::sharedAccountForContext(context())))
        remotes()->pressKit().updateIconsAndGenresForProducts(products);
    else updateIconsForProducts(products);
    if (stepCancelled()) {
        // What was looked up before the stop stays; the run does not go on.
        tvk_saveWithParentOrLog(context());
        return;
    }
    done();
}

void DownloadIconsStep::updateIconsForProducts(const QList<ProductPtr>& products) {
    const quint64 total = quint64(products.size());
    std::future<void> shown;
    UnfoundProducts& unfound = UnfoundProducts::shared();
    for (qsizetype index = 0; index < products.size(); ++index) {
        // Each product is up to a few lookups of seconds each: a stop (a quit) is
        // heard between products, not after the whole catalogue.
        if (stepCancelled()) return;
        const ProductPtr& product = products[index];
        // Told once here; each store front below would otherwise be asked in vain.
        if (!StoreFrontRequests::isAskable(product)) continue;
        // The bar counts the products; one report is on its way while the next
        // product is looked up.
        if (shown.valid()) shown.wait();
        shown =
            updateProgress(QStringLiteral("Updating icons & categories for %1...").arg(product->name()), quint64(index), total);
        const auto preferred = product->preferredStoreCountryIdentifier();
        const bool found =
            (preferred && updateDataForProduct(product, StoreFront::storeFrontForCountryIdentifier(*preferred))) ||
            tryOtherStoreFronts(StoreFront::storeFrontsForCountryIdentifiers(product->countryIdentifiersWithSales()), product);
        const QString address = product->objectId().uriRepresentation();
        if (found) unfound.remove(address);
        else unfound.insert(address);
        if ((index + 1) % kLookupsPerSave == 0 && !stepCancelled()) tvk_saveWithParentOrLog(context());
    }
    if (shown.valid()) shown.wait();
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
