/*
 * Reads exchange rates from an object-store context as plain date and rate pairs, and ties a
 * converter to that same context. The pairs leave here already ordered, so their readers need not
 * see the stored objects. The factory at the end gives one context three roles: source of the
 * rates, queue for the reloads and way to the defaults.
 */
#include "common/money/context_rate_source.h"

#include "common/model/context_defaults.h"
#include "common/model/tvk_currency_exchange_rate.h"

#include <algorithm>

using platform::store::ObjectId;

ContextRateSource::ContextRateSource(ManagedObjectContextPtr context) : m_context(std::move(context)) {}

QList<CurrencyRateRecord> ContextRateSource::ratesForCurrency(const QString& predicateFormat, const QVariant& argument) {
    QList<CurrencyRateRecord> records;
    // No context gives the same empty list as a failed fetch, but without a log line.
    if (!m_context) return records;
    platform::Error error;
    auto found = tvk_findInContext<TVKCurrencyExchangeRate>(m_context, predicateFormat, {argument}, &error);
    if (!found) {
        qWarning("Error fetching currency exchange rates (%s): %s", qPrintable(predicateFormat),
                 qPrintable(error.localizedDescription()));
        return records;
    }
    // Which record is the latest rate depends on this order: stored rows by row
    // key, then unsaved ones by the order they were made.
    auto rates = *found;
    std::stable_sort(rates.begin(), rates.end(), [](const auto& a, const auto& b) {
        const ObjectId x = a->objectId(), y = b->objectId();
        // Rows with keys 7 and 3 and unsaved rows 2 and 1 come out as 3, 7, unsaved 1, unsaved 2.
        if (x.isTemporary() != y.isTemporary()) return !x.isTemporary();
        return x.isTemporary() ? x.temporaryNumber() < y.temporaryNumber() : x.primaryKey() < y.primaryKey();
    });
    records.reserve(rates.size());
    for (const auto& rate : rates) records.append(CurrencyRateRecord{rate->date(), rate->rateToUSD()});
    return records;
}

CurrencyConverter::Scheduler ContextRateSource::schedulerForContext(const ManagedObjectContextPtr& context) {
    std::weak_ptr<platform::store::ManagedObjectContext> weak = context;
    return [weak](std::function<void()> block) {
        const ManagedObjectContextPtr strong = weak.lock();
        if (!strong) return;
        // The context is tested again when the block runs, since it can go away between the
        // scheduling and the run.
        tvk_performBlock(strong, [block = std::move(block)](const ManagedObjectContextPtr& alive) {
            if (alive) block();
        });
    };
}

std::unique_ptr<CurrencyConverter> tvk_currencyConverterForContext(const ManagedObjectContextPtr& context) {
    // The display currency of the context's document: the preferences write it there.
    return std::make_unique<CurrencyConverter>(std::make_shared<ContextRateSource>(context),
                                               ContextRateSource::schedulerForContext(context),
                                               tvk_userDefaultsForContext(context));
}
