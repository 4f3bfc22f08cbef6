/*
 * Turns an account and a report type into labels, and the objects behind a label into table rows.
 * load ties the steps together: listReports groups object ids by label, one label is settled on,
 * rowsOfObjects makes its rows, and these are filtered by region and then sorted. Between the
 * steps objects travel as ids and are looked up again in the given context, so an object that has
 * gone since simply yields nothing. Nothing is kept between calls, so the same functions serve the
 * window's context and an operation's own.
 */
#include "desktop/modules/finances/reports_query.h"

#include "common/catalogue/region_map.h"
#include "common/model/entities/entity_classes.h"

#include <algorithm>

using platform::store::ObjectId;

namespace reports {

// A null context or account gives an empty listing with no error set, which callers can tell from
// a failed read.
Listing listReports(const ManagedObjectContextPtr& context, const ObjectId& account, const QString& type) {
    Listing listing;
    if (!context || account.isNull()) return listing;
    // Labels are not unique: objects sharing one are collected under it. With labels A, B, A met
    // in that order, labels becomes A, B and A holds two ids. The contains check has to come
    // before operator[], which creates the entry.
    const auto add = [&listing](const QString& label, const ObjectId& id) {
        if (!listing.objectsByLabel.contains(label)) listing.labels << label;
        listing.objectsByLabel[label] << id;
    };
    if (type == kIAdsType) {
        auto days = tvk_findInContext<TVKIAdDayData>(context, QStringLiteral("product.connectAccount == %@"),
                                                     {QVariant::fromValue(account)}, &listing.error)
                        .value_or(QList<std::shared_ptr<TVKIAdDayData>>());
        // The order of the labels comes from this sort, since add appends a label when it is first
        // met. Days of equal date keep the order of the fetch.
        std::stable_sort(days.begin(), days.end(), [](const auto& a, const auto& b) {
            return a->date().referenceSeconds() > b->date().referenceSeconds();
        });
        for (const auto& day : days) add(labelForIAdDay(day), day->objectId());
        return listing;
    }
    auto found = tvk_findInContext<TVKReport>(context, QStringLiteral("connectAccount == %@ AND type == %@"),
                                              {QVariant::fromValue(account), type}, &listing.error)
                     .value_or(QList<std::shared_ptr<TVKReport>>());
    // Newest first by end date, so a label's place follows its latest report.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a->endDate().referenceSeconds() > b->endDate().referenceSeconds();
    });
    for (const auto& report : found) {
        // Imported reports leave the stub flag unset: only a set flag hides one.
        if (report->isStub()) continue;
        add(labelForReport(report), report->objectId());
    }
    return listing;
}

QList<ReportRow> rowsOfObjects(const ManagedObjectContextPtr& context, const QList<ObjectId>& objects,
                               const CurrencyConverter& converter, const std::function<bool()>& stopped) {
    QList<ReportRow> rows;
    // Held while the rows are made: each record and product is then read once, with
    // the others, and not again for every row that names it.
    QHash<ObjectId, QList<std::shared_ptr<TVKProduct>>> productsByAccount;
    // Fetches an account's products once per call of rowsOfObjects. A failed fetch is stored as an
    // empty list, so it is not tried again for the next report of that account.
    const auto holdProductsOf = [&](const std::shared_ptr<TVKConnectAccount>& account) {
        if (!account || productsByAccount.contains(account->objectId())) return;
        productsByAccount.insert(
            account->objectId(),
            tvk_findInContext<TVKProduct>(context, QStringLiteral("connectAccount == %@"), {platform::objectVariant(account)})
                .value_or(QList<std::shared_ptr<TVKProduct>>()));
    };
    ProductNames names;
    for (const ObjectId& id : objects) {
        // Asked between objects, not between records, so a report that has been started is
        // finished first. An empty function never stops the loop.
        if (stopped && stopped()) break;
        // When the id no longer leads to an object, both casts below give null and the loop moves
        // on.
        const auto object = tvk_existingObjectWithId(context, id);
        if (const auto report = std::dynamic_pointer_cast<TVKReport>(object)) {
            holdProductsOf(report->connectAccount());
            // Never read, but it must live until the loop over the records ends: its shared
            // pointers keep the fetched records in memory meanwhile.
            [[maybe_unused]] const auto held =
                tvk_findInContext<TVKReportRecord>(context, QStringLiteral("report == %@"), {QVariant::fromValue(id)});
            for (const auto& record : report->records()) rows << rowsForRecord(record, converter, names);
        } else if (const auto day = std::dynamic_pointer_cast<TVKIAdDayData>(object)) {
            if (const auto product = day->product()) holdProductsOf(product->connectAccount());
            rows << rowForIAdDay(day, converter, names);
        }
    }
    return rows;
}

Load load(const ManagedObjectContextPtr& context, const LoadRequest& request, const CurrencyConverter& converter,
          const std::function<bool()>& stopped) {
    Load loaded;
    loaded.request = request;
    loaded.listing = listReports(context, request.account, request.type);
    const auto& byLabel = loaded.listing.objectsByLabel;
    // With no labels at all, value(0) gives an empty string, byLabel has no entry for it, and the
    // load ends with no rows.
    loaded.label = byLabel.contains(request.label) ? request.label : loaded.listing.labels.value(0);
    const QList<ReportRow> rows = rowsOfObjects(context, byLabel.value(loaded.label), converter, stopped);
    loaded.rows = sortedRows(filterByRegion(rows, request.region, RegionMap::sharedRegionMap()), request.sort);
    return loaded;
}

// Ad days fail the cast and reports without a file name are skipped, so the result can be shorter
// than the list of objects, or empty.
QStringList fileNamesOfObjects(const ManagedObjectContextPtr& context, const QList<ObjectId>& objects) {
    QStringList names;
    for (const ObjectId& id : objects)
        if (const auto report = std::dynamic_pointer_cast<TVKReport>(tvk_existingObjectWithId(context, id)))
            if (!report->fileName().isEmpty()) names << report->fileName();
    return names;
}

}  // namespace reports
