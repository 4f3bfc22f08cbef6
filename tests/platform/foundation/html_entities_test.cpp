/*
 * Checks how HTML character references are decoded, and that text which is no valid reference
 * passes through unchanged.
 */
#include "platform/foundation/html_entities.h"

#include <gtest/gtest.h>

using platform::unescapeHtmlEntities;

TEST(HtmlEntities, ReplacesNamedAndNumericReferences) {
    // Some rows fix less obvious rules. Numbers 128 to 159 are read as Windows-1252, so 146 gives
    // a right quotation mark. Zero, surrogates, values past U+10FFFF (1114112 is the first) and
    // overflowing numbers give U+FFFD. Decoded text is not scanned again, so "&amp;amp;" stops at
    // "&amp;".
    struct Case {
        const char* in;
        const char* out;  // UTF-8
    } cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
        {"&quot;great&quot; &apos;app&apos;", "\"great\" 'app'"},
        {"a&nbsp;b", "a\u00A0b"},
        {"caf&eacute; &Eacute;T&Eacute; &yuml; &szlig;", "café ÉTÉ ÿ ß"},
        {"wait&hellip; &mdash; &ndash;", "wait… — –"},
        {"&lsquo;x&rsquo; &ldquo;y&rdquo;", "‘x’ “y”"},
        {"&euro;5 &trade; &copy; &reg;", "€5 ™ © ®"},
        {"&Omega;&omega;&sigmaf;&rarr;&hearts;", "Ωως→♥"},
        {"&check; &starf;&star;", "✓ ★☆"},
        {"&#233; &#xE9; &#XE9; &#39;", "é é é '"},
        {"&#128512; &#x1F600;", "😀 😀"},
        {"&#146;s &#x80;", "’s €"},
        {"&#0; &#xD800; &#1114112; &#99999999999999999999;", "\uFFFD \uFFFD \uFFFD \uFFFD"},
        {"&amp;amp;", "&amp;"},
        {"&&amp;&", "&&&"},
    };
    for (const Case& c : cases) EXPECT_EQ(unescapeHtmlEntities(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(HtmlEntities, LeavesUnknownAndMalformedReferencesAsTheyAre) {
    const char* kept[] = {
        "&bogus;",
        "&amp",
        "AT&T",
        "&;",
        "&#;",
        "&#x;",
        "&#12a;",
        "&#x12g;",
        "& amp;",
        "&AmP;",
        "&verylongnamethatisnotanentityatallreally;",
        "trailing &",
        "&#",
    };
    // Input and expected output are the same string.
    for (const char* in : kept) EXPECT_EQ(unescapeHtmlEntities(QString::fromUtf8(in)), QString::fromUtf8(in)) << in;

    // A null string stays null and an empty one stays non-null, so callers can still tell them
    // apart.
    EXPECT_TRUE(unescapeHtmlEntities(QString()).isNull());
    EXPECT_FALSE(unescapeHtmlEntities(QString(QLatin1String(""))).isNull());
}
