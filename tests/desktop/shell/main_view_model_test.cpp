// The main view's decisions without a window: the download the modifier keys pick and
// the button's title, the status line, the placeholder's texts and the end-date move.
#include "desktop/shell/main_view_model.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

using platform::Date;

// The title does not tell two outcomes apart: All and None both read "Download All". That is why
// the command and the title are checked as separate results for every row.
TEST(MainViewModel, ModifierKeysPickTheDownloadAndTheTitle) {
    // The four flags of a row are command, control, option and shift, in that order. {true, false,
    // true, false} is therefore Command with Option, which picks the rankings. Command with
    // exactly one other key picks a download; Command alone or with two or more others picks None.
    struct Case {
        KXModifierKeys keys;
        KXDownloadCommand command;
        const char* title;
    };
    const Case cases[] = {
        {{}, KXDownloadCommand::All, "Download All"},
        {{false, true, true, true}, KXDownloadCommand::All, "Download All"},  // no Command: the others count for nothing
        {{true, true, false, false}, KXDownloadCommand::Reviews, "Download Reviews"},
        {{true, false, true, false}, KXDownloadCommand::Rankings, "Download Rankings"},
        {{true, false, false, true}, KXDownloadCommand::Reports, "Download Reports"},
        {{true, false, false, false}, KXDownloadCommand::None, "Download All"},
        {{true, false, true, true}, KXDownloadCommand::None, "Download All"},  // Command+Option+Shift
        {{true, true, true, true}, KXDownloadCommand::None, "Download All"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(kx_downloadCommandForKeys(c.keys), c.command);
        EXPECT_EQ(kx_downloadButtonTitle(true, c.keys), QString::fromLatin1(c.title));
        // Signed out, every combination asks for the sign-in.
        EXPECT_EQ(kx_downloadButtonTitle(false, c.keys), QStringLiteral("Sign In"));
    }
}

TEST(MainViewModel, StatusLineNamesTheNewestDownload) {
    // The dates hang on a fixed noon, not on the clock, so the relative words stay the same on
    // every run: three hours back is 09:00 that day, two days back is noon on 13 May.
    const Date now = testing_support::utc(2024, 5, 15, 12);
    const Date threeHoursAgo = kxf_dateByAddingHours(now, -3);
    const Date twoDaysAgo = kxf_dateByAddingDays(now, -2);
    // A default-made Date stands for a kind that has no download yet; it must lose against any
    // date that is set.
    const Date none;
    struct Case {
        Date sales, review, ranking;
        const char* expected;
    };
    const Case cases[] = {
        {none, none, none, ""},
        {none, threeHoursAgo, none, "Latest: Reviews - 3 hours ago"},
        {twoDaysAgo, threeHoursAgo, none, "Latest: Reviews - 3 hours ago"},
        {threeHoursAgo, twoDaysAgo, twoDaysAgo, "Latest: Reports - 3 hours ago"},
        {twoDaysAgo, none, threeHoursAgo, "Latest: Rankings - 3 hours ago"},
        {none, none, twoDaysAgo, "Latest: Rankings - 2 days ago"},
        // A tie goes to the first key: sales, then reviews, then rankings.
        {none, twoDaysAgo, twoDaysAgo, "Latest: Reviews - 2 days ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const QString text = kx_statusText(c.sales, c.review, c.ranking, now);
        // QString holds a null and an empty string to be equal, so for the first row this
        // comparison alone would also accept a null text.
        EXPECT_EQ(text, QString::fromLatin1(c.expected));
        EXPECT_FALSE(text.isNull());  // the empty text, not none
    }
    EXPECT_EQ(kx_titleForDownloadKey(QStringLiteral("lastSaleDate")), QString());
}

TEST(MainViewModel, PlaceholderTextsFollowTheAccount) {
    const KXPlaceholderTexts withAccount = kx_placeholderTexts(true);
    EXPECT_EQ(withAccount.mainLine, QStringLiteral("There are no apps available on this account."));
    EXPECT_EQ(withAccount.secondLine,
              QStringLiteral("Add an app to your iTunes Connect account or download your sales to get started."));
    EXPECT_EQ(withAccount.buttonTitle, QStringLiteral("Switch Accounts"));
    // Without an account the second line carries its own line break, which belongs to the expected
    // text.
    const KXPlaceholderTexts without = kx_placeholderTexts(false);
    EXPECT_EQ(without.mainLine, QStringLiteral("There are no Connect Accounts set up."));
    EXPECT_EQ(without.secondLine, QStringLiteral("Add a Connect Account to Tarvek\nto get started."));
    EXPECT_EQ(without.buttonTitle, QStringLiteral("Add an Account"));
}

// The dated tabs' ranges run from a Pacific midnight to a Pacific 23:59:59; the suite
// runs this with the machine in California, east of it and west of it.
TEST(MainViewModel, RangeMovedToEndTodayKeepsItsPacificDays) {
    const platform::Calendar pacific = tvk_pacificUSCalendar();
    // Builds each moment from Pacific wall-clock parts, so inputs and expectations mean the same
    // days whatever zone the machine is in.
    const auto at = [&](int month, int day, int hour = 0, int minute = 0, int second = 0) {
        platform::DateComponents c;
        c.year = 2024;
        c.month = month;
        c.day = day;
        c.hour = hour;
        c.minute = minute;
        c.second = second;
        return pacific.dateFromComponents(c);
    };
    const Date now = at(3, 20, 13, 30);
    // Lies far beyond now, so it does not limit the range; only the summer time row sets a maximum
    // that does.
    const Date farMax = at(12, 31, 23, 59, 59);
    const Date start = at(2, 1);
    const Date sevenDays = at(2, 7, 23, 59, 59);
    struct Case {
        const char* name;
        Date start, end, max;
        bool canIncludeToday;
        Date expectedStart, expectedEnd;
    };
    // The seven-day range spans six day steps. With today excluded the end is 19 March 13:30 and
    // the start six days earlier, 13 March 13:30. In the summer time row the end is the maximum,
    // and the start keeps the wall clock at 23:59:59 on 4 March; six times 24 hours would land on
    // 22:59:59. A range whose start lies after its end shrinks to the single moment now.
    const Case cases[] = {
        {"seven days, today excluded", start, sevenDays, farMax, false, at(3, 13, 13, 30), at(3, 19, 13, 30)},
        {"seven days, today included", start, sevenDays, farMax, true, at(3, 14, 13, 30), now},
        {"now past the maximum, across summer time", start, sevenDays, at(3, 10, 23, 59, 59), false, at(3, 4, 23, 59, 59),
         at(3, 10, 23, 59, 59)},
        {"one day", start, at(2, 1, 23, 59, 59), farMax, true, now, now},
        {"backwards range", sevenDays, start, farMax, true, now, now},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = kx_rangeEndingToday(c.start, c.end, c.max, c.canIncludeToday, now);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->first, c.expectedStart);
        EXPECT_EQ(range->second, c.expectedEnd);
    }
    // An unset start gives no range at all, so a caller must test the optional before using it.
    EXPECT_FALSE(kx_rangeEndingToday(Date(), sevenDays, farMax, true, now).has_value());

    // Press after press, each range snapped to its Pacific days as the tab shows it,
    // the length stays seven days.
    std::pair<Date, Date> shown{start, sevenDays};
    // Snapping widens 13 March 13:30 to 19 March 13:30 into midnight to 23:59:59, almost seven
    // times 24 hours. If that span were rounded up to seven day steps, each press would add a day;
    // counted as six steps, the result stays put.
    for (int press = 1; press <= 4; ++press) {
        SCOPED_TRACE(press);
        const auto range = kx_rangeEndingToday(shown.first, shown.second, farMax, false, now);
        ASSERT_TRUE(range.has_value());
        shown = {tvk_dateForStartOfDayWithDate(pacific, range->first), tvk_dateForEndOfDayWithDate(pacific, range->second)};
        EXPECT_EQ(shown.first, at(3, 13));
        EXPECT_EQ(shown.second, at(3, 19, 23, 59, 59));
    }
}

}  // namespace
