#pragma once
// What a copy of the previous version's data leaves in the store so that it is never
// kept half made. The copy saves in batches, so a copy that stops (a failure, the
// process killed) leaves rows behind; its marks say which:
//
// - "previousVersionCopyStarted" (a TVKProperty) goes into the store with the copy's
//   first batch;
// - for each table the copy writes, the first key it took there
//   ("previousVersionCopyFirstKey <table>"), in the batch that first writes to it;
// - "previousVersionDataCopied" replaces all of them in the copy's last batch.
//
// During the first-launch upgrade nothing else adds rows of the entities the copy
// makes, so the copy's rows are those of its entities at or past its first key in
// their table; what the store held before is below it and stays untouched.

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/error.h"

#include <QString>
#include <QStringList>

class TVKPreviousCopyMarks {
public:
    static inline const QString kStartedName = QStringLiteral("previousVersionCopyStarted");
    static inline const QString kCopiedName = QStringLiteral("previousVersionDataCopied");
    static inline const QString kFirstKeyPrefix = QStringLiteral("previousVersionCopyFirstKey ");

    enum class State { None, Started, Copied };

    // The entities the copy makes, in the order an unfinished copy is removed (those
    // that point at products and accounts first).
    static const QStringList& copiedEntities();

    // On the context's queue.
    static State state(const ManagedObjectContextPtr& context);

    // Removes every object an unfinished copy added and then its marks, in batches of
    // `batchRows` deletions, each saved through the context's parent to the store.
    // True when there was nothing to remove. On the queue of the context, a private
    // child of the root. A removal that stops keeps the marks: the next start
    // removes the rest.
    static bool removeUnfinishedCopy(const ManagedObjectContextPtr& context, int batchRows, platform::Error* error);

    // Saves the context, then its parent on the parent's queue.
    static bool saveThrough(const ManagedObjectContextPtr& context, platform::Error* error);
};
