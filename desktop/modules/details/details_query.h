#pragma once
// The Details header's all-time figures of a set of products, as a plain function
// over one context: the cached product totals summed (revenue with iAd revenue,
// units) and the products' reviews counted. No widget.

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/decimal.h"

#include <QList>

#include <memory>

class TVKProduct;

struct TVKDetailsTotals {
    platform::Decimal revenue;
    qint64 units = 0;
    qint64 reviewCount = 0;
};

// Zeros for no products or no context.
TVKDetailsTotals tvk_detailsTotals(const ManagedObjectContextPtr& context, const QList<std::shared_ptr<TVKProduct>>& products);
