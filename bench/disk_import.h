#pragma once
// The import of report files from disk as the tools time it: the files of one
// connect account through one batch of the application's import (read ahead,
// imported on a private child of the root, the root written a group of reports at
// a time), with no progress to show.
#include "common/download_import/steps_reports/report_batch_import.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>

namespace disk_import {

struct Result {
    int imported = 0;
    int bad = 0;  // not imported: bad reports and files that cannot be read
    // The store's failures: reports it could not read or save, writes that failed.
    QList<platform::Error> failures;
    double seconds = 0;  // from the first read to the last write
};

// `started` runs once the batch is set up and its reads begun, with the batch's
// private child (for figures of the queues).
inline Result importFiles(const ManagedObjectContextPtr& root, const platform::store::ObjectId& accountId,
                          const QString& dataFolder, const QStringList& files,
                          const std::function<void(const ManagedObjectContextPtr& child)>& started = {}) {
    Result result;
    QElapsedTimer timer;
    timer.start();
    ReportBatchImport batch(root, accountId, dataFolder, files);
    if (started) started(batch.helper().context());
    while (std::optional<ReportImportHelper::ReportFile> file = batch.next()) {
        batch.import(*file) ? ++result.imported : ++result.bad;
        batch.done(std::move(*file));
    }
    result.failures = batch.finish();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

}  // namespace disk_import
