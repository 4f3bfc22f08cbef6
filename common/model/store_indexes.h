#pragma once
// Indexes the application's store gets beyond those of its model's relationships.
//
// The summaries and report records share one table, indexed by product alone: the
// last summary day of one report type for one product (asked each time a Dashboard
// zoom opens) read every row of the product. Their product index also holds the kind
// of row, the end date and the start date, and stands in for the narrower one, so the
// answer comes from the index and inserts pay for one index as before. The start date
// last: every graph asks for a range of start dates, which the index then checks
// before a row is read (a product's summaries lie on as many pages as it has days;
// 14 days of one product read 1,100 pages without it).
//
// A store opened by an earlier build gains it (once, when it opens); so does one
// made new or migrated from an older model version.

#include "platform/foundation/error.h"

namespace platform::store {
class SqliteStore;
}

// Before the store is handed to a context. False with the error when the store cannot
// be changed (a file that cannot be written keeps its old indexes: only speed hangs
// on them); an index is never dropped before the one taking its place is made.
bool tvk_addStoreIndexes(platform::store::SqliteStore& store, platform::Error* error = nullptr);
