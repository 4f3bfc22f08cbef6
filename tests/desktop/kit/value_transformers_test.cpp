// The converters of fields: numbers, file URLs and trimmed text.
#include "shelf/desktop/kit/value_transformers.h"

#include <QLineEdit>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

TEST(ValueTransformers, NumbersInTheDecimalFormatAndNothingElse) {
    // Thousands are grouped and at most two decimals kept, with rounding; a whole number gets no
    // decimals.
    EXPECT_EQ(NumberValueTransformer::transformedValue(1234.567).toString(), "1,234.57");
    EXPECT_EQ(NumberValueTransformer::transformedValue(1000).toString(), "1,000");
    EXPECT_EQ(NumberValueTransformer::transformedValue(qint64(-5)).toString(), "-5");
    EXPECT_FALSE(NumberValueTransformer::transformedValue(QVariant()).isValid());
    // A text is refused even when it reads as a number; only number types are converted.
    EXPECT_FALSE(NumberValueTransformer::transformedValue(QStringLiteral("12")).isValid());
    EXPECT_FALSE(NumberValueTransformer::allowsReverseTransformation);
}

TEST(ValueTransformers, PathsAndFileUrlsBothWays) {
    const QVariant url = TVKUrlValueTransformer::transformedValue(QStringLiteral("/tmp/a b/report.txt"));
    // The type is checked first because toUrl() would also convert a plain string.
    ASSERT_EQ(url.typeId(), QMetaType::QUrl);
    EXPECT_TRUE(url.toUrl().isLocalFile());
    // The space stays a space and is not percent-encoded.
    EXPECT_EQ(url.toUrl().path(), "/tmp/a b/report.txt");
    EXPECT_EQ(TVKUrlValueTransformer::reverseTransformedValue(url).toString(), "/tmp/a b/report.txt");
    // Values of another type give an invalid variant in both directions.
    for (const QVariant& other : {QVariant(42), QVariant()}) {
        EXPECT_FALSE(TVKUrlValueTransformer::transformedValue(other).isValid());
        EXPECT_FALSE(TVKUrlValueTransformer::reverseTransformedValue(other).isValid());
    }
    EXPECT_TRUE(TVKUrlValueTransformer::allowsReverseTransformation);
}

TEST(ValueTransformers, TrimmingBothWaysKeepsInnerSpace) {
    EXPECT_EQ(StripWhiteSpacesFormatter::objectValueForString("  Jane Doe\n"), "Jane Doe");
    EXPECT_EQ(StripWhiteSpacesFormatter::objectValueForString(""), "");
    // Line ends and tabs go too, but the two inner spaces stay two.
    EXPECT_EQ(StripWhiteSpacesFormatter::stringForObjectValue(QStringLiteral("\t a  b \r\n")).toString(), "a  b");
    EXPECT_FALSE(StripWhiteSpacesFormatter::stringForObjectValue(7).isValid());

    // In a field: typing a space between words is allowed; the text is trimmed when editing ends.
    QLineEdit field;
    StripWhiteSpacesFormatter::attach(&field);
    field.show();
    field.setFocus();
    QTest::keyClicks(&field, "  Jane ");
    // Trimming at each key would drop the space after "Jane" and lead to "JaneDoe".
    EXPECT_EQ(field.text(), "  Jane ");
    QTest::keyClicks(&field, "Doe  ");
    // Return ends the editing, and only then are both ends trimmed.
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.text(), "Jane Doe");
}

}  // namespace
