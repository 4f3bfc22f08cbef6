#pragma once
// What the import tests share: a store of the application's model in a temporary
// folder with its root context, waiting on the main loop, and a capture of log lines.

#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"

#include "platform/store/context_test_support.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace import_test {

using context_test::on;

class ModelStore : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Error error;
        model = tvk_currentManagedObjectModel(&error);
        ASSERT_TRUE(model) << error.debugString().toStdString();
        auto store = platform::store::SqliteStore::open(dir.filePath(QStringLiteral("Tarvek.storedata")), model, {}, &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    }
    void TearDown() override {
        // Let queued saves and main-queue blocks of the test finish first.
        drainMainQueue();
        root.reset();
    }
    // Objects of the entity as the root sees them (saved or pushed into it).
    qint64 rootCount(const QString& entity) {
        return on(root, [&] { return qint64(tvk_countInContext(entity, root)); });
    }
    static void drainMainQueue() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    QTemporaryDir dir;
    std::shared_ptr<const platform::store::ManagedObjectModel> model;
    ManagedObjectContextPtr root;
};

// Waits on the main loop (so main-queue blocks run) until the condition holds.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// The log lines written while it lives.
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
    int count(const QString& fragment) const {
        int n = 0;
        for (const QString& line : lines()) n += line.contains(fragment) ? 1 : 0;
        return n;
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

}  // namespace import_test
