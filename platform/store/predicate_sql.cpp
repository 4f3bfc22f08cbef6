/*
 * Turns a predicate tree into the text of an SQLite condition with numbered placeholders,
 * collecting the joins and bound values it needs on the way. Compiling first settles AND, OR and
 * NOT, then resolves both sides of a comparison to operands, and then writes SQL according to
 * whether one side is a constant. Aliases and bindings live in a state shared with the builders of
 * nested subqueries, while joins belong to one builder. Joins are recorded during compilation, so
 * the FROM clause must be asked for afterwards. An empty optional means the predicate cannot be
 * expressed and an error is set, whereas a comparison that can never match becomes the constant 0.
 */
#include "platform/store/predicate_sql.h"

#include "platform/foundation/date.h"
#include "platform/store/decimal_text.h"
#include "platform/store/key_value_object.h"
#include "platform/store/predicate_evaluator.h"
#include "platform/store/store_error.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace platform::store {

namespace {

// Lists longer than this are bound as one JSON array.
constexpr int kInlineListLimit = 32;

// These two texts also serve as markers: compile compares a result with them to fold a negated
// constant, so code that means a fixed outcome has to return exactly these strings.
const QString kFalse = QStringLiteral("0");
const QString kTrue = QStringLiteral("1");

Error compileError(StoreErrorCode code, const QString& reason) {
    return storeError(code, QStringLiteral("The fetch cannot be made."), reason);
}

// The four numeric types share one class, so an Integer column may be compared with a Double or
// Decimal value. Comparisons across different classes are answered as false further down.
ValueClass classOfType(AttributeType t) {
    switch (t) {
        case AttributeType::String:
            return ValueClass::Text;
        case AttributeType::Integer:
        case AttributeType::Boolean:
        case AttributeType::Double:
        case AttributeType::Decimal:
            return ValueClass::Number;
        case AttributeType::Date:
            return ValueClass::Date;
        case AttributeType::Bytes:
            return ValueClass::Bytes;
        case AttributeType::Undefined:
            break;
    }
    return ValueClass::Other;
}

// An entity name counts as Text because it is compared with a string, although its SQL refers to a
// column of entity codes.
ValueClass classOfOperand(const SqlOperand& x) {
    switch (x.kind) {
        case SqlOperand::Kind::Constant:
            return valueClass(x.constant);
        case SqlOperand::Kind::Value:
            return classOfType(x.type);
        case SqlOperand::Kind::Object:
            return ValueClass::Object;
        case SqlOperand::Kind::EntityName:
            return ValueClass::Text;
    }
    return ValueClass::Other;
}

bool isDecimalValue(const QVariant& v) { return v.metaType() == QMetaType::fromType<Decimal>(); }

// Accepts an id or a reference to an object. A null reference, or a value of another type, gives a
// default id, which sqlValueFor then tests for null.
ObjectId idOfConstant(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<ObjectId>()) return v.value<ObjectId>();
    if (v.metaType() == QMetaType::fromType<ObjectRef>()) {
        const ObjectRef o = v.value<ObjectRef>();
        return o ? o->objectId() : ObjectId();
    }
    return {};
}

// IN has its own SQL form and is dealt with before the callers get here, so the final return is
// only a fallback.
QString sqlOperator(ComparisonOperator op) {
    switch (op) {
        case ComparisonOperator::Equal:
            return QStringLiteral("=");
        case ComparisonOperator::NotEqual:
            return QStringLiteral("<>");
        case ComparisonOperator::Less:
            return QStringLiteral("<");
        case ComparisonOperator::LessOrEqual:
            return QStringLiteral("<=");
        case ComparisonOperator::Greater:
            return QStringLiteral(">");
        case ComparisonOperator::GreaterOrEqual:
            return QStringLiteral(">=");
        case ComparisonOperator::In:
            break;
    }
    return QStringLiteral("=");
}

// Gives the operator to use once the two sides are swapped: 5 < age becomes age > 5. Operators
// without a direction come back unchanged.
ComparisonOperator mirrored(ComparisonOperator op) {
    switch (op) {
        case ComparisonOperator::Less:
            return ComparisonOperator::Greater;
        case ComparisonOperator::LessOrEqual:
            return ComparisonOperator::GreaterOrEqual;
        case ComparisonOperator::Greater:
            return ComparisonOperator::Less;
        case ComparisonOperator::GreaterOrEqual:
            return ComparisonOperator::LessOrEqual;
        default:
            return op;
    }
}

// The codes are written straight into the SQL, which is fine for integers and uses up no
// placeholders. Both callers test for an empty list first and then leave out the whole IN term.
QString codeList(const QList<int>& codes) {
    QStringList parts;
    for (int c : codes) parts << QString::number(c);
    return parts.join(QLatin1Char(','));
}

QString q(const QString& identifier) { return Schema::quote(identifier); }

}  // namespace

// The result starts with a space so that it can be appended directly to an operand, and is empty
// when neither option is set. These collations are not built into SQLite, so the connection must
// have them registered before the statement is prepared.
QString collationFor(bool ci, bool di) {
    if (ci && di) return QStringLiteral(" COLLATE tvk_cd");
    if (ci) return QStringLiteral(" COLLATE tvk_c");
    if (di) return QStringLiteral(" COLLATE tvk_d");
    return QString();
}

// A top-level builder starts a fresh shared state; the other constructor joins one that already
// exists.
SqlQueryBuilder::SqlQueryBuilder(const Schema& schema, const EntityDescription* entity, const QString& storeUuid)
    : SqlQueryBuilder(schema, entity, storeUuid, std::make_shared<Shared>()) {}

// Used for subqueries. The common alias counter keeps inner table names distinct from outer ones,
// so a correlated reference cannot be captured by the inner table, and the common binding list
// keeps placeholder numbers unique in the whole statement.
SqlQueryBuilder::SqlQueryBuilder(const Schema& schema, const EntityDescription* entity, const QString& storeUuid,
                                 std::shared_ptr<Shared> shared)
    : m_schema(schema), m_entity(entity), m_storeUuid(storeUuid), m_shared(std::move(shared)) {
    // Needs m_shared, because the alias is drawn from its counter.
    m_alias = newAlias();
}

QString SqlQueryBuilder::newAlias() { return QStringLiteral("t%1").arg(m_shared->aliasCounter++); }

// The placeholder number is the size of the list after appending, so the first value is ?1. Since
// the numbers are explicit, the order of fragments in the final text need not follow the order in
// which they were bound.
QString SqlQueryBuilder::bind(const QVariant& sqlValue) {
    m_shared->bindings << sqlValue;
    return QStringLiteral("?%1").arg(m_shared->bindings.size());
}

// Joins are written in the order they were recorded, because a later one may refer to the alias of
// an earlier one. NOT INDEXED has to follow the alias of the base table directly and affects that
// table only.
QString SqlQueryBuilder::fromClause(bool noIndex) const {
    QString out = q(m_schema.tableName(m_entity)) + QLatin1Char(' ') + m_alias;
    if (noIndex) out += QStringLiteral(" NOT INDEXED");
    for (const QString& j : m_joins) out += QLatin1Char(' ') + j;
    return out;
}

// Joins are remembered by source alias and relationship name, so boss.name and boss.age share one
// join. LEFT JOIN keeps rows whose relationship is empty; the joined columns then read as NULL.
QString SqlQueryBuilder::joinToOne(const QString& alias, const RelationshipDescription* rel) {
    const QString key = alias + QLatin1Char('.') + rel->name();
    if (const QString existing = m_joinAliases.value(key); !existing.isEmpty()) return existing;
    const RelationshipMapping& m = m_schema.mapping(rel);
    const QString a = newAlias();
    const QString table = q(m_schema.tableName(rel->destination()));
    // With column storage the source row holds the key of its destination. Otherwise the column is
    // on the destination table and points back, so the join condition is turned round.
    if (m.storage == RelationshipStorage::Column)
        m_joins << QStringLiteral("LEFT JOIN %1 %2 ON %2.\"_pk\" = %3.%4").arg(table, a, alias, q(m.column));
    else m_joins << QStringLiteral("LEFT JOIN %1 %2 ON %2.%4 = %3.\"_pk\"").arg(table, a, alias, q(m.column));
    m_joinAliases.insert(key, a);
    return a;
}

// Unlike a to-one join this can multiply rows, one for each related object. collectionOperator
// permits it inside its subquery, where the aggregate absorbs the additional rows.
QString SqlQueryBuilder::joinToMany(const QString& alias, const RelationshipDescription* rel) {
    const QString key = alias + QLatin1Char('.') + rel->name();
    if (const QString existing = m_joinAliases.value(key); !existing.isEmpty()) return existing;
    const RelationshipMapping& m = m_schema.mapping(rel);
    const QString a = newAlias();
    const QString table = q(m_schema.tableName(rel->destination()));
    // A join table takes two steps, first to the link rows of the source and then to the
    // destinations they name. Both are LEFT JOINs, so a source without links still keeps its row.
    if (m.storage == RelationshipStorage::JoinTable) {
        const QString j = newAlias();
        m_joins << QStringLiteral("LEFT JOIN %1 %2 ON %2.%3 = %4.\"_pk\"").arg(q(m.joinTable), j, q(m.sourceColumn), alias);
        m_joins << QStringLiteral("LEFT JOIN %1 %2 ON %2.\"_pk\" = %3.%4").arg(table, a, j, q(m.destinationColumn));
    } else {
        QString join = QStringLiteral("LEFT JOIN %1 %2 ON %2.%3 = %4.\"_pk\"").arg(table, a, q(m.column), alias);
        // The entity codes limit which destination rows count. The test belongs in the ON part: in
        // a WHERE clause it would also remove source rows that have no match.
        if (!m.destinationCodes.isEmpty())
            join += QStringLiteral(" AND %1.\"_entity\" IN (%2)").arg(a, codeList(m.destinationCodes));
        m_joins << join;
    }
    m_joinAliases.insert(key, a);
    return a;
}

// Walks the path one key at a time, with alias and entity describing the table reached so far;
// both must be moved on together. An attribute, an object or a collection operator ends the walk.
// Fails with an error on an unknown key, on a key after an attribute, and on a plain to-many step
// unless allowToMany is set.
std::optional<SqlOperand> SqlQueryBuilder::keyPath(const QStringList& path, bool allowToMany, Error* error) {
    QString alias = m_alias;
    const EntityDescription* entity = m_entity;
    // An empty path stands for the object itself, represented by its primary key.
    if (path.isEmpty()) {
        SqlOperand self;
        self.kind = SqlOperand::Kind::Object;
        self.sql = alias + QStringLiteral(".\"_pk\"");
        self.destination = entity;
        return self;
    }
    for (int i = 0; i < path.size(); ++i) {
        const QString& key = path[i];
        const bool last = i + 1 == path.size();
        // Recognised only as the last two keys, and before the lookup of properties, so it takes
        // precedence over a property called entity. The operand is the code column; sqlValueFor
        // translates the name on the other side into a code.
        if (i + 2 == path.size() && key == QLatin1String("entity") && path[i + 1] == QLatin1String("name")) {
            SqlOperand o;
            o.kind = SqlOperand::Kind::EntityName;
            o.sql = alias + QStringLiteral(".\"_entity\"");
            o.destination = entity;
            return o;
        }
        // Gives a constant instead of a column, so a comparison with another constant is decided
        // while compiling and no SQL is written for it.
        if (i + 2 == path.size() && key == QLatin1String("objectID") && path[i + 1] == QLatin1String("isTemporaryID")) {
            SqlOperand o;  // every stored row has a permanent id
            o.constant = QVariant(false);
            return o;
        }
        const PropertyDescription* property = entity->property(key);
        if (!property) {
            setError(error, compileError(UnknownKey, QStringLiteral("The entity %1 has no key \"%2\" (in the key path \"%3\").")
                                                         .arg(entity->name(), key, path.join(u'.'))));
            return std::nullopt;
        }
        if (!property->isRelationship()) {
            if (!last) {
                setError(error,
                         compileError(UnknownKey, QStringLiteral("\"%1\" of %2 is no relationship (in the key path \"%3\").")
                                                      .arg(key, entity->name(), path.join(u'.'))));
                return std::nullopt;
            }
            const auto* attr = static_cast<const AttributeDescription*>(property);
            SqlOperand o;
            o.kind = SqlOperand::Kind::Value;
            o.sql = alias + QLatin1Char('.') + q(m_schema.column(attr));
            o.type = attr->type();
            return o;
        }
        const auto* rel = static_cast<const RelationshipDescription*>(property);
        const RelationshipMapping& m = m_schema.mapping(rel);
        if (!rel->isToMany()) {
            if (last) {
                SqlOperand o;
                o.kind = SqlOperand::Kind::Object;
                o.destination = rel->destination();
                // When the key is stored in the row itself it can be read without a join. With the
                // other storage the destination table has to be joined to learn its key.
                o.sql = m.storage == RelationshipStorage::Column ? alias + QLatin1Char('.') + q(m.column)
                                                                 : joinToOne(alias, rel) + QStringLiteral(".\"_pk\"");
                return o;
            }
            alias = joinToOne(alias, rel);
            entity = rel->destination();
            continue;
        }
        // An operator anywhere in the remaining keys hands over the whole rest of the path. This
        // is tested before allowToMany, since an aggregate yields a single value and is valid
        // where a bare to-many path is not.
        const QStringList rest = path.mid(i + 1);
        const bool hasOperator = std::any_of(rest.begin(), rest.end(), [](const QString& s) { return s.startsWith(u'@'); });
        if (hasOperator) return collectionOperator(alias, rel, rest, error);
        if (!allowToMany) {
            setError(error, compileError(
                                InvalidPredicate,
                                QStringLiteral("The to-many key path \"%1\" needs a collection operator.").arg(path.join(u'.'))));
            return std::nullopt;
        }
        alias = joinToMany(alias, rel);
        entity = rel->destination();
        if (last) {
            SqlOperand o;
            o.kind = SqlOperand::Kind::Object;
            o.destination = entity;
            o.sql = alias + QStringLiteral(".\"_pk\"");
            return o;
        }
    }
    setError(error, compileError(UnknownKey, QStringLiteral("The key path \"%1\" leads nowhere.").arg(path.join(u'.'))));
    return std::nullopt;
}

// Builds a scalar subquery that aggregates over the related rows of one outer row. rest must
// contain a key that starts with @, as keyPath has checked, or the search below would run past the
// end.
std::optional<SqlOperand> SqlQueryBuilder::collectionOperator(const QString& alias, const RelationshipDescription* rel,
                                                              const QStringList& rest, Error* error) {
    int at = 0;
    while (!rest[at].startsWith(u'@')) ++at;
    const QString op = rest[at];
    const QStringList before = rest.mid(0, at), after = rest.mid(at + 1);

    // A correlated subquery over the destination rows of this object.
    SqlQueryBuilder sub(m_schema, rel->destination(), m_storeUuid, m_shared);
    const RelationshipMapping& m = m_schema.mapping(rel);
    // Ties the subquery to the current outer row through the outer alias. Without it the aggregate
    // would run over the whole destination table.
    QString correlation;
    QString from = q(m_schema.tableName(rel->destination())) + QLatin1Char(' ') + sub.m_alias;
    if (m.storage == RelationshipStorage::JoinTable) {
        const QString j = newAlias();
        from += QStringLiteral(" JOIN %1 %2 ON %2.%3 = %4.\"_pk\"").arg(q(m.joinTable), j, q(m.destinationColumn), sub.m_alias);
        correlation = QStringLiteral("%1.%2 = %3.\"_pk\"").arg(j, q(m.sourceColumn), alias);
    } else {
        correlation = QStringLiteral("%1.%2 = %3.\"_pk\"").arg(sub.m_alias, q(m.column), alias);
        if (!m.destinationCodes.isEmpty())
            correlation += QStringLiteral(" AND %1.\"_entity\" IN (%2)").arg(sub.m_alias, codeList(m.destinationCodes));
    }

    SqlOperand result;
    result.kind = SqlOperand::Kind::Value;
    QString aggregate;
    if (op == QLatin1String("@count")) {
        // COUNT(*) counts the related rows themselves. With keys before the operator the target
        // column is counted instead, and COUNT skips NULL: for orders.items.@count, an order
        // without items leaves a row with a NULL key that adds nothing.
        QString counted = QStringLiteral("*");
        if (!before.isEmpty()) {
            auto target = sub.keyPath(before, true, error);
            if (!target) return std::nullopt;
            counted = target->sql;
        }
        aggregate = QStringLiteral("COUNT(%1)").arg(counted);
        result.type = AttributeType::Integer;
    } else {
        auto target = sub.keyPath(before + after, true, error);
        if (!target) return std::nullopt;
        if (target->kind != SqlOperand::Kind::Value) {
            setError(error, compileError(InvalidPredicate, QStringLiteral("%1 needs an attribute after it.").arg(op)));
            return std::nullopt;
        }
        const AttributeType t = target->type;
        const QString x = target->sql;
        // Decimal is left out because its values are handled as text and need the tvk_decimal
        // functions rather than SQLite's own arithmetic.
        const bool numeric = t == AttributeType::Integer || t == AttributeType::Boolean || t == AttributeType::Double;
        // SUM over no rows is NULL in SQL; COALESCE turns that into zero, written 0.0 for Double
        // so that the result keeps its type. A sum of Booleans is an Integer.
        if (op == QLatin1String("@sum") && numeric) {
            aggregate = t == AttributeType::Double ? QStringLiteral("COALESCE(SUM(%1), 0.0)").arg(x)
                                                   : QStringLiteral("COALESCE(SUM(%1), 0)").arg(x);
            result.type = t == AttributeType::Double ? AttributeType::Double : AttributeType::Integer;
        } else if (op == QLatin1String("@sum") && t == AttributeType::Decimal) {
            // The fallback is the text '0', in keeping with the text form of decimals.
            aggregate = QStringLiteral("COALESCE(tvk_decimal_sum(%1), '0')").arg(x);
            result.type = t;
        } else if ((op == QLatin1String("@min") || op == QLatin1String("@max")) && t != AttributeType::Bytes) {
            // There is no COALESCE here or for the average, so an empty collection gives NULL and
            // behaves like a missing value in the comparison around it.
            const bool max = op == QLatin1String("@max");
            aggregate = t == AttributeType::Decimal ? QStringLiteral("tvk_decimal_%1(%2)").arg(max ? "max" : "min", x)
                                                    : QStringLiteral("%1(%2)").arg(max ? "MAX" : "MIN", x);
            result.type = t;
        } else if (op == QLatin1String("@avg") && numeric) {
            aggregate = QStringLiteral("AVG(%1)").arg(x);
            result.type = AttributeType::Double;
        } else {
            setError(error, compileError(InvalidPredicate,
                                         QStringLiteral("%1 is not supported over %2 values.").arg(op, attributeTypeName(t))));
            return std::nullopt;
        }
    }
    // Must come after the target path has been resolved, because that is what fills the joins of
    // the nested builder.
    for (const QString& j : sub.m_joins) from += QLatin1Char(' ') + j;
    result.sql = QStringLiteral("(SELECT %1 FROM %2 WHERE %3)").arg(aggregate, from, correlation);
    return result;
}

// Turns one side of a comparison into a constant or a piece of SQL. Variables must have been
// replaced by values beforehand; variables, functions and arithmetic are refused with an error.
std::optional<SqlOperand> SqlQueryBuilder::operand(const ExpressionNode* e, Error* error) {
    switch (e->kind) {
        case ExpressionNode::Kind::Constant: {
            SqlOperand o;
            o.constant = e->constant;
            return o;
        }
        case ExpressionNode::Kind::Self:
            return keyPath({}, false, error);
        case ExpressionNode::Kind::KeyPath:
            return keyPath(e->keyPath, false, error);
        case ExpressionNode::Kind::List: {
            // The list becomes one constant holding a QVariantList, which compareWithConstant
            // unpacks for IN. Items that are not constants are refused because there would be no
            // value to bind.
            QVariantList items;
            for (const auto& item : e->operands) {
                if (item->kind != ExpressionNode::Kind::Constant) {
                    setError(error,
                             compileError(InvalidPredicate, QStringLiteral("A list in a store fetch may hold constants only.")));
                    return std::nullopt;
                }
                items << item->constant;
            }
            SqlOperand o;
            o.constant = items;
            return o;
        }
        case ExpressionNode::Kind::Variable:
            setError(error, compileError(MissingVariable, QStringLiteral("The variable $%1 has no value.").arg(e->variable)));
            return std::nullopt;
        case ExpressionNode::Kind::Function:
            setError(error, compileError(InvalidPredicate, QStringLiteral("Functions are evaluated in memory only.")));
            return std::nullopt;
        case ExpressionNode::Kind::Arithmetic:
        case ExpressionNode::Kind::Negate:
            break;
    }
    setError(error, compileError(InvalidPredicate, QStringLiteral("Arithmetic is evaluated in memory only.")));
    return std::nullopt;
}

// A null predicate places no restriction, so the condition is simply true.
std::optional<QString> SqlQueryBuilder::condition(const Predicate& predicate, Error* error) {
    if (predicate.isNull()) return kTrue;
    return compile(predicate.node(), false, error);
}

// Carries negation down to the comparisons instead of wrapping NOT around finished SQL, so NULL
// can be dealt with at each comparison. Two nested NOTs cancel out through the flag.
std::optional<QString> SqlQueryBuilder::compile(const PredicateNode* p, bool negated, Error* error) {
    switch (p->kind) {
        case PredicateNode::Kind::True:
            return negated ? kFalse : kTrue;
        case PredicateNode::Kind::False:
            return negated ? kTrue : kFalse;
        case PredicateNode::Kind::Not:
            return compile(p->children[0].get(), !negated, error);
        case PredicateNode::Kind::And:
        case PredicateNode::Kind::Or: {
            // De Morgan's rule: NOT (a AND b) becomes (NOT a) OR (NOT b), so the joining word
            // changes under negation while the children receive the same flag.
            const bool conjunction = (p->kind == PredicateNode::Kind::And) != negated;
            QStringList parts;
            for (const auto& c : p->children) {
                auto s = compile(c.get(), negated, error);
                if (!s) return std::nullopt;
                parts << QLatin1Char('(') + *s + QLatin1Char(')');
            }
            return parts.join(conjunction ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        }
        case PredicateNode::Kind::Comparison:
            break;
    }
    // "!=" is the negation of "==".
    if (p->op == ComparisonOperator::NotEqual) negated = !negated;
    auto positive = comparison(p, error);
    if (!positive) return std::nullopt;
    if (!negated) return positive;
    // Fixed outcomes are swapped as text, which keeps them recognisable as constants.
    if (*positive == kTrue) return kFalse;
    if (*positive == kFalse) return kTrue;
    // A comparison with NULL yields NULL, and NOT NULL is still NULL, which would drop the row.
    // With IS NOT 1 a row whose name is NULL does satisfy name != "Bob", because NULL IS NOT 1 is
    // true.
    return QStringLiteral("(%1) IS NOT 1").arg(*positive);
}

// Resolves both sides and picks one of three routes: two constants are evaluated at once, one
// constant is bound as a value, and two SQL operands are compared with each other.
std::optional<QString> SqlQueryBuilder::comparison(const PredicateNode* p, Error* error) {
    auto left = operand(p->left.get(), error);
    if (!left) return std::nullopt;
    auto right = operand(p->right.get(), error);
    if (!right) return std::nullopt;
    // compile has already turned != into a negation flag, so only the positive test is wanted
    // here.
    const ComparisonOperator op = p->op == ComparisonOperator::NotEqual ? ComparisonOperator::Equal : p->op;
    const bool ci = p->caseInsensitive, di = p->diacriticInsensitive;
    const bool lc = left->kind == SqlOperand::Kind::Constant, rc = right->kind == SqlOperand::Kind::Constant;
    if (lc && rc) {
        // Both known now: decide here by the in-memory rules.
        auto node = std::make_shared<PredicateNode>(*p);
        // The copy needs the adjusted operator as well; with != left in place the result would be
        // negated here and again in compile.
        node->op = op;
        auto a = std::make_shared<ExpressionNode>(), b = std::make_shared<ExpressionNode>();
        a->constant = left->constant;
        b->constant = right->constant;
        node->left = a;
        node->right = b;
        auto r = evaluatePredicate(Predicate(node), QVariant(), error);
        if (!r) return std::nullopt;
        return *r ? kTrue : kFalse;
    }
    if (rc) return compareWithConstant(*left, op, right->constant, ci, di, error);
    if (lc) {
        if (op == ComparisonOperator::In) {
            setError(error,
                     compileError(InvalidPredicate, QStringLiteral("\"value IN key path\" is not supported in store fetches.")));
            return std::nullopt;
        }
        // The constant always goes second, so 5 < age is compiled as age > 5.
        return compareWithConstant(*right, mirrored(op), left->constant, ci, di, error);
    }
    return compareOperands(*left, op, *right, ci, di, error);
}

// Converts a constant to the form in which the operand is stored. An empty result is no error: it
// means that no stored value can match. viaDecimal tells the caller to compare with
// tvk_decimal_cmp instead of a plain SQL operator.
std::optional<QVariant> SqlQueryBuilder::sqlValueFor(const SqlOperand& x, const QVariant& c, bool* viaDecimal) const {
    *viaDecimal = false;
    // Stops SQLite from converting between types by itself: the string "5" does not match an
    // Integer column holding 5.
    if (classOfOperand(x) != valueClass(c)) return std::nullopt;
    switch (x.kind) {
        case SqlOperand::Kind::Object: {
            const ObjectId id = idOfConstant(c);
            // A temporary id, or one from another entity tree, cannot match a stored key. The null
            // test must come first because the later tests use the id's entity.
            if (id.isNull() || id.isTemporary() || id.entity()->root() != x.destination->root()) return std::nullopt;
            // Primary keys mean something only within one store. The check is skipped when either
            // side has no store id.
            if (!id.storeUuid().isEmpty() && !m_storeUuid.isEmpty() && id.storeUuid() != m_storeUuid) return std::nullopt;
            return QVariant(id.primaryKey());
        }
        case SqlOperand::Kind::EntityName: {
            const EntityDescription* e = m_schema.model().entity(c.toString());
            if (!e) return std::nullopt;
            // The cast makes this a 64-bit integer variant, one of the two types that the JSON
            // form of a long list accepts.
            return QVariant(qint64(m_schema.entityCode(e)));
        }
        case SqlOperand::Kind::Value:
            break;
        case SqlOperand::Kind::Constant:
            return std::nullopt;
    }
    switch (x.type) {
        case AttributeType::Decimal:
            if (isDecimalValue(c) && c.value<Decimal>().isNaN()) {
                *viaDecimal = true;
                return QVariant(QStringLiteral("NaN"));
            }
            // Equality and IN compare a Decimal column as text, so integers and doubles are also
            // brought into decimal text. This relies on stored and bound text having the same
            // form.
            return QVariant(isDecimalValue(c)                 ? c.value<Decimal>().toString()
                            : c.typeId() == QMetaType::Double ? decimalTextFromDouble(c.toDouble())
                                                              : decimalTextFromInteger(c.toLongLong()));
        case AttributeType::Integer:
        case AttributeType::Boolean:
        case AttributeType::Double:
            // A Decimal constant against a binary number column is passed on as text for
            // tvk_decimal_cmp, so it is not rounded to a double here.
            if (isDecimalValue(c)) {
                *viaDecimal = true;
                return QVariant(c.value<Decimal>().toString());
            }
            return c.typeId() == QMetaType::Double ? QVariant(c.toDouble()) : QVariant(c.toLongLong());
        case AttributeType::String:
            return QVariant(c.toString());
        case AttributeType::Date:
            return QVariant(c.value<Date>().referenceSeconds());
        case AttributeType::Bytes:
            return QVariant(c.toByteArray());
        case AttributeType::Undefined:
            break;
    }
    return std::nullopt;
}

// Handles IN first and single values after it. Null constants become IS NULL tests, and values
// that cannot match lead to a constant false rather than an error.
std::optional<QString> SqlQueryBuilder::compareWithConstant(const SqlOperand& x, ComparisonOperator op, const QVariant& c,
                                                            bool ci, bool di, Error* error) {
    // An entity name has class Text, but its column holds codes, so a text collation must not be
    // applied to it.
    const bool text = classOfOperand(x) == ValueClass::Text && x.kind == SqlOperand::Kind::Value;
    const QString collate = text ? collationFor(ci, di) : QString();
    if (op == ComparisonOperator::In) {
        if (!c.isValid()) return kFalse;
        // A single value on the right side of IN is treated as a list of one.
        const QVariantList items = valueClass(c) == ValueClass::Collection ? c.toList() : QVariantList{c};
        QStringList disjuncts;
        QVariantList simple;
        bool hasNull = false;
        for (const QVariant& item : items) {
            // SQL's IN never matches NULL, so a null item is only noted here and becomes a
            // separate IS NULL test below.
            if (!item.isValid()) {
                hasNull = true;
                continue;
            }
            bool viaDecimal = false;
            auto v = sqlValueFor(x, item, &viaDecimal);
            // An item that cannot match adds nothing to an OR, so it is dropped while the others
            // still count.
            if (!v) continue;
            if (viaDecimal) disjuncts << QStringLiteral("tvk_decimal_cmp(%1, %2) = 0").arg(x.sql, bind(*v));
            else simple << *v;
        }
        if (!simple.isEmpty()) {
            // Integers and strings pass through JSON without changing kind. If the list holds
            // doubles or bytes it keeps one placeholder per item, however long it is.
            const bool jsonSafe = std::all_of(simple.begin(), simple.end(), [](const QVariant& v) {
                return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::QString;
            });
            // With 32 items the values get separate placeholders; with 33 they travel as one JSON
            // text in a single binding, which keeps long lists clear of SQLite's limit on bound
            // variables. The collation follows the left operand because that is where SQLite takes
            // it from for IN.
            if (simple.size() > kInlineListLimit && jsonSafe) {
                const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(simple)).toJson(QJsonDocument::Compact);
                disjuncts << QStringLiteral("%1%2 IN (SELECT value FROM json_each(%3))")
                                 .arg(x.sql, collate, bind(QString::fromUtf8(json)));
            } else {
                QStringList params;
                for (const QVariant& v : simple) params << bind(v);
                disjuncts << QStringLiteral("%1%2 IN (%3)").arg(x.sql, collate, params.join(QStringLiteral(", ")));
            }
        }
        if (hasNull && x.kind != SqlOperand::Kind::EntityName) disjuncts << x.sql + QStringLiteral(" IS NULL");
        // Nothing in the list could match, or the list was empty, so the result is false and not
        // an invalid empty expression.
        if (disjuncts.isEmpty()) return kFalse;
        // For the list 1, 2, null on an Integer column age this gives, in short, (age IN (?1, ?2)
        // OR age IS NULL). The parentheses keep the OR together when the text is combined with
        // other conditions.
        return disjuncts.size() == 1 ? disjuncts.first()
                                     : QLatin1Char('(') + disjuncts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    if (!c.isValid()) {
        // Only equality can hold for null; an ordering such as age < null is false.
        if (op != ComparisonOperator::Equal || x.kind == SqlOperand::Kind::EntityName) return kFalse;
        return x.sql + QStringLiteral(" IS NULL");
    }
    if (valueClass(c) == ValueClass::Collection) return kFalse;
    // Codes do not sort like names, so an ordering on them would give wrong rows and is refused.
    if (x.kind == SqlOperand::Kind::EntityName && op != ComparisonOperator::Equal) {
        setError(error, compileError(InvalidPredicate, QStringLiteral("entity.name can only be tested for equality.")));
        return std::nullopt;
    }
    if (x.kind == SqlOperand::Kind::Object && op != ComparisonOperator::Equal) return kFalse;
    bool viaDecimal = false;
    auto v = sqlValueFor(x, c, &viaDecimal);
    if (!v) return kFalse;
    // Decimals are text, and as text "10" sorts before "9", so orderings go through
    // tvk_decimal_cmp, whose result is compared with 0. Plain equality can stay a text comparison.
    const bool decimalOrder = x.type == AttributeType::Decimal && op != ComparisonOperator::Equal;
    if (viaDecimal || decimalOrder) return QStringLiteral("tvk_decimal_cmp(%1, %2) %3 0").arg(x.sql, bind(*v), sqlOperator(op));
    return QStringLiteral("%1 %2 %3%4").arg(x.sql, sqlOperator(op), bind(*v), collate);
}

// Compares two SQL operands, for example two attributes of the same row. Classes are checked
// first, so a mismatch is false, while a form that cannot be expressed is an error.
std::optional<QString> SqlQueryBuilder::compareOperands(const SqlOperand& a, ComparisonOperator op, const SqlOperand& b, bool ci,
                                                        bool di, Error* error) {
    if (op == ComparisonOperator::In) {
        setError(error, compileError(InvalidPredicate, QStringLiteral("IN needs a list on its right side.")));
        return std::nullopt;
    }
    const ValueClass ca = classOfOperand(a), cb = classOfOperand(b);
    if (ca != cb) return kFalse;
    if (ca == ValueClass::Object) {
        // Objects from different entity trees cannot be the same even if their primary keys are
        // equal, and objects have no order.
        if (a.destination->root() != b.destination->root() || op != ComparisonOperator::Equal) return kFalse;
        // IS treats two NULLs as equal, so two empty relationships compare as the same.
        return QStringLiteral("%1 IS %2").arg(a.sql, b.sql);
    }
    if (a.kind == SqlOperand::Kind::EntityName || b.kind == SqlOperand::Kind::EntityName) {
        setError(error, compileError(InvalidPredicate, QStringLiteral("entity.name can only be compared with a name.")));
        return std::nullopt;
    }
    const bool decimal = a.type == AttributeType::Decimal || b.type == AttributeType::Decimal;
    const QString collate = ca == ValueClass::Text ? collationFor(ci, di) : QString();
    const QString test = decimal ? QStringLiteral("tvk_decimal_cmp(%1, %2) %3 0").arg(a.sql, b.sql, sqlOperator(op))
                                 : QStringLiteral("%1 %2 %3%4").arg(a.sql, sqlOperator(op), b.sql, collate);
    if (op != ComparisonOperator::Equal) return test;
    // With = alone, two NULLs would give NULL and not match. The second part makes them equal, as
    // in the test against a null constant; if just one side is NULL the whole stays NULL, which
    // compile's negation counts as different.
    return QStringLiteral("(%1 OR (%2 IS NULL AND %3 IS NULL))").arg(test, a.sql, b.sql);
}

}  // namespace platform::store
