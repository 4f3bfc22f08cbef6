/*
 * Gives context tests a fixture that opens a SQLite store in a temporary directory and puts a root
 * context on it, plus free helpers for running blocks on a context, building fetch requests and
 * comparing results. Each test gets its own directory, while the model is loaded once and shared.
 * Work on a context goes through on(), which waits for the block, so results can be checked on the
 * next line.
 */
#pragma once
// A store of the contexts' test model with its root context, reopened on demand.

#include "platform/foundation/date.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/store_error.h"
#include "support/tests_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace context_test {

using namespace platform::store;
using platform::Error;

inline QString contextsFixture(const QString& name) {
    return testing_support::testsDir() + QStringLiteral("/platform/store/fixtures/") + name;
}

// The lambda runs on the first call only. A failed load is recorded there, and the null model is
// kept for later calls.
inline std::shared_ptr<const ManagedObjectModel> contextsModel() {
    static std::shared_ptr<const ManagedObjectModel> model = [] {
        Error error;
        auto m = ManagedObjectModel::loadFile(contextsFixture(QStringLiteral("Contexts 1.json")), &error);
        EXPECT_TRUE(m) << error.localizedFailureReason().toStdString();
        return m;
    }();
    return model;
}

// Runs the block on the context's queue and waits for it.
template <class F>
auto on(const std::shared_ptr<ManagedObjectContext>& context, F&& f) {
    using R = decltype(f());
    // A void result cannot be held in an optional, so such blocks are run without a result slot.
    if constexpr (std::is_void_v<R>) {
        context->performAndWait([&] { f(); });
    } else {
        // The optional spares R a default constructor. Capturing by reference works because
        // performAndWait returns after the block has filled it.
        std::optional<R> out;
        context->performAndWait([&] { out = f(); });
        return std::move(*out);
    }
}

inline FetchRequest request(const QString& entity, const QString& format = QString(), const QVariantList& args = {}) {
    FetchRequest r;
    r.entityName = entity;
    if (!format.isEmpty()) r.predicate = Predicate::parse(format, args).value();
    return r;
}

// Sorted names of the objects, for order-free comparisons.
inline QStringList namesOf(const QList<ManagedObjectPtr>& objects, const QString& key = QStringLiteral("name")) {
    QStringList out;
    for (const auto& o : objects) out << o->valueForKey(key).toString();
    // The default sort is case sensitive, so "B" comes before "a"; expected lists must be written
    // in that order. Duplicates are kept.
    out.sort();
    return out;
}

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    void TearDown() override { close(); }

    // Once what was queued on the root has run, so the root ends here, not later on
    // its own queue.
    void close() {
        // root is null when open() failed, and TearDown still runs then.
        if (root) root->performAndWait([] {});
        root.reset();
    }

    void open() {
        Error error;
        // The path is the same on each call, so reopen() finds what was saved earlier.
        auto store = SqliteStore::open(dir.filePath(QStringLiteral("Contexts.storedata")), contextsModel(), {}, &error);
        ASSERT_TRUE(store) << error.localizedDescription().toStdString();
        root = ManagedObjectContext::makeRoot(std::move(store));
    }
    void reopen() {
        close();
        open();
    }
    std::shared_ptr<ManagedObjectContext> child(const std::shared_ptr<ManagedObjectContext>& parent) {
        return ManagedObjectContext::makeChild(parent, ConcurrencyType::PrivateQueue);
    }
    bool save(const std::shared_ptr<ManagedObjectContext>& c) {
        return on(c, [&] {
            Error error;
            const bool ok = c->save(&error);
            EXPECT_TRUE(ok) << error.localizedDescription().toStdString();
            return ok;
        });
    }

    // Declared before root, so it is destroyed after it and the directory outlives the context.
    QTemporaryDir dir;
    std::shared_ptr<ManagedObjectContext> root;
};

}  // namespace context_test
