#pragma once
// A store of the application's model in a temporary folder, with its root and a
// private child context, for tests of the entity classes' behaviour.

#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"

#include "platform/store/sqlite_store.h"
#include "support/test_helpers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace products_fixture {

// Runs the block on the context's queue and waits for it.
template <class F>
void on(const ManagedObjectContextPtr& context, F&& f) {
    context->performAndWait([&] { f(); });
}

class ModelStore : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Error error;
        model = tvk_currentManagedObjectModel(&error);
        ASSERT_TRUE(model) << error.debugString().toStdString();
        auto store = platform::store::SqliteStore::open(dir.filePath(QStringLiteral("Tarvek.storedata")), model, {},
                                                         &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
        context = tvk_backgroundThreadChildContext(root);
    }
    void TearDown() override {
        context.reset();
        root.reset();
    }
    // Saves the child and the root, so aggregates (computed over saved data) see it.
    void saveAll() {
        on(context, [&] {
            platform::Error error;
            EXPECT_TRUE(tvk_save(context, &error)) << error.debugString().toStdString();
        });
        on(root, [&] {
            platform::Error error;
            EXPECT_TRUE(root->save(&error)) << error.debugString().toStdString();
        });
    }

    QTemporaryDir dir;
    std::shared_ptr<const platform::store::ManagedObjectModel> model;
    ManagedObjectContextPtr root, context;
};

}  // namespace products_fixture
