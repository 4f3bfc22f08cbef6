#pragma once
// Compiles predicates and key paths to SQL over the store's tables
// (docs/object-store.md, section 5). Every value is a numbered bound parameter; every
// key is looked up in the model and an unknown one is an Error. Negations are pushed
// down to the comparisons and written NULL-safely, so SQL's three-valued logic
// gives the same answers as the in-memory evaluator.

#include "platform/store/predicate.h"
#include "platform/store/schema.h"

#include <memory>
#include <optional>

namespace platform::store {

// A value a key path reaches in SQL.
struct SqlOperand {
    enum class Kind { Constant, Value, Object, EntityName };
    Kind kind = Kind::Constant;
    QString sql;
    AttributeType type = AttributeType::Undefined;  // Value
    const EntityDescription* destination = nullptr;  // Object
    QVariant constant;  // Constant
};

class SqlQueryBuilder {
public:
    SqlQueryBuilder(const Schema& schema, const EntityDescription* entity, const QString& storeUuid);

    const EntityDescription* entity() const { return m_entity; }
    const QString& rootAlias() const { return m_alias; }
    // `"Table" t0` followed by the joins the key paths needed; with noIndex the main
    // table is read in its stored order (`"Table" t0 NOT INDEXED`).
    QString fromClause(bool noIndex = false) const;
    // The bound values, for ?1, ?2, ... in order.
    const QVariantList& bindings() const { return m_shared->bindings; }

    // The condition for a predicate; nullopt with an error on an unknown key or an
    // unsupported form.
    std::optional<QString> condition(const Predicate& predicate, Error* error);
    // The SQL value of a key path for SELECT, ORDER BY and GROUP BY. To-many steps are
    // joined (rows multiply) when allowed, as aggregates over them need.
    std::optional<SqlOperand> keyPath(const QStringList& path, bool allowToMany, Error* error);

    // Adds a bound value and answers its parameter text ("?3").
    QString bind(const QVariant& sqlValue);

private:
    struct Shared {
        QVariantList bindings;
        int aliasCounter = 0;
    };
    SqlQueryBuilder(const Schema& schema, const EntityDescription* entity, const QString& storeUuid,
                    std::shared_ptr<Shared> shared);

    QString newAlias();
    QString joinToOne(const QString& alias, const RelationshipDescription* rel);
    QString joinToMany(const QString& alias, const RelationshipDescription* rel);
    std::optional<SqlOperand> operand(const ExpressionNode* e, Error* error);
    std::optional<SqlOperand> collectionOperator(const QString& alias, const RelationshipDescription* rel,
                                                 const QStringList& rest, Error* error);
    std::optional<QString> compile(const PredicateNode* p, bool negated, Error* error);
    std::optional<QString> comparison(const PredicateNode* p, Error* error);
    std::optional<QString> compareWithConstant(const SqlOperand& x, ComparisonOperator op, const QVariant& c, bool ci, bool di,
                                               Error* error);
    std::optional<QString> compareOperands(const SqlOperand& a, ComparisonOperator op, const SqlOperand& b, bool ci, bool di,
                                           Error* error);
    // The bound SQL value of a constant for comparing with x; nullopt when the classes
    // differ (never equal). `viaDecimal` tells that the comparison must use the
    // decimal function.
    std::optional<QVariant> sqlValueFor(const SqlOperand& x, const QVariant& c, bool* viaDecimal) const;

    const Schema& m_schema;
    const EntityDescription* m_entity;
    QString m_storeUuid;
    std::shared_ptr<Shared> m_shared;
    QString m_alias;
    QStringList m_joins;
    QHash<QString, QString> m_joinAliases;
};

// The collation clause for the comparison options ("" when none).
QString collationFor(bool caseInsensitive, bool diacriticInsensitive);

}  // namespace platform::store
