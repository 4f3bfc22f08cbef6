// Functions and evaluation-time variables of the predicate language, in memory; a
// fetch refuses functions.
#include "platform/store/predicate.h"
#include "platform/store/predicate_evaluator.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::store;
using platform::Decimal;

namespace {

// Built from text, so the digits never pass through a double.
QVariant dec(const char* text) { return QVariant::fromValue(Decimal::fromString(std::string_view(text))); }

// An empty optional means that parsing or evaluation failed; an optional holding an invalid
// QVariant is a successful evaluation without a value, as for abs(missing).
std::optional<QVariant> eval(const QString& text, const QVariant& object, const QVariantMap& variables = {}) {
    const auto expression = Expression::parse(text);
    if (!expression) return std::nullopt;
    return evaluateExpression(*expression, object, variables);
}

}  // namespace

TEST(ExpressionFunctions, FunctionsOverNumbersAndLists) {
    const QVariantMap row{{"units", 21},
                          {"price", dec("-2.50")},
                          {"x", 2.7},
                          {"big", dec("123456789012345678901234.5")},
                          {"dec", dec("2.25")},
                          {"parts", QVariantList{4, 9, 1, 6}},
                          {"texts", QVariantList{"a"}}};
    struct Case {
        const char* text;
        QVariant expected;
    };
    // Rounding keeps the operand's kind: a decimal stays a decimal, a double a double, an integer
    // becomes qint64. floor(-dec) goes down from -2.25 to -3, while trunc goes towards zero.
    // average(parts) is 20 / 4 = 5.0, and median(parts) takes the middle of 1, 4, 6, 9, (4 + 6) /
    // 2 = 5.0, both as doubles. max(units, 30, x) returns the winner in its own type. With no
    // value, abs stays without one but sum is 0.
    const QList<Case> cases = {
        {"abs(price)", dec("2.5")},
        {"abs(-units)", qint64(21)},
        {"floor(price)", dec("-3")},
        {"ceiling(price)", dec("-2")},
        {"trunc(price)", dec("-2")},
        {"floor(x)", 2.0},
        {"floor(big)", dec("123456789012345678901234")},
        {"ceiling(big)", dec("123456789012345678901235")},
        {"trunc(-big)", dec("-123456789012345678901234")},
        {"ceiling(dec)", dec("3")},
        {"floor(-dec)", dec("-3")},
        {"trunc(dec)", dec("2")},
        {"ceiling(units)", qint64(21)},
        {"sqrt(units + 4)", 5.0},
        {"log(100)", 2.0},
        {"ln(1)", 0.0},
        {"exp(0)", 1.0},
        {"max(parts)", qint64(9)},
        {"min(parts)", qint64(1)},
        {"sum(parts)", qint64(20)},
        {"count(parts)", qint64(4)},
        {"average(parts)", 5.0},
        {"median(parts)", 5.0},
        {"median({3, 1, 2})", 2.0},
        {"max(units, 30, x)", qint64(30)},
        {"sum({price, 1})", dec("-1.5")},
        {"abs(missing)", QVariant()},
        {"sum(missing)", qint64(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = eval(c.text, row);
        ASSERT_TRUE(value);
        // Checked apart from the value, so a double 9.0 does not pass where qint64(9) is expected.
        EXPECT_EQ(value->metaType(), c.expected.metaType());
        EXPECT_TRUE(platform::store::valuesEqual(*value, c.expected)) << value->toString().toStdString();
    }
    platform::Error error;
    // Both texts parse, and the failure comes at evaluation, when the list turns out to hold "a".
    EXPECT_FALSE(evaluateExpression(*Expression::parse("sqrt(texts)"), row, &error));
    EXPECT_FALSE(evaluateExpression(*Expression::parse("sum(texts)"), row, &error));
}

TEST(ExpressionFunctions, UnknownFunctionsAndWrongArgumentCountsDoNotParse) {
    // In turn: an unknown name, too few arguments, too many, an argument to a function that takes
    // none, an empty list for max, and a missing parenthesis.
    for (const char* text : {"nosuch(1)", "sqrt()", "sqrt(1, 2)", "now(1)", "max()", "abs(1"}) {
        SCOPED_TRACE(text);
        platform::Error error;
        EXPECT_FALSE(Expression::parse(text, {}, &error));
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
    const auto predicate = Predicate::parse("abs(units) > %@ AND name IN (%@)", {3, QVariantList{"a"}});
    ASSERT_TRUE(predicate);
    // The list argument fills the parentheses as one set, {"a"}, not a set within a set.
    EXPECT_EQ(predicate->toString(), "(abs(units) > 3) AND (name IN {\"a\"})");
}

TEST(ExpressionFunctions, VariablesBoundAtEvaluation) {
    const QVariantMap row{{"units", 5}};
    EXPECT_EQ(eval("units + $BONUS", row, {{"BONUS", 2}})->toLongLong(), 7);
    // $MIN stays open after parsing, so one predicate serves both bindings: 5 >= 5 holds, 5 >= 6
    // does not.
    const auto predicate = Predicate::parse("units >= $MIN");
    EXPECT_EQ(evaluatePredicate(*predicate, row, {{"MIN", 5}}), std::optional<bool>(true));
    EXPECT_EQ(evaluatePredicate(*predicate, row, {{"MIN", 6}}), std::optional<bool>(false));
    platform::Error error;
    // A missing variable is a failure, not a false answer. An optional holding false would itself
    // test as true here.
    EXPECT_FALSE(evaluatePredicate(*predicate, row, {{"OTHER", 1}}, &error));
    EXPECT_FALSE(evaluatePredicate(*predicate, row, &error));  // unbound, as before

    const auto now = eval("now()", row);
    ASSERT_TRUE(now);
    // Five seconds either way allow for a slow run between the two clock readings.
    EXPECT_LT(std::fabs(now->value<platform::Date>().secondsSince(platform::Date::now())), 5.0);
}
