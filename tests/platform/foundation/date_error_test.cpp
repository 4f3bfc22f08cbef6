/*
 * Pins down how Date, Error and TimeZone compare and how their empty states behave. Dates are
 * built from seconds and compared by exact instant, an Error describes itself by its own text or
 * by its domain and code, and a zone looked up by name gives an offset that depends on the date
 * asked about.
 */
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"

#include <gtest/gtest.h>

#include <unordered_set>

using platform::Date;
using platform::Error;

TEST(Date, EqualityIsByExactInstantAndNoDateIsItsOwnValue) {
    const Date a = Date::fromReferenceSeconds(100.0);
    EXPECT_EQ(a, Date::fromUnixSeconds(100.0 + Date::kReferenceTo1970));
    EXPECT_NE(a, a.addingSeconds(1e-6));
    EXPECT_NE(a, Date());
    EXPECT_EQ(Date(), Date());
    // No date sorts before real instants, here one about 31.7 years before the reference point.
    EXPECT_LT(Date(), Date::fromReferenceSeconds(-1e9));
    EXPECT_TRUE(Date().addingSeconds(5).isNull());

    // Date-keyed tables rely on -0 and +0 being one key.
    std::unordered_set<Date> set{Date::fromReferenceSeconds(0.0), Date::fromReferenceSeconds(-0.0)};
    // The two zeros compare equal as doubles but differ in the sign bit, so a hash over the raw
    // bits could leave two entries.
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(Date::fromReferenceSeconds(0).debugString(), "2001-01-01T00:00:00.000Z");
}

TEST(Error, DescriptionFallsBackToDomainAndCode) {
    const Error e = Error::make("com.example.test", 7, "Broken");
    EXPECT_EQ(e.localizedDescription(), "Broken");
    EXPECT_TRUE(e.localizedFailureReason().isEmpty());
    const Error bare("com.example.test", 3);
    EXPECT_TRUE(bare.localizedDescription().contains("com.example.test"));
    EXPECT_TRUE(Error().isNull());
    EXPECT_FALSE(bare.isNull());
}

#include "platform/foundation/time_zone.h"

TEST(TimeZone, NamesAndOffsets) {
    using platform::TimeZone;
    // 2013-07-01 12:00 UTC: Pacific daylight time, UTC-7.
    const Date july = Date::fromUnixSeconds(1372680000);
    const Date january = Date::fromUnixSeconds(1357041600);
    for (const char* name : {"US/Pacific", "America/Los_Angeles"}) {
        const TimeZone zone = TimeZone::withName(name);
        ASSERT_FALSE(zone.isNull()) << name;
        // The identifier stays as asked for: US/Pacific is not turned into America/Los_Angeles.
        EXPECT_EQ(zone.identifier(), name);
        EXPECT_EQ(zone.secondsFromGMT(july), -7 * 3600) << name;
        EXPECT_EQ(zone.secondsFromGMT(january), -8 * 3600) << name;
        EXPECT_TRUE(zone.isDaylightSavingTime(july));
    }
    EXPECT_TRUE(TimeZone::withName("Not/AZone").isNull());
    EXPECT_EQ(TimeZone::withAbbreviation("UTC").secondsFromGMT(july), 0);
    // CTest sets TZ for every run; by hand it may be unset.
    if (qEnvironmentVariableIsSet("TZ")) {
        EXPECT_EQ(TimeZone::system().identifier(), QString::fromLocal8Bit(qgetenv("TZ")));
    }
}
