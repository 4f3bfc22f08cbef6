#pragma once
// The contents of the two tab-separated exports, "Rankings" and "Reviews": the
// title line first, then one line per stored record (ExportText conventions).
// Run on the context's queue.

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/date.h"

#include <QList>
#include <QStringList>

#include <optional>

// What the export dialog's switches leave in: no start date for all dates, no
// product list for all products.
struct ExportFilter {
    platform::Date startDate;
    platform::Date endDate;
    std::optional<QList<platform::store::ObjectId>> products;
};

namespace RankingExport {
QStringList titleValues();
// Every hourly ranking of the store, by date; with dates, those from the start of
// the start date's day to the end of the end date's day (the user's calendar).
// No value when the store cannot be read.
std::optional<QStringList> reportContentsWithContext(const ManagedObjectContextPtr& context, const ExportFilter& filter,
                                                     platform::Error* error = nullptr);
}  // namespace RankingExport

namespace ReviewExport {
QStringList titleValues();
// The reviews of the account's products (the ticked ones, when given), between the
// dates exactly as chosen, sorted by product identifier, date, version, country and
// title. No value when the store cannot be read.
std::optional<QStringList> reportContentsWithContext(const ManagedObjectContextPtr& context,
                                                     const platform::store::ObjectId& account, const ExportFilter& filter,
                                                     platform::Error* error = nullptr);
}  // namespace ReviewExport
