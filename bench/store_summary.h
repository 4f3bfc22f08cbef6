#pragma once
// The summary lines the command-line tools print of a store: one line per
// summary entity and product with the sums of its summaries (units by kind,
// total units, revenue in US dollars).
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "platform/foundation/decimal.h"
#include "platform/store/managed_object_context.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

namespace store_summary {

// As the import sums units: at the ends of the 64-bit range a sum stays there
// instead of wrapping around.
inline void add(qint64& sum, const std::optional<qint64>& value) {
    if (!value) return;
    if (__builtin_add_overflow(sum, *value, &sum))
        sum = *value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// Fails the tool (exit 1) when the store cannot be read.
inline void printSummaries(const std::shared_ptr<platform::store::ManagedObjectContext>& root) {
    struct Sums {
        qint64 paid = 0, free = 0, promo = 0, educational = 0, gifts = 0, redemptions = 0, refunds = 0, upgrades = 0, total = 0;
        platform::Decimal revenue;
    };
    std::map<std::pair<QString, QString>, Sums> sums;
    // In pages, so the millions of records are never all in memory at once.
    constexpr int kPage = 20000;
    for (int offset = 0;; offset += kPage) {
        qsizetype fetched = 0;
        root->performAndWait([&] {
            platform::Error error;
            platform::store::FetchRequest request;
            request.fetchLimit = kPage;
            request.fetchOffset = offset;
            const auto summaries = tvk_executeFetchRequest(root, request, TVKReportSummary::tvk_entityName(), &error);
            if (!summaries) {
                std::fprintf(stderr, "cannot read the summaries: %s\n", qPrintable(error.localizedDescription()));
                std::exit(1);
            }
            fetched = summaries->size();
            for (const auto& object : *summaries) {
                const auto summary = std::dynamic_pointer_cast<TVKReportSummary>(object);
                if (!summary) continue;
                const auto product = summary->product();
                Sums& s = sums[{object->entity()->name(), product ? product->appleIdentifier() : QString()}];
                add(s.paid, summary->paidUnits());
                add(s.free, summary->freeUnits());
                add(s.promo, summary->promoUnits());
                add(s.educational, summary->educationalUnits());
                add(s.gifts, summary->gifts());
                add(s.redemptions, summary->giftRedemptions());
                add(s.refunds, summary->refunds());
                add(s.upgrades, summary->upgrades());
                add(s.total, summary->totalUnits());
                if (const auto revenue = summary->totalRevenueInUSD()) s.revenue = s.revenue + *revenue;
            }
        });
        if (fetched < kPage) break;
    }
    for (const auto& [key, s] : sums)
        std::printf("%s\t%s\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%s\n", qPrintable(key.first),
                    qPrintable(key.second), (long long)s.paid, (long long)s.free, (long long)s.promo, (long long)s.educational,
                    (long long)s.gifts, (long long)s.redemptions, (long long)s.refunds, (long long)s.upgrades, (long long)s.total,
                    qPrintable(s.revenue.toString()));
}

}  // namespace store_summary
