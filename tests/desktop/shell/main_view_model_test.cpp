// The main view's decisions without a window: the download the modifier keys pick and
// the button's title, the status line, the placeholder's texts and the end-date move.
#include "desktop/shell/main_view_model.h"

#include "common/framework/utilities/dates/date_extensions.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

using platform::Date;

TEST(MainViewModel, ModifierKeysPickTheDownloadAndTheTitle) {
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
    const Date now = testing_support::utc(2024, 5, 15, 12);
    const Date threeHoursAgo = kxf_dateByAddingHours(now, -3);
    const Date twoDaysAgo = kxf_dateByAddingDays(now, -2);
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
    const KXPlaceholderTexts without = kx_placeholderTexts(false);
    EXPECT_EQ(without.mainLine, QStringLiteral("There are no Connect Accounts set up."));
    EXPECT_EQ(without.secondLine, QStringLiteral("Add a Connect Account to Tarvek\nto get started."));
    EXPECT_EQ(without.buttonTitle, QStringLiteral("Add an Account"));
}

TEST(MainViewModel, RangeMovedToEndTodayKeepsItsDays) {
    const Date now = testing_support::utc(2024, 3, 10, 20, 30);
    const Date start = testing_support::utc(2024, 2, 1, 10);
    const Date sixDaysLater = kxf_dateByAddingDays(start, 6);
    const Date farMax = testing_support::utc(2030, 1, 1);
    const Date yesterday = kxf_dateBySubtractingDays(now, 1);
    struct Case {
        const char* name;
        Date start, end, max;
        bool canIncludeToday;
        Date expectedStart, expectedEnd;
    };
    const Case cases[] = {
        {"seven days, today excluded", start, sixDaysLater, farMax, false, kxf_dateBySubtractingDays(yesterday, 6), yesterday},
        {"seven days, today included", start, sixDaysLater, farMax, true, kxf_dateBySubtractingDays(now, 6), now},
        {"now past the maximum", start, sixDaysLater, yesterday, false, kxf_dateBySubtractingDays(yesterday, 6), yesterday},
        {"one day", start, start, farMax, true, now, now},
        {"backwards range", sixDaysLater, start, farMax, true, now, now},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = kx_rangeEndingToday(c.start, c.end, c.max, c.canIncludeToday, now);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->first, c.expectedStart);
        EXPECT_EQ(range->second, c.expectedEnd);
    }
    EXPECT_FALSE(kx_rangeEndingToday(Date(), sixDaysLater, farMax, true, now).has_value());
}

}  // namespace
