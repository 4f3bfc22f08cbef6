/*
 * Keeps rows as flat vectors of small tagged entries and turns key texts into numbers through one
 * process-wide table. Writing goes through slot() or newSlot(), which hand back an entry that owns
 * nothing, and then through store() or storeDecimal(), which choose its kind; read() turns that
 * kind back into a QVariant. Entry has no destructor, so the row itself must call release() before
 * an entry is overwritten, erased or dropped, and copyOf() whenever one is duplicated. Rows take
 * no lock of their own; only the key table does.
 */
#include "common/analytics/tvk_row.h"

#include <QHash>
#include <QReadWriteLock>

#include <deque>

using platform::Date;
using platform::Decimal;

namespace {

// Texts stay where they are once made (a deque never moves its elements), so a
// reference to one stays good while others are added.
struct KeyTable {
    QReadWriteLock lock;
    // The number of a text is its index in texts, so both containers must grow together under the
    // write lock.
    QHash<QString, TVKRowKey> numbers;
    std::deque<QString> texts;
};

// Made on the first call, so keys may be asked for even while other static objects are being
// initialised.
KeyTable& keyTable() {
    static KeyTable table;
    return table;
}

constexpr quint64 kInlineLimit = quint64(1) << 63;

}  // namespace

// Stands outside the unnamed namespace because the header's "struct Box*" names a type of the
// global namespace. The count starts at 1 for the entry that makes the box. The value is not
// changed after that, which is what lets several rows share it.
struct Box {
    explicit Box(const QVariant& v) : value(v) {}
    QAtomicInt ref{1};
    QVariant value;
};

TVKRowKey tvk_rowKey(const QString& key) {
    KeyTable& table = keyTable();
    {
        QReadLocker locker(&table.lock);
        const auto it = table.numbers.constFind(key);
        if (it != table.numbers.constEnd()) return *it;
    }
    // The read lock is gone by now and another thread may have added the key in between, so the
    // table is searched again; without that, one text could get two numbers.
    QWriteLocker locker(&table.lock);
    const auto it = table.numbers.constFind(key);
    if (it != table.numbers.constEnd()) return *it;
    // Numbers run from 0 to 65534; one more distinct text ends the process. Asking a row for a
    // text key, even with contains(), also takes a number, so texts of unlimited variety do not
    // belong here.
    if (table.texts.size() >= 0xFFFF) qFatal("TVKRow: too many distinct keys");
    const TVKRowKey number = TVKRowKey(table.texts.size());
    table.texts.push_back(key);
    table.numbers.insert(key, number);
    return number;
}

const QString& tvk_rowKeyText(TVKRowKey key) {
    KeyTable& table = keyTable();
    QReadLocker locker(&table.lock);
    // The reference outlives the lock, which the deque allows. A number that tvk_rowKey never gave
    // out makes at() throw.
    return table.texts.at(key);
}

TVKRow::TVKRow(std::initializer_list<std::pair<QString, QVariant>> entries) {
    m_entries.reserve(entries.size());
    for (const auto& [key, value] : entries) insert(key, value);
}

TVKRow::TVKRow(const TVKRow& other) {
    // With all room taken first, no push_back can fail after copyOf() has counted a reference that
    // nobody would give back.
    m_entries.reserve(other.m_entries.size());
    for (const Entry& e : other.m_entries) m_entries.push_back(copyOf(e));
}

TVKRow& TVKRow::operator=(const TVKRow& other) {
    if (this != &other) {
        // The copy is complete before this row lets go of anything, so a failed allocation leaves
        // the row as it was.
        TVKRow copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TVKRow& TVKRow::operator=(TVKRow&& other) noexcept {
    if (this != &other) {
        // Assigning the vector would drop the old entries without giving back their boxes, so they
        // are released first.
        for (Entry& e : m_entries) release(e);
        m_entries = std::move(other.m_entries);
        other.m_entries.clear();
    }
    return *this;
}

TVKRow::~TVKRow() {
    for (Entry& e : m_entries) release(e);
}

TVKRow TVKRow::fromMap(const QVariantMap& map) {
    TVKRow row;
    row.reserve(map.size());
    // Entries arrive in the map's key order, and insert() leaves out invalid values.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) row.insert(it.key(), it.value());
    return row;
}

QVariantMap TVKRow::toMap() const {
    QVariantMap map;
    for (const Entry& e : m_entries) map.insert(tvk_rowKeyText(e.key), read(e));
    return map;
}

// Gives back the entry's share of a box and deletes the box with the last share. The entry becomes
// integer 0 with its key kept, so releasing it again does no harm.
void TVKRow::release(Entry& e) {
    if (e.kind == Boxed && !e.boxed->ref.deref()) delete e.boxed;
    e.kind = Int;
    e.i = 0;
}

// The plain copy duplicates the box pointer, so the count must go up with it. Whoever receives the
// copy owes one release().
TVKRow::Entry TVKRow::copyOf(const Entry& e) {
    if (e.kind == Boxed) e.boxed->ref.ref();
    return e;
}

QVariant TVKRow::read(const Entry& e) {
    switch (e.kind) {
        case Int:
            // Integers come back as qint64 whatever width went in: a stored short 5 reads as a
            // 64-bit 5.
            return QVariant::fromValue(e.i);
        case Double:
            return QVariant(e.d);
        case Bool:
            return QVariant(e.i != 0);
        case InlineDecimal:
            return QVariant::fromValue(Decimal::fromParts(e.negative, e.coefficient, e.exponent));
        case DateValue:
            return QVariant::fromValue(Date::fromReferenceSeconds(e.d));
        case NullDate:
            return QVariant::fromValue(Date());
        case Boxed:
            return e.boxed->value;
    }
    return {};
}

QVariant TVKRow::value(TVKRowKey key) const {
    const int at = find(key);
    return at < 0 ? QVariant() : read(m_entries[size_t(at)]);
}

// Booleans count as 0 or 1. A boxed decimal that is NaN gives none here, although numberKind()
// still calls it a decimal. Texts and dates give none.
std::optional<Decimal> TVKRow::decimal(TVKRowKey key) const {
    const int at = find(key);
    if (at < 0) return std::nullopt;
    const Entry& e = m_entries[size_t(at)];
    switch (e.kind) {
        case Int:
            return Decimal::fromInt64(e.i);
        case Bool:
            return Decimal::fromInt64(e.i);
        case Double:
            return Decimal::fromDouble(e.d);
        case InlineDecimal:
            return Decimal::fromParts(e.negative, e.coefficient, e.exponent);
        case Boxed:
            if (e.boxed->value.metaType() == QMetaType::fromType<Decimal>() && !e.boxed->value.value<Decimal>().isNaN())
                return e.boxed->value.value<Decimal>();
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

TVKRow::NumberKind TVKRow::numberKind(TVKRowKey key) const {
    const int at = find(key);
    if (at < 0) return NumberKind::None;
    const Entry& e = m_entries[size_t(at)];
    switch (e.kind) {
        case Int:
        case Bool:
            return NumberKind::Integer;
        case Double:
            return NumberKind::Double;
        case InlineDecimal:
            return NumberKind::Decimal;
        case Boxed:
            return e.boxed->value.metaType() == QMetaType::fromType<Decimal>() ? NumberKind::Decimal : NumberKind::None;
        default:
            return NumberKind::None;
    }
}

std::optional<Date> TVKRow::date(TVKRowKey key) const {
    const int at = find(key);
    if (at < 0) return std::nullopt;
    const Entry& e = m_entries[size_t(at)];
    if (e.kind == DateValue) return Date::fromReferenceSeconds(e.d);
    // A null date that was stored is a result holding Date(), unlike a missing key, which is no
    // result at all.
    if (e.kind == NullDate) return Date();
    return std::nullopt;
}

// Finds the entry to overwrite, or appends one. An existing key keeps its place in the order, and
// its old value is released here, so the caller must store a new one. The reference holds only
// until the vector next changes.
TVKRow::Entry& TVKRow::slot(TVKRowKey key) {
    const int at = find(key);
    if (at >= 0) {
        release(m_entries[size_t(at)]);
        return m_entries[size_t(at)];
    }
    return newSlot(key);
}

TVKRow::Entry& TVKRow::newSlot(TVKRowKey key) {
    Entry e;
    e.key = key;
    e.i = 0;
    m_entries.push_back(e);
    return m_entries.back();
}

void TVKRow::storeDecimal(Entry& e, const Decimal& value) {
    const unsigned __int128 coefficient = value.coefficient();
    // The sign has its own flag, so only the size of the coefficient counts: 9223372036854775807
    // (2^63 - 1) stays inline, 9223372036854775808 is boxed. NaN is boxed too, since the inline
    // parts have no mark for it.
    if (!value.isNaN() && coefficient < kInlineLimit) {
        e.kind = InlineDecimal;
        e.negative = value.isNegative();
        e.exponent = value.exponent();
        e.coefficient = quint64(coefficient);
    } else {
        e.kind = Boxed;
        e.boxed = new Box(QVariant::fromValue(value));
    }
}

// Expects an entry that owns nothing, as slot() and newSlot() return: the union is overwritten
// without a release. Decimal and Date are compared as meta types because their ids are given at
// run time and cannot be case labels.
void TVKRow::store(Entry& e, const QVariant& value) {
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<Decimal>()) {
        storeDecimal(e, *static_cast<const Decimal*>(value.constData()));
        return;
    }
    switch (type.id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UInt:
            e.kind = Int;
            e.i = value.toLongLong();
            return;
        case QMetaType::Bool:
            e.kind = Bool;
            e.i = value.toBool() ? 1 : 0;
            return;
        case QMetaType::Double:
            e.kind = Double;
            e.d = value.toDouble();
            return;
        default:
            break;
    }
    if (type == QMetaType::fromType<Date>()) {
        const Date& date = *static_cast<const Date*>(value.constData());
        // A null date gets its own kind, as no number of seconds could stand for it without being
        // mistaken for a real date.
        e.kind = date.isNull() ? NullDate : DateValue;
        e.d = date.isNull() ? 0.0 : date.referenceSeconds();
        return;
    }
    e.kind = Boxed;
    e.boxed = new Box(value);
}

void TVKRow::insertDecimal(TVKRowKey key, const Decimal& value) { storeDecimal(slot(key), value); }

void TVKRow::appendNewDecimal(TVKRowKey key, const Decimal& value) { storeDecimal(newSlot(key), value); }

void TVKRow::insert(TVKRowKey key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    store(slot(key), value);
}

// An invalid value is skipped, not stored. Were the key already present, there would be two
// entries: find() stops at the first, while toMap() ends with the last.
void TVKRow::appendNew(TVKRowKey key, const QVariant& value) {
    if (value.isValid()) store(newSlot(key), value);
}

void TVKRow::insertFrom(TVKRowKey key, const TVKRow& other) {
    const int at = other.find(key);
    if (at < 0) {
        remove(key);
        return;
    }
    // Copied before slot() runs, because slot() may release or move the source entry when both
    // rows are the same object. The copy already holds its own share of the box.
    const Entry copy = copyOf(other.m_entries[size_t(at)]);
    slot(key) = copy;
}

bool TVKRow::remove(TVKRowKey key) {
    const int at = find(key);
    if (at < 0) return false;
    // Erasing alone would leak a box. Later entries move down by one, so indexes from an earlier
    // find() no longer hold.
    release(m_entries[size_t(at)]);
    m_entries.erase(m_entries.begin() + at);
    return true;
}

QVariant TVKRow::take(const QString& key) {
    const TVKRowKey k = tvk_rowKey(key);
    // Read before the removal; the QVariant is a value of its own and stays good after the entry
    // is gone. A missing key gives an invalid one.
    QVariant v = value(k);
    remove(k);
    return v;
}

QStringList TVKRow::keys() const {
    QStringList out;
    for (const Entry& e : m_entries) out << tvk_rowKeyText(e.key);
    return out;
}
