#pragma once
// A store of the application's model in a temporary folder, with its root context
// and a private-queue child to work in, and a memory keychain for the test.

#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"

#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace groups_fixture {

// Runs the block on the context's queue and waits for it.
template <class F>
auto on(const ManagedObjectContextPtr& context, F&& f) {
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        context->performAndWait([&] { f(); });
    } else {
        std::optional<R> out;
        context->performAndWait([&] { out = f(); });
        return std::move(*out);
    }
}

class ModelStore : public ::testing::Test {
protected:
    void SetUp() override {
        previousKeychain = platform::Keychain::shared();
        keychain = std::make_shared<platform::MemoryKeychain>();
        platform::Keychain::setShared(keychain);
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
        platform::Keychain::setShared(previousKeychain);
    }
    // Saves the work context and the root, so the store holds everything.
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
    std::shared_ptr<platform::MemoryKeychain> keychain;
    std::shared_ptr<platform::Keychain> previousKeychain;
};

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        QMutexLocker locker(&s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const {
        QMutexLocker locker(&s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        QMutexLocker locker(&s_mutex);
        s_lines.append(message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

}  // namespace groups_fixture
