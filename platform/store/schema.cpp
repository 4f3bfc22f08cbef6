/*
 * Maps the object model to SQLite tables and produces the SQL that creates them. Each root entity
 * gets one table that its whole hierarchy shares, with a code in each row telling the concrete
 * entity. The constructor works in two passes: the first lays out the columns and settles which
 * to-one ends hold one, the second describes the remaining relationship ends in terms of those
 * columns or of join tables. The lookups and statement builders then read the finished maps and
 * change nothing.
 */
#include "platform/store/schema.h"

#include <QSet>

namespace platform::store {

namespace {

// Decimals are kept as text, since REAL would round them to binary doubles; dates are numbers of
// seconds and fit REAL. An Undefined attribute gets an empty type, which SQLite accepts as a
// column without a declared type.
QString sqlType(AttributeType type) {
    switch (type) {
        case AttributeType::String:
        case AttributeType::Decimal:
            return QStringLiteral("TEXT");
        case AttributeType::Integer:
        case AttributeType::Boolean:
            return QStringLiteral("INTEGER");
        case AttributeType::Double:
        case AttributeType::Date:
            return QStringLiteral("REAL");
        case AttributeType::Bytes:
            return QStringLiteral("BLOB");
        case AttributeType::Undefined:
            break;
    }
    return QString();
}

// The key that decides which end of a pair owns the storage.
QString endKey(const RelationshipDescription* r) { return r->entity()->name() + QLatin1Char('.') + r->name(); }

}  // namespace

Schema::Schema(const ManagedObjectModel& model) : m_model(model) {
    // Codes count from 1 in the order the model lists its entities. Rows carry these codes, so an
    // entity added ahead of others shifts the meaning of the codes after it.
    int code = 1;
    for (const EntityDescription* e : model.entities()) {
        m_codes.insert(e, code);
        m_byCode.insert(code, e);
        ++code;
        if (!e->parent()) m_roots.push_back(e);
    }
    // Columns per table: attributes and owned to-one columns, hierarchy in pre-order.
    for (const EntityDescription* root : m_roots) {
        QList<QPair<QString, QString>>& columns = m_tableColumns[root];
        columns << qMakePair(pkColumn(), QStringLiteral("INTEGER PRIMARY KEY"))
                << qMakePair(entityColumn(), QStringLiteral("INTEGER NOT NULL"));
        QSet<QString> taken{pkColumn(), entityColumn()};
        for (const EntityDescription* e : root->selfAndDescendants()) {
            for (const AttributeDescription* a : e->attributes()) {
                // An inherited attribute is skipped, as the entity that declares it already gave
                // it a column in this same table.
                if (a->entity() != e) continue;
                // Siblings share the table, so a name may be in use already. If Cat and Dog both
                // declare size, the one visited first gets size and the other, say Dog, gets
                // Dog_size.
                QString name = taken.contains(a->name()) ? e->name() + QLatin1Char('_') + a->name() : a->name();
                taken.insert(name);
                m_attributeColumns.insert(a, name);
                columns << qMakePair(name, sqlType(a->type()));
            }
            for (const RelationshipDescription* r : e->relationships()) {
                if (r->entity() != e || r->isToMany()) continue;
                const RelationshipDescription* inv = r->inverse();
                // In a one-to-one pair only the end with the smaller key has a column. For A.b and
                // B.a, "A.b" sorts first, so A's table holds it and B.a is left to the second
                // pass. A to-one end without an inverse, or with a to-many one, always has its own
                // column.
                if (inv && !inv->isToMany() && endKey(inv) < endKey(r)) continue;  // the other end holds it
                QString name = taken.contains(r->name()) ? e->name() + QLatin1Char('_') + r->name() : r->name();
                taken.insert(name);
                RelationshipMapping m;
                m.storage = RelationshipStorage::Column;
                m.column = name;
                m_mappings.insert(r, m);
                columns << qMakePair(name, QStringLiteral("INTEGER"));
            }
        }
    }
    // Every other relationship end.
    for (const EntityDescription* e : model.entities()) {
        for (const RelationshipDescription* r : e->relationships()) {
            if (r->entity() != e || m_mappings.contains(r)) continue;
            const RelationshipDescription* inv = r->inverse();
            RelationshipMapping m;
            if (!r->isToMany()) {
                // The non-owning end of a one-to-one.
                m.storage = RelationshipStorage::InverseColumn;
                // Relies on the first pass: this end was passed over there because its inverse has
                // the column, so the inverse exists and is already mapped.
                m.column = m_mappings.value(inv).column;
                m.owning = false;
            } else if (inv && !inv->isToMany()) {
                m.storage = RelationshipStorage::InverseColumn;
                m.column = m_mappings.value(inv).column;
                m.owning = false;
                // The destination's table also holds rows of other entities when it is not a root,
                // so the codes that belong to it and its descendants are kept with the mapping.
                // For a root the list stays empty.
                if (!coversTable(r->destination())) m.destinationCodes = codes(r->destination(), true);
            } else {
                m.storage = RelationshipStorage::JoinTable;
                // Both ends must arrive at the same table, so the end with the smaller key names
                // it. For Post.tags and Tag.posts that is _join_Post_tags: Post.tags goes from src
                // to dst, Tag.posts from dst to src.
                const bool first = !inv || endKey(r) < endKey(inv);
                const RelationshipDescription* owner = first ? r : inv;
                m.joinTable = QStringLiteral("_join_%1_%2").arg(owner->entity()->name(), owner->name());
                m.sourceColumn = first ? QStringLiteral("src") : QStringLiteral("dst");
                m.destinationColumn = first ? QStringLiteral("dst") : QStringLiteral("src");
                m.owning = first;
                // Listed by one end only, so that the table is created once.
                if (first) m_joinTables << m.joinTable;
            }
            m_mappings.insert(r, m);
        }
    }
}

// A relationship outside the model gets a shared default mapping, so the reference is valid in
// either case.
const RelationshipMapping& Schema::mapping(const RelationshipDescription* relationship) const {
    static const RelationshipMapping none;
    const auto it = m_mappings.constFind(relationship);
    return it == m_mappings.constEnd() ? none : *it;
}

QList<int> Schema::codes(const EntityDescription* entity, bool withSubentities) const {
    QList<int> out;
    if (!withSubentities) return {entityCode(entity)};
    for (const EntityDescription* e : entity->selfAndDescendants()) out << entityCode(e);
    return out;
}

// An entity without a parent owns every row of its table, so selecting it with its subentities
// needs no test of the entity code.
bool Schema::coversTable(const EntityDescription* entity) const { return entity->parent() == nullptr; }

// Only roots have an entry; a subentity gets the empty list, not its root's columns.
const QList<QPair<QString, QString>>& Schema::tableColumns(const EntityDescription* root) const {
    static const QList<QPair<QString, QString>> none;
    const auto it = m_tableColumns.constFind(root);
    return it == m_tableColumns.constEnd() ? none : *it;
}

QStringList Schema::createStatements() const {
    QStringList out;
    for (const EntityDescription* root : m_roots) {
        QStringList defs;
        for (const auto& [name, type] : tableColumns(root)) defs << quote(name) + QLatin1Char(' ') + type;
        const QString table = quote(root->name());
        out << QStringLiteral("CREATE TABLE %1 (%2)").arg(table, defs.join(QStringLiteral(", ")));
    }
    for (auto it = m_mappings.constBegin(); it != m_mappings.constEnd(); ++it) {
        // Just the end that holds the column makes the index. The inverse end names the same
        // column and would create it a second time. The index lets the other end find its rows by
        // the stored key.
        if (it->storage != RelationshipStorage::Column) continue;
        const QString table = tableName(it.key()->entity());
        out << QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                   .arg(quote(table + QStringLiteral("_") + it->column + QStringLiteral("_index")), quote(table),
                        quote(it->column));
    }
    for (const QString& join : m_joinTables) {
        // The primary key keeps a pair from being stored twice and serves lookups by src; the
        // extra index on dst serves the opposite direction.
        out << QStringLiteral(
                   "CREATE TABLE %1 (\"src\" INTEGER NOT NULL, \"dst\" INTEGER NOT NULL, "
                   "PRIMARY KEY (\"src\", \"dst\")) WITHOUT ROWID")
                   .arg(quote(join));
        out << QStringLiteral("CREATE INDEX %1 ON %2 (\"dst\")").arg(quote(join + QStringLiteral("_dst_index")), quote(join));
    }
    return out;
}

// No index on the entity column: a fetch that selects by entity alone reads the table
// about as fast without one, while every insert into a shared table paid for it (about
// a quarter of an import's writing) and the planner could prefer it to a better index.
QStringList Schema::dropRetiredIndexStatements() const {
    // IF EXISTS lets these run on any store, including one that never had the index. Only tables
    // shared with subentities are named.
    QStringList out;
    for (const EntityDescription* root : m_roots)
        if (!root->subentities().empty())
            out << QStringLiteral("DROP INDEX IF EXISTS %1").arg(quote(root->name() + QStringLiteral("__entity")));
    return out;
}

}  // namespace platform::store
