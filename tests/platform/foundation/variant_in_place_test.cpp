#include "platform/foundation/variant_in_place.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

#include <gtest/gtest.h>

using platform::Date;
using platform::Decimal;

// A value made in place is the QVariant QVariant::fromValue makes: same type, same
// value, copies and conversions alike, and nothing of the QVariant it replaced.
TEST(VariantInPlace, MakesWhatFromValueMakes) {
    const Decimal price = Decimal::fromString(QStringLiteral("-1234.5678"));
    const Date day = Date::fromReferenceSeconds(86400.0 * 4000);
    const QVariant made[] = {platform::variantInPlace<qint64>(-42), platform::variantInPlace(price),
                             platform::variantInPlace(day)};
    const QVariant expected[] = {QVariant::fromValue<qint64>(-42), QVariant::fromValue(price), QVariant::fromValue(day)};
    for (size_t i = 0; i < std::size(made); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i].metaType(), expected[i].metaType());
        EXPECT_EQ(made[i].typeId(), expected[i].typeId());
        EXPECT_TRUE(made[i].isValid());
        EXPECT_FALSE(made[i].isNull());
        EXPECT_EQ(made[i], expected[i]);
        const QVariant copy = made[i];  // NOLINT: the copy is the point
        EXPECT_EQ(copy, expected[i]);
        EXPECT_EQ(made[i].toString(), expected[i].toString());
    }
    EXPECT_EQ(made[0].toLongLong(), -42);
    EXPECT_EQ(made[1].value<Decimal>(), price);
    EXPECT_EQ(made[2].value<Date>(), day);

    // Set into a vector's empty slot, as rows are filled.
    std::vector<QVariant> row(2);
    platform::setVariantInPlace(row[1], price);
    EXPECT_FALSE(row[0].isValid());
    EXPECT_EQ(row[1], QVariant::fromValue(price));

    EXPECT_TRUE(platform::variantHolds<qint64>(made[0]));
    EXPECT_TRUE(platform::variantHolds<qint64>(QVariant(qint64(7))));
    EXPECT_TRUE(platform::variantHolds<Decimal>(made[1]));
    EXPECT_FALSE(platform::variantHolds<Decimal>(made[0]));
    EXPECT_FALSE(platform::variantHolds<qint64>(QVariant(7)));  // an int is no qint64
    EXPECT_FALSE(platform::variantHolds<QString>(QVariant()));
    EXPECT_TRUE(platform::variantHolds<QString>(QVariant(QStringLiteral("x"))));
}
