#pragma once
// Bringing a store file of an older model version forward, one version at a time
// (docs/object-store.md, section 9).
//
// Every hop writes a complete store file of the next version beside the store, copies
// the rows over by entity and property name (keys kept, so ids and URIs survive) and
// runs the steps registered for that version on a context of the new file. The store
// file itself is not touched until the whole chain, post-migration steps included, has
// succeeded; then one swap puts the result in its place. A failure anywhere removes the
// files the migration made and leaves the store exactly as it was.

#include "platform/foundation/error.h"
#include "platform/store/model.h"
#include "platform/store/object_id.h"

#include <QHash>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace platform::store {

class ManagedObjectContext;
class SqliteStore;
struct StoredRow;

// Migration errors, in the store's error domain.
enum MigrationErrorCode : qint64 {
    UnknownModelVersion = 50,  // the file's version is none of the model's versions
    MigrationFailed = 51,  // the rows could not be carried over
    MigrationStepFailed = 52,  // a registered step answered false
    MigrationFileError = 53,  // copying, moving or removing a file failed
};

// The versions of one model, oldest first, each a model file "<version>.json" in one
// folder (the application's: the resource folder's "model" folder).
class ModelVersions {
public:
    ModelVersions(QString folder, QStringList versions) : m_folder(std::move(folder)), m_versions(std::move(versions)) {}
    // The versions in the resource folder's "model" folder.
    static ModelVersions inResources(const QStringList& versions);

    const QString& folder() const { return m_folder; }
    const QStringList& versions() const { return m_versions; }
    QString lastVersion() const { return m_versions.isEmpty() ? QString() : m_versions.last(); }
    int indexOf(const QString& version) const { return int(m_versions.indexOf(version)); }
    // The model of a version, loaded once; it must call itself by that version name.
    std::shared_ptr<const ManagedObjectModel> load(const QString& version, Error* error) const;

private:
    QString m_folder;
    QStringList m_versions;
    mutable QHash<QString, std::shared_ptr<const ManagedObjectModel>> m_loaded;
};

// True when the store file exists and is of a version older than the last. False
// without an error when there is no file or it is of the last version; false with an
// error when its metadata cannot be read, its version is none of the versions, or a
// version has no model file (an incomplete installation must not open the store).
// Puts back a store left only as its backup by an interrupted swap.
bool needsMigration(const QString& storePath, const ModelVersions& versions, Error* error);

// Where a hop to `version` writes its file: "<store path without extension>.<version>.<extension>".
QString destinationStorePath(const QString& storePath, const QString& version);
// Where the store waits while the result of a migration is swapped in.
QString backupStorePath(const QString& storePath);
// The first free name in `folder` for the store as it was before a migration:
// "<name> (before upgrade).<ext>", then "<name> (before upgrade 2).<ext>", ...
QString storeBeforeMigrationPath(const QString& storePath, const QString& folder);

// One previous-version row: its id in the migrated store (null when its entity has no
// counterpart there) and its attribute and to-one values by name (a to-one as the
// related object's id in the migrated store).
struct SourceRow {
    ObjectId id;
    QString entityName;
    QVariantMap values;
};

// The rows of the store as they were before the hop, readable by the old model's
// entity and property names. Used on the step's queue only while the step runs.
class MigrationSource {
public:
    const ManagedObjectModel& model() const;
    // Every row of the old entity (with its sub-entities), in key order.
    std::optional<QList<SourceRow>> rows(const QString& entityName, Error* error) const;
    // The old value of `key` (an attribute or a to-one of the old model) of the object
    // that has `id` in the migrated store. An absent value is an invalid QVariant.
    std::optional<QVariant> value(const ObjectId& id, const QString& key, Error* error) const;

private:
    friend class MigrationManager;
    MigrationSource(SqliteStore* store, std::shared_ptr<const ManagedObjectModel> target, QString targetUuid);
    SourceRow convert(const StoredRow& row) const;
    SqliteStore* m_store;
    std::shared_ptr<const ManagedObjectModel> m_target;
    QString m_targetUuid;
    QHash<const EntityDescription*, const EntityDescription*> m_entities;  // old -> new
};

// What a step is handed. The step runs inside performAndWait on `context` (a private
// root context on the new file) and may save it; the manager saves what is left.
struct MigrationStepInput {
    std::shared_ptr<ManagedObjectContext> context;
    // The store file at its own place (never the temporary file the context is on);
    // its folder is the data folder.
    QString storePath;
    QString version;  // the version the hop reached; the last version for post steps
    // The previous version's rows; null for post-migration steps.
    const MigrationSource* source = nullptr;
};
// Answers false to stop the migration, setting the error where it has one.
using MigrationStep = std::function<bool(const MigrationStepInput& input, Error* error)>;

class MigrationManager {
public:
    explicit MigrationManager(ModelVersions versions) : m_versions(std::move(versions)) {}

    // Steps run on the hop that reaches `version`, in registration order.
    void registerStepForMigration(const QString& version, MigrationStep step);
    // Steps run once after the last hop of a migration that made at least one.
    void registerPostMigrationStep(MigrationStep step);
    // Called on the migrating thread at the start of each hop (1-based) of `hopCount`.
    void setProgressHandler(std::function<void(int hop, int hopCount, const QString& version)> handler) {
        m_progress = std::move(handler);
    }
    // Where a successful migration keeps the store as it was before it (with its log
    // or journal when it had one), named as a person looks for it: "<name> (before
    // upgrade).<ext>", or "(before upgrade 2)" and on when that is taken, so an
    // earlier one is never replaced. The intermediate versions live only while the
    // migration runs. Without a folder nothing is kept.
    void setBackupFolder(const QString& folder) { m_backupFolder = folder; }
    const QString& backupFolder() const { return m_backupFolder; }
    // The file the last migration kept; empty when it kept none.
    const QString& keptStore() const { return m_keptStore; }

    const ModelVersions& versions() const { return m_versions; }
    bool needsMigration(const QString& storePath, Error* error) const {
        return platform::store::needsMigration(storePath, m_versions, error);
    }
    // Brings the store to the last version. True when done or nothing was to do (no
    // file, or already the last version). On false the store file is as it was, byte
    // for byte, and no file of the migration is left.
    bool migrateStore(const QString& storePath, Error* error);

private:
    bool runHops(const QString& storePath, int fromIndex, Error* error);
    void keepStoreBeforeMigration(const QString& backup);
    bool runSteps(const QList<MigrationStep>& steps, const QString& file, const QString& storePath,
                  const std::shared_ptr<const ManagedObjectModel>& model, const QString& version, const MigrationSource* source,
                  Error* error);

    ModelVersions m_versions;
    QHash<QString, QList<MigrationStep>> m_steps;
    QList<MigrationStep> m_postSteps;
    std::function<void(int, int, const QString&)> m_progress;
    QString m_backupFolder;
    QString m_storePathForBackup;
    QString m_keptStore;
};

}  // namespace platform::store
