// Stores written at each of the application's model versions 3M1 to 3M6 (one object
// of every entity, every attribute and to-one set) migrate to the last version with
// every object and value kept, and the fix-up steps run as registered.

#include "common/migration/store_fix_up_steps.h"

#include "common/document/tvk_document.h"

#include "platform/foundation/decimal.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/migration.h"
#include "platform/store/sqlite_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/wait_for.h"

using platform::store::AttributeType;
using platform::store::ManagedObjectPtr;
using platform::store::ModelVersions;

namespace {

QVariant sample(AttributeType type, const QString& entity, const QString& key) {
    switch (type) {
        case AttributeType::String:
            return entity + QLatin1Char('.') + key;
        case AttributeType::Integer:
            return qint64(7);
        case AttributeType::Boolean:
            return true;
        case AttributeType::Decimal:
            return QVariant::fromValue(platform::Decimal::fromString(QStringLiteral("12.5")));
        case AttributeType::Double:
            return 2.25;
        case AttributeType::Date:
            return QVariant::fromValue(platform::Date::fromUnixSeconds(1300000000));
        case AttributeType::Bytes:
            return QByteArray("bytes");
        case AttributeType::Undefined:
            break;
    }
    return {};
}

// Writes one object of every concrete entity with every attribute and to-one set.
void buildStore(const QString& path, const std::shared_ptr<const platform::store::ManagedObjectModel>& model) {
    platform::Error error;
    auto store = platform::store::SqliteStore::open(path, model, {}, &error);
    ASSERT_TRUE(store) << error.debugString().toStdString();
    auto context = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    context->performAndWait([&] {
        QHash<QString, ManagedObjectPtr> objects;
        for (const auto* entity : model->entities()) {
            if (entity->isAbstract()) continue;
            ManagedObjectPtr object = tvk_insertIntoContext(entity->name(), context);
            for (const auto* attribute : entity->attributes())
                ASSERT_TRUE(
                    object->setValueForKey(attribute->name(), sample(attribute->type(), entity->name(), attribute->name())));
            objects.insert(entity->name(), object);
        }
        for (const auto* entity : model->entities()) {
            const ManagedObjectPtr object = objects.value(entity->name());
            if (!object) continue;
            for (const auto* relationship : entity->relationships()) {
                const ManagedObjectPtr target = objects.value(relationship->destination()->name());
                if (relationship->isToMany() || !target) continue;
                object->setValueForKey(relationship->name(), QVariant::fromValue<platform::KeyValueCodingPtr>(target));
            }
        }
        ASSERT_TRUE(context->save(&error)) << error.debugString().toStdString();
    });
    context.reset();
    // The context's queue may let go of the store a moment after the save returns;
    // the cases compare the file as it is once closed (no log beside it).
    ASSERT_SOON(!QFileInfo::exists(path + QLatin1String("-wal")) && !QFileInfo::exists(path + QLatin1String("-shm")));
}

class ModelVersionMigration : public ::testing::TestWithParam<int> {};

TEST_P(ModelVersionMigration, KeepsEveryObjectAndValue) {
    const QStringList manifest = TVKDocument::migrationManifest();
    const int from = GetParam();
    const QString version = manifest.at(from);
    const ModelVersions versions = ModelVersions::inResources(manifest);
    platform::Error error;
    const auto oldModel = versions.load(version, &error);
    const auto newModel = versions.load(manifest.last(), &error);
    ASSERT_TRUE(oldModel && newModel) << error.debugString().toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tarvek.storedata"));
    buildStore(path, oldModel);

    platform::store::MigrationManager manager(versions);
    int rebuilds = 0;
    tvk_registerStoreFixUpSteps(manager, [&](auto&&...) { ++rebuilds; });
    ASSERT_TRUE(manager.needsMigration(path, &error));
    ASSERT_TRUE(manager.migrateStore(path, &error)) << error.debugString().toStdString();
    EXPECT_FALSE(manager.needsMigration(path, &error));

    auto store = platform::store::SqliteStore::open(path, newModel, {}, &error);
    ASSERT_TRUE(store) << error.debugString().toStdString();
    auto context = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    context->performAndWait([&] {
        for (const auto* oldEntity : oldModel->entities()) {
            if (oldEntity->isAbstract()) continue;
            const auto* entity = newModel->entity(oldEntity->name());
            ASSERT_TRUE(entity) << oldEntity->name().toStdString();
            const ManagedObjectList all = tvk_findInContext(entity->name(), context, QString(), {}).value();
            ManagedObjectList own;
            for (const auto& o : all)
                if (o->entity() == entity) own << o;
            ASSERT_EQ(own.size(), 1) << entity->name().toStdString();
            const ManagedObjectPtr object = own.first();
            for (const auto* attribute : oldEntity->attributes()) {
                if (!entity->property(attribute->name())) continue;  // dropped by a later version
                EXPECT_EQ(object->valueForKey(attribute->name()), sample(attribute->type(), oldEntity->name(), attribute->name()))
                    << version.toStdString() << " " << entity->name().toStdString() << "." << attribute->name().toStdString();
            }
            for (const auto* relationship : oldEntity->relationships()) {
                if (relationship->isToMany() || !entity->property(relationship->name()) || oldEntity->isAbstract() ||
                    relationship->destination()->isAbstract())
                    continue;
                const ManagedObjectPtr target = object->objectForKey(relationship->name());
                ASSERT_TRUE(target) << entity->name().toStdString() << "." << relationship->name().toStdString();
                EXPECT_EQ(target->entity()->name(), relationship->destination()->name());
            }
        }
        // The shares of a store older than 3M6 got their splits: two at the partner's start.
        const quint64 splits = tvk_countInContext(QStringLiteral("TVKPartnerSplit"), context).value_or(0);
        EXPECT_EQ(splits, from < 5 ? 4u : 1u);  // start and end pair, or the one split written at 3M6
    });
    EXPECT_EQ(rebuilds, 0);  // every rate has an identifier: nothing to rebuild
}

struct ManagerCase {
    const char* name;
    int from;  // index of the store's version
    bool missingModel;  // the manifest names a version without a model file first
    int failingStep;  // 0: none; 1: the first step under "Tarvek 3M6" answers NO
    bool needs;  // the need test's answer
    bool migrates;  // the migration's answer
    QStringList calls;  // the steps run, in order
    int backups;  // files kept in the backup folder: the store as it was
    int finalIndex;  // the store's version afterwards
};

class MigrationManagerCases : public ::testing::TestWithParam<ManagerCase> {};

TEST_P(MigrationManagerCases, StepsBackupsAndFiles) {
    const ManagerCase& c = GetParam();
    QStringList manifest = TVKDocument::migrationManifest();
    if (c.missingModel) manifest.prepend(QStringLiteral("Tarvek 3M0"));
    const ModelVersions versions(ModelVersions::inResources({}).folder(), manifest);
    const QStringList real = TVKDocument::migrationManifest();
    platform::Error error;
    QTemporaryDir dir, backups;
    const QString path = dir.filePath(QStringLiteral("Tarvek.storedata"));
    buildStore(path, versions.load(real.at(c.from), &error));
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // What a failed run left: the destination of the hop to 3M6 and its journal.
    if (c.needs) {
        for (const char* leftover : {"Tarvek.Tarvek 3M6.storedata", "Tarvek.Tarvek 3M6.storedata-journal"}) {
            QFile f(dir.filePath(QLatin1String(leftover)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("half-written");
        }
    }
    platform::store::MigrationManager manager(versions);
    manager.setBackupFolder(backups.path());
    QStringList calls;
    auto step = [&](const QString& name, bool answer) {
        return [&calls, name, answer, path](const platform::store::MigrationStepInput& input, platform::Error*) {
            EXPECT_EQ(input.storePath, path);  // the store's own place, never the file being written
            calls << name + QLatin1Char('@') + input.version;
            return answer;
        };
    };
    manager.registerStepForMigration(QStringLiteral("Tarvek 3M6"), step(QStringLiteral("first"), c.failingStep != 1));
    manager.registerStepForMigration(QStringLiteral("Tarvek 3M6"), step(QStringLiteral("second"), true));
    manager.registerPostMigrationStep(step(QStringLiteral("post"), true));

    platform::Error needError;
    EXPECT_EQ(manager.needsMigration(path, &needError), c.needs);
    EXPECT_EQ(manager.migrateStore(path, &error), c.migrates) << error.debugString().toStdString();
    EXPECT_EQ(calls, c.calls);
    const QStringList kept = QDir(backups.path()).entryList(QDir::Files);
    EXPECT_EQ(int(kept.size()), c.backups);
    if (c.backups == 1) {
        EXPECT_EQ(kept, QStringList{QStringLiteral("Tarvek (before upgrade).storedata")});
        EXPECT_EQ(manager.keptStore(), QDir(backups.path()).filePath(kept.value(0)));
        QFile f(manager.keptStore());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
    // Beside the store nothing is left: no destination file, no backup.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Tarvek.storedata")});
    const auto meta = platform::store::readStoreMetadata(path, &error);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->modelVersion, real.at(c.finalIndex));
    if (!c.migrates || c.finalIndex == c.from) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MigrationManagerCases,
    ::testing::Values(ManagerCase{"newest", 6, false, 0, false, true, {}, 0, 6},
                      ManagerCase{
                          "3M1", 0, false, 0, true, true, {"first@Tarvek 3M6", "second@Tarvek 3M6", "post@Tarvek 3M7"}, 1, 6},
                      ManagerCase{"3M6", 5, false, 0, true, true, {"post@Tarvek 3M7"}, 1, 6},
                      ManagerCase{"missing model", 0, true, 0, false, false, {}, 0, 0},
                      ManagerCase{"step answers NO", 4, false, 1, true, false, {"first@Tarvek 3M6"}, 0, 4}),
    [](const auto& info) {
        QString name = QString::fromLatin1(info.param.name);
        name.remove(QLatin1Char(' '));
        return name.toStdString();
    });

INSTANTIATE_TEST_SUITE_P(From3M1To3M6, ModelVersionMigration, ::testing::Range(0, 6),
                         [](const auto& info) { return "Tarvek3M" + std::to_string(info.param + 1); });

}  // namespace
