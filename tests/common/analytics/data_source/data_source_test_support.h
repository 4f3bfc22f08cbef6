#pragma once
// Small tables for the data-source tests: rows made from maps, read back by column.

#include "common/analytics/data_source/data_source.h"

#include <gtest/gtest.h>

namespace data_source_test {

// A table typed by `types` whose rows hold the maps' entries (owned by the table).
inline KXDataSourcePtr tableOf(const KXColumnTypes& types, const QList<QVariantMap>& rows) {
    auto table = KXDataSource::createWithPropertyList(types);
    for (const QVariantMap& cells : rows) {
        auto row = table->addNewObject();
        for (auto it = cells.cbegin(); it != cells.cend(); ++it) row->setObject(it.value(), it.key());
    }
    return table;
}

// One numeric column "v" holding the values.
inline KXDataSourcePtr numbers(const QList<double>& values) {
    QList<QVariantMap> rows;
    for (double v : values) rows << QVariantMap{{"v", v}};
    return tableOf({{"v", "NSNumber"}}, rows);
}

// Every row's cell of the column as a double (NaN for a missing cell).
inline QList<double> doubles(const KXDataSource& table, const QString& key) {
    QList<double> out;
    for (const auto& row : table) {
        const QVariant v = row->objectForKey(key);
        out << (v.isValid() ? v.toDouble() : std::nan(""));
    }
    return out;
}

// Positions of the table's rows in `source` (by identity).
inline QList<qsizetype> positionsIn(const KXDataSource& table, const KXDataSource& source) {
    QList<qsizetype> out;
    for (const auto& row : table) out << source.arrayOfDataSourceObjects().indexOf(row);
    return out;
}

}  // namespace data_source_test
