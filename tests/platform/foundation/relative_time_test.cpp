/*
 * Checks the phrases relativeTimePhrase gives for a date seen from a reference time that is passed
 * in, so no case depends on the real clock. The cases cover both directions, the locale and
 * missing dates.
 */
#include "platform/foundation/relative_time.h"

#include <gtest/gtest.h>

using platform::Date;
using platform::relativeTimePhrase;

TEST(RelativeTime, PicksTheLargestWholeUnit) {
    const Date now = Date::fromReferenceSeconds(400000000.0);
    const double minute = 60, hour = 3600, day = 86400;
    // Remainders are cut off, not rounded: 23.9 hours stay 23, 13 days are 1 week and 800 days are
    // 2 years.
    const struct {
        double offset;
        const char* expected;
    } cases[] = {
        {0, "now"},
        {-59, "now"},
        {-minute, "1 minute ago"},
        {-59 * minute, "59 minutes ago"},
        {-3 * hour, "3 hours ago"},
        {-23.9 * hour, "23 hours ago"},
        {-day, "1 day ago"},
        {2 * day, "in 2 days"},
        {-13 * day, "1 week ago"},
        {-45 * day, "1 month ago"},
        {-400 * day, "1 year ago"},
        {-800 * day, "2 years ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(relativeTimePhrase(now.addingSeconds(c.offset), now, "en_US"), c.expected) << c.offset;
}

TEST(RelativeTime, SpeaksTheLocaleAndNeedsBothDates) {
    const Date now = Date::fromReferenceSeconds(400000000.0);
    EXPECT_EQ(relativeTimePhrase(now.addingSeconds(-3 * 3600), now, "fr"), "il y a 3 heures");
    EXPECT_EQ(relativeTimePhrase(now.addingSeconds(-3 * 3600), now), "3 hours ago");  // the test locale
    // Either date missing gives a null string.
    EXPECT_TRUE(relativeTimePhrase(Date(), now).isNull());
    EXPECT_TRUE(relativeTimePhrase(now, Date()).isNull());
}
