/*
 * Answers what the configuration pop-over lists for a product, working from the model objects
 * alone and keeping no state. The country functions share one sorted list, so a row number means
 * the same country in each. The other functions read the product passed in and accept null.
 */
#include "desktop/modules/details/configure_product_query.h"

#include "desktop/kit/theme/colors.h"

#include "common/catalogue/store_front.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_partner.h"
#include "common/model/tvk_partner_share.h"
#include "common/model/tvk_product.h"

#include <QCoreApplication>
#include <algorithm>

namespace configure_product {

// Sorts a local copy; fronts of equal name keep the order they had in allStoreFronts().
QList<const StoreFront*> sortedStoreFronts() {
    QList<const StoreFront*> fronts = StoreFront::allStoreFronts();
    std::stable_sort(fronts.begin(), fronts.end(),
                     [](const StoreFront* a, const StoreFront* b) { return a->name() < b->name(); });
    return fronts;
}

QStringList countryList() {
    QStringList list{QCoreApplication::translate("TVKConfigureProductController", "Default")};
    for (const StoreFront* front : sortedStoreFronts()) list.append(front->name());
    return list;
}

// Row 0 is "Default", hence the + 1: a match at i = 2 answers row 3. An identifier no store front
// has also answers 0.
int countryIndex(const std::shared_ptr<TVKProduct>& product) {
    if (!product || !product->preferredStoreCountryIdentifier()) return 0;
    const auto fronts = sortedStoreFronts();
    for (int i = 0; i < fronts.size(); ++i)
        if (fronts.at(i)->countryIdentifier() == product->preferredStoreCountryIdentifier()) return i + 1;
    return 0;
}

QColor graphColor(const std::shared_ptr<TVKProduct>& product) {
    if (!product || product->graphColor().isEmpty()) return Qt::white;
    const QColor color = kxf_colorWithCSSColor(product->graphColor());
    return color.isValid() ? color : QColor(Qt::white);
}

QList<std::shared_ptr<TVKPartnerShare>> sortedShares(const std::shared_ptr<TVKProduct>& product) {
    QList<std::shared_ptr<TVKPartnerShare>> shares = product ? product->partnerShares() : decltype(shares)();
    // A share without a partner sorts under an empty name, so it comes first.
    std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) {
        const QString an = a->partner() ? a->partner()->name() : QString();
        const QString bn = b->partner() ? b->partner()->name() : QString();
        return an < bn;
    });
    return shares;
}

QList<std::shared_ptr<TVKCompetitiveProduct>> sortedCompetitors(const std::shared_ptr<TVKProduct>& product) {
    if (!product) return {};
    auto competitors = product->competitiveProducts();
    // The identifier settles equal names, which std::sort alone could leave in either order.
    std::sort(competitors.begin(), competitors.end(), [](const auto& a, const auto& b) {
        if (a->name() != b->name()) return a->name() < b->name();
        return a->appleIdentifier() < b->appleIdentifier();
    });
    return competitors;
}

}  // namespace configure_product
