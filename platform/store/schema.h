#pragma once
// The tables, columns, indexes and join tables the store makes from a model
// (docs/object-store.md, section 3). Names come from the model, whose loader only
// accepts identifiers, and are always quoted in SQL.

#include "platform/store/model.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace platform::store {

enum class RelationshipStorage {
    Column,  // a to-one whose key column is in the source table
    InverseColumn,  // read through a key column in the destination table
    JoinTable,  // many-to-many, or to-many without inverse
};

struct RelationshipMapping {
    RelationshipStorage storage = RelationshipStorage::Column;
    QString column;  // Column: in the source table; InverseColumn: in the destination table
    QString joinTable;  // JoinTable only
    QString sourceColumn, destinationColumn;  // JoinTable: which join column holds which end
    bool owning = true;  // the store writes this end
    // InverseColumn: the destination's entity codes when the destination table also
    // holds other entities (empty = no restriction).
    QList<int> destinationCodes;
};

class Schema {
public:
    explicit Schema(const ManagedObjectModel& model);

    const ManagedObjectModel& model() const { return m_model; }
    static QString quote(const QString& identifier) { return QLatin1Char('"') + identifier + QLatin1Char('"'); }
    static QString pkColumn() { return QStringLiteral("_pk"); }
    static QString entityColumn() { return QStringLiteral("_entity"); }

    QString tableName(const EntityDescription* entity) const { return entity->root()->name(); }
    QString column(const AttributeDescription* attribute) const { return m_attributeColumns.value(attribute); }
    const RelationshipMapping& mapping(const RelationshipDescription* relationship) const;

    int entityCode(const EntityDescription* entity) const { return m_codes.value(entity, 0); }
    const EntityDescription* entityForCode(int code) const { return m_byCode.value(code); }
    // Codes of the entity, and of its sub-entities when asked.
    QList<int> codes(const EntityDescription* entity, bool withSubentities) const;
    // True when the entity's codes are all the codes of its table.
    bool coversTable(const EntityDescription* entity) const;

    // CREATE statements for a new store.
    QStringList createStatements() const;
    // Drops the indexes older stores were made with and new ones are not.
    QStringList dropRetiredIndexStatements() const;
    // Root entities in model order (one table each).
    const std::vector<const EntityDescription*>& roots() const { return m_roots; }
    // The columns of a root table in creation order with their SQL types.
    const QList<QPair<QString, QString>>& tableColumns(const EntityDescription* root) const;

private:
    const ManagedObjectModel& m_model;
    std::vector<const EntityDescription*> m_roots;
    QHash<const AttributeDescription*, QString> m_attributeColumns;
    QHash<const RelationshipDescription*, RelationshipMapping> m_mappings;
    QHash<const EntityDescription*, QList<QPair<QString, QString>>> m_tableColumns;
    QHash<const EntityDescription*, int> m_codes;
    QHash<int, const EntityDescription*> m_byCode;
    QStringList m_joinTables;
};

}  // namespace platform::store
