/*
 * Brings a SQLite store from the model version that wrote it to the last version in the list, one
 * version per hop. migrateStore finds the store's version by its metadata, and runHops then works
 * on a copy: for each hop it creates an empty store of the next model, lets RowCopier fill it, and
 * runs the registered steps on it. The steps can read the previous version through
 * MigrationSource. Only when every hop and the post-migration steps have succeeded are the files
 * swapped by renaming. A failure before that leaves the store where it was and removes the files
 * made on the way.
 */
#include "platform/store/migration.h"

#include "platform/foundation/bundle.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"
#include "platform/store/store_error.h"
#include "platform/store/value_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform::store {

namespace {

// Each is appended to the whole file name, suffix included, as SQLite does: "Store.sqlite" pairs
// with "Store.sqlite-wal". A main file and its side files have to be moved, copied or removed
// together, or SQLite would pair a log with the wrong file or miss commits.
const char* const kSideFiles[] = {"-wal", "-shm", "-journal"};

QString q(const QString& identifier) { return Schema::quote(identifier); }

// The path goes into the user info under kFilePathKey, so a caller can name the file without
// taking the description apart.
Error fileError(const QString& description, const QString& path, const QString& reason = QString()) {
    Error e = storeError(StoreErrorCode(MigrationFileError), description, reason);
    e.userInfo().insert(Error::kFilePathKey, path);
    return e;
}

Error migrationError(MigrationErrorCode code, const QString& description, const QString& reason = QString()) {
    return storeError(StoreErrorCode(code), description, reason);
}

// The store file and whatever SQLite keeps beside it.
void removeStoreFiles(const QString& path) {
    // The results are ignored because a missing file is the normal case here: callers also use
    // this to clear paths that may never have been written.
    QFile::remove(path);
    for (const char* side : kSideFiles) QFile::remove(path + QLatin1String(side));
}

// A read-only SQLite handle on a file in WAL mode leaves an empty "-wal" and a "-shm"
// behind that it cannot remove; a check must leave the store as it found it.
template <class F>
auto withoutTraces(const QString& path, F&& read) {
    // Which side files exist has to be noted before read() runs, since afterwards the ones it made
    // look the same as those that were already there.
    const QString wal = path + QLatin1String("-wal"), shm = path + QLatin1String("-shm");
    const bool hadWal = QFileInfo::exists(wal), hadShm = QFileInfo::exists(shm);
    auto result = read();
    // No -shm before means no connection was using the file.
    if (!hadShm) QFile::remove(shm);
    // A "-wal" with content is kept even if it is new, because it may hold commits that are not
    // yet in the main file. Only an empty one is certain to carry nothing.
    if (!hadWal && QFileInfo(wal).exists() && QFileInfo(wal).size() == 0) QFile::remove(wal);
    return result;
}

// Reading metadata opens the file, so version checks go through this wrapper and a mere look at a
// store does not leave side files beside it.
std::optional<StoreMetadata> metadataWithoutTraces(const QString& path, Error* error) {
    return withoutTraces(path, [&] { return readStoreMetadata(path, error); });
}

// A crash between moving the store aside and moving the migrated file in leaves only
// the backup: it is the store.
void restoreInterruptedBackup(const QString& storePath) {
    const QString backup = backupStorePath(storePath);
    // With the store file present, a backup is only a leftover and is not touched here; runHops
    // clears it before the next swap. Without a backup there is nothing to restore, and the store
    // simply does not exist.
    if (QFileInfo::exists(storePath) || !QFileInfo::exists(backup)) return;
    // The main file goes back first, in the same order as the swap moved it. If this rename fails,
    // the side files stay with the backup, so the set is not split.
    if (!QFile::rename(backup, storePath)) return;
    for (const char* side : kSideFiles) {
        const QString from = backup + QLatin1String(side);
        // The crash may have come before all side files were moved. Those still under the store's
        // name are already right, so only the ones found beside the backup are moved back.
        if (QFileInfo::exists(from)) QFile::rename(from, storePath + QLatin1String(side));
    }
}

bool copyFile(const QString& from, const QString& to, Error* error) {
    // QFile::copy refuses to overwrite an existing file, so an old one at the destination has to
    // go first.
    QFile::remove(to);
    QFile source(from);
    if (!source.copy(to)) {
        setError(error,
                 fileError(QStringLiteral("The store file could not be copied for the migration."), from, source.errorString()));
        return false;
    }
    return true;
}

// Checkpoints the file's WAL into it and leaves it in the DELETE journal mode, so
// the file alone is the whole store and can be moved.
bool switchToDeleteJournal(const QString& path, Error* error) {
    // Changing out of WAL mode needs the file to itself, so every other connection to it must be
    // closed by now. runSteps sees to that by waiting for its context to be released.
    auto c = SqliteConnection::open(path, SqliteConnection::Mode::ReadWriteCreate, error);
    if (!c) return false;
    Statement s = c->cached(QStringLiteral("PRAGMA journal_mode = DELETE"), error);
    if (!s.isValid()) return false;
    const QString mode = s.step() == SQLITE_ROW ? s.text(0) : QString();
    s.reset();
    if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) {
        Error e = c->lastError(QStringLiteral("The migrated store's journal could not be switched."));
        e.userInfo().insert(Error::kFilePathKey, path);
        setError(error, e);
        return false;
    }
    return true;
}

// A statement of its own, apart from the connection's cache, for a long row scan.
class Scan {
public:
    // Takes the SQL as UTF-16 with its length in bytes, hence the doubling: 100 code units are
    // passed as 200. On failure the handle is null and isValid() is false, so callers must check
    // that before they use statement().
    Scan(SqliteConnection& c, const QString& sql, Error* error) {
        if (sqlite3_prepare16_v2(c.handle(), sql.utf16(), int(sql.size() * 2), &m_stmt, nullptr) != SQLITE_OK) {
            setError(error, c.lastError(QStringLiteral("The store could not be read for the migration.")));
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    // Finalizing ends the read on the connection, and a null handle is accepted. A Statement taken
    // from this object shares its handle, so it must not be used after the Scan is gone.
    ~Scan() { sqlite3_finalize(m_stmt); }
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;
    bool isValid() const { return m_stmt; }
    Statement statement() const { return Statement(m_stmt); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// The old entity whose rows become rows of `entity`: the one it was renamed from,
// else the one of the same name.
const EntityDescription* oldCounterpart(const ManagedObjectModel& old, const EntityDescription* entity) {
    // If the name it was renamed from is not in the old model, the lookup falls back to the
    // entity's own name instead of finding nothing.
    if (!entity->renamedFrom().isEmpty())
        if (const EntityDescription* e = old.entity(entity->renamedFrom())) return e;
    return old.entity(entity->name());
}

// Works as for entities, within one old entity: the old name first, then the same name. The result
// may be of another kind than `property`, an attribute where there is now a relationship, so
// callers check isRelationship() before casting.
const PropertyDescription* oldCounterpart(const EntityDescription* oldEntity, const PropertyDescription* property) {
    if (!property->renamedFrom().isEmpty())
        if (const PropertyDescription* p = oldEntity->property(property->renamedFrom())) return p;
    return oldEntity->property(property->name());
}

// Old entity -> new entity. A rename claims its old entity before a same-named one.
QHash<const EntityDescription*, const EntityDescription*> entityMap(const ManagedObjectModel& old,
                                                                    const ManagedObjectModel& target) {
    QHash<const EntityDescription*, const EntityDescription*> map;
    for (const EntityDescription* e : target.entities())
        if (!e->renamedFrom().isEmpty())
            if (const EntityDescription* o = old.entity(e->renamedFrom())) map.insert(o, e);
    for (const EntityDescription* e : target.entities()) {
        // This entity has already claimed its old one in the first loop. One whose old name is not
        // found goes on and is matched by its own name.
        if (!e->renamedFrom().isEmpty() && old.entity(e->renamedFrom())) continue;
        const EntityDescription* o = old.entity(e->name());
        // Suppose the old model has A, and the new one has B renamed from A and also a fresh A.
        // The first loop maps old A to B, so the new A finds it taken and gets no rows. Without
        // the check, the insert would replace B and the rows would go to the wrong entity.
        if (o && !map.contains(o)) map.insert(o, e);
    }
    return map;
}

// Makes the inside of an SQL IN list: codes 3, 4 and 7 become "3,4,7". They are numbers, so no
// quoting is needed.
QString codeList(const QList<int>& codes) {
    QStringList out;
    for (int c : codes) out << QString::number(c);
    return out.join(u',');
}

// Copies every row of `from` into the empty store `to` of the next model version,
// keeping keys, then the join tables, and gives `to` the store uuid of `from`.
class RowCopier {
public:
    // The map holds raw pointers into both models, and the stores are held by reference, so both
    // stores have to outlive the copier.
    RowCopier(SqliteStore& from, SqliteStore& to) : m_from(from), m_to(to), m_map(entityMap(from.model(), to.model())) {}

    // All of the copy is one transaction in the new store, and the old one is only read. The order
    // matters: join rows refer to keys that copyTables has written, and dangling references can be
    // judged only once all rows are there. The first part that fails stops the chain, and its
    // error is the one reported.
    bool run(Error* error) {
        if (!m_to.beginTransaction(error)) return false;
        const bool ok = copyTables(error) && copyJoinTables(error) && dropDanglingReferences(error) && keepStoreUuid(error) &&
                        m_to.commitTransaction(error);
        if (!ok) m_to.rollbackTransaction();
        return ok;
    }

private:
    // Where each value of a new row comes from.
    struct Source {
        // Absent leaves the value an invalid QVariant, which is how a row says that a property has
        // no value.
        enum Kind { Absent, Default, Attribute, ToOne } kind = Absent;
        // Counts from 0 over the SELECT list, not over the table. It stays -1 when the old store
        // has no column for the value, and makePlan then turns the source into Absent.
        int column = -1;  // in the scan
        AttributeType type = AttributeType::Undefined;
        const EntityDescription* destination = nullptr;  // ToOne: of the new model
    };
    struct Plan {
        const EntityDescription* entity = nullptr;  // new; null: the rows are dropped
        std::vector<Source> sources;  // aligned with entity->properties()
    };

    // Null for an old entity that has no successor. Callers take that to mean that its rows, and
    // references to them, are dropped.
    const EntityDescription* newEntity(const EntityDescription* old) const { return m_map.value(old); }

    // Works out once per old entity where each new property gets its value, so that the row loop
    // needs no model lookups. copyTables calls it when the first row of an entity code turns up,
    // so a change that cannot be migrated stops the migration only if there are rows it would
    // affect.
    bool makePlan(const EntityDescription* old, const QHash<QString, int>& columns,
                  const QHash<const RelationshipDescription*, int>& inverseColumns, Plan* plan, Error* error) const {
        plan->entity = newEntity(old);
        // Not an error: the entity was removed from the model, and a plan without an entity makes
        // copyTables skip its rows.
        if (!plan->entity) return true;
        if (plan->entity->isAbstract()) {
            setError(error, migrationError(MigrationFailed, QStringLiteral("The store could not be migrated."),
                                           QStringLiteral("Objects of %1 would become objects of the abstract entity %2.")
                                               .arg(old->name(), plan->entity->name())));
            return false;
        }
        const Schema& oldSchema = m_from.schema();
        for (const PropertyDescription* p : plan->entity->properties()) {
            Source s;
            const PropertyDescription* o = oldCounterpart(old, p);
            if (!p->isRelationship()) {
                const auto* a = static_cast<const AttributeDescription*>(p);
                if (o && !o->isRelationship()) {
                    const auto* oa = static_cast<const AttributeDescription*>(o);
                    // Values are not converted between types here, so a changed type is refused
                    // even where a conversion looks obvious. The alternative in the model is a new
                    // attribute under another name, filled by a migration step.
                    if (oa->type() != a->type()) {
                        setError(error, migrationError(MigrationFailed, QStringLiteral("The store could not be migrated."),
                                                       QStringLiteral("The attribute %1.%2 changes its type from %3 to %4.")
                                                           .arg(plan->entity->name(), a->name(), attributeTypeName(oa->type()),
                                                                attributeTypeName(a->type()))));
                        return false;
                    }
                    s.kind = Source::Attribute;
                    s.type = a->type();
                    // The column is looked up by the old attribute, since a rename may have given
                    // the new one another column name.
                    s.column = columns.value(oldSchema.column(oa), -1);
                } else if (a->defaultValue().isValid()) {
                    // Reached for an attribute that is new, or whose old counterpart was a
                    // relationship. An attribute that did exist keeps its old value, even an empty
                    // one, and does not get the default.
                    s.kind = Source::Default;
                }
            } else {
                const auto* r = static_cast<const RelationshipDescription*>(p);
                const auto* orel = o && o->isRelationship() ? static_cast<const RelationshipDescription*>(o) : nullptr;
                // Only to-one ends are filled from the row itself. The many-to-many members are
                // written later by copyJoinTables.
                if (!r->isToMany() && orel && !orel->isToMany()) {
                    const EntityDescription* target = newEntity(orel->destination());
                    // Comparing the roots shows that the keys still refer to the same table.
                    // Whether a row is really of the destination entity is not checked here;
                    // dropDanglingReferences clears the keys that do not fit.
                    if (target && target->root() == r->destination()->root()) {
                        const RelationshipMapping& m = oldSchema.mapping(orel);
                        s.kind = Source::ToOne;
                        s.destination = r->destination();
                        // For a one-to-one, the key may have been stored on the other side in the
                        // old model. It is then read from the subquery that copyTables added for
                        // that relationship, so the key can change sides between versions.
                        s.column = m.storage == RelationshipStorage::Column ? columns.value(m.column, -1)
                                                                            : inverseColumns.value(orel, -1);
                    }
                }
            }
            if ((s.kind == Source::Attribute || s.kind == Source::ToOne) && s.column < 0) s.kind = Source::Absent;
            // Pushed for every property, Absent ones included, because copyTables pairs sources
            // and properties by index.
            plan->sources.push_back(s);
        }
        return true;
    }

    bool copyTables(Error* error) {
        const Schema& oldSchema = m_from.schema();
        // The new ids are made with the old store's uuid, which keepStoreUuid later writes into
        // the new store.
        const QString uuid = m_from.storeUuid();
        // A root entity and its descendants share one table, so there is one scan per root, and
        // the "_entity" code of a row tells which of them it is.
        for (const EntityDescription* root : oldSchema.roots()) {
            // Key, entity code, every column of the table, and the non-owning ends of
            // one-to-ones (their key lives in the other table; the new model may keep
            // it on this side).
            QStringList select{QStringLiteral("t.\"_pk\""), QStringLiteral("t.\"_entity\"")};
            QHash<QString, int> columns;
            QHash<const RelationshipDescription*, int> inverseColumns;
            const auto& tableColumns = oldSchema.tableColumns(root);
            // The first two entries are skipped because key and entity code are already selected.
            // With five table columns, entries 2 to 4 become scan columns 2 to 4, and the first
            // one-to-one subquery gets 5.
            for (int i = 2; i < tableColumns.size(); ++i) {
                columns.insert(tableColumns[i].first, int(select.size()));
                select << QStringLiteral("t.") + q(tableColumns[i].first);
            }
            for (const EntityDescription* e : root->selfAndDescendants()) {
                for (const RelationshipDescription* r : e->relationships()) {
                    const RelationshipMapping& m = oldSchema.mapping(r);
                    // An inherited relationship also appears in the descendants' lists, so it is
                    // taken only from the entity that declares it. Without that check, the same
                    // subquery would be selected several times.
                    if (r->entity() != e || r->isToMany() || m.storage != RelationshipStorage::InverseColumn) continue;
                    inverseColumns.insert(r, int(select.size()));
                    select << QStringLiteral("(SELECT \"_pk\" FROM %1 WHERE %2 = t.\"_pk\" LIMIT 1)")
                                  .arg(q(oldSchema.tableName(r->destination())), q(m.column));
                }
            }
            Scan scan(
                m_from.connection(),
                QStringLiteral("SELECT %1 FROM %2 t ORDER BY t.\"_pk\"").arg(select.join(QStringLiteral(", ")), q(root->name())),
                error);
            if (!scan.isValid()) return false;
            Statement s = scan.statement();
            // One plan per entity code, because rows of different entities are mixed in the table
            // and each entity may have another successor.
            QHash<int, Plan> plans;
            int rc;
            while ((rc = s.step()) == SQLITE_ROW) {
                const int code = int(s.int64(1));
                auto plan = plans.find(code);
                if (plan == plans.end()) {
                    Plan made;
                    // A code the old schema does not know gives null, and the plan stays empty.
                    // Such rows are skipped like those of a removed entity.
                    const EntityDescription* old = oldSchema.entityForCode(code);
                    if (old && !makePlan(old, columns, inverseColumns, &made, error)) return false;
                    plan = plans.insert(code, made);
                }
                if (!plan->entity) continue;
                RowValues values(plan->entity->properties().size());
                for (size_t i = 0; i < values.size(); ++i) {
                    const Source& src = plan->sources[i];
                    switch (src.kind) {
                        case Source::Absent:
                            break;
                        case Source::Default:
                            values[i] = static_cast<const AttributeDescription*>(plan->entity->properties()[i])->defaultValue();
                            break;
                        case Source::Attribute:
                            values[i] = decodeAttributeValue(src.type, s, src.column);
                            break;
                        case Source::ToOne:
                            // A null key, or a subquery that found no row, leaves the value
                            // invalid, which means no related object.
                            if (!s.isNull(src.column))
                                values[i] = QVariant::fromValue(ObjectId::permanent(src.destination, s.int64(src.column), uuid));
                            break;
                    }
                }
                // The old primary key is passed on. To-one keys, join rows and object ids all
                // refer to it, so a freshly assigned number would break every reference.
                if (m_to.insertRow(plan->entity, values, error, s.int64(0)).isNull()) return false;
            }
            // The loop also ends when a step fails. Only SQLITE_DONE means the table was read to
            // its end; anything else must fail, or the migrated store would silently lack rows.
            if (rc != SQLITE_DONE) {
                setError(error, m_from.connection().lastError(QStringLiteral("The store could not be read for the migration.")));
                return false;
            }
        }
        return true;
    }

    // Join tables are written from their owning end in the new model, with the members
    // the old model's counterpart relationship had.
    bool copyJoinTables(Error* error) {
        const Schema& oldSchema = m_from.schema();
        const QString uuid = m_from.storeUuid();
        for (const EntityDescription* e : m_to.model().entities()) {
            const EntityDescription* old = oldCounterpart(m_from.model(), e);
            if (!old) continue;
            for (const RelationshipDescription* r : e->relationships()) {
                const RelationshipMapping& m = m_to.schema().mapping(r);
                // Each join table is filled once: from the entity that declares the relationship,
                // and from its owning end. Taking the other end too would write the same pairs
                // twice.
                if (r->entity() != e || m.storage != RelationshipStorage::JoinTable || !m.owning) continue;
                const PropertyDescription* o = oldCounterpart(old, r);
                if (!o || !o->isRelationship()) continue;
                // How the old relationship was stored does not matter, since its members are asked
                // for through relatedIds and not read from a join table. One that is newly
                // many-to-many can therefore take over its old members.
                const auto* orel = static_cast<const RelationshipDescription*>(o);
                // The sources first: reading related ids uses the connection's cache.
                QList<ObjectId> sources;
                {
                    // The inner block finalizes this scan before relatedIds is called on the same
                    // connection.
                    Scan scan(m_from.connection(),
                              QStringLiteral("SELECT \"_pk\", \"_entity\" FROM %1 WHERE \"_entity\" IN (%2)")
                                  .arg(q(oldSchema.tableName(old)), codeList(oldSchema.codes(old, true))),
                              error);
                    if (!scan.isValid()) return false;
                    Statement s = scan.statement();
                    while (s.step() == SQLITE_ROW)
                        if (const EntityDescription* rowEntity = oldSchema.entityForCode(int(s.int64(1))))
                            sources << ObjectId::permanent(rowEntity, s.int64(0), uuid);
                }
                for (const ObjectId& source : sources) {
                    // Both ends are translated separately, as a subentity may have been renamed or
                    // removed on its own. The keys stay the same: a source with key 12 is written
                    // as 12 under its new entity.
                    const EntityDescription* sourceEntity = newEntity(source.entity());
                    if (!sourceEntity) continue;
                    auto members = m_from.relatedIds(source, orel, error);
                    if (!members) return false;
                    QList<ObjectId> targets;
                    for (const ObjectId& member : *members) {
                        const EntityDescription* target = newEntity(member.entity());
                        // Members whose entity was removed, or no longer fits the destination, are
                        // left out. If members 4, 5 and 9 were related and 5 is of a removed
                        // entity, only 4 and 9 are written.
                        if (target && target->isKindOf(r->destination()))
                            targets << ObjectId::permanent(target, member.primaryKey(), uuid);
                    }
                    if (!targets.isEmpty() &&
                        !m_to.setRelatedIds(ObjectId::permanent(sourceEntity, source.primaryKey(), uuid), r, targets, error))
                        return false;
                }
            }
        }
        return true;
    }

    // Rows of entities the new model dropped leave keys pointing nowhere: clear them.
    bool dropDanglingReferences(Error* error) {
        const Schema& schema = m_to.schema();
        // The statements are collected first and run after the loops. They touch only the new
        // store, inside the transaction opened by run.
        QStringList statements;
        for (const EntityDescription* e : m_to.model().entities()) {
            for (const RelationshipDescription* r : e->relationships()) {
                if (r->entity() != e) continue;
                const RelationshipMapping& m = schema.mapping(r);
                // The keys a reference may point to: rows of the destination's table whose entity
                // code is among those of the destination. The code matters because the table also
                // holds other entities of the same root.
                const QString targets =
                    QStringLiteral("(SELECT \"_pk\" FROM %1 WHERE \"_entity\" IN (%2))")
                        .arg(q(schema.tableName(r->destination())), codeList(schema.codes(r->destination(), true)));
                // The row itself stays and loses only the reference. If no target rows exist at
                // all, the list is empty, NOT IN is true for each key, and every one is cleared.
                if (m.storage == RelationshipStorage::Column) {
                    statements << QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %2 IS NOT NULL AND %2 NOT IN %3")
                                      .arg(q(schema.tableName(e)), q(m.column), targets);
                } else if (m.storage == RelationshipStorage::JoinTable && m.owning) {
                    const QString sources = QStringLiteral("(SELECT \"_pk\" FROM %1 WHERE \"_entity\" IN (%2))")
                                                .arg(q(schema.tableName(e)), codeList(schema.codes(e, true)));
                    // A join row means nothing without both ends, so one missing end is enough to
                    // delete it. "src" belongs to the owning entity and "dst" to the destination.
                    statements << QStringLiteral("DELETE FROM %1 WHERE \"src\" NOT IN %2 OR \"dst\" NOT IN %3")
                                      .arg(q(m.joinTable), sources, targets);
                }
            }
        }
        for (const QString& sql : statements)
            if (!m_to.connection().execute(sql, error)) return false;
        return true;
    }

    // Object URIs name the store: they survive only when the uuid does.
    bool keepStoreUuid(Error* error) {
        // The uuid is changed directly in the table, under the store object that is open on it.
        // runHops closes that store right after the copy, and the steps open the file again.
        Statement s = m_to.connection().cached(
            QStringLiteral("UPDATE \"_metadata\" SET \"value\" = ?1 WHERE \"key\" = 'store_uuid'"), error);
        if (!s.isValid()) return false;
        s.bindText(1, m_from.storeUuid());
        const int rc = s.step();
        // The statement lives on in the connection's cache, so it is reset at once and does not
        // stay active when the transaction commits. The result code was saved beforehand.
        s.reset();
        if (rc != SQLITE_DONE) {
            setError(error, m_to.connection().lastError(QStringLiteral("The migrated store could not be written.")));
            return false;
        }
        return true;
    }

    SqliteStore& m_from;
    SqliteStore& m_to;
    QHash<const EntityDescription*, const EntityDescription*> m_map;
};

}  // namespace

// --- Versions ---

ModelVersions ModelVersions::inResources(const QStringList& versions) {
    return ModelVersions(pathInResources(QStringLiteral("model")), versions);
}

// Loads each version's model once and hands out the same object after that. Entity descriptions
// are compared by pointer in the maps above, so sharing one model per version matters. A failed
// load is not remembered, and the next call reads the file again.
std::shared_ptr<const ManagedObjectModel> ModelVersions::load(const QString& version, Error* error) const {
    if (auto model = m_loaded.value(version)) return model;
    auto model = ManagedObjectModel::loadFile(QDir(m_folder).filePath(version + QStringLiteral(".json")), error);
    if (!model) return nullptr;
    // The store's metadata names its version, and the file is found by that name. A model that
    // calls itself something else would leave a version in the new store that does not match the
    // file it came from.
    if (model->versionName() != version) {
        setError(error, storeError(ModelInvalid, QStringLiteral("The model file of %1 is not valid.").arg(version),
                                   QStringLiteral("It names the version %1.").arg(model->versionName())));
        return nullptr;
    }
    m_loaded.insert(version, model);
    return model;
}

// Puts the version before the last suffix: "Store.sqlite" at v2 becomes "Store.v2.sqlite", and
// "Store" becomes "Store.v2". The file lies in the store's own folder, so the final swap is a
// rename within one directory.
QString destinationStorePath(const QString& storePath, const QString& version) {
    const QFileInfo info(storePath);
    const QString suffix = info.suffix();
    const QString name = suffix.isEmpty() ? info.fileName() + QLatin1Char('.') + version
                                          : info.completeBaseName() + QLatin1Char('.') + version + QLatin1Char('.') + suffix;
    return info.dir().filePath(name);
}

QString backupStorePath(const QString& storePath) { return storePath + QStringLiteral(".backup"); }

namespace {

// The index of the store's version; -1 with no error when there is no file.
std::optional<int> versionIndex(const QString& storePath, const ModelVersions& versions, Error* error) {
    // Has to come before the existence check. Otherwise a store that an interrupted swap left
    // under its backup name would count as absent, and a new empty one could be made in its place.
    restoreInterruptedBackup(storePath);
    if (!QFileInfo(storePath).isFile()) return -1;
    Error metaError;
    auto meta = metadataWithoutTraces(storePath, &metaError);
    // What an interrupted creation left holds nothing: opening makes the store anew.
    if (!meta && withoutTraces(storePath, [&] { return isBlankStoreFile(storePath); })) return -1;
    if (!meta) {
        qWarning("Couldn't access source metadata for migration. %s", qPrintable(metaError.debugString()));
        setError(error, metaError);
        return std::nullopt;
    }
    // Every listed version must have its model file, even those older than the store, so an
    // incomplete application is noticed before any file is made.
    for (const QString& version : versions.versions()) {
        if (QFileInfo::exists(QDir(versions.folder()).filePath(version + QStringLiteral(".json")))) continue;
        qWarning("Invalid manifest. %s did not match a model in the app bundle.", qPrintable(version));
        Error e = migrationError(UnknownModelVersion,
                                 QStringLiteral("The model version “%1” is missing from the application.").arg(version));
        e.userInfo().insert(Error::kFilePathKey, storePath);
        setError(error, e);
        return std::nullopt;
    }
    // Matched by version name alone. A store from a newer application has a name that is not in
    // the list, so it is refused and left as it is.
    const int index = versions.indexOf(meta->modelVersion);
    if (index < 0) {
        qWarning("No manifest model matches the current store metadata (%s). Migration failed.", qPrintable(meta->modelVersion));
        Error e = migrationError(UnknownModelVersion,
                                 QStringLiteral("The store was made with the model version “%1”, which is none of the "
                                                "versions this application knows.")
                                     .arg(meta->modelVersion),
                                 QStringLiteral("Known versions: %1.").arg(versions.versions().join(QStringLiteral(", "))));
        e.userInfo().insert(Error::kFilePathKey, storePath);
        setError(error, e);
        return std::nullopt;
    }
    return index;
}

}  // namespace

// False also stands for a failure, so the caller has to look at the error to tell it from an
// up-to-date store. With three versions, indexes 0 and 1 need migration, 2 is current, and -1
// means there is no store yet. The call may rename files, as it puts an interrupted backup back.
bool needsMigration(const QString& storePath, const ModelVersions& versions, Error* error) {
    const auto index = versionIndex(storePath, versions, error);
    return index && *index >= 0 && *index < versions.versions().size() - 1;
}

// --- The old rows ---

MigrationSource::MigrationSource(SqliteStore* store, std::shared_ptr<const ManagedObjectModel> target, QString targetUuid)
    : m_store(store),
      m_target(std::move(target)),
      m_targetUuid(std::move(targetUuid)),
      m_entities(entityMap(store->model(), *m_target)) {}

const ManagedObjectModel& MigrationSource::model() const { return m_store->model(); }

// Presents an old row for use with the new store: values keep their old property names, while ids
// are rewritten to the new entity with the same key. A step can therefore look up the migrated
// object directly by `id`.
SourceRow MigrationSource::convert(const StoredRow& row) const {
    const auto& map = m_entities;
    SourceRow out;
    out.entityName = row.entity->name();
    // If the entity was removed, no id is set, but the values are still delivered. Steps can thus
    // save data from entities the new model no longer has.
    if (const EntityDescription* e = map.value(row.entity)) out.id = ObjectId::permanent(e, row.id.primaryKey(), m_targetUuid);
    const auto& properties = row.entity->properties();
    // Values and properties go together by index, and the shorter of the two sets the limit.
    // Invalid values are left out, so a missing key means no value.
    for (size_t i = 0; i < properties.size() && i < row.values.size(); ++i) {
        const QVariant& v = row.values[i];
        if (!v.isValid()) continue;
        if (!properties[i]->isRelationship()) {
            out.values.insert(properties[i]->name(), v);
            continue;
        }
        const ObjectId related = v.value<ObjectId>();
        // A reference to an object of a removed entity is left out too, since no object in the new
        // store could stand for it.
        if (const EntityDescription* e = related.isNull() ? nullptr : map.value(related.entity()))
            out.values.insert(properties[i]->name(),
                              QVariant::fromValue(ObjectId::permanent(e, related.primaryKey(), m_targetUuid)));
    }
    return out;
}

// `entityName` is a name in the previous model, not the new one. An entity without rows gives an
// empty list, while nullopt means failure.
std::optional<QList<SourceRow>> MigrationSource::rows(const QString& entityName, Error* error) const {
    if (!m_store->model().entity(entityName)) {
        setError(error, storeError(UnknownKey, QStringLiteral("The previous model version has no entity %1.").arg(entityName)));
        return std::nullopt;
    }
    FetchRequest request;
    request.entityName = entityName;
    auto result = m_store->execute(request, error);
    if (!result) return std::nullopt;
    // The request asks for no order, so the rows are sorted by key here, and steps see them in the
    // same order on every run.
    std::sort(result->objects.begin(), result->objects.end(),
              [](const StoredRow& a, const StoredRow& b) { return a.id.primaryKey() < b.id.primaryKey(); });
    QList<SourceRow> out;
    for (const StoredRow& row : result->objects) out << convert(row);
    return out;
}

// Takes an id of the new store but a property name of the old model. The entity is translated
// back, and the key is used unchanged. An invalid QVariant means the property had no value;
// nullopt means the object or property could not be read.
std::optional<QVariant> MigrationSource::value(const ObjectId& id, const QString& key, Error* error) const {
    // A temporary id belongs to an object that has not been saved, so it cannot have existed in
    // the previous version.
    const EntityDescription* old = id.isNull() || id.isTemporary() ? nullptr : oldCounterpart(m_store->model(), id.entity());
    if (!old) {
        setError(error, storeError(RowNotFound, QStringLiteral("The object was not in the previous model version.")));
        return std::nullopt;
    }
    auto row = m_store->readRow(ObjectId::permanent(old, id.primaryKey(), m_store->storeUuid()), error);
    if (!row) return std::nullopt;
    const RelationshipDescription* rel = row->entity->relationship(key);
    // To-many relationships are refused openly, because a row read gives values only for
    // attributes and to-ones. An empty answer would look like "no members".
    if (!row->entity->property(key) || (rel && rel->isToMany())) {
        setError(error, storeError(UnknownKey, QStringLiteral("The previous model version has no attribute or to-one %1.%2.")
                                                   .arg(row->entity->name(), key)));
        return std::nullopt;
    }
    return convert(*row).values.value(key);
}

// --- The manager ---

void MigrationManager::registerStepForMigration(const QString& version, MigrationStep step) {
    // `version` is the one the hop arrives at, so a step for v3 runs on the v3 file after the rows
    // have come over from v2. Steps of one version run in the order they were registered.
    m_steps[version].append(std::move(step));
}

// These run once, on the last version, after all hops and before the swap, and they get no
// MigrationSource. When no migration is needed they do not run at all.
void MigrationManager::registerPostMigrationStep(MigrationStep step) { m_postSteps.append(std::move(step)); }

bool MigrationManager::migrateStore(const QString& storePath, Error* error) {
    // Cleared at the start, so a run that fails or has nothing to do does not report the store
    // kept by an earlier run.
    m_keptStore.clear();
    m_storePathForBackup = storePath;
    const auto index = versionIndex(storePath, m_versions, error);
    if (!index) return false;
    // No file and an up-to-date store both count as success; neither of them is opened or changed.
    if (*index < 0 || *index == m_versions.versions().size() - 1) return true;
    return runHops(storePath, *index, error);
}

// Opens `file` with the new model and runs the steps one after another on the context's queue.
// `storePath` is the final place of the store and is only told to the steps, which work on an
// intermediate file. The first step that fails ends the run, and nothing further is saved.
bool MigrationManager::runSteps(const QList<MigrationStep>& steps, const QString& file, const QString& storePath,
                                const std::shared_ptr<const ManagedObjectModel>& model, const QString& version,
                                const MigrationSource* source, Error* error) {
    if (steps.isEmpty()) return true;
    auto store = SqliteStore::open(file, model, StoreOptions(), error);
    if (!store) return false;
    std::shared_ptr<ManagedObjectContext> context = ManagedObjectContext::makeRoot(std::move(store));
    bool ok = true;
    {
        // The input holds a reference to the context of its own, so it lives in this inner block.
        // If it lasted longer, the use count below could never fall to one.
        const MigrationStepInput input{context, storePath, version, source};
        context->performAndWait([&] {
            for (const MigrationStep& step : steps) {
                Error stepError;
                if (step(input, &stepError)) continue;
                ok = false;
                // A step may return false without setting an error. A general one naming the
                // version is used then, so that the caller does not get a failure with an empty
                // error.
                setError(error, stepError ? stepError
                                          : migrationError(MigrationStepFailed,
                                                           QStringLiteral("A migration step of %1 failed.").arg(version)));
                return;
            }
            // A step saves what it changes; what it left unsaved is saved here.
            if (context->hasChanges()) ok = context->save(error);
        });
    }
    // The file is moved or removed next: nothing may keep it open. The context's queue lets
    // go of its own reference just after the block has answered, so give it a moment.
    for (int wait = 0; context.use_count() != 1 && wait < 200; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above waits at most 200 times 10 ms, about two seconds. If someone still holds the
    // context then, a step has stored it, and the migration fails, because the open store could
    // write to a file that is about to be moved.
    if (context.use_count() != 1) {
        setError(error, migrationError(MigrationStepFailed,
                                       QStringLiteral("A migration step of %1 kept the store's context.").arg(version)));
        return false;
    }
    return ok;
}

// With four versions and a store at index 1, there are 4 - 1 - 1 = 2 hops and three temporary
// files: the copy of the store at index 1 and the results at 2 and 3.
bool MigrationManager::runHops(const QString& storePath, int fromIndex, Error* error) {
    const QStringList& versions = m_versions.versions();
    const int hopCount = int(versions.size()) - 1 - fromIndex;
    // Every file the migration may make; all of them go when it fails.
    QStringList temporaries;
    for (int i = fromIndex; i < versions.size(); ++i) temporaries << destinationStorePath(storePath, versions[i]);
    auto fail = [&] {
        for (const QString& path : temporaries) removeStoreFiles(path);
        return false;
    };
    for (const QString& path : temporaries) removeStoreFiles(path);  // left by a crash

    // The store itself is never opened: hops start from a copy of it, with the WAL
    // (the newest commits when the application did not close cleanly) or the hot
    // rollback journal (an interrupted write) that belongs to it.
    QString sourcePath = temporaries.first();
    // The copy takes the name of the version the store is in, so the first hop reads a file like
    // any later one. Nothing the migration does before the swap can reach the real store.
    if (!copyFile(storePath, sourcePath, error)) return fail();
    // The "-shm" is not copied because SQLite builds it again from the log. The other two must
    // carry the copy's name, as SQLite looks for them by name when it opens the file.
    for (const QLatin1String side : {QLatin1String("-wal"), QLatin1String("-journal")})
        if (QFileInfo::exists(storePath + side) && !copyFile(storePath + side, sourcePath + side, error)) return fail();
    auto sourceModel = m_versions.load(versions[fromIndex], error);
    if (!sourceModel) return fail();
    QStringList replaced;

    for (int k = fromIndex + 1; k < versions.size(); ++k) {
        const QString& version = versions[k];
        // Told before the hop starts and counted from 1, so the last call reports hopCount of
        // hopCount while that hop is still to be done.
        if (m_progress) m_progress(k - fromIndex, hopCount, version);
        auto model = m_versions.load(version, error);
        if (!model) return fail();
        const QString destination = destinationStorePath(storePath, version);
        {
            // The source stays open until the steps have run, because they may read old rows from
            // it. It closes with this block, before the next hop opens its own source.
            auto source = SqliteStore::open(sourcePath, sourceModel, StoreOptions(), error);
            if (!source) return fail();
            {
                // The inner block closes the new store after the copy, so that runSteps opens the
                // file alone and reads the uuid the copier has written.
                auto target = SqliteStore::open(destination, model, StoreOptions(), error);
                if (!target) return fail();
                if (!RowCopier(*source, *target).run(error)) return fail();
            }
            // The source's own uuid serves as the target's, since RowCopier has carried it over.
            // This object only points to the store, so a step must not keep it beyond its run.
            const MigrationSource rows(source.get(), model, source->storeUuid());
            if (!runSteps(m_steps.value(version), destination, storePath, model, version, &rows, error)) return fail();
        }
        // The version just left is kept until the end: a backup, or removed then.
        replaced << sourcePath;
        sourcePath = destination;
        sourceModel = model;
    }
    if (!runSteps(m_postSteps, sourcePath, storePath, sourceModel, versions.last(), nullptr, error)) return fail();
    // Only the main file is renamed into place below, so commits still in a log have to be in it
    // first.
    if (!switchToDeleteJournal(sourcePath, error)) return fail();

    // The swap: the store (with any side files) to the backup, the result in its place.
    const QString backup = backupStorePath(storePath);
    // QFile::rename does not replace an existing file, so a backup left from an earlier run would
    // make the swap fail.
    removeStoreFiles(backup);
    QList<QPair<QString, QString>> moved;
    auto moveBack = [&] {
        for (const auto& [from, to] : moved) QFile::rename(to, from);
    };
    // The main file moves first. A crash after that leaves the store path empty and the backup
    // present, which is the state restoreInterruptedBackup recognizes on the next start.
    for (const QString& side : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (!QFileInfo::exists(storePath + side)) continue;
        if (!QFile::rename(storePath + side, backup + side)) {
            moveBack();
            setError(error, fileError(QStringLiteral("The store could not be moved aside for the migration."), storePath + side));
            // fail() removes only the temporary files. moveBack has already returned what was
            // moved, so the old store is complete under its own name again.
            return fail();
        }
        moved << qMakePair(storePath + side, backup + side);
    }
    // From this rename on, the migrated store is in force. What follows is clearing up, and its
    // problems no longer make the migration fail.
    if (!QFile::rename(sourcePath, storePath)) {
        moveBack();
        setError(error, fileError(QStringLiteral("The migrated store could not be moved in place."), sourcePath));
        return fail();
    }
    keepStoreBeforeMigration(backup);
    // The intermediate versions lived only as long as the migration.
    for (const QString& path : replaced) removeStoreFiles(path);
    return true;
}

// Finds a free name in `folder`: "Store (before upgrade).sqlite" first, then "Store (before
// upgrade 2).sqlite", and so on, so stores kept from earlier migrations are not overwritten.
QString storeBeforeMigrationPath(const QString& storePath, const QString& folder) {
    const QFileInfo info(storePath);
    const QDir dir(folder);
    // A name counts as taken even if only a log or journal is left there, since SQLite would pair
    // that stray file with the store placed beside it.
    auto taken = [](const QString& path) {
        for (const QString& side : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")})
            if (QFileInfo::exists(path + side)) return true;
        return false;
    };
    QString path = dir.filePath(info.completeBaseName() + QStringLiteral(" (before upgrade).") + info.suffix());
    for (int n = 2; taken(path); ++n)
        path = dir.filePath(QStringLiteral("%1 (before upgrade %2).%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
    return path;
}

void MigrationManager::keepStoreBeforeMigration(const QString& backup) {
    m_keptStore.clear();
    QFile::remove(backup + QStringLiteral("-shm"));  // SQLite makes it anew
    // No folder set means the caller does not want to keep the old store, so the backup is removed
    // and m_keptStore stays empty.
    if (m_backupFolder.isEmpty()) {
        removeStoreFiles(backup);
        return;
    }
    // The store as it was, byte for byte, with the log or journal that belonged to
    // it (an unclean exit leaves the newest commits there), under the names SQLite
    // pairs them by. A backup that cannot be kept costs nothing of the store: the
    // migration succeeded.
    const QString target = storeBeforeMigrationPath(m_storePathForBackup, m_backupFolder);
    bool kept = true;
    for (const QString& side : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
        if (!QFileInfo::exists(backup + side)) continue;
        if (QFile::rename(backup + side, target + side)) continue;
        // For a folder that a rename cannot reach, such as one on another volume. The original is
        // removed only after its copy has succeeded.
        if (QFile::copy(backup + side, target + side) && QFile::remove(backup + side)) continue;
        kept = false;
    }
    // A main file without its log could lack the newest commits and still look complete, so a
    // partly kept store is removed altogether and the failure is only logged.
    if (!kept) {
        qWarning("The store as it was before its migration could not be kept in %s.", qPrintable(m_backupFolder));
        removeStoreFiles(target);
        removeStoreFiles(backup);
        return;
    }
    // Set only when all parts have arrived, so a path here means a whole store.
    m_keptStore = target;
}

}  // namespace platform::store
