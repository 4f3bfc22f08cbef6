#include "common/analytics/grouped_fetch.h"

#include "common/analytics/live_data_source.h"

#include "platform/store/managed_object_context.h"

#include <algorithm>
#include <future>

using platform::Decimal;
using platform::store::AttributeType;
using platform::store::ExpressionDescription;
using platform::store::FetchProperty;
using platform::store::FetchRequest;
using platform::store::FetchResultType;
using platform::store::Predicate;

namespace {

// Rows asked for in one grouped fetch, about: the store answers a fetch with all
// its rows at once, as maps, so a large query goes in slices of products (two
// slices are held at a time: one read here, the next being fetched).
constexpr qint64 kRowsPerFetch = 15000;

// Fetched rows share their keys: the key numbers of one row serve the next. Sums
// become decimals as they are read.
class FetchedRowReader {
public:
    explicit FetchedRowReader(const QList<TVKRowKey>& sumKeys) : m_sumKeys(sumKeys) {}

    TVKRow read(const QVariantMap& map) {
        TVKRow row;
        row.reserve(map.size() + 16);
        qsizetype i = 0, sums = 0;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it, ++i) {
            if (i >= m_keys.size() || m_keys[i].text != it.key()) {
                if (i < m_keys.size()) m_keys.resize(i);
                const TVKRowKey key = tvk_rowKey(it.key());
                m_keys.append({it.key(), key, m_sumKeys.contains(key)});
            }
            // A map's keys are distinct: every entry is new to the row.
            const Key& key = m_keys[i];
            sums += key.sum ? 1 : 0;
            if (key.sum && it.value().metaType() != QMetaType::fromType<Decimal>())
                row.appendNewDecimal(key.number, tvk_decimalOfValue(it.value()).value_or(Decimal()));
            else
                row.appendNew(key.number, it.value());
        }
        // A sum over no value: the store leaves it out.
        if (sums < m_sumKeys.size())
            for (TVKRowKey key : m_sumKeys)
                if (!row.contains(key)) row.insertDecimal(key, Decimal());
        return row;
    }

private:
    struct Key {
        QString text;
        TVKRowKey number;
        bool sum;
    };
    QList<TVKRowKey> m_sumKeys;
    QList<Key> m_keys;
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
                        qint64 rowsPerProduct, const QString& format, const QVariantList& moreArguments,
                        const QStringList& groupBy, const QStringList& sums, const QStringList& dateMinimums) {
    FetchRequest request;
    request.entityName = entityName;
    request.resultType = FetchResultType::Dictionaries;
    for (const QString& key : groupBy) request.propertiesToFetch << FetchProperty::key(key);
    for (const QString& key : dateMinimums)
        request.propertiesToFetch << FetchProperty::aggregate(ExpressionDescription{key, "min:", key, AttributeType::Date});
    for (const QString& key : sums)
        request.propertiesToFetch << FetchProperty::aggregate(ExpressionDescription{key, "sum:", key, AttributeType::Undefined});
    request.propertiesToGroupBy = groupBy;
    QList<TVKRowKey> sumKeys;
    for (const QString& key : sums) sumKeys << tvk_rowKey(key);

    // The slices' fetches run on a reader context below the root of the chain, one
    // slice ahead of the reading here, so the store's work and this queue's overlap.
    // A grouped fetch reads saved data whichever context asks. The analyzer's own
    // context asks when it is the root itself (a child of it would wait for it).
    ManagedObjectContextPtr top = context;
    while (top->parent()) top = top->parent();
    const ManagedObjectContextPtr fetcher =
        top == context ? nullptr
                         : platform::store::ManagedObjectContext::makeChild(top, platform::store::ConcurrencyType::PrivateQueue);
    const qsizetype perFetch = qsizetype(std::clamp<qint64>(kRowsPerFetch / std::max<qint64>(rowsPerProduct, 1), 1, 1000));
    using Answer = std::optional<QList<QVariantMap>>;
    const auto start = [&](qsizetype from) {
        FetchRequest slice = request;
        slice.predicate = tvk_predicateOrNone(format, QVariantList{QVariant::fromValue(productIds.mid(from, perFetch))} + moreArguments);
        auto promise = std::make_shared<std::promise<std::pair<Answer, platform::Error>>>();
        std::future<std::pair<Answer, platform::Error>> answer = promise->get_future();
        const auto run = [promise, slice](const ManagedObjectContextPtr& context) {
            platform::Error error;
            Answer rows = context->fetchDictionaries(slice, &error);
            promise->set_value({std::move(rows), error});
        };
        if (fetcher) fetcher->perform([run, fetcher] { run(fetcher); });
        else run(context);
        return answer;
    };

    TVKRows rows;
    FetchedRowReader reader(sumKeys);
    std::future<std::pair<Answer, platform::Error>> next;
    if (!productIds.isEmpty()) next = start(0);
    for (qsizetype from = 0; from < productIds.size(); from += perFetch) {
        auto [fetched, error] = next.get();
        if (from + perFetch < productIds.size()) next = start(from + perFetch);
        if (!fetched) {
            qWarning("ProductAnalyzer: the fetch of %s failed: %s", qPrintable(entityName),
                     qPrintable(error.localizedDescription()));
            continue;
        }
        rows.reserve(rows.size() + fetched->size());
        for (const QVariantMap& map : *fetched) rows << reader.read(map);
    }
    return rows;
}
