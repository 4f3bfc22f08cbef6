// The step contract over a store of the application's model: a step ends exactly
// once, a cancelled step does nothing, progress reaches the manager on the main
// thread while the step waits, and the log entry a finished step earns.
#include "common/download_import/import_step.h"
#include "common/document/message_log.h"

#include "common/model/tvk_product.h"

#include "support/import_test_support.h"

#include "platform/foundation/dispatch_queue.h"

#include <QFile>
#include <QThread>

#include <sqlite3.h>

#include <atomic>

using namespace import_test;

namespace {

bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

class FakeHost : public ImportStepHost {
public:
    void nextStep() override { record("nextStep"); }
    void cancelImport() override { record("cancelImport"); }
    void makeProgressIndeterminateWithMessage(const QString& m) override { record("indeterminate " + m); }
    void updateProgressMessage(const QString& m) override { record("message " + m); }
    void updateProgressMaxValue(quint64 v) override { record(QStringLiteral("max %1").arg(v)); }
    void updateProgressCurrentValue(quint64 v) override { record(QStringLiteral("current %1").arg(v)); }
    void incrementProgress() override { record("increment"); }
    void dismissProgress() override { record("dismiss"); }
    void addSuccessMessageWithTitle(const QString& t) override { record("success " + t); }
    std::shared_ptr<MessageLog> messageLog() override { return nullptr; }

    void record(const QString& call) {
        QMutexLocker locker(&mutex);
        calls << call;
        if (!onMainThread()) offMain << call;
        if (call == QLatin1String("nextStep") && onNextStep) onNextStep();
    }
    QStringList recorded() {
        QMutexLocker locker(&mutex);
        return calls;
    }
    int count(const QString& call) { return recorded().count(call); }

    QMutex mutex;
    QStringList calls, offMain;
    std::function<void()> onNextStep;
};

// A step whose work is given by the test.
class ScriptedStep : public ImportStep {
public:
    QString title() const override { return m_title; }
    bool runsOnMainThread() const override { return m_mainThread; }
    ImportStepType type() const override { return ImportStepType::Ranking; }

    std::function<void(ScriptedStep&)> work;
    QString m_title;
    bool m_mainThread = false;
    std::atomic<int> runs{0};
    std::atomic<bool> ranOnMain{false};

protected:
    void runStep() override {
        ++runs;
        ranOnMain = onMainThread();
        if (work) work(*this);
    }
};

class ImportStepTest : public ModelStore {
protected:
    std::shared_ptr<ScriptedStep> makeStep(std::function<void(ScriptedStep&)> work, bool mainThread = false) {
        auto step = ImportStep::stepWithDocument<ScriptedStep>({});
        step->work = std::move(work);
        step->m_mainThread = mainThread;
        step->setContext(mainThread ? tvk_mainThreadChildContext(root) : tvk_backgroundThreadChildContext(root));
        return step;
    }
    // Lets pending main-queue blocks (a late nextStep) run.
    void settle() {
        waitFor([] { return false; }, 100);
    }

    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
};

TEST_F(ImportStepTest, DoneSavesTheWorkThenAsksForTheNextStepOnce) {
    qint64 seenAtNextStep = -1;
    bool nextStepOnMain = false;
    host->onNextStep = [&] {
        nextStepOnMain = onMainThread();
        seenAtNextStep = rootCount(TVKProduct::tvk_entityName());
    };
    auto step = makeStep([](ScriptedStep& s) {
        auto product = tvk_insertIntoContext<TVKProduct>(s.context());
        product->setName(QStringLiteral("Saved by done"));
        s.done();
    });
    EXPECT_TRUE(step->saveContextWhenDone());
    step->runStepWithImportManager(host);
    ASSERT_TRUE(waitFor([&] { return host->count("nextStep") == 1; }));
    EXPECT_FALSE(step->ranOnMain);
    EXPECT_TRUE(nextStepOnMain);
    EXPECT_EQ(seenAtNextStep, 1);  // the next step's new context sees the work
    EXPECT_TRUE(step->hasCompleted());
    EXPECT_EQ(step->importManager(), host);
}

TEST_F(ImportStepTest, DoneFromTheMainThreadStillSavesOnTheStepsQueueFirst) {
    // The failure paths of the service steps end on the main queue, where answers arrive.
    qint64 seenAtNextStep = -1;
    host->onNextStep = [&] { seenAtNextStep = rootCount(TVKProduct::tvk_entityName()); };
    auto step = makeStep([](ScriptedStep& s) {
        tvk_insertIntoContext<TVKProduct>(s.context());
        auto self = std::static_pointer_cast<ScriptedStep>(s.shared_from_this());
        platform::DispatchQueue::main().async([self] { self->done(); });
    });
    step->runStepWithImportManager(host);
    ASSERT_TRUE(waitFor([&] { return host->count("nextStep") == 1; }));
    EXPECT_EQ(seenAtNextStep, 1);
}

TEST_F(ImportStepTest, SecondDoneIsReportedAndIgnored) {
    LogCapture log;
    auto step = makeStep([](ScriptedStep& s) {
        s.done();
        s.done();
    });
    step->runStepWithImportManager(host);
    ASSERT_TRUE(waitFor([&] { return host->count("nextStep") == 1; }));
    // From the main thread too, after the step moved on.
    step->done();
    settle();
    EXPECT_EQ(host->count("nextStep"), 1);
    EXPECT_EQ(log.count(QStringLiteral("KXStepAlreadyCompletedException: The ScriptedStep step is already complete. "
                                       "Attempting to call done more than once is not safe.")),
              2);
}

TEST_F(ImportStepTest, CancelledStepDoesNothing) {
    LogCapture log;
    std::atomic<bool> finished{false};
    auto step = makeStep([&](ScriptedStep& s) {
        tvk_insertIntoContext<TVKProduct>(s.context());
        s.setStepCancelled(true);  // the manager cancels while the step works
        s.updateProgressMessage(QStringLiteral("late"), true);
        s.updateProgressCurrentValue(1, 2);
        s.incrementProgress();
        s.dismissProgress();
        s.addSuccessMessageWithTitle(QStringLiteral("late"));
        s.done();
        s.done();
        finished = true;
    });
    step->runStepWithImportManager(host);
    ASSERT_TRUE(waitFor([&] { return finished.load(); }));
    settle();
    EXPECT_TRUE(host->recorded().isEmpty());
    EXPECT_FALSE(step->hasCompleted());
    EXPECT_EQ(rootCount(TVKProduct::tvk_entityName()), 0);  // not saved
    EXPECT_TRUE(on(step->context(), [&] { return step->context()->hasChanges(); }));
    EXPECT_EQ(log.count(QStringLiteral("KXStepAlreadyCompletedException")), 0);
}

TEST_F(ImportStepTest, AStepCancelledAfterItsDoneStillSavesItsWork) {
    // A quit cancels the run while the step's save waits on its queue: the work the
    // step finished is kept, only the run does not go on.
    std::atomic<bool> release{false};
    auto step = makeStep([&](ScriptedStep& s) {
        tvk_insertIntoContext<TVKProduct>(s.context());
        auto self = std::static_pointer_cast<ScriptedStep>(s.shared_from_this());
        platform::DispatchQueue::main().async([self, &release] {
            // The step's queue is busy, so the save waits behind it.
            self->context()->perform([&release] {
                while (!release) QThread::msleep(1);
            });
            self->done();
            self->setStepCancelled(true);
            release = true;
        });
    });
    step->runStepWithImportManager(host);
    ASSERT_TRUE(waitFor([&] { return release.load(); }));
    ASSERT_TRUE(waitFor([&] { return rootCount(TVKProduct::tvk_entityName()) == 1; }, 10000));
    settle();
    EXPECT_EQ(host->count("nextStep"), 0);
}

TEST_F(ImportStepTest, StepCancelledBeforeItsNextStepArrivesDoesNotMoveTheRunAgain) {
    // The manager cancelled the step (and moved on itself) between the step's done
    // and the delivery of its request for the next step.
    auto step = makeStep(nullptr);
    step->setSaveContextWhenDone(false);
    step->setImportManager(host);
    step->done();
    step->setStepCancelled(true);
    settle();
    EXPECT_EQ(host->count("nextStep"), 0);
}

TEST_F(ImportStepTest, ACancelledStepNeverStarts) {
    auto step = makeStep(nullptr);
    // The step's queue is held until the cancel is in, so the queued start always
    // comes after it, however busy the machine.
    std::atomic<bool> release{false};
    step->context()->perform([&] {
        while (!release.load()) QThread::msleep(1);
    });
    step->runStepWithImportManager(host);
    step->setStepCancelled(true);
    release = true;
    settle();
    EXPECT_EQ(step->runs.load(), 0);
}

TEST_F(ImportStepTest, ProgressReachesTheManagerOnTheMainThreadBeforeTheStepGoesOn) {
    QStringList seenByStep;
    auto step = makeStep([&](ScriptedStep& s) {
        s.updateProgressMessage(QStringLiteral("Downloading..."), true);
        seenByStep << host->recorded().join(QLatin1Char('|'));
        s.updateProgressMessage(QStringLiteral("3 left"), false);
        s.updateProgressCurrentValue(7, 10);
        seenByStep << host->recorded().join(QLatin1Char('|'));
        s.incrementProgress();
        s.addSuccessMessageWithTitle(QStringLiteral("Tarvek Rankings download"));
        s.dismissProgress();
        s.done();
    });
    step->runStepWithImportManager(host);
    ASSERT_TRUE(waitFor([&] { return host->count("nextStep") == 1; }));
    EXPECT_EQ(host->recorded(), (QStringList{"indeterminate Downloading...", "message 3 left", "max 10", "current 7", "increment",
                                             "success Tarvek Rankings download", "dismiss", "nextStep"}));
    EXPECT_TRUE(host->offMain.isEmpty());
    // Each call had been applied when the step went on.
    EXPECT_EQ(seenByStep,
              (QStringList{"indeterminate Downloading...", "indeterminate Downloading...|message 3 left|max 10|current 7"}));
}

// Every product in every store front reports its place: millions of values, of which
// the window can show a thousand. A small count still shows each of its values.
TEST_F(ImportStepTest, ProgressGoesOnlyWhenTheBarWouldMove) {
    constexpr quint64 kMany = 2'000'000;
    auto step = makeStep(
        [&](ScriptedStep& s) {
            for (quint64 i = 1; i <= kMany; ++i) s.updateProgressCurrentValue(i, kMany);
            for (quint64 i = 1; i <= 3; ++i) s.updateProgressCurrentValue(i, 3);
            s.updateProgressCurrentValue(3, 3);  // nothing new
            s.updateProgressMessage(QStringLiteral("next"), false);
            s.updateProgressCurrentValue(3, 3);  // after a message, the value goes again
            s.updateProgressCurrentValue(1, 0);  // without a maximum, every value goes
            s.updateProgressCurrentValue(1, 0);
            s.done();
        },
        true);  // on the main thread: each value reaches the host at once
    step->runStepWithImportManager(host);
    ASSERT_TRUE(waitFor([&] { return host->count("nextStep") == 1; }, 60000));
    QStringList calls = host->recorded();
    const qsizetype many = calls.count(QStringLiteral("max %1").arg(kMany));
    EXPECT_GE(many, 1000);
    EXPECT_LE(many, 1001);
    EXPECT_EQ(calls.at(2 * many - 1), QStringLiteral("current %1").arg(kMany));
    calls.remove(0, 2 * many);
    EXPECT_EQ(calls, (QStringList{"max 3", "current 1", "max 3", "current 2", "max 3", "current 3", "message next", "max 3",
                                  "current 3", "max 0", "current 1", "max 0", "current 1", "nextStep"}));
}

TEST_F(ImportStepTest, MainThreadStepRunsOnALaterTurnAndCallsDirectly) {
    auto step = makeStep(
        [&](ScriptedStep& s) {
            s.incrementProgress();
            s.done();
        },
        true);
    step->runStepWithImportManager(host);
    EXPECT_EQ(step->runs.load(), 0);  // never inside the manager's call
    ASSERT_TRUE(waitFor([&] { return host->count("nextStep") == 1; }));
    EXPECT_TRUE(step->ranOnMain);
    EXPECT_EQ(host->recorded(), (QStringList{"increment", "nextStep"}));
}

TEST_F(ImportStepTest, CancelAsksTheManagerLaterOnTheMainThread) {
    std::atomic<bool> returned{false};
    auto step = makeStep([&](ScriptedStep& s) {
        s.cancel();
        returned = true;
    });
    step->runStepWithImportManager(host);
    ASSERT_TRUE(waitFor([&] { return host->count("cancelImport") == 1; }));
    EXPECT_TRUE(returned);
    EXPECT_TRUE(host->offMain.isEmpty());
    EXPECT_EQ(host->count("nextStep"), 0);
}

TEST_F(ImportStepTest, TheLogEntryOfAFinishedStepTellsHowItEnded) {
    struct Case {
        const char* name;
        QString title;
        std::function<void(ScriptedStep&)> end;
        bool cancelled;
        QString severity;  // empty: no entry
        QString details;
    };
    const auto failure = platform::Error::make(QStringLiteral("TarvekService"), 3, QStringLiteral("No connection."));
    const auto other = platform::Error::make(QStringLiteral("TarvekService"), 4, QStringLiteral("Bad answer."));
    const QString title = QStringLiteral("Tarvek Rankings download");
    const std::vector<Case> cases = {
        {"ended well", title, [](ScriptedStep& s) { s.done(); }, false, "Success", kImportStepSuccessDetails},
        {"no title", QString(), [](ScriptedStep& s) { s.done(); }, false, QString(), QString()},
        {"failed then done", title,
         [&](ScriptedStep& s) {
             s.markFailed(failure);
             s.done();
         },
         false, "Error", "No connection."},
        {"two failures", title,
         [&](ScriptedStep& s) {
             s.markFailed(failure);
             s.markFailed(other);
             s.done();
         },
         false, "Error", "No connection.\nBad answer."},
        {"addError ends the step", title, [&](ScriptedStep& s) { s.addError(failure); }, false, "Error", "No connection."},
        {"cancelled", title, [](ScriptedStep& s) { s.done(); }, true, QString(), QString()},
    };
    auto log = MessageLog::create(tvk_mainThreadChildContext(root));
    for (const Case& c : cases) {
        const auto before = log->entries().size();
        auto h = std::make_shared<FakeHost>();
        auto step = makeStep(c.end);
        step->m_title = c.title;
        step->runStepWithImportManager(h);
        ASSERT_TRUE(waitFor([&] { return h->count("nextStep") == 1; })) << c.name;
        if (c.cancelled) step->setStepCancelled(true);
        step->logOutcome(log.get());  // what the manager does in nextStep
        settle();
        if (c.severity.isEmpty()) {
            EXPECT_EQ(log->entries().size(), before) << c.name;
            continue;
        }
        ASSERT_EQ(log->entries().size(), before + 1) << c.name;
        const auto entry = log->entries().last();
        EXPECT_EQ(entry->severity(), c.severity) << c.name;
        EXPECT_EQ(entry->title(), title) << c.name;
        EXPECT_EQ(entry->details(), c.details) << c.name;
    }
}

// A step's work that the store refuses to write is the step's failure: an error
// entry naming the store's reason, under the step's title, or under the save's own
// title for a step without one; never the success entry.
TEST_F(ImportStepTest, WorkTheStoreRefusesFailsTheStep) {
    // The root writes, the row exists in the file: a trigger there refuses new products.
    on(root, [&] {
        tvk_insertIntoContext<TVKProduct>(root);
        ASSERT_TRUE(root->save());
    });
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dir.filePath("Tarvek.storedata")).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON TVKProduct BEGIN SELECT RAISE(ABORT, 'refused "
                           "by the store'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    auto log = MessageLog::create(tvk_mainThreadChildContext(root));
    for (const QString& title : {QStringLiteral("Tarvek Rankings download"), QString()}) {
        SCOPED_TRACE(title.toStdString());
        const auto before = log->entries().size();
        auto h = std::make_shared<FakeHost>();
        auto step = makeStep([](ScriptedStep& s) {
            tvk_insertIntoContext<TVKProduct>(s.context())->setName(QStringLiteral("Refused"));
            s.done();
        });
        step->m_title = title;
        step->runStepWithImportManager(h);
        ASSERT_TRUE(waitFor([&] { return h->count("nextStep") == 1; }));
        EXPECT_TRUE(step->failed());
        step->logOutcome(log.get());
        ASSERT_TRUE(waitFor([&] { return log->entries().size() == before + 1; }));
        const auto entry = log->entries().last();
        EXPECT_EQ(entry->severity(), kLogEntrySeverityError);
        EXPECT_EQ(entry->title(), title.isEmpty() ? kImportStepSaveFailedTitle : title);
        EXPECT_TRUE(entry->details().contains("refused by the store")) << entry->details().toStdString();
        // Nothing of the refused work is left pending in the root for the next step to
        // write by accident.
        on(root, [&] { root->rollback(); });
    }
}

TEST_F(ImportStepTest, AStepNamesItsOwnClassAndKind) {
    auto step = makeStep(nullptr);
    EXPECT_EQ(step->className(), QStringLiteral("ScriptedStep"));
    EXPECT_EQ(step->type(), ImportStepType::Ranking);
    EXPECT_FALSE(step->stepCancelled());
    EXPECT_FALSE(step->hasCompleted());
}

}  // namespace
