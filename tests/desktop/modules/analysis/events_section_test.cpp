// The events section on a real store and real widgets: adding at the range's start
// (selected, its name field focused), renaming, retyping and removing, each saved to
// the file, the title, the owner told after every change, and when events show.
#include "desktop/modules/analysis/events_section.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_event.h"
#include "common/model/tvk_product.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/popup_list.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/silk_table.h"
#include "support/groups_fixture.h"
#include "support/wait_for.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using platform::Date;
using platform::store::ObjectId;

namespace {

// Only year, month and day are set. Event starts are compared with dates made here, so both sides
// of a comparison go through the same calendar.
Date pacific(int y, int mo, int d) {
    platform::DateComponents c;
    c.year = y;
    c.month = mo;
    c.day = d;
    return tvk_pacificUSCalendar().dateFromComponents(c);
}

// Two contexts are at work: root, touched only inside on(root, ...), and window, the main-thread
// child that the section under test reads. Objects are not passed between them; what crosses is an
// ObjectId, which product() looks up again in window.
class EventsSection : public groups_fixture::ModelStore {
protected:
    void SetUp() override {
        ModelStore::SetUp();
        // The order of the returned list matters, because product(i) and the case tables index it:
        // 0 is Stargazer, 1 is Moonwalk, 2 is Gold Coins, the purchase whose parent is Stargazer.
        ids = on(root, [&] {
            auto app = tvk_insertIntoContext<TVKProduct>(root);
            app->setName("Stargazer");
            app->setProductTypeIdentifier(1);
            auto other = tvk_insertIntoContext<TVKProduct>(root);
            other->setName("Moonwalk");
            other->setProductTypeIdentifier(1);
            auto purchase = tvk_insertIntoContext<TVKProduct>(root);
            purchase->setName("Gold Coins");
            purchase->setProductTypeIdentifier(6);
            purchase->setParent(app);
            // Saved before the ids are read, so that window, a different context, can find the
            // objects by them.
            EXPECT_TRUE(tvk_saveWithParent(root));
            return QList<ObjectId>{app->objectId(), other->objectId(), purchase->objectId()};
        });
        window = tvk_mainThreadChildContext(root);
        // Carries what root saves into window. The token is kept in the fixture so that the
        // merging lasts for the whole test.
        merge = window->mergeSavesOf(root);
        app = product(0);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: first the subscription that feeds window, then
        // window itself, and only then the base that set up root.
        merge = {};
        window.reset();
        ModelStore::TearDown();
    }
    // Gives null if the id finds nothing or finds an object of another class.
    std::shared_ptr<TVKProduct> product(int i) {
        return std::dynamic_pointer_cast<TVKProduct>(window->existingObjectWithId(ids[i]));
    }
    // The app's events as the file holds them: name, type, start.
    QStringList savedEvents() {
        // Read through root and not through window, so a change made in the section counts only
        // once it has been saved out of the window context. An event named Launch of type 0 gives
        // "Launch/0", and a missing product gives an empty list.
        return on(root, [&] {
            QStringList out;
            auto product = std::dynamic_pointer_cast<TVKProduct>(root->existingObjectWithId(ids[0]));
            for (const auto& e : product ? product->events() : QList<std::shared_ptr<TVKEvent>>())
                out << QString("%1/%2").arg(e->name()).arg(e->eventType());
            // Sorted so that a comparison does not depend on the order in which the product hands
            // out its events.
            out.sort();
            return out;
        });
    }
    // Reads the table's model, not the events, so it shows what the user would see: column 0 is
    // the name and column 2 the type's name, as in "Launch | Misc." for type 0.
    QStringList rows(const ProductEventsSection& section) {
        QStringList out;
        auto* model = section.table()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data().toString() + " | " + model->index(r, 2).data().toString();
        return out;
    }

    QList<ObjectId> ids;
    ManagedObjectContextPtr window;
    platform::NotificationCenter::Token merge;
    std::shared_ptr<TVKProduct> app;
};

// The steps build on each other: each one starts from the event, the selection and the count of
// notifications the previous one left. A step put in or taken out changes the expected value of
// told at the end.
TEST_F(EventsSection, AddRenameRetypeAndRemove) {
    QWidget top;
    auto* section = new ProductEventsSection(root, window, &top);
    section->setGeometry(0, 0, 500, 220);
    top.resize(500, 220);
    top.show();
    int told = 0;
    section->setOnEventsChanged([&] { ++told; });
    ProductGroup group({app, product(2)});  // an app with its purchase is one product
    section->setProductGroup(&group, 0);
    EXPECT_TRUE(section->showEvents());
    EXPECT_EQ(section->title(), "Events");
    EXPECT_TRUE(section->addButton()->isEnabled());
    EXPECT_FALSE(section->removeButton()->isEnabled());

    // Added at the range's start, named, selected, ready to be named.
    section->setRangeStart(pacific(2015, 3, 25));
    QTest::mouseClick(section->addButton(), Qt::LeftButton);
    // Polled, because the new event is not promised to be in the list when the click returns. The
    // lines after it rely on there being exactly one event.
    ASSERT_SOON(section->events().size() == 1);
    const auto added = section->events().first();
    EXPECT_EQ(added->name(), "Untitled Event");
    EXPECT_EQ(added->start(), pacific(2015, 3, 25));
    EXPECT_EQ(section->selectedEvent(), added);
    EXPECT_EQ(section->table()->rowHeight(0), ProductEventsSection::kRowHeight);
    // In Qt, focusWidget() gives the child that last asked for focus within this window, so the
    // check does not need the window to be the active one on the desktop.
    EXPECT_EQ(top.focusWidget(), section->nameField());
    EXPECT_EQ(section->title(), "Events - 1 Total");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(savedEvents(), QStringList({"Untitled Event/0"}));

    // Renamed in the field; a name left empty is saved as "Untitled Event".
    section->nameField()->setText("Launch");
    QTest::keyClick(section->nameField(), Qt::Key_Return);
    // The row and the notification are checked at once, while the saved name just below is waited
    // for: the window shows a rename before the file is sure to have it.
    EXPECT_EQ(rows(*section), QStringList({"Launch | Misc."}));
    EXPECT_EQ(told, 2);
    ASSERT_SOON(savedEvents() == QStringList({"Launch/0"}));
    section->nameField()->clear();
    QTest::keyClick(section->nameField(), Qt::Key_Return);
    EXPECT_EQ(section->nameField()->text(), "Untitled Event");
    ASSERT_SOON(savedEvents() == QStringList({"Untitled Event/0"}));
    section->nameField()->setText("Launch");
    QTest::keyClick(section->nameField(), Qt::Key_Return);

    // Retyped from the type list, which is sorted by name.
    section->showEventPopupList(section->typeButton());
    auto* list = section->eventTypeList();
    ASSERT_TRUE(list);
    const QList<QVariantMap> types = list->list();
    ASSERT_EQ(types.size(), TVKEvent::eventTypes().size());
    // Compares each neighbouring pair by the locale's order. Equal names pass, since only a result
    // above 0 means the wrong order.
    for (int i = 1; i < types.size(); ++i)
        EXPECT_LE(types[i - 1]["name"].toString().localeAwareCompare(types[i]["name"].toString()), 0);
    const qint64 chosen = types.last()["eventType"].toLongLong();
    // Calls the list's callback directly with its last entry, in place of a mouse click on that
    // row.
    list->callback()(types.last());
    EXPECT_EQ(added->eventType(), chosen);
    EXPECT_EQ(section->typeButton()->text(), TVKEvent::nameForEventType(chosen));
    ASSERT_SOON(savedEvents() == QStringList({QString("Launch/%1").arg(chosen)}));

    // A second, earlier event is listed first.
    section->setRangeStart(pacific(2015, 1, 5));
    section->addEvent();
    ASSERT_SOON(section->events().size() == 2);
    EXPECT_EQ(section->events().first()->start(), pacific(2015, 1, 5));
    // The new event takes the selection over from Launch. As January 5 comes before March 25, it
    // is now also the first row, and it is the one the next click on remove deletes.
    EXPECT_EQ(section->selectedEvent(), section->events().first());
    EXPECT_EQ(section->title(), "Events - 2 Total");

    // Removed: the selected one, then the last; the title goes back to "Events".
    QTest::mouseClick(section->removeButton(), Qt::LeftButton);
    ASSERT_SOON(section->events().size() == 1);
    EXPECT_EQ(section->events().first()->name(), "Launch");
    EXPECT_EQ(section->title(), "Events - 1 Total");
    // Selected explicitly, so that the second removal does not depend on what the section selects
    // by itself after the first.
    section->table()->selectRow(0);
    section->removeEvent();
    ASSERT_SOON(section->events().isEmpty());
    EXPECT_EQ(section->title(), "Events");
    EXPECT_FALSE(section->removeButton()->isEnabled());
    // One call for each change: the first add, three renames (Launch, the emptied name, Launch
    // again), the retype, the second add and two removals make 1 + 3 + 1 + 1 + 2 = 8.
    EXPECT_EQ(told, 8);
    EXPECT_TRUE(savedEvents().isEmpty());
}

TEST_F(EventsSection, ShownOnlyForOneAppAtTheDailyScope) {
    const auto stored = on(root, [&] {
        auto product = std::dynamic_pointer_cast<TVKProduct>(root->existingObjectWithId(ids[0]));
        auto event = tvk_insertIntoContext<TVKEvent>(root);
        event->setName("Launch");
        event->setStart(pacific(2015, 1, 1));
        event->setProduct(product);
        EXPECT_TRUE(tvk_saveWithParent(root));
        return event->objectId();
    });
    ASSERT_FALSE(stored.isNull());
    ProductEventsSection section(root, window);
    const struct {
        // Indexes into ids, turned into products in the loop.
        QList<int> products;
        qint64 scope;
        // Does double duty: the number of events and rows expected, and, when above 0, that adding
        // is allowed. It can only be 0 or 1, as a single event is stored.
        int shown;
    } cases[] = {
        {{0}, 0, 1},
        {{0}, 1, 0},  // weekly
        {{0, 1}, 0, 0},  // two apps
        {{2}, 0, 0},  // a purchase alone
    };
    // The same section goes through all the cases, so the weekly case also proves that the row
    // shown by the daily case before it is cleared.
    for (const auto& c : cases) {
        ProductGroup::ProductList products;
        for (int i : c.products) products << product(i);
        ProductGroup group(products);
        section.setProductGroup(&group, c.scope);
        EXPECT_EQ(section.events().size(), c.shown) << c.products.size() << " products, scope " << c.scope;
        EXPECT_EQ(section.table()->model()->rowCount(), c.shown);
        EXPECT_EQ(section.addButton()->isEnabled(), c.shown > 0);
        EXPECT_EQ(section.title(), c.shown ? "Events - 1 Total" : "Events");
    }
    // Nothing to add to: no event is made.
    section.addEvent();
    // An add may finish after the call returns, so the count is read only after a pause. The 1
    // expected is the stored Launch.
    QTest::qWait(50);
    EXPECT_EQ(savedEvents().size(), 1);
}

}  // namespace
