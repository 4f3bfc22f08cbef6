#pragma once
// The Reports tab's reads of the store: the labels of an account's stored reports of
// one type (or of its ad days), the rows of the objects behind a label and their
// stored file names. Plain functions over the context the tab is given, on that
// context's queue; no widget.
#include "desktop/modules/finances/report_browser.h"

#include "common/model/managed_object_extensions.h"
#include "platform/foundation/error.h"

#include <QHash>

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
// since the listing are left out.
QList<ReportRow> rowsOfObjects(const ManagedObjectContextPtr& context, const QList<platform::store::ObjectId>& objects,
                               const CurrencyConverter& converter);

// The stored file names of the reports among the objects.
QStringList fileNamesOfObjects(const ManagedObjectContextPtr& context, const QList<platform::store::ObjectId>& objects);

}  // namespace reports
