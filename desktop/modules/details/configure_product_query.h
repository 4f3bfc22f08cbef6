#pragma once
// The product configuration pop-over's data without a window: the store countries a
// product may prefer, its graph colour, the partners sharing it and the competitors
// followed with it, each in the order the pop-over lists them. Runs on the queue of
// the product's context.
#include <QColor>
#include <QList>
#include <QStringList>
#include <memory>

class StoreFront;
class TVKCompetitiveProduct;
class TVKPartnerShare;
class TVKProduct;

namespace configure_product {

// Every store front, by name.
QList<const StoreFront*> sortedStoreFronts();
// "Default", then the store fronts' names.
QStringList countryList();
// The product's preferred store country in that list; 0 ("Default") for none.
int countryIndex(const std::shared_ptr<TVKProduct>& product);
// The product's colour; white without one (or with one that is no colour).
QColor graphColor(const std::shared_ptr<TVKProduct>& product);
// The product's shares by partner name.
QList<std::shared_ptr<TVKPartnerShare>> sortedShares(const std::shared_ptr<TVKProduct>& product);
// Competitors by name, then store identifier.
QList<std::shared_ptr<TVKCompetitiveProduct>> sortedCompetitors(const std::shared_ptr<TVKProduct>& product);

}  // namespace configure_product
