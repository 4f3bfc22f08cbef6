// The document's activity log over a store of the application's model: what it
// loads, the entries it writes and where they are listed, the read and cleared flags.
#include "common/document/message_log.h"

#include "support/import_test_support.h"

#include <thread>

using namespace import_test;

namespace {

// Tests of a message log made on a main-thread child of the fixture's root context. Entries reach
// a log in two ways: rows put into the root beforehand, which it reads when created, and its add
// methods, which save each new entry on to the root. Rows therefore have to be stored before
// openLog(). Since part of the adding and saving is queued, tests that read the results first wait
// for them while events run.
class MessageLogTest : public ModelStore {
protected:
    void SetUp() override {
        ModelStore::SetUp();
        main = tvk_mainThreadChildContext(root);
    }
    // Taken down in the reverse order of creation: the log uses the child context, and the child
    // needs the root that the base class tears down.
    void TearDown() override {
        log.reset();
        main.reset();
        ModelStore::TearDown();
    }
    // Stored entries made straight in the store, the i-th dated i minutes after a base.
    void storeEntries(int count, const QString& severity = kLogEntrySeveritySuccess) {
        on(root, [&] {
            for (int i = 0; i < count; ++i) {
                auto entry = tvk_insertIntoContext<TVKLogEntry>(root);
                entry->setSeverity(severity);
                entry->setTitle(QStringLiteral("stored %1").arg(i));
                // Distinct dates give the entries one definite order: entry 69 lies 69 * 60 = 4140
                // seconds after the base and is the newest of 70.
                entry->setMessageDate(platform::Date::fromReferenceSeconds(600000000.0 + 60.0 * i));
            }
            ASSERT_TRUE(root->save());
        });
    }
    // A second call replaces the log with a new one on the same context, which is how a test reads
    // entries back after adding them.
    void openLog() { log = MessageLog::create(main); }
    QStringList titles() const {
        QStringList out;
        for (const auto& e : log->entries()) out << e->title();
        return out;
    }
    // Entries of the store once the parent's save (queued by the log) has run.
    qint64 storedEntries() {
        // The condition never holds, so this is a plain pause of 50 ms in which the queued save
        // can run.
        waitFor([] { return false; }, 50);
        return on(root, [&] {
            platform::store::FetchRequest r;
            r.entityName = TVKLogEntry::tvk_entityName();
            // A failed count becomes -1, which cannot be mistaken for a number of entries.
            return qint64(root->count(r).value_or(-1));
        });
    }

    ManagedObjectContextPtr main;
    std::shared_ptr<MessageLog> log;
};

TEST_F(MessageLogTest, LoadsTheFiftyNewestThenListsAddedEntriesLast) {
    storeEntries(70);
    openLog();
    ASSERT_EQ(log->entries().size(), 50);
    // Loaded entries stand newest first: 70 are stored as 0 to 69, and the 50 newest run from 69
    // down to 20.
    EXPECT_EQ(log->entries().first()->title(), QStringLiteral("stored 69"));
    EXPECT_EQ(log->entries().last()->title(), QStringLiteral("stored 20"));

    int announced = 0;
    QObject::connect(log.get(), &MessageLog::entriesChanged, [&] { ++announced; });
    for (int i = 0; i < 3; ++i) log->addSuccessMessageWithTitle(QStringLiteral("new %1").arg(i), QStringLiteral("ok"));
    log->addWarning(QStringLiteral("new 3"), QStringLiteral("careful"));  // at once on the main thread
    // 50 loaded plus the warning. The three success entries are still queued, because no events
    // have been processed since they were added.
    EXPECT_EQ(log->entries().size(), 51);
    log->addError(platform::Error(), QStringLiteral("new 4"));
    // The success and error entries are made later on the context's queue.
    ASSERT_TRUE(waitFor([&] { return log->entries().size() == 55; }));
    // Past the 50 loaded ones the order is that of creation, not of the calls: the warning was
    // added fourth but made first.
    EXPECT_EQ(titles().mid(50), (QStringList{"new 3", "new 0", "new 1", "new 2", "new 4"}));
    EXPECT_EQ(announced, 5);
    // The 70 stored at the start plus 5 added; the 20 the log did not load are still counted.
    EXPECT_EQ(storedEntries(), 75);  // each one saved with the parent as it was added
}

TEST_F(MessageLogTest, EntriesCarryTheirSeverityTextsAndDate) {
    openLog();
    // Taken before the first entry is added, so it is a lower bound for the entry's date.
    const platform::Date before = platform::Date::now();
    log->addSuccessMessageWithTitle(QStringLiteral("Currency download"), QStringLiteral("Everything downloaded successfully."));
    log->addError(platform::Error::make(QStringLiteral("TarvekService"), 7, QStringLiteral("The server is down.")),
                  QStringLiteral("Tarvek Reports download"));
    log->addError(platform::Error::make(QStringLiteral("TarvekService"), 8, QStringLiteral("unused")),
                  QStringLiteral("Given texts"), QStringLiteral("details"), QStringLiteral("extended"));
    log->addError(platform::Error(), QStringLiteral("No error"));
    log->addWarning(QStringLiteral("Portal"), QStringLiteral("Slow answer"));
    ASSERT_TRUE(waitFor([&] { return log->entries().size() == 5; }));

    const auto& e = log->entries();
    // The warning was made at once, the others later: find them by title.
    auto byTitle = [&](const char* title) {
        for (const auto& entry : e)
            if (entry->title() == QLatin1String(title)) return entry;
        // A title that is not found gives a null pointer, which the checks below would
        // dereference; the wait for all five entries has to succeed first.
        return MessageLog::EntryPtr();
    };
    const auto success = byTitle("Currency download");
    EXPECT_EQ(success->severity(), QStringLiteral("Success"));
    EXPECT_EQ(success->details(), QStringLiteral("Everything downloaded successfully."));
    EXPECT_FALSE(success->read());
    EXPECT_FALSE(success->cleared());
    EXPECT_GE(success->messageDate().referenceSeconds(), before.referenceSeconds());

    // With no texts given, the details come from the error's description, and the extended details
    // are composed from the error, the title and the details as passed, hence "(null)" there.
    const auto failed = byTitle("Tarvek Reports download");
    EXPECT_EQ(failed->severity(), QStringLiteral("Error"));
    EXPECT_EQ(failed->details(), QStringLiteral("The server is down."));
    EXPECT_TRUE(failed->extendedDetails().startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(failed->extendedDetails().contains(QStringLiteral("title: Tarvek Reports download details: (null)")));

    // Texts given by the caller take precedence over the error's own description.
    const auto given = byTitle("Given texts");
    EXPECT_EQ(given->details(), QStringLiteral("details"));
    EXPECT_EQ(given->extendedDetails(), QStringLiteral("extended"));

    const auto none = byTitle("No error");
    // An empty error has no description to offer, so the details stay null, while the extended
    // details are still composed.
    EXPECT_TRUE(none->details().isNull());
    EXPECT_TRUE(none->extendedDetails().startsWith(QStringLiteral("Error: (null) userInfo: (null)")));

    const auto warning = byTitle("Portal");
    EXPECT_EQ(warning->severity(), QStringLiteral("Warning"));
    EXPECT_EQ(warning->details(), QStringLiteral("Slow answer"));
    // A warning has one text, which fills both fields.
    EXPECT_EQ(warning->extendedDetails(), QStringLiteral("Slow answer"));
}

// However much a writer quotes, every text of an entry is kept to its start and
// its full length, in the list and in the store; an error's own texts included.
TEST_F(MessageLogTest, TextsOfAMillionCharactersAreKeptCut) {
    openLog();
    const QString million(1'000'000, u'q');
    log->addSuccessMessageWithTitle(QStringLiteral("success"), million);
    log->addError(platform::Error(), QStringLiteral("given"), million, million);
    log->addError(platform::Error::make(QStringLiteral("TarvekService"), 7, million), QStringLiteral("error's own"));
    log->addWarning(QStringLiteral("warning"), million);
    ASSERT_TRUE(waitFor([&] { return log->entries().size() == 4; }));
    openLog();  // as stored
    ASSERT_EQ(log->entries().size(), 4);
    for (const auto& entry : log->entries()) {
        SCOPED_TRACE(entry->title().toStdString());
        for (const QString& text : {entry->details(), entry->extendedDetails()}) {
            // A text that was not set has no length or ending to check.
            if (text.isNull()) continue;
            // The 40 characters beyond the bound leave room for the closing note that tells the
            // full length.
            EXPECT_LE(text.size(), MessageLog::kLongestEntryText + 40);
            // One text of the four entries is composed rather than passed through: the extended
            // details of the error without given texts. The others begin with the quoted text
            // itself.
            EXPECT_TRUE(text.startsWith(entry->title() == QLatin1String("error's own") && text == entry->extendedDetails()
                                            ? QStringLiteral("Error: ")
                                            : QStringLiteral("qqqq")));
            EXPECT_TRUE(text.endsWith(QStringLiteral(" characters)"))) << text.right(60).toStdString();
        }
    }
}

TEST_F(MessageLogTest, ErrorsFromAWorkerThreadAreListedOnTheMainThread) {
    openLog();
    std::thread worker([&] { log->addError(platform::Error(), QStringLiteral("from a step")); });
    worker.join();
    // The worker has finished, yet the list is empty: adding from another thread only queues the
    // entry until the main thread processes events.
    EXPECT_TRUE(log->entries().isEmpty());
    ASSERT_TRUE(waitFor([&] { return log->entries().size() == 1; }));
    EXPECT_TRUE(log->hasUnreadErrors());
}

TEST_F(MessageLogTest, UnreadErrorsAreUnreadNotClearedErrorsOrWarnings) {
    struct Case {
        const char* severity;
        bool read, cleared, active;
    };
    const std::vector<Case> cases = {
        {"Warning", false, false, true}, {"Error", false, false, true}, {"Success", false, false, false},
        {"Error", true, false, false},   {"Error", false, true, false}, {"Warning", true, true, false},
    };
    for (const Case& c : cases) {
        on(root, [&] {
            // Removes the previous case's entry, so that the log holds exactly the one under test.
            tvk_deleteAllFromContext(TVKLogEntry::tvk_entityName(), root);
            auto entry = tvk_insertIntoContext<TVKLogEntry>(root);
            entry->setSeverity(QString::fromLatin1(c.severity));
            entry->setRead(c.read);
            entry->setCleared(c.cleared);
            entry->setMessageDate(platform::Date::now());
            ASSERT_TRUE(root->save());
        });
        // A new child for each case, so that objects loaded for the previous one play no part.
        main = tvk_mainThreadChildContext(root);
        openLog();
        ASSERT_EQ(log->entries().size(), 1);
        EXPECT_EQ(log->hasUnreadErrors(), c.active) << c.severity << " read " << c.read << " cleared " << c.cleared;
    }
}

TEST_F(MessageLogTest, MarkAllReadAndClearAllAreSaved) {
    openLog();
    int announced = 0;
    QObject::connect(log.get(), &MessageLog::entriesChanged, [&] { ++announced; });
    log->markAllRead();  // empty: nothing saved, nothing announced
    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(main->hasChanges());

    log->addWarning(QStringLiteral("a"), QStringLiteral("x"));
    log->addWarning(QStringLiteral("b"), QStringLiteral("y"));
    // The two warnings were announced as well; counting starts afresh for markAllRead().
    announced = 0;
    EXPECT_TRUE(log->hasUnreadErrors());
    log->markAllRead();
    // One announcement covers both entries.
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(log->hasUnreadErrors());
    // No pending changes means the flags have already been pushed out of the child context.
    EXPECT_FALSE(main->hasChanges());

    log->clearAll();
    EXPECT_EQ(announced, 1);  // not announced again
    EXPECT_FALSE(main->hasChanges());

    // What the store now holds, through a fresh context.
    waitFor([] { return false; }, 50);
    // This child holds none of the log's objects, so the flags it shows must have come through the
    // root.
    auto fresh = tvk_mainThreadChildContext(root);
    const auto stored = tvk_findInContext<TVKLogEntry>(fresh, QString(), {});
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2);
    for (const auto& entry : *stored) {
        EXPECT_TRUE(entry->read());
        EXPECT_TRUE(entry->cleared());
    }
}

}  // namespace
