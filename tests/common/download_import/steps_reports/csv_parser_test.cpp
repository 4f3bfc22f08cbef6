/*
 * Feeds short CSV texts to CSVParser and compares the field names and rows that come back, each
 * row being a map from field name to text. Tests that need only the rows go through one helper
 * that builds a parser for a single text, while those that also need the names or the callbacks
 * hold a parser of their own. The cases fix what separates fields and rows, what uneven or broken
 * input yields, and which separators the constructor refuses. The last test holds the callback
 * form to the results of the array form.
 */
#include "common/download_import/steps_reports/csv_parser.h"

#include "common/framework/utilities/errors/kx_exception.h"

#include <gtest/gtest.h>

namespace {

QList<QVariantMap> parse(const QString& text, const QString& separator = ",", bool header = true, const QStringList& names = {}) {
    CSVParser parser(text, separator, header, names);
    return parser.arrayOfParsedRows();
}

TEST(CSVParser, HeaderNamesLoseBlanksAndSlashesAndAreLowerCased) {
    CSVParser parser("Date, Fill Rate ,eCPM,Clicks/Taps,\"Re quests\"\n1,2,3,4,5\n", ",", true, {});
    const auto rows = parser.arrayOfParsedRows();
    EXPECT_EQ(parser.fieldNames(), QStringList({"date", "fillrate", "ecpm", "clickstaps", "requests"}));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("fillrate"), "2");
    EXPECT_EQ(rows[0].value("requests"), "5");
}

TEST(CSVParser, QuotedFieldsHoldSeparatorsNewLinesAndDoubledQuotes) {
    const auto rows = parse("date,note\n\"Sunday, January 15, 2012\",\"say \"\"hi\"\"\nthere\"\n");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("date"), "Sunday, January 15, 2012");
    EXPECT_EQ(rows[0].value("note"), "say \"hi\"\nthere");
}

TEST(CSVParser, RowSeparatorsAreRunsOfNewLinesAndSpacesBelongToFields) {
    // A lone "\r" ends a row just as "\n" and "\r\n" do, and blank lines between rows add no empty
    // row. The blanks around " 1 " stay, although header names lose theirs.
    const auto rows = parse("a,b\r\n\r\n 1 ,2\n\n\n3,\r4,5");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], QVariantMap({{"a", " 1 "}, {"b", "2"}}));
    EXPECT_EQ(rows[1], QVariantMap({{"a", "3"}, {"b", ""}}));  // an empty field
    EXPECT_EQ(rows[2], QVariantMap({{"a", "4"}, {"b", "5"}}));  // no row separator at the end
}

TEST(CSVParser, NoRowGivesNone) {
    for (const char* text : {"a,b\n", "a,b", "a,b\n\n\n", ""}) {
        EXPECT_TRUE(parse(QString::fromLatin1(text)).isEmpty()) << text;
    }
    EXPECT_TRUE(parse("\n1,2\n", ",", false, {"a", "b"}).isEmpty());  // a row never starts at a new line
}

TEST(CSVParser, ShortRowsHaveFewerKeysAndALongRowEndsTheReading) {
    // The row "1" gets no key at all for b and c, unlike an empty field, which has a key. The
    // five-field row keeps its first three values, and "6,7,8" after it is not read.
    const auto rows = parse("a,b,c\n1\n1,2,3,4,5\n6,7,8\n");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], QVariantMap({{"a", "1"}}));
    EXPECT_EQ(rows[1], QVariantMap({{"a", "1"}, {"b", "2"}, {"c", "3"}}));
}

TEST(CSVParser, BrokenTextGivesTheRowsBeforeTheBreak) {
    EXPECT_EQ(parse("a,b\n1,2\n\"3,4\n5,6\n").size(), 1);  // no closing quote
    const auto stray = parse("a,b\n1,2\n3x\"y,4\n5,6\n");  // a quote inside unquoted text ends the row
    ASSERT_EQ(stray.size(), 2);
    EXPECT_EQ(stray[1], QVariantMap({{"a", "3x"}}));
    EXPECT_TRUE(parse("\"a,b\n1,2\n").isEmpty());  // a broken header
}

TEST(CSVParser, LongSeparatorsAndTextWithoutAHeader) {
    // A single colon is not the separator here, so "a:b" stays one field. Without a header the
    // first line is already data, and the names passed in become the keys.
    CSVParser parser("1::a:b::3\n4::5::6\n", "::", false, {"x", "y", "z"});
    const auto rows = parser.arrayOfParsedRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], QVariantMap({{"x", "1"}, {"y", "a:b"}, {"z", "3"}}));
    EXPECT_EQ(parser.fieldNames(), QStringList({"x", "y", "z"}));

    // The literal is split because a hex escape takes in every hex digit after it: "\xBF" followed
    // directly by "a" would be read as one longer escape.
    const auto tabbed = parse(
        "\xEF\xBB\xBF"
        "a\tb\n1\t2\n",
        "\t");  // a byte-order mark is not in the first name
    ASSERT_EQ(tabbed.size(), 1);
    EXPECT_EQ(tabbed[0].value("a"), "1");
}

TEST(CSVParser, BadSeparatorsAreRefused) {
    // One bad character is enough to refuse a longer separator, as in ",\"" and ";\r". U+2028 is
    // the Unicode line separator, so it counts as a newline too.
    for (const QString& separator :
         {QString(), QString(""), QString("\""), QString(",\""), QString("\n"), QString(";\r"), QString(QChar(0x2028))}) {
        EXPECT_THROW(CSVParser("a", separator, true, {}), KXException) << separator.toStdString();
    }
    try {
        CSVParser("a", "", true, {});
    } catch (const KXException& e) {
        EXPECT_EQ(e.reason(),
                  "CSV separator string must not be empty and must not contain the double quote "
                  "character or newline characters.");
    }
}

TEST(CSVParser, LargeAndRandomTextNeverFails) {
    QString big = "a,b\n";
    for (int i = 0; i < 100000; ++i) big += QString::number(i) + ",\"x,y\"\n";
    EXPECT_EQ(parse(big).size(), 100000);

    // The fixed seed gives the same 300 texts on each run, so a failure can be repeated. The
    // unsigned product wraps around, and the shift by 16 uses the upper bits, since the low bits
    // of such a generator repeat after short periods.
    quint32 seed = 12345;
    const QString alphabet = "ab,\"\n\r ";
    for (int round = 0; round < 300; ++round) {
        QString text;
        for (int i = 0; i < 60; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += alphabet[int((seed >> 16) % alphabet.size())];
        }
        const auto rows = parse(text);
        for (const auto& row : rows) EXPECT_LE(row.size(), 60);
    }
}

}  // namespace

namespace {

// The callback form: the header's names first, then each row as the array form
// reads it; a text without a header sends no names.
TEST(CSVParser, RowsHandedOutOneByOneMatchTheArrayForm) {
    const struct {
        QString text;
        bool header;
        QStringList names;
    } cases[] = {
        {"Date, Fill Rate\n1,2\n\n3,4\n", true, {}},
        {"a,b,c\n1\n1,2,3,4,5\n6,7,8\n", true, {}},
        {"a,b\n1,2\n\"3,4\n", true, {}},
        {"1,2\n3,4", false, {"x", "y"}},
        {"a,b\n", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Both callbacks write to one list, so the order is checked as well: the first case must
        // give "names date|fillrate", "row", "row".
        QStringList calls;
        QList<QVariantMap> rows;
        CSVParser parser(c.text, ",", c.header, c.names);
        parser.parseRows([&](const QStringList& names) { calls << "names " + names.join('|'); },
                         [&](const QVariantMap& row) {
                             calls << "row";
                             rows << row;
                         });
        EXPECT_EQ(rows, CSVParser(c.text, ",", c.header, c.names).arrayOfParsedRows());
        QStringList expected;
        if (c.header) expected << "names " + parser.fieldNames().join('|');
        for (qsizetype i = 0; i < rows.size(); ++i) expected << "row";
        EXPECT_EQ(calls, expected);
    }
}

}  // namespace
