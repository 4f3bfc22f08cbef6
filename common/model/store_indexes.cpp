#include "common/model/store_indexes.h"

#include "platform/store/sqlite_store.h"

using platform::store::Schema;

bool tvk_addStoreIndexes(platform::store::SqliteStore& store, platform::Error* error) {
    const Schema& schema = store.schema();
    const auto* summary = schema.model().entity(QStringLiteral("TVKReportSummary"));
    const auto* product = summary ? summary->relationship(QStringLiteral("product")) : nullptr;
    const auto* endDate = summary ? summary->attribute(QStringLiteral("endDate")) : nullptr;
    const auto* startDate = summary ? summary->attribute(QStringLiteral("startDate")) : nullptr;
    if (!product || !endDate || !startDate) return true;  // a model without them needs none
    const QString table = schema.tableName(summary);
    const QString productColumn = schema.mapping(product).column;
    if (productColumn.isEmpty()) return true;
    // The end date before the start date: the last day of a kind is read from the index
    // alone, and a range of start dates is checked in the index before any row is read.
    const QString wide =
        table + u'_' + productColumn + u'_' + schema.column(endDate) + u'_' + schema.column(startDate) + QStringLiteral("_index");
    const QString replaced[] = {table + u'_' + productColumn + u'_' + schema.column(endDate) + QStringLiteral("_index"),
                                table + u'_' + productColumn + QStringLiteral("_index")};
    if (!store.connection().execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3, %4, %5, %6)")
                                        .arg(Schema::quote(wide), Schema::quote(table), Schema::quote(productColumn),
                                             Schema::quote(Schema::entityColumn()), Schema::quote(schema.column(endDate)),
                                             Schema::quote(schema.column(startDate))),
                                    error))
        return false;
    for (const QString& name : replaced)
        if (!store.connection().execute(QStringLiteral("DROP INDEX IF EXISTS %1").arg(Schema::quote(name)), error)) return false;
    return true;
}
