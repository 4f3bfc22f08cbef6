/*
 * Evaluates predicate and expression trees in memory against one object. The entry points hand the
 * root node to the recursive evaluate functions; key paths go through follow, which passes
 * collection operators to aggregate, and comparisons end in valuesEqual or compareValues. Most
 * decisions rest on valueClass, which sorts a variant into absent, number, text and so on. While
 * evaluating, an empty optional means failure, with the reason in error, and is passed straight
 * up; an optional holding an invalid QVariant means nil, which is an ordinary value.
 */
#include "platform/store/predicate_evaluator.h"

#include "platform/foundation/date.h"
#include "platform/foundation/variant_number.h"
#include "platform/store/decimal_text.h"
#include "platform/store/key_value_object.h"
#include "platform/store/model.h"
#include "platform/store/store_error.h"
#include "platform/store/text_compare.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::store {

namespace {

bool isDecimal(const QVariant& v) { return v.metaType() == QMetaType::fromType<Decimal>(); }
bool isDate(const QVariant& v) { return v.metaType() == QMetaType::fromType<Date>(); }

// Only numbers reach here; anything else would be no number at all.
Decimal decimalOf(const QVariant& v) { return platform::decimalOfNumber(v).value_or(Decimal::notANumber()); }

// Compares as decimals if either side is one, then as integers if both are, and otherwise as long
// doubles. No result means a NaN is involved, which has no order.
std::optional<int> compareNumbers(const QVariant& a, const QVariant& b) {
    if (isDecimal(a) || isDecimal(b)) {
        const Decimal x = decimalOf(a), y = decimalOf(b);
        if (x.isNaN() || y.isNaN()) return std::nullopt;
        return x.compare(y);
    }
    const bool da = a.typeId() == QMetaType::Double, db = b.typeId() == QMetaType::Double;
    // Two integers are compared as integers, since doubles would merge large neighbours such as
    // 9007199254740992 and 9007199254740993.
    if (!da && !db) {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const long double x = da ? a.toDouble() : (long double)a.toLongLong();
    const long double y = db ? b.toDouble() : (long double)b.toLongLong();
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Gives the id behind either form an object can take, a bare id or a live object, and a null id
// for anything else.
ObjectId idOf(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<ObjectId>()) return v.value<ObjectId>();
    if (v.metaType() == QMetaType::fromType<ObjectRef>()) {
        const ObjectRef o = v.value<ObjectRef>();
        return o ? o->objectId() : ObjectId();
    }
    return {};
}

Error evalError(StoreErrorCode code, const QString& reason) {
    return storeError(code, QStringLiteral("The predicate cannot be evaluated."), reason);
}

std::optional<QVariant> aggregate(const QString& op, const QVariantList& items, const QStringList& rest, Error* error);

// Reads one key from one value and normalizes what it finds. A key on nil gives nil, so a path
// through an unset relationship ends as nil instead of failing. An object that lacks the key is an
// error, while a map that lacks it gives nil.
std::optional<QVariant> followKey(const QVariant& object, const QString& key, Error* error) {
    switch (valueClass(object)) {
        case ValueClass::Absent:
            return QVariant();
        case ValueClass::Map:
            if (object.typeId() == QMetaType::QVariantHash) return normalizedValue(object.toHash().value(key));
            return normalizedValue(object.toMap().value(key));
        case ValueClass::Object: {
            // A bare id is classed as an object too, but it yields no ObjectRef and so has no keys
            // to read.
            const ObjectRef o = object.value<ObjectRef>();
            if (!o) {
                setError(error, evalError(UnknownKey,
                                          QStringLiteral("the key \"%1\" is read through an object id, not an object").arg(key)));
                return std::nullopt;
            }
            if (key == QLatin1String("objectID")) return QVariant::fromValue(o->objectId());
            QVariant value;
            if (!o->valueForKey(key, &value)) {
                setError(error, evalError(UnknownKey, QStringLiteral("the object has no key \"%1\"").arg(key)));
                return std::nullopt;
            }
            return normalizedValue(value);
        }
        default:
            break;
    }
    setError(error, evalError(UnknownKey, QStringLiteral("the key \"%1\" is read from a value that is no object").arg(key)));
    return std::nullopt;
}

// Walks the path starting at index from, replacing current at each step. Over a collection, a key
// is read from each item, and current becomes the list of results.
std::optional<QVariant> follow(const QVariant& start, const QStringList& path, int from, Error* error) {
    QVariant current = start;
    for (int i = from; i < path.size(); ++i) {
        const QString& key = path[i];
        if (key.startsWith(u'@')) {
            // An absent to-many value counts as empty: @count and @sum give 0 for it, @avg gives
            // nil.
            if (valueClass(current) == ValueClass::Absent) current = QVariantList();
            if (valueClass(current) != ValueClass::Collection) {
                setError(error, evalError(InvalidPredicate, QStringLiteral("%1 needs a to-many key path").arg(key)));
                return std::nullopt;
            }
            return aggregate(key, current.toList(), path.mid(i + 1), error);
        }
        // The special keys of store objects.
        if (valueClass(current) == ValueClass::Object || current.metaType() == QMetaType::fromType<ObjectId>()) {
            // entity.name and objectID.isTemporaryID are taken as pairs before the ordinary
            // lookup, and the extra ++i skips the second key. They work on a bare id as well,
            // which followKey would refuse.
            if (key == QLatin1String("entity") && i + 1 < path.size() && path[i + 1] == QLatin1String("name")) {
                const ObjectRef o = current.value<ObjectRef>();
                const EntityDescription* e = o ? o->entity() : idOf(current).entity();
                current = e ? QVariant(e->name()) : QVariant();
                ++i;
                continue;
            }
            if (key == QLatin1String("objectID") && i + 1 < path.size() && path[i + 1] == QLatin1String("isTemporaryID")) {
                current = QVariant(idOf(current).isTemporary());
                ++i;
                continue;
            }
        }
        if (valueClass(current) == ValueClass::Collection) {
            QVariantList mapped;
            for (const QVariant& item : current.toList()) {
                auto v = followKey(item, key, error);
                if (!v) return std::nullopt;
                // Lists are joined one level and nil results dropped: items giving {1, 2}, nil and
                // 3 make {1, 2, 3}, so a second to-many step still yields a flat list.
                if (valueClass(*v) == ValueClass::Collection) mapped += v->toList();
                else if (v->isValid()) mapped << *v;
            }
            current = mapped;
            continue;
        }
        auto v = followKey(current, key, error);
        if (!v) return std::nullopt;
        current = *v;
    }
    return current;
}

std::optional<QVariant> aggregate(const QString& op, const QVariantList& items, const QStringList& rest, Error* error) {
    // Counts the items themselves, before nil values are dropped below: count({1, nil, 3}) is 3,
    // while average({1, nil, 3}) is 4 / 2 = 2.
    if (op == QLatin1String("@count")) return QVariant(qint64(items.size()));
    QVariantList values;
    for (const QVariant& item : items) {
        auto v = follow(item, rest, 0, error);
        if (!v) return std::nullopt;
        if (v->isValid()) values << *v;
    }
    if (op == QLatin1String("@sum") || op == QLatin1String("@avg")) {
        bool anyDecimal = false, anyDouble = false;
        for (const QVariant& v : values) {
            if (valueClass(v) != ValueClass::Number) {
                setError(error, evalError(InvalidPredicate, QStringLiteral("%1 over values that are no numbers").arg(op)));
                return std::nullopt;
            }
            anyDecimal |= isDecimal(v);
            anyDouble |= v.typeId() == QMetaType::Double;
        }
        if (op == QLatin1String("@avg")) {
            if (values.isEmpty()) return QVariant();
            // The average is a double even when the values are decimals or integers.
            double sum = 0;
            for (const QVariant& v : values) sum += isDecimal(v) ? v.value<Decimal>().toDouble() : v.toDouble();
            return QVariant(sum / double(values.size()));
        }
        // One decimal makes the whole sum decimal; failing that, one double makes it double.
        // Integers alone are added exactly, and no values at all give the integer 0.
        if (anyDecimal) {
            Decimal sum;
            for (const QVariant& v : values) sum += decimalOf(v);
            return QVariant::fromValue(sum);
        }
        if (anyDouble) {
            double sum = 0;
            for (const QVariant& v : values) sum += v.toDouble();
            return QVariant(sum);
        }
        qint64 sum = 0;
        for (const QVariant& v : values) {
            // An overflow is an error here, unlike in a + b, which turns to double.
            if (__builtin_add_overflow(sum, v.toLongLong(), &sum)) {
                setError(error, evalError(InvalidPredicate, QStringLiteral("integer overflow in @sum")));
                return std::nullopt;
            }
        }
        return QVariant(sum);
    }
    if (op == QLatin1String("@min") || op == QLatin1String("@max")) {
        const bool wantMax = op == QLatin1String("@max");
        QVariant best;
        for (const QVariant& v : values) {
            if (!best.isValid()) {
                best = v;
                continue;
            }
            const auto c = compareValues(v, best);
            // Only a strictly better value replaces best, so the first of equals is kept, and a
            // value that cannot be compared with best is passed over.
            if (c && ((wantMax && *c > 0) || (!wantMax && *c < 0))) best = v;
        }
        return best;
    }
    setError(error, evalError(InvalidPredicate, QStringLiteral("unknown collection operator %1").arg(op)));
    return std::nullopt;
}

// Floor, ceiling or truncation of a number, keeping integers and decimals exact.
QVariant roundedNumber(const QString& name, const QVariant& v) {
    if (isDecimal(v)) {
        const Decimal d = v.value<Decimal>();
        if (d.isNaN()) return v;
        // Rounds to a whole number first, then steps back by one if that went the wrong way.
        // floor(2.7) rounds to 3, which is above 2.7, and gives 2. trunc(-2.7) goes up, not down:
        // it rounds to -3, which is below -2.7, and gives -2.
        const bool down = name == QLatin1String("floor") || (name == QLatin1String("trunc") && !d.isNegative());
        Decimal r = d.roundedToScale(0, RoundingMode::Plain);
        if (down && r > d) r -= Decimal::fromInt64(1);
        if (!down && r < d) r += Decimal::fromInt64(1);
        return QVariant::fromValue(r);
    }
    if (v.typeId() != QMetaType::Double) return QVariant(v.toLongLong());
    const double x = v.toDouble();
    return QVariant(name == QLatin1String("floor")     ? std::floor(x)
                    : name == QLatin1String("ceiling") ? std::ceil(x)
                                                       : std::trunc(x));
}

// The arguments are already evaluated, in operand order. Functions outside the list group, now()
// apart, read args[0] and so rely on the call having an argument.
std::optional<QVariant> callFunction(const ExpressionNode* e, const std::vector<QVariant>& args, Error* error) {
    const QString& name = e->function;
    if (name == QLatin1String("now")) return QVariant::fromValue(Date::now());
    if (listFunctionNames().contains(name)) {
        QVariantList items;
        // A single nil argument counts as an empty list, so count(nil) is 0, while count(nil, nil)
        // takes its arguments as the items and gives 2.
        if (args.size() == 1 && valueClass(args[0]) == ValueClass::Collection) items = args[0].toList();
        else if (args.size() == 1 && !args[0].isValid()) items = {};
        else items = QVariantList(args.begin(), args.end());
        if (name == QLatin1String("count")) return QVariant(qint64(items.size()));
        if (name == QLatin1String("median")) {
            QList<double> numbers;
            for (const QVariant& v : items) {
                if (!v.isValid()) continue;
                if (valueClass(v) != ValueClass::Number) {
                    setError(error, evalError(InvalidPredicate, QStringLiteral("median() over values that are no numbers")));
                    return std::nullopt;
                }
                numbers << (isDecimal(v) ? v.value<Decimal>().toDouble() : v.toDouble());
            }
            if (numbers.isEmpty()) return QVariant();
            std::sort(numbers.begin(), numbers.end());
            const qsizetype mid = numbers.size() / 2;
            // For {1, 10, 2, 3} the sorted list is 1, 2, 3, 10 and mid is 2, so the result is (2 +
            // 3) / 2 = 2.5; an odd count takes the middle number.
            return QVariant(numbers.size() % 2 ? numbers[mid] : (numbers[mid - 1] + numbers[mid]) / 2.0);
        }
        // The rest of the group shares aggregate with the key path operators: max becomes @max,
        // and average becomes @avg.
        const QString op = name == QLatin1String("average") ? QStringLiteral("@avg") : QLatin1Char('@') + name;
        return aggregate(op, items, {}, error);
    }
    const QVariant& v = args[0];
    if (!v.isValid()) return QVariant();
    if (valueClass(v) != ValueClass::Number) {
        setError(error, evalError(InvalidPredicate, QStringLiteral("%1() of a value that is no number").arg(name)));
        return std::nullopt;
    }
    if (name == QLatin1String("abs")) {
        if (isDecimal(v)) return QVariant::fromValue(v.value<Decimal>().abs());
        if (v.typeId() == QMetaType::Double) return QVariant(std::fabs(v.toDouble()));
        const qint64 x = v.toLongLong();
        // The smallest qint64 has no positive counterpart in the type, so its size is returned as
        // a double.
        if (x == std::numeric_limits<qint64>::min()) return QVariant(std::fabs(double(x)));
        return QVariant(x < 0 ? -x : x);
    }
    if (name == QLatin1String("floor") || name == QLatin1String("ceiling") || name == QLatin1String("trunc"))
        return roundedNumber(name, v);
    const double x = isDecimal(v) ? v.value<Decimal>().toDouble() : v.toDouble();
    if (name == QLatin1String("sqrt")) return QVariant(std::sqrt(x));
    if (name == QLatin1String("log")) return QVariant(std::log10(x));
    if (name == QLatin1String("ln")) return QVariant(std::log(x));
    return QVariant(std::exp(x));
}

std::optional<QVariant> evaluate(const ExpressionNode* e, const QVariant& object, const QVariantMap* variables, Error* error) {
    switch (e->kind) {
        case ExpressionNode::Kind::Constant:
            return e->constant;
        case ExpressionNode::Kind::Self:
            return object;
        case ExpressionNode::Kind::KeyPath:
            return follow(object, e->keyPath, 0, error);
        case ExpressionNode::Kind::Variable:
            // The pointer is null when the caller gave no variables; a variable still in the tree
            // is then an error once it is reached.
            if (variables && variables->contains(e->variable)) return normalizedValue(variables->value(e->variable));
            setError(error, evalError(MissingVariable, QStringLiteral("the variable $%1 has no value").arg(e->variable)));
            return std::nullopt;
        case ExpressionNode::Kind::List: {
            QVariantList out;
            for (const auto& op : e->operands) {
                auto v = evaluate(op.get(), object, variables, error);
                if (!v) return std::nullopt;
                // A nil element keeps its place in the list, so nil IN {nil} is true.
                out << *v;
            }
            return QVariant(out);
        }
        case ExpressionNode::Kind::Function: {
            std::vector<QVariant> args;
            for (const auto& op : e->operands) {
                auto v = evaluate(op.get(), object, variables, error);
                if (!v) return std::nullopt;
                args.push_back(*v);
            }
            return callFunction(e, args, error);
        }
        case ExpressionNode::Kind::Negate:
        case ExpressionNode::Kind::Arithmetic: {
            std::vector<QVariant> args;
            for (const auto& op : e->operands) {
                auto v = evaluate(op.get(), object, variables, error);
                if (!v) return std::nullopt;
                if (valueClass(*v) != ValueClass::Number) {
                    // A nil operand makes the whole result nil at once, before later operands are
                    // evaluated: nil + 1 is nil, not an error.
                    if (!v->isValid()) return QVariant();
                    setError(error, evalError(InvalidPredicate, QStringLiteral("arithmetic on a value that is no number")));
                    return std::nullopt;
                }
                args.push_back(*v);
            }
            // Negation is computed as 0 - x, so it shares the decimal and overflow handling below.
            if (e->kind == ExpressionNode::Kind::Negate) args.insert(args.begin(), QVariant(qint64(0)));
            const char op = e->kind == ExpressionNode::Kind::Negate ? '-' : e->op;
            const QVariant &a = args[0], &b = args[1];
            if (isDecimal(a) || isDecimal(b)) {
                const Decimal x = decimalOf(a), y = decimalOf(b);
                switch (op) {
                    case '+':
                        return QVariant::fromValue(x + y);
                    case '-':
                        return QVariant::fromValue(x - y);
                    case '*':
                        return QVariant::fromValue(x * y);
                    default:
                        return QVariant::fromValue(x / y);
                }
            }
            const bool ints =
                !isDecimal(a) && !isDecimal(b) && a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double;
            // Integers stay exact except in division, which goes to double: 7 / 2 is 3.5. A sum,
            // difference or product that does not fit qint64 falls through to double too, so
            // negating the smallest qint64 gives 9223372036854775808.
            if (ints && op != '/') {
                qint64 r = 0;
                const qint64 x = a.toLongLong(), y = b.toLongLong();
                const bool overflow = op == '+'   ? __builtin_add_overflow(x, y, &r)
                                      : op == '-' ? __builtin_sub_overflow(x, y, &r)
                                                  : __builtin_mul_overflow(x, y, &r);
                if (!overflow) return QVariant(r);
            }
            const double x = a.toDouble(), y = b.toDouble();
            switch (op) {
                case '+':
                    return QVariant(x + y);
                case '-':
                    return QVariant(x - y);
                case '*':
                    return QVariant(x * y);
                default:
                    return QVariant(x / y);
            }
        }
    }
    return QVariant();
}

std::optional<bool> evaluate(const PredicateNode* p, const QVariant& object, const QVariantMap* variables, Error* error) {
    switch (p->kind) {
        case PredicateNode::Kind::True:
            return true;
        case PredicateNode::Kind::False:
            return false;
        case PredicateNode::Kind::Not: {
            auto r = evaluate(p->children[0].get(), object, variables, error);
            if (!r) return std::nullopt;
            return !*r;
        }
        case PredicateNode::Kind::And:
        case PredicateNode::Kind::Or: {
            const bool isAnd = p->kind == PredicateNode::Kind::And;
            for (const auto& c : p->children) {
                auto r = evaluate(c.get(), object, variables, error);
                if (!r) return std::nullopt;
                // The first part that settles the result ends the loop: a false one for And, a
                // true one for Or. Later parts are not evaluated, so an error they would give does
                // not arise and the order of the parts can matter.
                if (*r != isAnd) return !isAnd;
            }
            return isAnd;
        }
        case PredicateNode::Kind::Comparison:
            break;
    }
    auto left = evaluate(p->left.get(), object, variables, error);
    if (!left) return std::nullopt;
    auto right = evaluate(p->right.get(), object, variables, error);
    if (!right) return std::nullopt;
    const bool c = p->caseInsensitive, d = p->diacriticInsensitive;
    // Only a key path is refused; a literal list on the left goes on to the comparison.
    const bool leftIsToMany = valueClass(*left) == ValueClass::Collection && p->left->kind == ExpressionNode::Kind::KeyPath;
    if (leftIsToMany) {
        setError(
            error,
            evalError(InvalidPredicate,
                      QStringLiteral("the to-many key path %1 needs a collection operator").arg(p->left->keyPath.join(u'.'))));
        return std::nullopt;
    }
    switch (p->op) {
        case ComparisonOperator::Equal:
            return valuesEqual(*left, *right, c, d);
        case ComparisonOperator::NotEqual:
            return !valuesEqual(*left, *right, c, d);
        case ComparisonOperator::In: {
            if (!right->isValid()) return false;
            // A single value on the right is treated as a list of one. A nil there matches
            // nothing, even when the left side is nil too.
            const QVariantList items = valueClass(*right) == ValueClass::Collection ? right->toList() : QVariantList{*right};
            for (const QVariant& item : items)
                if (valuesEqual(*left, item, c, d)) return true;
            return false;
        }
        default:
            break;
    }
    // Ordering against nil is false both ways: nil < 5 and nil >= 5 both fail, and NOT (nil < 5)
    // is therefore true. Values of different classes and NaN end the same way below.
    if (!left->isValid() || !right->isValid()) return false;
    const auto order = compareValues(*left, *right, c, d);
    if (!order) return false;
    switch (p->op) {
        case ComparisonOperator::Less:
            return *order < 0;
        case ComparisonOperator::LessOrEqual:
            return *order <= 0;
        case ComparisonOperator::Greater:
            return *order > 0;
        default:
            return *order >= 0;
    }
}

}  // namespace

// Expects normalized values. Booleans count as numbers, so YES equals 1. Null dates, null ids and
// empty references are Absent although their variants are valid. The numeric order of the classes
// also ranks mixed values in compareForSort, so reordering the enum changes sort results.
ValueClass valueClass(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            return ValueClass::Absent;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return ValueClass::Number;
        case QMetaType::QString:
            return ValueClass::Text;
        case QMetaType::QByteArray:
            return ValueClass::Bytes;
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return ValueClass::Collection;
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            return ValueClass::Map;
        default:
            break;
    }
    if (isDecimal(v)) return ValueClass::Number;
    if (isDate(v)) return v.value<Date>().isNull() ? ValueClass::Absent : ValueClass::Date;
    if (v.metaType() == QMetaType::fromType<ObjectId>())
        return v.value<ObjectId>().isNull() ? ValueClass::Absent : ValueClass::Object;
    if (v.metaType() == QMetaType::fromType<ObjectRef>()) return v.value<ObjectRef>() ? ValueClass::Object : ValueClass::Absent;
    return ValueClass::Other;
}

// nil equals only nil, and values of different classes are unequal without any conversion: 1 is
// not equal to "1".
bool valuesEqual(const QVariant& a, const QVariant& b, bool c, bool d) {
    const ValueClass ca = valueClass(a), cb = valueClass(b);
    if (ca == ValueClass::Absent || cb == ValueClass::Absent) return ca == cb;
    if (ca != cb) return false;
    switch (ca) {
        case ValueClass::Object: {
            // Ids decide, so a live object equals its own bare id. If either id is null, only two
            // equal object references count as equal.
            const ObjectId x = idOf(a), y = idOf(b);
            if (!x.isNull() && !y.isNull()) return x == y;
            return a.metaType() == b.metaType() && a.metaType() == QMetaType::fromType<ObjectRef>() &&
                   a.value<ObjectRef>() == b.value<ObjectRef>();
        }
        case ValueClass::Number:
        case ValueClass::Text:
        case ValueClass::Date:
        case ValueClass::Bytes: {
            const auto order = compareValues(a, b, c, d);
            // No order means not equal, so NaN == NaN is false and NaN != NaN is true.
            return order && *order == 0;
        }
        default:
            return a == b;
    }
}

// Gives no result when the classes differ or the class has no order, as with maps and objects. The
// flags c and d matter only for text.
std::optional<int> compareValues(const QVariant& a, const QVariant& b, bool c, bool d) {
    const ValueClass ca = valueClass(a);
    if (ca != valueClass(b)) return std::nullopt;
    switch (ca) {
        case ValueClass::Number:
            return compareNumbers(a, b);
        case ValueClass::Text:
            return compareFolded(a.toString(), b.toString(), c, d);
        case ValueClass::Date: {
            const double x = a.value<Date>().referenceSeconds(), y = b.value<Date>().referenceSeconds();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case ValueClass::Bytes: {
            const QByteArray x = a.toByteArray(), y = b.toByteArray();
            // The shared prefix decides first, compared as unsigned bytes; if it is equal the
            // shorter array comes first, so "ab" sorts before "abc".
            const int r = std::memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
            if (r) return r < 0 ? -1 : 1;
            return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
        }
        default:
            return std::nullopt;
    }
}

// Unlike compareValues, this returns an answer for every pair. Mixed classes go by the rank of
// their class, two nils tie, and objects go by row key.
int compareForSort(const QVariant& a, const QVariant& b, bool caseInsensitive) {
    const ValueClass ca = valueClass(a), cb = valueClass(b);
    if (ca != cb) return int(ca) < int(cb) ? -1 : 1;
    if (ca == ValueClass::Absent) return 0;
    if (ca == ValueClass::Object) {
        // primaryKey() is 0 for a temporary id, so objects not yet stored tie with one another and
        // come before rows with positive keys.
        const qint64 x = idOf(a).primaryKey(), y = idOf(b).primaryKey();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // NaN decimals sort after every number, as the decimal collation does.
    const auto r = compareValues(a, b, caseInsensitive, false);
    if (r) return *r;
    const bool na = isDecimal(a) && a.value<Decimal>().isNaN(), nb = isDecimal(b) && b.value<Decimal>().isNaN();
    return na == nb ? 0 : (na ? 1 : -1);
}

std::optional<bool> evaluatePredicate(const Predicate& predicate, const QVariant& object, Error* error) {
    // This test also keeps a null node from reaching evaluate, which reads the node's kind at
    // once.
    if (predicate.isNull()) return true;
    return evaluate(predicate.node(), object, nullptr, error);
}

std::optional<bool> evaluatePredicate(const Predicate& predicate, const QVariant& object, const QVariantMap& variables,
                                      Error* error) {
    if (predicate.isNull()) return true;
    return evaluate(predicate.node(), object, &variables, error);
}

std::optional<QVariant> evaluateExpression(const Expression& expression, const QVariant& object, const QVariantMap& variables,
                                           Error* error) {
    // A null expression gives nil as a success, not a failure.
    if (expression.isNull()) return QVariant();
    return evaluate(expression.node(), object, &variables, error);
}

std::optional<QVariant> evaluateExpression(const Expression& expression, const QVariant& object, Error* error) {
    if (expression.isNull()) return QVariant();
    return evaluate(expression.node(), object, nullptr, error);
}

std::optional<QVariant> valueForKeyPath(const QVariant& object, const QStringList& keyPath, Error* error) {
    // The same walk as for a KeyPath node, so collection operators and the special object keys
    // work here too.
    return follow(object, keyPath, 0, error);
}

}  // namespace platform::store
