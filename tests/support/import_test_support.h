#pragma once
// What the import tests share: a store of the application's model in a temporary
// folder with its root context, waiting on the main loop, and a capture of log lines.

#include "support/model_store.h"

#include <QCoreApplication>
#include <QTest>

namespace import_test {

using context_test::on;

class ModelStore : public testing_support::RealModelStore {
protected:
    ModelStore() : RealModelStore(/*withWorkContext=*/false) {}
    void TearDown() override {
        // Let queued saves and main-queue blocks of the test finish first.
        drainMainQueue();
        RealModelStore::TearDown();
    }
    // Objects of the entity as the root sees them (saved or pushed into it).
    qint64 rootCount(const QString& entity) {
        return on(root, [&] { return qint64(tvk_countInContext(entity, root).value()); });
    }
    static void drainMainQueue() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

// Waits on the main loop (so main-queue blocks run) until the condition holds.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// The log lines written while it lives.
using LogCapture = testing_support::CapturedLog;

}  // namespace import_test
