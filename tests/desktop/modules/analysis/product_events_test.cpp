// The events section on a real store: new events named and dated, listed oldest
// first, removed, the section's title, and a removal of an event that is gone.
#include "desktop/modules/analysis/product_events.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_event.h"
#include "common/model/tvk_product.h"
#include "support/groups_fixture.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

using testing_support::utc;

// Adds nothing to the base; the name only groups the tests.
class ProductEvents : public groups_fixture::ModelStore {};

TEST_F(ProductEvents, AddListAndRemove) {
    // Time stands at noon on June 1, 2015, so the start given to an event without a date can be
    // checked exactly.
    ManualClock clock(utc(2015, 6, 1, 12));
    platform::Clock::Scope scope(clock);
    const auto productId = on(root, [&] {
        auto product = tvk_insertIntoContext<TVKProduct>(root);
        product->setName("Stargazer");
        EXPECT_TRUE(tvk_saveWithParent(root));
        return product->objectId();
    });

    // March is added before January on purpose: a list in the order of adding would fail the check
    // below. Only ids are kept, because they are still good for lookups after reopen().
    const auto later = on(root, [&] { return product_events::addEvent(root, productId, utc(2015, 3, 1)); });
    const auto earlier = on(root, [&] { return product_events::addEvent(root, productId, utc(2015, 1, 1)); });
    const auto undated = on(root, [&] { return product_events::addEvent(root, productId, platform::Date()); });
    ASSERT_FALSE(later.isNull());
    EXPECT_FALSE(later.isTemporary());

    reopen();  // what was saved is in the file
    on(root, [&] {
        auto product = std::dynamic_pointer_cast<TVKProduct>(root->existingObjectWithId(productId));
        // An ASSERT inside a lambda leaves only the lambda; the test itself goes on with the lines
        // after it.
        ASSERT_TRUE(product);
        const auto events = product_events::eventsOfProduct(product);
        // The expected order is January, March, June: the undated event comes last because the
        // clock's time is later than both given dates.
        ASSERT_EQ(events.size(), 3);
        EXPECT_EQ(events[0]->objectId(), earlier);
        EXPECT_EQ(events[1]->objectId(), later);
        EXPECT_EQ(events[2]->start(), utc(2015, 6, 1, 12));  // no range start: now
        EXPECT_EQ(events[0]->name(), "Untitled Event");
        EXPECT_EQ(product_events::eventsTitle(events.size()), "Events - 3 Total");
    });

    EXPECT_TRUE(on(root, [&] { return product_events::removeEvent(root, undated); }));
    // Set up after the successful removal, so that the lines searched come from the second
    // attempt, whose event no longer exists.
    testing_support::CapturedLog log;
    platform::Error error;
    EXPECT_FALSE(on(root, [&] { return product_events::removeEvent(root, undated, &error); }));
    EXPECT_TRUE(log.lines().join("\n").contains("Store error retrieving event for deletion"))
        << log.lines().join("\n").toStdString();
    reopen();
    on(root, [&] {
        auto product = std::dynamic_pointer_cast<TVKProduct>(root->existingObjectWithId(productId));
        // Of the three events one was removed. Counting after another reopen proves that the
        // removal was saved too.
        EXPECT_EQ(product_events::eventsOfProduct(product).size(), 2);
    });
    EXPECT_EQ(product_events::eventsTitle(0), "Events");
}

}  // namespace

namespace {

TEST_F(ProductEvents, ShownForOneAppAtTheDailyScope) {
    // Runs on root because the cases hold live objects of that context. Nothing is saved, as
    // showEvents() is asked about the products as they stand in memory.
    on(root, [&] {
        auto app = tvk_insertIntoContext<TVKProduct>(root);
        app->setProductTypeIdentifier(1);
        auto other = tvk_insertIntoContext<TVKProduct>(root);
        other->setProductTypeIdentifier(1);
        auto purchase = tvk_insertIntoContext<TVKProduct>(root);
        purchase->setProductTypeIdentifier(6);
        // This link is what makes the group of app and purchase count as one product. The purchase
        // without its app does not qualify, and neither does an empty group.
        purchase->setParent(app);
        const struct {
            ProductGroup::ProductList products;
            qint64 scope;
            bool shown;
        } cases[] = {
            {{app}, 0, true},
            {{app}, 1, false},
            {{app, purchase}, 0, true},  // an app with its purchases is one product
            {{app, other}, 0, false},
            {{purchase}, 0, false},
            {{}, 0, false},
        };
        for (const auto& c : cases) {
            ProductGroup group(c.products);
            EXPECT_EQ(product_events::showEvents(group, c.scope), c.shown) << c.products.size() << " " << c.scope;
        }
    });
}

}  // namespace
