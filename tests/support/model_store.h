#pragma once
// What the model fixtures share: a store of the application's model in a temporary
// folder with its root context and a private-queue child to work in, blocks run on
// a context's queue, saving through to the file, reopening, and a capture of log lines.

#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"

#include "platform/store/context_test_support.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"

#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace testing_support {

// Runs the block on the context's queue, waits for it and answers its result.
using context_test::on;

class RealModelStore : public ::testing::Test {
protected:
    // Without a work context, only the root is made.
    explicit RealModelStore(bool withWorkContext = true) : m_withWorkContext(withWorkContext) {}

    void SetUp() override {
        platform::Error error;
        model = tvk_currentManagedObjectModel(&error);
        ASSERT_TRUE(model) << error.debugString().toStdString();
        open();
    }
    void TearDown() override { close(); }

    // Lets the contexts go once what was queued on them has run (a save passed on to
    // the root holds it until then), so the root ends here, not on its own queue
    // after the test, and no block of it outlives the test.
    void close() {
        if (context) context->performAndWait([] {});
        if (root) root->performAndWait([] {});
        context.reset();
        root.reset();
    }

    // Opens the store file anew: a new root (and work context) that read what was saved.
    void open() {
        close();
        platform::Error error;
        auto store = platform::store::SqliteStore::open(dir.filePath(QStringLiteral("Tarvek.storedata")), model, {}, &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
        if (m_withWorkContext) context = makeChild(root);
    }
    void reopen() { open(); }

    static ManagedObjectContextPtr makeChild(const ManagedObjectContextPtr& parent) {
        return tvk_backgroundThreadChildContext(parent);
    }

    template <class F>
    static auto on(const ManagedObjectContextPtr& c, F&& f) {
        return context_test::on(c, std::forward<F>(f));
    }
    // On the work context.
    template <class F>
    auto on(F&& f) {
        return on(context, std::forward<F>(f));
    }

    // Saves the work context, then the root on its own queue, so the file holds
    // everything (aggregates and "max" fetches read saved data). The root is saved
    // with tvk_save (only when it has changes) when asked.
    void saveAll(bool rootThroughTvkSave = false) {
        on(context, [&] {
            platform::Error error;
            EXPECT_TRUE(tvk_save(context, &error)) << error.debugString().toStdString();
        });
        on(root, [&] {
            platform::Error error;
            EXPECT_TRUE(rootThroughTvkSave ? tvk_save(root, &error) : root->save(&error)) << error.debugString().toStdString();
        });
    }

    QTemporaryDir dir;
    std::shared_ptr<const platform::store::ManagedObjectModel> model;
    ManagedObjectContextPtr root, context;

private:
    bool m_withWorkContext;
};

// Collects the log lines written while it lives (from any thread).
class CapturedLog {
public:
    CapturedLog() {
        QMutexLocker locker(&s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&CapturedLog::handle);
    }
    ~CapturedLog() { qInstallMessageHandler(m_previous); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QStringList lines() const {
        QMutexLocker locker(&s_mutex);
        return s_lines;
    }
    // How many lines hold the fragment.
    int count(const QString& fragment) const {
        int n = 0;
        for (const QString& line : lines()) n += line.contains(fragment) ? 1 : 0;
        return n;
    }
    bool contains(const QString& fragment) const { return count(fragment) > 0; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        QMutexLocker locker(&s_mutex);
        s_lines.append(message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

}  // namespace testing_support
