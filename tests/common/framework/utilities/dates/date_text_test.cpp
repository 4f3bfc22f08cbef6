/*
 * Checks the functions that read a Date from text and write one as text under a format, a time
 * zone and a locale. Expected instants are built in UTC, so a wrong zone shows up as shifted
 * hours. Text that does not fit its format, and a null Date, come back as null values. The last
 * check writes an instant in the system zone and reads it back.
 */
#include "common/framework/utilities/dates/date_text.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include <unicode/locid.h>

using platform::Date;
using platform::TimeZone;

namespace {

using testing_support::utc;

}  // namespace

TEST(DateText, ReadsOnlyTextThatFitsTheFormat) {
    EXPECT_TRUE(kxf_dateFromString("2013-01-15", "MM-dd-yyyy").isNull());
    EXPECT_TRUE(kxf_dateFromString("2013-02-31", "yyyy-MM-dd").isNull());
    EXPECT_TRUE(kxf_dateFromString("2013-01-15x", "yyyy-MM-dd").isNull());
    EXPECT_TRUE(kxf_dateFromString(QString(), "yyyy-MM-dd").isNull());
    EXPECT_TRUE(kxf_dateFromString("2013-01-15", QString()).isNull());

    const TimeZone tokyo = TimeZone::withName("Asia/Tokyo");
    EXPECT_EQ(kxf_dateFromString("01-15-2013", "MM-dd-yyyy", TimeZone::utc()), utc(2013, 1, 15));
    // Midnight in Tokyo, nine hours ahead of UTC, is 15:00 UTC on the day before.
    EXPECT_EQ(kxf_dateFromString("01-15-2013", "MM-dd-yyyy", tokyo), utc(2013, 1, 14, 15));
    EXPECT_EQ(kxf_dateFromString("15 janvier 2013", "d MMMM yyyy", TimeZone::utc(), "fr"), utc(2013, 1, 15));
    EXPECT_TRUE(kxf_dateFromString("15 janvier 2013", "d MMMM yyyy", TimeZone::utc()).isNull());

    // No zone: the system zone.
    const Date local = kxf_dateFromString("2013-01-15", "yyyy-MM-dd");
    ASSERT_FALSE(local.isNull());
    // Local midnight plus the zone's offset is UTC midnight, so the expected value does not depend
    // on the machine's zone.
    EXPECT_EQ(local.addingSeconds(TimeZone::system().secondsFromGMT(local)), utc(2013, 1, 15));
}

TEST(DateText, WritesWithTheFormatZoneAndLocale) {
    const Date moment = utc(2013, 1, 15, 10, 20, 30);
    EXPECT_EQ(kxf_toStringWithFormat(moment, "yyyy-MM-dd HH:mm", TimeZone::withName("Asia/Tokyo")), "2013-01-15 19:20");
    EXPECT_EQ(kxf_toStringWithFormat(moment, "MMMM", TimeZone::utc(), "it"), "gennaio");
    EXPECT_TRUE(kxf_toStringWithFormat(Date(), "yyyy").isNull());
    EXPECT_TRUE(kxf_toString(Date()).isNull());

    // English month names whatever the user's locale, when no locale is given.
    const QString month = [&] {
        testing_support::ScopedUserLocale user("fr_FR");
        return kxf_toStringWithFormat(moment, "MMMM", TimeZone::utc());
    }();
    EXPECT_EQ(month, "January");

    // The system zone with its offset; reads back to the same instant.
    const QString text = kxf_toString(moment);
    // At +1400 the text reads 00:20:30 on the 16th, hence both days; the fixed 20:30 relies on a
    // whole-hour offset.
    EXPECT_TRUE(QRegularExpression("^2013-01-1[56]T\\d\\d:20:30[+-]\\d{4}$").match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(kxf_dateFromString(text, "yyyy-MM-dd'T'HH:mm:ssZZ"), moment);
}
