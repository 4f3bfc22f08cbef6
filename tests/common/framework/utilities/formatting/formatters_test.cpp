/*
 * Checks the shared number and date formatters, the maker of single date formatters and the
 * writing of unit counts. A shared formatter is made when a thread first asks for it, with the
 * user's locale of that moment, and is then kept in that thread's store under a fixed key. Tests
 * that depend on the locale or on the order of creation therefore run their body on a fresh
 * thread, where nothing has been made yet. The others use the test's own thread.
 */
#include "common/framework/utilities/formatting/formatters.h"

#include "common/framework/utilities/threads/thread_local_cache.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>

#include <unicode/locid.h>

#include <functional>
#include <thread>
#include <vector>

using platform::Date;
using platform::DateFormatter;
using platform::NumberFormatter;
using platform::TimeZone;

namespace {

using testing_support::utc;

// Runs the body on a fresh thread, so that shared formatters it makes are its own.
void onNewThread(const std::function<void()>& body) { std::thread(body).join(); }

// Runs the body on a fresh thread with ICU's default (the user's) locale set to
// the given one, and puts the default back afterwards.
void onNewThreadWithUserLocale(const char* locale, const std::function<void()>& body) {
    // The locale must be set before the thread starts, because a shared formatter keeps the
    // separators it was made with. The join inside onNewThread ends the body before the old locale
    // comes back.
    testing_support::ScopedUserLocale user(locale);
    onNewThread(body);
}

}  // namespace

TEST(Formatters, OneInstancePerThread) {
    const NumberFormatter* mine = &Formatters::sharedCurrencyFormatter();
    EXPECT_EQ(mine, &Formatters::sharedCurrencyFormatter());
    const NumberFormatter* theirs = nullptr;
    const NumberFormatter* theirsAgain = nullptr;
    onNewThread([&] {
        theirs = &Formatters::sharedCurrencyFormatter();
        theirsAgain = &Formatters::sharedCurrencyFormatter();
    });
    // The other thread has ended, so its pointer may dangle and is only compared, never followed.
    // The formatter of this thread still lives, so its address cannot have been reused.
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(theirs, theirsAgain);
}

TEST(Formatters, KeptUnderTheirKeysInTheThreadStore) {
    const QString keys[] = {
        Formatters::kSharedCurrencyFormatterKey, Formatters::kSharedCurrencyFormatterNoZeroesKey,
        Formatters::kSharedNumberFormatterKey,   Formatters::kMediumDateFormatterKey,
        Formatters::kLongDateFormatterKey,       Formatters::kFullDateFormatterKey,
        Formatters::kShortDateFormatterKey,      Formatters::kShortDateTimeFormatterKey,
        Formatters::kLongDateTimeFormatterKey,   Formatters::kUtcServerDateFormatterKey,
    };
    // The set drops duplicates, so a size of 10 means that no two formatters share a key and
    // replace each other in the store.
    EXPECT_EQ(QSet<QString>(std::begin(keys), std::end(keys)).size(), 10);
    onNewThread([] {
        // Made first, then looked up under the exact key.
        const auto expectNumber = [](const NumberFormatter& made, const char* key) {
            // The store is asked with a literal text and not with the constant, so a changed key
            // shows up here. The argument is evaluated first, which makes the formatter before the
            // lookup.
            EXPECT_EQ(&made, kxf_threadLocalObjectForKey<NumberFormatter>(key)) << key;
        };
        const auto expectDate = [](const DateFormatter& made, const char* key) {
            EXPECT_EQ(&made, kxf_threadLocalObjectForKey<DateFormatter>(key)) << key;
        };
        expectNumber(Formatters::sharedCurrencyFormatter(), "FormattersSharedCurrencyFormatter");
        expectNumber(Formatters::sharedCurrencyFormatterNoZeroes(), "FormattersSharedCurrencyFormatterNoZeroes");
        expectNumber(Formatters::sharedNumberFormatter(), "FormattersSharedNumberFormatter");
        expectDate(Formatters::mediumDateFormatter(), "FormattersMediumDateFormatter");
        expectDate(Formatters::longDateFormatter(), "FormattersLongDateFormatter");
        expectDate(Formatters::fullDateFormatter(), "FormattersFullDateFormatter");
        expectDate(Formatters::shortDateFormatter(), "FormattersShortDateFormatter");
        expectDate(Formatters::shortDateTimeFormatter(), "FormattersShortDateTimeFormatter");
        expectDate(Formatters::longDateTimeFormatter(), "FormattersLongDateTimeFormatter");
        expectDate(Formatters::utcServerDateFormatter(), "UTCServerDateFormatter");
    });
}

TEST(Formatters, FullAndLongDateFormattersAreDistinctInEitherOrder) {
    using S = DateFormatter::Style;
    // Were both formatters kept under one key, the second one asked for would come back as the
    // first. Each order needs its own thread, since the formatters of the first round stay in the
    // store of theirs.
    for (bool fullFirst : {true, false}) {
        onNewThread([&] {
            const DateFormatter* full = nullptr;
            const DateFormatter* longer = nullptr;
            if (fullFirst) {
                full = &Formatters::fullDateFormatter();
                longer = &Formatters::longDateFormatter();
            } else {
                longer = &Formatters::longDateFormatter();
                full = &Formatters::fullDateFormatter();
            }
            EXPECT_NE(full, longer);
            EXPECT_EQ(full->dateStyle(), S::Full);
            EXPECT_EQ(longer->dateStyle(), S::Long);
            const Date day = utc(2013, 1, 15, 12);  // a Tuesday in every test zone
            EXPECT_EQ(full->stringFromDate(day), "Tuesday, January 15, 2013");
            EXPECT_EQ(longer->stringFromDate(day), "January 15, 2013");
        });
    }
}

TEST(Formatters, StylesOfTheSharedDateFormatters) {
    using S = DateFormatter::Style;
    const struct {
        // A reference, so the checks look at the thread's shared instance and not at a copy.
        const DateFormatter& formatter;
        S date, time;
    } cases[] = {
        {Formatters::mediumDateFormatter(), S::Medium, S::None},
        {Formatters::shortDateFormatter(), S::Short, S::None},
        {Formatters::shortDateTimeFormatter(), S::Short, S::Short},
        {Formatters::longDateTimeFormatter(), S::Long, S::Short},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.formatter.dateStyle(), c.date);
        EXPECT_EQ(c.formatter.timeStyle(), c.time);
        EXPECT_TRUE(c.formatter.timeZone().isNull());  // the system zone
    }
    EXPECT_EQ(Formatters::mediumDateFormatter().stringFromDate(utc(2013, 1, 15, 12)), "Jan 15, 2013");
}

TEST(Formatters, UtcServerDateFormatterIgnoresZoneAndUserLocale) {
    // These locales would change the text if they leaked in: Thai uses the Buddhist calendar,
    // where 2013 is 2556, and Egyptian Arabic has its own digits.
    for (const char* locale : {"en_US", "fr_FR", "ar_EG", "th_TH"}) {
        onNewThreadWithUserLocale(locale, [&] {
            const DateFormatter& server = Formatters::utcServerDateFormatter();
            EXPECT_EQ(server.stringFromDate(utc(2013, 1, 1)), "2013-01-01T00:00:00Z") << locale;
            EXPECT_EQ(server.dateFromString("2013-01-01T00:00:00Z"), utc(2013, 1, 1)) << locale;
            // Reading is strict about the literals of the pattern: a missing "Z" or a space in
            // place of the "T" gives a null date.
            EXPECT_TRUE(server.dateFromString("2013-01-01T00:00:00").isNull()) << locale;
            EXPECT_TRUE(server.dateFromString("2013-01-01 00:00:00Z").isNull()) << locale;
        });
    }
}

TEST(Formatters, SharedNumberFormattersWriteTheirPatterns) {
    EXPECT_EQ(Formatters::sharedCurrencyFormatter().stringFromDouble(1234.5), "1,234.50");
    EXPECT_EQ(Formatters::sharedCurrencyFormatter().stringFromDouble(-2), "-2.00");
    // Halves go to the even neighbour: 0.125 lies exactly between 0.12 and 0.13 and becomes 0.12.
    // In the same way 1234.5 gives 1,234 below, while -1235.5 gives -1,236.
    EXPECT_EQ(Formatters::sharedCurrencyFormatter().stringFromDecimalText("0.125"), "0.12");
    EXPECT_EQ(Formatters::sharedCurrencyFormatterNoZeroes().stringFromDouble(1234.5), "1,234");
    EXPECT_EQ(Formatters::sharedCurrencyFormatterNoZeroes().stringFromDouble(-1235.5), "-1,236");
    EXPECT_EQ(Formatters::sharedNumberFormatter().stringFromDouble(1234.5), "1,234.5");
    EXPECT_EQ(Formatters::sharedNumberFormatter().stringFromDouble(1234), "1,234");
    EXPECT_EQ(Formatters::sharedNumberFormatter().stringFromDouble(-0.125), "-0.12");

    // The user's separators, as they are when the thread first asks.
    onNewThreadWithUserLocale("de_DE", [] {
        EXPECT_EQ(Formatters::sharedCurrencyFormatter().stringFromDouble(-1234.5), "-1.234,50");
        // Reading takes the German separators, but the answer is plain decimal text with a point
        // and no grouping.
        EXPECT_EQ(Formatters::sharedNumberFormatter().decimalTextFromString("1.234,5"), "1234.5");
    });
}

TEST(Formatters, DateFormatterMakerDefaultsToFixedEnglish) {
    const Date day = utc(2013, 1, 15, 12);
    onNewThreadWithUserLocale("fr_FR", [&] {
        // With no locale given, the month stays English although the user's locale is French; a
        // language must be asked for by name.
        EXPECT_EQ(kxf_dateFormatterWithFormat("d MMMM yyyy", TimeZone::utc()).stringFromDate(day), "15 January 2013");
        EXPECT_EQ(kxf_dateFormatterWithFormat("d MMMM yyyy", TimeZone::utc(), "fr").stringFromDate(day), "15 janvier 2013");
        EXPECT_EQ(kxf_dateFormatterWithFormat("d MMMM yyyy", TimeZone::utc(), "it").stringFromDate(day), "15 gennaio 2013");
        // The identifier is also taken in lower case with a hyphen.
        EXPECT_EQ(kxf_dateFormatterWithFormat("EEE d MMM", TimeZone::utc(), "en-us").stringFromDate(day), "Tue 15 Jan");
    });
    const DateFormatter plain = kxf_dateFormatterWithFormat("yyyy-MM-dd");
    EXPECT_EQ(plain.localeIdentifier(), kxf_enPosixLocale());
    EXPECT_TRUE(plain.timeZone().isNull());
    EXPECT_EQ(kxf_enPosixLocale(), "en_US_POSIX");
    // Each call makes a new formatter.
    const DateFormatter a = kxf_dateFormatterWithFormat("yyyy", TimeZone::withName("Asia/Tokyo"));
    // 20:00 UTC on 31 December is 05:00 on 1 January in Tokyo, nine hours ahead, so the year is
    // already 2013.
    EXPECT_EQ(a.stringFromDate(utc(2012, 12, 31, 20)), "2013");
}

TEST(Formatters, UnitsAreWholeGroupedAndSafeFromManyThreads) {
    EXPECT_EQ(tvk_formatUnitsAsString(1234.5), "1,234");
    EXPECT_EQ(tvk_formatUnitsAsString(1235.5), "1,236");
    // The value needs more than 32 bits, so an overload that narrowed it would show here.
    EXPECT_EQ(tvk_formatUnitsAsString(qint64(-9876543210LL)), "-9,876,543,210");
    EXPECT_EQ(tvk_formatUnitsAsString(0.0), "0");

    std::vector<std::thread> threads;
    // The threads only count mismatches, and one check after the joins reports them; the counter
    // is atomic because all eight may add to it.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 500; ++i) {
                // Each thread has its own range, thread 3 for example 3000000 to 3000499, so text
                // mixed up between threads would not match. The numbers are small enough to be
                // exact as doubles.
                const qint64 n = qint64(t) * 1000000 + i;
                if (tvk_formatUnitsAsString(double(n)) != QLocale(QLocale::English).toString(n)) ++wrong;
            }
        });
    }
    // The threads hold a reference to the counter, so they must end before it is read and before
    // it goes out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

// A "C" environment gives the POSIX locale, whose decimal pattern has no grouping:
// the units still read "3,780" there; other locales keep their own separators.
TEST(Formatters, UnitsAreGroupedInEveryLocale) {
    struct Case {
        const char* locale;
        qint64 units;
        const char* want;
    };
    // Hindi groups the last three digits and then pairs, so 1234567 becomes "12,34,567": grouping
    // must follow the locale and not be forced to threes. 999 is too short for a separator.
    for (const Case& c :
         {Case{"en_US_POSIX", 3780, "3,780"}, Case{"en_US_POSIX", -1234567, "-1,234,567"}, Case{"en_US", 3780, "3,780"},
          Case{"de_DE", 3780, "3.780"}, Case{"en_US_POSIX", 999, "999"}, Case{"hi_IN", 1234567, "12,34,567"}}) {
        // The locale is passed by name, so neither the user's locale nor a fresh thread matters
        // here.
        const platform::NumberFormatter formatter = tvk_unitsFormatterForLocale(QString::fromLatin1(c.locale));
        EXPECT_EQ(formatter.stringFromInt64(c.units), c.want) << c.locale;
    }
    EXPECT_EQ(tvk_unitsFormatterForLocale(QStringLiteral("en_US_POSIX")).stringFromDouble(3780.5), "3,780");
}
