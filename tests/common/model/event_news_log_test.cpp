// Events, news items and log entries: event types with names and icons, the
// replacement and order of news items (their dates in UTC), the severities of log
// entries and the newest-50 fetch.
#include "common/model/tvk_event.h"
#include "common/model/tvk_log_entry.h"
#include "common/model/tvk_news_item.h"
#include "common/model/tvk_user_notification.h"
#include "support/rankings_model_fixture.h"
#include "support/test_helpers.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>
#include <ctime>

using platform::Date;
using testing_support::utc;

namespace {

// Sets the process's zone for a scope.
class ScopedTimeZone {
public:
    // The old zone is read in the initializer, before the body overwrites TZ.
    explicit ScopedTimeZone(const char* zone) : m_saved(qgetenv("TZ")) { set(zone); }
    ~ScopedTimeZone() { set(m_saved.constData()); }
    // A copy would set the zone once more at its own end, possibly in the middle of another scope.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Changing TZ alone isn't enough: tzset makes the C library take the new value over. Both act
    // on the whole process, so other threads see the zone as well.
    static void set(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Owns its bytes, because text that belongs to the environment may not outlive the next
    // setenv.
    QByteArray m_saved;
};

// The two tables run in parallel, with the type as the index: type 7 is "New & Noteworthy" with
// the icon icon_event_noteworthy. A new type needs an entry in both, at its own number, and a
// higher count and upper bound here.
TEST(EventTypes, NamesAndIconsPerType) {
    const char* const names[] = {"Misc.",        "Ad Campaign", "Apple Feature",    "Launch",         "Major Feature",
                                 "News Feature", "New Version", "New & Noteworthy", "Price Decrease", "Price Increase",
                                 "Ranking",      "Update",      "What's Hot"};
    const char* const images[] = {"misc",        "adcampaign", "applefeature", "launch",        "majorfeature",
                                  "newsfeature", "newversion", "noteworthy",   "pricedecrease", "priceincrease",
                                  "ranking",     "update",     "whatshot"};
    ASSERT_EQ(TVKEvent::eventTypes().size(), 13);
    for (qint64 type = 0; type < 13; ++type) {
        EXPECT_EQ(TVKEvent::eventTypes()[type], type);
        EXPECT_EQ(TVKEvent::nameForEventType(type), QString::fromUtf8(names[type])) << type;
        EXPECT_EQ(TVKEvent::imageNameForEventType(type), "icon_event_" + QString::fromUtf8(images[type])) << type;
    }
    // Just below the range, just past its end and far outside. Unknown types give null and don't
    // fall back to type 0.
    for (qint64 outside : {qint64(-1), qint64(13), qint64(1000)}) {
        EXPECT_TRUE(TVKEvent::nameForEventType(outside).isNull()) << outside;
        EXPECT_TRUE(TVKEvent::imageNameForEventType(outside).isNull()) << outside;
    }
}

class Messages : public rankings_fixture::ModelStore {};

TEST_F(Messages, AnEventWithoutTypeIsMisc) {
    on([&] {
        auto event = tvk_insertIntoContext<TVKEvent>(context);
        EXPECT_EQ(event->eventType(), 0);
        EXPECT_EQ(TVKEvent::imageNameForEventType(event->eventType()), "icon_event_misc");
        // Declared before the observation, so it is destroyed after it and the callback can't
        // write to a dead list.
        QStringList changed;
        auto image = event->observeKey("eventImage", [&](const QString& key) { changed << key; });
        // The observed key isn't the one being set: eventImage depends on the type, so setting the
        // type has to announce it, and exactly once.
        event->setType(7);
        EXPECT_EQ(event->eventType(), 7);
        EXPECT_EQ(changed, QStringList{"eventImage"});
    });
}

TEST_F(Messages, NewsDatesAreUtcInEveryZone) {
    // Two dated items with the older one first, one whose date has a space and no zone, and one
    // entry that isn't a dictionary. The third is kept without a date and the last is skipped,
    // which makes 3 items.
    const QVariantList answer{
        QVariantMap{{"display_date", "2013-05-01T12:34:56Z"}, {"title", "Older"}, {"content", "A"}, {"link", "https://a"}},
        QVariantMap{{"display_date", "2013-12-31T23:59:59Z"}, {"title", "Newer"}, {"content", "B"}, {"link", "https://b"}},
        QVariantMap{{"display_date", "2013-05-01 12:34:56"}, {"title", "Undated"}},
        QVariant("not a dictionary"),
    };
    // One zone on either side of UTC. If 12:34:56 were read as local time, it would become
    // 19:34:56 UTC in Los Angeles in May and 03:34:56 in Tokyo. The second round replaces the
    // first one's items, so the count stays 3 and doesn't grow to 6.
    for (const char* zone : {"America/Los_Angeles", "Asia/Tokyo"}) {
        ScopedTimeZone scoped(zone);
        on([&] {
            platform::Error error;
            ASSERT_TRUE(TVKNewsItem::saveUpdatedNewsItems(answer, context, &error)) << error.debugString().toStdString();
            const auto items = TVKNewsItem::newsworthyItemsFromContext(context);
            ASSERT_EQ(items.size(), 3) << zone;
            // The answer had this item second, so the order comes from the dates, newest first,
            // and not from the arrival. The undated item goes last.
            EXPECT_EQ(items[0]->title(), "Newer");
            EXPECT_EQ(items[0]->newsDate(), utc(2013, 12, 31, 23, 59, 59)) << zone;
            EXPECT_EQ(items[0]->content(), "B");
            EXPECT_EQ(items[0]->link(), "https://b");
            EXPECT_EQ(items[1]->newsDate(), utc(2013, 5, 1, 12, 34, 56)) << zone;
            EXPECT_EQ(items[2]->title(), "Undated");
            EXPECT_TRUE(items[2]->newsDate().isNull());
            EXPECT_TRUE(items[2]->link().isNull());
        });
    }
    // The zone mark is required, and a well-formed text still fails if the day doesn't exist, as
    // with 30 February.
    EXPECT_TRUE(TVKNewsItem::newsDateFromString("2013-05-01T12:34:56").isNull());
    EXPECT_TRUE(TVKNewsItem::newsDateFromString("2013-02-30T12:34:56Z").isNull());
}

TEST_F(Messages, EachNewsAnswerReplacesTheItems) {
    on([&] {
        TVKNewsItem::saveUpdatedNewsItems({QVariantMap{{"title", "First"}}, QVariantMap{{"title", "Second"}}}, context);
        // No save lies between the two answers, so the replacement also has to remove items that
        // are still pending in the context.
        TVKNewsItem::saveUpdatedNewsItems({QVariantMap{{"title", "Third"}, {"display_date", "2014-01-01T00:00:00Z"}}}, context);
    });
    saveThrough();
    // A context that never held the items, so the result doesn't rest on objects left over in the
    // first one.
    auto fresh = tvk_backgroundThreadChildContext(root);
    on(fresh, [&] {
        const auto items = TVKNewsItem::newsworthyItemsFromContext(fresh);
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0]->title(), "Third");
        // An empty answer is an answer too: it clears the list instead of leaving the old items.
        TVKNewsItem::saveUpdatedNewsItems({}, fresh);
        EXPECT_TRUE(TVKNewsItem::newsworthyItemsFromContext(fresh).isEmpty());
    });
}

TEST_F(Messages, SeveritiesAndActiveErrors) {
    // The input comes first, then the expected results. An entry is active if it is an error or a
    // warning and is neither read nor cleared. Being read or cleared doesn't change its kind: the
    // read warning is still a warning.
    const struct {
        const char* severity;
        bool read, cleared;
        bool success, error, warning, active;
    } cases[] = {
        {"Success", false, false, true, false, false, false},
        {"Error", false, false, false, true, false, true},
        {"Warning", false, false, false, false, true, true},
        {"Warning", true, false, false, false, true, false},
        {"Error", false, true, false, true, false, false},
        {"error", false, false, false, false, false, false},  // exact texts only
        {nullptr, false, false, false, false, false, false},
    };
    on([&] {
        for (const auto& c : cases) {
            auto entry = tvk_insertIntoContext<TVKLogEntry>(context);
            entry->setSeverity(c.severity ? QString::fromUtf8(c.severity) : QString());
            entry->setRead(c.read);
            entry->setCleared(c.cleared);
            const std::string what =
                std::string(c.severity ? c.severity : "(none)") + (c.read ? " read" : "") + (c.cleared ? " cleared" : "");
            EXPECT_EQ(entry->isSuccess(), c.success) << what;
            EXPECT_EQ(entry->isError(), c.error) << what;
            EXPECT_EQ(entry->isWarning(), c.warning) << what;
            EXPECT_EQ(entry->isActiveError(), c.active) << what;
        }
    });
}

class LogEntries : public rankings_fixture::ModelStore {
protected:
    // One entry per date, titled by its number.
    void add(const ManagedObjectContextPtr& c, const QList<Date>& dates, int firstNumber = 0) {
        // The entries are inserted in the order of the dates, so a higher number also means
        // written later. The tests with equal dates rely on this.
        on(c, [&] {
            for (int i = 0; i < dates.size(); ++i) {
                auto entry = tvk_insertIntoContext<TVKLogEntry>(c);
                entry->setTitle(QString::number(firstNumber + i));
                entry->setSeverity(TVKLogEntry::kSeverityError);
                entry->setMessageDate(dates[i]);
            }
        });
    }
    QStringList top50(const ManagedObjectContextPtr& c) {
        return on(c, [&] {
            platform::Error error;
            auto entries = TVKLogEntry::findTop50WithContext(c, &error);
            // An EXPECT, because an ASSERT can't be used in a lambda that returns a value. That is
            // why the list is tested again before the loop.
            EXPECT_TRUE(entries) << error.debugString().toStdString();
            QStringList titles;
            if (entries)
                for (const auto& e : *entries) titles << e->title();
            return titles;
        });
    }
    static Date minute(int n) { return utc(2013, 5, 1).addingSeconds(60.0 * n); }
    // Both ends are included, so numbers(59, 10) has 50 entries.
    static QStringList numbers(int from, int downTo) {
        QStringList out;
        for (int i = from; i >= downTo; --i) out << QString::number(i);
        return out;
    }
};

TEST_F(LogEntries, TheFiftyNewestNewestFirst) {
    // 60 entries written in shuffled order: number n is at minute n.
    QList<int> order;
    for (int i = 0; i < 60; ++i) order << i;
    // Shuffled so that the order of writing can't pass for the order of the dates.
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    on([&] {
        for (int n : order) {
            auto entry = tvk_insertIntoContext<TVKLogEntry>(context);
            entry->setTitle(QString::number(n));
            entry->setMessageDate(minute(n));
        }
    });
    // Numbers 59 to 10 fill the 50 places and the ten oldest drop out. No severity was set on
    // these entries, so the fetch doesn't depend on one.
    EXPECT_EQ(top50(context), numbers(59, 10));  // pending in the child
    saveThrough();
    auto fresh = tvk_backgroundThreadChildContext(root);
    EXPECT_EQ(top50(fresh), numbers(59, 10));  // from the file
}

TEST_F(LogEntries, FewEntriesAllComeBack) {
    EXPECT_TRUE(top50(context).isEmpty());
    // Number 2 is the newest at minute 5, number 0 follows at minute 2, and number 1 has no date.
    add(context, {minute(2), Date(), minute(5)});
    saveThrough();
    EXPECT_EQ(top50(context), (QStringList{"2", "0", "1"}));  // undated last
}

TEST_F(LogEntries, EqualDatesComeLatestWrittenFirstAcrossTheCut) {
    // 45 entries newer than T, then 10 written at T (numbers 45 to 54), then 5 older.
    QList<Date> dates;
    // Minutes 100 down to 56, so the lower number is the newer entry here. These take 45 of the 50
    // places and leave 5 for the ten tied at minute 10.
    for (int i = 0; i < 45; ++i) dates << minute(100 - i);
    for (int i = 0; i < 10; ++i) dates << minute(10);
    for (int i = 0; i < 5; ++i) dates << minute(5 - i);
    add(context, dates);
    saveThrough();
    // numbers only counts downwards, so the rising run from 0 to 44 is put together by hand.
    const QStringList expected = numbers(0, 0) + [] {
        QStringList newer;
        for (int i = 1; i < 45; ++i) newer << QString::number(i);
        return newer;
    }() + numbers(54, 50);  // the last written of the tied ones
    EXPECT_EQ(top50(context), expected);

    // Unsaved entries at T were written later still: they come first among the tied.
    add(context, {minute(10), minute(10)}, 100);
    // The 45 newer ones stay and the two pending ones take the next places, which leaves 50 - 47 =
    // 3 for the saved ties: 54, 53 and 52.
    QStringList pending = expected.mid(0, 45) + QStringList{"101", "100"} + numbers(54, 52);
    EXPECT_EQ(top50(context), pending);
}

TEST_F(LogEntries, ManyEntriesOfOneInstant) {
    QList<Date> dates;
    for (int i = 0; i < 70; ++i) dates << minute(1);
    add(context, dates);
    saveThrough();
    // With a single date for all 70, the order of writing alone decides: the last 50 written come
    // back, the latest first.
    EXPECT_EQ(top50(context), numbers(69, 20));
}

}  // namespace
