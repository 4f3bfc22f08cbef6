#pragma once
// Waiting on the Analysis graphs in tests: for a new graph and the quiet after it, and
// a data queue kept busy so that the computations asked for meanwhile wait.
#include "common/document/data_model.h"

#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace analysis_test {

// Waits for a new graph (the count grows), then until no other follows for a moment.
inline void settleGraphs(const std::function<int()>& graphCount) {
    const int before = graphCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return graphCount() > before; }, 10000));
    int seen = -1;
    while (seen != graphCount()) {
        seen = graphCount();
        QTest::qWait(150);
    }
}

// Holds the data model's queue until release() or the end of its scope.
class BusyDataQueue {
public:
    explicit BusyDataQueue(TVKDataModel& dataModel)
        : m_token(dataModel.doWithManagedObjectContextOnThread(
              [gate = m_gate](const TVKOperationState&, const ManagedObjectContextPtr&) { gate->acquire(); })) {}
    ~BusyDataQueue() { release(); }
    void release() {
        if (!m_released) m_gate->release();
        m_released = true;
    }

private:
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    bool m_released = false;
    std::unique_ptr<TVKPrivateOperationToken> m_token;
};

}  // namespace analysis_test
