/*
 * Drives the scanner over short texts and checks what each search leaves behind. A successful
 * skipUntil moves the position to the end of the match and returns the distance moved, so
 * successive calls walk through the text. Captures and prematch describe the latest search, while
 * the position survives a miss. The last UTF-16 unit lies outside the searched range, which is why
 * several texts here end in an extra character.
 */
#include "common/framework/utilities/text/string_scanner.h"

#include "support/model_store.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

TEST(StringScanner, TheLastCharacterIsNeverSearched) {
    KXStringScanner abc = KXStringScanner::scannerForContents("abc");
    // Only "ab" is searched, so the "c" at the end is out of reach.
    EXPECT_FALSE(abc.skipUntil("c").has_value());
    EXPECT_EQ(abc.position(), 0);

    KXStringScanner abcd = KXStringScanner::scannerForContents("abcd");
    // With a "d" behind it the "c" at index 2 is in range, and the match ends at 3.
    EXPECT_EQ(abcd.skipUntil("c"), 3);
    EXPECT_EQ(abcd.position(), 3);
    // Despite its name, the prematch includes the matched text itself.
    EXPECT_EQ(abcd.prematch(), QString("abc"));
    EXPECT_EQ(abcd.captures(), QStringList{"c"});

    for (const QString& text : {QString(), QString(""), QString("x")}) {
        KXStringScanner s(text);
        // Null, empty and one-character texts leave nothing to search, so even ".*" finds no
        // match.
        EXPECT_EQ(s.currentRange().length, 0);
        EXPECT_FALSE(s.skipUntil(".*").has_value());
    }
}

TEST(StringScanner, StepsForwardAndKeepsItsPlaceOnAMiss) {
    KXStringScanner s("a1 b2 c3 end");
    EXPECT_EQ(s.skipUntil("[a-z](\\d)"), 2);
    EXPECT_EQ(s.captures(), QStringList({"a1", "1"}));
    // The position goes from 2 to 5 over " b2"; the skipped blank counts in the distance.
    EXPECT_EQ(s.skipUntil("[a-z](\\d)"), 3);  // the next occurrence, not the same one
    EXPECT_EQ(s.prematch(), QString(" b2"));
    EXPECT_EQ(s.captures(), QStringList({"b2", "2"}));

    EXPECT_FALSE(s.skipUntil("zz").has_value());
    // A miss clears the captures and the prematch of the earlier hit but leaves the position at 5,
    // so the next search can still find "c3".
    EXPECT_FALSE(s.captures().has_value());
    EXPECT_FALSE(s.prematch().has_value());
    EXPECT_EQ(s.position(), 5);
    EXPECT_EQ(s.skipUntil("[a-z](\\d)"), 3);
    EXPECT_EQ(s.captures(), QStringList({"c3", "3"}));

    // An invalid pattern finds nothing and moves nothing.
    EXPECT_FALSE(s.skipUntil("(unclosed").has_value());
    EXPECT_EQ(s.position(), 8);
}

TEST(StringScanner, ReadsARatingsBlock) {
    const QString page =
        "<div class=\"ratings-histogram\"><span>, Average rating for the current version: "
        "'4 and a half stars, 1,234 Ratings</span> 5 stars, 900 ratings 4 stars, 200 ratings "
        "3 stars, 80 ratings 2 stars, 30 ratings 1 star, 24 ratings</div>";
    KXStringScanner s(page);
    // Each search narrows the ground for the next, so these calls must stay in page order.
    ASSERT_TRUE(s.skipUntil("<div class=\"ratings-histogram\">"));
    ASSERT_TRUE(s.skipUntil(", Average rating for the current version:"));
    ASSERT_TRUE(s.skipUntil("[\"']([\\d\\.]+)\\s*(and a half)?\\s*stars?,"));
    EXPECT_EQ(s.captures(), QStringList({"'4 and a half stars,", "4", "and a half"}));
    ASSERT_TRUE(s.skipUntil("([\\d\\.]+?)\\s*?[rR]atings"));
    // The character class has no comma, so from "1,234 Ratings" only the digits after the comma
    // are captured.
    EXPECT_EQ(s.captures()->value(1), "234");
    QStringList counts;
    // One pass per row, from 5 stars down to 1 star. The optional "s" in the pattern lets "1 star"
    // match as well.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(s.skipUntil("(\\d*) stars?, (\\d*) ratings?")) << i;
        counts << s.captures()->value(2);
    }
    EXPECT_EQ(counts, QStringList({"900", "200", "80", "30", "24"}));
}

TEST(StringScanner, AGroupThatTakesNoPartIsEmptyAndCaptureValuesLooksAhead) {
    KXStringScanner s("5 stars, 12 ratings; ");
    ASSERT_TRUE(s.skipUntil("(\\d+) stars(, (\\d+) reviews)?"));
    // The whole match plus three groups: groups that took no part still hold a place, so indexes
    // stay fixed.
    ASSERT_EQ(s.captures()->size(), 4);
    EXPECT_EQ(s.captures()->at(2), QString(""));
    EXPECT_FALSE(s.captures()->at(2).isNull());

    const int32_t before = s.position();
    s.captureValues("(\\d+) ratings");
    EXPECT_EQ(s.captures(), QStringList({"12 ratings", "12"}));
    // captureValues searches from the position without moving it.
    EXPECT_EQ(s.position(), before);
    s.captureValues("nothing");
    // A miss here leaves an empty list, whereas a miss in skipUntil leaves no value at all.
    EXPECT_EQ(s.captures(), QStringList());
}

// A search that runs past its time limit finds nothing, moves nothing and says so
// in the log; a scanner with time enough finds what there is.
TEST(StringScanner, ASearchPastItsTimeLimitFindsNothing) {
    // Lazy digits from every position of a long run: a pattern whose time grows with
    // the square of the run.
    const QString text = QString(20000, QLatin1Char('1')) + QStringLiteral(" end");
    const QString pattern = QStringLiteral("([\\d\\.]+?)\\s*?[rR]atings");
    KXStringScanner s(text);
    EXPECT_EQ(s.timeLimit(), KXStringScanner::kDefaultTimeLimit);
    s.setTimeLimit(10);
    // Must exist before the search, so that the message about the time limit is caught.
    testing_support::CapturedLog log;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(s.skipUntil(pattern).has_value());
    // A wide margin in milliseconds: it shows that the search was broken off without depending on
    // the machine's speed.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(s.position(), 0);
    EXPECT_FALSE(s.captures().has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("String scanner: the search ran out of time")))
        << log.lines().join('\n').toStdString();

    // The final dot is needed: without it the "s" of "Ratings" would be the last unit and the
    // pattern could not match.
    KXStringScanner quick(QStringLiteral("12 Ratings."));
    quick.setTimeLimit(10);
    ASSERT_TRUE(quick.skipUntil(pattern));
    EXPECT_EQ(quick.captures()->value(1), QStringLiteral("12"));
}

// Positions count UTF-16 code units: a character outside the BMP counts two.
TEST(StringScanner, PositionsAreUtf16CodeUnits) {
    const QString text = QString::fromUtf8("\U0001F600a\U0001F600b!");
    // Two emoji at 2 units each and three plain characters make 7, of which 6 are searched.
    ASSERT_EQ(text.size(), 7);
    KXStringScanner s(text);
    EXPECT_EQ(s.currentRange().length, 6);
    EXPECT_EQ(s.skipUntil("a"), 3);
    EXPECT_EQ(s.prematch(), QString::fromUtf8("\U0001F600a"));
    // Again 2 units for the emoji and 1 for the letter, which brings the position from 3 to 6.
    EXPECT_EQ(s.skipUntil("\\x{1F600}(.)"), 3);
    EXPECT_EQ(s.position(), 6);
    EXPECT_EQ(s.captures(), QStringList({QString::fromUtf8("\U0001F600b"), "b"}));
    EXPECT_FALSE(s.skipUntil("!").has_value());

    // "." takes a whole surrogate pair, and "^" anchors at the position.
    KXStringScanner t(QString::fromUtf8("x\U0001F600yz"));
    ASSERT_TRUE(t.skipUntil("x"));
    // The emoji's 2 units and "y" make 3. The match starts right at the position, although that is
    // not the start of the text.
    EXPECT_EQ(t.skipUntil("^.y"), 3);
    EXPECT_EQ(t.captures()->value(0), QString::fromUtf8("\U0001F600y"));
}

}  // namespace
