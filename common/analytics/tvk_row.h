#pragma once
// One row of a live data source: a small map from key to value, kept compact
// because a query may hold hundreds of thousands of rows of some thirty figures.
//
// Keys are interned once per process (tvk_rowKey) and stored as 16-bit numbers;
// each entry is 16 bytes. Integers, doubles, dates and decimals whose coefficient
// fits 63 bits are held in the entry itself; wider decimals and every other value
// (texts, store objects, ids, maps) are held in a value of their own. Reading gives
// the value as a QVariant, as a map would; a missing key reads as an invalid
// QVariant. Entries keep the order in which keys were first inserted. Values held
// apart are shared between copies of a row (counted), so copying rows is cheap.

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

using TVKRowKey = quint16;

// The number of a key text, made on first use (any thread).
TVKRowKey tvk_rowKey(const QString& key);
const QString& tvk_rowKeyText(TVKRowKey key);

class TVKRow {
public:
    TVKRow() = default;
    TVKRow(std::initializer_list<std::pair<QString, QVariant>> entries);
    TVKRow(const TVKRow& other);
    TVKRow(TVKRow&& other) noexcept = default;
    TVKRow& operator=(const TVKRow& other);
    TVKRow& operator=(TVKRow&& other) noexcept;
    ~TVKRow();

    static TVKRow fromMap(const QVariantMap& map);
    QVariantMap toMap() const;

    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    bool contains(TVKRowKey key) const { return find(key) >= 0; }
    bool contains(const QString& key) const { return contains(tvk_rowKey(key)); }
    QVariant value(TVKRowKey key) const;
    QVariant value(const QString& key) const { return value(tvk_rowKey(key)); }
    // The value as a decimal when it is a number (a decimal, an integer, a double);
    // none when missing or no number.
    std::optional<platform::Decimal> decimal(TVKRowKey key) const;
    // What kind of number the value is: none (missing, or no number), an integer
    // (booleans too), a double or a decimal.
    enum class NumberKind { None, Integer, Double, Decimal };
    NumberKind numberKind(TVKRowKey key) const;
    // The date; none when missing or no date.
    std::optional<platform::Date> date(TVKRowKey key) const;
    // An invalid value removes the key.
    void insert(TVKRowKey key, const QVariant& value);
    void insert(const QString& key, const QVariant& value) { insert(tvk_rowKey(key), value); }
    void insertDecimal(TVKRowKey key, const platform::Decimal& value);
    // The same for a key the row does not hold yet (not checked): no search.
    void appendNew(TVKRowKey key, const QVariant& value);
    void appendNewDecimal(TVKRowKey key, const platform::Decimal& value);
    // The other row's value of the key, sharing its storage (rows of one product
    // share one product value); the key is removed when the other row lacks it.
    void insertFrom(TVKRowKey key, const TVKRow& other);
    bool remove(TVKRowKey key);
    bool remove(const QString& key) { return remove(tvk_rowKey(key)); }
    QVariant take(const QString& key);
    QStringList keys() const;
    void reserve(qsizetype n) { m_entries.reserve(size_t(n)); }

    // Calls f(key text, value) for every entry in order.
    template <class F>
    void forEach(F&& f) const {
        for (const Entry& e : m_entries) f(tvk_rowKeyText(e.key), read(e));
    }

private:
    enum Kind : quint8 { Int, Double, Bool, InlineDecimal, DateValue, NullDate, Boxed };
    struct Entry {
        TVKRowKey key = 0;
        Kind kind = Int;
        bool negative = false;
        qint32 exponent = 0;
        union {
            qint64 i;
            double d;
            quint64 coefficient;
            struct Box* boxed;  // shared between copies, counted
        };
    };
    static_assert(sizeof(Entry) == 16);

    int find(TVKRowKey key) const {
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].key == key) return int(i);
        return -1;
    }
    static QVariant read(const Entry& e);
    static void release(Entry& e);
    static Entry copyOf(const Entry& e);
    Entry& slot(TVKRowKey key);
    Entry& newSlot(TVKRowKey key);
    static void store(Entry& e, const QVariant& value);
    static void storeDecimal(Entry& e, const platform::Decimal& value);

    std::vector<Entry> m_entries;
};

Q_DECLARE_METATYPE(TVKRow)
