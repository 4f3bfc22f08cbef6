#pragma once
// The screen gallery's own data folder, made in the store rather than imported, so
// that every screen has what its busy states need: three store accounts, apps with
// and without in-app purchases (two-line rows in the Details list), daily, weekly,
// monthly and yearly figures for two years up to yesterday, the cached totals, events,
// reviews (one without a version) and paid months.
//
//     screen_gallery --fixture --out DIR [--scale 2]

#include "common/model/managed_object_extensions.h"

#include <QString>

#include <memory>

class TVKProduct;

namespace gallery_fixture {

// Fills the store behind the root context and saves it; false with the reason when
// the store refuses. A store that already holds accounts is left as it is.
bool fill(const ManagedObjectContextPtr& root, QString* error);

// What the review download keeps beside a product's reviews, in the context given:
// the store's ratings breakdowns of all versions and of the current one in two stores
// (more ratings than reviews: most people rate without writing) and the product's
// average, the mean of the two stores' averages.
void addStoreRatings(const ManagedObjectContextPtr& context, const std::shared_ptr<TVKProduct>& product);

}  // namespace gallery_fixture
