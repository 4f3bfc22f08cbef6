/*
 * Checks the text helpers by comparing their results with literal values, mostly in tables of
 * cases walked by one loop. The thread through the tests is the difference between a null QString,
 * which stands for missing text or a failure, and an empty one, which is a real answer. Since
 * QString's == treats the two as equal, the tests ask isNull() wherever it matters. The file test
 * writes raw bytes to disk and reads them back, passing one error object from call to call. The
 * clipboard test needs a running QGuiApplication.
 */
#include "common/framework/utilities/text/string_extensions.h"

#include "platform/foundation/bundle.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Default-constructed, so isNull() and isEmpty() are both true.
const QString kNull;
// Built from a real literal, so isNull() is false although the size is 0.
const QString kEmpty = QString(QLatin1String(""));

// Makes the folder first, because QFile does not create missing parents. ASSERT_TRUE returns from
// this helper only; the calling test goes on after a failed open. The bytes reach the disk when f
// is destroyed at the end, so a caller can read the file straight away.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(StringExtensions, UuidIsUpperCaseEightFourFourFourTwelveAndNew) {
    // "$" would also match before a final line break, so the size check in the loop closes that
    // gap: 8 + 4 + 4 + 4 + 12 digits and 4 hyphens make 36.
    const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = kxf_stringWithUUID();
        ASSERT_EQ(id.size(), 36);
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // A set drops duplicates, so one repeated id would leave 199.
    EXPECT_EQ(seen.size(), 200);
}

TEST(StringExtensions, MissingTextIsNotEmptyAndAnswersNoOrZero) {
    EXPECT_TRUE(kxf_isEmpty(kEmpty));
    // Differs from QString::isEmpty(), which answers true for a null string as well.
    EXPECT_FALSE(kxf_isEmpty(kNull));
    EXPECT_FALSE(kxf_isEmpty(" "));

    // Missing text answers 0 here, not kxf_NotFound, so an index of 0 alone does not prove a
    // match.
    EXPECT_EQ(kxf_indexOfString(kNull, "a"), 0);
    EXPECT_FALSE(kxf_containsSubstring(kNull, "a"));
    EXPECT_FALSE(tvk_startsWithString(kNull, "a"));
    // A comparison with "" would pass for empty results too; only isNull() shows that missing text
    // stays missing.
    for (const QString& r :
         {kxf_trim(kNull), kxf_trimToLengthWithEllipses(kNull, 10), kxf_stringByReplacingSuffix(kNull, "a", "b"),
          kxf_stringByReplacingPrefix(kNull, "a", "b"), kxf_stringByReplacingKeysWithValues(kNull, QVariantMap{{"a", "b"}}),
          kxf_urlEncode(kNull), kxf_removeUrlEncoding(kNull)})
        EXPECT_TRUE(r.isNull());
}

// Each row holds the expected first index, last index and both yes/no answers. In "abcabc", "bc"
// starts at 1 and again at 4, so it is contained but is no prefix. An empty or null needle counts
// as not found, unlike QString::indexOf, which finds "" at 0.
TEST(StringExtensions, SearchesAreLiteralAndEmptyIsNeverFound) {
    struct Case {
        QString text, needle;
        qint64 first, last;
        bool contains, startsWith;
    } cases[] = {
        {"abcabc", "bc", 1, 4, true, false},
        {"abcabc", "ab", 0, 3, true, true},
        {"abcabc", "ABC", kxf_NotFound, kxf_NotFound, false, false},
        {"abc", "", kxf_NotFound, kxf_NotFound, false, false},
        {"abc", kNull, kxf_NotFound, kxf_NotFound, false, false},
        {"", "a", kxf_NotFound, kxf_NotFound, false, false},
        // UTF-16 indexes: the emoji counts 2.
        {QString::fromUtf8("😀é😀é"), QString::fromUtf8("é"), 2, 5, true, false},
        // No normalisation: a precomposed é does not match e + combining acute.
        {QString::fromUtf8("cafe\u0301"), QString::fromUtf8("é"), kxf_NotFound, kxf_NotFound, false, false},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the loop's line number is the same for all of
        // them.
        const std::string at = c.text.toStdString() + " / " + c.needle.toStdString();
        EXPECT_EQ(kxf_indexOfString(c.text, c.needle), c.first) << at;
        EXPECT_EQ(kxf_lastIndexOfString(c.text, c.needle), c.last) << at;
        EXPECT_EQ(kxf_containsSubstring(c.text, c.needle), c.contains) << at;
        EXPECT_EQ(tvk_startsWithString(c.text, c.needle), c.startsWith) << at;
    }
    // The marker for a miss is the largest qint64, not -1. A test such as index >= 0 is true for a
    // miss too; compare with kxf_NotFound.
    EXPECT_EQ(kxf_NotFound, std::numeric_limits<qint64>::max());
}

TEST(StringExtensions, TrimRemovesUnicodeWhiteSpaceAndLineBreaks) {
    // White space goes from both ends only: the blank between x and y stays.
    EXPECT_EQ(kxf_trim(QString::fromUtf8(" \t\r\n\u00A0\u2003\u2028\u3000\u0085x y\u2029\v\f ")), "x y");
    EXPECT_EQ(kxf_trim(QString::fromUtf8("\u200Bx")), QString::fromUtf8("\u200Bx"));  // zero width space is not white space
    const QString blank = kxf_trim("  \n ");
    EXPECT_TRUE(blank.isEmpty());
    // Text made only of blanks becomes empty, not null, so it stays distinct from missing text.
    EXPECT_FALSE(blank.isNull());
}

TEST(StringExtensions, TrimToLengthKeepsWholeCharacters) {
    // At length 30 the three dots leave 27 units for text. With 26 letters in front, the next
    // character starts at unit 26 and straddles that cut.
    const QString a26 = QString(26, u'a');
    const QString smile = QString::fromUtf8("😀");  // a surrogate pair
    const QString eAcute = QString::fromUtf8("e\u0301");  // e + combining acute
    struct Case {
        const char* name;
        QString text;
        // Text stays whole only when it is shorter than this: 29 units pass at 30, while exactly
        // 30 are cut to 27 plus dots. Keeping a character whole may exceed the length: 26 + 2 + 3
        // gives 31 units for the pair at the cut.
        qint64 length;
        QString expected;
    } cases[] = {
        {"29 units fit in 30", QString(29, u'x'), 30, QString(29, u'x')},
        {"30 units are cut", QString(30, u'x'), 30, QString(27, u'x') + "..."},
        {"40 units are cut", QString(40, u'x'), 30, QString(27, u'x') + "..."},
        // Unit 27 would split the pair: the pair is kept whole (28 units).
        {"pair at the cut", a26 + smile + "bbbb", 30, a26 + smile + "..."},
        {"pair before the cut", QString(25, u'a') + smile + "bbbb", 30, QString(25, u'a') + smile + "..."},
        // The cut after "e" would drop its accent: the mark comes along.
        {"combining mark at the cut", a26 + eAcute + "bbb", 30, a26 + eAcute + "..."},
        {"two marks at the cut", a26 + eAcute + QString(QChar(0x0323)) + "bb", 30, a26 + eAcute + QString(QChar(0x0323)) + "..."},
        {"length 3", "abcdef", 3, "..."},
        {"below 3 counts as 3", "abcdef", 0, "..."},
        {"short text under a tiny length", "ab", 1, "ab"},
    };
    // A length below 3 is raised to 3 before the comparison. So "ab" with length 1 is returned
    // untouched, as 2 is below 3, while "abcdef" with 0 keeps no letters and becomes "...".
    for (const Case& c : cases) EXPECT_EQ(kxf_trimToLengthWithEllipses(c.text, c.length), c.expected) << c.name;
}

// Replacement happens once, at the very end or start, and respects case: "a.txt.txt" loses one
// ".txt" and "report.TXT" is left alone. Leaving out the replacement removes the match. An empty
// suffix or prefix matches nothing, so "report" gains no ".gz".
TEST(StringExtensions, SuffixAndPrefixReplacement) {
    struct Case {
        // The calls run while the table is being built, so the loop only compares finished
        // strings.
        QString result, expected;
    } cases[] = {
        {kxf_stringByReplacingSuffix("report.txt", ".txt", ".gz"), "report.gz"},
        {kxf_stringByReplacingSuffix("report.csv", ".txt", ".gz"), "report.csv"},
        {kxf_stringByReplacingSuffix("report.txt", ".txt"), "report"},
        {kxf_stringByReplacingSuffix("a.txt.txt", ".txt", ""), "a.txt"},
        {kxf_stringByReplacingSuffix("report.TXT", ".txt", ".gz"), "report.TXT"},
        {kxf_stringByReplacingSuffix("report", "", ".gz"), "report"},
        {kxf_stringByReplacingPrefix("S_D_80000000_20130701.txt", "S_D_", "S_W_"), "S_W_80000000_20130701.txt"},
        {kxf_stringByReplacingPrefix("S_D_x", "S_W_", "Z"), "S_D_x"},
        {kxf_stringByReplacingPrefix("S_D_x", "S_D_"), "x"},
        {kxf_stringByReplacingPrefix("x", "", "y"), "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);
}

// Each pair runs over the whole text left by the pair before it, which makes the order part of the
// result. In the map case "$B$A" first becomes "$B$B" and then "22", with the number 2 written as
// text.
TEST(StringExtensions, KeysAreReplacedOneAfterTheOtherInOrder) {
    // The second pair sees the value the first one wrote.
    const QList<QPair<QString, QString>> pairs{{"$A", "[$B]"}, {"$B", "b"}, {"", "never"}};
    // The steps are "[$B] $B [$B]", then "[b] b [b]". The pair with the empty key is passed over,
    // so "never" appears nowhere.
    EXPECT_EQ(kxf_stringByReplacingKeysWithValues("$A $B $A", pairs), "[b] b [b]");
    const QList<QPair<QString, QString>> reversed{{"$B", "b"}, {"$A", "[$B]"}};
    // "$B" is already done when "$A" brings in a new one, so the text goes from "$A b" to "[$B] b"
    // and stops there.
    EXPECT_EQ(kxf_stringByReplacingKeysWithValues("$A $B", reversed), "[$B] b");
    // A map is taken in key order: "$A" before "$B".
    EXPECT_EQ(kxf_stringByReplacingKeysWithValues("$B$A", QVariantMap{{"$B", 2}, {"$A", "$B"}}), "22");
}

// Letters, digits and "-._~" pass unchanged; other characters become one upper-case %XX for each
// UTF-8 byte, four for the emoji. The rejected inputs include a sequence cut short (%C3), an
// overlong form (%C0%AF) and an encoded surrogate (%ED%A0%80).
TEST(StringExtensions, UrlEncodingAndDecoding) {
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"a &é", "a%20%26%C3%A9"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"😀", "%F0%9F%98%80"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxf_urlEncode(QString::fromUtf8(c.text)), QString::fromLatin1(c.encoded)) << c.text;
        // The same table read backwards: decoding must give the original text again.
        EXPECT_EQ(kxf_removeUrlEncoding(QString::fromLatin1(c.encoded)), QString::fromUtf8(c.text)) << c.encoded;
    }
    // A plus sign stays a plus and does not become a space. Hex digits may be in either case, and
    // an unescaped é passes through.
    EXPECT_EQ(kxf_removeUrlEncoding("a+b%2b%2Bé"), QString::fromUtf8("a+b++é"));
    // Empty input decodes to empty text, which leaves null free to mean a failed decoding.
    EXPECT_FALSE(kxf_removeUrlEncoding("").isNull());
    // Not valid escapes, or escapes that are not UTF-8: no text.
    for (const char* bad : {"%", "%4", "%G1", "abc%", "%C3", "%C3%28", "%C0%AF", "%ED%A0%80", "%FF"})
        EXPECT_TRUE(kxf_removeUrlEncoding(bad).isNull()) << bad;
}

TEST(StringExtensions, ReadsFilesAsStrictUtf8) {
    QTemporaryDir dir;
    // The first three bytes are a UTF-8 byte order mark; the text expected below does not contain
    // it.
    writeFile(dir.filePath("ok.txt"), "\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F");
    writeFile(dir.filePath("empty.txt"), "");
    // FC and DF are ü and ß in Latin-1 but do not form valid UTF-8.
    writeFile(dir.filePath("latin1.txt"), "gr\xFC\xDF");
    // C3 opens a two-byte sequence and the file ends before the second byte.
    writeFile(dir.filePath("cut.txt"), "gr\xC3");

    platform::Error error;
    EXPECT_EQ(kxf_stringWithContentsOfFile(dir.filePath("ok.txt"), &error), QString::fromUtf8("grüß"));
    EXPECT_TRUE(error.isNull());
    const QString empty = kxf_stringWithContentsOfFile(dir.filePath("empty.txt"), &error);
    // An empty file is a successful read, so the result must be empty without being null.
    EXPECT_TRUE(empty.isEmpty() && !empty.isNull());

    EXPECT_TRUE(kxf_stringWithContentsOfFile(dir.filePath("latin1.txt"), &error).isNull());
    EXPECT_EQ(error.domain(), kxf_TextFileErrorDomain);
    EXPECT_EQ(error.code(), kxf_TextFileBadEncoding);
    // The error carries the full path, so a caller can tell which file failed.
    EXPECT_EQ(error.userInfo().value(platform::Error::kFilePathKey).toString(), dir.filePath("latin1.txt"));

    EXPECT_TRUE(kxf_stringWithContentsOfFile(dir.filePath("cut.txt"), &error).isNull());
    EXPECT_EQ(error.code(), kxf_TextFileBadEncoding);

    EXPECT_TRUE(kxf_stringWithContentsOfFile(dir.filePath("none.txt"), &error).isNull());
    EXPECT_EQ(error.code(), kxf_TextFileNotFound);
    EXPECT_TRUE(kxf_stringWithContentsOfFile(dir.path(), nullptr).isNull());  // a folder; no error wanted

    // The documents folder form, in UTF-8 and in another encoding.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // This goes to the user's documents location, outside the temporary folder that cleans up
    // after itself, hence the explicit remove below.
    writeFile(docs + "/tarvek-latin1.txt", "gr\xFC\xDF");
    EXPECT_EQ(kxf_stringWithContentsOfFileFromDocuments("tarvek-latin1.txt", QStringConverter::Latin1, &error),
              QString::fromUtf8("grüß"));
    // Without an encoding argument the same bytes are read as UTF-8 and refused.
    EXPECT_TRUE(kxf_stringWithContentsOfFileFromDocuments("tarvek-latin1.txt", &error).isNull());
    QFile::remove(docs + "/tarvek-latin1.txt");

    EXPECT_TRUE(kxf_stringWithContentsOfFileFromResources("no-such-resource.txt", &error).isNull());
    EXPECT_EQ(error.code(), kxf_TextFileNotFound);
    // The path in the error is the resolved one inside the resources, not the bare name passed in.
    EXPECT_EQ(error.userInfo().value(platform::Error::kFilePathKey).toString(),
              platform::pathInResources("no-such-resource.txt"));
}

TEST(StringExtensions, CopyToPasteboardReplacesTheClipboardText) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known starting value makes sure the text read later comes from the helper.
    clipboard->setText("before");
    kxf_copyToPasteboard(QString::fromUtf8("Total: 1,234 €"));
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("Total: 1,234 €"));
    kxf_copyToPasteboard(kNull);  // a missing text changes nothing
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("Total: 1,234 €"));
}
