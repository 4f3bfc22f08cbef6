#pragma once
// The grouped fetches behind the product analyzer: one entity's rows grouped by
// key paths, with sums and earliest dates, computed by the store and read into
// compact rows.
//
// The store answers a fetch with all its rows at once, as maps, so a large query
// goes in slices of products, sized by the rows a product is expected to give;
// each slice is fetched on a reader context below the root of the chain while the
// previous one is read, so the store's work and the reading overlap. A grouped
// fetch reads what was saved, whichever context asks.

#include "common/analytics/tvk_row.h"

#include "common/model/managed_object_extensions.h"

#include "platform/store/object_id.h"
#include "platform/store/predicate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

using TVKProductIds = QList<platform::store::ObjectId>;
using TVKRows = QList<TVKRow>;

// The predicate of the format; a format that does not parse is logged and matches
// nothing.
platform::store::Predicate tvk_predicateOrNone(const QString& format, const QVariantList& arguments);

// The entity's rows matching the format (which begins with "product in %@"; its
// other arguments follow), grouped by the key paths, with the sums as decimals (0
// for a group without a value) and the earliest dates. Call on the context's queue.
TVKRows tvk_groupedRows(const ManagedObjectContextPtr& context, const QString& entityName,
                        const TVKProductIds& productIds, qint64 rowsPerProduct, const QString& format,
                        const QVariantList& moreArguments, const QStringList& groupBy, const QStringList& sums,
                        const QStringList& dateMinimums);
