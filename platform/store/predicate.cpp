/*
 * Builds predicate trees, fills in their variables, prints them, and brings values to the few
 * kinds the evaluator compares. Nodes are shared and const once built, so a change makes new nodes
 * and leaves other holders of the old tree untouched. Conjunction and disjunction go through one
 * helper that simplifies trivial cases. Substitution and printing walk the tree recursively, with
 * predicates calling into the expressions on either side of a comparison.
 */
#include "platform/store/predicate.h"

#include "platform/foundation/key_value_coding.h"

#include "platform/foundation/date.h"
#include "platform/store/decimal_text.h"
#include "platform/store/key_value_object.h"
#include "platform/store/object_id.h"

#include <QSequentialIterable>

namespace platform::store {

// Folds integer types to qint64, float to double and lists to QVariantList, recursing into the
// elements; a type it does not know comes back unchanged. The evaluator's valueClass counts on
// this, since a short or a float is no Number there.
QVariant normalizedValue(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            return QVariant();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULongLong:
            return QVariant(v.toLongLong());
        case QMetaType::Float:
            return QVariant(v.toDouble());
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
        case QMetaType::QString:
        case QMetaType::QByteArray:
        // Maps are not descended into; the evaluator normalizes a value when it reads a key from
        // them.
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            return v;
        case QMetaType::QStringList: {
            QVariantList out;
            for (const QString& s : v.toStringList()) out << s;
            return out;
        }
        case QMetaType::QVariantList: {
            QVariantList out;
            for (const QVariant& e : v.toList()) out << normalizedValue(e);
            return out;
        }
        default:
            break;
    }
    // A null date becomes an invalid variant, so that later isValid() tests see it as nil.
    if (v.metaType() == QMetaType::fromType<Date>() && v.value<Date>().isNull()) return QVariant();
    // Objects read through key-value coding: the evaluator's view of the same object.
    if (v.metaType() == QMetaType::fromType<KeyValueCodingPtr>()) {
        const KeyValueCodingPtr object = v.value<KeyValueCodingPtr>();
        const auto* kvo = dynamic_cast<const KeyValueObject*>(object.get());
        // An object that is no KeyValueObject has no such view and reads as nil, with no error.
        return kvo ? QVariant::fromValue(ObjectRef(object, kvo)) : QVariant();
    }
    // Other containers, such as a list of ids, become a QVariantList here. Text and byte arrays
    // have already returned from the switch, so they are not split into elements.
    if (v.canView<QSequentialIterable>() && v.metaType() != QMetaType::fromType<QString>()) {
        QVariantList out;
        const QSequentialIterable items = v.value<QSequentialIterable>();
        for (auto it = items.begin(); it != items.end(); ++it) out << normalizedValue(QVariant(*it));
        return out;
    }
    return v;
}

const QStringList& listFunctionNames() {
    static const QStringList names = {"sum", "count", "min", "max", "average", "median"};
    return names;
}

const QStringList& functionNames() {
    static const QStringList names =
        listFunctionNames() + QStringList{"abs", "floor", "ceiling", "trunc", "sqrt", "log", "ln", "exp", "now"};
    return names;
}

Predicate Predicate::constant(bool value) {
    auto n = std::make_shared<PredicateNode>();
    n->kind = value ? PredicateNode::Kind::True : PredicateNode::Kind::False;
    return Predicate(n);
}

namespace {

// Null parts are dropped. With nothing left, And gives true and Or gives false, the values that
// change nothing when combined further. A single part is returned itself, so And of {null, p} is p
// with no wrapper node.
Predicate compound(PredicateNode::Kind kind, const QList<Predicate>& parts) {
    auto n = std::make_shared<PredicateNode>();
    n->kind = kind;
    for (const Predicate& p : parts)
        if (!p.isNull()) n->children.push_back(p.pointer());
    if (n->children.empty()) return Predicate::constant(kind == PredicateNode::Kind::And);
    if (n->children.size() == 1) return Predicate(n->children.front());
    return Predicate(n);
}

// Returns leaves as they are and copies nodes that have operands. A variable without a value
// stays, so substitution can be done in several passes.
ExpressionPtr substitute(const ExpressionPtr& e, const QVariantMap& vars) {
    if (!e) return e;
    if (e->kind == ExpressionNode::Kind::Variable) {
        // This asks for the name, not for a valid value: a variable given as nil becomes the
        // constant nil, while one not given stays a variable.
        if (!vars.contains(e->variable)) return e;
        auto n = std::make_shared<ExpressionNode>();
        n->kind = ExpressionNode::Kind::Constant;
        n->constant = normalizedValue(vars.value(e->variable));
        return n;
    }
    if (e->operands.empty()) return e;
    auto n = std::make_shared<ExpressionNode>(*e);
    for (auto& op : n->operands) op = substitute(op, vars);
    return n;
}

// Works on a copy, because the tree may have other holders. The node must not be null, which
// withSubstitutionVariables checks for the root; left and right may be null, as they are outside
// comparisons.
PredicatePtr substitute(const PredicatePtr& p, const QVariantMap& vars) {
    auto n = std::make_shared<PredicateNode>(*p);
    for (auto& c : n->children) c = substitute(c, vars);
    n->left = substitute(n->left, vars);
    n->right = substitute(n->right, vars);
    return n;
}

QString constantText(const QVariant& v) {
    if (!v.isValid()) return QStringLiteral("nil");
    switch (v.typeId()) {
        case QMetaType::Bool:
            return v.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
        case QMetaType::QString:
            return QLatin1Char('"') + v.toString() + QLatin1Char('"');
        case QMetaType::LongLong:
        case QMetaType::Double:
            return v.toString();
        case QMetaType::QVariantList: {
            QStringList parts;
            for (const QVariant& e : v.toList()) parts << constantText(e);
            return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
        default:
            break;
    }
    // 17 significant digits are enough to give back the same double.
    if (v.metaType() == QMetaType::fromType<Date>())
        return QStringLiteral("CAST(%1, \"NSDate\")").arg(v.value<Date>().referenceSeconds(), 0, 'g', 17);
    if (v.metaType() == QMetaType::fromType<Decimal>()) return v.value<Decimal>().toString();
    if (v.metaType() == QMetaType::fromType<ObjectId>()) return v.value<ObjectId>().debugString();
    if (v.metaType() == QMetaType::fromType<ObjectRef>()) {
        const ObjectRef o = v.value<ObjectRef>();
        return o ? o->objectId().debugString() : QStringLiteral("nil");
    }
    return QStringLiteral("<%1>").arg(QString::fromLatin1(v.typeName()));
}

QString expressionText(const ExpressionNode* e) {
    switch (e->kind) {
        case ExpressionNode::Kind::Constant:
            return constantText(e->constant);
        case ExpressionNode::Kind::KeyPath:
            return e->keyPath.join(u'.');
        case ExpressionNode::Kind::Self:
            return QStringLiteral("SELF");
        case ExpressionNode::Kind::Variable:
            return QLatin1Char('$') + e->variable;
        case ExpressionNode::Kind::List: {
            QStringList parts;
            for (const auto& o : e->operands) parts << expressionText(o.get());
            return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
        case ExpressionNode::Kind::Arithmetic:
            // Every arithmetic node gets brackets, so a sum inside a product prints as ((a + b) *
            // c) and the grouping shows without precedence rules.
            return QStringLiteral("(%1 %2 %3)")
                .arg(expressionText(e->operands[0].get()), QString(QChar::fromLatin1(e->op)),
                     expressionText(e->operands[1].get()));
        case ExpressionNode::Kind::Negate:
            return QLatin1Char('-') + expressionText(e->operands[0].get());
        case ExpressionNode::Kind::Function: {
            QStringList parts;
            for (const auto& o : e->operands) parts << expressionText(o.get());
            return e->function + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
    }
    return QString();
}

QString predicateText(const PredicateNode* p) {
    switch (p->kind) {
        case PredicateNode::Kind::True:
            return QStringLiteral("TRUEPREDICATE");
        case PredicateNode::Kind::False:
            return QStringLiteral("FALSEPREDICATE");
        case PredicateNode::Kind::Not:
            return QStringLiteral("NOT (%1)").arg(predicateText(p->children[0].get()));
        case PredicateNode::Kind::And:
        case PredicateNode::Kind::Or: {
            QStringList parts;
            // Each part gets its own brackets, so an Or inside an And reads (a) AND ((b) OR (c)).
            for (const auto& c : p->children) parts << QLatin1Char('(') + predicateText(c.get()) + QLatin1Char(')');
            return parts.join(p->kind == PredicateNode::Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        }
        case PredicateNode::Kind::Comparison: {
            // Indexed by the enum's value, so the order must stay that of ComparisonOperator.
            static const char* const ops[] = {"==", "!=", "<", "<=", ">", ">=", "IN"};
            QString op = QString::fromLatin1(ops[int(p->op)]);
            if (p->caseInsensitive || p->diacriticInsensitive)
                op += QStringLiteral("[%1%2]").arg(p->caseInsensitive ? "c" : "", p->diacriticInsensitive ? "d" : "");
            // The three texts go in through one arg() call: a string constant that itself contains
            // %1 or %2 is then left as it is.
            return QStringLiteral("%1 %2 %3").arg(expressionText(p->left.get()), op, expressionText(p->right.get()));
        }
    }
    return QString();
}

}  // namespace

Predicate Predicate::conjunction(const QList<Predicate>& parts) { return compound(PredicateNode::Kind::And, parts); }
Predicate Predicate::disjunction(const QList<Predicate>& parts) { return compound(PredicateNode::Kind::Or, parts); }

Predicate Predicate::negation(const Predicate& part) {
    auto n = std::make_shared<PredicateNode>();
    n->kind = PredicateNode::Kind::Not;
    // A null predicate matches every object, so its negation is NOT of a true node and matches
    // none.
    n->children.push_back(part.isNull() ? constant(true).pointer() : part.pointer());
    return Predicate(n);
}

Predicate Predicate::withSubstitutionVariables(const QVariantMap& variables) const {
    return isNull() ? *this : Predicate(substitute(m_node, variables));
}

QString Predicate::toString() const { return isNull() ? QStringLiteral("TRUEPREDICATE") : predicateText(m_node.get()); }
QString Expression::toString() const { return isNull() ? QString() : expressionText(m_node.get()); }

}  // namespace platform::store
