/*
 * Holds the form encoding to exact results for whole parameter maps, single numbers and raw bytes.
 * The first test compares formEncode with the expected bytes, then expects formDecode to turn
 * those bytes into the pairs flattenParameters gives, so the three functions have to agree. The
 * second checks the digits plainDecimal writes and that they read back to the same double. The
 * third gives formDecode spellings the encoder does not use, such as a plus for a space.
 */
#include "platform/net/form_encoding.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

using platform::net::flattenParameters;
using platform::net::formDecode;
using platform::net::formEncode;
using platform::net::FormPair;
using platform::net::plainDecimal;

namespace {

struct EncodingCase {
    const char* what;
    QVariantMap parameters;
    QByteArray encoded;
};

}  // namespace

TEST(FormEncoding, WritesNestedValuesNumbersAndNullAsTheServicesReadThem) {
    const QVariantMap account{{"uuid", "u-1"}, {"name", "Mine & yours"}};
    // Written with u2 first, but QVariantMap keeps its keys sorted, so the expected bytes start
    // with u1.
    const QVariantMap dates{{"u2", QVariantMap{{"report_date", 5}}}, {"u1", QVariantMap{{"payment_date", 7}}}};
    const EncodingCase cases[] = {
        {"escaping", {{"q", "a b+c&d=é/?"}}, "q=a%20b%2Bc%26d%3D%C3%A9%2F%3F"},
        {"map entries in key order", {{"dates", dates}}, "dates%5Bu1%5D%5Bpayment_date%5D=7&dates%5Bu2%5D%5Breport_date%5D=5"},
        {"list", {{"request_ids", QVariantList{3, 1, 2}}}, "request_ids%5B%5D=3&request_ids%5B%5D=1&request_ids%5B%5D=2"},
        {"list of maps",
         {{"connect_accounts", QVariantList{account}}},
         "connect_accounts%5B%5D%5Bname%5D=Mine%20%26%20yours&connect_accounts%5B%5D%5Buuid%5D=u-1"},
        {"a name with brackets is sent as it is", {{"user[email]", "a@b.c"}}, "user%5Bemail%5D=a%40b.c"},
        {"null is the name alone", {{"a", QVariant()}, {"b", QVariant::fromValue(nullptr)}, {"c", ""}}, "a&b&c="},
        {"null JSON and NaN are null", {{"j", QJsonValue(QJsonValue::Null)}, {"n", std::nan("")}}, "j&n"},
        {"booleans", {{"t", true}, {"f", false}}, "f=0&t=1"},
        {"integers",
         {{"big", std::numeric_limits<qint64>::max()}, {"neg", -42}, {"u", 18446744073709551615ull}},
         "big=9223372036854775807&neg=-42&u=18446744073709551615"},
        {"JSON containers",
         {{"o", QJsonObject{{"k", QJsonArray{1, "x"}}}}, {"s", QStringList{"p", "q"}}},
         "o%5Bk%5D%5B%5D=1&o%5Bk%5D%5B%5D=x&s%5B%5D=p&s%5B%5D=q"},
        {"empty containers send nothing", {{"e", QVariantList{}}, {"m", QVariantMap{}}, {"z", 1}}, "z=1"},
    };
    for (const EncodingCase& c : cases) {
        EXPECT_EQ(formEncode(c.parameters), c.encoded) << c.what;
        // What the fake service decodes is what was flattened.
        EXPECT_EQ(formDecode(c.encoded), flattenParameters(c.parameters)) << c.what;
    }
}

TEST(FormEncoding, NumbersArePlainDecimalsThatReadBackExactly) {
    const std::pair<double, const char*> cases[] = {
        {1e21, "1000000000000000000000"},
        {1.5e-7, "0.00000015"},
        {0.1, "0.1"},
        {1.0, "1"},
        {-0.0, "0"},
        {-2.5, "-2.5"},
        {1417392000.25, "1417392000.25"},
        {123456789012345678.0, "123456789012345680"},
        {5e-324, nullptr},  // checked below: no exponent, reads back
    };
    for (const auto& [value, text] : cases) {
        const std::optional<QString> written = plainDecimal(value);
        ASSERT_TRUE(written) << value;
        EXPECT_FALSE(written->contains(u'e') || written->contains(u'E')) << written->toStdString();
        // Compared as doubles, so -0.0 written as 0 still passes, and 123456789012345678.0 may end
        // in 680 because neighbouring doubles of that size are 16 apart.
        EXPECT_EQ(written->toDouble(), value) << written->toStdString();
        if (text) {
            EXPECT_EQ(*written, QString::fromLatin1(text));
        }
    }
    // Through the parameters, a float and a double alike.
    EXPECT_EQ(formEncode(QVariantMap{{"d", 2e-5}, {"f", 0.5f}}), "d=0.00002&f=0.5");
    // Infinity has no decimal form, so the result is an empty optional rather than some text.
    EXPECT_FALSE(plainDecimal(std::numeric_limits<double>::infinity()));
}

// Split at &, the input holds a piece without an equals sign (b, no value), one with nothing after
// it (c, an empty value) and an empty piece, which adds no pair.
TEST(FormEncoding, DecodingReadsPlusAsSpaceAndKeepsEmptyApartFromNull) {
    EXPECT_EQ(formDecode("a=x+y&b&c=&&d%5B%5D=%C3%A9"),
              (QList<FormPair>{{"a", "x y"}, {"b", std::nullopt}, {"c", ""}, {"d[]", "é"}}));
}
