// Type names, the three numeric sets, zero values and property lists of objects.
#include "common/analytics/data_source/data_transform.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

#include <gtest/gtest.h>

namespace {

// An object with declared properties: its own class, then its parent's.
class Declared final : public platform::KeyValueCoding, public KXPropertyListing {
public:
    // The map is left empty here, so every key reads as an invalid QVariant. The column types
    // checked below therefore come from the declarations and not from values.
    QVariant valueForKey(const QString& key) const override { return m_values.value(key); }
    // "units" is declared by both classes with different types, which shows whose declaration
    // wins. "count" and "tags" have types that the property list leaves out.
    QList<QList<KXPropertyDeclaration>> declaredPropertiesByClass() const override {
        return {{{"name", "NSString"}, {"units", "NSNumber"}, {"count", "int"}, {"tags", "NSArray"}},
                {{"date", "NSDate"}, {"price", "NSDecimalNumber"}, {"units", "NSDecimalNumber"}}};
    }
    QVariantMap m_values;
};

}  // namespace

TEST(DataSourceTypes, TheThreeNumericSetsDifferWhereTheyShould) {
    struct Case {
        const char* type;
        bool zero, plain, wide;
    };
    const Case cases[] = {
        {"f", true, true, true},           {"d", true, true, true},
        {"l", true, true, true},           {"i", true, true, true},
        {"NSNumber", true, true, true},    {"NSDecimalNumber", true, true, true},
        {"NSCFNumber", true, false, true}, {"__NSCFNumber", false, false, true},
        {"NSString", false, false, false}, {"NSDate", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // "NSCFNumber" has a zero value but is not in the plain set, and "__NSCFNumber" is in the
        // wide set alone. Swapping one set for another therefore changes which columns get summed
        // or zeroed.
        EXPECT_EQ(kx_types::isInZeroValueSet(c.type), c.zero);
        EXPECT_EQ(kx_types::isInPlainNumericSet(c.type), c.plain);
        EXPECT_EQ(kx_types::isInWideNumericSet(c.type), c.wide);
    }
    const KXColumnTypes table = {{"b", "__NSCFNumber"}, {"a", "NSNumber"}, {"c", "NSString"}, {"d", "NSCFNumber"}};
    // Without a second argument the plain set decides, so only "a" is found. Passing an exclusion
    // list, even an empty one, switches to the wide set. Names come back sorted, not in the order
    // written.
    EXPECT_EQ(KXDataTransform::arrayOfNumericProperties(table), QStringList({"a"}));
    EXPECT_EQ(KXDataTransform::arrayOfNumericProperties(table, {}), QStringList({"a", "b", "d"}));
    EXPECT_EQ(KXDataTransform::arrayOfNumericProperties(table, {"b"}), QStringList({"a", "d"}));
}

TEST(DataSourceTypes, ZeroValuesPerTypeName) {
    EXPECT_EQ(kx_types::zeroValue("NSString"), QVariant(QString("")));
    EXPECT_EQ(kx_types::zeroValue("NSDecimalNumber").toLongLong(), 0);
    // The zero of a date column is the Unix epoch, not an empty date.
    EXPECT_EQ(kx_types::zeroValue("NSDate").value<platform::Date>().unixSeconds(), 0.0);
    EXPECT_FALSE(kx_types::zeroValue("__NSCFNumber").isValid());
    EXPECT_FALSE(kx_types::zeroValue("NSArray").isValid());
}

TEST(DataSourceTypes, PropertyListsTakeTheFourKindsAndAncestorsWin) {
    auto object = std::make_shared<Declared>();
    const KXColumnTypes types = KXDataTransform::getProperties(platform::objectVariant(object));
    // The parent's NSDecimalNumber replaces the NSNumber that the object's own class declares for
    // "units".
    EXPECT_EQ(types, (KXColumnTypes{
                         {"name", "NSString"}, {"units", "NSDecimalNumber"}, {"date", "NSDate"}, {"price", "NSDecimalNumber"}}));
    // A plain text is no object with declared properties, so it gives an empty table instead of
    // failing.
    EXPECT_TRUE(KXDataTransform::getProperties(QVariant("text")).isEmpty());

    const KXColumnTypes fromMap = KXDataTransform::getPropertiesFromDictionary(
        {{"t", "Box"}, {"n", 3}, {"x", 2.5}, {"p", QVariant::fromValue(platform::Decimal::fromString("1.5"))}});
    // Integers and doubles read from a map get the same type name, one that the plain numeric set
    // does not hold.
    EXPECT_EQ(fromMap.value("n"), "__NSCFNumber");
    EXPECT_EQ(fromMap.value("x"), "__NSCFNumber");
    EXPECT_EQ(fromMap.value("t"), "__NSCFString");
    EXPECT_EQ(fromMap.value("p"), "NSDecimalNumber");
}
