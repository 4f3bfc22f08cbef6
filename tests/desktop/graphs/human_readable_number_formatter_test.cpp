// Compact y-axis numbers: the unit is chosen before rounding, and numbers without a
// unit (below 1, 0, negative, 10^12 and above, not a number) fall back to plain text.
#include "desktop/graphs/human_readable_number_formatter.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Each row checks the static scaling call and the formatter's text for one value. 999999 is below
// a million, so it takes K, and 999.999 then rounds to "1000K" instead of moving up to "1M".
TEST(HumanReadableNumberFormatter, WritesNumbersWithUnitsOrFallsBack) {
    const TVKHumanReadableNumberFormatter formatter;
    struct Case {
        double value;
        const char* compact;  // nullptr: no unit
        // Expected even without a unit: 0.5 gives "0" and 0.75 gives "1".
        const char* text;
    };
    const Case cases[] = {
        {1, "1", "1"},
        {999, "999", "999"},
        {999.6, "1000", "1000"},
        {1000, "1K", "1K"},
        {1500, "2K", "2K"},
        {12345, "12K", "12K"},
        {999999, "1000K", "1000K"},
        {1000000, "1M", "1M"},
        {3400000, "3M", "3M"},
        {3400000000, "3B", "3B"},
        {999e9, "999B", "999B"},
        {1e12, nullptr, "1000000000000"},
        {0, nullptr, "0"},
        {0.5, nullptr, "0"},
        {0.75, nullptr, "1"},
        {-3, nullptr, "-3"},
        {-1234.4, nullptr, "-1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<QString> compact = TVKHumanReadableNumberFormatter::humanReadableStringFromNumber(c.value);
        // An empty optional never equals a QString, so a missing unit fails here without being
        // dereferenced.
        if (c.compact) EXPECT_EQ(compact, QString::fromLatin1(c.compact));
        else EXPECT_FALSE(compact.has_value());
        EXPECT_EQ(formatter.stringFromNumber(c.value).toStdString(), c.text);
    }
}

TEST(HumanReadableNumberFormatter, NonFiniteNumbersGetNoUnit) {
    // NaN compares false with every bound, so a range check that only rejects values outside its
    // limits would let it through.
    for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(TVKHumanReadableNumberFormatter::humanReadableStringFromNumber(value).has_value());
}

TEST(HumanReadableNumberFormatter, UnitsStopAtBillions) {
    // Index 0 has a unit, the empty one, so 999 stays "999"; only an index past B yields no value.
    EXPECT_EQ(TVKHumanReadableNumberFormatter::unitForIndex(0), QString());
    EXPECT_EQ(TVKHumanReadableNumberFormatter::unitForIndex(3), QStringLiteral("B"));
    EXPECT_FALSE(TVKHumanReadableNumberFormatter::unitForIndex(4).has_value());
}

TEST(HumanReadableNumberFormatter, ObjectValuesThatAreNoNumbersAreNotScaled) {
    const TVKHumanReadableNumberFormatter formatter;
    // 2.5 becomes 3, so a tie does not go to the even digit here.
    EXPECT_EQ(formatter.stringForObjectValue(QVariant(2500)), QStringLiteral("3K"));
    EXPECT_EQ(formatter.stringForObjectValue(QVariant(0.25)), QStringLiteral("0"));
    // QVariant could convert this text to 2500, so the stored type decides, not whether a
    // conversion would succeed.
    EXPECT_EQ(formatter.stringForObjectValue(QVariant(QStringLiteral("2500"))), QString());
    EXPECT_EQ(formatter.stringForObjectValue(QVariant(QDateTime::currentDateTime())), QString());
    EXPECT_EQ(formatter.stringForObjectValue(QVariant()), QString());
}
