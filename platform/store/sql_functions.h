#pragma once
// The store's SQL functions and collations, registered on every connection:
//   tvk_decimal_cmp(a, b)        exact comparison (-1, 0, 1; NULL when either is absent or NaN)
//   tvk_decimal_sum/min/max(x)   exact aggregates over decimal texts (NULL when no value)
//   COLLATE tvk_decimal          orders decimal texts by value
//   COLLATE tvk_c, tvk_d, tvk_cd texts compared after case and/or diacritic folding
// Decimal arithmetic thus stays in our C++ code; SQLite only moves the texts.

#include <QString>

struct sqlite3;
struct sqlite3_value;

namespace platform::store {

void registerStoreFunctions(sqlite3* db);

// The decimal text of an SQLite value: TEXT as is, INTEGER and REAL converted exactly
// (REAL through its shortest round-trip text); null QString for NULL.
QString decimalTextOfSqlValue(sqlite3_value* value);

}  // namespace platform::store
