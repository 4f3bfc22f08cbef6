// Rows: cells, zero rows, expressions through the store's engine, cell forms and
// number lists of detail rows.
#include "common/analytics/data_source/data_source.h"
#include "common/framework/utilities/formatting/formatters.h"

#include "platform/foundation/decimal.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

using platform::Date;
using platform::Decimal;
using testing_support::utc;

namespace {

// Building from text keeps the digits exact, which a double literal such as 1.005 could not.
QVariant dec(const char* text) { return QVariant::fromValue(Decimal::fromString(std::string_view(text))); }

// Cells go in through setObject, so an invalid value in the map leaves its cell out altogether.
KXDataSourceObjectPtr rowWith(const QVariantMap& cells) {
    auto row = KXDataSourceObject::create();
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) row->setObject(it.value(), it.key());
    return row;
}

}  // namespace

// Storing an invalid QVariant does nothing: it neither clears a filled cell nor creates an empty
// one.
TEST(DataSourceRow, StoringNoValueKeepsTheCell) {
    auto row = rowWith({{"units", 5}});
    row->setObject(QVariant(), "units");
    row->setValue(QVariant(), "other");
    EXPECT_EQ(row->objectForKey("units").toInt(), 5);
    EXPECT_FALSE(row->contains("other"));
    EXPECT_FALSE(row->valueForKey("missing").isValid());
}

TEST(DataSourceRow, DollarRoundsOnceInDecimalHalfAwayFromZero) {
    struct Case {
        QVariant value;
        const char* text;
    };
    // The double 1.005 lies slightly below its decimal text, so rounding the binary value would
    // give 1.00; the expected 1.01 needs a decimal conversion first. 1.004999 guards against
    // rounding in steps, which would pass through 1.005 and end at 1.01. A negative sign follows
    // the dollar sign. Text, dates and missing cells give "0.00" without a dollar sign.
    const QList<Case> cases = {
        {1.004, "$1.00"},
        {1.005, "$1.01"},
        {dec("1.005"), "$1.01"},
        {dec("1.004999"), "$1.00"},
        {2.675, "$2.68"},
        {-1.005, "$-1.01"},
        {-2.5, "$-2.50"},
        {3, "$3.00"},
        {0.1, "$0.10"},
        {dec("12345678901234.565"), "$12345678901234.57"},
        {QString("1.5"), "0.00"},
        {QVariant(), "0.00"},
        {QVariant::fromValue(utc(2013, 1, 1)), "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rowWith({{"x", c.value}})->dollar("x"), c.text);
    }
}

TEST(DataSourceRow, ZeroRowsFromTheColumnTypeTable) {
    auto row = rowWith({{"units", 7}, {"extra", "kept out"}});
    // Only the type table decides which cells the zero row gets: "extra" has no type and is left
    // out. The type names of "thing" and "n" have no zero value here, so those columns get no cell
    // either.
    row->setPropertyDictionary(std::make_shared<KXColumnTypes>(KXColumnTypes{
        {"name", "NSString"}, {"units", "NSNumber"}, {"date", "NSDate"}, {"thing", "TVKProduct"}, {"n", "__NSCFNumber"}}));
    const auto zero = row->cloneZeroObjectWithPropertyDictionary();
    EXPECT_EQ(
        zero->dictionary(),
        (QVariantMap{{"name", QString("")}, {"units", qint64(0)}, {"date", QVariant::fromValue(Date::fromUnixSeconds(0))}}));
    // The clone carries no type table of its own, but its core object is the row it was made from.
    EXPECT_FALSE(zero->propertyDictionary());
    EXPECT_EQ(platform::objectFromVariant<KXDataSourceObject>(zero->coreObject()), row);
    EXPECT_EQ(KXDataSourceObject::create()->cloneZeroObjectWithPropertyDictionary()->count(), 0);

    // "d" counts as a number type. Unlike the clone above, a row made straight from a type table
    // keeps that same shared table.
    auto types = std::make_shared<KXColumnTypes>(KXColumnTypes{{"a", "d"}, {"b", "NSString"}});
    const auto made = KXDataSourceObject::createZeroObjectWithPropertyDictionary(types);
    EXPECT_EQ(made->propertyDictionary(), types);
    EXPECT_EQ(made->dictionary(), (QVariantMap{{"a", qint64(0)}, {"b", QString("")}}));
}

// Evaluating on a row does not throw. A bad expression or a wrong operand type gives 0, while a
// missing cell gives no value, so callers can tell the two apart only through isValid.
TEST(DataSourceRow, ExpressionsUseTheStoreEngineAndFailAsZero) {
    auto row = rowWith({{"units", 21}, {"price", dec("0.10")}, {"name", "Box"}, {"parts", QVariantList{3, 9, 4}}});
    struct Case {
        const char* expression;
        QVariant expected;
    };
    // Whole numbers divide without truncation, so 21 / 2 is 10.5. The decimal price gives exactly
    // 0.3, where doubles would drift. "parts" adds up to 16, plus 1 makes 17.
    const QList<Case> cases = {
        {"units * 2", 42},
        {"units / 2", 10.5},
        {"price * 3", dec("0.3")},
        {"abs(units - 30)", 9},
        {"max(parts)", 9},
        {"sum(parts) + 1", 17},
        {"sqrt(units + 4)", 5.0},
        {"units *", 0},  // does not parse
        {"name * 2", 0},  // text is no number
        {"missing + 1", QVariant()},  // a missing cell gives no value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const QVariant value = row->evaluateWithString(c.expression);
        // This check comes first because an invalid QVariant also converts to 0.0, which would
        // make "no value" look like a failed expression. Decimals are compared as decimals to keep
        // the check exact.
        if (!c.expected.isValid()) {
            EXPECT_FALSE(value.isValid());
        } else if (c.expected.metaType() == QMetaType::fromType<Decimal>()) {
            EXPECT_EQ(value.value<Decimal>(), c.expected.value<Decimal>());
        } else {
            EXPECT_DOUBLE_EQ(value.toDouble(), c.expected.toDouble());
        }
    }
    // The binding is keyed without the dollar sign: $BONUS is looked up as "BONUS", and 21 + 2
    // gives 23.
    const auto parsed = platform::store::Expression::parse("units + $BONUS");
    EXPECT_EQ(row->evaluateWithExpression(*parsed, {{"BONUS", 2}}).toInt(), 23);
    EXPECT_EQ(row->evaluateWithExpression(*parsed).toInt(), 0);  // the variable is unbound

    // SELF hands back the row itself, which the value keeps alive.
    QVariant self;
    // A weak pointer watches the row without keeping it alive. Once the inner scope ends, the
    // QVariant is the owner left, so clearing it must free the row.
    std::weak_ptr<KXDataSourceObject> watched;
    {
        auto transient = rowWith({{"a", 1}});
        watched = transient;
        self = transient->evaluateWithString("SELF");
    }
    EXPECT_FALSE(watched.expired());
    self = QVariant();
    EXPECT_TRUE(watched.expired());
}

TEST(DataSourceRow, CompareAndTextForms) {
    const Date day = utc(2013, 3, 1, 15, 30);
    auto row = rowWith({{"n", 3}, {"x", 2.5}, {"d", QVariant::fromValue(day)}, {"t", "Box"}, {"p", dec("1.50")}});
    // Numbers compare by value across types, so 3 equals 3.0, but the text "3" does not equal the
    // number.
    EXPECT_TRUE(row->compareValueForKey("n", 3.0));
    EXPECT_FALSE(row->compareValueForKey("n", "3"));
    EXPECT_TRUE(row->compareValueForKey("d", QVariant::fromValue(day)));
    EXPECT_TRUE(row->compareValueForKey("t", "Box"));
    // A missing cell equals nothing, not even an invalid value.
    EXPECT_FALSE(row->compareValueForKey("missing", QVariant()));
    EXPECT_FALSE(row->compareValueForKey("missing", "Box"));

    // A fixed UTC zone keeps the expected date texts independent of the machine's zone.
    const auto formatter = kxf_dateFormatterWithFormat("yyyy-MM-dd HH:mm", platform::TimeZone::utc());
    EXPECT_EQ(row->stringValueForKey("n", formatter), QVariant("3"));
    EXPECT_EQ(row->stringValueForKey("x", formatter), QVariant("2.5"));
    // The decimal loses its trailing zero in text form.
    EXPECT_EQ(row->stringValueForKey("p", formatter), QVariant("1.5"));
    EXPECT_EQ(row->stringValueForKey("d", formatter), QVariant("2013-03-01 15:30"));
    EXPECT_FALSE(row->stringValueForKey("missing", formatter).isValid());
    EXPECT_EQ(row->JSONStringValueForKey("d", formatter), "new Date(\"2013-03-01 15:30\")");
    EXPECT_EQ(row->JSONStringValueForKey("t", formatter), "\"Box\"");
    // In script text a missing cell is the word null, whereas stringValueForKey gives an invalid
    // value.
    EXPECT_EQ(row->JSONStringValueForKey("missing", formatter), "null");
    EXPECT_FLOAT_EQ(row->floatValue("x"), 2.5f);
    EXPECT_EQ(row->floatValue("t"), 0.0f);
}

TEST(DataSourceRow, DetailNumberListsScaleAndFill) {
    auto row = KXDataSourceObject::create();
    row->setAggregateValues({rowWith({{"v", 2}}), rowWith({{"v", 8}})});
    struct Case {
        const char* name;
        QList<double> got, expected;
    };
    // The second argument is a factor and the third a minimum length: short lists are filled with
    // zeros, longer ones are not cut. Scaling to 4 maps the largest value 8 to 4, a factor of 0.5,
    // so 2 becomes 1. A target of 0 leaves the values as they are. A missing column gives one 0
    // per detail row, and with no detail rows the fill alone sets the length.
    const QList<Case> cases = {
        {"plain", row->arrayFromDetailValue("v"), {2, 8}},
        {"fill 5", row->arrayFromDetailValue("v", 1.0, 5), {2, 8, 0, 0, 0}},
        {"fill 1 does not cut", row->arrayFromDetailValue("v", 1.0, 1), {2, 8}},
        {"scale with", row->arrayFromDetailValue("v", 0.5), {1, 4}},
        {"scale to", row->arrayFromDetailValueScaledTo("v", 4), {1, 4}},
        {"scale to 0 keeps", row->arrayFromDetailValueScaledTo("v", 0, 3), {2, 8, 0}},
        {"missing column", row->arrayFromDetailValueScaledTo("w", 10), {0, 0}},
        {"no detail rows", KXDataSourceObject::create()->arrayFromDetailValue("v", 1.0, 2), {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(DataSourceRow, RowsFromObjectsTakeTheDeclaredOrGivenNames) {
    auto source = rowWith({{"a", 1}, {"b", "x"}});
    // Without a name list, withObject copies only declared properties, so a plain row yields an
    // empty one.
    const auto asObject = KXDataSourceObject::withObject(platform::objectVariant(source));
    EXPECT_EQ(asObject->count(), 0);  // a row declares no properties
    // A given name that the source does not have, here "c", is skipped instead of stored as an
    // empty cell.
    const auto named = KXDataSourceObject::withObject(platform::objectVariant(source), {"b", "c"});
    EXPECT_EQ(named->dictionary(), (QVariantMap{{"b", "x"}}));
    // The new row refers to the source itself, not to a copy.
    EXPECT_EQ(platform::objectFromVariant<KXDataSourceObject>(named->coreObject()), source);
}
