#include "common/analytics/grouped_fetch.h"

#include "common/analytics/live_data_source.h"

#include "platform/foundation/variant_number.h"
#include "platform/store/managed_object_context.h"

#include <QHash>
#include <QVarLengthArray>

using platform::Date;
using platform::Decimal;
using platform::store::AttributeType;
using platform::store::ExpressionDescription;
using platform::store::FetchProperty;
using platform::store::FetchRequest;
using platform::store::FetchResultType;
using platform::store::ObjectId;
using platform::store::Predicate;

namespace {

// Products named in one fetch: the store answers row by row, so the slices only
// keep a query's list of products within what SQLite binds.
constexpr qsizetype kProductsPerFetch = 5000;
// One product is read through the index without asking how many there are.
constexpr qsizetype kProductsForATableRead = 2;
const QString kProductEntity = QStringLiteral("TVKProduct");

// A row's values come in the order of the fetched properties; their key numbers
// and kinds are worked out once. Sums become decimals as they are read.
struct Column {
    TVKRowKey key = 0;
    enum Kind { Group, Sum, Minimum } kind = Group;
};

// A summed figure as a decimal; a sum over no value is 0.
Decimal decimalOfSum(const QVariant& value) { return platform::decimalOfNumber(value).value_or(Decimal()); }

TVKRow rowOf(const QList<Column>& columns, const QVariantList& values) {
    TVKRow row;
    row.reserve(columns.size() + 16);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QVariant& value = values.at(i);
        if (columns[i].kind == Column::Sum) {
            row.appendNewDecimal(columns[i].key, decimalOfSum(value));
        } else if (value.isValid()) {
            row.appendNew(columns[i].key, value);
        }
    }
    return row;
}

// The values a row is grouped by, compared as the store would group them.
struct GroupKey {
    QVarLengthArray<QVariant, 2> values;
    size_t hash = 0;
    friend bool operator==(const GroupKey& a, const GroupKey& b) {
        if (a.hash != b.hash || a.values.size() != b.values.size()) return false;
        for (qsizetype i = 0; i < a.values.size(); ++i)
            if (a.values[i] != b.values[i]) return false;
        return true;
    }
};
size_t qHash(const GroupKey& key, size_t = 0) { return key.hash; }

size_t hashOfValue(const QVariant& value) {
    if (!value.isValid()) return 0x51;
    if (value.metaType() == QMetaType::fromType<ObjectId>()) return qHash(value.value<ObjectId>(), 0);
    if (value.metaType() == QMetaType::fromType<Date>()) return platform::qHash(value.value<Date>(), 0);
    return ::qHash(value.toString(), 0);
}

// Rows of an entity that holds about one row per group are summed here: the store
// would sort every row to group them, for groups that are nearly all single rows.
class MemoryGrouping {
public:
    MemoryGrouping(const QList<Column>& columns, TVKRows& rows) : m_columns(columns), m_rows(rows) {}

    void add(const QVariantList& values) {
        GroupKey key;
        for (qsizetype i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].kind != Column::Group) continue;
            key.values.append(values.at(i));
            key.hash = key.hash * 0x9e3779b97f4a7c15ull + hashOfValue(values.at(i));
        }
        const auto found = m_index.constFind(key);
        if (found == m_index.constEnd()) {
            m_index.insert(std::move(key), m_rows.size());
            m_rows << rowOf(m_columns, values);
            return;
        }
        TVKRow& row = m_rows[*found];
        for (qsizetype i = 0; i < m_columns.size(); ++i) {
            const QVariant& value = values.at(i);
            if (!value.isValid()) continue;
            const TVKRowKey k = m_columns[i].key;
            if (m_columns[i].kind == Column::Sum) {
                row.insertDecimal(k, row.decimal(k).value_or(Decimal()).plus(decimalOfSum(value)));
            } else if (m_columns[i].kind == Column::Minimum) {
                const std::optional<Date> known = row.date(k);
                const Date date = value.value<Date>();
                if (!known || (!date.isNull() && date < *known)) row.insert(k, value);
            }
        }
    }

private:
    const QList<Column>& m_columns;
    TVKRows& m_rows;
    QHash<GroupKey, qsizetype> m_index;
};

// Fetches run on a reader context below the root of the chain: a dictionary fetch
// reads saved data whichever context asks, and a context between would make the
// store wait on its queue (the main queue's among them). The analyzer's own
// context asks when it is the root itself.
class Reader {
public:
    explicit Reader(const ManagedObjectContextPtr& context) : m_context(context) {
        ManagedObjectContextPtr top = context;
        while (top->parent()) top = top->parent();
        if (top != context)
            m_fetcher = platform::store::ManagedObjectContext::makeChild(top, platform::store::ConcurrencyType::PrivateQueue);
    }
    void run(const std::function<void(const ManagedObjectContextPtr&)>& block) const {
        if (m_fetcher) m_fetcher->performAndWait([&] { block(m_fetcher); });
        else block(m_context);
    }
    // An eighth or more of the store's products: their rows lie on most pages of
    // the table, read once in order rather than again for every product.
    bool readsMostOfTheTable(const TVKProductIds& productIds) const {
        if (productIds.size() < kProductsForATableRead) return false;
        std::optional<quint64> products;
        run([&](const ManagedObjectContextPtr& on) { products = tvk_countInContext(kProductEntity, on); });
        return products && quint64(productIds.size()) * 8 >= *products;
    }

private:
    ManagedObjectContextPtr m_context;
    ManagedObjectContextPtr m_fetcher;
};

}  // namespace

Predicate tvk_predicateOrNone(const QString& format, const QVariantList& arguments) {
    platform::Error error;
    const auto predicate = Predicate::parse(format, arguments, &error);
    if (!predicate) {
        qWarning("ProductAnalyzer: predicate \"%s\" does not parse: %s", qPrintable(format),
                 qPrintable(error.localizedDescription()));
        return Predicate::constant(false);
    }
    return *predicate;
}

TVKRows tvk_groupedRows(const ManagedObjectContextPtr& context, const QString& entityName, const TVKProductIds& productIds,
                        const QString& format, const QVariantList& moreArguments, const QStringList& groupBy,
                        const QStringList& sums, const QStringList& dateMinimums, TVKGroupedFetchOptions options) {
    const bool inMemory = options & TVKGroupInMemory;
    FetchRequest request;
    request.entityName = entityName;
    request.resultType = FetchResultType::Dictionaries;
    QList<Column> columns;
    for (const QString& key : groupBy) {
        request.propertiesToFetch << FetchProperty::key(key);
        columns << Column{tvk_rowKey(key), Column::Group};
    }
    for (const QString& key : dateMinimums) {
        request.propertiesToFetch << (inMemory ? FetchProperty::key(key)
                                               : FetchProperty::aggregate(
                                                     ExpressionDescription{key, "min:", key, AttributeType::Date}));
        columns << Column{tvk_rowKey(key), Column::Minimum};
    }
    for (const QString& key : sums) {
        request.propertiesToFetch << (inMemory ? FetchProperty::key(key)
                                               : FetchProperty::aggregate(
                                                     ExpressionDescription{key, "sum:", key, AttributeType::Undefined}));
        columns << Column{tvk_rowKey(key), Column::Sum};
    }
    if (!inMemory) request.propertiesToGroupBy = groupBy;

    TVKRows rows;
    MemoryGrouping grouping(columns, rows);
    if (inMemory) request.rowHandler = [&grouping](const QVariantList& values) { grouping.add(values); };
    else request.rowHandler = [&columns, &rows](const QVariantList& values) { rows << rowOf(columns, values); };

    const Reader reader(context);
    request.readsTableInOrder = reader.readsMostOfTheTable(productIds);
    for (qsizetype from = 0; from < productIds.size(); from += kProductsPerFetch) {
        FetchRequest slice = request;
        slice.predicate = tvk_predicateOrNone(
            format, QVariantList{QVariant::fromValue(productIds.mid(from, kProductsPerFetch))} + moreArguments);
        platform::Error error;
        bool fetched = false;
        reader.run([&](const ManagedObjectContextPtr& on) { fetched = on->fetchDictionaries(slice, &error).has_value(); });
        if (!fetched)
            qWarning("ProductAnalyzer: the fetch of %s failed: %s", qPrintable(entityName),
                     qPrintable(error.localizedDescription()));
    }
    return rows;
}

std::pair<Date, Date> tvk_dateBoundsOfRows(const ManagedObjectContextPtr& context, const QString& entityName,
                                           const TVKProductIds& productIds, const QString& earliestKey,
                                           const QString& latestKey) {
    FetchRequest request;
    request.entityName = entityName;
    request.resultType = FetchResultType::Dictionaries;
    request.predicate = tvk_predicateOrNone(QStringLiteral("product in %@"), {QVariant::fromValue(productIds)});
    request.propertiesToFetch = {
        FetchProperty::aggregate(ExpressionDescription{QStringLiteral("earliest"), "min:", earliestKey, AttributeType::Date}),
        FetchProperty::aggregate(ExpressionDescription{QStringLiteral("latest"), "max:", latestKey, AttributeType::Date})};
    const Reader reader(context);
    request.readsTableInOrder = reader.readsMostOfTheTable(productIds);
    std::pair<Date, Date> bounds;
    platform::Error error;
    std::optional<QList<QVariantMap>> rows;
    reader.run([&](const ManagedObjectContextPtr& on) { rows = on->fetchDictionaries(request, &error); });
    if (!rows) {
        qWarning("ProductAnalyzer: the dates of %s could not be read: %s", qPrintable(entityName),
                 qPrintable(error.localizedDescription()));
        return bounds;
    }
    if (rows->isEmpty()) return bounds;
    const QVariant earliest = rows->first().value(QStringLiteral("earliest")),
                   latest = rows->first().value(QStringLiteral("latest"));
    if (earliest.metaType() == QMetaType::fromType<Date>()) bounds.first = earliest.value<Date>();
    if (latest.metaType() == QMetaType::fromType<Date>()) bounds.second = latest.value<Date>();
    return bounds;
}
