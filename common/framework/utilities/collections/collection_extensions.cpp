/*
 * Holds the collection helpers that need no templates: dictionaries from flat key and value lists,
 * joined text keys, set flattening, index path conversion, delayed calls and change announcements.
 * The conversions are independent of each other and leave their arguments alone; a
 * KXCollectionException reports an odd component count or a value that is no index. The delayed
 * calls share one list per thread, so scheduling, cancelling and counting see the same calls only
 * when made from the same thread, and that thread must run an event loop for the timers to fire.
 */
#include "common/framework/utilities/collections/collection_extensions.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// --- Components and combined keys ---

QHash<platform::VariantKey, QVariant> kxf_dictionaryFromComponents(const QVariantList& components) {
    // Checked before anything is built, so the loop can read index i + 1 without a bounds test. An
    // empty list passes and gives an empty dictionary.
    if (components.size() % 2 != 0)
        throw KXCollectionException(
            kKXArrayInvalidIndexException, QStringLiteral("kxf_dictionaryFromComponents"),
            QStringLiteral("NSArray dictionaryFromComponents can only operate on arrays with an even number of components"));
    QHash<platform::VariantKey, QVariant> result;
    for (qsizetype i = 0; i < components.size(); i += 2) {
        const QVariant& key = components.at(i);
        const QVariant& value = components.at(i + 1);
        // A pair is skipped when either half is an invalid QVariant. The null placeholder is a
        // valid QVariant and stays. A repeated key keeps its last value.
        if (key.isValid() && value.isValid()) result.insert(platform::VariantKey(key), value);
    }
    return result;
}

QHash<QString, QString> kxf_dictionaryFromComponents(const QStringList& components) {
    if (components.size() % 2 != 0)
        throw KXCollectionException(
            kKXArrayInvalidIndexException, QStringLiteral("kxf_dictionaryFromComponents"),
            QStringLiteral("NSArray dictionaryFromComponents can only operate on arrays with an even number of components"));
    QHash<QString, QString> result;
    // Unlike the QVariant overload this drops no pair, and empty texts count as well; "a", "1",
    // "a", "2" gives the single entry a with 2.
    for (qsizetype i = 0; i < components.size(); i += 2) result.insert(components.at(i), components.at(i + 1));
    return result;
}

QString kxf_combinedKeyForObjects(const QVariantList& values) {
    QStringList texts;
    texts.reserve(values.size());
    for (const QVariant& value : values) texts.append(platform::describeValue(value));
    return texts.join(QLatin1Char(';'));
}

// Order is part of the key: "a", "b" gives "a;b", while "b", "a" gives "b;a".
QString kxf_combinedKeyForObjects(const QStringList& values) { return values.join(QLatin1Char(';')); }

// --- Sets ---

QSet<platform::VariantKey> kxf_setByFlatteningSet(const QSet<platform::VariantKey>& set) {
    // Only one level is opened: the members 1 and {2, {3}} become 1, 2 and {3}. Members that turn
    // out equal merge into one.
    QSet<platform::VariantKey> result;
    for (const platform::VariantKey& member : set) {
        const QVariant& value = member.value();
        // The exact type is compared because the list branches below read the stored object in
        // place through a static_cast, which is valid only for precisely that type.
        const QMetaType type = value.metaType();
        if (type == QMetaType::fromType<QSet<platform::VariantKey>>()) {
            result.unite(value.value<QSet<platform::VariantKey>>());
        } else if (type == QMetaType::fromType<QVariantList>()) {
            for (const QVariant& item : *static_cast<const QVariantList*>(value.constData())) result.insert(item);
        } else if (type == QMetaType::fromType<QStringList>()) {
            for (const QString& item : *static_cast<const QStringList*>(value.constData())) result.insert(item);
        } else {
            result.insert(member);
        }
    }
    return result;
}

// --- Index paths ---

namespace {

[[noreturn]] void throwNotAnIndex(const QVariant& value) {
    throw KXCollectionException(kKXInvalidArgumentException, QStringLiteral("kxf_indexPathWithIndexes"),
                                QStringLiteral("not an index: %1").arg(platform::describeValue(value)));
}

// Accepts whole numbers from 0 up to the quint64 range, held as integers or floating point. Every
// other type, booleans and texts included, ends in the exception.
quint64 indexFromValue(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::SChar: {
            const qlonglong n = value.toLongLong();
            // Tested before the cast, which would turn -1 into 18446744073709551615.
            if (n < 0) throwNotAnIndex(value);
            return quint64(n);
        }
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return value.toULongLong();
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            // The negated comparison also catches NaN, for which d >= 0.0 is false. The truncation
            // test rejects 2.5, and the upper bound is 2 to the 64th, the first double that
            // quint64 cannot hold; it stops infinity too.
            if (!(d >= 0.0) || std::trunc(d) != d || d >= 18446744073709551616.0) throwNotAnIndex(value);
            return quint64(d);
        }
        default:
            throwNotAnIndex(value);
    }
}

}  // namespace

std::optional<QVariantList> kxf_indexes(const platform::IndexPath& indexPath) {
    if (indexPath.isEmpty()) return std::nullopt;
    QVariantList numbers;
    numbers.reserve(indexPath.length());
    // Stored as qulonglong, a type indexFromValue accepts, so the list can be turned back into a
    // path.
    for (quint64 index : indexPath.indexes()) numbers.append(QVariant::fromValue<qulonglong>(index));
    return numbers;
}

platform::IndexPath kxf_indexPathWithIndexes(const QVariantList& indexes) {
    QList<quint64> path;
    path.reserve(indexes.size());
    // One unusable value throws and abandons the whole path.
    for (const QVariant& value : indexes) path.append(indexFromValue(value));
    return platform::IndexPath(std::move(path));
}

QList<platform::IndexPath> kxf_indexPathsFromArraysOfIndexes(const QVariantList& arrays) {
    QList<platform::IndexPath> paths;
    paths.reserve(arrays.size());
    // An element that cannot convert to a list counts as an empty one and gives a path without
    // indexes.
    for (const QVariant& array : arrays) paths.append(kxf_indexPathWithIndexes(array.toList()));
    return paths;
}

QVariantList kxf_arraysOfIndexesFromIndexPaths(const QList<platform::IndexPath>& indexPaths) {
    QVariantList arrays;
    arrays.reserve(indexPaths.size());
    // The QVariant wrapper keeps each path as one element; appending the bare list would splice
    // its numbers into the result. An empty path becomes an empty list, so positions match the
    // input.
    for (const platform::IndexPath& path : indexPaths) arrays.append(QVariant(kxf_indexes(path).value_or(QVariantList())));
    return arrays;
}

// --- Deferred calls ---

namespace {

// Receiver, selector and argument together identify a call. The receiver is only compared by
// address, and the timer is owned by the DeferredCalls that holds the entry.
struct PendingCall {
    const QObject* receiver;
    QString selector;
    platform::VariantKey argument;
    QTimer* timer;
};

// The pending calls made from one thread. Timers belong to that thread, so only
// it may stop them.
class DeferredCalls {
public:
    // Runs when the thread ends. The timers are deleted directly because deleteLater would need an
    // event loop, and deleting them also drops the connections that captured this object.
    ~DeferredCalls() {
        for (const PendingCall& call : m_calls) delete call.timer;
    }

    void schedule(QObject* receiver, const QString& selector, const QVariant& argument, double delaySeconds,
                  std::function<void()> body) {
        // Seconds become milliseconds, 0.25 giving 250. Negative, infinite and NaN delays become
        // 0, which still fires from the event loop and not inside this call.
        const double ms = std::isfinite(delaySeconds) ? std::max(0.0, delaySeconds * 1000.0) : 0.0;
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        const QPointer<QObject> guard(receiver);
        // The guard turns null when the receiver is destroyed, so the body is not run for a dead
        // object.
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, guard, body = std::move(body)]() {
            const std::function<void()> run = body;  // outlives the connection removed below
            remove(timer);  // before the call, which may reschedule itself
            if (guard && run) run();
        });
        // A destroyed receiver's calls go at once, so a new object at the same
        // address is not matched by them.
        QObject::connect(receiver, &QObject::destroyed, timer, [this, timer]() { remove(timer); });
        m_calls.push_back(PendingCall{receiver, selector, platform::VariantKey(argument), timer});
        // Capped before the cast, since a double beyond the int range cannot be converted.
        timer->start(int(std::min<double>(ms, std::numeric_limits<int>::max())));
    }

    void cancel(const QObject* receiver, const QString& selector, const QVariant& argument) {
        const platform::VariantKey key(argument);
        // Matches are collected first because remove erases from m_calls, which would invalidate
        // the iteration.
        std::vector<QTimer*> cancelled;
        for (const PendingCall& call : m_calls)
            if (call.receiver == receiver && call.selector == selector && call.argument == key) cancelled.push_back(call.timer);
        for (QTimer* timer : cancelled) remove(timer);
    }

    qsizetype count() const { return qsizetype(m_calls.size()); }

private:
    // Does nothing for a timer no longer listed. That matters because the receiver's destroyed
    // connection lasts until the timer is really deleted and may still call this after the entry
    // has gone.
    void remove(QTimer* timer) {
        for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
            if (it->timer == timer) {
                m_calls.erase(it);
                timer->stop();
                timer->disconnect();
                timer->deleteLater();  // it may be the timer whose signal is running
                return;
            }
        }
    }

    std::vector<PendingCall> m_calls;
};

DeferredCalls& deferredCalls() {
    thread_local DeferredCalls calls;
    return calls;
}

}  // namespace

void kxf_rescheduleSelector(QObject* receiver, const QString& selector, const QVariant& argument, double delaySeconds,
                            std::function<void()> call) {
    if (!receiver) return;
    // Cancelling first leaves at most one pending call per receiver, selector and argument. With a
    // delay of 0.3 seconds, calls at 0, 0.1 and 0.2 run only the last body, at about 0.5.
    deferredCalls().cancel(receiver, selector, argument);
    deferredCalls().schedule(receiver, selector, argument, delaySeconds, std::move(call));
}

void kxf_cancelSelector(QObject* receiver, const QString& selector, const QVariant& argument) {
    if (!receiver) return;
    deferredCalls().cancel(receiver, selector, argument);
}

// A call leaves the list before its body runs, so a running call is not counted.
qsizetype kxf_pendingDeferredCallCount() { return deferredCalls().count(); }

// --- Change announcements ---

void tvk_changeValuesForKeys(platform::KeyValueObservable* observable, const QStringList& keys,
                             const std::function<void()>& block) {
    // All keys are announced before the block and again after it, in the same order: will a, will
    // b, block, did a, did b. Without an observable the block still runs.
    if (observable)
        for (const QString& key : keys) observable->willChangeValueForKey(key);
    if (block) block();
    if (observable)
        for (const QString& key : keys) observable->didChangeValueForKey(key);
}
