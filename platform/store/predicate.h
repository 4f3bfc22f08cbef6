#pragma once
// Predicates and expressions of the predicate format language (see
// docs/object-store.md): an immutable tree made by the parser, compiled to SQL by
// predicate_sql.h and evaluated in memory by predicate_evaluator.h.

#include "platform/foundation/error.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace platform::store {

struct ExpressionNode;
struct PredicateNode;
using ExpressionPtr = std::shared_ptr<const ExpressionNode>;
using PredicatePtr = std::shared_ptr<const PredicateNode>;

struct ExpressionNode {
    enum class Kind {
        Constant,  // value (invalid = nil); lists are QVariantList
        KeyPath,  // keyPath from the evaluated object, e.g. {"report", "type"} or {"products", "@sum", "x"}
        Self,  // the evaluated object
        Variable,  // $NAME, replaced by substitution
        List,  // {a, b, ...} with expression elements
        Arithmetic,  // operands[0] op operands[1], op one of + - * /
        Negate,  // -operands[0]
        Function,  // function(operands...), e.g. sqrt(x), max({a, b}), now(); in memory only
    };
    Kind kind = Kind::Constant;
    QVariant constant;
    QStringList keyPath;
    QString variable;
    QString function;  // Function: its name, one of functionNames()
    char op = 0;
    std::vector<ExpressionPtr> operands;
};

enum class ComparisonOperator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, In };

struct PredicateNode {
    enum class Kind { True, False, And, Or, Not, Comparison };
    Kind kind = Kind::True;
    std::vector<PredicatePtr> children;
    ComparisonOperator op = ComparisonOperator::Equal;
    bool caseInsensitive = false;  // [c]
    bool diacriticInsensitive = false;  // [d]
    ExpressionPtr left, right;
};

class Expression {
public:
    Expression() = default;
    explicit Expression(ExpressionPtr node) : m_node(std::move(node)) {}
    // An expression alone ("price * 2", "@max.units"), with %@ / %K arguments.
    static std::optional<Expression> parse(const QString& format, const QVariantList& arguments = {}, Error* error = nullptr);
    static Expression keyPath(const QString& path);  // an unchecked key path text, split at dots
    bool isNull() const { return !m_node; }
    const ExpressionNode* node() const { return m_node.get(); }
    const ExpressionPtr& pointer() const { return m_node; }
    QString toString() const;

private:
    ExpressionPtr m_node;
};

// The functions expressions may call (in memory only; a fetch refuses them):
//   sum, count, min, max, average, median: over one list argument, or over the
//       arguments themselves when there are several ("max({a, b})", "max(a, b)");
//   abs, floor, ceiling, trunc (keep integers and decimals exact), sqrt, log (base 10),
//       ln, exp: one number;
//   now(): the current date (platform::Date::now()).
// An absent argument gives an absent result, as arithmetic does.
const QStringList& functionNames();
// The functions over a list (or several arguments): sum ... median.
const QStringList& listFunctionNames();

class Predicate {
public:
    Predicate() = default;  // no predicate: matches every object
    explicit Predicate(PredicatePtr node) : m_node(std::move(node)) {}
    // The format with its %@ and %K arguments in order. nullopt with an error on a
    // syntax fault, a missing argument, or a %K that is not a key path text.
    static std::optional<Predicate> parse(const QString& format, const QVariantList& arguments = {}, Error* error = nullptr);
    static Predicate constant(bool value);
    static Predicate conjunction(const QList<Predicate>& parts);
    static Predicate disjunction(const QList<Predicate>& parts);
    static Predicate negation(const Predicate& part);

    bool isNull() const { return !m_node; }
    const PredicateNode* node() const { return m_node.get(); }
    const PredicatePtr& pointer() const { return m_node; }

    // A copy with $NAME variables replaced by the values given; others stay.
    Predicate withSubstitutionVariables(const QVariantMap& variables) const;
    // The predicate in format syntax, for logs and test messages.
    QString toString() const;

private:
    PredicatePtr m_node;
};

// Normalizes an argument or literal to the value kinds the store uses: ints to qint64,
// QStringList and lists of ids to QVariantList.
QVariant normalizedValue(const QVariant& value);

}  // namespace platform::store
