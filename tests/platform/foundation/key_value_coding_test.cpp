/*
 * Checks key paths through objects and maps, and the rules by which loosely typed values are
 * compared, hashed, ordered and described. An invalid QVariant means missing, while the null
 * placeholder is a value that is present, and the tests keep the two apart throughout. Record
 * supplies objects whose properties come from a map, so one path can cross both objects and
 * containers. Equality, hash and order are checked on the same pairs, because a value used as a
 * hash key or sorted must get the same answer from each.
 */
#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/variant_key.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::Date;
using platform::KeyValueCoding;
using platform::VariantKey;

namespace {

// An object whose properties are a map.
class Record : public KeyValueCoding {
public:
    explicit Record(QVariantMap values = {}) : values(std::move(values)) {}
    // An absent key gives an invalid QVariant, which the path functions treat as missing.
    QVariant valueForKey(const QString& key) const override { return values.value(key); }
    QVariantMap values;
};

// Adds no behaviour. It is a distinct class, so that casts can tell it from a plain Record.
class Account : public Record {
public:
    using Record::Record;
};

QVariant object(const std::shared_ptr<Record>& record) { return platform::objectVariant(record); }

}  // namespace

TEST(KeyValueCoding, KeyPathsFollowObjectsAndMaps) {
    auto account = std::make_shared<Record>(QVariantMap{{"name", "Main"}, {"settings", QVariantMap{{"currency", "EUR"}}}});
    auto product = std::make_shared<Record>(QVariantMap{{"account", object(account)}, {"title", "Game"}});
    // The row is a QVariantHash while settings is a QVariantMap, so the paths below step through
    // both container types as well as objects.
    const QVariantHash row{{"product", object(product)}, {"gone", platform::nullValue()}, {"count", 3}};
    const QVariant value(row);

    // The hash yields product, that Record yields account, and that Record's map yields name.
    EXPECT_EQ(platform::valueForKeyPath(value, "product.account.name").toString(), "Main");
    EXPECT_EQ(platform::valueForKeyPath(value, "product.account.settings.currency").toString(), "EUR");
    // The member form starts at the object itself, so the path has no leading "product".
    EXPECT_EQ(product->valueForKeyPath("account.settings.currency").toString(), "EUR");
    EXPECT_EQ(product->valueForKeyPath("title").toString(), "Game");

    // Missing: an absent key, a step through the null placeholder, a step into a
    // value that has no keys, an empty segment, a missing start.
    for (const char* path : {"product.account.owner", "gone.name", "count.value", "product..title", "nothing.at.all"})
        EXPECT_FALSE(platform::valueForKeyPath(value, path).isValid()) << path;
    EXPECT_FALSE(platform::valueForKeyPath(QVariant(), "a").isValid());
    EXPECT_FALSE(platform::valueForKeyPath(QVariant("text"), "length").isValid());

    // A present null placeholder is a value, not a missing one.
    const QVariant gone = platform::valueForKeyPath(value, "gone");
    // Valid, a placeholder, and still covered by isMissingOrNull, which accepts both kinds of
    // absence.
    EXPECT_TRUE(gone.isValid());
    EXPECT_TRUE(platform::isNullPlaceholder(gone));
    EXPECT_TRUE(platform::isMissingOrNull(gone));
    EXPECT_FALSE(platform::isNullPlaceholder(QVariant()));
}

TEST(KeyValueCoding, JsonNullIsTheNullPlaceholder) {
    // Qt decodes a JSON null to a variant holding nullptr. It must count as the placeholder
    // without conversion, while the absent key "c" stays missing.
    const QVariant decoded = QJsonDocument::fromJson(R"({"a": null, "b": 1})").toVariant();
    EXPECT_TRUE(platform::isNullPlaceholder(platform::valueForKeyPath(decoded, "a")));
    EXPECT_FALSE(platform::valueForKeyPath(decoded, "c").isValid());
    EXPECT_EQ(VariantKey(platform::valueForKeyPath(decoded, "a")), VariantKey::null());
}

TEST(KeyValueCoding, ObjectValuesKeepTheObjectAndCastByClass) {
    // Observes the object's lifetime without prolonging it.
    std::weak_ptr<Record> weak;
    QVariant held;
    {
        auto account = std::make_shared<Account>(QVariantMap{{"name", "A"}});
        weak = account;
        // When this scope ends, the variant is the only owner left.
        held = platform::objectVariant(account);
    }
    ASSERT_FALSE(weak.expired()) << "a value holding an object keeps it alive";
    EXPECT_TRUE(platform::isObjectValue(held));
    EXPECT_NE(platform::objectFromVariant<Account>(held), nullptr);
    // The object held is a plain Record, so casting it to the derived class gives null.
    EXPECT_EQ(platform::objectFromVariant<Account>(QVariant::fromValue(platform::KeyValueCodingPtr(std::make_shared<Record>()))),
              nullptr);
    EXPECT_EQ(platform::objectFromVariant(QVariant("x")), nullptr);
    // A null pointer becomes a missing value, not a valid variant around nothing.
    EXPECT_FALSE(platform::objectVariant(platform::KeyValueCodingPtr()).isValid());
    // Overwriting the variant drops the last reference and destroys the object.
    held = QVariant();
    EXPECT_TRUE(weak.expired());
}

namespace {
// Builds decimals from text, so that no digits are lost by passing through a double.
QVariant dec(const char* text) { return QVariant::fromValue(platform::Decimal::fromString(QString::fromLatin1(text))); }
}  // namespace

TEST(VariantKey, EqualityAndHashFollowTheValues) {
    auto a = std::make_shared<Record>(QVariantMap{{"x", 1}});
    // Same contents as a but another object. Objects compare by identity, so the two must differ.
    auto twin = std::make_shared<Record>(QVariantMap{{"x", 1}});
    const Date date = Date::fromReferenceSeconds(378691200.0);
    // NaN is unequal to itself under ==. As a key it has to equal itself, or an entry stored under
    // it could not be found again.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        QVariant a, b;
        bool equal;
        const char* what;
    };
    const Case cases[] = {
        {1, 1.0, true, "int and whole double"},
        {true, 1, true, "YES is 1"},
        {false, 0.0, true, "NO is 0"},
        {5u, qlonglong(5), true, "unsigned and signed"},
        {-0.0, 0, true, "negative zero"},
        {0.5, 0.5, true, "fractions"},
        {nan, nan, true, "not-a-number keys itself"},
        {0.5, 1, false, "different numbers"},
        {"1", 1, false, "text is not a number"},
        {"a", "A", false, "texts by code units"},
        {"é", "é", true, "same text"},
        {platform::nullValue(), QVariant(), false, "null placeholder is not missing"},
        {platform::nullValue(), platform::nullValue(), true, "null placeholder"},
        {QVariant(), QVariant(), true, "missing"},
        {platform::nullValue(), 0, false, "null placeholder is not zero"},
        {QVariant::fromValue(date), QVariant::fromValue(Date::fromReferenceSeconds(378691200.0)), true, "same instant"},
        {QVariant::fromValue(date), QVariant::fromValue(date.addingSeconds(0.001)), false, "other instant"},
        {QVariant::fromValue(date), 378691200.0, false, "date is not a number"},
        {object(a), object(a), true, "same object"},
        {object(a), object(twin), false, "equal-looking objects"},
        {QByteArray("ab"), QByteArray("ab"), true, "bytes"},
        {QByteArray("ab"), "ab", false, "bytes are not text"},
        {dec("2.00"), 2, true, "whole decimal is the integer"},
        {dec("1.50"), dec("1.5"), true, "decimals by value"},
        {dec("0.1"), dec("0.10000000000000000000000000000000000001"), false, "decimals exactly"},
        {dec("0.5"), 0.5, false, "a fractional decimal is not a double"},
    };
    // Each pair goes through the key, valuesEqual and compareValues, which have to agree.
    for (const Case& c : cases) {
        const VariantKey ka(c.a), kb(c.b);
        EXPECT_EQ(ka == kb, c.equal) << c.what;
        EXPECT_EQ(platform::valuesEqual(c.a, c.b), c.equal) << c.what;
        EXPECT_EQ(platform::compareValues(c.a, c.b) == 0, c.equal) << c.what;
        // Hashes are compared only for equal pairs, since unequal values may collide.
        if (c.equal) {
            EXPECT_EQ(qHash(ka, 7), qHash(kb, 7)) << c.what;
        }
    }

    // As hash keys: 1, 1.0 and YES land in one entry, the text "1" in another.
    QHash<VariantKey, int> counts;
    // The variants convert to keys implicitly. The first three all add to the entry for 1, giving
    // it a count of 3.
    for (const QVariant& v : {QVariant(1), QVariant(1.0), QVariant(true), QVariant("1")}) counts[v] += 1;
    EXPECT_EQ(counts.size(), 2);
    EXPECT_EQ(counts.value(1), 3);
    EXPECT_EQ(counts.value("1"), 1);
    // Being equal to the integer 1 does not change the stored type.
    EXPECT_EQ(VariantKey(1.0).value().typeId(), QMetaType::Double) << "the key keeps the value it was made from";

    // Decimals order among all numbers by value.
    EXPECT_LT(platform::compareValues(dec("0.25"), 1), 0);
    EXPECT_GT(platform::compareValues(dec("0.75"), 0.5), 0);
    // As doubles both would round to the same number, because neighbouring doubles of this size
    // are 2048 apart. Only an exact comparison orders them.
    EXPECT_LT(platform::compareValues(dec("-12345678901234567890.5"), dec("-12345678901234567890.25")), 0);
    EXPECT_EQ(platform::describeValue(dec("12.50")), "12.5");
}

// Kinds rank as missing, null placeholder, numbers, text, dates, objects. Among numbers NaN comes
// first and true sorts as 1, between 0.5 and 1.5. The two integers around 2^53 would tie if
// compared as doubles. Text goes by code unit, so "B" (66) precedes "a" (97).
TEST(VariantKey, OrderRanksKindsThenValues) {
    auto a = std::make_shared<Record>();
    // Ascending order; each strictly before the next.
    const QVariantList ascending = {
        QVariant(),
        platform::nullValue(),
        std::numeric_limits<double>::quiet_NaN(),
        -1e300,
        qlonglong(-3),
        0.5,
        true,
        1.5,
        qlonglong(9007199254740992),  // 2^53
        qulonglong(9007199254740993ull),  // not representable as a double
        1e19,
        "",
        "B",
        "a",
        QVariant::fromValue(Date::fromReferenceSeconds(-5)),
        QVariant::fromValue(Date::fromReferenceSeconds(10)),
        object(a),
    };
    // Compares every pair in both directions, not just neighbours, so an order that contradicts
    // itself across kinds is caught too.
    for (qsizetype i = 0; i < ascending.size(); ++i)
        for (qsizetype j = 0; j < ascending.size(); ++j) {
            const int c = platform::compareValues(ascending[i], ascending[j]);
            // The result has to be exactly -1, 0 or 1, not merely of the right sign.
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(c, expected) << i << " vs " << j;
        }
}

TEST(KeyValueCoding, DescriptionsOfValues) {
    auto a = std::make_shared<Record>();
    struct Case {
        QVariant value;
        QString text;
    };
    // Whole doubles print without a fraction and true prints as 1. Dates print in UTC, rounded
    // down to the second: -0.5 gives 23:59:59 on the last day of 1969, where cutting toward zero
    // would give midnight of 1970.
    const Case cases[] = {
        {1, "1"},
        {1.0, "1"},
        {1.5, "1.5"},
        {123456789.0, "123456789"},
        {-2.25, "-2.25"},
        {true, "1"},
        {qulonglong(18446744073709551615ull), "18446744073709551615"},
        {"text", "text"},
        {QVariant(), ""},
        {platform::nullValue(), "<null>"},
        {QVariant::fromValue(Date::fromUnixSeconds(1356998400.75)), "2013-01-01 00:00:00 +0000"},
        {QVariant::fromValue(Date::fromUnixSeconds(-0.5)), "1969-12-31 23:59:59 +0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::describeValue(c.value), c.text) << c.text.toStdString();
    // An object is described by its own description().
    EXPECT_EQ(platform::describeValue(object(a)), a->description());
    EXPECT_TRUE(platform::describeValue(QVariant("")).isEmpty());
}
