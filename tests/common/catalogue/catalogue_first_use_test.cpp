// Named to run before the other catalogue tests, so that these threads are
// the first to ask for each shared table.

#include "common/catalogue/country_code_map.h"
#include "common/catalogue/product_category.h"
#include "common/catalogue/region_map.h"
#include "common/catalogue/store_front.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(StoreCatalogue, BuiltOnceUnderConcurrentFirstUse) {
    // The import queues may be the first to ask: every thread must see the
    // one catalogue of each kind, whole.
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&failures, &go] {
            while (!go.load()) std::this_thread::yield();
            const StoreFront* us = StoreFront::storeFrontForCountryCode("US");
            if (!us || us->code() != "143441") ++failures;
            if (StoreFront::storeFrontsByName().size() != 175) ++failures;
            if (StoreFront::storeFrontForCountryIdentifier(276) != StoreFront::storeFrontForStoreName("Germany")) ++failures;
            if (RegionMap::sharedRegionMap().regionForCountryCode("DE") != "Euro-Zone") ++failures;
            if (!ProductCategory::categoryForId("6014", "iPad")) ++failures;
            if (CountryCodeMap::sharedCountryCodeMap().mapToShortForm("Japan") != "JP") ++failures;
        });
    }
    go.store(true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}
