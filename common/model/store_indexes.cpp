#include "common/model/store_indexes.h"

#include "platform/store/sqlite_store.h"

using platform::store::Schema;

bool tvk_addStoreIndexes(platform::store::SqliteStore& store, platform::Error* error) {
    const Schema& schema = store.schema();
    const auto* summary = schema.model().entity(QStringLiteral("TVKReportSummary"));
    const auto* product = summary ? summary->relationship(QStringLiteral("product")) : nullptr;
    const auto* endDate = summary ? summary->attribute(QStringLiteral("endDate")) : nullptr;
    if (!product || !endDate) return true;  // a model without them needs none
    const QString table = schema.tableName(summary);
    const QString productColumn = schema.mapping(product).column;
    if (productColumn.isEmpty()) return true;
    const QString wide = table + u'_' + productColumn + u'_' + schema.column(endDate) + QStringLiteral("_index");
    const QString plain = table + u'_' + productColumn + QStringLiteral("_index");
    return store.connection().execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3, %4, %5)")
                                          .arg(Schema::quote(wide), Schema::quote(table), Schema::quote(productColumn),
                                               Schema::quote(Schema::entityColumn()), Schema::quote(schema.column(endDate))),
                                      error) &&
           store.connection().execute(QStringLiteral("DROP INDEX IF EXISTS %1").arg(Schema::quote(plain)), error);
}
