#pragma once
// A store of the application's model in a temporary folder, with its root context and
// one private-queue child, for the tests of the ranking, review and message entities.

#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"
#include "platform/store/sqlite_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

namespace rankings_fixture {

class ModelStore : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Error error;
        model = tvk_currentManagedObjectModel(&error);
        ASSERT_TRUE(model) << error.debugString().toStdString();
        auto store = platform::store::SqliteStore::open(dir.filePath(QStringLiteral("Tarvek.storedata")), model, {}, &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
        context = tvk_backgroundThreadChildContext(root);
    }
    void TearDown() override {
        context.reset();
        root.reset();
    }

    // Runs the block on the context's queue and waits for it.
    template <class F>
    auto on(const ManagedObjectContextPtr& c, F&& f) {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            c->performAndWait([&] { f(); });
        } else {
            std::optional<R> out;
            c->performAndWait([&] { out = f(); });
            return std::move(*out);
        }
    }
    template <class F>
    auto on(F&& f) {
        return on(context, std::forward<F>(f));
    }

    // Saves the child and then the root, so the rows reach the file.
    void saveThrough() {
        on([&] {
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

}  // namespace rankings_fixture
