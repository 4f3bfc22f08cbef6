#pragma once
// The exchange-rate source of a converter made for an object-store context: it
// reads TVKCurrencyExchangeRate records through that context, and a converter's
// display-currency reload runs on the context's queue.

#include "common/money/currency_converter.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_currency.h"

#include <memory>

class ContextRateSource : public CurrencyRateSource {
public:
    // Keeps the context for the life of the source (and so of its converter).
    explicit ContextRateSource(ManagedObjectContextPtr context);

    const ManagedObjectContextPtr& context() const { return m_context; }

    // The matching records, oldest first: stored rows by primary key, then rows
    // inserted into the context but not yet saved, in insertion order. The store's
    // sort descriptors take key paths only, so the order is made here after the
    // fetch. A failed fetch is logged and gives no records. Runs on the context's
    // queue.
    QList<CurrencyRateRecord> ratesForCurrency(const QString& predicateFormat, const QVariant& argument) override;

    // Runs a converter's blocks later on the context's queue; holds the context
    // weakly, so a block scheduled after the context is gone does not run.
    static CurrencyConverter::Scheduler schedulerForContext(const ManagedObjectContextPtr& context);

private:
    ManagedObjectContextPtr m_context;
};

// A converter over the context's rates and the supported-currency resource, with the
// display currency of the context's document (tvk_userDefaultsForContext), its
// reloads scheduled on the context's queue. Made and used on the context's queue.
std::unique_ptr<CurrencyConverter> tvk_currencyConverterForContext(const ManagedObjectContextPtr& context);
