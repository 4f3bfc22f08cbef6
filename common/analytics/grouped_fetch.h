#pragma once
// The grouped fetches behind the product analyzer: one entity's rows grouped by
// key paths, with sums and earliest dates, computed by the store and read into
// compact rows.
//
// The store hands the rows over one by one as it reads them, so a large query is
// never held as maps; they are read on a reader context below the root of the
// chain. A grouped fetch reads what was saved, whichever context asks.

#include "common/analytics/tvk_row.h"

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/date.h"
#include "platform/store/object_id.h"
#include "platform/store/predicate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <utility>

using TVKProductIds = QList<platform::store::ObjectId>;
using TVKRows = QList<TVKRow>;

// The predicate of the format; a format that does not parse is logged and matches
// nothing.
platform::store::Predicate tvk_predicateOrNone(const QString& format, const QVariantList& arguments);

enum TVKGroupedFetchOption {
    // The entity holds about one row per group (a product's day): the rows are
    // grouped here as they are read rather than sorted into groups by the store.
    TVKGroupInMemory = 1,
};
using TVKGroupedFetchOptions = int;

// The entity's rows matching the format (which begins with "product in %@"; its
// other arguments follow), grouped by the key paths, with the sums as decimals (0
// for a group without a value) and the earliest dates. Call on the context's queue.
// When the products are many of the store's (an eighth or more), their rows lie on
// most pages of the table, which is then read once in order rather than through
// the product index (which would visit its pages again for every product).
TVKRows tvk_groupedRows(const ManagedObjectContextPtr& context, const QString& entityName, const TVKProductIds& productIds,
                        const QString& format, const QVariantList& moreArguments, const QStringList& groupBy,
                        const QStringList& sums, const QStringList& dateMinimums, TVKGroupedFetchOptions options = 0);

// The earliest value of one date key and the latest of another over the products'
// rows of the entity (null where there is none), read as the grouped rows are.
std::pair<platform::Date, platform::Date> tvk_dateBoundsOfRows(const ManagedObjectContextPtr& context, const QString& entityName,
                                                               const TVKProductIds& productIds, const QString& earliestKey,
                                                               const QString& latestKey);
