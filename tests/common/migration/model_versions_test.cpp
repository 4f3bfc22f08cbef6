// Stores written at each of the application's model versions 3M1 to 3M6 (one object
// of every entity, every attribute and to-one set) migrate to the last version with
// every object and value kept, and the fix-up steps run as registered.

#include "common/migration/store_fix_up_steps.h"

#include "common/document/tvk_document.h"

#include "platform/foundation/decimal.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/migration.h"
#include "platform/store/sqlite_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::store::AttributeType;
using platform::store::ManagedObjectPtr;
using platform::store::ModelVersions;

namespace {

QVariant sample(AttributeType type, const QString& entity, const QString& key) {
    switch (type) {
    case AttributeType::String: return entity + QLatin1Char('.') + key;
    case AttributeType::Integer: return qint64(7);
    case AttributeType::Boolean: return true;
    case AttributeType::Decimal: return QVariant::fromValue(platform::Decimal::fromString(QStringLiteral("12.5")));
    case AttributeType::Double: return 2.25;
    case AttributeType::Date: return QVariant::fromValue(platform::Date::fromUnixSeconds(1300000000));
    case AttributeType::Bytes: return QByteArray("bytes");
    case AttributeType::Undefined: break;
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
                ASSERT_TRUE(object->setValueForKey(attribute->name(), sample(attribute->type(), entity->name(),
                                                                                attribute->name())));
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
                EXPECT_EQ(object->valueForKey(attribute->name()),
                          sample(attribute->type(), oldEntity->name(), attribute->name()))
                    << version.toStdString() << " " << entity->name().toStdString() << "." << attribute->name().toStdString();
            }
            for (const auto* relationship : oldEntity->relationships()) {
                if (relationship->isToMany() || !entity->property(relationship->name()) ||
                    oldEntity->isAbstract() || relationship->destination()->isAbstract())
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

INSTANTIATE_TEST_SUITE_P(From3M1To3M6, ModelVersionMigration, ::testing::Range(0, 6),
                         [](const auto& info) { return "Tarvek3M" + std::to_string(info.param + 1); });

}  // namespace
