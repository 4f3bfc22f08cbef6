#pragma once
// The Reports tab's reads of the store: the labels of an account's stored reports of
// one type (or of its ad days), the rows of the objects behind a label and their
// stored file names. Plain functions over the context the tab is given, on that
// context's queue; no widget.
#include "desktop/modules/finances/report_browser.h"

#include "common/model/managed_object_extensions.h"
#include "platform/foundation/error.h"

#include <QHash>

#include <functional>

namespace reports {

struct Listing {
    QStringList labels;  // newest first
    QHash<QString, QList<platform::store::ObjectId>> objectsByLabel;
    // Set when the store could not be read: the lists are then what was read, maybe nothing.
    platform::Error error;
};

// The account's reports of the type, newest end date first and without stubs; for
// kIAdsType its ad days, newest first.
Listing listReports(const ManagedObjectContextPtr& context, const platform::store::ObjectId& account, const QString& type);

// The rows of the reports and ad days among the objects, in their order; objects gone
// since the listing are left out. The records and the account's products are read
// with one fetch each, and each product's names once, however many rows it has.
// Stops early (with the rows so far) once `stopped` says so.
QList<ReportRow> rowsOfObjects(const ManagedObjectContextPtr& context, const QList<platform::store::ObjectId>& objects,
                               const CurrencyConverter& converter, const std::function<bool()>& stopped = {});

// What the tab shows of one report type: its labels and the rows of one label, in
// the region and order asked for.
struct LoadRequest {
    platform::store::ObjectId account;
    QString type;
    QString label;  // kept when the type has it, else the newest label
    QString region;  // empty: all
    SortDescriptor sort;
};
struct Load {
    LoadRequest request;
    Listing listing;
    QString label;  // the label the rows are of
    QList<ReportRow> rows;
};
Load load(const ManagedObjectContextPtr& context, const LoadRequest& request, const CurrencyConverter& converter,
          const std::function<bool()>& stopped = {});

// The stored file names of the reports among the objects.
QStringList fileNamesOfObjects(const ManagedObjectContextPtr& context, const QList<platform::store::ObjectId>& objects);

}  // namespace reports
